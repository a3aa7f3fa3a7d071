#pragma once
// The signing library as korvel-tool's cert and sign commands use it: loaded
// with dlopen from BASE/Res, one export called with a vector of KEY=VALUE
// texts, its failure thrown as a KvError carrying the library's result and
// text, so the command exits 1 with "error <result>: <text>". A base folder
// the service has not started on yet is first given the installation's
// resources, as the start gives them (PrepareBaseFolder).

#include <string>
#include <vector>

// Calls Export of BASE's signing library; returns the buffer's text.
std::string KvToolSignCall(const std::string& Base, const char* Export,
                           const std::vector<std::string>& Params, int BufferSize = 8192);

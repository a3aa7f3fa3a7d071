#pragma once
// Positional reads and writes on an open descriptor, for the file classes of
// platform/ (KvBlockFile, KvExclusiveFile): every call names its offset,
// retries what a signal cut short and goes on until all is done.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads up to Count bytes at Offset; fewer only at the end of the file.
// Throws KvError naming Path.
size_t KvReadAllAt(int Fd, const std::string& Path, uint64_t Offset, char* Out, size_t Count);
// Writes all of Bytes at Offset. Throws KvError naming Path.
void KvWriteAllAt(int Fd, const std::string& Path, uint64_t Offset, std::string_view Bytes);

#pragma once
// Outgoing TCP connections to a server named by host name or address, for
// the engine's own protocol clients (POP3 before SMTP).
//
// The look-up and the connect wait at most the caller's time-out, so an
// unreachable server, or a resolver that never answers, never holds a
// worker longer than the settings allow. The name is looked up through the
// system's resolver (IPv4 and IPv6) on a thread of its own that is given up
// at the time-out; every address is tried in turn. Failures come back as
// KvError with ErrGeneral as Code, the system's text, and beside them the
// errno of the last attempt (EHOSTUNREACH when the name is unknown,
// ETIMEDOUT when the resolver did not answer in time, ECANCELED when GoOn
// ended the wait).

#include <functional>
#include <string_view>

#include "platform/KvTcp.h"

// Connects to Host (a host name or a numeric address) on Port, waiting at
// most TimeoutMs for the look-up and for each address, and only while GoOn
// (when given) holds; it is asked every 100 ms at most. Throws KvError.
KvTcpConnection KvTcpConnectHost(std::string_view Host, int Port, int TimeoutMs,
                                 const std::function<bool()>& GoOn = {});

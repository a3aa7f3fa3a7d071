#pragma once
// Status reports of a daemon to the service manager (systemd's notify
// protocol): one datagram to the AF_UNIX socket named in NOTIFY_SOCKET, e.g.
// "READY=1", "STOPPING=1", "STATUS=...". Without that variable (a terminal
// run) nothing is sent. Failures are ignored: the service runs on either way.

#include <string_view>

// True when the report was sent.
bool KvNotifyServiceManager(std::string_view State);

#include "platform/KvSyslog.h"

#include <syslog.h>

#include <string>

namespace {
// openlog keeps the pointer, so the ident lives as long as the process.
std::string Ident;
} // namespace

void KvSyslogOpen(std::string_view Name, bool AlsoStandardError) {
    Ident = Name;
    ::openlog(Ident.c_str(), LOG_PID | LOG_NDELAY | (AlsoStandardError ? LOG_PERROR : 0), LOG_DAEMON);
}

void KvSyslogWrite(KvLogLevel Level, std::string_view Text) {
    const int Priority = Level == KvLogLevel::Error     ? LOG_ERR
                         : Level == KvLogLevel::Warning ? LOG_WARNING
                                                        : LOG_INFO;
    ::syslog(LOG_DAEMON | Priority, "%.*s", static_cast<int>(Text.size()), Text.data());
}

void KvSyslogClose() {
    ::closelog();
}

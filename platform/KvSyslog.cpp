#include "platform/KvSyslog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <string>

namespace {
// openlog keeps the pointer, so the ident lives as long as the process.
std::string Ident;
} // namespace

void KvSyslogOpen(std::string_view Name, bool AlsoStandardError) {
    Ident = Name;
    ::openlog(Ident.c_str(), LOG_PID | LOG_NDELAY | (AlsoStandardError ? LOG_PERROR : 0), LOG_DAEMON);
}

bool KvSyslogAvailable() {
    struct stat St;
    return ::stat(_PATH_LOG, &St) == 0 && S_ISSOCK(St.st_mode);
}

void KvSyslogWrite(KvLogLevel Level, std::string_view Text) {
    const int Priority = Level == KvLogLevel::Error         ? LOG_ERR
                         : Level == KvLogLevel::Warning     ? LOG_WARNING
                         : Level == KvLogLevel::Information ? LOG_INFO
                                                            : LOG_DEBUG;
    const std::string Line = KvLogLine(Text);
    ::syslog(LOG_DAEMON | Priority, "%.*s", static_cast<int>(Line.size()), Line.data());
}

std::string KvLogLine(std::string_view Text) {
    if (Text.find_first_of("\r\n") == std::string_view::npos)
        return std::string(Text);
    std::string Line;
    while (!Text.empty()) {
        const size_t End = std::min(Text.find_first_of("\r\n"), Text.size());
        std::string_view Part = Text.substr(0, End);
        Text.remove_prefix(End);
        while (!Text.empty() && (Text.front() == '\r' || Text.front() == '\n'))
            Text.remove_prefix(1);
        while (!Part.empty() && (Part.back() == ' ' || Part.back() == '\t'))
            Part.remove_suffix(1);
        if (!Line.empty())
            while (!Part.empty() && (Part.front() == ' ' || Part.front() == '\t'))
                Part.remove_prefix(1);
        if (Part.empty())
            continue;
        if (!Line.empty())
            Line += "; ";
        Line += Part;
    }
    return Line;
}

void KvSyslogClose() { ::closelog(); }

#include "platform/KvSyslog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <string>

#include "platform/KvCharset.h"

namespace {
// openlog keeps the pointer, so the ident lives as long as the process.
std::string Ident;

// Line as the system log keeps it, in UTF-8, as the journal reads it. The
// service's texts are Windows-1252, but for a name a client sent in UTF-8,
// kept as it came: a line that is valid UTF-8 is taken as it is (a line of
// Windows-1252 beyond ASCII almost never is), any other line byte by byte
// by the Windows-1252 table.
std::string Utf8Line(std::string Line) {
    if (KvTextToUtf8(Line, "UTF-8"))
        return Line;
    std::string Wide;
    Wide.reserve(Line.size() * 2);
    for (const char C : Line) {
        const char16_t Char = KvAnsiChar(static_cast<unsigned char>(C));
        Wide += static_cast<char>(Char & 0xFF);
        Wide += static_cast<char>(Char >> 8);
    }
    return KvTextToUtf8(Wide, "UTF-16LE").value_or(Line);
}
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
    const std::string Line = Utf8Line(KvLogLine(Text));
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

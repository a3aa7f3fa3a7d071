#include "platform/KvSyslog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// What a process that opened the log with its copy on standard error
// writes there for one entry of Text: the line the system log gets.
std::string LoggedLine(const std::string& Text) {
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return "(no pipe)";
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::dup2(Pipe[1], STDERR_FILENO);
        ::close(Pipe[0]);
        KvSyslogOpen("kvsyslogtest", true);
        KvSyslogWrite(KvLogLevel::Information, Text);
        KvSyslogClose();
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Out;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Out.append(Buffer, static_cast<size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return "(the writer failed)";
    return Out;
}

} // namespace

// The journal reads the system log in UTF-8: a name of the service's
// Windows-1252 texts is written as its characters, one a client sent in
// UTF-8 as it came.
TEST(KvSyslog, LinesAreWrittenInUtf8) {
    const struct {
        const char* Name;
        std::string Text;
        std::string Line;
    } Cases[] = {
        {"Windows-1252 beyond Latin-1", "LP000001: J\xFCrgen's \x80 5 \x84quoted\x93",
         "LP000001: J\xC3\xBCrgen's \xE2\x82\xAC 5 \xE2\x80\x9Equoted\xE2\x80\x9C"},
        {"a byte Windows-1252 has no character for", "A\x81Z", "A\xC2\x81Z"},
        {"UTF-8 already", "Subject \xD0\xA1\xD1\x87\xD1\x91\xD1\x82 from \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0",
         "Subject \xD0\xA1\xD1\x87\xD1\x91\xD1\x82 from \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0"},
        {"ASCII", "plain text", "plain text"},
        {"lines joined, then converted", "M\xFCller\r\n  second line", "M\xC3\xBCller; second line"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Logged = LoggedLine(C.Text);
        EXPECT_NE(Logged.find(C.Line + "\n"), std::string::npos) << Logged;
    }
}

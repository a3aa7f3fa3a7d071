// No call a job script makes holds up the jobs behind its own, nor the
// engine's stop: korvel-enginehost on a temporary base folder runs a job
// script that reads a command's output (io.popen), opens a FIFO that no
// program writes, looks a name up at a resolver that never answers, or
// sorts millions of numbers. Each such job fails at the script's time
// limit, the next report converts, SIGTERM ends the host within the 10
// seconds a service manager waits, and no process the script started is
// left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/KvFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What a command of the script runs: its mark in the process list.
constexpr const char* CommandMark = "100029";

// The job script: queue POPEN reads what a command that never ends writes,
// FIFO reads a FIFO that no program writes, DNS looks a name up, SORT sorts
// 2^23 numbers (made in C calls, so that the sort is most of the job's
// time). Each writes the file Started first; every other queue converts.
std::string CallsScript(const std::string& Started, const std::string& Fifo) {
    return "function Event.OnBeginConvert(p, m, j)\n"
           "  local q = j.queue\n"
           "  if q ~= 'POPEN' and q ~= 'FIFO' and q ~= 'DNS' and q ~= 'SORT' then return end\n"
           "  local f = io.open('" +
           Started +
           "', 'w') f:write(q) f:close()\n"
           "  if q == 'POPEN' then io.popen('sleep " +
           CommandMark +
           "'):read('a') end\n"
           "  if q == 'FIFO' then io.open('" +
           Fifo +
           "'):read('a') end\n"
           "  if q == 'DNS' then toip('nosuch.korvel.invalid') end\n"
           "  if q == 'SORT' then\n"
           "    local t = {} for i = 1, 1024 do t[i] = (i * 7919) % 1031 end\n"
           "    for n = 10, 22 do table.move(t, 1, 1 << n, (1 << n) + 1) end\n"
           "    table.sort(t)\n"
           "  end\n"
           "end\n";
}

// A command killed with its group is gone once the kernel has ended it,
// which may come a moment after the kill returned.
bool NoProcessWith(const std::string& Mark) {
    return KvWaitUntil([&] { return KvProcessesWith(Mark).empty(); });
}

// The name look-ups of the processes this test starts go to a resolver that
// takes queries and never answers (the DNS port of a loopback address of
// its own), patiently: 30 seconds a try, 5 tries. It needs root, for the
// port and for the mount namespace of the test's own thread, in which
// /etc/resolv.conf is a file of the test; the machine's stays as it is.
class TSilentResolver {
public:
    explicit TSilentResolver(const KvTempDir& Dir) {
        if (::geteuid() != 0)
            return;
        const char* Address = "127.53.0.2";
        FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in At{};
        At.sin_family = AF_INET;
        At.sin_port = htons(53);
        ::inet_pton(AF_INET, Address, &At.sin_addr);
        const std::string Conf = Dir.Write("resolv.conf", std::string("nameserver ") + Address +
                                                              "\noptions timeout:30 attempts:5\n");
        FActive = FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr*>(&At), sizeof At) == 0 &&
                  ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  ::mount(Conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    }
    ~TSilentResolver() {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    TSilentResolver(const TSilentResolver&) = delete;
    TSilentResolver& operator=(const TSilentResolver&) = delete;
    bool Active() const { return FActive; }

private:
    int FSocket = -1;
    bool FActive = false;
};

std::vector<std::string> Queues(const TSilentResolver& Resolver) {
    std::vector<std::string> All = {"POPEN", "FIFO", "SORT"};
    if (Resolver.Active())
        All.push_back("DNS");
    return All;
}

struct TCallsBase {
    TConvBase B;
    std::string Started = B.Dir.Path("started");
    std::string Fifo = B.Dir.Path("fifo");
    TSilentResolver Resolver{B.Dir};
    explicit TCallsBase(const std::string& Settings = "") {
        if (!Settings.empty())
            B.Dir.Write("base/Korvel.ini", KvReadAll(B.Path("Korvel.ini")) + Settings);
        EXPECT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
        B.Dir.Write("base/Markup/KorvelScript.lua", CallsScript(Started, Fifo));
    }
    // Waits until the script of the job runs; false when the host ended.
    bool WaitStarted(const THost& Host) const {
        return KvWaitUntil([&] { return KvFileExists(Started); }, [&] { return !Host.Running(); });
    }
};

} // namespace

TEST(ScriptCallsHost, EachCallFailsItsJobAtTheTimeLimitAndTheNextReportConverts) {
    TCallsBase C("[OTHER]\r\nSCRIPTTIMELIMIT=1\r\nSCRIPTMEMORYMB=512\r\n");
    if (!C.Resolver.Active())
        std::cout << "[ SKIPPED  ] the look-up case: a resolver of its own needs root\n";
    THost Host(C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Cause =
        "The script ran longer than its time limit of 1 seconds ([OTHER] SCRIPTTIMELIMIT)";
    size_t Converted = 0;
    size_t Failed = 0;
    for (const std::string& Queue : Queues(C.Resolver)) {
        SCOPED_TRACE(Queue);
        fs::remove(C.Started);
        // The report behind the script's job waits for it, then converts.
        C.B.Send(Queue, C.B.Report("report037"));
        C.B.Send("PRT01", C.B.Report("report037"));
        ASSERT_TRUE(C.WaitStarted(Host)) << Host.Output();
        const auto Start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Host.WaitForCount("\n114 1 LP", ++Failed)) << Host.Output();
        // At the limit of 1 second, where each call would have run for
        // seconds (the sort), minutes (the resolver) or without end.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
        const std::string Job = Host.Matches("^114 1 (LP[0-9]{6}) Tabrix for Korvel").back();
        EXPECT_NE(KvReadAll(C.B.Path("Queue/Final/" + Job + ".Con")).find(Cause), std::string::npos);
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", ++Converted)) << Host.Output();
        EXPECT_TRUE(NoProcessWith(CommandMark));
    }
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_TRUE(NoProcessWith(CommandMark));
}

TEST(ScriptCallsHost, SigtermEndsTheHostWithinTenSecondsWhateverTheScriptCalls) {
    TCallsBase C;
    for (const std::string& Queue : Queues(C.Resolver)) {
        SCOPED_TRACE(Queue);
        fs::remove(C.Started);
        THost Host(C.B.Path(""), C.B.Dir.Path("out-" + Queue + ".txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const std::string Job = C.B.SendAndWait(Host, Queue, "report037", "^110 0 (LP[0-9]{6})$");
        ASSERT_TRUE(C.WaitStarted(Host)) << Host.Output();
        // The delivered time limit is 300 seconds: only the stop ends the call.
        const auto Stopping = std::chrono::steady_clock::now();
        EXPECT_EQ(Host.Stop(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - Stopping, std::chrono::seconds(10));
        EXPECT_TRUE(NoProcessWith(CommandMark));
        // The job waits for the next start, with its data.
        EXPECT_TRUE(KvFileExists(C.B.Path("Queue/Lpd/" + Job + ".Con")));
        EXPECT_TRUE(KvFileExists(C.B.Path("Queue/Lpd/" + Job + ".lpr")));
    }
}

// No call a job script makes holds up the jobs behind its own, nor the
// engine's stop: korvel-enginehost on a temporary base folder runs a job
// script that reads a command's output (io.popen), opens a FIFO that no
// program writes, looks a name up at a resolver that never answers, sorts
// millions of numbers, loops where the interpreter's hook looks at nothing
// or around calls on huge texts, or removes a file on a file system that
// never answers. Each such job fails by the script's time limit (the last
// at the next start), the next report converts, SIGTERM ends the host within
// the 10 seconds a service manager waits, and no process the script started
// is left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/steps/StepConv.h"
#include "platform/KvFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/HungMount.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What a command of the script runs: its mark in the process list.
constexpr const char* CommandMark = "100029";
// What the commands of queue SPAWN leave running.
constexpr const char* SessionMark = "100031";
constexpr const char* BackgroundMark = "100032";

// The job script: each queue below calls one thing, after writing the file
// Started; every other queue converts. POPEN reads what a command that never
// ends writes, FIFO reads a FIFO that no program writes, DNS looks a name up,
// SORT sorts 2^23 numbers (made in C calls, so that the sort is most of the
// job's time), SORTTEXT 2^22 texts, writing the file Sorting as the sort
// begins. FINALIZER, HANDLER, UPPER and REPEAT loop where the hook looks
// at nothing: in a finalizer, in xpcall's message handler, and around calls
// on texts of 100 and 150 MB. HUNG removes a file on a file system that never
// answers. SPAWN leaves commands running, one in a session of its own and
// one in the background, and converts. IOGC gives the files a finalizer that
// loops, COPYFIFO copies the FIFO, KEEP keeps every file it may open.
// DROPFIFO fills the FIFO (64 KiB), writes 100 bytes more, which stay in
// the file's buffer, and lets the file go, unclosed; DROPSOCKET connects to
// the port Peer, asks the socket to linger ten minutes at its close, sends
// until nothing more goes and lets the socket go.
std::string CallsScript(const std::string& Started, const std::string& Fifo, const std::string& Hung = "",
                        int Peer = 0) {
    const std::string Sorting = Started + "-sorting";
    return "local function numbers(top)\n"
           "  local t = {} for i = 1, 1024 do t[i] = (i * 7919) % 1031 end\n"
           "  for n = 10, top do table.move(t, 1, 1 << n, (1 << n) + 1) end\n"
           "  return t\n"
           "end\n"
           "local calls = {\n"
           "  POPEN = function() io.popen('sleep " +
           std::string(CommandMark) +
           "'):read('a') end,\n"
           "  FIFO = function() io.open('" +
           Fifo +
           "'):read('a') end,\n"
           "  DNS = function() toip('nosuch.korvel.invalid') end,\n"
           "  SORT = function() table.sort(numbers(22)) end,\n"
           "  SORTTEXT = function() local t = {} for i = 1, 1 << 22 do t[i] = tostring((i * 7919) % 4194319) "
           "end "
           "io.open('" +
           Sorting +
           "', 'w'):close() table.sort(t) end,\n"
           "  FINALIZER = function() setmetatable({}, {__gc = function() while true do end end}) "
           "collectgarbage() end,\n"
           "  HANDLER = function() xpcall(function() while true do end end, function(m) while true do end "
           "end) "
           "end,\n"
           "  UPPER = function() local s = string.rep('x', 100 * 1024 * 1024) while true do local u = "
           "s:upper() "
           "end end,\n"
           "  REPEAT = function() while true do local s = string.rep('y', 150 * 1024 * 1024) end end,\n"
           "  HUNG = function() os.remove('" +
           Hung +
           "/x') end,\n"
           "  SPAWN = function() os.execute('setsid sleep " +
           SessionMark + " &') os.execute('sleep " + BackgroundMark +
           " &') end,\n"
           "  IOGC = function() getmetatable(io.stdout).__gc = function() while true do end end "
           "io.open('" +
           Started +
           "'):close() collectgarbage() end,\n"
           "  COPYFIFO = function() copyfile('" +
           Fifo + "', '" + Started +
           "-copy') end,\n"
           "  KEEP = function() kept = kept or {} while true do kept[#kept + 1] = assert(io.open('" +
           Started +
           "')) end end,\n"
           "  DROPFIFO = function() local f = assert(io.open('" +
           Fifo +
           "', 'w')) f:write(string.rep('z', 65536)) f:write(string.rep('z', 100)) end,\n"
           "  DROPSOCKET = function() local s = assert(require('socket').connect('127.0.0.1', " +
           std::to_string(Peer) +
           ")) s:setoption('linger', {on = true, timeout = 600}) s:settimeout(0) "
           "local data = string.rep('s', 1 << 20) repeat local sent = s:send(data) until not sent end,\n"
           "}\n"
           "function Event.OnBeginConvert(p, m, j)\n"
           "  local call = calls[j.queue]\n"
           "  if not call then return end\n"
           "  local f = io.open('" +
           Started +
           "', 'w') f:write(j.queue) f:close()\n"
           "  call()\n"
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
    std::string Hung = B.Dir.Path("hung");
    TSilentResolver Resolver{B.Dir};
    explicit TCallsBase(const std::string& Settings = "") {
        if (!Settings.empty())
            B.Dir.Write("base/Korvel.ini", KvReadAll(B.Path("Korvel.ini")) + Settings);
        EXPECT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
        B.Dir.Write("base/Markup/KorvelScript.lua", CallsScript(Started, Fifo, Hung));
    }
    // Waits until the script of the job runs; false when the host ended.
    bool WaitStarted(const THost& Host) const {
        return KvWaitUntil([&] { return KvFileExists(Started); }, [&] { return !Host.Running(); });
    }
};

// What a service manager waits for a service to end after SIGTERM.
constexpr std::chrono::seconds StopBound{10};

// The processor time the process Pid has used so far, all its threads.
std::chrono::nanoseconds CpuTimeOf(int Pid) {
    clockid_t Clock{};
    timespec Time{};
    if (::clock_getcpuclockid(Pid, &Clock) != 0 || ::clock_gettime(Clock, &Time) != 0)
        return {};
    return std::chrono::seconds(Time.tv_sec) + std::chrono::nanoseconds(Time.tv_nsec);
}

// Sends each case's queue a report, and another report behind it: each job
// of the script fails with its cause (code 1), which names the limit the
// engine applied, and the report behind it converts. None of these calls
// would end by itself (or not for minutes: the resolver, the sort), and
// none is given up as a call that cannot be left: the bound ended each.
// How long that took in wall time is the machine's (a sanitized build
// under load is many times slower); the processor time a call used past
// the limit is judged where the calls are bounded (LuaStateTest).
void FailEachByTheLimit(const TCallsBase& C, const THost& Host,
                        const std::vector<std::pair<std::string, std::string>>& Cases) {
    size_t Converted = 0;
    size_t Failed = 0;
    for (const auto& [Queue, Cause] : Cases) {
        SCOPED_TRACE(Queue);
        fs::remove(C.Started);
        C.B.Send(Queue, C.B.Report("report037"));
        C.B.Send("PRT01", C.B.Report("report037"));
        ASSERT_TRUE(C.WaitStarted(Host)) << Host.Output();
        ASSERT_TRUE(Host.WaitForCount("\n114 1 LP", ++Failed)) << Host.Output();
        const std::string Job = Host.Matches("^114 1 (LP[0-9]{6}) Tabrix for Korvel").back();
        EXPECT_NE(KvReadAll(C.B.Path("Queue/Final/" + Job + ".Con")).find(Cause), std::string::npos);
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", ++Converted)) << Host.Output();
        EXPECT_TRUE(NoProcessWith(CommandMark));
    }
    EXPECT_EQ(Host.Matches("^(106 9990)").size(), 0u) << Host.Output();
}

} // namespace

TEST(ScriptCallsHost, EachCallFailsItsJobAtTheTimeLimitAndTheNextReportConverts) {
    TCallsBase C("[OTHER]\r\nSCRIPTTIMELIMIT=1\r\nSCRIPTMEMORYMB=512\r\n");
    if (!C.Resolver.Active())
        std::cout << "[ SKIPPED  ] the look-up case: a resolver of its own needs root\n";
    THost Host(C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Cause =
        "The script ran longer than its time limit of 1 seconds ([OTHER] SCRIPTTIMELIMIT)";
    std::vector<std::pair<std::string, std::string>> Cases;
    for (const std::string& Queue : Queues(C.Resolver))
        Cases.emplace_back(Queue, Cause);
    // At the limit of 1 second, where each call would have run for seconds
    // (the sort), minutes (the resolver) or without end.
    FailEachByTheLimit(C, Host, Cases);
    EXPECT_TRUE(NoProcessWith(CommandMark));
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_TRUE(NoProcessWith(CommandMark));
}

TEST(ScriptCallsHost, SigtermEndsTheHostWithinTenSecondsWhateverTheScriptCalls) {
    TCallsBase C;
    std::vector<std::string> All = Queues(C.Resolver);
    All.insert(All.end(), {"HANDLER", "UPPER", "REPEAT"});
    for (const std::string& Queue : All) {
        SCOPED_TRACE(Queue);
        fs::remove(C.Started);
        THost Host(C.B.Path(""), C.B.Dir.Path("out-" + Queue + ".txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const std::string Job = C.B.SendAndWait(Host, Queue, "report037", "^110 0 (LP[0-9]{6})$");
        ASSERT_TRUE(C.WaitStarted(Host)) << Host.Output();
        // The delivered time limit is 300 seconds: only the stop ends the call.
        EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
        EXPECT_TRUE(NoProcessWith(CommandMark));
        // The job waits for the next start, with its data.
        EXPECT_TRUE(KvFileExists(C.B.Path("Queue/Lpd/" + Job + ".Con")));
        EXPECT_TRUE(KvFileExists(C.B.Path("Queue/Lpd/" + Job + ".lpr")));
    }
}

// Scripts that loop where the interpreter's hook looks at nothing (in a
// finalizer, in xpcall's message handler) or between calls on texts of a
// hundred megabytes end their jobs by their time limit, and the next report
// converts.
TEST(ScriptCallsHost, ScriptsTheHookDoesNotSeeFailTheirJobsByTheTimeLimit) {
    TCallsBase C("[OTHER]\r\nSCRIPTTIMELIMIT=2\r\nSCRIPTMEMORYMB=512\r\n");
    THost Host(C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Time =
        "The script ran longer than its time limit of 2 seconds ([OTHER] SCRIPTTIMELIMIT)";
    const std::vector<std::pair<std::string, std::string>> Cases = {
        // A finalizer is refused at once.
        {"FINALIZER", "bad argument #2 to 'setmetatable' (a script's metatable may not hold __gc)"},
        {"HANDLER", Time},
        {"UPPER", Time},
        {"REPEAT", Time},
    };
    FailEachByTheLimit(C, Host, Cases);
    EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
}

// SIGTERM during a sort of 2^22 texts ends the script within the second the
// guide promises, in the processor time the host used for it (a loaded
// machine may keep the host from a processor for seconds, and the sort alone
// would take many), though the script's state holds millions of objects;
// the job's log says so, and the host then ends within the service
// manager's patience (a sanitized build also looks through those millions
// of objects for leaks on its way out).
TEST(ScriptCallsHost, SigtermDuringALargeSortEndsTheScriptWithinASecond) {
    TCallsBase C("[OTHER]\r\nSCRIPTMEMORYMB=2048\r\n");
    THost Host(C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Job = C.B.SendAndWait(Host, "SORTTEXT", "report037", "^110 0 (LP[0-9]{6})$");
    ASSERT_TRUE(
        KvWaitUntil([&] { return KvFileExists(C.Started + "-sorting"); }, [&] { return !Host.Running(); }))
        << Host.Output();
    const std::string Log = C.B.Path("Queue/Lpd/" + Job + ".Log");
    const auto CpuAtStop = CpuTimeOf(Host.Pid());
    Host.Signal(SIGTERM);
    ASSERT_TRUE(KvWaitUntil([&] { return KvReadAll(Log).find(TextConversionStopped) != std::string::npos; },
                            [&] { return !Host.Running(); }))
        << KvReadAll(Log);
    EXPECT_LT(CpuTimeOf(Host.Pid()) - CpuAtStop, std::chrono::seconds(1));
    EXPECT_EQ(Host.FinishWithin(0, KvBound(StopBound)), 0) << Host.Output();
    EXPECT_TRUE(KvFileExists(C.B.Path("Queue/Lpd/" + Job + ".Con")));
}

// A script call that never returns (a file removed on a file system that
// does not answer) cannot be left: once its job's time limit, or the stop,
// is some seconds past, the engine says that it cannot stop, SIGTERM still
// ends the host within the service manager's patience, and the next start
// fails the job with its data kept, where it took it up and hung again; the
// next report converts.
TEST(ScriptCallsHost, AScriptCallThatNeverReturnsHoldsNoStopAndItsJobFailsAtTheNextStart) {
    struct TCase {
        const char* Name;
        const char* Settings;
        bool StopFirst; // the stop, not the time limit, gives the call up
    };
    const TCase Cases[] = {
        {"past the time limit", "[OTHER]\r\nSCRIPTTIMELIMIT=2\r\n", false},
        {"at a stop", "", true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TCallsBase C(Case.Settings);
        THungMount Mount(C.Hung);
        KV_ENVIRONMENT_SKIP(Mount.Active() ? "" : "a file system that never answers needs root and FUSE");
        std::string Job;
        {
            THost Host(C.B.Path(""), C.B.Dir.Path("out1.txt"));
            ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
            Job = C.B.SendAndWait(Host, "HUNG", "report037", "^110 0 (LP[0-9]{6})$");
            ASSERT_TRUE(C.WaitStarted(Host)) << Host.Output();
            if (!Case.StopFirst) {
                ASSERT_FALSE(Host.WaitFor("^106 9990 (" + Job + ")").empty()) << Host.Output();
            }
            EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
        }
        ASSERT_TRUE(KvFileExists(C.B.Path("Queue/Lpd/" + Job + ".Con")));
        fs::remove(C.Started);
        THost Host(C.B.Path(""), C.B.Dir.Path("out2.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        ASSERT_FALSE(
            Host.WaitFor("^114 9999 (" + Job + ") The job's script did not return from a call").empty())
            << Host.Output();
        EXPECT_FALSE(KvFileExists(C.Started));
        EXPECT_TRUE(KvFileExists(C.B.Path("Queue/Final/" + Job + ".lpr")));
        C.B.Send("PRT01", C.B.Report("report037"));
        EXPECT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
        EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
    }
}

// What a script's commands leave running, in a session of its own or in the
// background, is gone once its job has ended, and the job converts.
TEST(ScriptCallsHost, WhatAScriptsCommandsLeaveRunningEndsWithItsJob) {
    TCallsBase C;
    THost Host(C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Job = C.B.SendAndWait(Host, "SPAWN", "report037", "^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    EXPECT_TRUE(NoProcessWith(SessionMark));
    EXPECT_TRUE(NoProcessWith(BackgroundMark));
    // Without a destination the job ends with its conversion.
    const std::string Log = KvReadAll(C.B.Path("Queue/Final/" + Job + ".Log"));
    EXPECT_NE(Log.find("The job's script left 2 processes running; they were ended with the job."),
              std::string::npos)
        << Log;
    EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
}

// What a script let go is closed when its job ends, and that close never
// waits: a FIFO whose reader takes nothing keeps what the script wrote into
// its buffer, and the close drops it, where it waited for the reader until
// the engine gave the call up as hung (error 9990) and the service stopped
// itself; a socket that was to linger for a peer that takes nothing closes
// at once. Each job converts, and so does the report behind it.
TEST(ScriptCallsHost, WhatTheScriptLetGoWithDataUnsentClosesAtTheJobsEnd) {
    // A peer that takes the connection and never reads.
    const int Peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Peer, 0);
    sockaddr_in At{};
    At.sin_family = AF_INET;
    At.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof At;
    ASSERT_EQ(::bind(Peer, reinterpret_cast<sockaddr*>(&At), sizeof At), 0);
    ASSERT_EQ(::listen(Peer, 4), 0);
    ASSERT_EQ(::getsockname(Peer, reinterpret_cast<sockaddr*>(&At), &Size), 0);
    TCallsBase C("[OTHER]\r\nSCRIPTTIMELIMIT=2\r\n");
    C.B.Dir.Write("base/Markup/KorvelScript.lua", CallsScript(C.Started, C.Fifo, C.Hung, ntohs(At.sin_port)));
    // A reader that stays and reads nothing: the script's open finds it.
    const int Reader = ::open(C.Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0);
    ASSERT_EQ(::fcntl(Reader, F_SETPIPE_SZ, 65536), 65536);
    THost Host(C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    size_t Converted = 0;
    for (const char* Queue : {"DROPFIFO", "DROPSOCKET"}) {
        SCOPED_TRACE(Queue);
        C.B.Send(Queue, C.B.Report("report037"));
        C.B.Send("PRT01", C.B.Report("report037"));
        Converted += 2;
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", Converted)) << Host.Output();
    }
    EXPECT_EQ(Host.Matches("^(106 9990)").size(), 0u) << Host.Output();
    EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
    ::close(Reader);
    ::close(Peer);
}

// A script that reaches for the service's own handles (a finalizer that
// loops on the files' metatable, a copy from a FIFO that no program writes,
// every file it may open kept in a global) fails its own job, and the
// service takes and converts the next three reports. The host runs with
// 1,024 descriptors, as a service may.
TEST(ScriptCallsHost, ScriptsThatReachForTheServicesHandlesFailOnlyTheirJobs) {
    TCallsBase C("[OTHER]\r\nSCRIPTTIMELIMIT=2\r\n");
    THost Host({"/usr/bin/prlimit", "--nofile=1024:1024", "--"}, C.B.Path(""), C.B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::pair<const char*, const char*> Cases[] = {
        {"IOGC", "attempt to index a boolean value"},
        {"COPYFIFO", "bad arguments to 'copyfile' (windows error-code:22)"},
        {"KEEP", "too many open files: a job's script holds at most 128 files and sockets open"},
    };
    size_t Failed = 0;
    size_t Converted = 0;
    for (const auto& [Queue, Cause] : Cases) {
        SCOPED_TRACE(Queue);
        C.B.Send(Queue, C.B.Report("report037"));
        ASSERT_TRUE(Host.WaitForCount("\n114 ", ++Failed)) << Host.Output();
        const std::string Job = Host.Matches("^114 [0-9]+ (LP[0-9]{6})").back();
        EXPECT_NE(KvReadAll(C.B.Path("Queue/Final/" + Job + ".Con")).find(Cause), std::string::npos)
            << KvReadAll(C.B.Path("Queue/Final/" + Job + ".Con"));
        for (int I = 0; I < 3; ++I)
            C.B.Send("PRT01", C.B.Report("report037"));
        Converted += 3;
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", Converted)) << Host.Output();
    }
    EXPECT_EQ(Host.Matches("^(106 9990)").size(), 0u) << Host.Output();
    EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
}

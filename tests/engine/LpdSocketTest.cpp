// The listener inside a running engine: jobs from real LPD clients (rlpr,
// CUPS's lpd backend) and raw senders (nc) become received jobs with their
// control file, database record and engine message; start and stop rules.
#include "engine/lpd/LpdSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/lpd/LpdThread.h"
#include "engine/server/SrvObject.h"
#include "jobs/JobsDb.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IdleParts.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"
#include "jobs/JobControl.h"
#include "jobs/JobDbRecord.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The listener receives; the steps leave the received jobs in Queue/Lpd.
const KvStepRegistration Conversion(StepIdConversion, KvIdleStep(StepIdConversion));
const KvStepRegistration Keep(StepIdKeep, KvIdleStep(StepIdKeep));
const KvStepRegistration Mail(StepIdMail, KvIdleStep(StepIdMail));

const char* const BaseSettings = "[SMTP]\r\nSERVER=mail.example.com\r\n";

// An engine in this process, started on a free port of [Low, High].
class TLpdEngine {
public:
    // LpdLines: further [LPD] settings, each line ended by CR LF.
    TLpdEngine(int Low, int High, bool ServiceMode = false, std::string LpdLines = "")
        : FLpdLines(std::move(LpdLines)) {
        // The installed code-page tables, as the installer puts them there.
        KvLinkStagedResources(KvBaseFolder(Base.Root()));
        Engine = std::make_unique<TSrvObject>(Capture.Sink(), Base.Root(), ServiceMode);
        for (int I = 0; I < HostLockCount; ++I)
            Engine->UseLock(I, &Locks[I]);
        for (int Try = 0; Try < 20 && !Started; ++Try) {
            Port = KvFreePort(Low, High);
            Started = StartOn(Port);
        }
    }
    ~TLpdEngine() {
        KvWaitUntil([this] { return Engine->Stop(); });
        Engine.reset();
    }
    // Puts settings with Port in force and starts; false when it did not start.
    bool StartOn(int OnPort) {
        Base.Write("Korvel.ini", std::string(BaseSettings) + "[LPD]\r\nPORT=" + std::to_string(OnPort) +
                                     "\r\nLOG=1\r\n" + FLpdLines);
        if (Engine->Initialise(Base.Path("Korvel.ini")) != TSrvResult::Done ||
            Engine->BuildDataBase() != TSrvResult::Done)
            return false;
        return Engine->Start(false) == TSrvResult::Done;
    }
    TLpdSocket& Socket() { return dynamic_cast<TLpdSocket&>(*Engine->Listener()); }

    // The listener's warnings of receptions that left no job.
    std::vector<TCapturedMsg> NoJobWarnings() {
        std::vector<TCapturedMsg> Warnings;
        for (const auto& M : Capture.Logs())
            if (M.Kind == SRVMSG_ENGINE && M.EventId == EV_LPD_JOB_FAILED)
                Warnings.push_back(M);
        return Warnings;
    }
    // The job messages (109, 110) once Count of them have come.
    std::vector<TCapturedMsg> WaitForJobs(size_t Count) {
        std::vector<TCapturedMsg> Jobs;
        KvWaitUntil([&] {
            Jobs.clear();
            for (const auto& M : Capture.Logs())
                if (M.Kind == SRVMSG_JOB &&
                    (M.EventId == EV_LPD_JOB_RECEIVED || M.EventId == EV_LPD_JOB_FAILED))
                    Jobs.push_back(M);
            return Jobs.size() >= Count;
        });
        return Jobs;
    }
    std::optional<std::string> Record(const std::string& Job) {
        return TJobsDb::ReadOne(Base.Path("Temp/JobsData.gdb"), Base.Path("Temp/JobsData.lock"), Job);
    }
    std::string File(const std::string& Name) { return KvReadAll(Base.Path(Name)); }
    bool Exists(const std::string& Name) { return fs::exists(Base.Path(Name)); }

    KvTempDir Base;
    TCaptureSink Capture;
    std::recursive_mutex Locks[HostLockCount];
    std::unique_ptr<TSrvObject> Engine;
    int Port = 0;
    bool Started = false;

private:
    std::string FLpdLines;
};

// The process's standard error in a file while the object lives: the
// listener's refusals go to the system log and, opened so, to standard error.
class TStandardErrorFile {
public:
    TStandardErrorFile() : FPath(FDir.Path("stderr.txt")) {
        KvSyslogOpen("LpdSocketTest", true);
        std::fflush(stderr);
        FSaved = ::dup(2);
        const int Fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(Fd, 2);
        ::close(Fd);
    }
    ~TStandardErrorFile() {
        std::fflush(stderr);
        ::dup2(FSaved, 2);
        ::close(FSaved);
        KvSyslogClose();
    }
    const std::string& Path() const { return FPath; }
    // Waits until the file holds Text.
    bool WaitFor(const std::string& Text) const {
        return KvWaitUntil([&] { return KvReadAll(FPath).find(Text) != std::string::npos; });
    }

private:
    KvTempDir FDir;
    std::string FPath;
    int FSaved = -1;
};

// Asks for a job from the loopback address Source ("127.0.0.2"); the
// listener's answer: "ack", "nak", or "closed" when it closed the connection.
std::string AskFrom(const std::string& Source, int Port) {
    const KvRunResult R =
        KvRun("/usr/bin/python3",
              {"-c",
               "import socket, sys\n"
               "to = '::1' if ':' in sys.argv[1] else '127.0.0.1'\n"
               "s = socket.create_connection((to, int(sys.argv[2])), source_address=(sys.argv[1], 0))\n"
               "try:\n"
               "    s.sendall(b'\\x02PRT01\\n')\n"
               "    d = s.recv(1)\n"
               "except ConnectionResetError:\n"
               "    d = b''\n"
               "print({b'\\x00': 'ack', b'\\x01': 'nak', b'': 'closed'}[d], end='')\n",
               Source, std::to_string(Port)});
    return R.Status == 0 ? R.Out : "failed: " + R.Err;
}

// The value of KEY= in an INI text.
std::string ValueOf(const std::string& Ini, const std::string& Key) {
    const size_t At = Ini.find("\r\n" + Key + "=");
    if (At == std::string::npos)
        return "<none>";
    const size_t Start = At + Key.size() + 3;
    return Ini.substr(Start, Ini.find("\r\n", Start) - Start);
}

// Checks that Job was received: <job>.Con with .lpr in Queue/Lpd, STATCODE
// 1C, its database record, and its LPD control data with the receipt kept
// for a recovery until the conversion step takes the job up.
void ExpectReceived(TLpdEngine& E, const std::string& Job, const std::string& Data) {
    const std::string Con = E.File("Queue/Lpd/" + Job + ".Con");
    ASSERT_FALSE(Con.empty()) << Job;
    EXPECT_EQ(ValueOf(Con, "STATCODE"), "1C");
    EXPECT_EQ(E.File("Queue/Lpd/" + Job + ".lpr"), Data);
    EXPECT_TRUE(E.Exists("Queue/Lpd/" + Job + ".Tmp"));
    EXPECT_NE(E.File("Queue/Lpd/" + Job + ".Rcv").find("KORVELRECEIPT=1"), std::string::npos);
    EXPECT_TRUE(E.Exists("Queue/Lpd/" + Job + ".Log"));
    EXPECT_TRUE(E.Record(Job).has_value());
}

} // namespace

TEST(LpdSocket, RlprJobsInBothOrdersAreReceived) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    const std::string Data = "Hello from rlpr\r\n\f";
    const std::string File = E.Base.Write("in/report.txt", Data);
    const std::vector<std::vector<std::string>> Orders = {{}, {"--send-data-first"}};
    for (size_t I = 0; I < Orders.size(); ++I) {
        std::vector<std::string> Args = {
            "-H", "127.0.0.1", "--port=" + std::to_string(E.Port), "-P", "PRT01", "-N", "-U", "alice",
            "-J", "title"};
        Args.insert(Args.end(), Orders[I].begin(), Orders[I].end());
        Args.push_back(File);
        const KvRunResult R = KvRun("rlpr", Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        const auto Jobs = E.WaitForJobs(I + 1);
        ASSERT_EQ(Jobs.size(), I + 1);
        const TCapturedMsg& M = Jobs[I];
        EXPECT_EQ(M.EventId, 110);
        EXPECT_EQ(M.Code, 0);
        EXPECT_EQ(M.Category, ecLpd);
        // The data file is stored with the zero byte that ends it on the wire.
        ExpectReceived(E, M.Text, Data + "\0"s);
        const std::string Con = E.File("Queue/Lpd/" + M.Text + ".Con");
        EXPECT_EQ(ValueOf(Con, "QUEUE"), "PRT01");
        EXPECT_EQ(ValueOf(Con, "USER"), "alice");
        EXPECT_EQ(ValueOf(Con, "FILE"), "report.txt");
    }
}

// A host slow to take one job's message holds up that connection alone: the
// jobs of other connections still end, so connections do not pile up
// waiting for each other.
TEST(LpdSocket, AJobEndHeldUpByTheHostDoesNotHoldUpOtherJobs) {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Received = 0;
    bool SecondSeenByFirst = false;
    bool FirstDone = false;
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    E.Capture.OnLog = [&](const TCapturedMsg& M) {
        if (M.EventId != EV_LPD_JOB_RECEIVED)
            return;
        std::unique_lock Lock(Mutex);
        ++Received;
        Changed.notify_all();
        // The first job's message waits for the second job's.
        if (Received != 1)
            return;
        SecondSeenByFirst =
            Changed.wait_for(Lock, std::chrono::milliseconds(KvWaitLimitMs), [&] { return Received >= 2; });
        FirstDone = true;
        Changed.notify_all();
    };
    // A scripted sender, so that no client's own port rules come into play.
    const std::string Control = "Hclient\nPalice\nldfA001client\n";
    for (int Job = 0; Job < 2; ++Job) {
        TLpdTestClient Client(E.Port);
        for (const std::string& Step :
             {"\x02PRT01\n"s, "\x02" + std::to_string(Control.size()) + " cfA001client\n", Control + "\0"s,
              "\x03"
              "5 dfA001client\n"s,
              "page\f\0"s}) {
            ASSERT_TRUE(Client.Send(Step));
            ASSERT_EQ(Client.Read(1), "\0"s) << Job << ": " << Step;
        }
    }
    std::unique_lock Lock(Mutex);
    ASSERT_TRUE(Changed.wait_for(Lock, std::chrono::milliseconds(KvWaitLimitMs), [&] { return FirstDone; }));
    EXPECT_TRUE(SecondSeenByFirst);
    EXPECT_EQ(Received, 2);
}

TEST(LpdSocket, CupsLpdBackendJobsInBothOrdersAreReceived) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    const std::string Data = "Hello from the CUPS lpd backend\r\n";
    const std::string File = E.Base.Write("in/cups.txt", Data);
    const char* Orders[] = {"data,control", "control,data"};
    for (size_t I = 0; I < 2; ++I) {
        SCOPED_TRACE(Orders[I]);
        const std::string Uri =
            "DEVICE_URI=lpd://127.0.0.1:" + std::to_string(E.Port) + "/PRT02?reserve=none&order=" + Orders[I];
        const KvRunResult R =
            KvRun("env", {Uri, "/usr/lib/cups/backend/lpd", "1", "bob", "title", "1", "", File});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const auto Jobs = E.WaitForJobs(I + 1);
        ASSERT_EQ(Jobs.size(), I + 1);
        EXPECT_EQ(Jobs[I].EventId, 110);
        ExpectReceived(E, Jobs[I].Text, Data + "\0"s);
        const std::string Con = E.File("Queue/Lpd/" + Jobs[I].Text + ".Con");
        EXPECT_EQ(ValueOf(Con, "QUEUE"), "PRT02");
        EXPECT_EQ(ValueOf(Con, "USER"), "bob");
    }
}

TEST(LpdSocket, RawPortsAnswerByTheirPort) {
    struct TRawCase {
        const char* Name;
        int Low, High;
        std::string Answer;
    };
    const TRawCase Cases[] = {
        {"raw", 9000, 9108, ""},
        {"raw with the zero byte", 9109, 9999, "\0"s},
    };
    for (const TRawCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLpdEngine E(C.Low, C.High);
        ASSERT_TRUE(E.Started);
        const std::string Data = "\x1b"
                                 "E raw print stream\r\n";
        const KvRunResult R = KvRun("nc", {"-N", "127.0.0.1", std::to_string(E.Port)}, Data);
        EXPECT_EQ(R.Out, C.Answer);
        const auto Jobs = E.WaitForJobs(1);
        ASSERT_EQ(Jobs.size(), 1u);
        EXPECT_EQ(Jobs[0].EventId, 110);
        ExpectReceived(E, Jobs[0].Text, Data);
        const std::string Con = E.File("Queue/Lpd/" + Jobs[0].Text + ".Con");
        EXPECT_EQ(ValueOf(Con, "JETDIRECT"), "1");
        EXPECT_EQ(ValueOf(Con, "QUEUE"), "*JetDirect");
        EXPECT_EQ(ValueOf(Con, "HOST"), "127.0.0.1");
    }
}

TEST(LpdSocket, FailedJobIsDescribedStoredAndReportedInTheFinalQueue) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    // Requests that are no job get their refusal and make no job, no
    // record and no message: no job number is taken for them.
    for (const std::string& Request : {"\x03PRT01\n"s, "\x05PRT01 root 12\n"s, "x"s, ""s}) {
        TLpdTestClient Client(E.Port);
        if (!Request.empty()) {
            ASSERT_TRUE(Client.Send(Request));
        }
        Client.ShutdownSend();
        EXPECT_EQ(Client.ReadToEnd(), "\x01"s) << Request;
    }
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Lpd")));
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Final")));
    EXPECT_TRUE(E.NoJobWarnings().empty());
    // A reception that fails before a data file came whole (here a
    // subcommand nobody knows after the control file) leaves no job: no
    // file, no record, no job message; the host gets a warning naming the
    // sender, the queue and the reason.
    {
        const std::string Control = "Hclient\nPalice\nldfA001client\n";
        TLpdTestClient Client(E.Port);
        for (const std::string& Step :
             {"\x02PRT01 EEM=secret\n"s, "\x02" + std::to_string(Control.size()) + " cfA001client\n",
              Control + "\0"s}) {
            ASSERT_TRUE(Client.Send(Step));
            ASSERT_EQ(Client.Read(1), "\0"s) << Step;
        }
        ASSERT_TRUE(Client.Send("\x07whatever\n"));
        Client.ShutdownSend();
        EXPECT_EQ(Client.ReadToEnd(), "\x01");
    }
    ASSERT_TRUE(KvWaitUntil([&] { return !E.NoJobWarnings().empty(); }));
    const TCapturedMsg Warning = E.NoJobWarnings()[0];
    EXPECT_EQ(Warning.EventType, EVENTTYPE_WARNING);
    EXPECT_EQ(Warning.Category, ecLpd);
    EXPECT_EQ(Warning.Code, 9992);
    EXPECT_TRUE(Warning.Text.starts_with("LPD reception from 127.0.0.1 port ")) << Warning.Text;
    EXPECT_NE(Warning.Text.find("(queue \"PRT01 EEM=********\") left no job: it ended before a data file "
                                "came whole: Unexpected LPD command or sub-command"),
              std::string::npos)
        << Warning.Text;
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Lpd")));
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Final")));
    // A reception whose data file came whole is kept as a failed job when
    // it then fails: described, stored and reported in Queue/Final.
    TLpdTestClient Client(E.Port);
    for (const std::string& Step : {"\x02PRT01\n"s,
                                    "\x03"
                                    "5 dfA001client\n"s,
                                    "page\f\0"s}) {
        ASSERT_TRUE(Client.Send(Step));
        ASSERT_EQ(Client.Read(1), "\0"s) << Step;
    }
    Client.ShutdownSend();
    EXPECT_EQ(Client.ReadToEnd(), "\x01");
    const auto Jobs = E.WaitForJobs(1);
    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(Jobs[0].EventId, 109);
    EXPECT_EQ(Jobs[0].Code, 9997);
    const std::string Con = E.File("Queue/Final/" + Jobs[0].Text + ".Con");
    ASSERT_FALSE(Con.empty());
    EXPECT_EQ(ValueOf(Con, "STATCODE"), "0R");
    EXPECT_EQ(ValueOf(Con, "CODE"), "9997");
    EXPECT_EQ(ValueOf(Con, "TEXT"), "No data read from LPR connection.");
    EXPECT_EQ(E.File("Queue/Final/" + Jobs[0].Text + ".lpr"), "page\f\0"s);
    EXPECT_FALSE(E.Exists("Queue/Lpd/" + Jobs[0].Text + ".Log"));
    EXPECT_TRUE(E.Record(Jobs[0].Text).has_value());
    EXPECT_EQ(E.NoJobWarnings().size(), 1u);
}

// A queue name no sender's line can hold (a line of 512 bytes or more) is
// refused before any job is named, and the host hears why: the sender was
// told nothing but the refusal.
TEST(LpdSocket, ALineTooLongForTheProtocolIsRefusedAndReported) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    TLpdTestClient Client(E.Port);
    ASSERT_TRUE(Client.Send("\x02" + std::string(600, 'Q') + "\n"));
    Client.ShutdownSend();
    EXPECT_EQ(Client.ReadToEnd(), "\x01"s);
    ASSERT_TRUE(KvWaitUntil([&] { return !E.NoJobWarnings().empty(); }));
    const TCapturedMsg Warning = E.NoJobWarnings()[0];
    EXPECT_EQ(Warning.EventType, EVENTTYPE_WARNING);
    EXPECT_TRUE(Warning.Text.starts_with("LPD connection from 127.0.0.1 port ")) << Warning.Text;
    EXPECT_NE(
        Warning.Text.find(" was refused before it named a job: Unexpected LPD command or sub-command (a "
                          "line of 512 bytes or more)"),
        std::string::npos)
        << Warning.Text;
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Lpd")));
}

namespace {

// The threads of this process now.
size_t ThreadCount() {
    size_t Count = 0;
    for ([[maybe_unused]] const auto& Entry : fs::directory_iterator("/proc/self/task"))
        ++Count;
    return Count;
}

} // namespace

// The listener serves each connection on a thread of its own; once a burst
// of connections has ended and a thread's idle time (30 seconds) has passed,
// their threads end too, but for the few kept waiting for the next
// connections, and the listener still serves.
TEST(LpdSocket, ABurstOfConnectionsLeavesNoCrowdOfThreadsBehind) {
    TLpdEngine E(2000, 8999, false, "MAXCONNECTIONS=512\r\nADDRESSSHARE=100\r\n");
    ASSERT_TRUE(E.Started);
    const size_t Before = ThreadCount();
    constexpr int Burst = 240;
    {
        std::vector<std::unique_ptr<TLpdTestClient>> Clients;
        for (int I = 0; I < Burst; ++I)
            Clients.push_back(std::make_unique<TLpdTestClient>(E.Port));
        // Every connection is served at once, each on its own thread.
        ASSERT_TRUE(KvWaitUntil([&] { return E.Socket().ActiveConnections() == Burst; }));
        // A thread of each connection beside this one; not counted against
        // Before, whose passing threads of the engine's start may have ended.
        EXPECT_GE(ThreadCount(), static_cast<size_t>(Burst) + 1);
    }
    ASSERT_TRUE(KvWaitUntil([&] { return E.Socket().ActiveConnections() == 0; }));
    // At most six threads stay waiting for the next connections (one waited before).
    EXPECT_TRUE(KvWaitUntil([&] { return ThreadCount() <= Before + 5; })) << ThreadCount() << " threads";
    const KvRunResult R = KvSendWithRlpr(E.Port, "PRT01", E.Base.Write("in/after.txt", "after the burst\f"));
    ASSERT_EQ(R.Status, 0) << R.Err;
    ASSERT_EQ(E.WaitForJobs(1).size(), 1u);
}

// One connection more than [LPD] MAXCONNECTIONS is closed at once and
// logged; the connections served go on, and once one ends a new one is served.
TEST(LpdSocket, ConnectionsBeyondTheCapAreClosedAndLogged) {
    TLpdEngine E(2000, 8999, false, "MAXCONNECTIONS=2\r\nADDRESSSHARE=100\r\n");
    ASSERT_TRUE(E.Started);
    TStandardErrorFile Errors;
    // The listener takes connections in the order they came.
    auto First = std::make_unique<TLpdTestClient>(E.Port);
    TLpdTestClient Second(E.Port);
    TLpdTestClient Third(E.Port);
    EXPECT_EQ(Third.ReadToEnd(), "");
    EXPECT_TRUE(Errors.WaitFor("LPD connection from 127.0.0.1 refused: 2 connections are open, the most "
                               "allowed ([LPD] MAXCONNECTIONS)."));

    ASSERT_TRUE(Second.Send("\x02PRT01\n"));
    EXPECT_EQ(Second.Read(1), "\0"s);
    First.reset();
    // The first connection's end frees its place.
    EXPECT_TRUE(KvWaitUntil([&] {
        TLpdTestClient Next(E.Port);
        return Next.Send("\x02PRT01\n") && Next.Read(1) == "\0"s;
    }));
}

// One address holds at most its share of [LPD] MAXCONNECTIONS: its next
// connection is closed at once and logged, while another address is served;
// once one of its connections ends, it gets a place again.
TEST(LpdSocket, OneAddressHoldsOnlyItsShareOfTheConnections) {
    TLpdEngine E(2000, 8999, false, "MAXCONNECTIONS=4\r\nADDRESSSHARE=50\r\n");
    ASSERT_TRUE(E.Started);
    TStandardErrorFile Errors;
    auto First = std::make_unique<TLpdTestClient>(E.Port, "127.0.0.2");
    TLpdTestClient Second(E.Port, "127.0.0.2");
    TLpdTestClient Third(E.Port, "127.0.0.2");
    EXPECT_EQ(Third.ReadToEnd(), "");
    EXPECT_TRUE(Errors.WaitFor("LPD connection from 127.0.0.2 refused: it has 2 connections open, its "
                               "share of the connections ([LPD] ADDRESSSHARE 50 % of MAXCONNECTIONS)."));
    TLpdTestClient Other(E.Port, "127.0.0.1");
    ASSERT_TRUE(Other.Send("\x02PRT01\n"));
    EXPECT_EQ(Other.Read(1), "\0"s);
    ASSERT_TRUE(Second.Send("\x02PRT01\n"));
    EXPECT_EQ(Second.Read(1), "\0"s);
    First.reset();
    EXPECT_TRUE(KvWaitUntil([&] {
        TLpdTestClient Next(E.Port, "127.0.0.2");
        return Next.Send("\x02PRT01\n") && Next.Read(1) == "\0"s;
    }));
}

// The last eighth of [LPD] MAXCONNECTIONS is kept for addresses that hold
// none: two addresses within their shares cannot fill the cap, a third
// address still gets a place, and once the cap is full every address is
// refused.
TEST(LpdSocket, TheLastConnectionsAreKeptForAddressesThatHoldNone) {
    // Connections held wait for their next line far longer than the test.
    TLpdEngine E(2000, 8999, false, "MAXCONNECTIONS=8\r\nADDRESSSHARE=50\r\nLINETIMEOUT=600\r\n");
    ASSERT_TRUE(E.Started);
    TStandardErrorFile Errors;
    const auto Answered = [&E](const char* From) {
        auto Client = std::make_unique<TLpdTestClient>(E.Port, From);
        return Client->Send("\x02PRT01\n") && Client->Read(1) == "\0"s ? std::move(Client) : nullptr;
    };
    std::vector<std::unique_ptr<TLpdTestClient>> Held;
    for (int I = 0; I < 4; ++I)
        Held.push_back(Answered("127.0.0.2"));
    for (int I = 0; I < 3; ++I)
        Held.push_back(Answered("127.0.0.3"));
    for (const auto& Client : Held)
        ASSERT_NE(Client, nullptr);
    // Within its share, but only the reserve is left.
    TLpdTestClient Refused(E.Port, "127.0.0.3");
    EXPECT_EQ(Refused.ReadToEnd(), "");
    EXPECT_TRUE(Errors.WaitFor("LPD connection from 127.0.0.3 refused: it has 3 connections open, and the "
                               "last 1 of the 8 connections allowed ([LPD] MAXCONNECTIONS) are kept for "
                               "addresses that hold none."));
    Held.push_back(Answered("127.0.0.1"));
    EXPECT_NE(Held.back(), nullptr);
    // The cap is full now: an address that holds none is closed at once too.
    TLpdTestClient Full(E.Port, "127.0.0.4");
    EXPECT_TRUE(Full.ServerEnded(KvWaitLimitMs));
}

// A sender with a share of one connection sends job after job, opening the
// next connection the moment it has the last answer of the one before, as
// a host's writer does: none is refused, since a connection whose sender
// has its answer holds no place of its share.
TEST(LpdSocket, ASenderThatReconnectsAtItsAnswerStaysWithinItsShare) {
    TLpdEngine E(2000, 8999, false, "MAXCONNECTIONS=2\r\nADDRESSSHARE=50\r\n");
    ASSERT_TRUE(E.Started);
    TStandardErrorFile Errors;
    const std::string Control = "Hclient\nPalice\nldfA001client\n";
    constexpr int Jobs = 60;
    for (int Job = 0; Job < Jobs; ++Job) {
        TLpdTestClient Client(E.Port, "127.0.0.2");
        for (const std::string& Step :
             {"\x02PRT01\n"s, "\x02" + std::to_string(Control.size()) + " cfA001client\n", Control + "\0"s,
              "\x03"
              "5 dfA001client\n"s,
              "page\f\0"s}) {
            ASSERT_TRUE(Client.Send(Step)) << Job;
            ASSERT_EQ(Client.Read(1), "\0"s) << Job << ": " << Step;
        }
    }
    EXPECT_EQ(E.WaitForJobs(Jobs).size(), static_cast<size_t>(Jobs));
    std::fflush(stderr);
    EXPECT_EQ(KvReadAll(Errors.Path()).find("refused"), std::string::npos) << KvReadAll(Errors.Path());
}

// A connection whose sender has its answer no longer counts against [LPD]
// MAXCONNECTIONS while its job ends: a burst of jobs that come faster than
// their ends is never refused. With the cap's number of jobs still ending,
// the next sender waits until one has ended, and its job is received too.
TEST(LpdSocket, JobsStillEndingHoldNewSendersBackInsteadOfRefusingThem) {
    TLpdEngine E(2000, 8999, false, "MAXCONNECTIONS=2\r\nADDRESSSHARE=100\r\n");
    ASSERT_TRUE(E.Started);
    TStandardErrorFile Errors;
    const std::string Control = "Hclient\nPalice\nldfA001client\n";
    const std::vector<std::string> Steps = {
        "\x02PRT01\n"s, "\x02" + std::to_string(Control.size()) + " cfA001client\n", Control + "\0"s,
        "\x03"
        "5 dfA001client\n"s,
        "page\f\0"s};
    // Reads the answer to the first step, which the caller sent, then sends
    // the others and reads their answers.
    const auto Finish = [&](TLpdTestClient& Client) {
        std::string Answers = Client.Read(1);
        for (size_t I = 1; I < Steps.size() && Client.Send(Steps[I]); ++I)
            Answers += Client.Read(1);
        return Answers;
    };
    // Every job end waits for the job database, which the test holds.
    std::unique_lock Database(E.Locks[hlJobsDatabase]);
    for (int Job = 0; Job < 2; ++Job) {
        TLpdTestClient Client(E.Port);
        ASSERT_TRUE(Client.Send(Steps[0]));
        EXPECT_EQ(Finish(Client), std::string(5, '\0')) << Job;
    }
    // Two jobs are ending: the third sender is queued, not refused, and is
    // served once the ends go on.
    TLpdTestClient Third(E.Port);
    ASSERT_TRUE(Third.Send(Steps[0]));
    std::string ThirdAnswers;
    std::thread Sender([&] { ThirdAnswers = Finish(Third); });
    Database.unlock();
    Sender.join();
    EXPECT_EQ(ThirdAnswers, std::string(5, '\0'));
    EXPECT_EQ(E.WaitForJobs(3).size(), 3u);
    std::fflush(stderr);
    EXPECT_EQ(KvReadAll(Errors.Path()).find("refused"), std::string::npos) << KvReadAll(Errors.Path());
}

// [LPD] ALLOW: a client whose address is in none of its entries is closed at
// once and logged; one named by an address or lying in a network is served,
// over IPv4 and IPv6 alike (an IPv4 client as its IPv4 address, which an
// IPv4-mapped network holds too). Empty, as in every other test here, lets
// every client send.
TEST(LpdSocket, OnlyClientsTheAllowListNamesMaySend) {
    struct TAllowCase {
        const char* Allow;
        std::string From127001, From127002, FromLoop6;
    };
    const TAllowCase Cases[] = {
        {"10.0.0.0/8, 127.0.0.2, 2001:db8::/32", "closed", "ack", "closed"},
        {"127.0.0.0/8", "ack", "ack", "closed"},
        {"127.0.0.1/32,::1", "ack", "closed", "ack"},
        {"::/0", "ack", "ack", "ack"}, // every address, IPv4 ones included
        {"::ffff:127.0.0.0/104", "ack", "ack", "closed"},
        {"2001:db8::1", "closed", "closed", "closed"},
    };
    const bool Loop6 =
        KvRun("/usr/bin/python3", {"-c", "import socket; socket.socket(socket.AF_INET6).bind(('::1', 0))"})
            .Status == 0;
    for (const TAllowCase& C : Cases) {
        SCOPED_TRACE(C.Allow);
        TLpdEngine E(2000, 8999, false, std::string("ALLOW=") + C.Allow + "\r\n");
        ASSERT_TRUE(E.Started);
        TStandardErrorFile Errors;
        EXPECT_EQ(AskFrom("127.0.0.1", E.Port), C.From127001);
        EXPECT_EQ(AskFrom("127.0.0.2", E.Port), C.From127002);
        if (Loop6) {
            EXPECT_EQ(AskFrom("::1", E.Port), C.FromLoop6);
        }
        if (C.From127001 == "closed") {
            EXPECT_TRUE(
                Errors.WaitFor("LPD connection from 127.0.0.1 refused: the client is not in [LPD] ALLOW."));
        }
    }
}

// A list with an entry that is no address or network, or one that allows
// nobody, would lock senders out without a word: the settings are refused
// and the listener does not start, with the key named.
TEST(LpdSocket, AnAllowListThatCannotBeReadKeepsTheListenerFromStarting) {
    for (const char* Allow : {"2001:db8::1, 127.0.0.999", "not an address", ", ,"}) {
        SCOPED_TRACE(Allow);
        TLpdEngine E(2000, 8999, false, std::string("ALLOW=") + Allow + "\r\n");
        EXPECT_FALSE(E.Started);
        const auto Logs = E.Capture.Logs();
        ASSERT_FALSE(Logs.empty());
        EXPECT_NE(Logs.back().Text.find(std::string("[LPD] ALLOW=") + Allow), std::string::npos)
            << Logs.back().Text;
    }
}

// Settings read again while the listener runs: the port set takes effect
// at the next start, and until then the listener speaks the protocol of
// the port it listens on (LPD here), not that of the new one (raw).
TEST(LpdSocket, PortChangedWhileListeningTakesEffectAtTheNextStart) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    E.Base.Write("Korvel.ini", std::string(BaseSettings) + "[LPD]\r\nPORT=9100\r\nLOG=1\r\n");
    ASSERT_EQ(E.Engine->Initialise(E.Base.Path("Korvel.ini")), TSrvResult::Done);
    EXPECT_EQ(E.Socket().Port(), 9100);
    EXPECT_EQ(AskFrom("127.0.0.1", E.Port), "ack");
}

TEST(LpdSocket, PortInUseIsReportedWith10048) {
    KvTcpListener Other;
    const int Port = KvOccupyFreePort(Other, 2000, 8999);
    ASSERT_NE(Port, 0);
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    ASSERT_TRUE(E.Engine->Stop());
    E.Capture.Clear();
    EXPECT_FALSE(E.StartOn(Port));
    EXPECT_FALSE(E.Socket().Active());
    const std::string Text = "Another application is listening on port: " + std::to_string(Port);
    EXPECT_THAT([&] { E.Socket().Start(); }, FailsWith(10048, Text));
    EXPECT_FALSE(E.Socket().Active());
    bool Reported = false;
    for (const auto& M : E.Capture.Logs())
        if (M.EventId == 108 && M.Code == 10048 && M.Text == Text && M.Category == ecLpd)
            Reported = true;
    EXPECT_TRUE(Reported);
}

TEST(LpdSocket, StopWhileATransferRunsWaitsForItAndRefusesNewConnections) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    TLpdTestClient Busy(E.Port);
    ASSERT_TRUE(Busy.Send("\x02PRT01\n"));
    ASSERT_EQ(Busy.Read(1), "\0"s);
    E.Capture.Clear();

    E.Socket().Stop();
    EXPECT_TRUE(E.Socket().Active());
    for (const auto& M : E.Capture.All())
        EXPECT_NE(M.Msg, WM_ENGINE_STATE);
    // A connection arriving now is closed without a word.
    TLpdTestClient Late(E.Port);
    EXPECT_EQ(Late.ReadToEnd(), "");

    // The running transfer still completes.
    for (const std::string& Line : {"\x02"
                                    "2 cfA\n"s,
                                    "H\n\0"s,
                                    "\x03"
                                    "3 dfA\n"s,
                                    "abc\0"s}) {
        ASSERT_TRUE(Busy.Send(Line));
        ASSERT_EQ(Busy.Read(1), "\0"s);
    }
    Busy.ShutdownSend();
    Busy.ReadToEnd();
    const auto Jobs = E.WaitForJobs(1);
    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(Jobs[0].EventId, 110);

    KvWaitUntil([&E] {
        E.Socket().Stop();
        return !E.Socket().Active();
    });
    EXPECT_FALSE(E.Socket().Active());
    int Stopped = 0;
    for (const auto& M : E.Capture.All())
        if (M.Msg == WM_ENGINE_STATE && M.W == ecLpd && M.L == EngineStateStopped)
            ++Stopped;
    EXPECT_EQ(Stopped, 1);
}

TEST(LpdSocket, ModeFollowsThePort) {
    struct TModeCase {
        int Port;
        bool JetDirect, PjlDriver;
    };
    const TModeCase Cases[] = {
        {8999, false, false}, {9000, true, false}, {9108, true, false}, {9109, true, true}};
    for (const TModeCase& C : Cases) {
        SCOPED_TRACE(C.Port);
        // The thread a connection gets carries the mode of the listener's port.
        KvTcpListener Probe;
        try {
            Probe.Open(C.Port);
        } catch (const KvError&) {
            GTEST_SKIP() << "port " << C.Port << " is taken on this machine";
        }
        Probe.Close();
        TLpdEngine E(C.Port, C.Port);
        ASSERT_TRUE(E.Started);
        TLpdTestClient Client(E.Port);
        ASSERT_TRUE(Client.Send("x"));
        Client.ShutdownSend();
        const std::string Answer = Client.ReadToEnd();
        // LPD: "x" is no command and no job; raw: "x" is the job, answered
        // only with PJL.
        EXPECT_EQ(Answer, C.PjlDriver ? "\0"s : C.JetDirect ? ""s : "\x01"s);
        if (!C.JetDirect) {
            EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Lpd")));
            continue;
        }
        const auto Jobs = E.WaitForJobs(1);
        ASSERT_EQ(Jobs.size(), 1u);
        EXPECT_EQ(Jobs[0].EventId, 110);
    }
}

TEST(LpdSocket, WireValuesAreTextNeverPaths) {
    TLpdEngine E(2000, 8999);
    ASSERT_TRUE(E.Started);
    const std::string Control = "H../evil\nP../../root\nN/etc/passwd\n";
    TLpdTestClient Client(E.Port);
    for (const std::string& Line :
         {"\x02../../Queue/Final\n"s, "\x02" + std::to_string(Control.size()) + " cfA../../x\n",
          Control + "\0"s,
          "\x03"
          "3 dfA/etc/passwd\n"s,
          "abc\0"s}) {
        ASSERT_TRUE(Client.Send(Line));
        ASSERT_EQ(Client.Read(1), "\0"s);
    }
    Client.ShutdownSend();
    Client.ReadToEnd();
    const auto Jobs = E.WaitForJobs(1);
    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(Jobs[0].EventId, 110);
    // The job keeps its own name and folder; the names from the wire are values.
    const std::string Con = E.File("Queue/Lpd/" + Jobs[0].Text + ".Con");
    EXPECT_EQ(ValueOf(Con, "QUEUE"), "../../Queue/Final");
    EXPECT_EQ(ValueOf(Con, "HOST"), "../evil");
    EXPECT_EQ(ValueOf(Con, "USER"), "../../root"); // "/" separates nothing in a user name
    EXPECT_EQ(ValueOf(Con, "FILE"), "passwd");
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Final")));
    size_t InLpd = 0;
    for (const auto& Entry : fs::directory_iterator(E.Base.Path("Queue/Lpd"))) {
        EXPECT_EQ(Entry.path().stem().string(), Jobs[0].Text);
        ++InLpd;
    }
    EXPECT_EQ(InLpd, 5u); // .Con, .lpr, .Log, and .Tmp with .Rcv until the conversion
}

TEST(LpdSocketRecovery, AcknowledgedJobsAreDescribedAtStartAndBrokenOnesRemoved) {
    TLpdEngine E(47300, 47399, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    // What a crash leaves: a job received whole (its receipt is there) but
    // not yet described, one that never came whole, one whose receipt was
    // written but never named (its files were not yet all on the disk, so it
    // was never acknowledged), the temporary file of a control file that
    // was being rewritten, and a failed job whose control file was written
    // into Queue/Final while its other files were not yet moved after it.
    TLpdConnection Whole;
    Whole.Queue = "PRT01";
    Whole.Host = "10.1.2.3";
    Whole.UsedPort = "721";
    Whole.DateTime = {2024, 3, 15, 9, 30, 12, 0};
    E.Base.Write("Queue/Lpd/LP000010.Tmp", "Hmyhost\nPjsmith\nldfA010myhost\nNreport.txt\n"s + '\0');
    E.Base.Write("Queue/Lpd/LP000010.lpr", "hello\n"s + '\0');
    E.Base.Write("Queue/Lpd/LP000010.Rcv", LpdReceiptText(Whole));
    E.Base.Write("Queue/Lpd/LP000011.Tmp", "Hmyhost\nPjsmith\n");
    E.Base.Write("Queue/Lpd/LP000011.lpr", "hel");
    E.Base.Write("Queue/Lpd/LP000013.Tmp", "Hmyhost\nPjsmith\nldfA013myhost\nNreport.txt\n"s + '\0');
    E.Base.Write("Queue/Lpd/LP000013.lpr", "hel");
    E.Base.Write("Queue/Lpd/LP000013.Rcv.~4242.8", LpdReceiptText(Whole));
    E.Base.Write("Queue/Lpd/LP000012.Con", "[LPD]\r\nQUEUE=PRT02\r\n[WORK]\r\nSTATCODE=1C\r\n");
    E.Base.Write("Queue/Lpd/LP000012.Con.~4242.7", "[LPD]\r\nQUE");
    E.Base.Write("Queue/Final/LP000014.Con", "[LPD]\r\nQUEUE=PRT03\r\n[WORK]\r\nSTATCODE=0R\r\n");
    E.Base.Write("Queue/Lpd/LP000014.Tmp", "Hmyhost\nPjsmith\n");
    E.Base.Write("Queue/Lpd/LP000014.lpr", "hel");
    E.Base.Write("Queue/Lpd/LP000014.Log", "Command: 2 - PRT03\r\n");
    ASSERT_TRUE(E.Engine->PurgeJobs(0, 0));
    E.Capture.Clear();
    ASSERT_TRUE(E.StartOn(E.Port));

    const auto Jobs = E.WaitForJobs(1);
    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(Jobs[0].EventId, EV_LPD_JOB_RECEIVED);
    EXPECT_EQ(Jobs[0].Text, "LP000010");
    const std::string Con = E.File("Queue/Lpd/LP000010.Con");
    EXPECT_EQ(ValueOf(Con, "STATCODE"), "1C");
    EXPECT_EQ(ValueOf(Con, "QUEUE"), "PRT01");
    EXPECT_EQ(ValueOf(Con, "USER"), "jsmith");
    EXPECT_TRUE(E.Record("LP000010").has_value());
    for (const char* Gone : {"LP000011.Tmp", "LP000011.lpr", "LP000012.Con.~4242.7", "LP000013.Tmp",
                             "LP000013.lpr", "LP000013.Rcv.~4242.8"})
        EXPECT_FALSE(E.Exists("Queue/Lpd/"s + Gone)) << Gone;
    EXPECT_TRUE(E.Exists("Queue/Lpd/LP000012.Con"));
    // The failed job's files follow its control file; its control data go.
    EXPECT_EQ(E.File("Queue/Final/LP000014.lpr"), "hel");
    EXPECT_TRUE(E.Exists("Queue/Final/LP000014.Log"));
    for (const char* Gone : {"LP000014.Tmp", "LP000014.lpr", "LP000014.Log", "LP000014.Con"})
        EXPECT_FALSE(E.Exists("Queue/Lpd/"s + Gone)) << Gone;
    // The number of the job that never came is free again; the failed job keeps its own.
    EXPECT_EQ(E.File("Temp/JobsUsed.lck").substr(10, 5), "10101");
}

// A workbook store that a crash cut short left a hidden copy of the
// report beside the job (where earlier versions stored every workbook) or
// its file in the office's private folder: the next start removes them, and
// nothing else.
TEST(EngineStartRecovery, WorkbooksAStoreLeftAreRemoved) {
    TLpdEngine E(47500, 47599, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    const std::string Office = "Temp/Office-" + std::to_string(::geteuid());
    const std::vector<std::string> Gone = {"Queue/Work/.LP000030.xls.3141592-0.tmp",
                                           "Queue/Final/.LP000031.XLSX.27-12.tmp",
                                           Office + "/tmp/store-3141592-1.tmp"};
    const std::vector<std::string> Kept = {
        "Queue/Work/LP000030.xls",          "Queue/Work/.LP000030.xls",
        "Queue/Work/.LP000030.Con.1-2.tmp", "Queue/Work/.LP000030.xls.12.tmp",
        "Queue/Work/store-3141592-2.tmp",   Office + "/profile/store-1-2.tmp",
        Office + "/tmp/store-a-1.tmp"};
    for (const auto& Name : Gone)
        E.Base.Write(Name, "report data");
    for (const auto& Name : Kept)
        E.Base.Write(Name, "kept");
    ASSERT_TRUE(E.StartOn(E.Port));
    // Beside the started engine.
    for (const auto& Name : Gone)
        EXPECT_TRUE(KvWaitUntil([&] { return !E.Exists(Name); })) << Name;
    for (const auto& Name : Kept)
        EXPECT_EQ(E.File(Name), "kept") << Name;
}

// A job of Queue/Lpd with a control file or a receipt that cannot be read
// after a crash is failed with the reason and kept in Queue/Final, all its
// files with it; nothing of it is deleted.
TEST(LpdSocketRecovery, JobsThatCannotBeReadAreFailedAndKept) {
    struct TCase {
        const char* Job;
        std::vector<std::pair<std::string, std::string>> Files; // extension, bytes
        const char* Reason;
        bool ConFolder = false; // a folder stands in the control file's place
    };
    const std::string Data = "\0print data\n"s;
    // clang-format off
    const TCase Cases[] = {
        {"LP000020", {{".Con", "\x01\x02\xff garbage"}, {".lpr", Data}}, "control file could not be read"},
        {"LP000021", {{".Con", "just some text\r\n"}, {".lpr", Data}}, "control file could not be read"},
        {"LP000022", {{".Con", ""}, {".lpr", Data}, {".Log", "received\r\n"}}, "control file could not be read"},
        // A reprint's control file and data, without a receipt.
        {"LP000023", {{".Con", "[LPD]\r\nQUEUE=PRT01\r\n"}, {".lpr", Data}}, "control file could not be read"},
        // Received whole, but its receipt is damaged.
        {"LP000024", {{".Rcv", "\xff\xfe"}, {".Tmp", "Hmyhost\n"}, {".lpr", Data}}, "receipt could not be read"},
        // A folder made where the control file was, beside a reprint's data
        // and beside a job received whole.
        {"LP000025", {{".lpr", Data}}, "control file could not be read", true},
        {"LP000026", {{".Rcv", "-"}, {".Tmp", "Hmyhost\n"}, {".lpr", Data}}, "control file could not be read", true},
    };
    // clang-format on
    TLpdEngine E(47400, 47499, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    TLpdConnection Whole;
    Whole.Queue = "PRT01";
    for (const TCase& C : Cases) {
        for (const auto& [Ext, Bytes] : C.Files)
            E.Base.Write("Queue/Lpd/"s + C.Job + Ext,
                         Ext == ".Rcv" && Bytes == "-" ? LpdReceiptText(Whole) : Bytes);
        if (C.ConFolder)
            fs::create_directory(E.Base.Path("Queue/Lpd/"s + C.Job + ".Con"));
    }
    E.Capture.Clear();
    ASSERT_TRUE(E.StartOn(E.Port));

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Job);
        const std::string Con = E.File("Queue/Final/"s + C.Job + ".Con");
        EXPECT_EQ(ValueOf(Con, "STATCODE").substr(0, 1), "0") << Con;
        EXPECT_NE(Con.find(C.Reason), std::string::npos) << Con;
        EXPECT_EQ(E.File("Queue/Final/"s + C.Job + ".lpr"), Data);
        for (const auto& [Ext, Bytes] : C.Files) {
            EXPECT_FALSE(E.Exists("Queue/Lpd/"s + C.Job + Ext)) << Ext;
            // The unreadable control file keeps its bytes.
            if (Ext == ".Con") {
                EXPECT_EQ(E.File("Queue/Final/"s + C.Job + ".Bad"), Bytes);
            }
        }
        if (C.ConFolder) {
            EXPECT_TRUE(fs::is_directory(E.Base.Path("Queue/Final/"s + C.Job + ".Bad")));
        }
        EXPECT_TRUE(E.Record(C.Job).has_value());
    }
    EXPECT_TRUE(fs::is_empty(E.Base.Path("Queue/Lpd")));
}

// A named pipe in a receipt's place, beside a job received whole, is read
// by no start: the job is failed and kept, and the pipe goes as the
// receipt of a failed job goes.
TEST(LpdSocketRecovery, APipeInAReceiptsPlaceHoldsNoStartUp) {
    TLpdEngine E(47900, 47999, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    E.Base.Write("Queue/Lpd/LP000090.Tmp", "Hmyhost\nPjsmith\nNreport.txt\n");
    E.Base.Write("Queue/Lpd/LP000090.lpr", "\0print data\n"s);
    ASSERT_EQ(::mkfifo(E.Base.Path("Queue/Lpd/LP000090.Rcv").c_str(), 0660), 0);
    ASSERT_TRUE(E.StartOn(E.Port) || E.StartOn(KvFreePort(47900, 47999)));
    const std::string Con = E.File("Queue/Final/LP000090.Con");
    EXPECT_EQ(ValueOf(Con, "STATCODE"), "0R") << Con;
    EXPECT_EQ(ValueOf(Con, "USER"), "jsmith") << Con;
    EXPECT_NE(Con.find(TextReceiptUnreadable), std::string::npos) << Con;
    EXPECT_EQ(E.File("Queue/Final/LP000090.lpr"), "\0print data\n"s);
    EXPECT_FALSE(fs::exists(fs::symlink_status(E.Base.Path("Queue/Lpd/LP000090.Rcv"))));
}

// A job of Queue/Lpd that the start sets aside keeps what its files tell of
// it: its failed control file and its record carry the date, spooled file,
// user, queue and host of the control file it had, of its receipt and of its
// LPD control data, whichever are there; with none of them its date is that
// of its files, not an empty date.
TEST(LpdSocketRecovery, ASetAsideJobKeepsWhatItsFilesTell) {
    struct TCase {
        const char* Job;
        std::vector<std::pair<std::string, std::string>> Files; // extension, bytes
        // Expected: the record's file, date, user and queue; the control file's host.
        const char* File;
        const char* Date;
        const char* User;
        const char* Queue;
        const char* Host;
    };
    const std::string Data = "\0print data\n"s;
    TLpdConnection Receipt;
    Receipt.Queue = "PRT09";
    Receipt.Host = "10.1.2.3";
    Receipt.DateTime = {2024, 3, 16, 8, 5, 1, 0};
    // clang-format off
    const TCase Cases[] = {
        // A control file that lost its [WORK] section, without a receipt.
        {"LP000070", {{".Con", "[LPD]\r\nHOST=as400.example.com\r\nFILE=INVOICES\r\nUSER=JSMITH\r\nQUEUE=PRT07\r\n"
                               "DATEL=Friday, December 13, 2024 10:11:12\r\nDATEN=20241213101112\r\n"
                               "DATES=13/Dec/2024 10:11:12\r\n"},
                      {".lpr", Data}},
         "INVOICES", "13/Dec/2024 10:11:12", "JSMITH", "PRT07", "as400.example.com"},
        // Beside a receipt, which tells the queue, the host and the date.
        {"LP000071", {{".Con", "[LPD]\r\nUSER=jsmith\r\n"}, {".Rcv", LpdReceiptText(Receipt)}, {".lpr", Data}},
         "", "16/Mar/2024 08:05:01", "jsmith", "PRT09", "10.1.2.3"},
        // A damaged receipt beside the LPD control data: the date is the files'.
        {"LP000072", {{".Rcv", "\xff\xfe"}, {".Tmp", "Has400b\nPmjones\nNpayroll.txt\nldfA072as400b\n"}, {".lpr", Data}},
         "payroll.txt", "15/Mar/2024 09:30:12", "mjones", "", "as400b"},
    };
    // clang-format on
    TLpdEngine E(47800, 47899, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    // The files were written on 15 March 2024 at 09:30:12, local time.
    std::tm Written{};
    Written.tm_year = 2024 - 1900;
    Written.tm_mon = 2;
    Written.tm_mday = 15;
    Written.tm_hour = 9;
    Written.tm_min = 30;
    Written.tm_sec = 12;
    Written.tm_isdst = -1;
    const auto Stamp =
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&Written)));
    for (const TCase& C : Cases)
        for (const auto& [Ext, Bytes] : C.Files) {
            E.Base.Write("Queue/Lpd/"s + C.Job + Ext, Bytes);
            fs::last_write_time(E.Base.Path("Queue/Lpd/"s + C.Job + Ext), Stamp);
        }
    ASSERT_TRUE(E.StartOn(E.Port) || E.StartOn(KvFreePort(47800, 47899)));

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Job);
        const std::string Con = E.File("Queue/Final/"s + C.Job + ".Con");
        EXPECT_EQ(ValueOf(Con, "STATCODE"), "0R") << Con;
        EXPECT_EQ(ValueOf(Con, "HOST"), C.Host) << Con;
        EXPECT_EQ(ValueOf(Con, "DATES"), C.Date) << Con;
        const auto Record = E.Record(C.Job);
        ASSERT_TRUE(Record.has_value());
        const std::vector<std::string> Lines = KvSplitLines(*Record, KvEmptyLines::Keep);
        ASSERT_GT(Lines.size(), size_t(JOBREC_QUEUE)) << *Record;
        EXPECT_EQ(KvTrim(Lines[JOBREC_FILE]), C.File) << *Record;
        EXPECT_EQ(Lines[JOBREC_DATE], C.Date) << *Record;
        EXPECT_EQ(KvTrim(Lines[JOBREC_USER]), C.User) << *Record;
        EXPECT_EQ(KvTrim(Lines[JOBREC_QUEUE]), C.Queue) << *Record;
        EXPECT_EQ(Lines[JOBREC_CONPATH], "/Queue/Final/"s + C.Job + ".Con") << *Record;
    }
}

// A rebuild (asked for in the settings, or after a crash) meets control
// files that lost their [WORK] section: every such job was acknowledged to
// its sender, so in every queue it is failed with the reason and kept in
// Queue/Final with all its files, its control file's bytes as .Bad, its
// record stored and the system log told; no line says it never came.
TEST(LpdSocketRecovery, ARebuildKeepsEveryAcknowledgedJob) {
    struct TCase {
        const char* Queue;
        const char* Job;
        const char* StatCode; // of the failed job
    };
    const TCase Cases[] = {
        {"Lpd", "LP000040", "0R"},  {"Work", "LP000041", "0K"},  {"Mail", "LP000042", "0M"},
        {"Hold", "LP000043", "0M"}, {"Final", "LP000044", "0R"},
    };
    const std::string Data = "\0print data\n"s;
    const std::string Bad = "[LPD]\r\nQUEUE=PRT07\r\nUSER=jsmith\r\n";
    TStandardErrorFile Log;
    TLpdEngine E(47600, 47699, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    E.Engine.reset();
    for (const TCase& C : Cases) {
        const std::string Stem = "Queue/"s + C.Queue + "/" + C.Job;
        E.Base.Write(Stem + ".Con", Bad);
        E.Base.Write(Stem + ".lpr", Data);
        E.Base.Write(Stem + ".Log", "received\r\n");
    }
    // The rebuild is asked for in the settings the engine is made with.
    E.Base.Write("Korvel.ini", std::string(BaseSettings) + "[OTHER]\r\nREBUILD=1\r\n");
    E.Engine = std::make_unique<TSrvObject>(E.Capture.Sink(), E.Base.Root(), true);
    for (int I = 0; I < HostLockCount; ++I)
        E.Engine->UseLock(I, &E.Locks[I]);
    ASSERT_EQ(E.Engine->CreateResult(), TSrvCreateResult::RebuildDb);
    ASSERT_TRUE(E.StartOn(E.Port) || E.StartOn(KvFreePort(47600, 47699)));

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Queue);
        // The queues no step drains are rebuilt beside the started engine.
        const std::string Failed =
            "\r\n" + std::string(C.StatCode) + "\r\n/Queue/Final/" + C.Job + ".Con\r\n";
        ASSERT_TRUE(KvWaitUntil([&] {
            const auto Record = E.Record(C.Job);
            return Record && Record->find(Failed) != std::string::npos;
        })) << E.Record(C.Job).value_or("no record");
        const std::string Con = E.File("Queue/Final/"s + C.Job + ".Con");
        EXPECT_EQ(ValueOf(Con, "STATCODE"), C.StatCode) << Con;
        EXPECT_EQ(ValueOf(Con, "CODE"), "999") << Con;
        EXPECT_NE(Con.find(TextControlUnreadable), std::string::npos) << Con;
        // What could be read is kept.
        EXPECT_EQ(ValueOf(Con, "QUEUE"), "PRT07");
        EXPECT_EQ(ValueOf(Con, "USER"), "jsmith");
        EXPECT_EQ(E.File("Queue/Final/"s + C.Job + ".Bad"), Bad);
        EXPECT_EQ(E.File("Queue/Final/"s + C.Job + ".lpr"), Data);
        EXPECT_NE(E.File("Queue/Final/"s + C.Job + ".Log").find("999"), std::string::npos);
        if (std::string(C.Queue) != "Final") {
            for (const char* Ext : {".Con", ".lpr", ".Log"})
                EXPECT_FALSE(E.Exists("Queue/"s + C.Queue + "/" + C.Job + Ext)) << Ext;
        }
        EXPECT_TRUE(Log.WaitFor(std::string("Job ") + C.Job + ": " + TextControlUnreadable));
    }
    EXPECT_EQ(KvReadAll(Log.Path()).find("had not been received whole"), std::string::npos)
        << KvReadAll(Log.Path());
}

// A folder that bears a control file's name in a step's queue is no job a
// step takes: its start says so in the system log, and leaves it as it is.
TEST(EngineStartRecovery, AFolderInAControlFilesPlaceIsLoggedAndLeft) {
    TStandardErrorFile Log;
    TLpdEngine E(47700, 47799, true);
    ASSERT_TRUE(E.Started);
    KvWaitUntil([&] { return E.Engine->Stop(); });
    for (const char* Queue : {"Work", "Mail"}) {
        fs::create_directories(E.Base.Path("Queue/"s + Queue + "/LP000060.Con"));
        E.Base.Write("Queue/"s + Queue + "/LP000060.Con/note.txt", "someone's");
    }
    ASSERT_TRUE(E.StartOn(E.Port) || E.StartOn(KvFreePort(47700, 47799)));
    if (!E.Engine->Step(StepIdMail)->Active())
        E.Engine->Step(StepIdMail)->Start();
    for (const char* Queue : {"Work", "Mail"}) {
        SCOPED_TRACE(Queue);
        EXPECT_TRUE(Log.WaitFor("The entry LP000060.Con in " + E.Base.Path("Queue/"s + Queue) +
                                " is a folder, not a job's control file"))
            << KvReadAll(Log.Path());
        EXPECT_EQ(E.File("Queue/"s + Queue + "/LP000060.Con/note.txt"), "someone's");
    }
}

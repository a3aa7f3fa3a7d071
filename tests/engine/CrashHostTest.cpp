// Nothing acknowledged is lost when the engine host is killed: clients send
// reports for a keep destination while korvel-enginehost on a temporary base
// folder is killed with SIGKILL at chosen moments (a job being received, a
// job's end, a conversion, a keep) and started again; afterwards every job a
// client saw acknowledged is converted and kept once, with its record (or,
// when two kills cut its conversion short, failed with its data), and
// Queue/Lpd is empty. A job whose move to its next folder a crash cut short
// is taken up again from its data, not failed.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/JobsDb.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvTcp.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "tests/engine/EngineHostProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using THost = TEngineHost;

// Tells when a file whose name ends with a given text appears in a folder,
// created there or renamed into it: the moments the host is killed at.
class TFolderWatch {
public:
    explicit TFolderWatch(const std::string& Folder) : FFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (FFd >= 0)
            ::inotify_add_watch(FFd, Folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~TFolderWatch() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    // Waits for such a name; false when Host ended first.
    bool WaitFor(const std::string& Ending, const KvChildProcess& Host) {
        bool Seen = false;
        KvWaitUntil(
            [&] {
                pollfd P{FFd, POLLIN, 0};
                if (::poll(&P, 1, 1000) <= 0)
                    return false;
                alignas(inotify_event) char Buffer[8192];
                const ssize_t N = ::read(FFd, Buffer, sizeof Buffer);
                for (ssize_t At = 0; At < N;) {
                    const auto* E = reinterpret_cast<const inotify_event*>(Buffer + At);
                    const std::string Name = E->len ? E->name : "";
                    Seen = Seen || Name.ends_with(Ending);
                    At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
                }
                return Seen;
            },
            [&Host] { return !Host.Running(); });
        return Seen;
    }

private:
    int FFd;
};

// A report as a host spools it: a NUL, then Pages pages of EBCDIC lines
// (new line 0x15, form feed 0x0C between pages); the second line of a page
// is Head(page) when given.
std::string Report(int Pages, const std::function<std::string(int)>& Head = {}) {
    // Code page 37: blank, colon, digits and the capitals the lines use.
    auto Ebcdic = [](char C) -> char {
        if (C == ':')
            return '\x7A';
        if (C >= '0' && C <= '9')
            return static_cast<char>(0xF0 + (C - '0'));
        if (C >= 'A' && C <= 'I')
            return static_cast<char>(0xC1 + (C - 'A'));
        if (C >= 'J' && C <= 'R')
            return static_cast<char>(0xD1 + (C - 'J'));
        if (C >= 'S' && C <= 'Z')
            return static_cast<char>(0xE2 + (C - 'S'));
        return '\x40';
    };
    std::string Out(1, '\0');
    for (int Page = 1; Page <= Pages; ++Page) {
        if (Page > 1)
            Out += '\x0C';
        for (int Line = 1; Line <= 50; ++Line) {
            const std::string Text = Line == 2 && Head
                                         ? Head(Page)
                                         : "PAGE " + std::to_string(Page) + " LINE " + std::to_string(Line) +
                                               " ACCOUNTS RECEIVABLE AGED TRIAL BALANCE";
            for (char C : Text)
                Out += Ebcdic(C);
            Out += '\x15';
        }
    }
    return Out;
}

// Sends one job the way an LPD client does; true when the last answer, the
// zero byte that acknowledges the whole job, came.
bool SendJob(int Port, const std::string& Queue, const std::string& Name, const std::string& Data) {
    try {
        KvTcpConnection C = KvTcpConnect("127.0.0.1", Port);
        const std::string Control = "Hcrashtest\nPqpgmr\nN" + Name + "\nldfA001crashtest\n";
        const std::string Steps[] = {
            "\x02" + Queue + "\n",          "\x02" + std::to_string(Control.size()) + " cfA001crashtest\n",
            Control + std::string(1, '\0'), "\x03" + std::to_string(Data.size()) + " dfA001crashtest\n",
            Data + std::string(1, '\0'),
        };
        for (const std::string& Step : Steps) {
            if (!C.SendAll(Step, KvWaitLimitMs) || C.WaitReadable(KvWaitLimitMs) != KvWaitResult::Ready)
                return false;
            char Answer = 1;
            if (C.Receive(&Answer, 1) != 1 || Answer != 0)
                return false;
        }
        return true;
    } catch (const KvError&) {
        return false;
    }
}

// Clients that send jobs one after another while the test runs; a client
// whose job was not acknowledged waits for the next host before it sends
// its next job (never the same one: each job has a name of its own).
class TSenders {
public:
    TSenders(int Port, int Count) : FPort(Port) {
        for (int S = 0; S < Count; ++S)
            FThreads.emplace_back([this, S] { Run(S); });
    }
    ~TSenders() { Stop(); }

    // A host is up (again): waiting clients send.
    void HostUp() {
        std::lock_guard Lock(FMutex);
        ++FHost;
        FChanged.notify_all();
    }
    void Stop() {
        {
            std::lock_guard Lock(FMutex);
            FStop = true;
            FChanged.notify_all();
        }
        for (auto& T : FThreads)
            if (T.joinable())
                T.join();
    }
    std::set<std::string> Acknowledged() const {
        std::lock_guard Lock(FMutex);
        return FAcknowledged;
    }

private:
    void Run(int Sender) {
        const std::string Data = Report(8 + 4 * Sender);
        for (int Job = 1;; ++Job) {
            int Host = 0;
            {
                std::unique_lock Lock(FMutex);
                FChanged.wait(Lock, [this] { return FStop || FHost > 0; });
                if (FStop)
                    return;
                Host = FHost;
            }
            const std::string Name = "s" + std::to_string(Sender) + "n" + std::to_string(Job) + ".spl";
            const bool Acked = SendJob(FPort, "KEEPRPT:INV", Name, Data);
            std::unique_lock Lock(FMutex);
            if (Acked) {
                FAcknowledged.insert(Name);
                continue;
            }
            FChanged.wait(Lock, [&] { return FStop || FHost != Host; });
        }
    }

    int FPort;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    int FHost = 0;
    bool FStop = false;
    std::set<std::string> FAcknowledged;
    std::vector<std::thread> FThreads;
};

struct TCrashBase {
    KvTempDir Dir;
    int Port = KvFreePort(2000, 8999);
    TCrashBase() {
        Dir.Write("base/Korvel.ini", EngineHostSettings(Port));
        // Queue "KEEPRPT:..." keeps its documents in Keep/Reports.
        Dir.Write("base/Markup/KEEPRPT.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n");
        KvCreateFolders(Path("Keep/Reports"));
    }
    std::string Path(const std::string& Name) const { return Dir.Path("base/" + Name); }
    std::unique_ptr<THost> Start(int Run) const {
        auto Host = std::make_unique<THost>(Path(""), Dir.Path("host" + std::to_string(Run) + ".out"));
        EXPECT_TRUE(Host->Ready()) << Host->Output();
        return Host;
    }
};

// The control files of every queue folder: job name -> its folders.
std::map<std::string, std::vector<std::string>> ControlFiles(const TCrashBase& B) {
    std::map<std::string, std::vector<std::string>> Jobs;
    for (const char* Queue : {"Queue/Lpd", "Queue/Work", "Queue/Mail", "Queue/Hold", "Queue/Final"})
        for (const std::string& Name : KvListFolderFiles(B.Path(Queue)))
            if (Name.ends_with(".Con"))
                Jobs[Name.substr(0, Name.size() - 4)].push_back(Queue);
    return Jobs;
}

bool QueueEmpty(const TCrashBase& B, const char* Queue) { return KvListFolderFiles(B.Path(Queue)).empty(); }

} // namespace

TEST(CrashHost, AcknowledgedJobsSurviveKillsDuringReceiveJobEndConversionAndKeep) {
    TCrashBase B;
    auto Host = B.Start(0);
    TSenders Senders(B.Port, 3);
    Senders.HostUp();

    // Each moment is a file the host makes then: a job's spool data being
    // received, its receipt at the job's end (just before the last answer),
    // its PDF being written by the conversion, a document being kept.
    struct TMoment {
        const char* Folder;
        const char* Ending;
    };
    const TMoment Moments[] = {
        {"Queue/Lpd", ".lpr"}, {"Queue/Lpd", ".Rcv"}, {"Queue/Lpd", ".pdf"}, {"Keep/Reports", ".tmp"},
        {"Queue/Lpd", ".lpr"}, {"Queue/Lpd", ".Rcv"}, {"Queue/Lpd", ".pdf"}, {"Keep/Reports", ".tmp"},
    };
    int Run = 0;
    for (const TMoment& M : Moments) {
        SCOPED_TRACE(std::string(M.Folder) + " " + M.Ending);
        TFolderWatch Watch(B.Path(M.Folder));
        ASSERT_TRUE(Watch.WaitFor(M.Ending, *Host)) << Host->Output();
        ASSERT_EQ(Host->Finish(SIGKILL), 128 + SIGKILL);
        Host = B.Start(++Run);
        Senders.HostUp();
    }
    Senders.Stop();
    const std::set<std::string> Acknowledged = Senders.Acknowledged();
    ASSERT_FALSE(Acknowledged.empty());

    // Once the steps have worked off every queue, all jobs lie in Queue/Final,
    // and once the rebuild beside the last start is through, each has its
    // record.
    const auto RecordedJobs = [&] {
        std::set<std::string> Jobs;
        for (const auto& R : TJobsDb::ReadAll(B.Path("Temp/JobsData.gdb"), B.Path("Temp/JobsData.lock")))
            Jobs.insert(R.first);
        return Jobs;
    };
    ASSERT_TRUE(KvWaitUntil(
        [&] {
            if (!QueueEmpty(B, "Queue/Lpd") || !QueueEmpty(B, "Queue/Work") || !QueueEmpty(B, "Queue/Mail"))
                return false;
            const std::set<std::string> Jobs = RecordedJobs();
            const auto Final = ControlFiles(B);
            return std::all_of(Final.begin(), Final.end(),
                               [&](const auto& Job) { return Jobs.count(Job.first); });
        },
        [&] { return !Host->Running(); }))
        << Host->Output();
    EXPECT_EQ(Host->Finish(SIGTERM), 0);

    const std::set<std::string> Recorded = RecordedJobs();
    std::map<std::string, std::vector<std::string>> JobsOfName;
    for (const auto& [Job, Folders] : ControlFiles(B)) {
        SCOPED_TRACE(Job);
        EXPECT_EQ(Folders, std::vector<std::string>{"Queue/Final"});
        const std::string ConPath = B.Path("Queue/Final/" + Job + ".Con");
        const TPinFile Con(ConPath);
        // Every job, acknowledged or recovered from its receipt, was kept;
        // but one whose conversion two of the kills cut short, which is not
        // taken up a third time: it failed, its print data kept.
        EXPECT_TRUE(Recorded.count(Job));
        if (Con.ReadString("ERROR", "TXT01", "").find("interrupted twice") != std::string::npos) {
            EXPECT_EQ(Con.ReadString("WORK", "STATCODE", ""), "0C") << KvReadAll(ConPath);
            EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Job + ".lpr")));
        } else {
            EXPECT_EQ(Con.ReadString("WORK", "STATCODE", ""), "3K") << KvReadAll(ConPath);
            EXPECT_TRUE(KvFileExists(B.Path("Keep/Reports/" + Job + ".pdf")));
        }
        JobsOfName[Con.ReadString("LPD", "FILE", "")].push_back(Job);
    }
    for (const std::string& Name : Acknowledged) {
        SCOPED_TRACE(Name);
        ASSERT_EQ(JobsOfName[Name].size(), 1u);
    }
    // Each kept job is kept once, and no copy cut short stays behind.
    size_t Kept = 0;
    for (const auto& [Job, Folders] : ControlFiles(B))
        Kept += KvFileExists(B.Path("Keep/Reports/" + Job + ".pdf")) ? 1 : 0;
    EXPECT_EQ(KvListFolderFiles(B.Path("Keep/Reports")).size(), Kept)
        << KvJoinLines(KvListFolderFiles(B.Path("Keep/Reports")), " ");
    // Nothing of a job stays behind without its control file.
    for (const char* Queue : {"Queue/Lpd", "Queue/Final"})
        for (const std::string& Name : KvListFolderFiles(B.Path(Queue)))
            EXPECT_TRUE(KvFileExists(B.Path(std::string(Queue) + "/" + Name.substr(0, 8) + ".Con")))
                << Queue << "/" << Name;
}

namespace {

// Sends a three-page report through a host run of its own; the job's name
// once it is converted, or empty.
std::string ConvertOne(const TCrashBase& B) {
    std::string Job;
    auto Host = B.Start(0);
    EXPECT_TRUE(SendJob(B.Port, "PRT01", "report.spl", Report(3)));
    EXPECT_TRUE(Host->WaitForOutput([&Job](const std::string& Out) {
        const size_t At = Out.find("\n117 0 LP");
        if (At == std::string::npos || Out.find('\n', At + 1) == std::string::npos)
            return false;
        Job = Out.substr(At + 7, 8);
        return true;
    })) << Host->Output();
    EXPECT_EQ(Host->Finish(SIGTERM), 0);
    return Job;
}

// The host started again after a crash, once Job has ended converted (117)
// or failed (114).
std::unique_ptr<THost> RestartUntilTheJobEnds(const TCrashBase& B, const std::string& Job) {
    auto Host = B.Start(1);
    EXPECT_TRUE(Host->WaitForOutput([&Job](const std::string& Out) {
        return Out.find("\n117 0 " + Job + "\n") != std::string::npos ||
               Out.find("\n114 ") != std::string::npos;
    })) << Host->Output();
    return Host;
}

} // namespace

TEST(CrashHost, AJobWhoseMoveACrashCutShortIsConvertedAgainFromItsData) {
    TCrashBase B;
    const std::string Job = ConvertOne(B);
    ASSERT_FALSE(Job.empty());
    // What a crash leaves when the conversion step had moved the job's
    // document, spool data and log to Queue/Final but not yet its control
    // file, which still lies in Queue/Lpd with the conversion's results; and
    // the open marker of the database. Beside them, the leftovers of a copy
    // and of a control file's replacement that the crash cut short.
    fs::rename(B.Path("Queue/Final/" + Job + ".Con"), B.Path("Queue/Lpd/" + Job + ".Con"));
    B.Dir.Write("base/Queue/Final/" + Job + ".pdf.kvcopy", "%PDF-1.4 cut");
    B.Dir.Write("base/Queue/Work/LP000999.Con.~4242.1", "[LPD]\r\nQUE");
    B.Dir.Write("base/Temp/JobsData.tmp", "");
    // A workbook that was being stored beside the job, hidden: all of the
    // report's data.
    B.Dir.Write("base/Queue/Lpd/." + Job + ".xls.2718281828-3.tmp", "report data");

    auto Host = RestartUntilTheJobEnds(B, Job);
    ASSERT_EQ(Host->Output().find("114 "), std::string::npos) << Host->Output();
    EXPECT_EQ(Host->Finish(SIGTERM), 0);
    EXPECT_EQ(TPinFile(B.Path("Queue/Final/" + Job + ".Con")).ReadString("WORK", "STATCODE", ""), "3C");
    const std::string Pdf = B.Path("Queue/Final/" + Job + ".pdf");
    const KvRunResult Check = KvRun("qpdf", {"--check", Pdf});
    EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
    EXPECT_NE(KvRun("pdftotext", {Pdf, "-"}).Out.find("PAGE 3 LINE 50"), std::string::npos);
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Job + ".Log")).find("processed again"), std::string::npos);
    EXPECT_TRUE(QueueEmpty(B, "Queue/Lpd"));
    EXPECT_TRUE(QueueEmpty(B, "Queue/Work"));
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Job + ".pdf.kvcopy")));
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Lpd/." + Job + ".xls.2718281828-3.tmp")));
    EXPECT_TRUE(TJobsDb::ReadOne(B.Path("Temp/JobsData.gdb"), B.Path("Temp/JobsData.lock"), Job));
}

TEST(CrashHost, DocumentsOfAConversionACrashCutShortAreNotDelivered) {
    TCrashBase B;
    const std::string Job = ConvertOne(B);
    ASSERT_FALSE(Job.empty());
    // What a crash leaves when it came while the job's first conversion was
    // writing its documents and the mark of that conversion in its control
    // file never reached the disk: the control file as the listener wrote
    // it, with a document the job's next conversion would not make.
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    const size_t Mark = Con.find("\r\nDEBUG=");
    ASSERT_NE(Mark, std::string::npos) << Con;
    B.Dir.Write("base/Queue/Lpd/" + Job + ".Con",
                Con.substr(0, Mark) + Con.substr(Con.find("\r\n", Mark + 2)));
    fs::remove(B.Path("Queue/Final/" + Job + ".Con"));
    B.Dir.Write("base/Queue/Lpd/" + Job + ".rtf", "{\\rtf1 of the attempt cut short}");
    // Its formatted stream too, which had outgrown memory; the next
    // conversion holds its own in memory.
    B.Dir.Write("base/Queue/Lpd/" + Job + ".lik", "stream of the attempt cut short");
    B.Dir.Write("base/Queue/Lpd/" + Job + ".lix", "stream of the attempt cut short");
    B.Dir.Write("base/Temp/JobsData.tmp", "");

    auto Host = RestartUntilTheJobEnds(B, Job);
    EXPECT_EQ(Host->Finish(SIGTERM), 0);
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Job + ".rtf")));
    for (const char* Ext : {".lik", ".lix"})
        for (const char* Queue : {"Queue/Lpd/", "Queue/Final/"})
            EXPECT_FALSE(KvFileExists(B.Path(Queue + Job + Ext))) << Queue << Ext;
    const std::string After = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_EQ(After.find(Job + ".rtf"), std::string::npos) << After;
    EXPECT_NE(After.find(Job + ".pdf"), std::string::npos) << After;
}

namespace {

// The command that runs the test host so that it is killed at the first
// rename onto Onto (the end of a path below the base folder): just before
// it, or, with After, just after it.
std::vector<std::string> KilledAtRename(const std::string& Onto, bool After) {
    std::vector<std::string> Within = KvPreloading(KILL_AT_RENAME);
    Within.push_back("KVTEST_KILL_RENAME_ONTO=" + Onto);
    if (After)
        Within.push_back("KVTEST_KILL_RENAME_AFTER=1");
    return Within;
}

} // namespace

TEST(CrashHost, BurstPartsOfAConversionACrashCutShortAreMadeOnce) {
    // Queue "BURST:..." makes one job per invoice (the letter after
    // "INVOICE:"), kept in Keep/Bursts: invoice A on page 1, B on the
    // 3,000 pages after it. The report is job LP000000, its parts LP000001
    // (A) and LP000002 (B). The host is killed at a rename: the one that
    // makes a file of that name, or moves a job's control file on.
    const std::string Data = Report(3001, [](int Page) { return Page == 1 ? "INVOICE: A" : "INVOICE: B"; });
    struct TCase {
        const char* When;
        const char* Onto;
        bool After;
        bool KeepsPrintData; // [LPD] LOG: the print data is kept once a job has ended
    };
    for (const TCase& C : {
             // The report's job is still writing the second part: it is
             // converted again and makes both anew.
             TCase{"while the report makes its parts", "Queue/Lpd/LP000001.Con", true, true},
             // The report's job has ended: its parts wait, with their
             // formatted streams as their input, to be converted.
             TCase{"once the report has ended", "Queue/Final/LP000000.Con", true, true},
             // The report's files are on their way to Queue/Final, its print
             // data among them, to be deleted there: the report is converted
             // again from it.
             TCase{"as the report moves on, its print data not kept", "Queue/Final/LP000000.Con", false,
                   false},
             // Invoice A's files are on their way to Queue/Work, its
             // formatted stream among them: it is converted again from it.
             TCase{"as invoice A moves on to be kept", "Queue/Work/LP000001.Con", false, true},
         }) {
        SCOPED_TRACE(C.When);
        TCrashBase B;
        if (!C.KeepsPrintData)
            B.Dir.Write("base/Korvel.ini", EngineHostSettings(B.Port) + "LOG=0\r\n");
        B.Dir.Write("base/Markup/BURST.mku",
                    "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Bursts\r\n[FILTER]\r\nBURSTPATTERN=INVOICE:\r\n"
                    "BURSTFROMROW=1\r\nBURSTTOROW=3\r\nBURSTFROMCOL=1\r\nBURSTTOCOL=5\r\n"
                    "BURSTRELROW=0\r\nBURSTRELCOL=1\r\nBURSTCODELEN=1\r\n");
        {
            THost Host(KilledAtRename(C.Onto, C.After), B.Path(""), B.Dir.Path("host0.out"));
            ASSERT_TRUE(Host.Ready()) << Host.Output();
            ASSERT_TRUE(SendJob(B.Port, "BURST:INV", "invoices.spl", Data));
            ASSERT_EQ(Host.Finish(0), 128 + SIGKILL) << Host.Output();
        }
        auto Host = B.Start(1);
        ASSERT_TRUE(KvWaitUntil([&] { return QueueEmpty(B, "Queue/Lpd") && QueueEmpty(B, "Queue/Work"); },
                                [&] { return !Host->Running(); }))
            << Host->Output();
        EXPECT_EQ(Host->Finish(SIGTERM), 0);
        EXPECT_EQ(Host->Output().find("114 "), std::string::npos) << Host->Output();
        // Each invoice is kept once, with its own pages.
        std::map<std::string, int> Kept;
        for (const std::string& Name : KvListFolderFiles(B.Path("Keep/Bursts"))) {
            const std::string Text = KvRun("pdftotext", {B.Path("Keep/Bursts/" + Name), "-"}).Out;
            ++Kept[Text.find("INVOICE: A") != std::string::npos ? "A" : "B"];
        }
        EXPECT_EQ(Kept, (std::map<std::string, int>{{"A", 1}, {"B", 1}}));
        // Nothing of a job stays behind without its control file.
        for (const char* Queue : {"Queue/Lpd", "Queue/Work", "Queue/Final"})
            for (const std::string& Name : KvListFolderFiles(B.Path(Queue)))
                EXPECT_TRUE(KvFileExists(B.Path(std::string(Queue) + "/" + Name.substr(0, 8) + ".Con")))
                    << Queue << "/" << Name;
    }
}

// A crash that cut the keep step's move of a job to Queue/Final short (its
// document and log there, its control file still in Queue/Work): the start
// listens without reading Queue/Work, and the files are put back beside the
// control file before the keep step takes the job up again; it is kept once.
TEST(CrashHost, AJobWhoseMoveOutOfTheWorkQueueACrashCutShortGetsItsFilesBackBeforeItsKeep) {
    TCrashBase B;
    std::string Job;
    {
        auto Host = B.Start(0);
        ASSERT_TRUE(SendJob(B.Port, "KEEPRPT:INV", "report.spl", Report(3)));
        ASSERT_TRUE(KvWaitUntil(
            [&] {
                for (const std::string& Name : KvListFolderFiles(B.Path("Queue/Final")))
                    if (Name.ends_with(".Con"))
                        Job = Name.substr(0, Name.size() - 4);
                return !Job.empty();
            },
            [&] { return !Host->Running(); }))
            << Host->Output();
        EXPECT_EQ(Host->Finish(SIGTERM), 0);
    }
    ASSERT_EQ(KvListFolderFiles(B.Path("Keep/Reports")).size(), 1u);
    ASSERT_EQ(TPinFile(B.Path("Queue/Final/" + Job + ".Con")).ReadString("WORK", "STATCODE", ""), "3K");
    fs::rename(B.Path("Queue/Final/" + Job + ".Con"), B.Path("Queue/Work/" + Job + ".Con"));
    B.Dir.Write("base/Temp/JobsData.tmp", "");

    auto Host = B.Start(1);
    ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(B.Path("Queue/Final/" + Job + ".Con")); },
                            [&] { return !Host->Running(); }))
        << Host->Output();
    EXPECT_EQ(Host->Finish(SIGTERM), 0);
    EXPECT_EQ(TPinFile(B.Path("Queue/Final/" + Job + ".Con")).ReadString("WORK", "STATCODE", ""), "3K");
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Job + ".Log")).find("processed again"), std::string::npos)
        << KvReadAll(B.Path("Queue/Final/" + Job + ".Log"));
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Job + ".pdf")));
    EXPECT_TRUE(QueueEmpty(B, "Queue/Work"));
    EXPECT_EQ(KvListFolderFiles(B.Path("Keep/Reports")).size(), 1u);
}

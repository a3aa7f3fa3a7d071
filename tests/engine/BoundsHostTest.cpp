// No job can stop the conversion of the others: korvel-enginehost on a
// temporary base folder converts reports while one job's script loops or
// allocates without end, while a conversion meets a full disk (the base
// folder on a small tmpfs), and while the host is killed in the middle of a
// looping script; each time the job is failed or held with its cause, a
// report from another queue converts, and the host goes on running. The
// service starts on a full disk and says why. On a full disk a job is
// refused and nothing else happens; a job that waits for space steps aside
// for the jobs that fit, one that can never fit fails with its data kept,
// and a store on a full disk holds its job until there is room. An error
// that only quotes a full disk fails its job.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvTcp.h"
#include "settings/PinFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The job script of these tests: every job adds its queue's name to the
// file Ran; queue LOOP loops, queue GREEDY fills a table without end, in
// pieces of eight megabytes, so that it meets its memory limit within a few
// rounds, long before its time limit even on a slow, busy, sanitized build;
// queue PATTERN backtracks through a pattern without end, queue SILENT
// reads from the peer on SilentPort, which never answers, queue TEXTS loops
// around calls on a text of 100 MB; these write the file named by Started
// first, so the test knows the script runs. Queue REFUSE gives Event a key
// it refuses, and catches the error; queue NOSPACE fails with an error that
// quotes a full disk.
std::string BoundedScript(const std::string& Started, const std::string& Ran = "/dev/null",
                          int SilentPort = 0) {
    return "function Event.OnBeginConvert(p, m, j)\n"
           "  local r = io.open('" +
           Ran +
           "', 'a') r:write(j.queue, '\\n') r:close()\n"
           "  if j.queue == 'REFUSE' then pcall(function() Event.OnBeginSecure = 1 end) return end\n"
           "  if j.queue == 'NOSPACE' then error('/srv/out/report.pdf: No space left on device') end\n"
           "  if j.queue ~= 'LOOP' and j.queue ~= 'GREEDY' and j.queue ~= 'PATTERN' and j.queue ~= 'SILENT' "
           "and j.queue ~= 'TEXTS' then return end\n"
           "  local f = io.open('" +
           Started +
           "', 'w') f:write(j.queue) f:close()\n"
           "  if j.queue == 'LOOP' then while true do end end\n"
           "  if j.queue == 'TEXTS' then local s = string.rep('x', 100 * 1024 * 1024) while true do "
           "s:upper() "
           "end end\n"
           "  if j.queue == 'PATTERN' then string.find(string.rep('a', 40), string.rep('(.-)', 12) .. 'b') "
           "end\n"
           "  if j.queue == 'SILENT' then local c = connect('127.0.0.1', " +
           std::to_string(SilentPort) +
           ") c:receive() end\n"
           "  local t, i = {}, 0\n"
           "  while true do i = i + 1 t[i] = string.rep('x', 8 * 1024 * 1024) .. i end\n"
           "end\n";
}

std::string ConText(const TConvBase& B, const std::string& Queue, const std::string& Job) {
    return KvReadAll(B.Path(Queue + "/" + Job + ".Con"));
}

TEST(BoundsHost, LoopingAndAllocatingScriptsFailTheirJobsAndTheNextReportConverts) {
    TConvBase B("[OTHER]\r\nSCRIPTTIMELIMIT=2\r\nSCRIPTMEMORYMB=32\r\n");
    KvTcpListener Silent;
    const int SilentPort = KvFreePort();
    Silent.Open(SilentPort);
    B.Dir.Write("base/Markup/KorvelScript.lua",
                BoundedScript(B.Dir.Path("started"), "/dev/null", SilentPort));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    struct TCase {
        const char* Queue;
        const char* Code;
        std::string Cause;
    };
    const TCase Cases[] = {
        {"LOOP", "1", "The script ran longer than its time limit of 2 seconds ([OTHER] SCRIPTTIMELIMIT)"},
        {"GREEDY", "4", "The script needed more than its memory limit of 32 MB ([OTHER] SCRIPTMEMORYMB)"},
        {"PATTERN", "1", "The script ran longer than its time limit of 2 seconds ([OTHER] SCRIPTTIMELIMIT)"},
        {"SILENT", "1", "The script ran longer than its time limit of 2 seconds ([OTHER] SCRIPTTIMELIMIT)"},
    };
    size_t Converted = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Queue);
        // The report behind the script's job waits for it, then converts.
        B.Send(C.Queue, B.Report("report037"));
        B.Send("PRT01", B.Report("report037"));
        const std::string Failed =
            Host.WaitFor(std::string("^114 ") + C.Code + " (LP[0-9]{6}) Tabrix for Korvel");
        ASSERT_FALSE(Failed.empty()) << Host.Output();
        const std::string Con = ConText(B, "Queue/Final", Failed);
        EXPECT_NE(Con.find("STATCODE=0C\r\n"), std::string::npos) << Con;
        EXPECT_NE(Con.find(C.Cause), std::string::npos) << Con;
        EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Failed + ".Log")).find(C.Cause), std::string::npos);
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", ++Converted)) << Host.Output();
    }
    // The script is loaded afresh after each, and still converts its jobs.
    B.Send("PRT01", B.Report("report037"));
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", ++Converted)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(BoundsHost, AStopEndsARunningScriptAndItsJobWaitsForTheNextStart) {
    KvTcpListener Silent;
    const int SilentPort = KvFreePort();
    Silent.Open(SilentPort);
    // A script in a loop of its own, in a match, and in a read from a peer.
    for (const char* Queue : {"LOOP", "PATTERN", "SILENT"}) {
        SCOPED_TRACE(Queue);
        TConvBase B;
        B.Dir.Write("base/Markup/KorvelScript.lua",
                    BoundedScript(B.Dir.Path("started"), "/dev/null", SilentPort));
        THost Host(B.Path(""), B.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const std::string Job = B.SendAndWait(Host, Queue, "report037", "^110 0 (LP[0-9]{6})$");
        ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(B.Dir.Path("started")); },
                                [&] { return !Host.Running(); }));

        // SIGTERM ends the script, not its time limit (the delivered 300 s):
        // the job was not failed, and waits in Queue/Lpd for the next start.
        EXPECT_EQ(Host.Stop(), 0);
        EXPECT_EQ(Host.Output().find("\n114 "), std::string::npos) << Host.Output();
        EXPECT_TRUE(KvFileExists(B.Path("Queue/Lpd/" + Job + ".Con")));
        EXPECT_TRUE(KvFileExists(B.Path("Queue/Lpd/" + Job + ".lpr")));
        EXPECT_NE(KvReadAll(B.Path("Queue/Lpd/" + Job + ".Log")).find("stopped with the engine"),
                  std::string::npos);
    }
}

// A script that has Event refuse a key fails its job, though it caught the
// error; the next job runs the script again, loaded afresh.
TEST(BoundsHost, AScriptThatBreaksItsEventsFailsOneJobAndTheNextJobRunsIt) {
    TConvBase B;
    const std::string Ran = B.Dir.Path("ran");
    B.Dir.Write("base/Markup/KorvelScript.lua", BoundedScript(B.Dir.Path("started"), Ran));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Failed =
        B.SendAndWait(Host, "REFUSE", "report037", "^114 1 (LP[0-9]{6}) Tabrix for Korvel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string Refused = "OnBeginSecure - value should be a Lua function.";
    EXPECT_NE(ConText(B, "Queue/Final", Failed).find(Refused), std::string::npos);
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Failed + ".Log")).find(Refused), std::string::npos);

    for (int Job = 1; Job <= 2; ++Job) {
        B.Send("PRT01", B.Report("report037"));
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", Job)) << Host.Output();
    }
    EXPECT_EQ(KvReadAll(Ran), "REFUSE\nPRT01\nPRT01\n");
    EXPECT_EQ(Host.Stop(), 0);
}

// A script's error that quotes a full disk, on a disk with room, is the
// script's failure: its job fails once with it, where it was held as
// waiting for disk space again and again, and the next job converts.
TEST(BoundsHost, AnErrorQuotingAFullDiskFailsItsJobOnce) {
    TConvBase B;
    B.Dir.Write("base/Markup/KorvelScript.lua", BoundedScript(B.Dir.Path("started")));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Failed =
        B.SendAndWait(Host, "NOSPACE", "report037", "^114 [0-9]+ (LP[0-9]{6}) Tabrix for Korvel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string Con = ConText(B, "Queue/Final", Failed);
    EXPECT_NE(Con.find("STATCODE=0C\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("/srv/out/report.pdf: No space left on device"), std::string::npos) << Con;
    EXPECT_EQ(KvReadAll(B.Path("Queue/Final/" + Failed + ".Log")).find("disk is full"), std::string::npos);

    B.Send("PRT01", B.Report("report037"));
    ASSERT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
    EXPECT_EQ(Host.Matches("^11[47] [0-9]+ (" + Failed + ")").size(), 1u) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(BoundsHost, AJobTheHostDiedInTwiceFailsAndKeepsItsData) {
    TConvBase B;
    const std::string Started = B.Dir.Path("started");
    B.Dir.Write("base/Markup/KorvelScript.lua", BoundedScript(Started));
    std::string Job;
    for (int Run = 0; Run < 2; ++Run) {
        SCOPED_TRACE(Run);
        fs::remove(Started);
        THost Host(B.Path(""), B.Dir.Path("out" + std::to_string(Run) + ".txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        if (Run == 0) {
            B.Send("LOOP", B.Report("report037"));
            Job = Host.WaitFor("^110 0 (LP[0-9]{6})$");
        }
        ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(Started); }, [&] { return !Host.Running(); }))
            << Host.Output();
        ASSERT_EQ(Host.Finish(SIGKILL), 128 + SIGKILL);
    }

    // The third start does not take the job up: it fails with its data, and
    // the next report converts.
    fs::remove(Started);
    THost Host(B.Path(""), B.Dir.Path("out2.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    ASSERT_FALSE(
        Host.WaitFor("^114 9999 " + Job + " The conversion of this job was interrupted twice").empty())
        << Host.Output();
    EXPECT_FALSE(KvFileExists(Started));
    const std::string Con = ConText(B, "Queue/Final", Job);
    EXPECT_NE(Con.find("STATCODE=0C\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("interrupted twice"), std::string::npos) << Con;
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Job + ".lpr")));
    B.Send("PRT01", B.Report("report037"));
    EXPECT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
}

// A job that the service's clean stops interrupt, however often, is not the
// job's fault: stopped twice in its script (within the 10 seconds a service
// manager waits), the job is taken up again at the third start.
TEST(BoundsHost, AJobCleanStopsInterruptedIsTakenUpAgain) {
    TConvBase B;
    const std::string Started = B.Dir.Path("started");
    B.Dir.Write("base/Markup/KorvelScript.lua", BoundedScript(Started));
    std::string Job;
    for (int Run = 0; Run < 3; ++Run) {
        SCOPED_TRACE(Run);
        fs::remove(Started);
        THost Host(B.Path(""), B.Dir.Path("out" + std::to_string(Run) + ".txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        if (Run == 0) {
            B.Send("TEXTS", B.Report("report037"));
            Job = Host.WaitFor("^110 0 (LP[0-9]{6})$");
        }
        ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(Started); }, [&] { return !Host.Running(); }))
            << Host.Output();
        EXPECT_EQ(Host.Output().find("interrupted twice"), std::string::npos) << Host.Output();
        EXPECT_EQ(Host.FinishWithin(SIGTERM, std::chrono::seconds(10)), 0) << Host.Output();
    }
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Lpd/" + Job + ".Con")));
}

// A small file system of its own under a folder, where the test may make
// one (root, or a user namespace that allows it).
class TSmallDisk {
public:
    TSmallDisk(const std::string& Folder, int Megabytes) : FFolder(Folder) {
        KvCreateFolders(Folder);
        const std::string Options = "size=" + std::to_string(Megabytes) + "m,mode=0770";
        FMounted = ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, Options.c_str()) == 0;
    }
    ~TSmallDisk() {
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return FMounted; }
    // Takes all the free space but Leave bytes.
    void Fill(const std::string& Name, int64_t Leave) const {
        const int64_t Size = KvFreeDiskBytes(FFolder) - Leave;
        ASSERT_GT(Size, 0);
        const KvRunResult R = KvRun("fallocate", {"-l", std::to_string(Size), FFolder + "/" + Name});
        ASSERT_EQ(R.Status, 0) << R.Err;
    }

private:
    std::string FFolder;
    bool FMounted = false;
};

TEST(BoundsHost, AConversionThatMeetsAFullDiskWaitsForSpaceAndTheServiceGoesOn) {
    KvTempDir Dir;
    TSmallDisk Disk(Dir.Path("base"), 24);
    KV_ENVIRONMENT_SKIP(Disk.Mounted() ? "" : "no tmpfs can be mounted here");
    const int Port = KvFreePort(2000, 8999);
    Dir.Write("base/Korvel.ini", EngineHostSettings(Port) + "MINFREEMB=1\r\n");
    THost Host(Dir.Path("base"), Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const auto Send = [&](const std::string& Queue, const std::string& File) {
        const KvRunResult R = KvSendWithRlpr(Port, Queue, File);
        ASSERT_EQ(R.Status, 0) << R.Err;
    };

    // 20,000 pages of one letter each: 60 KB of print data whose PDF takes
    // far more than the 4 MB the disk has left.
    std::string Pages(1, '\0');
    for (int Page = 0; Page < 20000; ++Page)
        Pages += "\xE7\x15\x0C"; // X, new line, form feed
    Disk.Fill("filler", 4 * 1024 * 1024);
    Send("PRT01", Dir.Write("pages.spl", Pages));
    const std::string Job = Host.WaitFor("^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Log = Dir.Path("base/Queue/Lpd/" + Job + ".Log");
    ASSERT_TRUE(KvWaitUntil([&] { return KvReadAll(Log).find("The disk is full") != std::string::npos; },
                            [&] { return !Host.Running(); }))
        << Host.Output();
    // What the conversion wrote is gone; the job and its data wait.
    EXPECT_FALSE(KvFileExists(Dir.Path("base/Queue/Lpd/" + Job + ".pdf")));
    EXPECT_TRUE(KvFileExists(Dir.Path("base/Queue/Lpd/" + Job + ".lpr")));
    EXPECT_EQ(Host.Output().find("\n114 "), std::string::npos) << Host.Output();
    EXPECT_EQ(Host.Output().find("\n106 "), std::string::npos) << Host.Output();

    // A report of another queue is received meanwhile, once the undone
    // conversion's space is back; with room again both convert.
    ASSERT_TRUE(KvWaitUntil([&] { return KvFreeDiskBytes(Dir.Path("base")) > 2 * 1024 * 1024; },
                            [&] { return !Host.Running(); }));
    Send("OTHER", Dir.Write("small.spl", std::string(1, '\0') + "\xC8\xC9\x15")); // H I, new line
    ASSERT_TRUE(Host.WaitForCount("\n110 0 LP", 2)) << Host.Output();
    fs::remove(Dir.Path("base/filler"));
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 2)) << Host.Output();
    EXPECT_FALSE(Host.WaitFor("^117 0 (" + Job + ")$").empty()) << Host.Output();
    const std::string Pdf = Dir.Path("base/Queue/Final/" + Job + ".pdf");
    EXPECT_EQ(PdfPages(Pdf), 20000);
    EXPECT_EQ(TPinFile(Dir.Path("base/Queue/Final/" + Job + ".Con")).ReadString("WORK", "STATCODE", ""),
              "3C");
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(BoundsHost, TheServiceStartsOnAFullDiskAndSaysWhy) {
    KvTempDir Dir;
    TSmallDisk Disk(Dir.Path("base"), 16);
    KV_ENVIRONMENT_SKIP(Disk.Mounted() ? "" : "no tmpfs can be mounted here");
    const std::string Base = Dir.Path("base");
    Dir.Write("base/Korvel.ini", EngineHostSettings(KvFreePort(2000, 8999)) + "MINFREEMB=1\r\n");
    {
        // A first run makes the folders and the job database.
        TMailer Mailer(Base, Dir.Path("err1"));
        ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
        ASSERT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    }
    Disk.Fill("filler", 0);
    TMailer Mailer(Base, Dir.Path("err2"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    EXPECT_NE(Mailer.Log().find("The disk of the base folder is full"), std::string::npos) << Mailer.Log();
    EXPECT_EQ(Mailer.Log().find("105 General:"), std::string::npos) << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// SCS print data of Bytes bytes that converts quickly: lines of blanks.
std::string BlankLines(size_t Bytes) {
    std::string Data(1, '\0');
    while (Data.size() < Bytes)
        Data += std::string(99, '\x40') + "\x15"; // 99 blanks, new line
    return Data;
}

// A job sent to a disk that is full is refused: the sender hears so, no job
// is left anywhere, and the host goes on (an engine failure would end the
// service). With the listener's own check ([LPD] MINFREEMB) the refusal
// comes at the command; without it, at the first write of the data.
TEST(BoundsHost, AJobSentToAFullDiskIsRefusedAndTheHostGoesOn) {
    struct TCase {
        const char* Name;
        const char* MinFree;
    };
    const TCase Cases[] = {{"kept free space", "512"}, {"no free space kept", "0"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        TSmallDisk Disk(Dir.Path("base"), 16);
        KV_ENVIRONMENT_SKIP(Disk.Mounted() ? "" : "no tmpfs can be mounted here");
        const int Port = KvFreePort(2000, 8999);
        Dir.Write("base/Korvel.ini", EngineHostSettings(Port) + "MINFREEMB=" + C.MinFree + "\r\n");
        const std::string Spool =
            Dir.Write("small.spl", std::string(1, '\0') + "\xC8\xC9\x15"); // H I, new line
        THost Host(Dir.Path("base"), Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        Disk.Fill("filler", 0);

        // Refused at the command, the reception leaves no job, only the
        // listener's warning; refused at a write, it fails wherever the disk
        // ran out (its data may have come whole), and its failure cannot be
        // written either.
        EXPECT_NE(KvSendWithRlpr(Port, "PRT01", Spool).Status, 0);
        const std::string Failure = Host.WaitFor("^109 9993 (.*)$");
        ASSERT_FALSE(Failure.empty()) << Host.Output();
        if (std::string_view(C.MinFree) != "0") {
            EXPECT_TRUE(Failure.starts_with("LPD reception from 127.0.0.1 port ")) << Failure;
            EXPECT_TRUE(Host.Matches("^109 [0-9]+ (LP[0-9]{6})").empty()) << Host.Output();
        }
        EXPECT_TRUE(Host.Running());
        EXPECT_EQ(Host.Output().find("\n106 "), std::string::npos) << Host.Output();
        for (const char* Folder : {"Queue/Lpd", "Queue/Final"})
            EXPECT_TRUE(KvListFolderFiles(Dir.Path("base/") + Folder).empty()) << Folder;

        // With room again a job is received and converts.
        if (std::string_view(C.MinFree) == "0") {
            fs::remove(Dir.Path("base/filler"));
            ASSERT_EQ(KvSendWithRlpr(Port, "PRT01", Spool).Status, 0);
            EXPECT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
        }
        EXPECT_EQ(Host.Stop(), 0) << Host.Output();
    }
}

// A job the disk has no room for waits, and the job behind it that fits
// converts meanwhile; with room again the waiting job converts too. A job
// whose documents need more than the whole disk fails with that reason and
// keeps its data.
TEST(BoundsHost, AJobWaitingForSpaceStepsAsideAndOneThatNeverFitsFails) {
    KvTempDir Dir;
    TSmallDisk Disk(Dir.Path("base"), 24);
    KV_ENVIRONMENT_SKIP(Disk.Mounted() ? "" : "no tmpfs can be mounted here");
    const int Port = KvFreePort(2000, 8999);
    Dir.Write("base/Korvel.ini", EngineHostSettings(Port) + "MINFREEMB=0\r\n");
    const std::string Large = Dir.Write("large.spl", BlankLines(1200 * 1024));
    const std::string Small = Dir.Write("small.spl", std::string(1, '\0') + "\xC8\xC9\x15"); // H I, new line
    THost Host(Dir.Path("base"), Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const auto Send = [&](const std::string& File) {
        const KvRunResult R = KvSendWithRlpr(Port, "PRT01", File);
        ASSERT_EQ(R.Status, 0) << R.Err;
    };

    // 1.2 MB of data whose documents are reckoned at 2.4 MB and more, with
    // 3 MB free before it comes.
    Disk.Fill("filler", 3 * 1024 * 1024);
    Send(Large);
    const std::string Waiting = Host.WaitFor("^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Waiting.empty()) << Host.Output();
    const std::string Log = Dir.Path("base/Queue/Lpd/" + Waiting + ".Log");
    ASSERT_TRUE(
        KvWaitUntil([&] { return KvReadAll(Log).find("waits for free disk space") != std::string::npos; },
                    [&] { return !Host.Running(); }))
        << Host.Output();
    Send(Small);
    ASSERT_TRUE(Host.WaitForCount("\n110 0 LP", 2)) << Host.Output();
    const std::string Fits = Host.Matches("^110 0 (LP[0-9]{6})$").back();
    EXPECT_FALSE(Host.WaitFor("^117 0 (" + Fits + ")$").empty()) << Host.Output();
    EXPECT_TRUE(KvFileExists(Dir.Path("base/Queue/Lpd/" + Waiting + ".Con")));
    EXPECT_EQ(Host.Output().find("\n114 "), std::string::npos) << Host.Output();

    fs::remove(Dir.Path("base/filler"));
    EXPECT_FALSE(Host.WaitFor("^117 0 (" + Waiting + ")$").empty()) << Host.Output();

    // 13 MB of data: documents reckoned at 26 MB, more than the 24 MB disk.
    Send(Dir.Write("huge.spl", BlankLines(13 * 1024 * 1024)));
    const std::string Huge = Host.WaitFor("^114 9999 (LP[0-9]{6}) The job needs [0-9]+ MB on the disk");
    ASSERT_FALSE(Huge.empty()) << Host.Output();
    const std::string Con = KvReadAll(Dir.Path("base/Queue/Final/" + Huge + ".Con"));
    EXPECT_NE(Con.find("STATCODE=0C\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("which holds 24 MB in all"), std::string::npos) << Con;
    EXPECT_TRUE(KvFileExists(Dir.Path("base/Queue/Final/" + Huge + ".lpr")));
    EXPECT_EQ(Host.Output().find("\n106 "), std::string::npos) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}

// A store whose disk is full holds its job in Queue/Work, as the conversion
// does, and stores it once there is room.
TEST(BoundsHost, AKeepOnAFullDiskHoldsAndResumes) {
    KvTempDir Dir;
    TSmallDisk Keep(Dir.Path("base/Keep"), 4);
    KV_ENVIRONMENT_SKIP(Keep.Mounted() ? "" : "no tmpfs can be mounted here");
    const int Port = KvFreePort(2000, 8999);
    Dir.Write("base/Korvel.ini", EngineHostSettings(Port) + "MINFREEMB=0\r\n");
    Dir.Write("base/Markup/KEEPRPT.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n");
    const std::string Spool = Dir.Write("small.spl", std::string(1, '\0') + "\xC8\xC9\x15"); // H I, new line
    THost Host(Dir.Path("base"), Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    Keep.Fill("filler", 0);

    const KvRunResult Sent = KvSendWithRlpr(Port, "KEEPRPT:INV", Spool);
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    const std::string Job = Host.WaitFor("^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Log = Dir.Path("base/Queue/Work/" + Job + ".Log");
    ASSERT_TRUE(
        KvWaitUntil([&] { return KvReadAll(Log).find("waits for free disk space") != std::string::npos; },
                    [&] { return !Host.Running(); }))
        << Host.Output();
    EXPECT_EQ(Host.Output().find("\n119 "), std::string::npos) << Host.Output();
    EXPECT_TRUE(KvFileExists(Dir.Path("base/Queue/Work/" + Job + ".Con")));

    fs::remove(Dir.Path("base/Keep/filler"));
    EXPECT_FALSE(Host.WaitFor("^120 0 (" + Job + ")$").empty()) << Host.Output();
    EXPECT_TRUE(KvFileExists(Dir.Path("base/Keep/Reports/" + Job + ".pdf")));
    EXPECT_EQ(Host.Output().find("\n106 "), std::string::npos) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}

} // namespace

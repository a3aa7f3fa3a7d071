// korvel-mailer as administrators run it: a base folder, an LPD client
// (rlpr), korvel-tool monitor as the monitor, and SIGTERM to stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/steps/StepConvPcl.h"
#include "jobs/JobDbRecord.h"
#include "jobs/JobsDb.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvTcp.h"
#include "platform/KvUsage.h"
#include "service/ListPipes.h"
#include "service/MonitorClient.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/HungMount.h"
#include "tests/support/MailPeers.h"
#include "tests/support/SilentPeer.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const StartedStates =
    "notify 0 225 2 2 \nnotify 0 225 3 2 \nnotify 0 225 5 2 \nnotify 0 225 4 1 \n";

// A base folder in a fresh temporary folder whose delivered settings put
// the listener on a free LPD port.
class MailerOnAPort : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Port, 0);
        WriteSettings(Dir, Port);
    }

    // The queue PRINTTO prints on the printer kvfile of the print server
    // Cups (host:port), which may take Timeout seconds ([PRINT] TIMEOUT) to answer.
    TMailer PrintToServer(const std::string& Cups, int Timeout) {
        Dir.Write("base/Markup/PRINTTO.mku", "[SMTP]\r\nDEFAULTADDRESS=*PRINT*kvfile\r\n");
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteInteger("PRINT", "TIMEOUT", Timeout);
        File.UpdateFile();
        return TMailer({"/usr/bin/env", "CUPS_SERVER=" + Cups}, Base, Dir.Path("err"));
    }

    KvTempDir Dir;
    const std::string Base = Dir.Path("base");
    const int Port = FreeLpdPort();
};

} // namespace

TEST(Mailer, EmptyFolderGetsFoldersAndDeliveredSettingsAndStopsOnSigterm) {
    KvTempDir Dir;
    // The delivered settings listen on a fixed port, which any program of
    // the machine may hold: the service listens in a network of its own.
    const std::string Base = Dir.Path("base");
    TMailer Mailer(KvInOwnNetwork(), Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitFor("103 General:")) << Mailer.Log();
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    for (const char* Folder : {"Markup", "Queue/Lpd", "Queue/Hold", "Keep", "Queue/Work", "Queue/Mail",
                               "Queue/Final", "Temp/Lock", "Temp/Mail"})
        EXPECT_TRUE(fs::is_directory(Base + "/" + Folder)) << Folder;
    EXPECT_EQ(KvReadAll(KvBaseFolder(Base).SettingsFile()),
              KvReadAll(KvStagedBase().DeliveredSettingsFile()));
    EXPECT_TRUE(fs::exists(KvBaseFolder(Base).Resources().TextsFile()));
    // Sockets for the service's group only.
    const auto Perms = fs::status(KvBaseFolder(Base).ControlSocket()).permissions();
    EXPECT_EQ(Perms & fs::perms::others_all, fs::perms::none);
    EXPECT_EQ(fs::status(KvBaseFolder(Base).Temp()).permissions() & fs::perms::others_all, fs::perms::none);

    // Two attached monitors each learn once that the service stops, then
    // see the stages stopped.
    TMonitorClient First(Base, "first:0001"), Second(Base, "second:0002");
    for (TMonitorClient* M : {&First, &Second}) {
        M->Attach();
        M->SendCommand('A');
        for (int I = 0; I < 5; ++I)
            ASSERT_TRUE(M->Receive(KvWaitLimitMs));
    }
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    for (TMonitorClient* M : {&First, &Second}) {
        std::string Seen;
        // The service has ended: its socket closes after the last message.
        // Keep-alives may come at any time, and how far the rebuild of the
        // records of a base without a database is (there are none to read).
        while (auto Message = M->Receive(KvWaitLimitMs))
            if (*Message != std::string(1, '\0') && KvHexText(*Message).rfind("030000E2", 0) != 0)
                Seen += KvHexText(*Message) + " ";
        // Stopping (once), the four states in the order LPD, conversion, keep,
        // mail, and the stages' own reports that they stopped.
        EXPECT_EQ(Seen.rfind("02 030000E10002", 0), 0u) << Seen;
        EXPECT_EQ(Seen.find("02 ", 1), std::string::npos) << Seen;
        const size_t Conv = Seen.find("030000E10003"), Keep = Seen.find("030000E10005"),
                     Mail = Seen.find("030000E10004");
        EXPECT_TRUE(Conv < Keep && Keep < Mail) << Seen;
        for (const char* Stopped : {"030000E1000200010020", "030000E1000300010020", "030000E1000500010020"})
            EXPECT_NE(Seen.find(Stopped), std::string::npos) << Stopped << " " << Seen;
    }
    EXPECT_NE(Mailer.Log().find("107 General:"), std::string::npos) << Mailer.Log();
    EXPECT_EQ(KvReadAll(KvBaseFolder(Base).StatsLogFile()), "0 0 0 0 0 0 0 0 \r\n");
    EXPECT_FALSE(fs::exists(KvBaseFolder(Base).ControlSocket()));
}

TEST_F(MailerOnAPort, MonitorsSeeStatesJobsAndStatisticsOfAJobSentWithRlpr) {
    // Counters of an earlier run go on.
    Dir.Write("base/Admin/registry.ini", "[Parameters]\r\nSessionStats=3 1 0 0 0 0 2 0 \r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();

    const KvRunResult Attach = Monitor(Base, "A");
    EXPECT_EQ(Attach.Status, 0) << Attach.Err;
    EXPECT_EQ(Attach.Out, std::string("reply A 3 1 0 0 0 0 2 0 \n") + StartedStates);

    const std::string Empty = Monitor(Base, "R").Out;
    EXPECT_EQ(Empty, "reply R \nend\nreply R Y\n");

    // SCS: NUL, "Hello, Korvel" in EBCDIC, new line, form feed.
    const std::string File = Dir.Write("in/report.txt", KvUnhex("00 C885939396 6B40 D29699A58593 15 0C"));
    const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                            "PRT01", "-N", "-U", "alice", File});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    ASSERT_TRUE(Mailer.WaitFor("110 LPD: 0 |  | LP")) << Mailer.Log();
    // The job is converted and, with the delivered settings, ends in Queue/Final.
    ASSERT_TRUE(Mailer.WaitFor("117 Conversion: 0 |  | LP")) << Mailer.Log();
    const std::string Log = Mailer.Log();
    const size_t JobAt = Log.find("117 Conversion: 0 |  | ") + 23;
    const std::string Job = Log.substr(JobAt, 8);
    EXPECT_EQ(KvReadAll(KvBaseFolder(Base).QueueFinal() + "/" + Job + ".pdf").substr(0, 5), "%PDF-") << Log;

    const std::string Listed = Monitor(Base, "R").Out;
    EXPECT_EQ(Listed.rfind("reply R \nrecord report.txt|", 0), 0u) << Listed;
    EXPECT_NE(Listed.find("|alice|"), std::string::npos) << Listed;
    EXPECT_EQ(Listed.substr(Listed.size() - 15), "\nend\nreply R Y\n") << Listed;
    EXPECT_EQ(Monitor(Base, "A").Out.rfind("reply A 4 1 ", 0), 0u);

    // A monitor replaces a job's record, then deletes it.
    const std::string Record = "held.txt\r\nHeld by the operator\r\n";
    const KvRunResult Updated = KvRunTool({"monitor", "--raw", Base, "U", "LP777777"}, Record);
    EXPECT_EQ(Updated.Out.rfind("reply U \n", 0), 0u) << Updated.Out << Updated.Err;
    EXPECT_NE(Monitor(Base, "R").Out.find("record held.txt|Held by the operator|\n"), std::string::npos);
    EXPECT_EQ(Monitor(Base, "D", "LP777777").Out.rfind("reply D \n", 0), 0u);
    EXPECT_EQ(Monitor(Base, "R").Out.find("held.txt"), std::string::npos);

    // People read the counters as what they are, and the list by job
    // number whatever order the database keeps.
    for (const char* Name : {"LP900001", "LP000002", "LP500003"}) {
        std::vector<std::string> Lines(JOBREC_LINES, "");
        Lines[JOBREC_FILE] = "held.txt";
        Lines[JOBREC_JOBNAME_KEY] = Name;
        if (std::string_view(Name) == "LP500003") {
            // A file name in Windows-1252 and a sender's name kept in UTF-8.
            Lines[JOBREC_FILE] = "M\xFCller.txt";
            Lines[JOBREC_USER] = "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0";
        }
        std::string Text;
        for (const std::string& Line : Lines)
            Text += Line + "\r\n";
        EXPECT_EQ(KvRunTool({"monitor", "--raw", Base, "U", Name}, Text).Status, 0);
    }
    const std::string Counters = KvRunTool({"monitor", Base, "A"}).Out;
    EXPECT_EQ(Counters.rfind("Jobs since the counters were last reset (command Z; they go on across restarts "
                             "of the service):\n  received          4   failed      1\n",
                             0),
              0u)
        << Counters;
    const std::string Table = KvRunTool({"monitor", Base, "R"}).Out;
    const size_t First = Table.find("\nLP000002 "), Second = Table.find("\nLP500003 "),
                 Third = Table.find("\nLP900001 ");
    EXPECT_TRUE(First < Second && Second < Third && Third != std::string::npos) << Table;
    EXPECT_NE(Table.find("\n4 jobs, by job number\n"), std::string::npos) << Table;
    // The terminal reads both in UTF-8, the columns aligned by characters.
    EXPECT_NE(Table.find("\nLP500003  M\xC3\xBCller.txt    "), std::string::npos) << Table;
    EXPECT_NE(Table.find("  \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0"), std::string::npos) << Table;
    for (const char* Name : {"LP900001", "LP000002", "LP500003"})
        Monitor(Base, "D", Name);

    // A reset shows the counters once, as the service holds them after it.
    const KvRunResult Labelled = KvRunTool({"monitor", Base, "Z"});
    EXPECT_EQ(Labelled.Out, "The counters were reset (command Z); jobs since:\n"
                            "  received          0   failed      0\n"
                            "  converted         0   failed      0\n"
                            "  archived          0   failed      0\n"
                            "  mailed            0   failed      0\n");
    EXPECT_EQ(Labelled.Status, 0);
    const std::string Reset = Monitor(Base, "Z").Out;
    EXPECT_EQ(Reset.rfind("reply Z 0 0 0 0 0 0 0 0 \nnotify 0 224 0 995 0 0 0 0 0 0 0 0 \n", 0), 0u) << Reset;
    EXPECT_NE(KvReadAll(KvBaseFolder(Base).RegistryFile()).find("SessionStats=0 0 0 0 0 0 0 0 \r\n"),
              std::string::npos);
    // A letter that is no command is refused before anything is sent; the
    // next job number comes from the engine.
    const KvRunResult Unknown = Monitor(Base, "X");
    EXPECT_EQ(Unknown.Status, 2);
    EXPECT_NE(Unknown.Err.find("'X' is no command"), std::string::npos) << Unknown.Err;
    EXPECT_EQ(Monitor(Base, "J").Out.rfind("reply J LP", 0), 0u);

    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    const std::string Stats = KvReadAll(KvBaseFolder(Base).StatsLogFile());
    EXPECT_EQ(Stats.substr(Stats.size() - 2), "\r\n");
}

// A monitor command whose record change failed is answered as failed, never
// as done, and the service's log names the job.
TEST_F(MailerOnAPort, RecordChangesThatFailAreAnsweredAsFailed) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();

    // No record to delete.
    EXPECT_EQ(Monitor(Base, "D", "LP123456").Out.rfind("reply D N\n", 0), 0u);
    EXPECT_TRUE(Mailer.WaitFor("could not delete the database record of job \"LP123456\" for a monitor"))
        << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

namespace {

// A job sent with rlpr, counted by the service as the Count-th received.
void SendAJobAndWaitUntilItIsCounted(const KvTempDir& Dir, const std::string& Base, int Port, int Count) {
    const std::string File = Dir.Write("in/report.txt", "Hello\r\n");
    ASSERT_EQ(KvRun("rlpr",
                    {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P", "PRT01", "-U", "alice", File})
                  .Status,
              0);
    const std::string Counted = fmt::format("reply A {} ", Count);
    EXPECT_TRUE(KvWaitUntil([&] { return Monitor(Base, "A").Out.rfind(Counted, 0) == 0; }));
}

} // namespace

// Settings with a value the service cannot take, read again at a monitor's
// command or after korvel-tool ini set, are refused as a whole: the
// settings in force stay, the answer is a failure that names the key and
// its value, the log says so once, and the service runs on. Here the
// refused file also switches the log of received jobs off, which is not
// taken up: the next job is logged.
TEST_F(MailerOnAPort, AReloadOfABadValueKeepsTheSettingsInForceAndTheServiceRunsOn) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    {
        TPinFile File(Ini);
        File.WriteString("LPD", "TIMEOUT", "1O");
        File.WriteBool("NTEVENT", "LPDLOG", false);
        File.UpdateFile();
    }
    const KvRunResult Raw = Monitor(Base, "I");
    EXPECT_EQ(Raw.Status, 1);
    EXPECT_EQ(Raw.Out.rfind("reply I N ", 0), 0u) << Raw.Out;
    EXPECT_NE(Raw.Out.find("[LPD] TIMEOUT=1O is not a whole number"), std::string::npos) << Raw.Out;
    const KvRunResult ForPeople = KvRunTool({"monitor", Base, "I"});
    EXPECT_EQ(ForPeople.Status, 1);
    EXPECT_EQ(ForPeople.Err.rfind("reread Korvel.ini: failed: ", 0), 0u) << ForPeople.Err;
    EXPECT_NE(ForPeople.Err.find("[LPD] TIMEOUT=1O is not a whole number"), std::string::npos)
        << ForPeople.Err;
    // A valid value of another key written while the bad one is there.
    const KvRunResult Set = KvRunTool({"ini", "set", Ini, "SMTP", "HOLD", "1"});
    EXPECT_EQ(Set.Status, 1);
    EXPECT_NE(Set.Err.find("the service refused the settings file: "), std::string::npos) << Set.Err;
    EXPECT_NE(Set.Err.find("[LPD] TIMEOUT=1O is not a whole number"), std::string::npos) << Set.Err;
    EXPECT_EQ(TPinFile(Ini).ReadString("SMTP", "HOLD", ""), "1");

    SendAJobAndWaitUntilItIsCounted(Dir, Base, Port, 1);
    const std::string Log = Mailer.Log();
    EXPECT_NE(Log.find("110 LPD"), std::string::npos) << Log;
    // One entry for each refusal, naming the file, the key and its value.
    EXPECT_EQ(KvCountOf(Log, "could not put the settings of " + Ini + " in force for a monitor: "), 3u)
        << Log;
    EXPECT_EQ(KvCountOf(Log, "[LPD] TIMEOUT=1O is not a whole number"), 3u) << Log;
    EXPECT_EQ(KvCountOf(Log, "The settings in force stay."), 3u) << Log;
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// Values of [SMTP] an editor wrote that the service takes as their
// defaults: a monitor's reread puts the file in force (status 0) and its
// answer names each value as the start names it in the log, never a bare
// "done".
TEST_F(MailerOnAPort, AReloadNamesTheValuesTakenAsTheirDefaultsAsTheStartDoes) {
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    const std::string Port =
        "[SMTP] PORT=70000 is not a whole number from 1 to 65535; the default 25 is used.";
    const std::string Retry =
        "[SMTP] RETRY=three is not a whole number from 0 to 100; the default 3 is used.";
    {
        TPinFile File(Ini);
        File.WriteString("SMTP", "PORT", "70000");
        File.UpdateFile();
    }
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    EXPECT_TRUE(Mailer.WaitFor("Settings " + Ini + ": " + Port)) << Mailer.Log();
    {
        TPinFile File(Ini);
        File.WriteString("SMTP", "RETRY", "three");
        File.UpdateFile();
    }
    const KvRunResult Raw = Monitor(Base, "I");
    EXPECT_EQ(Raw.Status, 0) << Raw.Err;
    EXPECT_NE(Raw.Out.find("reply I " + Port + " " + Retry + "\n"), std::string::npos) << Raw.Out;
    const KvRunResult ForPeople = KvRunTool({"monitor", Base, "I"});
    EXPECT_EQ(ForPeople.Status, 0) << ForPeople.Err;
    EXPECT_EQ(ForPeople.Out, "reread Korvel.ini: " + Port + " " + Retry + "\n");
    // Put right, the file is read again without a word.
    {
        TPinFile File(Ini);
        File.WriteString("SMTP", "PORT", "25");
        File.WriteString("SMTP", "RETRY", "3");
        File.UpdateFile();
    }
    const KvRunResult Quiet = Monitor(Base, "I");
    EXPECT_NE(Quiet.Out.find("reply I \n"), std::string::npos) << Quiet.Out;
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// SIGHUP has the service read its settings again, as a monitor's "I" does,
// and say so; it runs on, with the new settings in force, or with those it
// had when the file is refused.
TEST_F(MailerOnAPort, SighupRereadsTheSettingsAndTheServiceRunsOn) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    {
        TPinFile File(Ini);
        File.WriteBool("NTEVENT", "LPDLOG", false);
        File.UpdateFile();
    }
    ASSERT_EQ(::kill(Mailer.Pid(), SIGHUP), 0);
    ASSERT_TRUE(Mailer.WaitFor("read the settings of " + Ini + " again on SIGHUP.")) << Mailer.Log();
    SendAJobAndWaitUntilItIsCounted(Dir, Base, Port, 1);
    EXPECT_EQ(Mailer.Log().find("110 LPD"), std::string::npos) << Mailer.Log();

    {
        TPinFile File(Ini);
        File.WriteString("LPD", "TIMEOUT", "1O");
        File.UpdateFile();
    }
    ASSERT_EQ(::kill(Mailer.Pid(), SIGHUP), 0);
    ASSERT_TRUE(Mailer.WaitFor("could not put the settings of " + Ini + " in force on SIGHUP: "))
        << Mailer.Log();
    EXPECT_NE(Mailer.Log().find("[LPD] TIMEOUT=1O is not a whole number"), std::string::npos) << Mailer.Log();
    EXPECT_EQ(Monitor(Base, "A").Status, 0);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// The settings are read again and again, 200 SIGHUPs one every 0.2 s,
// while eight senders send reports the service keeps: every job is kept
// and ends in Queue/Final, none is left in Queue/Work.
TEST_F(MailerOnAPort, SighupsUnderSendersLeaveNoJobInWork) {
    Dir.Write("base/Markup/KEEPRPT.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string Report = Dir.Write("in/report.scs", KvUnhex("00 C885939396 15 0C"));
    std::atomic<bool> Sending{true};
    std::atomic<size_t> Sent{0};
    std::vector<std::thread> Senders;
    for (int Sender = 0; Sender < 8; ++Sender)
        Senders.emplace_back([&] {
            while (Sending)
                if (KvSendWithRlpr(Port, "KEEPRPT:x", Report).Status == 0)
                    ++Sent;
        });
    for (int Signal = 0; Signal < 200 && Mailer.Running(); ++Signal) {
        ::kill(Mailer.Pid(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Sending = false;
    for (std::thread& Sender : Senders)
        Sender.join();
    const KvBaseFolder Folder(Base);
    const auto Jobs = [](const std::string& Queue) {
        const std::vector<std::string> Names = KvListFolderFiles(Queue);
        return static_cast<size_t>(std::count_if(Names.begin(), Names.end(),
                                                 [](const std::string& N) { return N.ends_with(".Con"); }));
    };
    EXPECT_TRUE(
        KvWaitUntil([&] { return Jobs(Folder.QueueFinal()) >= Sent; }, [&] { return !Mailer.Running(); }))
        << Jobs(Folder.QueueFinal()) << " of " << Sent << " jobs ended; " << Jobs(Folder.QueueWork())
        << " in Queue/Work";
    EXPECT_EQ(Jobs(Folder.QueueWork()), 0u);
    EXPECT_EQ(Mailer.Log().find("Cannot move job"), std::string::npos) << Mailer.Log();
    EXPECT_GT(Sent, 0u);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0);
}

// A settings file of an account outside the service's group, read again
// on SIGHUP or at a monitor's command, is refused as the start refuses it:
// the settings in force stay (received jobs are still logged), and the log
// names the owner and the chown that mends it.
TEST_F(MailerOnAPort, AnOutsidersSettingsAreNeverPutInForce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives the settings file to another account";
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    {
        TPinFile File(Ini);
        File.WriteBool("NTEVENT", "LPDLOG", false);
        File.UpdateFile();
    }
    ASSERT_EQ(::chown(Ini.c_str(), 65534, 65534), 0);
    const std::string Refused =
        "The settings file (" + Ini +
        ") is not loaded: it belongs to the account nobody, which is neither root, nor the account the "
        "service runs as (root), nor a member of its group (root), so the account nobody could change what "
        "the "
        "service runs. It is loaded again once that is mended: chown root " +
        Ini;
    ASSERT_EQ(::kill(Mailer.Pid(), SIGHUP), 0);
    ASSERT_TRUE(Mailer.WaitFor("could not put the settings of " + Ini + " in force on SIGHUP: " + Refused))
        << Mailer.Log();
    const KvRunResult Reread = Monitor(Base, "I");
    EXPECT_EQ(Reread.Status, 1);
    EXPECT_NE(Reread.Out.find(Refused), std::string::npos) << Reread.Out;
    EXPECT_TRUE(
        Mailer.WaitFor("could not put the settings of " + Ini + " in force for a monitor: " + Refused))
        << Mailer.Log();
    SendAJobAndWaitUntilItIsCounted(Dir, Base, Port, 1);
    EXPECT_TRUE(Mailer.WaitFor("110 LPD")) << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// A base folder below a folder that an account outside the service's
// group owns: that account could move the base away and put links in its
// place while a root-run service writes there. The service does not start,
// naming that folder and that the base is to move out of it, and writes
// nothing there.
TEST(Mailer, ABaseBelowAnOutsidersFolderDoesNotStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a folder to another account";
    KvTempDir Dir;
    WriteSettings(Dir, FreeLpdPort());
    const std::string Home = Dir.Path("home");
    std::filesystem::create_directory(Home);
    ASSERT_EQ(::chown(Home.c_str(), 65534, 65534), 0);
    const std::string Base = Home + "/base";
    std::filesystem::rename(Dir.Path("base"), Base);
    TMailer Mailer(Base, Dir.Path("err"));
    EXPECT_FALSE(Mailer.WaitForControlSocket()) << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 2);
    EXPECT_NE(
        Mailer.Log().find("The base folder " + Base + ": " + Home +
                          " belongs to the account nobody, which is neither root, nor the account the "
                          "service runs as (root), nor a member of its group (root): the account nobody "
                          "could change what the engine runs. The engine does not run until that is "
                          "mended: what the service uses moved out of " +
                          Home + " into a folder of the installation's own"),
        std::string::npos)
        << Mailer.Log();
    // Nothing was written there before the refusal: no lock, no counters.
    for (const std::string& Folder : {KvBaseFolder(Base).Temp(), KvBaseFolder(Base).Admin()})
        EXPECT_FALSE(std::filesystem::exists(Folder)) << Folder;
}

// An installation below another account's folder: its engine library is
// not loaded, and the service ends with start error 1, which is no event,
// saying why on standard error.
TEST(Mailer, AnInstallationBelowAnOutsidersFolderSaysWhyItsEngineIsNotLoaded) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a folder to another account";
    KvTempDir Dir;
    WriteSettings(Dir, FreeLpdPort());
    const std::string Home = Dir.Path("home");
    const KvBinFolder Bin(Home + "/korvel/bin");
    std::filesystem::create_directories(Bin.Path());
    for (const std::string& Program : {KvStageProgram("korvel-mailer"), KvStagedBase().EngineLibrary()})
        std::filesystem::copy_file(Program, Bin.Path() + "/" + KvFileNameOf(Program));
    ASSERT_EQ(::chown(Home.c_str(), 65534, 65534), 0);
    KvChildProcess Mailer(Bin.Program("korvel-mailer"), {"--foreground", "--base", Dir.Path("base")},
                          Dir.Path("err"), 2);
    EXPECT_EQ(Mailer.Finish(0), 1) << Mailer.Output();
    EXPECT_NE(Mailer.Output().find(
                  "korvel-mailer: The library (" + Bin.EngineLibrary() + ") is not loaded: " + Home +
                  " belongs to the account nobody, which is neither root, nor the account the "
                  "service runs as (root), nor a member of its group (root), so the account "
                  "nobody could change what the service runs. It is loaded again once that is "
                  "mended: what the service uses moved out of " +
                  Home + " into a folder of the installation's own"),
              std::string::npos)
        << Mailer.Output();
}

// Queue/, Keep/ or Temp/ as a link to a folder of another account: the
// service does not start (status 2), says what to mend, and writes nothing
// there: no queue folders, no job numbers, no counters.
TEST(Mailer, AFolderOfTheBaseLeadingToAnOutsidersFolderStopsTheStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a folder to another account";
    struct TCase {
        const char* Link;
        const char* What;
        const char* Could;
    };
    const TCase Cases[] = {
        {"Queue", "The working folder", "put in or replace the jobs and files the engine works on"},
        {"Keep", "The keep folder", "change where kept documents go"},
        {"Temp", "The working folder", "put in or replace the jobs and files the engine works on"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Link);
        KvTempDir Dir;
        WriteSettings(Dir, FreeLpdPort());
        const std::string Outside = Dir.Path("outside");
        std::filesystem::create_directory(Outside);
        ASSERT_EQ(::chown(Outside.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(Outside.c_str(), 0755), 0);
        const std::string Link = Dir.Path("base/") + C.Link;
        std::filesystem::create_directory_symlink(Outside, Link);
        TMailer Mailer(Dir.Path("base"), Dir.Path("err"));
        EXPECT_FALSE(Mailer.WaitForControlSocket()) << Mailer.Log();
        EXPECT_EQ(Mailer.Finish(SIGTERM), 2) << Mailer.Log();
        EXPECT_NE(
            Mailer.Log().find(fmt::format(
                "{} {}: {} belongs to the account nobody, which is neither root, nor the account the "
                "service runs as (root), nor a member of its group (root): the account nobody could {}. "
                "The engine does not run until that is mended: what the service uses moved out of {} into "
                "a folder of the installation's own",
                C.What, Link, Outside, C.Could, Outside)),
            std::string::npos)
            << Mailer.Log();
        EXPECT_TRUE(std::filesystem::is_empty(Outside)) << KvRun("ls", {"-A", Outside}).Out;
    }
}

// A section written twice leaves the keys of its later copies unread: the
// start names it in the log, and so does each reread of the settings, with
// the sections the file has then.
TEST_F(MailerOnAPort, ASectionWrittenTwiceIsNamedAtTheStartAndAtEachReread) {
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    const std::string Settings = KvReadAll(Ini);
    Dir.Write("base/Korvel.ini", Settings + "[KEEP]\r\nGENPREFIX=Later\r\n");
    const std::string Keep = "Settings " + Ini +
                             ": [KEEP] is written 2 times; only the first [KEEP] is read, "
                             "and the keys of the later ones are passed over: GENPREFIX=Later";
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    EXPECT_TRUE(Mailer.WaitFor(Keep)) << Mailer.Log();

    Dir.Write("base/Korvel.ini", Settings + "[KEEP]\r\nGENPREFIX=Later\r\n[POP3]\r\nUSER=bob\r\n");
    const KvRunResult Reload = Monitor(Base, "I");
    EXPECT_EQ(Reload.Status, 0) << Reload.Out << Reload.Err;
    EXPECT_TRUE(Mailer.WaitFor("Settings " + Ini +
                               ": [POP3] is written 2 times; only the first [POP3] is read, and the keys of "
                               "the later ones are passed over: USER=bob"))
        << Mailer.Log();
    const std::string Log = Mailer.Log();
    size_t Times = 0;
    for (size_t At = Log.find(Keep); At != std::string::npos; At = Log.find(Keep, At + 1))
        ++Times;
    EXPECT_EQ(Times, 2u) << Log;
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// The control socket refuses a record it could not list: an empty one is
// answered as failed and the job list goes on answering every monitor.
// korvel-tool says which job a command was for, and every failed answer
// ends it with status 1.
TEST_F(MailerOnAPort, AnEmptyRecordIsRefusedAndTheListKeepsAnswering) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();

    const KvRunResult Empty = KvRunTool({"monitor", "--raw", Base, "U", "LP000001"}, "");
    EXPECT_EQ(Empty.Out.rfind("reply U N\n", 0), 0u) << Empty.Out << Empty.Err;
    EXPECT_EQ(Empty.Status, 1);
    const KvRunResult Kept = KvRunTool({"monitor", "--raw", Base, "U", "LP000002"}, "held.txt\r\n");
    EXPECT_EQ(Kept.Status, 0) << Kept.Out << Kept.Err;
    const KvRunResult Listed = Monitor(Base, "R");
    EXPECT_EQ(Listed.Out, "reply R \nrecord held.txt|\nend\nreply R Y\n");
    EXPECT_EQ(Listed.Status, 0);

    // The service takes the eight characters after the key for the job's
    // name: a name of another length is refused before anything is sent.
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"monitor", Base, "U", "LP0001"},
                                                 {"monitor", Base, "U", "LP00000123"},
                                                 {"monitor", Base, "U"},
                                                 {"monitor", "--raw", Base, "D", "lp000002"}}) {
        SCOPED_TRACE(Args.back());
        const KvRunResult Named = KvRunTool(Args, "held.txt\r\n");
        EXPECT_EQ(Named.Status, 1);
        EXPECT_EQ(Named.Out, "");
        EXPECT_NE(Named.Err.find("is no job's name"), std::string::npos) << Named.Err;
    }
    EXPECT_EQ(Monitor(Base, "R").Out, Listed.Out);

    // For people: the label names the job; a job without a record cannot
    // lose it.
    const KvRunResult Deleted = KvRunTool({"monitor", Base, "D", "LP123456"});
    EXPECT_NE(Deleted.Err.find("delete job LP123456's database record: failed"), std::string::npos)
        << Deleted.Err;
    EXPECT_EQ(Deleted.Status, 1);
    const KvRunResult Refused = KvRunTool({"monitor", Base, "U", "LP000003"}, "");
    EXPECT_NE(Refused.Err.find("replace job LP000003's database record (from standard input): failed"),
              std::string::npos)
        << Refused.Err;
    EXPECT_EQ(Refused.Status, 1);
    const KvRunResult Done = KvRunTool({"monitor", Base, "D", "LP000002"});
    EXPECT_NE(Done.Out.find("delete job LP000002's database record: done"), std::string::npos) << Done.Out;
    EXPECT_EQ(Done.Status, 0);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// Commands of monitors that never open their data connection hold up
// neither the service's message thread nor any other monitor: a monitor
// that attaches after twenty of them has its answer at once, and the last
// of the twenty still gets its own when it connects only then.
TEST_F(MailerOnAPort, MonitorsThatNeverConnectHoldUpNoOtherMonitor) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();

    std::vector<std::unique_ptr<TMonitorClient>> Silent;
    for (int I = 0; I < 20; ++I) {
        Silent.push_back(std::make_unique<TMonitorClient>(Base, "silent:" + std::to_string(1000 + I)));
        Silent.back()->SendCommand('A');
    }
    TMonitorClient Monitor(Base, "awake:1");
    Monitor.Attach();
    Monitor.SendCommand('J');
    const auto Answer = Monitor.Receive(KvWaitLimitMs);
    ASSERT_TRUE(Answer);
    EXPECT_EQ(Answer->rfind("\x01JLP", 0), 0u);

    TMonitorClient& Last = *Silent.back();
    Last.Attach();
    const auto LastAnswer = Last.Receive(KvWaitLimitMs);
    ASSERT_TRUE(LastAnswer);
    EXPECT_EQ(LastAnswer->rfind("\x01"
                                "A",
                                0),
              0u);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// Monitors that ask for the job list and never read it hold up neither the
// database nor the other monitors, nor does each of them cost the service a
// list of its own: with 32 of them asking (some again and again), a monitor
// gets the whole list of 3,000 jobs, and the service's memory stays within a
// few MB of what it held after one list before.
TEST_F(MailerOnAPort, AMonitorGetsTheListBesideThirtyTwoThatNeverRead) {
    constexpr int Jobs = 3000;
    for (int Job = 1; Job <= Jobs; ++Job)
        Dir.Write(
            fmt::format("base/Queue/Final/LP{:06}.Con", Job),
            fmt::format("[LPD]\r\nUSER=user{0}\r\nFILE=report{0}.txt\r\n[WORK]\r\nSTATCODE=0C\r\n", Job));
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    // The whole list's jobs; while the records are rebuilt the list says it
    // is partial (and counts for none here).
    const auto ListedJobs = [&] {
        const KvRunResult Listed = Monitor(Base, "R");
        EXPECT_EQ(Listed.Status, 0) << Listed.Err;
        if (Listed.Out.find("\nend\nreply R P ") != std::string::npos)
            return size_t{0};
        EXPECT_EQ(Listed.Out.substr(std::max<size_t>(Listed.Out.size(), 15) - 15), "\nend\nreply R Y\n");
        return KvCountOf(Listed.Out, "\nrecord ");
    };
    // A base without a job database: the records come from the rebuild
    // beside the started service.
    ASSERT_TRUE(KvWaitUntil([&] { return ListedJobs() == static_cast<size_t>(Jobs); },
                            [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    [[maybe_unused]] const int64_t Before = KvPeakMemoryKbOf(Mailer.Pid());

    std::vector<std::unique_ptr<TMonitorClient>> Stalled;
    for (int I = 0; I < 32; ++I) {
        Stalled.push_back(std::make_unique<TMonitorClient>(Base, fmt::format("stalled:{:04X}", I)));
        Stalled.back()->Attach();
        Stalled.back()->SendCommand('A');
        for (int Asked = 0; Asked < (I % 4 == 0 ? 10 : 1); ++Asked)
            Stalled.back()->SendCommand('R');
    }
    // korvel-tool gives the service 15 seconds to answer.
    EXPECT_EQ(ListedJobs(), static_cast<size_t>(Jobs));
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer's allocator keeps what is freed in quarantine
    const int64_t After = KvPeakMemoryKbOf(Mailer.Pid());
    EXPECT_LT(After - Before, 8 * 1024) << Before << " kB before, " << After << " kB after";
#endif
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// Monitors that stop reading cost their own connections only: with 64 of
// them attached, each having taken the first answer and nothing after it
// for as long as a write may wait, a monitor that reads is answered at
// once, in the place of one of them.
TEST_F(MailerOnAPort, AMonitorIsAnsweredBesideSixtyFourThatDoNotRead) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    std::vector<std::unique_ptr<TMonitorClient>> Stalled;
    for (int I = 0; I < 64; ++I) {
        Stalled.push_back(std::make_unique<TMonitorClient>(Base, fmt::format("stalled:{:04X}", I)));
        Stalled.back()->Attach();
        Stalled.back()->SendCommand('A');
        // The reply, then the four stage states it leaves unread.
        const auto Reply = Stalled.back()->Receive(KvWaitLimitMs);
        ASSERT_TRUE(Reply) << I;
        ASSERT_EQ(Reply->rfind("\x01"
                               "A",
                               0),
                  0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PipeSendTimeoutMs + 100));
    for (int Round = 0; Round < 2; ++Round) {
        const KvRunResult Attach = Monitor(Base, "A");
        EXPECT_EQ(Attach.Status, 0) << Attach.Err;
        EXPECT_EQ(Attach.Out.rfind("reply A ", 0), 0u) << Attach.Out;
    }
    // The monitors given up see their connections closed.
    size_t Closed = 0;
    for (auto& M : Stalled) {
        while (M->Receive(0)) {
        }
        Closed += M->Closed() ? 1 : 0;
    }
    EXPECT_GE(Closed, 1u);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

TEST_F(MailerOnAPort, JobsAreLoggedAsTheSettingsSayButFailuresAlways) {
    {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteBool("NTEVENT", "LPDLOG", false);
        File.UpdateFile();
    }
    TMailer Mailer(Base, Dir.Path("err"));
    // The control socket is there before the listener: the job waits for both.
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string File = Dir.Write("in/report.txt", "Hello\r\n");
    ASSERT_EQ(KvRun("rlpr",
                    {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P", "PRT01", "-U", "alice", File})
                  .Status,
              0);
    // The job is counted and listed, but not logged.
    std::string Attach;
    KvWaitUntil([&] {
        Attach = Monitor(Base, "A").Out;
        return Attach.rfind("reply A 1 ", 0) == 0;
    });
    EXPECT_EQ(Attach.rfind("reply A 1 0 ", 0), 0u) << Attach;
    EXPECT_EQ(Mailer.Log().find("110 LPD"), std::string::npos) << Mailer.Log();
    // A connection that sends a broken request leaves no job; the listener's
    // warning of it is logged anyway.
    ASSERT_EQ(
        KvRun("sh", {"-c", "printf '\\002PRT01\\n\\002x\\n' | nc -q 2 127.0.0.1 " + std::to_string(Port)})
            .Status,
        0);
    EXPECT_TRUE(Mailer.WaitFor("109 LPD:")) << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

namespace {

// The event lines of a mailer's log ("KorvelMailer[pid]: <id> <category>: <texts>"):
// every line of the log is an entry of its own, and every event has a text.
std::vector<std::string> EventLines(const std::string& Log) {
    static const std::regex Entry(R"(^KorvelMailer\[[0-9]+\]: (.*)$)");
    static const std::regex Event(R"(^[0-9]{3} [A-Za-z]+:(.*)$)");
    std::vector<std::string> Events;
    std::istringstream Lines(Log);
    for (std::string Line; std::getline(Lines, Line);) {
        std::smatch M;
        EXPECT_TRUE(std::regex_match(Line, M, Entry)) << "a line that is no entry: " << Line;
        const std::string Text = M[1];
        std::smatch E;
        if (!std::regex_match(Text, E, Event))
            continue; // a debug line beside an event
        EXPECT_NE(E[1].str().find_first_not_of(" |"), std::string::npos) << "an event without text: " << Line;
        Events.push_back(Text);
    }
    return Events;
}

// [ERROR] of a control file: TYPE, CODE and the TXT lines joined by CR LF.
struct TConError {
    std::string Type, Code, Text;
};
TConError ConError(const std::string& ConPath) {
    const TPinFile Con(ConPath);
    TConError E{Con.ReadString("ERROR", "TYPE", ""), Con.ReadString("ERROR", "CODE", ""), {}};
    for (int I = 1;; ++I) {
        const std::string Key = fmt::format("TXT{:02}", I);
        if (!Con.ValueExists("ERROR", Key))
            break;
        E.Text += (I > 1 ? "\r\n" : "") + Con.ReadString("ERROR", Key, "");
    }
    return E;
}

} // namespace

// Each way a job fails at its reception or conversion leaves one code and
// one text in three places: [ERROR] of its control file, the end of its log,
// and one event, on one line, whose text joins the lines with "; ".
TEST_F(MailerOnAPort, EveryFailedJobHasItsErrorInControlFileLogAndOneEvent) {
    {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteInteger("LPD", "MAXPAGES", 1);
        File.UpdateFile();
    }
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();

    // Two pages of SCS: Hello, NL, FF twice.
    const std::string TwoPages = KvUnhex("C885939396 15 0C C885939396 15 0C");
    const struct {
        const char* Name;
        std::string Queue;
        std::string Data;
        const char* Event;
        const char* Type;
        const char* Code;
        std::string Text;
    } Cases[] = {
        // The system's text, then the languages there are and how to add one.
        // Received whole, the job fails as its conversion would.
        {"missing table", "PRT01 EML=1999", TwoPages, "114 Conversion", "CVT", "999",
         "Missing Translation table for Language: 1999 (languages loaded: "
         "1025,1026,1140,1141,1142,1143,1144,1145,1146,1147,1148,1149,37,870,875; korvel-codepage-gen 1999 " +
             Base + "/Res/Ebcdic01999.txt adds it, in place of one of these when 15 are loaded)"},
        {"kit refusal", "PRT01",
         "\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;3;0\r\n" + KvUnhex("C0 00 F8 86"),
         "114 Conversion", "CVT", "6",
         std::string(TextPclKitError) + "\r\nData in printer language PCL XL cannot be converted."},
        {"page limit", "PRT01", TwoPages, "114 Conversion", "CVT", "9999",
         "The job has more than 1 pages, the most a conversion makes ([LPD] MAXPAGES): the conversion was "
         "stopped."},
        {"unknown type", "PRT01", "Hello\r\n", "114 Conversion", "CVT", "9980",
         "Unknown type of data-stream."},
    };
    size_t Ended = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.Write(std::string("in/") + C.Name, C.Data);
        const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                                C.Queue, "-N", "-U", "alice", File});
        ASSERT_EQ(Sent.Status, 0) << Sent.Err;
        // The job's end: its failure, or (never here) its conversion.
        ++Ended;
        std::vector<std::string> Ends;
        ASSERT_TRUE(Mailer.WaitForOutput([&](const std::string& Log) {
            Ends.clear();
            for (const std::string& Event : EventLines(Log))
                if (Event.rfind("109 ", 0) == 0 || Event.rfind("114 ", 0) == 0 || Event.rfind("117 ", 0) == 0)
                    Ends.push_back(Event);
            return Ends.size() >= Ended;
        })) << Mailer.Log();
        const std::string& Event = Ends.back();
        std::string Joined = C.Text;
        for (size_t At; (At = Joined.find("\r\n")) != std::string::npos;)
            Joined.replace(At, 2, "; ");
        ASSERT_EQ(Event.rfind(std::string(C.Event) + ": " + C.Code + " | " + Joined + " | LP", 0), 0u)
            << Event;
        const std::string Job = Event.substr(Event.find(" | LP") + 3, 8);
        const std::string Con = KvBaseFolder(Base).QueueFinal() + "/" + Job + ".Con";
        const TConError Error = ConError(Con);
        EXPECT_EQ(Error.Type, C.Type);
        EXPECT_EQ(Error.Code, C.Code);
        EXPECT_EQ(Error.Text, C.Text);
        const std::string Log = KvReadAll(KvBaseFolder(Base).QueueFinal() + "/" + Job + ".Log");
        const std::string Last = std::string(C.Type) + " " + C.Code + ": " + C.Text + "\r\n";
        ASSERT_GE(Log.size(), Last.size()) << Log;
        EXPECT_EQ(Log.substr(Log.size() - Last.size()), Last) << Log;
        // The reception's end says what ended: the job was received.
        EXPECT_NE(Log.find("Job received successfully.\r\n"), std::string::npos) << Log;
        EXPECT_EQ(Log.find("Job completed"), std::string::npos) << Log;
        // One event for the job.
        size_t Count = 0;
        for (const std::string& E : EventLines(Mailer.Log()))
            Count += E.find(" | " + Job + " | ") != std::string::npos && E.rfind("110 ", 0) != 0;
        EXPECT_EQ(Count, 1u) << Mailer.Log();
    }
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    EventLines(Mailer.Log());
}

TEST(Mailer, SettingsWithoutSmtpEndWithStartError3) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("base");
    Dir.Write("base/Korvel.ini", "[LPD]\r\nPORT=5999\r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    EXPECT_EQ(Mailer.Finish(0), 3);
    const std::string Log = Mailer.Log();
    EXPECT_NE(Log.find("106 General: 9999 | "), std::string::npos) << Log;
    EXPECT_NE(Log.find("105 General:"), std::string::npos) << Log;
    EXPECT_EQ(KvReadAll(KvBaseFolder(Base).StatsLogFile()), "0 0 0 0 0 0 0 0 \r\n");
}

// Another program holds the LPD port: the start fails, and the service
// says why and ends by itself with start error 7, listening nowhere; with a
// markup that asks for workbooks too, where the office it would start
// ahead of the first workbook job once held the end up for minutes (or
// crashed it) and could be left running.
TEST_F(MailerOnAPort, ServiceWhoseListenerCannotOpenSaysWhyAndEnds) {
    const int Holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    ASSERT_EQ(::bind(Holder, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    ASSERT_EQ(::listen(Holder, 1), 0);
    for (const bool Workbooks : {false, true}) {
        SCOPED_TRACE(Workbooks ? "with the guide's workbook markup" : "without a workbook markup");
        if (Workbooks) {
            fs::create_directories(KvBaseFolder(Base).Markup());
            fs::copy_file(KvSourceFolder() + "/doc/examples/WORKBOOK.mku",
                          KvBaseFolder(Base).InMarkup("WORKBOOK.mku"));
        }
        TMailer Mailer(Base, Dir.Path(Workbooks ? "err-workbooks" : "err"));
        // It ends by itself: one that ran on, listening nowhere, is still
        // running at the wait's limit.
        EXPECT_TRUE(KvWaitUntil([&] { return !Mailer.Running(); })) << "still running\n" << Mailer.Log();
        EXPECT_EQ(Mailer.Finish(Mailer.Running() ? SIGKILL : 0), 7) << Mailer.Log();
        const std::vector<int> Left = KvProcessesWith(Base + "/Temp/Office-");
        EXPECT_TRUE(Left.empty()) << "an office is left";
        for (const int Pid : Left)
            ::kill(Pid, SIGKILL);
        const std::string Log = Mailer.Log();
        EXPECT_NE(
            Log.find("108 LPD: 10048 | Another application is listening on port: " + std::to_string(Port)),
            std::string::npos)
            << Log;
        EXPECT_NE(Log.find("105 General: KorvelMailer | could not start - start error 7: "),
                  std::string::npos)
            << Log;
        EXPECT_FALSE(fs::exists(KvBaseFolder(Base).ControlSocket()));
    }
    ::close(Holder);
}

TEST(Mailer, OnlyTheServiceGroupReachesTheControlSocket) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    TTestAccount Outsider("kvout" + Suffix, "");
    if (!Outsider.Made())
        GTEST_SKIP() << "no test account can be created here";
    // The service runs as root here: its group is root's.
    TTestAccount Member("kvmem" + Suffix, "root");
    ASSERT_TRUE(Member.Made());
    KvTempDir Dir;
    ::chmod(Dir.Root().c_str(), 0755);
    const std::string Base = Dir.Path("base");
    const int Port = FreeLpdPort();
    ASSERT_NE(Port, 0);
    WriteSettings(Dir, Port);
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(Mailer.WaitFor("103 General:")) << Mailer.Log();

    const KvRunResult Allowed = Member.Monitor(Base, "A");
    EXPECT_EQ(Allowed.Status, 0) << Allowed.Err;
    EXPECT_EQ(Allowed.Out.rfind("reply A ", 0), 0u) << Allowed.Out;

    const KvRunResult Refused = Outsider.Monitor(Base, "A");
    EXPECT_NE(Refused.Status, 0);
    EXPECT_EQ(Refused.Out.find("reply"), std::string::npos) << Refused.Out;

    // Even with the folders and sockets opened to everyone, the peer check refuses.
    ::chmod(Base.c_str(), 0775);
    ::chmod((KvBaseFolder(Base).Temp()).c_str(), 02775);
    ::chmod((KvBaseFolder(Base).ControlSocket()).c_str(), 0666);
    ::chmod((KvBaseFolder(Base).DataSocket()).c_str(), 0666);
    const KvRunResult StillRefused = Outsider.Monitor(Base, "N");
    EXPECT_NE(StillRefused.Status, 0);
    EXPECT_EQ(StillRefused.Out.find("reply"), std::string::npos) << StillRefused.Out;
    EXPECT_EQ(Mailer.Log().find("121 General"), std::string::npos); // nothing was carried out
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

TEST_F(MailerOnAPort, MailStepStartsByItselfAndFollowsTheMonitorSwitch) {
    TSmtpPeer Smtp(Dir.Path("smtp"));
    ASSERT_NE(Smtp.Port(), 0);
    {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteBool("SMTP", "AUTOACTIVE", true);
        // The mail step tries its server when it starts; no mail is sent here.
        File.WriteString("SMTP", "SERVER", "127.0.0.1");
        File.WriteInteger("SMTP", "PORT", Smtp.Port());
        File.UpdateFile();
    }
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitFor("121 General:")) << Mailer.Log();
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    EXPECT_NE(Monitor(Base, "A").Out.find("notify 0 225 4 2 \n"), std::string::npos);

    EXPECT_EQ(Monitor(Base, "N").Out.rfind("reply N \n", 0), 0u);
    ASSERT_TRUE(Mailer.WaitFor("122 General:")) << Mailer.Log();
    // Its entry says who paused it.
    EXPECT_NE(
        Mailer.Log().find("122 General: KorvelMailer | stopped the mail step at the command of the monitor " +
                          KvHostName() + ":"),
        std::string::npos)
        << Mailer.Log();
    EXPECT_NE(Monitor(Base, "A").Out.find("notify 0 225 4 1 \n"), std::string::npos);

    EXPECT_EQ(Monitor(Base, "M").Out.rfind("reply M \n", 0), 0u);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    const std::string Log = Mailer.Log();
    // Started, stopped by the monitor, started again: two entries 121, one 122.
    EXPECT_NE(Log.find("121 General:", Log.find("122 General:")), std::string::npos) << Log;
}

namespace {

// SCS: NUL, "Hello, Korvel" in EBCDIC, new line, form feed.
const char* const HelloScs = "00 C885939396 6B40 D29699A58593 15 0C";

// The jobs of the conversion events (117) with Code, in the order logged.
std::vector<std::string> ConvertedJobs(const TMailer& Mailer, const std::string& Code) {
    static const std::regex Converted(R"(117 Conversion: ([0-9]+) \|[^\n]*\| (LP[0-9]{6}))");
    std::vector<std::string> Jobs;
    const std::string Log = Mailer.Log();
    for (auto It = std::sregex_iterator(Log.begin(), Log.end(), Converted); It != std::sregex_iterator();
         ++It)
        if ((*It)[1] == Code)
            Jobs.push_back((*It)[2]);
    return Jobs;
}

// The control file of Job in whichever queue folder it lies.
std::string JobControlFile(const std::string& Base, const std::string& Job) {
    for (const char* Folder : {"Queue/Final", "Queue/Work", "Queue/Mail", "Queue/Hold", "Queue/Lpd"})
        if (KvFileExists(Base + "/" + Folder + "/" + Job + ".Con"))
            return Base + "/" + Folder + "/" + Job + ".Con";
    return {};
}

} // namespace

// A print server that takes the connection and never answers (CUPS_SERVER
// at a silent peer) costs the first job to print its bound, [PRINT] TIMEOUT,
// once: its control file and log say the server did not answer within it.
// The next job to print is not held by it and says since when the server
// has not answered; the plain job behind them is converted, the monitors
// are answered, and a stop ends the service.
TEST_F(MailerOnAPort, APrintServerThatNeverAnswersCostsOneJobItsBound) {
    KvSilentPeer Cups;
    TMailer Mailer = PrintToServer(Cups.Address(), 3);
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string Report = Dir.Write("in/report.txt", KvUnhex(HelloScs));
    for (const char* Queue : {"PRINTTO:A", "PRINTTO:A", "PRT01"})
        ASSERT_EQ(KvSendWithRlpr(Port, Queue, Report).Status, 0);
    ASSERT_TRUE(Mailer.WaitFor("117 Conversion: 0 |")) << Mailer.Log();
    ASSERT_TRUE(KvWaitUntil([&] { return ConvertedJobs(Mailer, "1105").size() == 2; })) << Mailer.Log();
    const std::vector<std::string> Printed = ConvertedJobs(Mailer, "1105");
    const std::string Server = "the print server (CUPS at " + Cups.Address() + ")";
    const std::string First = KvReadAll(JobControlFile(Base, Printed[0]));
    EXPECT_NE(First.find("PRINTERROR=Error - \"print server did not answer within 3 s\" - on: kvfile\r\n"),
              std::string::npos)
        << First;
    EXPECT_NE(First.find("TXT01=The job was not printed on printer kvfile: " + Server +
                         " did not answer the question for printer kvfile within 3 s.\r\n"),
              std::string::npos)
        << First;
    const std::string Second = KvReadAll(JobControlFile(Base, Printed[1]));
    EXPECT_NE(Second.find("TXT01=The job was not printed on printer kvfile: " + Server +
                          " did not answer within 3 s at "),
              std::string::npos)
        << Second;
    EXPECT_NE(Second.find(" and has not answered since; jobs are printed on it again once it answers.\r\n"),
              std::string::npos)
        << Second;
    const KvRunResult Attach = Monitor(Base, "A");
    EXPECT_EQ(Attach.Status, 0) << Attach.Err;
    EXPECT_EQ(Attach.Out.rfind("reply A ", 0), 0u) << Attach.Out;
    EXPECT_EQ(Mailer.FinishWithin(SIGTERM, std::chrono::seconds(60)), 0) << Mailer.Log();
}

// A stop while a job's print waits for a server that never answers ends the
// wait at once, however long the bound: the service ends, and the job
// begins again at the next start.
TEST_F(MailerOnAPort, AStopEndsAPrintThatWaitsForItsServer) {
    KvSilentPeer Cups;
    TMailer Mailer = PrintToServer(Cups.Address(), 3600);
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    ASSERT_EQ(KvSendWithRlpr(Port, "PRINTTO:A", Dir.Write("in/report.txt", KvUnhex(HelloScs))).Status, 0);
    ASSERT_TRUE(Mailer.WaitFor("110 LPD: 0 |  | LP")) << Mailer.Log();
    ASSERT_TRUE(Cups.WaitForConnections(1, &Mailer)) << Mailer.Log();
    EXPECT_EQ(Mailer.FinishWithin(SIGTERM, std::chrono::seconds(60)), 0) << Mailer.Log();
    const std::string Log = Mailer.Log();
    const std::string Job = Log.substr(Log.find("110 LPD: 0 |  | ") + 16, 8);
    EXPECT_TRUE(KvFileExists(Base + "/Queue/Lpd/" + Job + ".Con")) << Log;
    EXPECT_NE(
        KvReadAll(Base + "/Queue/Lpd/" + Job + ".Log")
            .find(
                "The conversion of the job was stopped with the engine; it begins again at the next start."),
        std::string::npos)
        << KvReadAll(Base + "/Queue/Lpd/" + Job + ".Log");
}

// A print server that answers a byte a second and never ends its answer
// costs the printed job its bound, [PRINT] TIMEOUT, as a silent one does:
// the bound is the whole print's. The plain job behind it is converted
// within 30 seconds of its receipt, and a stop while a second print waits
// for the same server ends the service within 10 seconds.
TEST_F(MailerOnAPort, APrintServerThatTricklesItsAnswerCostsOneJobItsBound) {
    KvTricklePeer Cups("HTTP/1.1 200 OK\r\nX-Wait: ", 'z');
    TMailer Mailer = PrintToServer(Cups.Address(), 5);
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    const std::string Report = Dir.Write("in/report.txt", KvUnhex(HelloScs));
    ASSERT_EQ(KvSendWithRlpr(Port, "PRINTTO:A", Report).Status, 0);
    ASSERT_TRUE(Cups.WaitForConnections(1, &Mailer)) << Mailer.Log();
    ASSERT_EQ(KvSendWithRlpr(Port, "PRT01", Report).Status, 0);
    const auto Received = std::chrono::steady_clock::now();
    ASSERT_TRUE(KvWaitUntil([&] { return ConvertedJobs(Mailer, "0").size() == 1; },
                            [&] { return !Mailer.Running(); }, std::chrono::seconds(30)))
        << Mailer.Log();
    EXPECT_LE(std::chrono::steady_clock::now() - Received, std::chrono::seconds(30));
    const std::vector<std::string> Printed = ConvertedJobs(Mailer, "1105");
    ASSERT_EQ(Printed.size(), 1u) << Mailer.Log();
    const std::string First = KvReadAll(JobControlFile(Base, Printed[0]));
    EXPECT_NE(First.find("PRINTERROR=Error - \"print server did not answer within 5 s\" - on: kvfile\r\n"),
              std::string::npos)
        << First;

    // The watch asks the server again every 5 seconds, and gets a trickle
    // too: a stop ends that wait with the rest.
    ASSERT_TRUE(Cups.WaitForConnections(2, &Mailer)) << Mailer.Log();
    EXPECT_EQ(Mailer.FinishWithin(SIGTERM, KvBound(std::chrono::seconds(10))), 0) << Mailer.Log();
}

// A mail server that takes the connection and never answers, which
// e-mailing's start tries ([SMTP] AUTOACTIVE), holds neither the
// conversion, nor the monitors, nor the stop: the start tries it beside
// them, and the stop ends the trial with no report of a failed start.
TEST_F(MailerOnAPort, AMailServerThatNeverAnswersHoldsUpNeitherJobsNorMonitorsNorTheStop) {
    KvSilentPeer Smtp;
    {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteBool("SMTP", "AUTOACTIVE", true);
        File.WriteString("SMTP", "SERVER", "127.0.0.1");
        File.WriteInteger("SMTP", "PORT", Smtp.Port());
        File.WriteInteger("SMTP", "TIMEOUT", 600);
        File.UpdateFile();
    }
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    ASSERT_TRUE(Smtp.WaitForConnections(1, &Mailer)) << Mailer.Log();
    ASSERT_EQ(KvSendWithRlpr(Port, "PRT01", Dir.Write("in/report.txt", KvUnhex(HelloScs))).Status, 0);
    EXPECT_TRUE(Mailer.WaitFor("117 Conversion: 0 |  | LP")) << Mailer.Log();
    const KvRunResult Attach = Monitor(Base, "A");
    EXPECT_EQ(Attach.Status, 0) << Attach.Err;
    EXPECT_EQ(Attach.Out.rfind("reply A ", 0), 0u) << Attach.Out;
    EXPECT_NE(Attach.Out.find("notify 0 225 4 1 \n"), std::string::npos) << Attach.Out;
    EXPECT_EQ(Mailer.FinishWithin(SIGTERM, std::chrono::seconds(60)), 0) << Mailer.Log();
    EXPECT_NE(Mailer.Log().find("107 General:"), std::string::npos) << Mailer.Log();
    EXPECT_EQ(Mailer.Log().find("123 "), std::string::npos) << Mailer.Log();
}

// Monitors that send commands and never connect their data socket, many a
// second, lock no monitor out: each of twenty korvel-tool monitor R beside
// them gets its list.
TEST_F(MailerOnAPort, MonitorsThatNeverConnectTheirDataSocketLockNoMonitorOut) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    std::atomic<bool> Flooding{true};
    std::atomic<int> Sent{0};
    std::thread Flood([&] {
        for (int I = 0; Flooding; ++I) {
            KvIgnoreFailure("a command the service does not take is the flood's own",
                            [&] { TMonitorClient(Base, fmt::format("absent:{:06X}", I)).SendCommand('A'); });
            ++Sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The service's places are taken by the flood before the first monitor asks.
    KvWaitUntil([&] { return Sent >= 100; });
    int Answered = 0;
    for (int I = 0; I < 20; ++I) {
        const KvRunResult Listed = Monitor(Base, "R");
        Answered += Listed.Status == 0 && Listed.Out.find("reply R Y\n") != std::string::npos ? 1 : 0;
    }
    Flooding = false;
    Flood.join();
    EXPECT_EQ(Answered, 20);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

TEST(Mailer, InstallWritesTheUnitAndUninstallRemovesIt) {
    KvTempDir Dir;
    const std::string Units = Dir.Path("units");
    const std::string Program = KvStageProgram("korvel-mailer");
    const KvRunResult Installed =
        KvRun(Program, {"--install", "--base", Dir.Path("srv"), "--unit-dir", Units});
    ASSERT_EQ(Installed.Status, 0) << Installed.Err;
    const std::string Unit = KvReadAll(Units + "/korvel-mailer.service");
    const std::string Lines[] = {"Description=Converts OS400 spooled-files to PDF\n",
                                 "Type=notify\n",
                                 "User=korvel\n",
                                 "Group=korvel\n",
                                 "AmbientCapabilities=CAP_NET_BIND_SERVICE\n",
                                 "LimitNOFILE=16384\n",
                                 "Restart=on-failure\n",
                                 "ExecReload=/bin/kill -HUP $MAINPID\n",
                                 "ExecStart=" + Program + " --base " + Dir.Path("srv") + "\n"};
    for (const std::string& Line : Lines)
        EXPECT_NE(Unit.find(Line), std::string::npos) << Line << Unit;
    // The steps are said; the unit is for everyone to read.
    EXPECT_EQ(Installed.Out, "korvel-mailer: wrote " + Units + "/korvel-mailer.service\n" +
                                 "korvel-mailer: " + Units +
                                 " is not the system's unit folder: the unit is not enabled\n");
    EXPECT_EQ(fs::status(Units + "/korvel-mailer.service").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    const KvRunResult Removed = KvRun(Program, {"--uninstall", "--unit-dir", Units});
    EXPECT_EQ(Removed.Status, 0);
    EXPECT_EQ(Removed.Out, "korvel-mailer: removed " + Units + "/korvel-mailer.service\n");
    EXPECT_FALSE(fs::exists(Units + "/korvel-mailer.service"));

    // An installation without the engine library is refused.
    fs::create_directories(Dir.Path("bare/bin"));
    fs::copy_file(Program, Dir.Path("bare/bin/korvel-mailer"));
    const KvRunResult Bare = KvRun(Dir.Path("bare/bin/korvel-mailer"), {"--install", "--unit-dir", Units});
    EXPECT_EQ(Bare.Status, 1);
    EXPECT_NE(Bare.Err.find("Cannot find file: " + Dir.Path("bare/bin/libServer.so")), std::string::npos)
        << Bare.Err;
    EXPECT_FALSE(fs::exists(Units + "/korvel-mailer.service"));
    // Nor does a program without its engine start: start error 1.
    EXPECT_EQ(KvRun(Dir.Path("bare/bin/korvel-mailer"), {"--base", Dir.Path("b2")}).Status, 1);
}

// An installation with a key of its own and a password written with it by
// korvel-tool: the tool and the service read the same valid settings, and a
// job is converted secured with that password. A POP3 password kept in
// plain text fails only the POP3 login, with the key named; a value set with
// korvel-tool while the service runs is read by the service at once.
TEST_F(MailerOnAPort, KeyedBaseIsReadAlikeAndAPlainPop3PasswordFailsOnlyTheLogin) {
    WriteKeyedResources(Base);
    const int Closed = KvFreePort(20000, 29999);
    {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteBool("SMTP", "AUTOACTIVE", true);
        File.WriteString("POP3", "SERVER", "127.0.0.1");
        File.WriteInteger("POP3", "PORT", Closed);
        File.WriteString("POP3", "USER", "mailer");
        File.WriteString("POP3", "PASS", "kept-in-clear");
        File.UpdateFile();
    }
    const KvRunResult Set = KvRunTool(
        {"ini", "set", KvBaseFolder(Base).SettingsFile(), "ENCRYPT", "MASTER", "--as", "crypt"}, "Owner pw");
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    EXPECT_EQ(KvReadAll(KvBaseFolder(Base).SettingsFile()).find("Owner pw"), std::string::npos);

    const KvRunResult Read = KvRunTool({"settings", KvBaseFolder(Base).SettingsFile()});
    ASSERT_EQ(Read.Status, 0) << Read.Out;
    EXPECT_NE(Read.Out.find("EncryptMaster=(set)\n"), std::string::npos) << Read.Out;
    EXPECT_NE(Read.Err.find("[POP3] PASS cannot be read"), std::string::npos) << Read.Err;
    EXPECT_EQ(Read.Err.find("ENCRYPT"), std::string::npos) << Read.Err;
    EXPECT_EQ(Read.Err.find("kept-in-clear"), std::string::npos) << Read.Err;

    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    ASSERT_TRUE(Mailer.WaitFor("123 ")) << Mailer.Log();
    const std::string Started = Mailer.Log();
    EXPECT_NE(Started.find("204"), std::string::npos) << Started;
    EXPECT_NE(Started.find("[POP3] PASS cannot be read"), std::string::npos) << Started;
    EXPECT_EQ(Started.find("kept-in-clear"), std::string::npos) << Started;
    EXPECT_EQ(Started.find("[ENCRYPT]"), std::string::npos) << Started;

    // SCS: NUL, "Hello, Korvel" in EBCDIC, new line, form feed.
    const std::string File = Dir.Write("in/report.txt", KvUnhex("00 C885939396 6B40 D29699A58593 15 0C"));
    const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                            "PRT01", "-N", "-U", "alice", File});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    ASSERT_TRUE(Mailer.WaitFor("117 Conversion: 0 |  | LP")) << Mailer.Log();
    const std::string Log = Mailer.Log();
    const std::string Job = Log.substr(Log.find("117 Conversion: 0 |  | ") + 23, 8);
    std::string Pdf;
    ASSERT_TRUE(KvWaitUntil([&] {
        for (const char* Folder : {"Queue/Mail/", "Queue/Final/"})
            if (KvFileExists(Base + "/" + Folder + Job + ".pdf"))
                Pdf = Base + "/" + Folder + Job + ".pdf";
        return !Pdf.empty();
    }));
    const KvRunResult Secured = KvRun("qpdf", {"--show-encryption", "--password=Owner pw", Pdf});
    EXPECT_NE(Secured.Out.find("Supplied password is owner password"), std::string::npos) << Secured.Out;

    // Set on the running base, a value reaches the service without a restart.
    const KvRunResult Hours =
        KvRunTool({"ini", "set", KvBaseFolder(Base).SettingsFile(), "PURGE", "HOURS", "24"});
    ASSERT_EQ(Hours.Status, 0) << Hours.Err;
    EXPECT_TRUE(Mailer.WaitFor("[PURGE] HOURS=24 is not a whole number from 0 to 23; the default 6 is used."))
        << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// A start whose installation key cannot be read (a folder stands in its
// place, which no account reads as a file) says so in its log, naming the
// key; the service runs on, and only what needs a password fails.
TEST_F(MailerOnAPort, AStartWhoseKeyCannotBeReadSaysSo) {
    const KvBaseFolder Folder(Base);
    KvLinkEachStagedResource(Folder);
    fs::create_directories(Folder.Resources().CryptKeyFile());
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    EXPECT_TRUE(Mailer.WaitFor("The installation key cannot be read: ")) << Mailer.Log();
    EXPECT_NE(Mailer.Log().find(Folder.Resources().CryptKeyFile()), std::string::npos) << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// A key the running service reads only at its start is written by
// korvel-tool ini set, which says that the service goes on without it.
TEST_F(MailerOnAPort, IniSetSaysWhenAKeyWaitsForTheNextStart) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    const int Next = FreeLpdPort();
    const KvRunResult Listener = KvRunTool({"ini", "set", Ini, "lpd", "Port", std::to_string(Next)});
    EXPECT_EQ(Listener.Status, 0);
    EXPECT_EQ(Listener.Out, "");
    EXPECT_EQ(Listener.Err, "korvel-tool: [LPD] PORT takes effect at the service's next start; the running "
                            "service keeps the value it started with.\n");
    EXPECT_EQ(TPinFile(Ini).ReadInteger("LPD", "PORT", 0), Next);
    // A key the service takes up at once says nothing.
    const KvRunResult Hold = KvRunTool({"ini", "set", Ini, "SMTP", "HOLD", "1"});
    EXPECT_EQ(Hold.Status, 0);
    EXPECT_EQ(Hold.Out + Hold.Err, "");
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// Where systemd does not run, an install into the system's unit folder
// changes nothing and says why; the machine's own accounts and units stay.
TEST(Mailer, InstallWithoutSystemdFailsAndSaysWhy) {
    if (fs::exists("/run/systemd/system"))
        GTEST_SKIP() << "systemd runs here: the install would enable a real unit";
    KvTempDir Dir;
    const std::string Unit = "/etc/systemd/system/korvel-mailer.service";
    const bool UnitThere = fs::exists(Unit);
    const std::string Account = "kvnone" + std::to_string(::getpid() % 100000);
    const KvRunResult R =
        KvRun(KvStageProgram("korvel-mailer"), {"--install", "--base", Dir.Path("srv"), "--user", Account});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find("korvel-mailer: systemd does not run on this machine (no /run/systemd/system): no "
                         "unit was written or enabled."),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(fs::exists(Unit), UnitThere);
    EXPECT_FALSE(fs::exists(Dir.Path("srv")));
    EXPECT_NE(KvRun("getent", {"passwd", Account}).Status, 0) << "no account was made";
}

// The service says at start on which port it listens and what the port
// serves, for each of the port's protocols.
TEST(Mailer, StartLogNamesThePortItsProtocolAndTheHostLanguages) {
    struct Case {
        const char* Name;
        int Low, High;
        const char* Serves;
    };
    const Case Cases[] = {
        {"LPD", 2000, 8999, "serves the LPD protocol"},
        {"raw", 9000, 9108, "serves raw print streams (ports from 9000 on are raw, not LPD)"},
        {"raw with answers", 9109, 9999,
         "serves raw print streams, each answered with a zero byte (ports from 9000 on are raw, not LPD)"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const int Port = KvFreePort(C.Low, C.High);
        ASSERT_NE(Port, 0);
        WriteSettings(Dir, Port);
        TMailer Mailer(Dir.Path("base"), Dir.Path("err"));
        ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
        ASSERT_TRUE(Mailer.WaitFor(fmt::format("LPD listener: port {} {}", Port, C.Serves))) << Mailer.Log();
        // The delivered tables, by number.
        EXPECT_NE(
            Mailer.Log().find("Host languages loaded from " + Dir.Path("base") +
                              "/Res: 1025,1026,1140,1141,1142,1143,1144,1145,1146,1147,1148,1149,37,870,875 "
                              "(15 numbered tables at most); default language 37"),
            std::string::npos)
            << Mailer.Log();
        EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    }
}

// Without --foreground the service logs to syslog only where there is one:
// on a machine without a system log its log goes to standard error.
TEST_F(MailerOnAPort, WithoutASystemLogTheLogGoesToStandardError) {
    if (fs::exists("/dev/log"))
        GTEST_SKIP() << "this machine has a system log";
    KvChildProcess Mailer(KvStageProgram("korvel-mailer"), {"--base", Base}, Dir.Path("err"), 2);
    EXPECT_TRUE(Mailer.WaitForOutput("103 General:")) << Mailer.Output();
    EXPECT_TRUE(Mailer.WaitForOutput(fmt::format("LPD listener: port {} serves the LPD protocol", Port)))
        << Mailer.Output();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Output();
}

// Keep/ only receives the documents jobs keep there: a service whose Keep/
// cannot be written starts, names the folder and the cause, fails the jobs
// that keep there with both, and converts every other job. A read-only file
// system is a bind mount of the service's own (root only); a folder without
// write permission is the service's ordinary account's lot.
TEST(Mailer, AnUnwritableKeepFailsOnlyTheJobsThatKeepThere) {
    struct TCase {
        const char* Name;
        bool Mount;
        const char* Cause;
    };
    for (const TCase& C : {TCase{"read-only file system", true, "(30) - Read-only file system"},
                           TCase{"no write permission", false, "(13) - Permission denied"}}) {
        SCOPED_TRACE(C.Name);
        const bool Root = ::geteuid() == 0;
        if (C.Mount && (!Root || KvRun("unshare", {"--mount", "true"}).Status != 0))
            continue; // no mount namespace of its own for the service here
        KvTempDir Dir;
        const int Port = FreeLpdPort();
        ASSERT_NE(Port, 0);
        WriteSettings(Dir, Port);
        const KvBaseFolder Base(Dir.Path("base"));
        Dir.Write("base/Markup/KEEPRPT.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n");
        fs::create_directories(Base.Keep());
        std::string Program = KvStageProgram("korvel-mailer");
        std::vector<std::string> Args = {"--foreground", "--base", Base.Root()};
        const auto RunThrough = [&](const std::string& Wrapper, std::vector<std::string> Before) {
            Before.push_back(Program);
            Args.insert(Args.begin(), Before.begin(), Before.end());
            Program = Wrapper;
        };
        if (C.Mount) {
            // The mount lives and ends with the service's own mount namespace.
            RunThrough("/usr/bin/unshare", {"--mount", "sh", "-c",
                                            "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", Base.Keep()});
        } else {
            ASSERT_EQ(::chmod(Base.Keep().c_str(), 0555), 0);
            if (Root) {
                // The staged code-page tables are the build account's: the
                // ordinary account reads copies of the default ones.
                KvLinkEachStagedResource(Base, {"Ebcdic.txt", "Ebcdic037.txt"});
                for (const char* Table : {"Ebcdic.txt", "Ebcdic037.txt"})
                    KvCopyStagedResource(Base, Table);
                ASSERT_EQ(KvRun("chown", {"-R", "nobody:nogroup", Dir.Root()}).Status, 0);
                RunThrough("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
            }
        }
        KvChildProcess Mailer(Program, Args, Dir.Path("err"), 2);
        ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Output();
        const std::string Cause = std::string(C.Cause).substr(std::string(C.Cause).find(" - ") + 3);
        EXPECT_NE(Mailer.Output().find("The folder " + Base.Keep() + " cannot be written (" + Cause +
                                       "): the jobs that keep their documents there fail until it can."),
                  std::string::npos)
            << Mailer.Output();

        // SCS: NUL, "Hello" in EBCDIC, new line, form feed.
        const std::string File = Dir.Write("in/report.txt", KvUnhex("00 C885939396 15 0C"));
        for (const char* Queue : {"KEEPRPT:INV", "PRT01"})
            ASSERT_EQ(KvSendWithRlpr(Port, Queue, File).Status, 0) << Queue;
        const std::string Failed =
            "119 Keep: 9991 | Could not create directory: " + Base.Keep() + "/Reports; " + C.Cause + " | LP";
        ASSERT_TRUE(Mailer.WaitForOutput([&](const std::string& Log) {
            static const std::regex Converted(R"(117 Conversion: 0 \|[^\n]*\| PRT01 \|)");
            return Log.find(Failed) != std::string::npos && std::regex_search(Log, Converted);
        })) << Mailer.Output();
        const std::string Log = Mailer.Output();
        const std::string Job = Log.substr(Log.find(Failed) + Failed.size() - 2, 8);
        const std::string Con = KvReadAll(Base.QueueFinal() + "/" + Job + ".Con");
        EXPECT_NE(Con.find("TXT01=Could not create directory: " + Base.Keep() + "/Reports"),
                  std::string::npos)
            << Con;
        EXPECT_NE(Con.find(C.Cause), std::string::npos) << Con;
        EXPECT_EQ(Log.find("106 General"), std::string::npos) << Log;
        EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Output();
    }
}

// A keep folder on a network disk that stops answering (a FUSE mount that
// never answers, below Keep/) holds only the jobs kept there: a job kept
// into another folder is kept beside it, SIGTERM ends the service within the
// service manager's patience, and the next start, which takes the held job
// up again, listens and keeps the other jobs all the same. A later job for
// the same folder waits behind the held one, and once the disk is gone the
// held job fails with what the folder answered and the later one is kept.
TEST_F(MailerOnAPort, AKeepFolderThatNeverAnswersHoldsOnlyTheJobsKeptThere) {
    const KvBaseFolder Folder(Base);
    Dir.Write("base/Markup/KEEPHUNG.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Hung/Reports\r\n");
    Dir.Write("base/Markup/KEEPNUM.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Num\r\n");
    auto Hung = std::make_unique<THungMount>(Folder.Keep() + "/Hung");
    if (!Hung->Active())
        GTEST_SKIP() << "the folder that never answers needs root and /dev/fuse";
    const auto KeptWithin =
        std::chrono::duration_cast<std::chrono::seconds>(KvBound(std::chrono::seconds(30)));
    const auto StopWithin = KvBound(std::chrono::seconds(10));
    const auto KeptCount = [&](const std::string& Sub) {
        return KvListFolderFiles(Folder.Keep() + Sub).size();
    };
    const auto JobLog = [&](const std::string& Job) {
        const std::string Log = Folder.QueueWork() + "/" + Job + ".Log";
        return KvFileExists(Log) ? KvReadAll(Log) : std::string();
    };
    // The job the service received last.
    const auto Received = [](const TMailer& Mailer) {
        const std::string Line = "110 LPD: 0 |  | ";
        const size_t At = Mailer.Log().rfind(Line);
        return At == std::string::npos ? std::string() : Mailer.Log().substr(At + Line.size(), 8);
    };
    // SCS: NUL, "Hello" in EBCDIC, new line, form feed.
    const std::string File = Dir.Write("in/report.txt", KvUnhex("00 C885939396 15 0C"));

    std::string Held;
    {
        TMailer Mailer(Base, Dir.Path("err"));
        ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
        ASSERT_EQ(KvSendWithRlpr(Port, "KEEPHUNG:A", File).Status, 0);
        ASSERT_TRUE(
            KvWaitUntil([&] { return THungMount::Waits(Mailer.Pid()); }, [&] { return !Mailer.Running(); }))
            << Mailer.Log();
        Held = Received(Mailer);
        ASSERT_TRUE(KvFileExists(Folder.QueueWork() + "/" + Held + ".Con")) << Mailer.Log();
        ASSERT_EQ(KvSendWithRlpr(Port, "KEEPNUM:A", File).Status, 0);
        EXPECT_TRUE(KvWaitUntil([&] { return KeptCount("/Num") == 1; }, [&] { return !Mailer.Running(); },
                                KeptWithin))
            << Mailer.Log();
        // The held job waits in the keep queue, its log saying for what.
        EXPECT_TRUE(KvWaitUntil(
            [&] {
                return JobLog(Held).find("The keep into " + Folder.Keep() + "/Hung/Reports has not ended") !=
                       std::string::npos;
            },
            [&] { return !Mailer.Running(); }))
            << JobLog(Held);
        EXPECT_EQ(Mailer.FinishWithin(SIGTERM, StopWithin), 0) << Mailer.Log();
        EXPECT_NE(JobLog(Held).find("The engine stopped while the keep into " + Folder.Keep() +
                                    "/Hung/Reports had not ended"),
                  std::string::npos)
            << JobLog(Held);
    }

    // The next start takes the held job up again, and it is held again; the
    // others are kept.
    TMailer Mailer(Base, Dir.Path("err2"));
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    ASSERT_TRUE(
        KvWaitUntil([&] { return THungMount::Waits(Mailer.Pid()); }, [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    ASSERT_EQ(KvSendWithRlpr(Port, "KEEPNUM:A", File).Status, 0);
    EXPECT_TRUE(
        KvWaitUntil([&] { return KeptCount("/Num") == 2; }, [&] { return !Mailer.Running(); }, KeptWithin))
        << Mailer.Log();
    EXPECT_TRUE(KvFileExists(Folder.QueueWork() + "/" + Held + ".Con"));

    // A later job for the held folder waits behind the held job; once the
    // disk is gone, the held job fails with the folder's answer, and the
    // later one is kept.
    const std::string Last = Received(Mailer);
    ASSERT_EQ(KvSendWithRlpr(Port, "KEEPHUNG:A", File).Status, 0);
    ASSERT_TRUE(KvWaitUntil([&] { return Received(Mailer) != Last; }, [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    const std::string Behind = Received(Mailer);
    // The keep step has looked at it (it gave it a keep of its own) and
    // started no store for it: one thread waits on the disk, as before.
    const std::string BehindCon = Folder.QueueWork() + "/" + Behind + ".Con";
    ASSERT_TRUE(KvWaitUntil(
        [&] { return KvFileExists(BehindCon) && KvReadAll(BehindCon).find("KEEPID=") != std::string::npos; },
        [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    EXPECT_EQ(THungMount::WaitingThreads(Mailer.Pid()), 1);
    Hung.reset();
    const std::string Failed =
        "119 Keep: 9991 | Could not create directory: " + Folder.Keep() + "/Hung/Reports";
    EXPECT_TRUE(Mailer.WaitFor(Failed)) << Mailer.Log();
    EXPECT_NE(Mailer.Log().find(Held, Mailer.Log().find(Failed)), std::string::npos) << Mailer.Log();
    EXPECT_TRUE(KvWaitUntil([&] { return KvFileExists(Folder.Keep() + "/Hung/Reports/" + Behind + ".pdf"); },
                            [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    EXPECT_TRUE(KvFileExists(Folder.QueueFinal() + "/" + Held + ".Con"));
    EXPECT_EQ(Mailer.FinishWithin(SIGTERM, StopWithin), 0) << Mailer.Log();
}

// Keep/ on a disk that stops answering once the service listens (a FUSE
// mount that never answers, laid over the whole Keep/, where the job
// numbers' mark lies too): 1,100 jobs over 8 connections are all
// acknowledged, each under a number of its own, and the log says once that
// the mark cannot be written; SIGTERM ends the service within the service
// manager's patience. A start while Keep/ still does not answer listens,
// says which folder does not answer, and gives the job it receives a number
// no job in the queues has.
TEST_F(MailerOnAPort, AKeepFolderThatStopsAnsweringHoldsNoReceptionStopOrStart) {
    if (!THungMount::OwnNamespace())
        GTEST_SKIP() << "the folder that never answers needs root and /dev/fuse";
    const KvBaseFolder Folder(Base);
    Dir.Write("base/Markup/KEEPALL.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*\r\n");
    const auto StopWithin = KvBound(std::chrono::seconds(10));
    // A job of one SCS page ("Hello"), acknowledged whole: each of the
    // host's answers within a minute.
    const auto Acknowledged = [&] {
        const std::string Data = KvUnhex("00 C885939396 15 0C");
        const std::string Control = "Has400\nPqpgmr\nldfA001as400\n";
        const std::string Ack(1, '\0');
        try {
            TLpdTestClient Client(Port);
            for (const std::string& Step :
                 {std::string("\x02KEEPALL:A\n"), "\x02" + std::to_string(Control.size()) + " cfA001as400\n",
                  Control + Ack, "\x03" + std::to_string(Data.size()) + " dfA001as400\n", Data + Ack})
                if (!Client.Send(Step) || Client.Read(1, 60000) != Ack)
                    return false;
            return true;
        } catch (const KvError&) {
            return false;
        }
    };
    // The names of the jobs received, in the order of the log.
    const auto Received = [](const std::string& Log) {
        std::vector<std::string> Names;
        const std::string Line = "110 LPD: 0 |  | ";
        for (size_t At = Log.find(Line); At != std::string::npos; At = Log.find(Line, At + 1))
            Names.push_back(Log.substr(At + Line.size(), 8));
        return Names;
    };
    const auto Count = [](const std::string& Log, const std::string& Text) {
        size_t Found = 0;
        for (size_t At = Log.find(Text); At != std::string::npos; At = Log.find(Text, At + 1))
            ++Found;
        return Found;
    };
    const std::string MarkSilent =
        "The mark " + Folder.JobNumbersMarkFile() +
        " that job numbers go on from cannot be read or written: " + Folder.Keep() + " does not answer";

    std::unique_ptr<THungMount> Hung;
    std::vector<std::string> Before;
    {
        TMailer Mailer(Base, Dir.Path("err"));
        ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
        // The first job reserves a block of numbers in the mark.
        ASSERT_TRUE(Acknowledged()) << Mailer.Log();
        Hung = std::make_unique<THungMount>(Folder.Keep());
        ASSERT_TRUE(Hung->Active());
        constexpr int Jobs = 1100;
        std::atomic<int> Next{0}, Acked{0};
        std::vector<std::thread> Senders;
        for (int Sender = 0; Sender < 8; ++Sender)
            Senders.emplace_back([&] {
                while (Next++ < Jobs && Acknowledged())
                    ++Acked;
            });
        for (std::thread& Sender : Senders)
            Sender.join();
        EXPECT_EQ(Acked.load(), Jobs) << Mailer.Log();
        EXPECT_TRUE(Mailer.WaitForOutput([&](const std::string& Log) {
            return Received(Log).size() >= static_cast<size_t>(Acked + 1);
        })) << Mailer.Log();
        Before = Received(Mailer.Log());
        EXPECT_EQ(std::set<std::string>(Before.begin(), Before.end()).size(), Before.size()) << Mailer.Log();
        EXPECT_EQ(Count(Mailer.Log(), MarkSilent), 1u) << Mailer.Log();
        EXPECT_TRUE(Hung->Waits(Mailer.Pid()));
        EXPECT_EQ(Mailer.FinishWithin(SIGTERM, StopWithin), 0) << Mailer.Log();
    }

    // The next start, Keep/ still silent.
    TMailer Mailer(Base, Dir.Path("err2"));
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Log();
    EXPECT_NE(Mailer.Log().find("The keep folder " + Folder.Keep() + " does not answer"), std::string::npos)
        << Mailer.Log();
    EXPECT_TRUE(Acknowledged()) << Mailer.Log();
    ASSERT_TRUE(Mailer.WaitForOutput([&](const std::string& Log) { return !Received(Log).empty(); }))
        << Mailer.Log();
    const std::string Job = Received(Mailer.Log()).front();
    EXPECT_EQ(std::find(Before.begin(), Before.end(), Job), Before.end()) << Job;
    EXPECT_EQ(Count(Mailer.Log(), MarkSilent), 1u) << Mailer.Log();
    EXPECT_EQ(Mailer.FinishWithin(SIGTERM, StopWithin), 0) << Mailer.Log();
}

// A start after a crash (the open marker of the job database left) while the
// control file Con lies on a mount that never answers: the service listens
// while a thread of it waits on the mount, and acknowledges a job sent
// meanwhile (Job, its name). Mailer stays unset where no mount can be made.
void StartWhileAControlFileHangs(const KvTempDir& Dir, int Port, const std::string& Con,
                                 std::unique_ptr<THungMount>& Hung, std::unique_ptr<TMailer>& Mailer,
                                 std::string& Job) {
    const std::string Base = Dir.Path("base");
    Dir.Write("base/Temp/JobsData.tmp", "");
    Hung = std::make_unique<THungMount>(Con, THungMount::TOver::File);
    if (!Hung->Active())
        return;
    Mailer = std::make_unique<TMailer>(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer->WaitForControlSocket()) << Mailer->Log();
    ASSERT_TRUE(KvWaitForListener(Port, Mailer.get())) << Mailer->Log();
    ASSERT_TRUE(
        KvWaitUntil([&] { return THungMount::Waits(Mailer->Pid()); }, [&] { return !Mailer->Running(); }))
        << Mailer->Log();
    const std::string File = Dir.Write("in/report.txt", KvUnhex("00 C885939396 15 0C"));
    ASSERT_EQ(KvSendWithRlpr(Port, "PRT01", File).Status, 0);
    ASSERT_TRUE(Mailer->WaitFor("110 LPD: 0 |  | LP")) << Mailer->Log();
    const std::string Log = Mailer->Log();
    Job = Log.substr(Log.find("110 LPD: 0 |  | ") + 16, 8);
}

// After a crash the service receives jobs and answers its monitors while the
// job database is rebuilt beside it; a job received meanwhile has a number no
// job in the queues has, and its record outlives the rebuild. The rebuild is
// held here by a held job whose control file lies on a mount that never
// answers, until the test lets it go.
TEST_F(MailerOnAPort, AfterACrashJobsAndMonitorsAreServedWhileTheJobListIsRebuilt) {
    const KvBaseFolder Folder(Base);
    std::set<std::string> Finished;
    for (int Number = 0; Number < 10; ++Number) {
        const std::string Job = fmt::format("LP{:06}", Number);
        Finished.insert(Job);
        Dir.Write("base/Queue/Final/" + Job + ".Con",
                  "[LPD]\r\nHOST=as400\r\nQUEUE=PRT01\r\nUSER=alice\r\n[WORK]\r\nSTATCODE=3C\r\n");
    }
    // The mount goes first, so that a service that waits on it can end.
    std::unique_ptr<TMailer> Held;
    std::unique_ptr<THungMount> Hung;
    std::string Job;
    StartWhileAControlFileHangs(Dir, Port, Folder.QueueHold() + "/LP000500.Con", Hung, Held, Job);
    if (!Hung->Active())
        GTEST_SKIP() << "the mount that holds the rebuild needs root and /dev/fuse";
    if (HasFatalFailure())
        return;
    TMailer& Mailer = *Held;
    const KvRunResult Attach = Monitor(Base, "A");
    EXPECT_EQ(Attach.Status, 0) << Attach.Err;
    EXPECT_EQ(Attach.Out.rfind("reply A ", 0), 0u) << Attach.Out;
    EXPECT_TRUE(THungMount::Waits(Mailer.Pid()));
    EXPECT_FALSE(Finished.count(Job) || Job == "LP000500") << Job;

    // The job list says it is partial, and how far the rebuild is: the
    // records of the finished jobs are not in yet.
    const KvRunResult Partial = KvRunTool({"monitor", Base, "R"});
    EXPECT_EQ(Partial.Status, 0) << Partial.Err;
    EXPECT_NE(
        Partial.Out.find("\n(a partial list: the job records are being rebuilt after an unclean stop: 0 of "
                         "11 jobs read (0%))\n"),
        std::string::npos)
        << Partial.Out;
    EXPECT_EQ(Partial.Out.find("(the whole list)"), std::string::npos) << Partial.Out;
    EXPECT_EQ(Partial.Out.find("LP000003"), std::string::npos) << Partial.Out;
    // A job deleted before the rebuild came to it is deleted, and the
    // service takes that.
    const KvRunResult Deleted = KvRunTool({"job", "action", Folder.QueueFinal() + "/LP000003.Con", "delete"});
    EXPECT_EQ(Deleted.Status, 0) << Deleted.Out << Deleted.Err;
    EXPECT_EQ(Deleted.Out, "Deleted job LP000003: its files are gone.\n") << Deleted.Err;
    Finished.erase("LP000003");

    // Let go, the rebuild reads on: every job has its record, the new one too.
    Hung.reset();
    const auto Recorded = [&] {
        std::set<std::string> Jobs;
        for (const auto& Record : TJobsDb::ReadAll(Folder.JobsDbFile(), Folder.JobsDbLockFile()))
            Jobs.insert(Record.first);
        return Jobs;
    };
    ASSERT_TRUE(KvWaitUntil(
        [&] {
            const std::set<std::string> Jobs = Recorded();
            return Jobs.count(Job) &&
                   std::includes(Jobs.begin(), Jobs.end(), Finished.begin(), Finished.end());
        },
        [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    // Through, the list is whole again, without the deleted job.
    std::string Whole;
    ASSERT_TRUE(KvWaitUntil([&] {
        Whole = KvRunTool({"monitor", Base, "R"}).Out;
        return Whole.find("\n(the whole list)\n") != std::string::npos;
    })) << Whole;
    EXPECT_EQ(Whole.find("LP000003"), std::string::npos) << Whole;
    EXPECT_FALSE(Recorded().count("LP000003"));
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// After a crash the service listens and acknowledges jobs before it has read
// the jobs that wait in Queue/Mail or Queue/Work: their control files are
// read beside the running service. Each case holds that reading with a job
// whose control file lies on a mount that never answers; once the mount goes,
// the job is read, and it and the job received meanwhile have their records.
TEST(Mailer, AfterACrashTheListenerOpensBeforeTheMailAndWorkQueuesAreRead) {
    struct TCase {
        const char* Queue;
        const char* StatCode;
    };
    for (const TCase& C : {TCase{"Mail", "1M"}, TCase{"Work", "1K"}}) {
        SCOPED_TRACE(C.Queue);
        KvTempDir Dir;
        const int Port = FreeLpdPort();
        WriteSettings(Dir, Port);
        const KvBaseFolder Folder(Dir.Path("base"));
        const std::string Waiting = "LP000500";
        const std::string Con = Folder.Root() + "/Queue/" + C.Queue + "/" + Waiting + ".Con";
        Dir.Write("base/Queue/" + std::string(C.Queue) + "/" + Waiting + ".Con",
                  "[LPD]\r\nHOST=as400\r\nQUEUE=PRT01\r\nUSER=alice\r\n[WORK]\r\nSTATCODE=" +
                      std::string(C.StatCode) + "\r\n");
        // The mount goes first, so that a service that waits on it can end.
        std::unique_ptr<TMailer> Held;
        std::unique_ptr<THungMount> Hung;
        std::string Job;
        StartWhileAControlFileHangs(Dir, Port, Con, Hung, Held, Job);
        if (!Hung->Active())
            GTEST_SKIP() << "the mount that holds the reading needs root and /dev/fuse";
        if (HasFatalFailure())
            return;
        TMailer& Mailer = *Held;
        EXPECT_TRUE(THungMount::Waits(Mailer.Pid()));
        EXPECT_NE(Job, Waiting);

        Hung.reset();
        ASSERT_TRUE(KvWaitUntil(
            [&] {
                std::set<std::string> Jobs;
                for (const auto& Record : TJobsDb::ReadAll(Folder.JobsDbFile(), Folder.JobsDbLockFile()))
                    Jobs.insert(Record.first);
                return Jobs.count(Job) && Jobs.count(Waiting);
            },
            [&] { return !Mailer.Running(); }))
            << Mailer.Log();
        EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
    }
}

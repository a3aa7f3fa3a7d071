// korvel with the real engine: a job sent with rlpr converted while the
// program runs, its job list against korvel-tool jobsdb, a job held from the
// Job menu, the window state it
// leaves in Korvel.ini, a second korvel of the same user, a korvel without
// its engine library and one beside a running korvel-mailer; signals that
// are no stop signals, sent to korvel and the other hosts of the engine.
#include <gtest/gtest.h>

#include <csignal>
#include <string_view>
#include <filesystem>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "components/FormPmain.h"
#include "components/LogForm.h"
#include "components/PinFileForm.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "interactive/EngineHost.h"
#include "interactive/MenuForm.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "jobs/JobDbRecord.h"
#include "platform/KvError.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"
#include "platform/KvTcp.h"
#include "service/ServiceSetup.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/HungMount.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace fs = std::filesystem;

namespace {

// korvel of the build in the background, with a user of the test's own.
class TKorvel : public KvChildProcess {
public:
    TKorvel(const std::string& Program, const std::string& Base, const std::string& OutPath)
        : KvChildProcess(Program, {"--base", Base}, OutPath, 2) {}
};

// Triggers Item of the Job menu and confirms the job's properties dialog
// it opens.
void TriggerConfirmed(TMenuForm& Form, QAction* Item) {
    TLogForm* View = Form.LogView();
    QTimer::singleShot(0, View, [View] {
        if (View->PropDialog()->isVisible())
            View->PropDialog()->BnOK()->click();
    });
    Item->trigger();
}

class KorvelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Port, 0);
        WriteSettings(Dir, Port);
        TPinFile Ini(KvBaseFolder(Base).SettingsFile());
        Ini.WriteBool("LPD", "AUTO", true);
        Ini.UpdateFile();
        PrepareBaseFolder(Base, KvStageFolder());
    }
    // Sends one page of SCS ("Hello, Korvel", new line, form feed) as alice,
    // from a file of the name Name (the spooled file's name rlpr gives).
    KvRunResult TrySend(const std::string& Name = "report.txt") {
        const std::string File = Dir.Write("in/" + Name, KvUnhex("00 C885939396 6B40 D29699A58593 15 0C"));
        return KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P", "PRT01", "-N", "-U",
                              "alice", File});
    }
    void Send(const std::string& Name = "report.txt") {
        // The status view shows the engine running before its listener is open.
        ASSERT_TRUE(KvWaitForListener(Port));
        const KvRunResult Sent = TrySend(Name);
        ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    }
    // Jobs are mailed to one address and e-mailing is not started, so a job
    // waits in Queue/Mail; the list shows the folders of waiting jobs too.
    void KeepMailWaiting() {
        TPinFile Ini(KvBaseFolder(Base).SettingsFile());
        Ini.WriteString("SMTP", "DEFAULTADDRESS", "ops@example.com");
        Ini.WriteBool("SMTP", "AUTOACTIVE", false);
        Ini.WriteString(SecLoggerForm, "CB1", "1");
        Ini.WriteString(SecLoggerForm, "CB2", "1");
        Ini.UpdateFile();
    }
    // Starts the engine from the window, sends one job and waits until the
    // status view counts it converted.
    void StartAndConvertOne(TMenuForm& Form) {
        ASSERT_TRUE(Form.Start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, MailerWaitMs));
        Send();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().Counter(2) == 1; }, MailerWaitMs));
    }
    std::vector<std::string> FinalPdfs() const {
        std::vector<std::string> Out;
        for (const std::string& Name : KvListFolderFiles(KvBaseFolder(Base).QueueFinal()))
            if (Name.size() > 4 && Name.substr(Name.size() - 4) == ".pdf")
                Out.push_back(Name);
        return Out;
    }
    std::string SocketPath() const { return Dir.Path("config/Korvel/") + InteractiveMutexName + ".sock"; }

    KvTempDir Dir;
    TTestUser User{Dir};
    const std::string Base = Dir.Path("base");
    const int Port = FreeLpdPort();
};

// The job list's rows, each as its record's lines, sorted by job.
std::vector<std::vector<std::string>> GridRecords(TMenuForm& Form) {
    std::vector<std::vector<std::string>> Out;
    const TSpoolGridRows& Rows = Form.LogView()->Grid()->Rows();
    for (int I = 0; I < Rows.rowCount(); ++I) {
        std::vector<std::string> Lines;
        for (int L = 0; L < JOBREC_LINES; ++L)
            Lines.emplace_back(Rows.Field(L, I));
        Out.push_back(Lines);
    }
    std::sort(Out.begin(), Out.end(),
              [](const auto& A, const auto& B) { return A[JOBREC_JOBNAME_KEY] < B[JOBREC_JOBNAME_KEY]; });
    return Out;
}

// The records korvel-tool jobsdb reads from the database, in the same shape.
std::vector<std::vector<std::string>> DatabaseRecords(const std::string& Base) {
    std::vector<std::vector<std::string>> Out;
    const KvRunResult Keys = KvRunTool({"jobsdb", "--base", Base});
    EXPECT_EQ(Keys.Status, 0) << Keys.Err;
    for (const QString& Key : QString::fromStdString(Keys.Out).split('\n', Qt::SkipEmptyParts)) {
        const KvRunResult One = KvRunTool({"jobsdb", "--base", Base, Key.toStdString()});
        EXPECT_EQ(One.Status, 0) << One.Err;
        const TSpoolGridRowData Row(One.Out);
        std::vector<std::string> Lines;
        for (int L = 0; L < JOBREC_LINES; ++L)
            Lines.emplace_back(Row.Field(L));
        Out.push_back(Lines);
    }
    return Out;
}

TEST_F(KorvelTest, AutoStartedEngineConvertsAnLpdJobAndTheListShowsTheDatabase) {
    TUiDouble Ui;
    TMenuForm Form(Base, KvStagedBase().Bin());
    ASSERT_TRUE(Form.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, MailerWaitMs));
    Send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FinalPdfs().size() == 1; }, MailerWaitMs));
    // The conversion's message reaches the status view's count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().Counter(2) == 1; }, MailerWaitMs));

    Form.ShowLogView();
    ASSERT_NE(Form.LogView(), nullptr);
    const auto Records = DatabaseRecords(Base);
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(GridRecords(Form), Records);
    EXPECT_EQ(Records[0][JOBREC_USER], "alice");
    EXPECT_TRUE(Ui.Boxes().empty());
}

// Whether the engine's LPD port takes a connection.
bool Listening(int Port) {
    try {
        KvTcpConnect("127.0.0.1", Port);
        return true;
    } catch (const KvError&) {
        return false;
    }
}

// File > Stop after the start the settings ask for, then File > Start and
// File > Stop again: each stop closes the port, and the status view offers
// the command that fits the engine's state.
TEST_F(KorvelTest, FileMenuStopsTheEngineAfterAnAutoStartAndAfterStart) {
    TUiDouble Ui;
    TMenuForm Form(Base, KvStagedBase().Bin());
    ASSERT_TRUE(Form.Start());
    auto* Start = Form.findChild<QAction*>("MiStart");
    auto* Stop = Form.findChild<QAction*>("MiStop");
    const auto ViewButton = [&Form](const char* Name) {
        return Form.StatusView()->findChild<QPushButton*>(Name);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, MailerWaitMs));
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round == 0 ? "after the auto-start" : "after File > Start");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ViewButton("BnStop")->isEnabled(); }, MailerWaitMs));
        EXPECT_FALSE(ViewButton("BnStart")->isEnabled());
        Form.MiFileTopClick();
        ASSERT_TRUE(Stop->isEnabled());
        EXPECT_FALSE(Start->isEnabled());
        Stop->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !Form.Status().IsServiceRunning() && !Form.Engine().Busy(); }, MailerWaitMs));
        EXPECT_FALSE(Listening(Port));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ViewButton("BnStart")->isEnabled(); }, MailerWaitMs));
        EXPECT_FALSE(ViewButton("BnStop")->isEnabled());
        Form.MiFileTopClick();
        ASSERT_TRUE(Start->isEnabled());
        EXPECT_FALSE(Stop->isEnabled());
        if (Round == 1)
            break;
        Start->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, MailerWaitMs));
    }
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes()[0].toStdString();
}

// A start refused for the settings says which setting and value stop it.
TEST_F(KorvelTest, StartWithSettingsNotValidNamesTheSettingAndItsValue) {
    {
        TPinFile Ini(KvBaseFolder(Base).SettingsFile());
        Ini.WriteString("LPD", "PORT", "70000");
        Ini.UpdateFile();
    }
    TUiDouble Ui;
    TMenuForm Form(Base, KvStagedBase().Bin());
    ASSERT_TRUE(Form.Start());
    ASSERT_TRUE(Form.Engine().Ready());
    EXPECT_FALSE(Form.Status().IsServiceRunning()) << "no start from settings that are not valid";
    const size_t Before = Ui.Boxes().size();
    Form.MiFileTopClick();
    Form.findChild<QAction*>("MiStart")->trigger();
    ASSERT_EQ(Ui.Boxes().size(), Before + 1);
    const QString Box = Ui.Boxes().back();
    EXPECT_TRUE(Box.startsWith("The settings are not valid, so the engine cannot start."))
        << Box.toStdString();
    EXPECT_TRUE(Box.contains("[LPD] PORT=70000")) << Box.toStdString();
    EXPECT_FALSE(Form.Status().IsServiceRunning());
}

TEST_F(KorvelTest, JobHeldFromTheJobMenuMovesToHoldAndTheDatabaseShowsIt) {
    KeepMailWaiting();
    TUiDouble Ui;
    TMenuForm Form(Base, KvStagedBase().Bin());
    ASSERT_NO_FATAL_FAILURE(StartAndConvertOne(Form));

    Form.ShowLogView();
    ASSERT_NE(Form.LogView(), nullptr);
    const auto Before = GridRecords(Form);
    ASSERT_EQ(Before.size(), 1u);
    ASSERT_EQ(Before[0][JOBREC_STATCODE], "1M");
    const std::string Job = Before[0][JOBREC_JOBNAME_KEY];
    ASSERT_TRUE(KvFileExists(KvBaseFolder(Base).QueueMail() + "/" + Job + ".Con"));

    // Hold it from the Job menu (acting on the top row); the dialog is confirmed.
    Form.MiSfTopClick();
    auto* Hold = Form.JobMenu()->findChild<QAction*>("MiSfHold");
    ASSERT_TRUE(Hold->isEnabled());
    EXPECT_FALSE(Form.JobMenu()->findChild<QAction*>("MiSfResm")->isVisible()) << "nothing to resume";
    TriggerConfirmed(Form, Hold);

    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Job + ".Con"));
    EXPECT_FALSE(KvFileExists(KvBaseFolder(Base).QueueMail() + "/" + Job + ".Con"));
    const auto Records = DatabaseRecords(Base);
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0][JOBREC_JOBNAME_KEY], Job);
    EXPECT_EQ(Records[0][JOBREC_STATCODE], "2M");
    EXPECT_EQ(GridRecords(Form)[0][JOBREC_STATCODE], "2M");

    // A held job is offered for resuming, no longer for holding.
    Form.MiSfTopClick();
    EXPECT_TRUE(Form.JobMenu()->findChild<QAction*>("MiSfResm")->isVisible());
    EXPECT_FALSE(Hold->isEnabled());
    TLogForm* View = Form.LogView();
    EXPECT_EQ(View->StatusTexts()[3], "Held: 1");
    KvTestScreenshot(View, "korvel-joblist-held.png");

    // Deleted, it is counted nowhere at once, without a refresh.
    auto* Delete = Form.JobMenu()->findChild<QAction*>("MiSfDelt");
    ASSERT_TRUE(Delete->isEnabled());
    TriggerConfirmed(Form, Delete);
    EXPECT_FALSE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Job + ".Con"));
    EXPECT_TRUE(DatabaseRecords(Base).empty());
    EXPECT_EQ(View->StatusTexts()[3], "Held: 0");
    EXPECT_EQ(View->StatusTexts()[2], "Display: 0  from: 0");
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes()[0].toStdString();
}

// A spooled file's name shows as the host wrote it: in UTF-8 from a
// desktop, in its 8-bit text from an IBM i.
TEST_F(KorvelTest, NamesAHostSentShowAsTheHostWroteThem) {
    TUiDouble Ui;
    TMenuForm Form(Base, KvStagedBase().Bin());
    ASSERT_TRUE(Form.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, MailerWaitMs));
    Send("\xC3\x84rger.txt"); // UTF-8 Ä
    Send("\xC4nderung.txt");  // Windows-1252 Ä
    ASSERT_TRUE(QTest::qWaitFor([&] { return FinalPdfs().size() == 2; }, MailerWaitMs));

    Form.ShowLogView();
    TLogForm* View = Form.LogView();
    ASSERT_NE(View, nullptr);
    const TSpoolGridRows& Rows = View->Grid()->Rows();
    std::vector<QString> Shown;
    for (int I = 0; I < Rows.rowCount(); ++I)
        Shown.push_back(Rows.data(Rows.index(I, 0)).toString());
    std::sort(Shown.begin(), Shown.end());
    EXPECT_EQ(Shown, (std::vector<QString>{QString::fromUtf8("\u00C4nderung.txt"),
                                           QString::fromUtf8("\u00C4rger.txt")}));
    KvTestScreenshot(View, "korvel-joblist-names.png");
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes()[0].toStdString();
}

// SIGTERM, and SIGHUP (the session korvel was started from ended), stop
// the engine and end the program cleanly, its window state written.
TEST_F(KorvelTest, StopSignalEndsTheProgramAndLeavesTheWindowStateInTheSettings) {
    const std::string Before = KvReadAll(KvBaseFolder(Base).SettingsFile());
    for (const int Signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(Signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        const size_t Converted = FinalPdfs().size();
        TKorvel Korvel(KvStageProgram("korvel"), Base, Dir.Path("err"));
        // The job goes as soon as the engine listens.
        ASSERT_TRUE(KvWaitUntil([&] { return TrySend().Status == 0; }, [&] { return !Korvel.Running(); }))
            << Korvel.Output();
        ASSERT_TRUE(KvWaitUntil([&] { return FinalPdfs().size() == Converted + 1; },
                                [&] { return !Korvel.Running(); }))
            << Korvel.Output();
        EXPECT_EQ(Korvel.Finish(Signal), 0) << Korvel.Output();

        const TPinFileForm Ini(KvBaseFolder(Base).SettingsFile());
        const std::pair<const char*, const char*> Status[] = {{"WIDTH", "0"}, {"HEIGHT", "0"}, {"MAX", "0"}};
        for (const auto& [Key, Value] : Status)
            EXPECT_EQ(Ini.ReadString(SecStatusForm, Key, ""), Value) << Key;
        const std::pair<const char*, const char*> Logger[] = {
            {"WIDTH", "1000"}, {"HEIGHT", "400"}, {"CB0", "1"}, {"CB1", "0"},         {"CB2", "0"},
            {"CB3", "0"},      {"SORT", "0"},     {"MAX", "0"}, {"FILTERSTATE", "0"},
        };
        for (const auto& [Key, Value] : Logger)
            EXPECT_EQ(Ini.ReadString(SecLoggerForm, Key, ""), Value) << Key;
        // Every other key as it was.
        KvTempDir Scratch;
        const TPinFile Was(Scratch.Write("was.ini", Before));
        for (const std::string& Section : Was.ReadSections())
            for (const std::string& Key : Was.ReadSection(Section))
                EXPECT_EQ(Ini.ReadString(Section, Key, "?"), Was.ReadString(Section, Key, "!"))
                    << Section << " " << Key;
    }
}

// A job's script that sits in a call that does not return (a file removed
// on a file system that does not answer) holds korvel's engine: korvel
// says so (9990) and SIGTERM still ends it within the service manager's
// patience, saying that the job fails at the next start; the next start
// fails the job with its data kept.
TEST_F(KorvelTest, SigtermEndsKorvelWhoseEngineAScriptCallHolds) {
    const std::string Started = Dir.Path("started");
    const std::string Hung = Dir.Path("hung");
    THungMount Mount(Hung);
    KV_ENVIRONMENT_SKIP(Mount.Active() ? "" : "a file system that never answers needs root and FUSE");
    Dir.Write("base/Markup/KorvelScript.lua", "function Event.OnBeginConvert(p, m, j)\n"
                                              "  if j.queue ~= 'HUNG' then return end\n"
                                              "  local f = io.open('" +
                                                  Started +
                                                  "', 'w') f:close()\n"
                                                  "  os.remove('" +
                                                  Hung +
                                                  "/x')\n"
                                                  "end\n");
    {
        TPinFile Ini(KvBaseFolder(Base).SettingsFile());
        Ini.WriteInteger("OTHER", "SCRIPTTIMELIMIT", 1);
        Ini.UpdateFile();
    }
    std::string Job;
    {
        TKorvel Korvel(KvStageProgram("korvel"), Base, Dir.Path("err"));
        ASSERT_TRUE(KvWaitForListener(Port, &Korvel)) << Korvel.Output();
        const std::string File = Dir.Write("in/hung.txt", KvUnhex("00 C885939396 15 0C"));
        const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                                "HUNG", "-N", "-U", "alice", File});
        ASSERT_EQ(Sent.Status, 0) << Sent.Err;
        // The engine gives the call up: the job's log says so.
        const std::string Lpd = KvBaseFolder(Base).QueueLpd();
        ASSERT_TRUE(KvWaitUntil(
            [&] {
                for (const std::string& Name : KvListFolderFiles(Lpd))
                    if (Name.ends_with(".Log") &&
                        KvReadAll(Lpd + "/" + Name).find("has not returned from a call") !=
                            std::string::npos) {
                        Job = Name.substr(0, Name.size() - 4);
                        return true;
                    }
                return false;
            },
            [&] { return !Korvel.Running(); }))
            << Korvel.Output();
        EXPECT_EQ(Korvel.FinishWithin(SIGTERM, std::chrono::seconds(10)), 0) << Korvel.Output();
        EXPECT_NE(Korvel.Output().find(TextEndsHeld), std::string::npos) << Korvel.Output();
    }
    KvChildProcess Host(KvStageProgram("korvel-enginehost"), {"--base", Base}, Dir.Path("host.out"));
    EXPECT_TRUE(Host.WaitForOutput("114 9999 " + Job + " The job's script did not return from a call"))
        << Host.Output();
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueFinal() + "/" + Job + ".lpr"));
    EXPECT_EQ(Host.Finish(SIGTERM), 0) << Host.Output();
}

// SIGUSR1, SIGUSR2 and SIGALRM, which end a program that does not take
// them, stop none of the engine's hosts: each goes on receiving and
// converting jobs and stops on SIGTERM as ever; the service's log notes
// each signal.
TEST_F(KorvelTest, SignalsThatAreNoStopSignalsLeaveEveryHostRunning) {
    struct THostRun {
        const char* Program;
        std::vector<std::string> Args;
        int OutFd;
    };
    const THostRun Hosts[] = {
        {"korvel-mailer", {"--foreground", "--base", Base}, 2},
        {"korvel-enginehost", {"--base", Base, "--service"}, 1},
        {"korvel", {"--base", Base}, 2},
    };
    for (const THostRun& H : Hosts) {
        SCOPED_TRACE(H.Program);
        KvChildProcess Host(KvStageProgram(H.Program), H.Args, Dir.Path(std::string(H.Program) + ".out"),
                            H.OutFd);
        ASSERT_TRUE(KvWaitForListener(Port, &Host)) << Host.Output();
        for (const int Signal : {SIGUSR1, SIGUSR2, SIGALRM})
            ASSERT_EQ(::kill(Host.Pid(), Signal), 0);
        if (std::string_view(H.Program) == "korvel-mailer") {
            for (const char* Name : {"SIGUSR1", "SIGUSR2", "SIGALRM"})
                EXPECT_TRUE(Host.WaitForOutput(std::string(Name) +
                                               " ignored: only SIGTERM and SIGINT stop the program."))
                    << Host.Output();
        }
        const size_t Converted = FinalPdfs().size();
        ASSERT_EQ(TrySend().Status, 0) << Host.Output();
        EXPECT_TRUE(
            KvWaitUntil([&] { return FinalPdfs().size() > Converted; }, [&] { return !Host.Running(); }))
            << Host.Output();
        EXPECT_EQ(Host.Finish(SIGTERM), 0) << Host.Output();
    }
}

TEST_F(KorvelTest, SecondKorvelOfTheUserEndsWhileTheFirstRunsOn) {
    TKorvel First(KvStageProgram("korvel"), Base, Dir.Path("err1"));
    ASSERT_TRUE(KvWaitForFile(SocketPath(), &First)) << First.Output();
    TKorvel Second(KvStageProgram("korvel"), Base, Dir.Path("err2"));
    EXPECT_EQ(Second.Finish(0), 0);
    EXPECT_TRUE(First.Running());
    EXPECT_EQ(First.Finish(SIGTERM), 0) << First.Output();
}

TEST_F(KorvelTest, CopiedWithoutItsEngineLibraryItRunsAndEndsCleanly) {
    fs::create_directories(Dir.Path("copy/bin"));
    const std::string Copy = Dir.Path("copy/bin/korvel");
    fs::copy_file(KvStageProgram("korvel"), Copy);
    TKorvel Korvel(Copy, Base, Dir.Path("err"));
    ASSERT_TRUE(KvWaitForFile(SocketPath(), &Korvel)) << Korvel.Output();
    EXPECT_EQ(Korvel.Finish(SIGTERM), 0) << Korvel.Output();
    // No engine ever ran on the base folder: it made none of its folders.
    EXPECT_FALSE(fs::exists(Base + "/Queue"));
}

TEST_F(KorvelTest, EngineRefusedBesideARunningServiceIsReportedAndTheProgramRunsOn) {
    TMailer Mailer(Base, Dir.Path("mailer"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    {
        TUiDouble Ui;
        TMenuForm Form(Base, KvStagedBase().Bin());
        ASSERT_TRUE(Form.Start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Ui.Boxes().empty(); }, MailerWaitMs));
        EXPECT_TRUE(Ui.Boxes()[0].contains("Another instance of Korvel is running."))
            << Ui.Boxes()[0].toStdString();
        EXPECT_FALSE(Form.Engine().Ready());
        EXPECT_TRUE(Form.StatusView() != nullptr);
    }
    // The program itself: the box stays open until a stop signal closes it, then the program.
    TKorvel Korvel(KvStageProgram("korvel"), Base, Dir.Path("err"));
    ASSERT_TRUE(KvWaitForFile(SocketPath(), &Korvel)) << Korvel.Output();
    EXPECT_EQ(Korvel.Finish(SIGTERM), 0) << Korvel.Output();
    EXPECT_TRUE(Mailer.Running());
}

} // namespace

// On a base folder with its own key and a password written with it, korvel
// reads the same valid settings as its engine, whatever key its process held
// before: the job is secured with the password and held from the Job menu.
TEST_F(KorvelTest, KeyedBaseIsReadWithItsOwnKey) {
    WriteKeyedResources(Base);
    KeepMailWaiting();
    const KvRunResult Set = KvRunTool(
        {"ini", "set", KvBaseFolder(Base).SettingsFile(), "ENCRYPT", "MASTER", "--as", "crypt"}, "Owner pw");
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    UseInstallationKey(KvBaseFolder(KvStageFolder()));

    TUiDouble Ui;
    TMenuForm Form(Base, KvStagedBase().Bin());
    ASSERT_NO_FATAL_FAILURE(StartAndConvertOne(Form));
    Form.ShowLogView();
    ASSERT_NE(Form.LogView(), nullptr);
    const auto Settings = Form.LogView()->JobContext().CurrentIniDesc();
    ASSERT_TRUE(Settings && Settings->Valid);
    EXPECT_EQ(Settings->EncryptMaster, "Owner pw");
    EXPECT_TRUE(Settings->Warnings.empty());

    const auto Before = GridRecords(Form);
    ASSERT_EQ(Before.size(), 1u);
    const std::string Job = Before[0][JOBREC_JOBNAME_KEY];
    const KvRunResult Secured = KvRun("qpdf", {"--show-encryption", "--password=Owner pw",
                                               KvBaseFolder(Base).QueueMail() + "/" + Job + ".pdf"});
    EXPECT_NE(Secured.Out.find("Supplied password is owner password"), std::string::npos) << Secured.Out;

    Form.MiSfTopClick();
    auto* Hold = Form.JobMenu()->findChild<QAction*>("MiSfHold");
    ASSERT_TRUE(Hold->isEnabled());
    TriggerConfirmed(Form, Hold);
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Job + ".Con"));
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Job + ".pdf"));
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes()[0].toStdString();
}

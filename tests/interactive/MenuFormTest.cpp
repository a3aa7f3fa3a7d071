// The interactive program's main window around the stand-in engine: start-up,
// auto start, the views, closing with and without the question, stop
// signals, the configuration program and engine errors that arrive from
// another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "components/PinFileForm.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "engine/EngineTypes.h"
#include "interactive/EngineHost.h"
#include "interactive/MenuForm.h"
#include "service/ServiceSetup.h"
#include "settings/IniDesc.h"
#include "settings/PinFile.h"
#include "tests/interactive/StandIn.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace fs = std::filesystem;

namespace {

class MenuFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Bin);
        fs::create_symlink(SERVER_STANDIN_FULL, Bin + "/libServer.so");
        WriteSettings(Dir, FreeLpdPort());
        PrepareBaseFolder(Base, KvStageFolder());
    }
    void SetKey(const char* Section, const char* Key, const std::string& Value) {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteString(Section, Key, Value);
        File.UpdateFile();
    }
    std::unique_ptr<TMenuForm> Started() {
        auto Form = std::make_unique<TMenuForm>(Base, Bin);
        EXPECT_TRUE(Form->Start());
        return Form;
    }
    void ReportRunning(TMenuForm& Form) {
        Engine.Post(WM_ENGINE_STATE, ecLpd, EngineStateStarted);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, KvWaitLimitMs));
    }
    QAction* Action(TMenuForm& Form, const char* Name) { return Form.findChild<QAction*>(Name); }

    KvTempDir Dir;
    TTestUser User{Dir};
    TUiDouble Ui;
    const std::string Base = Dir.Path("base");
    const std::string Bin = Dir.Path("bin");
    TStandIn Engine{SERVER_STANDIN_FULL};
};

TEST_F(MenuFormTest, StartUpShowsTheStatusViewWithTheEngineReady) {
    auto Form = Started();
    EXPECT_EQ(Engine.Calls(), (TLines{"_Create|" + Base + "|0", "_BuildDataBase",
                                      "_Initialise|" + KvBaseFolder(Base).SettingsFile(), "_PurgeJobs|999|0",
                                      "_UseLock|0", "_UseLock|1", "_UseLock|2", "_UseLock|3"}));
    ASSERT_NE(Form->StatusView(), nullptr);
    EXPECT_EQ(Form->centralWidget()->size(), QSize(StatusClientWidth, StatusClientHeight));
    EXPECT_TRUE(Action(*Form, "MiOpen")->isEnabled());
    EXPECT_FALSE(Action(*Form, "MiStatus")->isEnabled());
    EXPECT_FALSE(Form->JobMenu()->menuAction()->isEnabled());
    EXPECT_EQ(Form->windowTitle(), " Korvel");
    // Without the engine running, the File menu offers Start only.
    Form->MiFileTopClick();
    EXPECT_TRUE(Action(*Form, "MiStart")->isEnabled());
    EXPECT_FALSE(Action(*Form, "MiStop")->isEnabled());
}

TEST_F(MenuFormTest, AutoStartRunsOnceWhenTheStatusViewFirstShows) {
    SetKey("LPD", "AUTO", "1");
    SetKey("SMTP", "AUTOACTIVE", "1");
    auto Form = Started();
    EXPECT_EQ(Engine.Count("_Start|1"), 1);
    EXPECT_EQ(Engine.Count("_SndJob|held"), 1);
    Form->ShowLogView();
    Form->ShowStatusView();
    EXPECT_EQ(Engine.Count("_Start"), 1);
}

TEST_F(MenuFormTest, CancelledCloseKeepsTheEngineRunningAndOkStopsItAndSavesTheState) {
    auto Form = Started();
    ReportRunning(*Form);
    Ui.Answers = {IDCANCEL};
    QSignalSpy Finished(Form.get(), &TMenuForm::Finished);
    Form->close();
    EXPECT_EQ(Ui.Boxes(), (std::vector<QString>{"The Korvel engine is running. Stop it and close Korvel?"}));
    EXPECT_EQ(Engine.Count("_Stop"), 0);
    EXPECT_TRUE(Form->isVisible());

    Engine.Control("stopfalse", 2);
    Ui.Answers = {IDOK};
    Form->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, KvWaitLimitMs));
    EXPECT_EQ(Engine.Count("_Stop"), 3);
    EXPECT_EQ(Engine.Calls().back(), "_ReorgDataBase");
    Form.reset();
    EXPECT_EQ(Engine.Calls().back(), "_Destroy");

    const TPinFileForm Ini(KvBaseFolder(Base).SettingsFile());
    EXPECT_EQ(Ini.ReadString(SecStatusForm, "WIDTH", ""), "0");
    EXPECT_EQ(Ini.ReadString(SecStatusForm, "HEIGHT", ""), "0");
    EXPECT_EQ(Ini.ReadString(SecStatusForm, "MAX", ""), "0");
    EXPECT_EQ(Ini.ReadString(SecLoggerForm, "WIDTH", ""), "1000");
    EXPECT_EQ(Ini.ReadString(SecLoggerForm, "FILTERSTATE", ""), "0");
    EXPECT_TRUE(Ini.SectionExists("SMTP"));
}

TEST_F(MenuFormTest, StopSignalClosesWithoutAskingOnceTheStartIsOver) {
    auto Form = Started();
    ReportRunning(*Form);
    QSignalSpy Finished(Form.get(), &TMenuForm::Finished);
    Form->Shutdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, KvWaitLimitMs));
    EXPECT_TRUE(Ui.Boxes().empty());
    EXPECT_EQ(Engine.Count("_Stop"), 1);
}

TEST_F(MenuFormTest, WithoutTheLibraryTheProgramRunsAndClosesWithoutEngineCalls) {
    fs::remove(Bin + "/libServer.so");
    auto Form = Started();
    EXPECT_FALSE(Action(*Form, "MiOpen")->isEnabled());
    Form->MiFileTopClick();
    EXPECT_FALSE(Action(*Form, "MiStart")->isEnabled());
    QSignalSpy Finished(Form.get(), &TMenuForm::Finished);
    Form->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, KvWaitLimitMs));
    Form.reset();
    EXPECT_TRUE(Engine.Calls().empty());
    EXPECT_TRUE(Ui.Boxes().empty());
}

TEST_F(MenuFormTest, GeneralErrorFromAnEngineThreadShowsItsBoxThenStops) {
    auto Form = Started();
    ReportRunning(*Form);
    Engine.Control("stopfalse", 1);
    std::thread Sender([this] {
        Engine.Send(SRVMSG_ENGINE, EVENTTYPE_ERROR, ecGeneral, 106, 9999, "Disk full.", nullptr, nullptr);
    });
    Sender.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Status().IsServiceRunning(); }, KvWaitLimitMs));
    ASSERT_EQ(Ui.Boxes().size(), 1u);
    EXPECT_EQ(Ui.Boxes()[0], "The engine reported an error.\nGeneral\nError 9999: Disk full.");
    EXPECT_EQ(Engine.Count("_Stop"), 2);
    // The stop came after the send had returned.
    const TLines Calls = Engine.Calls();
    EXPECT_EQ(std::find(Calls.begin(), Calls.end(), "send<") + 1,
              std::find(Calls.begin(), Calls.end(), "_Stop"));
    EXPECT_FALSE(Form->Engine().Busy());
}

// A job's script that sits in a call that does not return holds the engine
// (9990): the stop after its box gives up, the window answers again, and
// Close, File > Exit and a stop signal each end the program without the
// engine's end (no reorganisation, no _Destroy).
TEST_F(MenuFormTest, EngineHeldByAScriptCallStopsNothingAndTheProgramCanBeLeft) {
    enum class TLeave { Close, Exit, Signal };
    const std::pair<const char*, TLeave> Cases[] = {
        {"Close", TLeave::Close}, {"File > Exit", TLeave::Exit}, {"stop signal", TLeave::Signal}};
    for (const auto& [Name, Leave] : Cases) {
        SCOPED_TRACE(Name);
        Engine.Reset();
        Ui.Answers.clear();
        const size_t Boxes = Ui.Boxes().size();
        auto Form = Started();
        ReportRunning(*Form);
        // The engine never agrees to stop.
        Engine.Control("stopfalse", 1 << 30);
        std::thread Sender([this] {
            Engine.Send(SRVMSG_ENGINE, EVENTTYPE_ERROR, ecGeneral, 106, ErrScriptCallLost,
                        "LP000001: The job's script has not returned from a call.", nullptr, nullptr);
        });
        Sender.join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ui.Boxes().size() == Boxes + 1 && !Form->Engine().Busy(); },
                                    KvWaitLimitMs));
        EXPECT_TRUE(Form->Engine().Held());
        EXPECT_FALSE(Form->Status().IsServiceRunning());
        // The window answers; the engine can be neither started nor stopped again.
        auto* FileMenu = Form->findChild<QMenu*>("MiFileTop");
        ASSERT_NE(FileMenu, nullptr);
        EXPECT_TRUE(FileMenu->menuAction()->isEnabled());
        Form->MiFileTopClick();
        EXPECT_FALSE(Action(*Form, "MiStart")->isEnabled());
        EXPECT_FALSE(Action(*Form, "MiStop")->isEnabled());

        QSignalSpy Finished(Form.get(), &TMenuForm::Finished);
        if (Leave == TLeave::Signal) {
            Form->Shutdown();
        } else {
            // Cancel keeps the window; OK ends the program.
            Ui.Answers = {IDCANCEL};
            Leave == TLeave::Exit ? Action(*Form, "MiExit")->trigger() : static_cast<void>(Form->close());
            EXPECT_TRUE(Form->isVisible());
            Ui.Answers = {IDOK};
            Leave == TLeave::Exit ? Action(*Form, "MiExit")->trigger() : static_cast<void>(Form->close());
            ASSERT_EQ(Ui.Boxes().size(), Boxes + 3);
            EXPECT_EQ(Ui.Boxes().back(), QString(TextCloseHeldQuestion));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, KvWaitLimitMs));
        Form.reset();
        EXPECT_EQ(Engine.Count("_ReorgDataBase"), 0);
        EXPECT_EQ(Engine.Count("_Destroy"), 0);
        EXPECT_EQ(Engine.Count("_Start"), 0) << "no start from the auto start";
    }
}

TEST_F(MenuFormTest, StartWithInvalidSettingsShowsTheSettingsBox) {
    auto Form = Started();
    Engine.Reset();
    fs::remove(KvBaseFolder(Base).SettingsFile());
    std::ofstream(KvBaseFolder(Base).SettingsFile()) << "[LPD]\r\nPORT=515\r\n";
    Form->ApplySettings(TIniDesc(KvBaseFolder(Base).SettingsFile()));
    bool Result = true;
    Form->StartEngine(Result);
    EXPECT_FALSE(Result);
    EXPECT_TRUE(Engine.Calls().empty());
    ASSERT_EQ(Ui.Boxes().size(), 1u);
    // The reason the settings reader gives, which names the file.
    EXPECT_TRUE(Ui.Boxes()[0].contains(QString::fromStdString(Base + "/Korvel.ini has incorrect format.")))
        << Ui.Boxes()[0].toStdString();
}

TEST_F(MenuFormTest, MailMenuFollowsTheMailStep) {
    auto Form = Started();
    ReportRunning(*Form);
    Engine.Post(WM_ENGINE_STATE, ecMail, EngineStateStarted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Status().IsMailActive(); }, KvWaitLimitMs));
    Form->MiMailTopClick();
    EXPECT_TRUE(Action(*Form, "MiPause")->isEnabled());
    EXPECT_FALSE(Action(*Form, "MiContinue")->isEnabled());
    Engine.Reset();
    Engine.Control("stopmailfalse", 1);
    Form->MiPauseClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Engine().Busy(); }, KvWaitLimitMs));
    Form->MiContinueClick();
    EXPECT_EQ(Engine.Calls(), (TLines{"_StopMail", "_StopMail", "_StartMail", "_SndJob|held"}));
    // Auto e-mailing is switched in memory only.
    const bool Auto = Form->Engine().Settings.AutoMail;
    Form->MiAutoClick();
    EXPECT_NE(Form->Engine().Settings.AutoMail, Auto);
}

TEST_F(MenuFormTest, ConfigurationProgramRunsWithArgumentsAndAChangedFileIsReadAgain) {
    std::ofstream(Bin + "/korvel-opt") << "";
    auto Form = Started();
    Engine.Reset();
    Form->MiConfigClick();
    ASSERT_EQ(Ui.Calls.size(), 1u);
    EXPECT_EQ(Ui.Calls[0].Text, QString::fromStdString(Bin + "/korvel-opt"));
    EXPECT_EQ(Ui.Calls[0].Caption, QString::fromStdString("--base " + Base + " 0"));
    EXPECT_FALSE(Action(*Form, "MiConfig")->isEnabled());
    Ui.Running[0]();
    EXPECT_TRUE(Action(*Form, "MiConfig")->isEnabled());
    EXPECT_EQ(Engine.Count("_Initialise"), 0);

    Form->MiConfigClick();
    const std::string Ini = KvBaseFolder(Base).SettingsFile();
    fs::last_write_time(Ini, fs::last_write_time(Ini) + std::chrono::hours(1));
    Ui.Running[1]();
    EXPECT_EQ(Engine.Calls(), (TLines{"_Initialise|" + Ini}));

    Form->MiMarkupClick();
    EXPECT_EQ(Ui.Calls.back().Caption, QString::fromStdString("--base " + Base + " 1"));
    fs::last_write_time(Ini, fs::last_write_time(Ini) + std::chrono::hours(1));
    Ui.Running[2]();
    EXPECT_EQ(Engine.Count("_Initialise"), 1);
}

TEST_F(MenuFormTest, JobListReadsTheDatabaseUnderItsLockAndTheViewsSwitch) {
    auto Form = Started();
    Engine.Reset();
    Form->ShowLogView();
    ASSERT_NE(Form->LogView(), nullptr);
    EXPECT_EQ(Form->StatusView(), nullptr);
    EXPECT_EQ(Engine.Calls(), (TLines{"_SynchDataBase|held"}));
    EXPECT_TRUE(Form->JobMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(Action(*Form, "MiStatus")->isEnabled());
    Form->resize(700, 500);
    Form->WMSwitchView(SwitchToStatus);
    EXPECT_EQ(Form->LogView(), nullptr);
    EXPECT_EQ(Form->Geometry().LogWidth, 700);
    EXPECT_FALSE(Form->JobMenu()->menuAction()->isEnabled());
}

TEST_F(MenuFormTest, SecondInstanceOfTheUserEndsAndLoadsNoEngine) {
    auto First = Started();
    Engine.Reset();
    TMenuForm Second(Base, Bin);
    EXPECT_FALSE(Second.Start());
    EXPECT_TRUE(Engine.Calls().empty());
}

TEST_F(MenuFormTest, ViewsAreSavedAsPicturesWhenFirstShown) {
    KvTempDir Pictures;
    qputenv("KORVEL_SCREENSHOTS", QByteArray::fromStdString(Pictures.Root()));
    auto Form = Started();
    Form->ShowLogView();
    qunsetenv("KORVEL_SCREENSHOTS");
    const QImage Status(QString::fromStdString(Pictures.Path("korvel-status.png")));
    EXPECT_EQ(Status.size(), QSize(StatusClientWidth, StatusClientHeight));
    EXPECT_FALSE(QImage(QString::fromStdString(Pictures.Path("korvel-joblist.png"))).isNull());
    // Pictures for the documentation, from the same views.
    KvTestScreenshot(Form->LogView(), "korvel-joblist.png");
    Form->ShowStatusView();
    KvTestScreenshot(Form->StatusView(), "korvel-status.png");
}

} // namespace

// The monitor's main window in the test's own process: against the scripted
// service, without a service, and its rules on tables.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QPushButton>
#include <QTest>

#include "components/AboutBox.h"
#include "components/SimpleTrayIcon.h"
#include "components/StatsPanel.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "monitor/MenuForm.h"
#include "monitor/PipeClient.h"
#include "platform/KvTcp.h"
#include "tests/monitor/FakeService.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Finds a menu action by its object name among the form's children; it returns null when no child
// has that name.
QAction* Action(TSMenuForm& Form, const char* Name) { return Form.findChild<QAction*>(Name); }

// Reads the picture index of one stage's panel; the status view must already be open, since
// StatusView() is dereferenced without a check.
int Picture(TSMenuForm& Form, int Category) { return Form.StatusView()->PanelOf(Category)->PictureIndex(); }

// The caption expected on the window and on message boxes: a leading space, then the local host
// name in parentheses.
std::string Caption() { return " Korvel Client (" + KvHostName() + ")"; }

} // namespace

TEST(MenuForm, TheStatusViewShowsTheStatesAndCountersTheServiceSent) {
    // The counter string holds valid and error pairs for the four stages in the order of Stages
    // below, so LPD has 3 valid and 1 error; the state list gives one state per stage in the same
    // order.
    TAttached M("3 1 7 0 2 0 1 1 ", "2,6,3,4");
    TSMenuForm& Form = M.Form;
    ASSERT_TRUE(Form.Start());
    // Without a notification area the view shows at once.
    ASSERT_NE(Form.StatusView(), nullptr);
    EXPECT_EQ(Form.windowTitle().toStdString(), Caption());
    // The states arrive over the socket after Start returns, so the test waits for the mail panel;
    // the checks that follow assume the other states came with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Picture(Form, ecMail) == 1; }));
    EXPECT_EQ(Picture(Form, ecLpd), 2);        // ready
    EXPECT_EQ(Picture(Form, ecConversion), 7); // busy in the service
    EXPECT_EQ(Picture(Form, ecKeep), 2);       // last job done
    const std::pair<int, int> Counts[] = {{3, 1}, {7, 0}, {2, 0}, {1, 1}};
    const int Stages[] = {ecLpd, ecConversion, ecKeep, ecMail};
    for (int I = 0; I < 4; ++I) {
        const TStatsPanel* Panel = Form.StatusView()->PanelOf(Stages[I]);
        // Valid and error counts are compared as a pair, so a failure prints both numbers and the
        // stage's value.
        EXPECT_EQ(std::make_pair(Panel->Valid(), Panel->Error()), Counts[I]) << Stages[I];
    }
    // Index 0 is the icon of a running service; without a service the icon is expected at index 1.
    EXPECT_EQ(Form.Tray().StaticIndex(), 0);
    EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - started");
    EXPECT_TRUE(Form.StatusView()->findChild<QPushButton*>("BnReset")->isEnabled());
    EXPECT_TRUE(M.Ui.Boxes().empty());
}

TEST(MenuForm, PauseAndContinueWaitForTheServicesAcknowledgement) {
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2");
    TSMenuForm& Form = M.Form;
    ASSERT_TRUE(Form.Start());
    // The menu check below relies on the status already reporting mail as active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsMailActive(); }));
    const QString Key = M.Key();

    // The mail menu offers Pause while mail runs.
    Form.MiMailTopClick();
    EXPECT_TRUE(Action(Form, "MiPause")->isEnabled());
    EXPECT_FALSE(Action(Form, "MiContinue")->isEnabled());
    // The menus stay disabled until the reply came.
    Action(Form, "MiPause")->trigger();
    // The whole mail menu is disabled right after the trigger, before any reply can have come.
    EXPECT_FALSE(Action(Form, "MiMailTop")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action(Form, "MiMailTop")->isEnabled(); }));
    Form.MiContinueClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action(Form, "MiMailTop")->isEnabled(); }));
    // Each command is logged as its letter followed by the form's key; one N and one M show that
    // each of the two clicks sent its command once.
    EXPECT_EQ(M.Service.Starting("command N" + Key).size(), 1);
    EXPECT_EQ(M.Service.Starting("command M" + Key).size(), 1);

    // Reset asks for new counters without waiting.
    QTest::mouseClick(Form.StatusView()->findChild<QPushButton*>("BnReset"), Qt::LeftButton);
    // WaitFor is used here rather than Starting, because nothing waits for a reply and the command
    // may still be on its way.
    EXPECT_TRUE(M.Service.WaitFor("command Z" + Key));
    EXPECT_TRUE(M.Ui.Boxes().empty());
}

TEST(MenuForm, AnUnansweredCommandEndsAsASocketFailureWithOneWarning) {
    // The third argument, "N", goes with this test's expectation that N commands stay unanswered.
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2", "N");
    TSMenuForm& Form = M.Form;
    // A 300 ms limit keeps the timeout well inside qWaitFor's five-second default.
    Form.FSetReplyTimeoutMs(300);
    ASSERT_TRUE(Form.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }));
    // Two commands wait; the first one's time limit ends both, with one warning.
    std::vector<char> Letters;
    // The reply callback ignores the text and records only the letter it gets.
    const auto Reply = [&Letters](char Letter, const std::string&) { Letters.push_back(Letter); };
    EXPECT_TRUE(Form.SendCommand('N', Reply));
    EXPECT_TRUE(Form.SendCommand('N', Reply));
    // Both commands are pending before any time limit ends.
    EXPECT_EQ(Form.PendingCount(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Letters.empty(); }));
    // '9' is the failure letter; both pending callbacks get it from the one timeout.
    EXPECT_EQ(Letters, (std::vector<char>{'9', '9'}));
    EXPECT_EQ(Form.PendingCount(), 0u);
    EXPECT_EQ(M.Ui.Boxes(),
              (std::vector<QString>{"KorvelMailer service data-pipe reported error: timed out"}));
    EXPECT_EQ(M.Ui.Calls[0].Caption.toStdString(), Caption());
    EXPECT_EQ(M.Ui.Calls[0].Flags, MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

TEST(MenuForm, WithoutTheServiceTheIconShowsDisconnectedAndTheHintStopped) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TUiDouble Ui;
    TSMenuForm Form(Dir.Path("base"));
    ASSERT_TRUE(Form.Start());
    // The form learns that there is no service only after it tries to connect, so the icon is
    // awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Tray().StaticIndex() == 1; }));
    EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - stopped");
    EXPECT_FALSE(Form.Status().Disconnected()); // all stages stopped clears it
    EXPECT_TRUE(Ui.Boxes().empty());
    // A command finds nobody and says nothing; its reply is a failure, at once.
    char Letter = 0;
    // SendCommand returns false and calls the reply callback before it returns, so Letter is
    // already set on the next line.
    EXPECT_FALSE(Form.SendCommand('N', [&Letter](char L, const std::string&) { Letter = L; }));
    EXPECT_EQ(Letter, '9');
    EXPECT_EQ(Form.PendingCount(), 0u);
    EXPECT_TRUE(Ui.Boxes().empty());
}

struct PipeErrorCase {
    const char* Name;
    bool Running;
    int Pipe;
    int Errno;
    const char* Warning; // "" for none
};

// The table shows that control-pipe connection failures stay silent even while running, that
// broken or unconnected data pipes are silent once stopped, and that a message that is too long
// warns even after the stop.
TEST(MenuForm, SocketFailuresWarnOnlyWhereTheyMeanSomething) {
    // clang-format off
    const PipeErrorCase Cases[] = {
        {"control: nobody there", true, PipeControl, ENOENT, ""},
        {"control: nobody listening", true, PipeControl, ECONNREFUSED, ""},
        {"control: timed out", true, PipeControl, ETIMEDOUT, ""},
        {"control: busy", true, PipeControl, EAGAIN, ""},
        {"data: broken while running", true, PipeData, EPIPE,
         "KorvelMailer service data-pipe reported error: connection broken (Broken pipe)"},
        {"data: broken after the stop", false, PipeData, EPIPE, ""},
        {"data: not connected after the stop", false, PipeData, ENOTCONN, ""},
        {"data: message too long", false, PipeData, EMSGSIZE,
         "KorvelMailer service data-pipe reported error: message too long (Message too long)"},
        {"control: refused account", true, PipeControl, EACCES,
         "KorvelMailer service control-pipe reported error: access denied (Permission denied)"},
        // Errno values are no error codes of another system: an I/O error
        // is no refused access, and a machine off the network is no lost
        // file server that would take the monitor offline.
        {"data: an I/O error", true, PipeData, EIO,
         "KorvelMailer service data-pipe reported error: failed (Input/output error)"},
        {"data: off the network", true, PipeData, ENONET,
         "KorvelMailer service data-pipe reported error: failed (Machine is not on the network)"},
        {"control: a remote I/O error", true, PipeControl, EREMOTEIO,
         "KorvelMailer service control-pipe reported error: failed (Remote I/O error)"},
    };
    // clang-format on
    KvTempDir Dir;
    TTestUser User(Dir);
    TSMenuForm Form(Dir.Path("base"));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A fresh UI double for each case, so Boxes() holds only this case's warnings.
        TUiDouble Ui;
        // Form is shared by all cases, so each case sets the LPD stage to 2 (running) or 1 and
        // clears the disconnected flag, so that every case starts from the same status.
        Form.Status().Update(SRVMSG_ENGINE, 225, ecLpd, C.Running ? 2 : 1);
        Form.Status().FSetDisconnected(false);
        Form.WMPipeError(C.Pipe, PipeErrorOfErrno(C.Errno));
        EXPECT_EQ(Ui.Boxes(),
                  std::string(C.Warning).empty() ? std::vector<QString>{} : std::vector<QString>{C.Warning});
        // None of these errno values takes the monitor offline, unlike EHOSTDOWN in the next test.
        EXPECT_TRUE(Form.HostOnline());
    }
}

TEST(MenuForm, ALostComputerTakesTheMonitorOfflineOnce) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TUiDouble Ui;
    TSMenuForm Form(Dir.Path("base"));
    // The counters are set to non-zero values so that the check of Counter(0) shows that going
    // offline clears them.
    Form.Status().ParseCounters("5 0 5 0 5 0 5 0 ");
    Form.ShowStatusView();
    Form.WMPipeError(PipeData, PipeErrorOfErrno(EHOSTDOWN));
    EXPECT_FALSE(Form.HostOnline());
    EXPECT_EQ(Form.StatusView(), nullptr);
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Form.Status().Counter(0), 0);
    EXPECT_EQ(Form.Tray().StaticIndex(), 1);
    EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Client - has lost connection to: " + KvHostName());
    // A second network failure while already offline adds no box; the first one produced none
    // either.
    Form.WMPipeError(PipeData, PipeErrorOfErrno(EHOSTUNREACH));
    EXPECT_TRUE(Ui.Boxes().empty());
    // Offline, the icon's menu keeps only Exit.
    Form.MuPopupPopup();
    EXPECT_FALSE(Action(Form, "MpStatus")->isEnabled());
    EXPECT_FALSE(Action(Form, "MpAbout")->isEnabled());
    EXPECT_TRUE(Action(Form, "MpExit")->isEnabled());
}

TEST(MenuForm, UnexpectedRepliesAndTheStopSayWhatHappened) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TUiDouble Ui;
    TSMenuForm Form(Dir.Path("base"));
    // '9' gives no box, 2 gives the stopping message, and any other letter gives its character
    // code in decimal: 'R' is 82.
    Form.ShowReplyError('9');
    Form.ShowReplyError(2);
    Form.ShowReplyError('R');
    EXPECT_EQ(Ui.Boxes(), (std::vector<QString>{"KorvelMailer service is stopping.",
                                                "KorvelMailer service responded with unexpected value: 82"}));
}

TEST(MenuForm, TheSettingsProgramStartsBesideTheMonitorAndAChangeReloadsTheService) {
    KvTempDir Bin;
    Bin.Write("korvel-opt", "#!/bin/sh\n");
    // The fourth argument points the form at Bin, where a stub korvel-opt script was written.
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2", "", Bin.Root());
    TSMenuForm& Form = M.Form;
    const std::string Ini = M.Dir.Write("base/Korvel.ini", "[SMTP]\r\nSERVER=mail\r\n");
    ASSERT_TRUE(Form.Start());
    const QString Key = M.Key();
    // Touch moves the settings file's modification time five seconds forward, so the form sees a
    // change when the program ends.
    const auto Touch = [&] {
        std::filesystem::last_write_time(Ini,
                                         std::filesystem::last_write_time(Ini) + std::chrono::seconds(5));
    };

    // Unchanged settings: the service is not told.
    Action(Form, "MiConfig")->trigger();
    ASSERT_EQ(M.Ui.Running.size(), 1u);
    // The UI double records the started program's path in Text and its arguments in Caption.
    EXPECT_EQ(M.Ui.Calls.back().Text.toStdString(), Bin.Root() + "/korvel-opt");
    EXPECT_EQ(M.Ui.Calls.back().Caption.toStdString(), "--base " + M.Base + " 2");
    EXPECT_FALSE(Action(Form, "MiConfig")->isEnabled());
    // Running holds one callback per started program; calling it stands for that program ending.
    M.Ui.Running[0]();
    EXPECT_TRUE(Action(Form, "MiConfig")->isEnabled());

    // Changed settings: reload.
    Action(Form, "MiConfig")->trigger();
    // The settings change while the program still runs, between its start and its end.
    Touch();
    M.Ui.Running[1]();
    EXPECT_TRUE(M.Service.WaitFor("command I" + Key));

    // Markups: mode 3, and the service is never told.
    Action(Form, "MiMarkup")->trigger();
    EXPECT_EQ(M.Ui.Calls.back().Caption.toStdString(), "--base " + M.Base + " 3");
    Touch();
    M.Ui.Running[2]();
    // Still only the one reload, from the configuration run.
    EXPECT_EQ(M.Service.Starting("command I").size(), 1);
    EXPECT_TRUE(M.Ui.Boxes().empty());
}

TEST(MenuForm, WithoutTheSettingsProgramAWarningSaysSo) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TUiDouble Ui;
    // The bin folder given here holds no korvel-opt.
    TSMenuForm Form(Dir.Path("base"), Dir.Path("bin"));
    Action(Form, "MiConfig")->trigger();
    ASSERT_EQ(Ui.Boxes().size(), 1u);
    EXPECT_EQ(Ui.Boxes()[0].toStdString(),
              "The configuration program cannot be found: " + Dir.Path("bin/korvel-opt"));
    EXPECT_TRUE(Action(Form, "MiConfig")->isEnabled());
}

TEST(MenuForm, AboutShowsOneBoxWithTheVersionLine) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TSMenuForm Form(Dir.Path("base"));
    Form.MiAboutClick();
    ASSERT_NE(Form.AboutBox(), nullptr);
    TAboutBox* First = Form.AboutBox();
    EXPECT_EQ(First->VersionText, Form.VersionLine());
    EXPECT_NE(Form.VersionLine().find(", "), std::string::npos);
    Form.MiAboutClick();
    // A second click brings back the same box rather than opening another.
    EXPECT_EQ(Form.AboutBox(), First);
    First->close();
    // The pointer clears only after the close is handled in the event loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form.AboutBox() == nullptr; }));
}

TEST(MenuForm, TheStoredPositionOfTheStatusViewIsUsedWhenItLiesOnTheScreen) {
    KvTempDir Dir;
    TTestUser User(Dir);
    // The stored LEFT of -5 lies off the screen and is replaced by 0, while TOP 40 is kept, as
    // PositionRule states.
    Dir.Write("config/Korvel/FormSet.ini", "[StatusForm]\r\nTOP=40\r\nLEFT=-5\r\n");
    TSMenuForm Form(Dir.Path("base"));
    Form.ShowStatusView();
    EXPECT_EQ(Form.pos(), QPoint(0, 40));
    EXPECT_EQ(Form.centralWidget()->size(), QSize(346, 106));
}

TEST(MenuForm, AReadOnlyWindowStateFileIsKeptAsItWas) {
    KvTempDir Dir;
    TTestUser User(Dir);
    const std::string Path = Dir.Write("config/Korvel/FormSet.ini", "[StatusForm]\r\nTOP=40\r\n");
    // The file is readable by its owner only; the form lives in the inner scope, so whatever it
    // writes on destruction happens before the read below.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_read);
    {
        TSMenuForm Form(Dir.Path("base"));
        ASSERT_TRUE(Form.Start());
    }
    EXPECT_EQ(KvReadAll(Path), "[StatusForm]\r\nTOP=40\r\n");
}

struct MutexCase {
    const char* Host;
    const char* Name;
};

TEST(MenuForm, TheLockIsNamedAfterTheServiceHost) {
    // The suffix is each host byte times its 1-based position, summed, times 47, in upper-case
    // hex: "SRV1" is 83x1 + 82x2 + 86x3 + 49x4 = 701. An empty host still gives two digits, and a
    // negative sum prints as its 32-bit two's complement.
    const MutexCase Cases[] = {
        {"SRV1", "Korvel_Client_00_Mutex80B3"}, // 47 x (83 + 164 + 258 + 196) = 32947
        {"A", "Korvel_Client_00_MutexBEF"},     // 47 x 65
        {"", "Korvel_Client_00_Mutex00"},
        {"\xE9", "Korvel_Client_00_MutexFFFFFBC7"}, // a byte above 127 counts as negative: 47 x -23
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ClientMutexName(C.Host), C.Name) << C.Host;
}

struct PositionCase {
    int Value;
    int Extent;
    int Used;
};

TEST(MenuForm, PositionRule) {
    // A value is kept from 0 up to 30 below the extent (994 of 1024); a negative or larger value
    // gives 0.
    const PositionCase Cases[] = {
        {-5, 1024, 0}, {0, 1024, 0}, {500, 1024, 500}, {994, 1024, 994}, {995, 1024, 0}, {2000, 1024, 0},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PositionInWorkArea(C.Value, C.Extent), C.Used) << C.Value;
}

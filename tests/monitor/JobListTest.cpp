// The monitor's job list against the scripted service: the list read over
// the data socket, its failures, job notifications, the job database when
// the service is away, the filters of the View menu and the window state.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "components/FmFilter.h"
#include "components/FormPmain.h"
#include "components/HostNames.h"
#include "components/LogForm.h"
#include "components/PnlSpoo.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "jobs/EngineContext.h"
#include "jobs/JobsDb.h"
#include "engine/SrvMsg.h"
#include "monitor/PipeClient.h"
#include "monitor/ServiceListPipe.h"
#include "service/PipeProtocol.h"
#include "tests/components/JobRecords.h"
#include "tests/monitor/FakeService.h"
#include "tests/monitor/JobListUser.h"

namespace {

// How long the scripted service may take to start and answer on a busy machine.
constexpr int ServiceStartMs = 60000;

std::string Rec(int N, const std::string& User, const std::string& Stat = "3C") {
    TJobFixture J;
    J.Key = "LP00000" + std::to_string(N);
    J.User = User;
    J.Stat = Stat;
    J.DateN = "2024031512000" + std::to_string(N);
    return JobRecord(J);
}

void WriteList(const TAttached& M, const std::vector<std::string>& Records,
               const std::string& Mode = "complete") {
    std::string Joined;
    for (const std::string& R : Records)
        Joined += R + "\f";
    M.Dir.Write("base/fake/records", Joined);
    M.Dir.Write("base/fake/mode", Mode);
}

// Started and attached, with every stage running.
void StartAttached(TAttached& M) {
    ASSERT_TRUE(M.Form.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return M.Form.Status().IsServiceRunning(); }, ServiceStartMs));
}

// A base folder whose service does not run: the job list reads the job
// database the service left.
class JobListWithoutService : public testing::Test {
protected:
    void SetUp() override { Context.CreateFolders(); }
    // Stores each job's record as the service does.
    void Store(const std::vector<std::pair<std::string, std::string>>& Records) const {
        auto Db = TJobsDb::OpenWriter(Context.Base().JobsDbFile(), Context.Base().JobsDbLockFile());
        for (const auto& [Job, Record] : Records)
            ASSERT_TRUE(Db->Store(Job, Record));
    }

    KvTempDir Dir;
    TTestUser User{Dir};
    TUiDouble Ui;
    const std::string Base = Dir.Path("base");
    const TEngineContext Context{Base};
};

} // namespace

TEST(JobList, RowsComeFromTheServicesListAndFollowItsJobMessages) {
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2");
    WriteList(M, {Rec(1, "ALICE"), Rec(2, "BOB"), Rec(3, "CAROL", "0C")});
    StartAttached(M);
    const QString Key = M.Key();
    M.Form.ShowLogView();
    ASSERT_TRUE(ListFilled(M.Form));
    ASSERT_NE(M.Form.LogView(), nullptr);
    EXPECT_TRUE(M.Service.WaitFor("command R" + Key));
    EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"ALICE", "BOB", "CAROL"}));
    EXPECT_EQ(M.Form.LogView()->StatusTexts()[0], "Service is started");
    EXPECT_EQ(M.Form.LogView()->StatusTexts()[2], "Display: 3  from: 3");
    EXPECT_EQ(M.Form.LogView()->StatusTexts()[4], "Errors: 1");
    EXPECT_TRUE(M.Form.findChild<QMenu*>("MiViewTop")->menuAction()->isVisible());
    EXPECT_TRUE(M.Ui.Boxes().empty());

    // A job message carries the new job's record: it shows without a refresh.
    M.Form.findChild<TThreadPipeData*>()->Deliver(
        BuildPipeNotify(SRVMSG_JOB, EVENTTYPE_INFORMATION, ecConversion, 117, Rec(4, "DAVE")));
    EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"ALICE", "BOB", "CAROL", "DAVE"}));
    EXPECT_EQ(M.Form.LogView()->StatusTexts()[2], "Display: 4  from: 4")
        << "the new job counts among those read";
    // A stage taking up a job (value 0) carries none.
    M.Form.findChild<TThreadPipeData*>()->Deliver(
        BuildPipeNotify(SRVMSG_JOB, EVENTTYPE_INFORMATION, ecConversion, 0, Rec(5, "EVE")));
    EXPECT_EQ(ListedUsers(M.Form).size(), 4u);
}

TEST(JobList, AListCutShortKeepsItsRowsAndSaysSoOnce) {
    // A cut or broken list ends on the service's reply or the closed
    // connection; a silent one when nothing came for the give-up time after
    // its last message, shortened here (room enough for the scripted service
    // to answer on a busy machine).
    const struct {
        const char* Mode;
        const char* Warning;
        int GiveUpMs;
    } Cases[] = {
        {"cut", "Service did not send complete list of records.", 30000},
        {"broken", "Service did not send complete list of records.", 30000},
        {"silent", "KorvelMailer service data-pipe reported error: timed out", 5000},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mode);
        TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2");
        M.Form.ListPipe().FSetGiveUpMs(C.GiveUpMs);
        WriteList(M, {Rec(1, "ALICE"), Rec(2, "BOB")}, C.Mode);
        StartAttached(M);
        M.Form.ShowLogView();
        ASSERT_TRUE(ListFilled(M.Form));
        EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"ALICE", "BOB"}));
        EXPECT_EQ(M.Ui.Boxes(), (std::vector<QString>{C.Warning}));
        EXPECT_TRUE(M.Form.isEnabled());
        EXPECT_TRUE(M.Form.findChild<QMenu*>("MiFileTop")->menuAction()->isEnabled());
    }
}

// The list is read while the event loop turns: the view closed meanwhile
// ends the list where it is, as a list cut short, and goes once the list is
// over; the main window's job menu stays off without a view.
TEST(JobList, AViewClosedWhileItsListIsReadGoesWhenTheListEnds) {
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2");
    WriteList(M, {Rec(1, "ALICE"), Rec(2, "BOB")}, "silent");
    StartAttached(M);
    M.Form.ShowLogView();
    const QPointer<TLogForm> View = M.Form.LogView();
    ASSERT_NE(View, nullptr);
    EXPECT_TRUE(View->Grid()->Filling());
    EXPECT_FALSE(M.Form.findChild<QMenu*>("MiFileTop")->menuAction()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return M.Form.ListPipe().Acknowledged(); }));

    M.Form.ShowStatusView();
    EXPECT_EQ(M.Form.LogView(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View.isNull(); }));
    EXPECT_EQ(M.Ui.Boxes(), (std::vector<QString>{"Service did not send complete list of records."}));
    EXPECT_TRUE(M.Form.findChild<QMenu*>("MiFileTop")->menuAction()->isEnabled());
    EXPECT_FALSE(M.Form.findChild<QMenu*>("MiSfTop")->menuAction()->isEnabled());
    EXPECT_FALSE(M.Form.ListPipe().Active());
}

// The program ends while a list is read and a command waits: both end
// without a word, and nothing waits on after the window is gone.
TEST(JobList, TheProgramEndingWhileAListIsReadEndsItQuietly) {
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2", "N");
    WriteList(M, {Rec(1, "ALICE")}, "silent");
    StartAttached(M);
    M.Form.ShowLogView();
    const QPointer<TLogForm> View = M.Form.LogView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return M.Form.ListPipe().Acknowledged(); }));
    char Letter = 0;
    M.Form.SendCommand('N', [&Letter](char L, const std::string&) { Letter = L; });
    QSignalSpy Finished(&M.Form, &TSMenuForm::Finished);
    M.Form.Shutdown();
    EXPECT_EQ(Finished.count(), 1);
    EXPECT_EQ(Letter, TSMenuForm::ReplyPipeFailure);
    EXPECT_EQ(M.Form.PendingCount(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View.isNull(); }));
    EXPECT_TRUE(M.Ui.Boxes().empty());
}

TEST_F(JobListWithoutService, TheJobDatabaseIsRead) {
    Store({{"LP000001", Rec(1, "ALICE")}, {"LP000002", Rec(2, "BOB", "2M")}});
    TSMenuForm Form(Base);
    Form.ShowLogView();
    ASSERT_TRUE(ListFilled(Form));
    ASSERT_NE(Form.LogView(), nullptr);
    EXPECT_EQ(ListedUsers(Form), (std::vector<std::string>{"ALICE", "BOB"}));
    EXPECT_EQ(Form.LogView()->StatusTexts()[0], "Service is stopped");
    EXPECT_TRUE(Ui.Boxes().empty());
}

// The Job menu runs the command its item carries, whatever the captions
// say: with every caption the same (a translation may give two items one
// text), Attributes opens the properties dialog on its page and never the
// job's document.
TEST_F(JobListWithoutService, TheJobMenuRunsTheCommandItsItemCarries) {
    Dir.Write("base/Queue/Final/LP000001.Con", "[LPD]\r\nHOST=as400\r\n[WORK]\r\nSTATCODE=3C\r\n");
    Dir.Write("base/Queue/Final/LP000001.pdf", "%PDF-1.4");
    Store({{"LP000001", Rec(1, "ALICE")}});
    TSMenuForm Form(Base);
    Form.ShowLogView();
    ASSERT_TRUE(ListFilled(Form));
    TLogForm* View = Form.LogView();
    ASSERT_NE(View, nullptr);
    View->Grid()->selectRow(0);
    for (QAction* Item : View->MuPop()->actions())
        Item->setText("Same");
    for (QAction* Item : Form.findChild<QMenu*>("MiSfTop")->actions())
        Item->setText("Same");
    Form.MiSfTopClick();
    QAction* Attributes = Form.findChild<QAction*>("MiSfAttr");
    ASSERT_TRUE(Attributes->isEnabled());
    int Page = -1;
    QTimer::singleShot(0, View, [View, &Page] {
        Page = View->PropDialog()->CurrentPage();
        View->PropDialog()->reject();
    });
    Attributes->trigger();
    EXPECT_EQ(Page, PageAttributes);
    EXPECT_TRUE(Ui.Calls.empty()) << "the document was opened";
}

TEST(JobList, TheUsersFilterIsEditedFromTheViewMenuAndTheAdministratorsAppliesOnTop) {
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2");
    WriteList(M, {Rec(1, "ALICE"), Rec(2, "BOB"), Rec(3, "BOB"), Rec(4, "CAROL")});
    M.Dir.Write("base/Admin/" + UserNameText() + ".flu",
                "[99_USER]\r\nACT=1\r\n[99_USER*0]\r\nN=1\r\nO=1\r\nA=ALICE\r\n");
    StartAttached(M);
    M.Form.ShowLogView();
    ASSERT_TRUE(ListFilled(M.Form));
    EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"BOB", "BOB", "CAROL"}));
    EXPECT_EQ(M.Form.LogView()->StatusTexts()[2], "Filtered: 3  from: 4");

    // Filter: a page USER equal BOB, confirmed with OK.
    FilterOnUser(M.Form, "BOB");
    EXPECT_TRUE(M.Form.findChild<QAction*>("MiFiltOn")->isChecked());
    EXPECT_TRUE(M.Form.FilterState());
    EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"BOB", "BOB"}));
    const std::string Saved = KvReadAll(M.Dir.Path("config/Korvel/Filter.flu"));
    EXPECT_NE(Saved.find("[99_USER]\r\nACT=1\r\n"), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("A=BOB\r\n"), std::string::npos) << Saved;

    // All Records: only the administrator's filter is left.
    M.Form.findChild<QAction*>("MiFiltOff")->trigger();
    ASSERT_TRUE(ListFilled(M.Form));
    EXPECT_FALSE(M.Form.FilterState());
    EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"BOB", "BOB", "CAROL"}));
    EXPECT_TRUE(M.Ui.Boxes().empty());
}

TEST(JobList, TheViewsSwitchAndTheListKeepsItsBoxesWidthsAndSort) {
    TAttached M("0 0 0 0 0 0 0 0 ", "2,2,2,2");
    WriteList(M, {Rec(1, "ALICE"), Rec(2, "BOB")});
    StartAttached(M);
    M.Form.ShowLogView();
    ASSERT_TRUE(ListFilled(M.Form));
    TLogForm* View = M.Form.LogView();
    View->findChild<QCheckBox*>("CbHeld")->setChecked(true);
    View->BnRefreshClick();
    ASSERT_TRUE(ListFilled(M.Form));
    View->Panel()->SortByColumn(4);
    View->Panel()->SortByColumn(4);
    View->SgHed()->FSetColWidths(0, 150);
    const int Widths0 = View->SgHed()->ColWidths(0);

    // The status button asks for the status view, as a queued call.
    QTest::mouseClick(View->findChild<QPushButton*>("BnStatus"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return M.Form.StatusView() != nullptr; }));
    EXPECT_EQ(M.Form.LogView(), nullptr);
    EXPECT_FALSE(M.Form.findChild<QMenu*>("MiViewTop")->menuAction()->isVisible());

    M.Form.ShowLogView();
    ASSERT_TRUE(ListFilled(M.Form));
    View = M.Form.LogView();
    EXPECT_EQ(M.Form.StatusView(), nullptr);
    EXPECT_TRUE(View->findChild<QCheckBox*>("CbHeld")->isChecked());
    EXPECT_EQ(View->LastSort(), JOBREC_USER + 1);
    EXPECT_EQ(ListedUsers(M.Form), (std::vector<std::string>{"BOB", "ALICE"}));
    EXPECT_EQ(View->SgHed()->ColWidths(0), Widths0);

    // The window state file keeps them for the next start.
    M.Form.WriteGeometry(M.Form.FormSetPath());
    const std::string State = KvReadAll(M.Form.FormSetPath());
    EXPECT_NE(State.find("CW0=" + std::to_string(Widths0) + "\r\n"), std::string::npos) << State;
    EXPECT_NE(State.find("CB0=1\r\nCB1=1\r\nCB2=0\r\nCB3=0\r\nSORT=5\r\n"), std::string::npos) << State;
}

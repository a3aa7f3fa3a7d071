// The job list view: the folder boxes and Refresh, the sort code, the status
// bar, and the user's and administrator's filters with the filter editor.
#include <gtest/gtest.h>

#include <deque>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "components/FmFilter.h"
#include "components/LogForm.h"
#include "components/PnlSpoo.h"
#include "components/ResLoaderQt.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "components/filter/WCSelect.h"
#include "tests/components/JobRecords.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

std::string Rec(int N, const std::string& User, const std::string& Stat, const std::string& Folder) {
    TJobFixture J;
    J.Key = "LP" + std::string(6 - std::to_string(N).size(), '0') + std::to_string(N);
    J.User = User;
    J.Stat = Stat;
    J.Folder = Folder;
    J.Pages = std::to_string(N % 7);
    J.DateN = "202403" + std::string(N % 28 < 9 ? "0" : "") + std::to_string(N % 28 + 1) + "120000";
    return JobRecord(J);
}

TResLoaderQt& StagedLoader() {
    static TResLoaderQt Loader(KvStagedBase().Resources().TextsFile());
    return Loader;
}

// A view over a list of records, in service mode with every stage stopped.
struct TView {
    explicit TView(std::vector<std::string> Records)
        : Pipe(std::move(Records)), Status(true), Form(nullptr, &Status, &StagedLoader(), "/base") {
        Status.FSetEngineReady(true);
        Form.Grid()->OnGetPipe = [this](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
        Form.resize(800, 400);
    }
    QCheckBox* Box(const char* Name) { return Form.findChild<QCheckBox*>(Name); }
    std::vector<std::string> Users() {
        std::vector<std::string> Out;
        for (int I = 0; I < Form.Grid()->Rows().rowCount(); ++I)
            Out.emplace_back(Form.Grid()->Rows().Field(JOBREC_USER, I));
        return Out;
    }
    TUiDouble Ui;
    TRecordListPipe Pipe;
    TStatusHelpClient Status;
    TLogForm Form;
};

const char* const BobOnly = "[99_USER]\r\nACT=1\r\n[99_USER*0]\r\nO=1\r\nA=BOB\r\n";

} // namespace

TEST(LogForm, StatusBarTexts) {
    const struct {
        const char* Name;
        TLogStatus In;
        std::array<std::string, 5> Out;
    } Cases[] = {
        {"service and mail stopped, user filter",
         {true, false, false, false, true, 12, 340, 2, 1, false, {}},
         {"Service is stopped", "E-mailing stopped", "Filtered: 12  from: 340", "Held: 2", "Errors: 1"}},
        {"service running, mailing, no filter",
         {true, true, false, true, false, 5, 5, 0, 0, false, {}},
         {"Service is started", "E-mailing started", "Display: 5  from: 5", "Held: 0", "Errors: 0"}},
        {"service stopping",
         {true, false, true, false, false, 0, 0, 0, 0, false, {}},
         {"Service is stopping", "E-mailing stopped", "Display: 0  from: 0", "Held: 0", "Errors: 0"}},
        {"interactive, engine started",
         {false, true, false, true, false, 1, 2, 0, 0, false, {}},
         {"Started", "E-mailing started", "Display: 1  from: 2", "Held: 0", "Errors: 0"}},
        {"a monitor the service keeps out",
         {true, false, true, false, false, 0, 0, 0, 0, true, {}},
         {"Service serves 64 monitors: waiting for a place", "E-mailing stopped", "Display: 0  from: 0",
          "Held: 0", "Errors: 0"}},
        {"the records rebuilt so far",
         {true, true, false, false, false, 3, 3, 0, 0, false, TPipeRebuild{10496, 20000}},
         {"Service is started", "E-mailing stopped", "Display: 3  from: 3  (partial: 52% of 20000 jobs read)",
          "Held: 0", "Errors: 0"}},
        {"the jobs to rebuild still counted",
         {true, true, false, false, false, 0, 0, 0, 0, false, TPipeRebuild{0, -1}},
         {"Service is started", "E-mailing stopped", "Display: 0  from: 0  (partial: jobs being counted)",
          "Held: 0", "Errors: 0"}},
        {"interactive, engine stopped",
         {false, false, true, false, false, 1, 2, 0, 0, false, {}},
         {"Stopped", "E-mailing stopped", "Display: 1  from: 2", "Held: 0", "Errors: 0"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(LogStatusTexts(C.In), C.Out);
    }
}

TEST(LogForm, FoldersOfTheBoxesAndSortCodes) {
    const struct {
        TListChecks In;
        const char* Folders;
        bool CompletedAfter;
    } Cases[] = {
        {{false, false, false, false}, "/Queue/Final", true},
        {{false, true, true, false}, "/Queue/Hold\r\n/Queue/Lpd\r\n/Queue/Mail\r\n/Queue/Work", false},
        {{true, true, false, true}, "/Queue/Final", true},
        {{false, false, false, true}, "/Queue/Final", false},
    };
    for (auto C : Cases) {
        EXPECT_EQ(LogFolderList(C.In), C.Folders);
        EXPECT_EQ(C.In[LogBoxCompleted], C.CompletedAfter);
    }
    EXPECT_EQ(LogSortOfCode(0).Key, JOBREC_DATEN);
    EXPECT_TRUE(LogSortOfCode(0).Ascending);
    EXPECT_EQ(LogSortOfCode(3).Key, JOBREC_PAGES);
    EXPECT_FALSE(LogSortOfCode(3).Ascending);
    EXPECT_EQ(LogSortOfCode(-5).Key, JOBREC_USER);
    EXPECT_TRUE(LogSortOfCode(-5).Ascending);
    EXPECT_EQ(LogSortCode(JOBREC_DATEN, true), -11);
    EXPECT_EQ(LogSortCode(JOBREC_PAGES, false), 3);
}

TEST(LogForm, SetListOptionsSortsAndRefreshChecksCompletedWhenNothingIs) {
    TView V({Rec(3, "C", "3C", "/Queue/Final"), Rec(1, "A", "3C", "/Queue/Final"),
             Rec(2, "B", "2M", "/Queue/Hold")});
    V.Form.SetListOptions(true, false, false, false, 0);
    EXPECT_EQ(V.Form.LastSort(), -11);
    EXPECT_EQ(V.Users(), (std::vector<std::string>{"A", "C"}));
    V.Form.SetListOptions(true, true, false, false, 3);
    EXPECT_EQ(V.Form.Grid()->Rows().SortKey(), JOBREC_PAGES);
    EXPECT_FALSE(V.Form.Grid()->Rows().SortAscending());
    EXPECT_EQ(V.Users(), (std::vector<std::string>{"C", "B", "A"}));

    for (const char* Name : {"CbComp", "CbHeld"})
        V.Box(Name)->setChecked(false);
    QTest::mouseClick(V.Form.findChild<QPushButton*>("BnRefresh"), Qt::LeftButton);
    EXPECT_TRUE(V.Box("CbComp")->isChecked());
    EXPECT_EQ(V.Users(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(V.Form.ListChecks, (TListChecks{true, false, false, false}));
}

TEST(LogForm, FailedOnlyListsTheFailedJobsOfTheFinalFolderAndDisablesTheFolderBoxes) {
    TView V({Rec(1, "OK", "3C", "/Queue/Final"), Rec(2, "BAD", "0C", "/Queue/Final"),
             Rec(3, "HELDBAD", "0M", "/Queue/Hold")});
    V.Form.SetListOptions(true, true, false, false, 0);
    EXPECT_EQ(V.Users().size(), 3u);
    const int Lists = V.Pipe.Lists;
    V.Box("CbOnly")->setChecked(true);
    EXPECT_EQ(V.Pipe.Lists, Lists + 1);
    EXPECT_EQ(V.Users(), (std::vector<std::string>{"BAD"}));
    EXPECT_FALSE(V.Box("CbComp")->isEnabled());
    EXPECT_FALSE(V.Box("CbActv")->isEnabled());
    V.Box("CbOnly")->setChecked(false);
    EXPECT_TRUE(V.Box("CbHeld")->isEnabled());
    EXPECT_EQ(V.Users().size(), 3u);
    // A folder box alone reads nothing until Refresh.
    V.Box("CbHeld")->setChecked(false);
    EXPECT_EQ(V.Pipe.Lists, Lists + 2);
}

TEST(LogForm, StatusBarWithAUserFilterCountsWhatItShowsAndWhatWasRead) {
    std::vector<std::string> Records;
    for (int I = 1; I <= 340; ++I) {
        const std::string User = I % 28 == 0 ? "BOB" : "ALICE";
        const std::string Folder = I == 100 || I == 200 ? "/Queue/Hold" : "/Queue/Final";
        Records.push_back(Rec(I, User, I == 7 ? "0C" : "3C", Folder));
    }
    KvTempDir Dir;
    TView V(Records);
    V.Form.LoadUserFilter(Dir.Write("Filter.flu", BobOnly));
    V.Form.SetListOptions(true, false, false, false, 0);
    EXPECT_EQ(V.Form.StatusTexts(),
              (std::array<QString, 5>{"Service is stopped", "E-mailing stopped", "Filtered: 12  from: 340",
                                      "Held: 2", "Errors: 1"}));
    // A job update that changes a count rewrites the bar; a new job is one
    // more read, as a refresh would count it.
    V.Form.UpdateJobEntry(Rec(341, "BOB", "0M", "/Queue/Final"));
    EXPECT_EQ(V.Form.StatusTexts()[2], "Filtered: 13  from: 341");
    EXPECT_EQ(V.Form.StatusTexts()[4], "Errors: 2");
}

TEST(LogForm, TheAdministratorsFilterComesBeforeTheUsersAndABadOneWarnsOnce) {
    KvTempDir Dir;
    TView V({Rec(1, "BOB", "3C", "/Queue/Final"), Rec(2, "BOB", "3C", "/Queue/Final"),
             Rec(3, "EVE", "3C", "/Queue/Final")});
    EXPECT_TRUE(V.Form.LoadAdminFilter(
        Dir.Write("Admin/alice.flu", "[99_PAGES]\r\nACT=1\r\nTYP=2\r\n[99_PAGES*0]\r\nO=1\r\nA=1\r\n")));
    V.Form.LoadUserFilter(Dir.Write("Filter.flu", BobOnly));
    V.Form.SetListOptions(true, false, false, false, 0);
    EXPECT_EQ(V.Users(), (std::vector<std::string>{"BOB"}));
    EXPECT_EQ(V.Form.Grid()->Rows().Field(JOBREC_JOBNAME_KEY, 0), "LP000001");

    EXPECT_TRUE(V.Form.LoadAdminFilter(
        Dir.Write("Admin/bad.flu", "[99_USER:x]\r\nACT=1\r\n[99_USER:x*0]\r\nO=1\r\nA=EVE\r\n")))
        << "a filter was set before";
    EXPECT_EQ(V.Form.AdminSelect(), nullptr);
    ASSERT_EQ(V.Ui.Boxes().size(), 1u);
    EXPECT_TRUE(
        V.Ui.Boxes()[0].startsWith("The filter page 99_USER:x has an OR level that is not a whole number"));
    EXPECT_FALSE(V.Form.LoadAdminFilter(Dir.Path("Admin/none.flu")));
    EXPECT_EQ(V.Ui.Boxes().size(), 1u);
}

TEST(LogForm, TheFilterEditorWritesTheFileOnOkAndLeavesItOnCancel) {
    KvTempDir Dir;
    const std::string File =
        Dir.Write("Filter.flu", "[FORM]\r\nTOP=5\r\n; a comment\r\n[99_USER]\r\nACT=1\r\n"
                                "[99_USER*0]\r\nO=1\r\nA=EVE\r\n");
    const std::string Before = KvReadAll(File);
    TView V({Rec(1, "BOB", "3C", "/Queue/Final"), Rec(3, "EVE", "3C", "/Queue/Final")});
    V.Form.SetListOptions(true, false, false, false, 0);

    // Cancel, after changing a value: the file stays byte for byte, no filter is set.
    QTimer::singleShot(0, [&V] {
        TFmFilter* Editor = V.Form.FilterDialog();
        ASSERT_NE(Editor, nullptr);
        EXPECT_TRUE(V.Form.BringDialogToFront());
        EXPECT_EQ(Editor->windowTitle(), " Filter options for Korvel");
        Editor->Scroll()->Row(0).A->setText("BOB");
        Editor->move(70, 80);
        Editor->reject();
    });
    EXPECT_FALSE(V.Form.EditUserFilter(true, File));
    EXPECT_EQ(KvReadAll(File), Before);
    EXPECT_EQ(V.Form.UserSelect(), nullptr);
    EXPECT_FALSE(V.Form.BringDialogToFront());

    // OK: the page and the window go to the file, and the filter is in force.
    QTimer::singleShot(0, [&V] {
        TFmFilter* Editor = V.Form.FilterDialog();
        Editor->Scroll()->Row(0).A->setText("BOB");
        Editor->move(70, 80);
        Editor->accept();
    });
    EXPECT_TRUE(V.Form.EditUserFilter(true, File));
    ASSERT_NE(V.Form.UserSelect(), nullptr);
    const std::string After = KvReadAll(File);
    EXPECT_NE(After.find("[99_USER*0]\r\nO=1\r\nA=BOB\r\n"), std::string::npos) << After;
    EXPECT_NE(After.find("[FORM]\r\nTOP=80\r\nLEFT=70\r\n"), std::string::npos) << After;
    V.Form.RefreshList();
    EXPECT_EQ(V.Users(), (std::vector<std::string>{"BOB"}));
    EXPECT_EQ(V.Form.StatusTexts()[2], "Filtered: 1  from: 2");

    // Reopened, the editor shows the page as saved.
    QTimer::singleShot(0, [&V] {
        TFmFilter* Editor = V.Form.FilterDialog();
        EXPECT_EQ(Editor->TabTitles(), (QStringList{"Help", "USER"}));
        EXPECT_EQ(Editor->Scroll()->Row(0).A->text(), "BOB");
        EXPECT_EQ(Editor->pos(), QPoint(70, 80));
        Editor->reject();
    });
    EXPECT_TRUE(V.Form.EditUserFilter(true, File)) << "a filter was set before";
    // Without the dialog the filter is dropped.
    EXPECT_FALSE(V.Form.EditUserFilter(false, ""));
}

TEST(LogForm, TheStatusButtonAsksForTheStatusViewAndAllowClickLocksTheControls) {
    TView V({});
    QSignalSpy Switch(&V.Form, &TLogForm::SwitchView);
    QTest::mouseClick(V.Form.findChild<QPushButton*>("BnStatus"), Qt::LeftButton);
    ASSERT_EQ(Switch.count(), 1);
    EXPECT_EQ(Switch.at(0).at(0).toInt(), 1);
    V.Form.FSetAllowClick(false);
    for (const char* Name : {"BnStatus", "BnRefresh"})
        EXPECT_FALSE(V.Form.findChild<QPushButton*>(Name)->isEnabled()) << Name;
    for (const char* Name : {"CbComp", "CbHeld", "CbActv", "CbOnly"})
        EXPECT_FALSE(V.Box(Name)->isEnabled()) << Name;
    EXPECT_FALSE(V.Form.Grid()->isEnabled());
    V.Form.FSetAllowClick(true);
    EXPECT_TRUE(V.Box("CbComp")->isEnabled());
    EXPECT_EQ(V.Form.findChild<QPushButton*>("BnRefresh")->text(), "&Refresh");
}

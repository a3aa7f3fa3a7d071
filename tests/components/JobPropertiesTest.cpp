// The job popup of the job list, the job properties dialog and its pages:
// which items show for which jobs, the tab a command opens on, the address
// memo's ";" lines, and actions confirmed in the dialog on a job's files.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "components/FormPmain.h"
#include "components/GrdAddr.h"
#include "components/JobPages.h"
#include "components/KvQtText.h"
#include "components/LogForm.h"
#include "components/PnlAddr.h"
#include "components/RdEdit.h"
#include "components/ResLoaderQt.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "platform/KvFile.h"
#include "tests/components/JobRecords.h"
#include "tests/support/JdescFixture.h"
#include "tests/support/gui/GuiTestSupport.h"
#include "settings/TextLines.h"

namespace {

// A function-local static, so the loader is built on the first call and shared by every test in
// this file. The expected texts below (Text(15069), Text(15023) and so on) come from the same
// loader the menus and dialogs read, so shown and expected texts cannot drift apart.
TResLoaderQt& StagedLoader() {
    static TResLoaderQt Loader(KvStagedBase().Resources().TextsFile());
    return Loader;
}

// Loads the job action texts for the lifetime of one object and frees them in its destructor, so
// each test that holds one, or derives from it, gets the texts only for its own scope.
struct TTexts {
    TTexts() { LoadJobActionTexts(StagedLoader()); }
    ~TTexts() { FreeJobActionTexts(); }
};

// Turns the visibility array into the indices of its true entries, ascending and joined by single
// spaces. For example {true, false, true, true} gives "0 2 3", and an all-false array gives "", so
// a case table can state the visible items as one short string.
std::string Shown(const std::array<bool, JobItemCount>& Items) {
    std::string Out;
    for (size_t C = 0; C < Items.size(); ++C)
        if (Items[C])
            Out += (Out.empty() ? "" : " ") + std::to_string(C);
    return Out;
}

// A base folder with the job action texts and a job in a queue folder.
struct TPropBase : TJobBase, TTexts {
    // TJobBase gets an ini text whose [GENERAL] section sets KEEPATT=1. The folders are created
    // and the descriptor tables are filled from the staged loader before any test body writes a
    // job.
    TPropBase() : TJobBase("[GENERAL]\r\nKEEPATT=1\r\n") {
        Context.CreateFolders();
        JdescInitTables(Context, StagedLoader());
    }
    // Writes job LP000123 under Queue/<Folder> as three files: .lpr spool data, a .pdf and the
    // .Con control file. Lpd is inserted into [LPD] just before ENDLPDSECTION=1, and More follows
    // STATCODE in [WORK], so it may open further sections. For example, Job("Hold", "2M") gives
    // Queue/Hold/LP000123.Con with STATCODE=2M. The key is fixed, so one base holds one such job
    // per folder.
    std::string Job(std::string_view Folder, std::string_view Status, std::string_view More = {},
                    std::string_view Lpd = {}) {
        const std::string Base = "Queue/" + std::string(Folder) + "/LP000123";
        Dir.Write(Base + ".lpr", "spool data");
        Dir.Write(Base + ".pdf", "%PDF-1.4");
        return Dir.Write(
            Base + ".Con",
            "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nUSER=alice\r\nFILE=QSYSPRT\r\n" + std::string(Lpd) +
                "ENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=" + std::string(Status) + "\r\n" + std::string(More));
    }
};

} // namespace

TEST(JobPopup, ItemsPerStatusAndSelection) {
    TTexts Texts;
    // Fields follow the argument order of JobItemsVisible. Each entry of Jobs pairs a status code
    // with a flag that is false in the cases named burst or without a page.
    struct Case {
        const char* Name;
        int SelCount;
        std::vector<TJobSelection> Jobs;
        bool LastHasPdf, ServiceMode, Running;
        const char* Items;
    };
    // With several jobs, the items left are those every job allows, minus 0, 7, 8, 9 and 10. For
    // example, 1M alone shows "0 1 3 4 7 8 9 10" and 2M alone shows "0 2 4 5 6 7 8 9 10". Their
    // common items are 0 4 7 8 9 10, and dropping the five leaves "4". In the same way, a false
    // flag drops item 1 both alone ("1M" burst) and among several ("3C" burst).
    const Case Cases[] = {
        {"waiting for mail", 1, {{"1M", true}}, true, true, true, "0 1 3 4 7 8 9 10"},
        {"received", 1, {{"1C", true}}, true, true, true, "7 8 9 10"},
        {"mail held", 1, {{"2M", true}}, true, true, true, "0 2 4 5 6 7 8 9 10"},
        {"mailed", 1, {{"3M", true}}, true, true, true, "0 1 5 6 7 8 9 10"},
        {"burst or no page: no send", 1, {{"1M", false}}, true, true, true, "0 3 4 7 8 9 10"},
        {"failed, no PDF", 1, {{"0C", true}}, false, true, true, "5 6 7 10"},
        {"failed with its PDF", 1, {{"0C", true}}, true, true, true, "0 5 6 7 10"},
        {"several: what all allow, no dialog items", 2, {{"1M", true}, {"2M", true}}, true, true, true, "4"},
        {"several finished", 3, {{"3M", true}, {"3C", true}, {"8M", true}}, true, true, true, "1 5 6"},
        {"several, one burst", 2, {{"3M", true}, {"3C", false}}, true, true, true, "5 6"},
        {"monitor, service stopped", 1, {{"3M", true}}, true, true, false, "0 7 8 9 10"},
        {"interactive, engine stopped", 1, {{"3M", true}}, true, false, false, "0 1 5 7 8 9 10"},
        {"nothing selected", 0, {}, true, true, true, ""},
    };
    for (const Case& C : Cases) {
        // All cases share one EXPECT, so the trace puts the failing case's name into the message.
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Shown(JobItemsVisible(C.SelCount, C.Jobs, C.LastHasPdf, C.ServiceMode, C.Running)),
                  C.Items);
    }
}

TEST(JobPopup, TheViewShowsTheItemsOfTheSelectedRows) {
    TTexts Texts;
    TUiDouble Ui;
    TStatusHelpClient Status(true);
    TLogForm Form(nullptr, &Status, &StagedLoader(), "/nonexistent-base");
    TRecordListPipe Pipe;
    TJobFixture A;
    A.Key = "LP000001";
    A.Stat = "3C";
    // B copies A, so both rows share status 3C and differ only in their key.
    TJobFixture B = A;
    B.Key = "LP000002";
    Pipe.Records = {JobRecord(A), JobRecord(B)};
    // The grid asks OnGetPipe for its record source on each fill. Here it gets the local pipe, so
    // RefreshList yields one row per record.
    Form.Grid()->OnGetPipe = [&Pipe](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
    Form.RefreshList();
    ASSERT_EQ(Form.Grid()->Rows().rowCount(), 2);

    // No row is selected yet, so the attributes item stays hidden.
    Form.ShowJobItems();
    EXPECT_FALSE(Form.JobItem(JobCmdAttributes)->isVisible()) << "no row selected";
    // The main window's menu takes the top row when none is selected.
    Form.UpdateJobMenu();
    EXPECT_EQ(Form.SelCount(), 1);
    EXPECT_TRUE(Form.JobItem(JobCmdAttributes)->isVisible());
    EXPECT_TRUE(Form.JobItem(JobCmdFiles)->isVisible());
    EXPECT_FALSE(Form.JobItem(JobCmdDelete)->isVisible()) << "service stopped";
    // The item's data carries its command number, which maps a triggered item back to its command.
    EXPECT_EQ(Form.JobItem(JobCmdAttributes)->text(), StagedLoader().Text(15069));
    EXPECT_EQ(Form.JobItem(JobCmdAttributes)->data().toInt(), JobCmdAttributes);
}

// Several jobs at once, with a host that takes each changed record later
// (the monitor's service): one job after the other, the next acted on only
// once the host answered on the one before, every refusal told in its own
// warning, the commands given back at the end.
TEST(JobPopup, SeveralJobsAreActedOnOneAfterTheOtherAsTheHostAnswers) {
    TPropBase B;
    TUiDouble Ui;
    // Unlike the previous test's client, this one is built with false.
    TStatusHelpClient Status(false);
    TLogForm Form(nullptr, &Status, &StagedLoader(), B.Dir.Root());
    // Gives the form the base's context, so actions move the jobs' files under B.Dir.
    Form.FSetJobContext(&B.Context);
    std::vector<std::string> Records;
    // Both jobs exist on disk as .lpr and .Con in Queue/Mail with status 1M, and each also gets a
    // matching grid record.
    for (const char* Key : {"LP000123", "LP000124"}) {
        const std::string Job = std::string("Queue/Mail/") + Key;
        B.Dir.Write(Job + ".lpr", "spool data");
        B.Dir.Write(Job + ".Con", "[LPD]\r\nHOST=as400\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=1M\r\n");
        TJobFixture J;
        J.Key = Key;
        J.File = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82_conv.scs"; // UTF-8 Отчёт
        J.Stat = "1M";
        J.Folder = "/Queue/Mail";
        Records.push_back(JobRecord(J));
    }
    TRecordListPipe Pipe;
    Pipe.Records = Records;
    Form.Grid()->OnGetPipe = [&Pipe](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
    // No RefreshList follows, so setting the list options is what fills the grid with the two rows
    // asserted next.
    Form.SetListOptions(false, false, true, false, 0);
    ASSERT_EQ(Form.Grid()->Rows().rowCount(), 2);
    int Ends = 0;
    // The handler is hooked after the first fill, so Ends counts only refills caused by the
    // actions.
    Form.Grid()->OnEndFill = [&Ends](TSpoolGrid*) { ++Ends; };
    // Each job handed to the host is stored with its answer callback instead of being answered.
    // The test then plays the host by calling the stored callbacks.
    std::vector<std::pair<std::string, std::function<void(bool)>>> Answers;
    Form.OnCommandCmpLater = [&Answers](TLogForm*, const std::string& Job, const std::string&, int,
                                        std::function<void(bool)> Answer) {
        Answers.emplace_back(Job, Answer);
    };
    // The job's .Con in Queue/Hold is the sign that the hold moved it.
    const auto Held = [&B](const std::string& Job) {
        return KvFileExists(B.Dir.Path("Queue/Hold/" + Job + ".Con"));
    };

    Form.Grid()->selectAll();
    Form.ShowJobItems();
    ASSERT_EQ(Form.SelCount(), 2);
    // Only one job is acted on at first. Which one is not fixed, so Second is derived from
    // whichever key reached the host first.
    Form.RunJobItem(JobCmdHold);
    ASSERT_EQ(Answers.size(), 1u);
    const std::string First = Answers[0].first;
    const std::string Second = First == "LP000123" ? "LP000124" : "LP000123";
    EXPECT_TRUE(Held(First));
    EXPECT_FALSE(Held(Second)) << "the second waits for the answer on the first";
    // The form stays busy while any answer is outstanding.
    EXPECT_TRUE(Form.Busy());
    // A false answer is a refusal. The next job is started from the event loop, so the test waits
    // for the second request instead of checking at once.
    Answers[0].second(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Answers.size() == 2; }));
    EXPECT_EQ(Answers[1].first, Second);
    EXPECT_TRUE(Held(Second));
    // No refill happens while the second answer is still pending.
    EXPECT_EQ(Ends, 0);
    // A true answer on the last job ends the run: busy clears and the list is refilled exactly
    // once.
    Answers[1].second(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Busy(); }));
    EXPECT_EQ(Ends, 1);
    ASSERT_EQ(Ui.Boxes().size(), 1u) << "the refusal on the first job";
    EXPECT_NE(Ui.Boxes()[0].toStdString().find("did not take the change"), std::string::npos);
    // Of several jobs, the warning names the one it is about as the list
    // shows it, in any script: its spooled file's name, and its job name.
    const QString Shown = Form.Grid()->Rows().data(Form.Grid()->Rows().index(0, 0)).toString();
    EXPECT_EQ(Shown, QString::fromUtf8("\u041E\u0442\u0447\u0451\u0442_conv.scs"));
    // The box text starts "<shown name> (<key>): ", with the name read back from row 0, column 0,
    // exactly as the grid holds it.
    EXPECT_TRUE(Ui.Boxes()[0].startsWith(Shown + " (" + QString::fromStdString(First) + "): "))
        << Ui.Boxes()[0].toStdString();
    // Once the run is over, no lock file is left in Temp/Lock for either job.
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Temp/Lock/" + First + ".lck")));
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Temp/Lock/" + Second + ".lck")));
}

TEST(JobProperties, FirstTabPerCommand) {
    std::array<bool, PageCount> All;
    All.fill(true);
    struct Case {
        int Command;
        int Page;
    };
    // Commands are given here by number. PmainFirstPage picks a page for each number while every
    // page exists.
    const Case Cases[] = {{7, PageFiles},       {1, PageMessage},    {2, PageMessage},    {8, PageMessage},
                          {10, PageProcessing}, {3, PageAttributes}, {4, PageAttributes}, {5, PageAttributes},
                          {6, PageAttributes},  {9, PageAttributes}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Command);
        EXPECT_EQ(PmainFirstPage(C.Command, All), C.Page);
    }
    // A JetDirect job without exit program has no attributes tab: it opens on its first tab.
    std::array<bool, PageCount> NoAttributes = All;
    NoAttributes[PageAttributes] = false;
    // With the attributes page absent, only the command that aims at it moves, to the first tab,
    // PageFiles. The history command still opens on PageProcessing.
    EXPECT_EQ(PmainFirstPage(JobCmdAttributes, NoAttributes), PageFiles);
    EXPECT_EQ(PmainFirstPage(JobCmdHistory, NoAttributes), PageProcessing);
}

TEST(JobProperties, AddressLinesWithSemicolons) {
    struct Case {
        const char* Name;
        TStringList In;
        TStringList Out;
    };
    const Case Cases[] = {
        {"one a line", {"a@x.com", "b@x.com"}, {"a@x.com", "b@x.com"}},
        {"two on a line", {"a@x.com;b@x.com", "c@x.com"}, {"b@x.com", "c@x.com", "a@x.com"}},
        {"closing ;", {"a@x.com;b@x.com;"}, {"a@x.com", "b@x.com"}},
        {"blank lines and parts", {"", "  ", ";;a@x.com", "b@x.com"}, {"a@x.com", "b@x.com"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(NormaliseAddressLines(C.In), C.Out);
    }
}

TEST(JobProperties, HoldConfirmedInTheDialog) {
    TPropBase B;
    TUiDouble Ui;
    B.Job("Mail", "1M", "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=ops@example.com\r\nMAILSUBJECT=March\r\n");
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    std::string Record;
    TJobActionHost Host;
    // A host that takes the change at once: it keeps the record it is given and accepts.
    Host.CommandDone = [&Record](const TJdescProp&, const std::string& Rec) {
        Record = Rec;
        return true;
    };
    // Describe reads the .Con for the hold command and ties the host to the result. It returns
    // something testable as bool, with Error() on failure.
    auto Prop = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Mail/LP000123.Con"), JobCmdHold, Host);
    ASSERT_TRUE(Prop) << Prop.Error().Text();
    // Opened for hold, the dialog lands on the attributes page, shows a hold-specific OK text, is
    // titled with a loaded text plus the key, keeps the addresses read-only and lets no attachment
    // be opened.
    Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdHold);
    EXPECT_EQ(Dialog.CurrentPage(), PageAttributes);
    EXPECT_EQ(Dialog.BnOK()->text(), StagedLoader().Text(15023));
    EXPECT_EQ(Dialog.windowTitle(), StagedLoader().Text(15043) + "LP000123");
    EXPECT_TRUE(Dialog.MessagePage()->MoAddr()->isReadOnly()) << "opened for hold";
    EXPECT_FALSE(Dialog.MessagePage()->Attachments()->AllowOpen);
    // Compare TabsAndRowsFollowTheJob: there, ADDRBOOK in [BURST] adds PageMailList and a [LUA]
    // section adds PageScript.
    EXPECT_EQ(Dialog.TabPages(), (std::vector<int>{PageFiles, PageMessage, PageAttributes, PageProcessing}))
        << "no address book, no script";
    EXPECT_FALSE(Dialog.ErrorRowShown());

    // OK moves the .Con to Queue/Hold with STATCODE=2M. The record handed to the host carries 2M
    // in its status line too.
    Dialog.BnOK()->click();
    EXPECT_TRUE(Ui.Boxes().empty());
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Hold/LP000123.Con")));
    EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Hold/LP000123.Con")).ReadString("WORK", "STATCODE", ""), "2M");
    EXPECT_EQ(KvSplitLines(Record).at(JOBREC_STATCODE), "2M");
}

// A host that takes the changed record later (the monitor's service): the
// job's files change at once, the dialog stays open until the answer came,
// and OK meanwhile runs nothing more.
TEST(JobProperties, TheDialogClosesWhenTheHostHasTakenTheChange) {
    TPropBase B;
    TUiDouble Ui;
    B.Job("Mail", "1M", "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=ops@example.com\r\n");
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    std::vector<TJobActionHost::TDoneAnswer> Answers;
    TJobActionHost Host;
    // The host stores the answer without calling it, so the change stays pending until the test
    // answers.
    Host.CommandDoneLater = [&Answers](const TJdescProp&, const std::string&,
                                       TJobActionHost::TDoneAnswer Answer) { Answers.push_back(Answer); };
    auto Prop = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Mail/LP000123.Con"), JobCmdHold, Host);
    ASSERT_TRUE(Prop) << Prop.Error().Text();
    Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdHold);
    Dialog.show();
    // The first click moves the file at once, but the dialog stays open until the host answers.
    Dialog.BnOK()->click();
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Hold/LP000123.Con")));
    EXPECT_TRUE(Dialog.isVisible());
    // A second click while the answer is pending starts no second action.
    Dialog.BnOK()->click();
    ASSERT_EQ(Answers.size(), 1u) << "one action for two clicks";
    // The true answer closes the dialog without any box.
    Answers[0](true);
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_TRUE(Ui.Boxes().empty());
}

// Help is offered only where the help pages are installed: a Help folder
// without them gives nothing to open.
TEST(JobProperties, HelpOnlyWhereTheHelpPagesAreInstalled) {
    TPropBase B;
    TUiDouble Ui;
    B.Job("Mail", "1M", "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=ops@example.com\r\n");
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    // Describes and shows the job afresh on each call, so each check sees the Help folder as it is
    // at that moment. Describe is called here without a host.
    const auto HelpShown = [&] {
        auto Prop = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Mail/LP000123.Con"), JobCmdAttributes);
        EXPECT_TRUE(Prop) << Prop.Error().Text();
        if (!Prop)
            return false;
        Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdAttributes);
        return Dialog.BnHelp()->isEnabled();
    };
    EXPECT_FALSE(HelpShown()) << "no Help folder";
    // A Help folder holding only another file is not enough. Help is enabled only once
    // Help/index.html exists.
    B.Dir.Write("Help/readme.txt", "");
    EXPECT_FALSE(HelpShown()) << "a folder without the pages";
    B.Dir.Write("Help/index.html", "<html></html>");
    EXPECT_TRUE(HelpShown());
    // Clicking Help hands the full path of index.html to the UI double as the text of its last
    // call.
    Dialog.BnHelp()->click();
    ASSERT_FALSE(Ui.Calls.empty());
    EXPECT_EQ(Ui.Calls.back().Text, QString::fromStdString(B.Dir.Path("Help/index.html")));
}

TEST(JobProperties, AFailedActionLeavesTheDialogOpenWithItsMessage) {
    TPropBase B;
    TUiDouble Ui;
    // The held job's [SENT] section has a sender but no TOADDR lines.
    B.Job("Hold", "2M", "[SENT]\r\nADDRESSTYPE=110\r\nFROMADDRESS=korvel@example.com\r\n");
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    auto Prop = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Hold/LP000123.Con"), JobCmdResume);
    ASSERT_TRUE(Prop) << Prop.Error().Text();
    Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdResume);
    Dialog.show();
    EXPECT_EQ(Dialog.CurrentPage(), PageMessage);
    EXPECT_FALSE(Dialog.MessagePage()->MoAddr()->isReadOnly());

    // Resuming with no recipient lines fails. One box shows loaded text 23301, captioned with the
    // dialog's title, the dialog stays open and the .Con stays in Queue/Hold.
    Dialog.BnOK()->click();
    ASSERT_EQ(Ui.Boxes().size(), 1u);
    EXPECT_EQ(Ui.Boxes()[0], StagedLoader().Text(23301));
    EXPECT_EQ(Ui.Calls[0].Caption, Dialog.windowTitle());
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Hold/LP000123.Con")));

    // The user adds two addresses on one line and tries again.
    Dialog.MessagePage()->MoAddr()->setPlainText("a@x.com;b@x.com");
    Dialog.BnOK()->click();
    EXPECT_FALSE(Dialog.isVisible());
    const TPinFile Con(B.Dir.Path("Queue/Mail/LP000123.Con"));
    EXPECT_EQ(Con.ReadString("SENT", "TOADDR01", ""), "b@x.com");
    EXPECT_EQ(Con.ReadString("SENT", "TOADDR02", ""), "a@x.com");
    EXPECT_EQ(Con.ReadString("WORK", "STATCODE", ""), "1M");
}

TEST(JobProperties, TabsAndRowsFollowTheJob) {
    TPropBase B;
    // An address book with entries A1 and B2, followed by a "//" line.
    B.Dir.Write("Markup/Customers.mka",
                "A1                       a@x.com\r\nB2                       b@x.com\r\n// 0 2 I\r\n");
    // The job has a book and code in [BURST], an [ERROR] section, a [LUA] line, and JETDIRECT=1 in
    // [LPD]. It therefore gets the mail-list and script tabs but no attributes tab.
    B.Job("Final", "0C",
          "[BURST]\r\nADDRBOOK=Customers\r\nCODE=B2\r\n[ERROR]\r\nTYPE=CVT\r\nCODE=9980\r\nTXT01=PDF "
          "data-streams are not "
          "supported.\r\n[LUA]\r\nPRINT01=hello\r\n",
          "JETDIRECT=1\r\n");
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    auto Prop = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Final/LP000123.Con"), JobCmdAttributes);
    ASSERT_TRUE(Prop) << Prop.Error().Text();
    Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdAttributes);
    EXPECT_EQ(Dialog.TabPages(),
              (std::vector<int>{PageFiles, PageMessage, PageMailList, PageProcessing, PageScript}));
    EXPECT_EQ(Dialog.CurrentPage(), PageFiles) << "no attributes tab: the first tab";
    // The error row shows the TXT01 text alone.
    EXPECT_TRUE(Dialog.ErrorRowShown());
    EXPECT_EQ(Dialog.findChild<TRdEdit*>("RoError")->text(), "PDF data-streams are not supported.");

    // A double-click on the error row switches to Processing, whose memo shows the error as "TYPE
    // (CODE) text".
    Dialog.RoErrorDblClick();
    EXPECT_EQ(Dialog.CurrentPage(), PageProcessing);
    EXPECT_EQ(Dialog.Processing()->MoErrors()->toPlainText(),
              "CVT (9980) PDF data-streams are not supported.");

    Dialog.SelectPage(PageMailList);
    TGrdAddr* Book = Dialog.MailList()->Book()->AddrGrid();
    ASSERT_EQ(Book->model()->rowCount(), 3) << "two entries and the row for the next";
    // Top row 1 is the B2 entry, the second in the file.
    EXPECT_EQ(Dialog.MailList()->Book()->AddrGrid()->Model().TopRow(), 1) << "scrolled to the job's code";
    EXPECT_EQ(Dialog.Script()->MoLprint()->toPlainText(), "hello");
}

TEST(JobProperties, TheMailListEditedAndUsedFillsTheMessage) {
    TPropBase B;
    TUiDouble Ui;
    B.Dir.Write("Markup/Customers.mka",
                "A1                       a@x.com\r\nB2                       b@x.com\r\n// 0 2 I\r\n");
    // CODE=b2 is lower case, but the book holds B2. The match below shows that codes are compared
    // without regard to case.
    B.Job("Hold", "2M", "[SENT]\r\nADDRESSTYPE=110\r\n[BURST]\r\nADDRBOOK=Customers\r\nCODE=b2\r\n");
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    auto Prop = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Hold/LP000123.Con"), JobCmdResume);
    ASSERT_TRUE(Prop) << Prop.Error().Text();
    Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdResume);
    Dialog.SelectPage(PageMailList);
    TFmPlist* List = Dialog.MailList();
    // Save stays disabled until the book is edited.
    EXPECT_FALSE(List->BnSave()->isEnabled()) << "nothing edited yet";

    // The user moves the first line to the job's code (compared without
    // regard to case) and uses the book.
    QAbstractItemModel* Book = List->Book()->AddrGrid()->model();
    ASSERT_EQ(Book->rowCount(), 3) << "two entries and the row for the next";
    ASSERT_TRUE(Book->setData(Book->index(0, 1), "c@x.com", Qt::EditRole));
    ASSERT_TRUE(Book->setData(Book->index(0, 0), "B2", Qt::EditRole));
    EXPECT_TRUE(List->BnSave()->isEnabled());
    List->BnSave()->click();
    EXPECT_EQ(Dialog.CurrentPage(), PageMessage);
    const std::string Addresses = KvAnsi(Dialog.MessagePage()->MoAddr()->toPlainText());
    EXPECT_NE(Addresses.find("b@x.com"), std::string::npos) << Addresses;
    EXPECT_NE(Addresses.find("c@x.com"), std::string::npos) << Addresses;
    EXPECT_EQ(Addresses.find("a@x.com"), std::string::npos) << Addresses;
    const auto Saved = KvReadFile(B.Dir.Path("Markup/Customers.mka"));
    ASSERT_TRUE(Saved);
    EXPECT_NE(Saved->find("c@x.com"), std::string::npos) << "the book was written";
    EXPECT_EQ(Saved->find("a@x.com"), std::string::npos);
}

namespace {

// Types Text into Field key by key, as a keyboard with Cyrillic letters
// does.
void TypeKeys(QWidget* Field, const QString& Text) {
    // Each character is sent as one key event with Key_unknown and the character as its text. The
    // widget inserts it through its own key handling, as typing does, unlike setText.
    for (const QChar C : Text)
        QTest::sendKeyEvent(QTest::Click, Field, Qt::Key_unknown, QString(C), Qt::NoModifier);
}

// Called only with EdSubj, a line edit, or MoAddr, read as a plain text edit.
QString TextOf(const QWidget* Field) {
    if (const auto* Line = qobject_cast<const QLineEdit*>(Field))
        return Line->text();
    return static_cast<const QPlainTextEdit*>(Field)->toPlainText();
}

} // namespace

// The message page takes what the job keeps, whole or not at all, typed or
// pasted. A subject a sender's Cyrillic names went into shows as the job
// list shows names; the job keeps it in UTF-8, whole, so every letter
// typed or pasted into it goes back with it and is mailed. A subject and
// addresses of Windows-1252 refuse a text with a letter Windows-1252 lacks,
// whole, named in one box, never sent as "?": a word typed key by key is
// not kept in part, nor an address (",ж@example.com" as ",@example.com",
// which no server takes). Tags read as host texts too, each as it was sent.
TEST(JobProperties, TheMessageTakesOrRefusesATextWholeAndShowsStoredNames) {
    const std::string Cyrillic = "\u0421\u0447\u0451\u0442.scs from \u0414\u0438\u043C\u0430";
    // The Latin subject holds one 8-bit byte, so it is not UTF-8. It is shown as U+00FC and stored
    // back unchanged.
    const std::string Latin = "Rechnung f\xFCr Dima";
    const char* Words = " \u0437\u0430 \u043C\u0430\u0439";
    const char* Address = ",\u0436@example.com";
    // Words holds U+0437, U+0430, U+043C, U+0430 and U+0439. Typed, the first letter refuses the
    // text and its box names U+0437 alone. Pasted as one text, the box names each distinct letter
    // once, in order of first appearance, with U+0430 named once, and uses "them".
    const char* Unkept = "\"\u0437\" (U+0437) cannot be kept in the job's control file: Windows-1252 lacks "
                         "it. The text was not taken.";
    const char* AllUnkept = "\"\u0437\" (U+0437), \"\u0430\" (U+0430), \"\u043C\" (U+043C) and \"\u0439\" "
                            "(U+0439) cannot be kept in the job's control file: Windows-1252 lacks them. The "
                            "text was not taken.";
    const char* AddressUnkept = "\"\u0436\" (U+0436) cannot be kept in the job's control file: Windows-1252 "
                                "lacks it. The text was not taken.";
    struct Case {
        const char* Name;
        std::string Subject; // stored
        const char* Field;   // typed or pasted into at its end
        bool Pasted;
        const char* Text;
        std::string Shown; // the field's text then (UTF-8)
        const char* Box;   // the refusal; none when null
        // The subject and addresses (lines) of the job resumed.
        std::string StoredSubject, StoredAddresses;
    };
    // In the Windows-1252 cases, even the leading space of Words is not kept: the field keeps the
    // stored text. The address cases refuse although the subject is UTF-8, so the addresses refuse
    // such letters whatever the subject is stored in.
    const Case Cases[] = {
        {"typed into a subject in UTF-8", Cyrillic, "EdSubj", false, Words, Cyrillic + Words, nullptr,
         Cyrillic + Words, "desk@example.com\r\n"},
        {"pasted into a subject in UTF-8", Cyrillic, "EdSubj", true, Words, Cyrillic + Words, nullptr,
         Cyrillic + Words, "desk@example.com\r\n"},
        {"typed into a subject in Windows-1252", Latin, "EdSubj", false, Words, "Rechnung f\u00FCr Dima",
         Unkept, Latin, "desk@example.com\r\n"},
        {"pasted into a subject in Windows-1252", Latin, "EdSubj", true, Words, "Rechnung f\u00FCr Dima",
         AllUnkept, Latin, "desk@example.com\r\n"},
        {"typed into the addresses", Cyrillic, "MoAddr", false, Address, "desk@example.com", AddressUnkept,
         Cyrillic, "desk@example.com\r\n"},
        {"pasted into the addresses", Cyrillic, "MoAddr", true, Address, "desk@example.com", AddressUnkept,
         Cyrillic, "desk@example.com\r\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPropBase B;
        TUiDouble Ui;
        // The LPD tags are one UTF-8 value and one value with an 8-bit byte. Both show as readable
        // text, joined by "\n".
        B.Job("Hold", "2M",
              "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=desk@example.com\r\nFROMADDRESS=korvel@example.com\r\n"
              "MAILSUBJECT=" +
                  C.Subject + "\r\n",
              "EDT=\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0\r\nEDU=K\xE4se\r\n");
        TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
        TJobActionHost Host;
        // A host that accepts at once, so OK resumes the job straight into Queue/Mail.
        Host.CommandDone = [](const TJdescProp&, const std::string&) { return true; };
        auto Prop =
            TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Hold/LP000123.Con"), JobCmdResume, Host);
        ASSERT_TRUE(Prop) << Prop.Error().Text();
        Dialog.ShowJob(&*Prop, "dd/mm/yyyy", JobCmdResume);
        Dialog.show();
        auto* Subject = Dialog.MessagePage()->findChild<QLineEdit*>("EdSubj");
        ASSERT_NE(Subject, nullptr);
        // The subject field shows the stored bytes as host text, whether they are UTF-8 or 8-bit.
        EXPECT_EQ(Subject->text(), KvQtHostText(C.Subject));
        auto* Tags = Dialog.findChild<QPlainTextEdit*>("MoTags");
        ASSERT_NE(Tags, nullptr);
        EXPECT_EQ(Tags->toPlainText(), QString::fromUtf8("EDT=\u0414\u0438\u043C\u0430\nEDU=K\u00E4se"));
        // Events are let run so that any box raised by showing the stored texts has appeared
        // before the check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(Ui.Boxes().empty()) << "a stored text is no refusal";

        auto* Field = Dialog.MessagePage()->findChild<QWidget*>(C.Field);
        ASSERT_NE(Field, nullptr);
        Field->setFocus();
        // Key events and the paste go to the focused widget, and focus changes through the event
        // loop, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Field->hasFocus(); }));
        // End puts the cursor after the stored text, so the new text is appended.
        QTest::keyClick(Field, Qt::Key_End);
        if (C.Pasted) {
            // The text reaches the field through the system clipboard and Ctrl+V, the same path as
            // a user's paste.
            QApplication::clipboard()->setText(QString::fromUtf8(C.Text));
            QTest::keyClick(Field, Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeKeys(Field, QString::fromUtf8(C.Text));
        }
        EXPECT_EQ(TextOf(Field), QString::fromStdString(C.Shown));
        // Once the events of the typing are over, the refusal has shown.
        QCoreApplication::processEvents();
        // When a refusal is expected, there must be exactly one box, with that text.
        if (C.Box)
            EXPECT_EQ(Ui.Boxes(), std::vector<QString>{QString::fromUtf8(C.Box)});
        else
            EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes().front().toStdString();

        // The refused text never reaches the resumed .Con: the subject and the address lines are
        // stored exactly as they were before the edit, or with the accepted text appended.
        Dialog.BnOK()->click();
        const std::string Mail = B.Dir.Path("Queue/Mail/LP000123.Con");
        ASSERT_TRUE(KvFileExists(Mail));
        const TPinFile Resumed(Mail);
        EXPECT_EQ(Resumed.ReadString("SENT", "MAILSUBJECT", ""), C.StoredSubject);
        EXPECT_EQ(Resumed.ReadText("SENT", "TOADDR", false), C.StoredAddresses);
    }
}

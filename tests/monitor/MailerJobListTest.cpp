// The monitor's job list against the real korvel-mailer: jobs sent with
// rlpr, the list the service sends, a new job shown by its message, the
// user's and administrator's filters, and names a host sent beyond ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "components/FmFilter.h"
#include "components/HostNames.h"
#include "components/LogForm.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "jobs/JdescProp.h"
#include "jobs/JobFiles.h"
#include "monitor/MenuForm.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFolder.h"
#include "tests/monitor/JobListUser.h"
#include "tests/monitor/MailerUser.h"

namespace {

constexpr int ServiceWaitMs = MailerWaitMs;

// The rows of the list as korvel-tool monitor prints records: lines joined by "|".
std::vector<std::string> Rows(TSMenuForm& Form) {
    std::vector<std::string> Out;
    const TSpoolGridRows& Rows = Form.LogView()->Grid()->Rows();
    for (int I = 0; I < Rows.rowCount(); ++I) {
        std::string Line = "record ";
        for (int L = 0; L < JOBREC_LINES; ++L)
            Line += std::string(Rows.Field(L, I)) + "|";
        Out.push_back(Line);
    }
    std::sort(Out.begin(), Out.end());
    return Out;
}

// The service sends its records in no set order.
std::vector<std::string> Users(TSMenuForm& Form) {
    std::vector<std::string> Out = ListedUsers(Form);
    std::sort(Out.begin(), Out.end());
    return Out;
}

using MailerJobList = TMailerUserTest;

} // namespace

TEST_F(MailerJobList, TheListEqualsTheServicesRecordsFollowsNewJobsAndFilters) {
    // The list shows every folder: completed, held and active.
    Dir.Write("config/Korvel/FormSet.ini", "[LoggerForm]\r\nCB0=1\r\nCB1=1\r\nCB2=1\r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();

    Send("PRT01", "alice");
    Send("PRT01", "bob");
    Send("PRT02", "bob");
    ASSERT_TRUE(LogShows(Mailer, "117 Conversion: 0 |  | LP", 3)) << Mailer.Log();

    TSMenuForm Form(Base);
    ASSERT_TRUE(Form.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, ServiceWaitMs));
    Form.ShowLogView();
    ASSERT_TRUE(ListFilled(Form));
    ASSERT_NE(Form.LogView(), nullptr);

    // The rows are the records the service lists.
    std::vector<std::string> Listed;
    for (const QString& Line : QString::fromStdString(Monitor(Base, "R").Out).split('\n'))
        if (Line.startsWith("record "))
            Listed.push_back(Line.toStdString());
    std::sort(Listed.begin(), Listed.end());
    ASSERT_EQ(Listed.size(), 3u);
    EXPECT_EQ(Rows(Form), Listed);
    EXPECT_EQ(Users(Form), (std::vector<std::string>{"alice", "bob", "bob"}));

    // A fourth job shows without a refresh.
    Send("PRT01", "carol");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Users(Form).size() == 4; }, ServiceWaitMs)) << Mailer.Log();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Users(Form).back() == "carol"; }, ServiceWaitMs));

    // The user's filter: USER equal BOB.
    FilterOnUser(Form, "bob");
    EXPECT_EQ(Users(Form), (std::vector<std::string>{"bob", "bob"}));
    EXPECT_NE(KvReadAll(Dir.Path("config/Korvel/Filter.flu")).find("A=bob\r\n"), std::string::npos);

    // The administrator's filter for this user applies on top: queue PRT01 only.
    Dir.Write("base/Admin/" + UserNameText() + ".flu",
              "[99_QUEUE]\r\nACT=1\r\n[99_QUEUE*0]\r\nO=1\r\nA=PRT01\r\n");
    Form.ShowStatusView();
    Form.ShowLogView();
    ASSERT_TRUE(ListFilled(Form));
    EXPECT_EQ(Users(Form), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(Form.LogView()->Grid()->Rows().Field(JOBREC_QUEUE, 0), "PRT01");
    EXPECT_EQ(Form.LogView()->StatusTexts()[2].left(10), "Filtered: ");
    EXPECT_TRUE(Ui.Boxes().empty());
    Form.Shutdown();
}

// Hosts name their spooled files in their own text: an IBM i in its 8-bit
// code page, a desktop in UTF-8. A name of either kind that begins beyond
// ASCII is a job like any other: listed, counted, shown as the host wrote
// it, and named by a warning about it.
TEST_F(MailerJobList, NamesBeyondAsciiAreListedCountedShownAndNamed) {
    Dir.Write("config/Korvel/FormSet.ini", "[LoggerForm]\r\nCB0=1\r\nCB1=1\r\nCB2=1\r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();

    const std::string Scs = KvUnhex("00 C885939396 6B40 D29699A58593 15 0C");
    SendFile("PRT01", "alice", "\xC3\x84rger.txt", Scs); // UTF-8 Ä
    SendFile("PRT01", "bob", "\xC4nderung.txt", Scs);    // Windows-1252 Ä
    SendFile("PRT01", "carol", "Plain.txt", Scs);        // ASCII
    SendFile("PRT01", "dave",
             "\xC3\x9C"
             "bel.pdf",
             "%PDF-1.4\n"); // UTF-8 Ü, data that fails
    const KvBaseFolder Folders(Base);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int Ended = 0;
            for (const std::string& Name : KvListFolderFiles(Folders.QueueFinal()))
                Ended += IsControlFileName(Name);
            return Ended == 4;
        },
        MailerWaitMs))
        << Mailer.Log();

    TSMenuForm Form(Base);
    ASSERT_TRUE(Form.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, ServiceWaitMs));
    Form.ShowLogView();
    ASSERT_TRUE(ListFilled(Form));
    TLogForm* View = Form.LogView();
    ASSERT_NE(View, nullptr);
    const auto Shown = [View] {
        std::vector<QString> Out;
        const TSpoolGridRows& Rows = View->Grid()->Rows();
        for (int I = 0; I < Rows.rowCount(); ++I)
            Out.push_back(Rows.data(Rows.index(I, 0)).toString());
        std::sort(Out.begin(), Out.end());
        return Out;
    };
    const std::vector<QString> Names = {"Plain.txt", QString::fromUtf8("\u00C4nderung.txt"),
                                        QString::fromUtf8("\u00C4rger.txt"),
                                        QString::fromUtf8("\u00DCbel.pdf")};
    // Every job, counted as the service lists them, again after a refresh.
    for (const char* Fill : {"first fill", "refresh"}) {
        SCOPED_TRACE(Fill);
        EXPECT_EQ(Shown(), Names);
        const auto Bar = View->StatusTexts();
        EXPECT_EQ(Bar[2], "Display: 4  from: 4");
        EXPECT_EQ(Bar[3], "Held: 0");
        EXPECT_EQ(Bar[4], "Errors: 1");
        View->BnRefreshClick();
        ASSERT_TRUE(ListFilled(Form));
    }

    KvTestScreenshot(View, "cntrl-joblist-names.png");

    // A warning about one of several jobs names it as the list shows it,
    // its spooled file's name and its job's: neither job has an address to
    // send its mail to. Sorted by user, alice's and bob's jobs come first.
    TSpoolGrid* Grid = View->Grid();
    const TSpoolGridRows& Rows = Grid->Rows();
    Grid->SortGridColumn(4);
    Grid->selectionModel()->select(QItemSelection(Rows.index(0, 0), Rows.index(1, 9)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::vector<QString> Expected;
    for (int I = 0; I < 2; ++I)
        Expected.push_back(Rows.data(Rows.index(I, 0)).toString() + " (" +
                           QString::fromStdString(std::string(Rows.Field(JOBREC_JOBNAME_KEY, I))) +
                           "): Enter at least one mail address.");
    ASSERT_EQ(Rows.data(Rows.index(0, 0)).toString(), QString::fromUtf8("\u00C4rger.txt"));
    ASSERT_EQ(Rows.data(Rows.index(1, 0)).toString(), QString::fromUtf8("\u00C4nderung.txt"));
    View->ShowJobItems();
    ASSERT_TRUE(View->JobItem(JobCmdSend)->isVisible());
    View->JobItem(JobCmdSend)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([View] { return !View->Busy(); }, MailerWaitMs));
    EXPECT_EQ(Ui.Boxes(), Expected);
    Form.Shutdown();
}

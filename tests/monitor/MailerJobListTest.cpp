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
#include "tests/engine/LpdTestClient.h"
#include "tests/monitor/JobListUser.h"
#include "tests/monitor/MailerUser.h"

namespace {

constexpr int ServiceWaitMs = MailerWaitMs;

// The spooled files' names the list shows, sorted.
std::vector<QString> ShownNames(TSMenuForm& Form) {
    std::vector<QString> Out;
    const TSpoolGridRows& Rows = Form.LogView()->Grid()->Rows();
    for (int I = 0; I < Rows.rowCount(); ++I)
        Out.push_back(Rows.data(Rows.index(I, 0)).toString());
    std::sort(Out.begin(), Out.end());
    return Out;
}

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
    ASSERT_TRUE(ShowsServicesList(Form, ServiceWaitMs));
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
    ASSERT_TRUE(ShowsServicesList(Form, ServiceWaitMs));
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

// One sender's name of 12,000 bytes cuts no one's job list short: the
// listener keeps the name cut to what a record and a file name carry (200
// bytes, cut between two characters and ended by a digest of the whole name)
// and says so in the job's log, and a record
// longer than a command (an older job's, whose name was never cut) comes
// whole in the list and goes whole back to the service with a command.
TEST_F(MailerJobList, AVeryLongNameCutsNoListShort) {
    Dir.Write("config/Korvel/FormSet.ini", "[LoggerForm]\r\nCB0=1\r\nCB1=1\r\nCB2=1\r\n");
    const std::string OlderName = std::string(12000, 'O');
    Dir.Write("base/Queue/Final/LP000900.Con",
              "[LPD]\r\nFILE=" + OlderName + "\r\nUSER=older\r\nQUEUE=PRT01\r\n[WORK]\r\nSTATCODE=3C\r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();

    Send("PRT01", "alice");
    // "x", then 5,999 UTF-8 "Д" (which Windows-1252 lacks, so the name
    // stays UTF-8) and "x": byte 200 is the second of a "Д".
    std::string Name = "x";
    for (int I = 0; I < 5999; ++I)
        Name += "\xD0\x94";
    Name += "x";
    ASSERT_EQ(Name.size(), 12000u);
    const std::string Control = "Hsender\nPdave\nN" + Name + "\nldfA001sender\n";
    const std::string Scs = KvUnhex("00 C885939396 6B40 D29699A58593 15 0C");
    {
        TLpdTestClient Client(Port);
        ASSERT_TRUE(Client.Send("\x02PRT01\n"));
        ASSERT_EQ(Client.Read(1), std::string(1, '\0'));
        ASSERT_TRUE(Client.Send("\x02" + std::to_string(Control.size()) + " cfA001sender\n"));
        ASSERT_EQ(Client.Read(1), std::string(1, '\0'));
        ASSERT_TRUE(Client.Send(Control + std::string(1, '\0')));
        ASSERT_EQ(Client.Read(1), std::string(1, '\0'));
        ASSERT_TRUE(Client.Send("\x03" + std::to_string(Scs.size()) + " dfA001sender\n"));
        ASSERT_EQ(Client.Read(1), std::string(1, '\0'));
        ASSERT_TRUE(Client.Send(Scs + std::string(1, '\0')));
        ASSERT_EQ(Client.Read(1), std::string(1, '\0'));
    }
    Send("PRT01", "bob");
    ASSERT_TRUE(LogShows(Mailer, "117 Conversion: 0 |  | LP", 3)) << Mailer.Log();

    // The job's log names the cut.
    std::string Log;
    for (const std::string& File : KvListFolderFiles(KvBaseFolder(Base).QueueFinal()))
        if (File.ends_with(".Log") &&
            KvReadAll(KvBaseFolder(Base).QueueFinal() + "/" + File).find("dave") != std::string::npos)
            Log = KvReadAll(KvBaseFolder(Base).QueueFinal() + "/" + File);
    // The first 191 bytes, then "~" and the FNV-1a digest of the whole name.
    std::string Kept = "x";
    for (int I = 0; I < 95; ++I)
        Kept += "\xD0\x94";
    Kept += "~e9c61821";
    EXPECT_NE(
        Log.find("Warning: the spooled file's name the sender gave is 12000 bytes long, more than the "
                 "200 a name is kept with; the job keeps its first 191 bytes and ~e9c61821 for the rest: " +
                 Kept + "\r\n"),
        std::string::npos)
        << Log;

    TSMenuForm Form(Base);
    ASSERT_TRUE(ShowsServicesList(Form, ServiceWaitMs));
    TLogForm* View = Form.LogView();
    ASSERT_NE(View, nullptr);
    const std::vector<QString> Names = {QString::fromStdString(OlderName), "report.txt", "report.txt",
                                        QString::fromStdString(Kept)};
    for (const char* Fill : {"first fill", "refresh"}) {
        SCOPED_TRACE(Fill);
        EXPECT_EQ(ShownNames(Form), Names);
        EXPECT_EQ(View->StatusTexts()[2], "Display: 4  from: 4");
        View->BnRefreshClick();
        ASSERT_TRUE(ListFilled(Form));
    }
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes().front().toStdString();

    // The older job's record, changed, goes back to the service whole and
    // comes back so.
    const KvRunResult Listed = Monitor(Base, "R");
    const size_t At = Listed.Out.find("record " + OlderName + "|");
    ASSERT_NE(At, std::string::npos) << Listed.Out.substr(0, 400);
    std::string Record = Listed.Out.substr(At + 7, Listed.Out.find('\n', At) - At - 7);
    for (size_t Bar; (Bar = Record.find('|')) != std::string::npos;)
        Record.replace(Bar, 1, "\r\n");
    Record.replace(Record.find("\r\nolder\r\n"), 9, "\r\nelder\r\n");
    const KvRunResult Updated = KvRunTool({"monitor", "--raw", Base, "U", "LP000900"}, Record);
    ASSERT_EQ(Updated.Status, 0) << Updated.Err;
    const std::string Again = Monitor(Base, "R").Out;
    const size_t Line = Again.find("record " + OlderName + "|");
    ASSERT_NE(Line, std::string::npos);
    EXPECT_NE(Again.substr(Line, Again.find('\n', Line) - Line).find("|elder|"), std::string::npos);
    Form.Shutdown();
}

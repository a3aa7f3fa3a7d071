// The monitor's job list against the real korvel-mailer: jobs sent with
// rlpr, the list the service sends, a new job shown by its message, and the
// user's and administrator's filters.
#include <gtest/gtest.h>

#include <csignal>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "components/FmFilter.h"
#include "components/HostNames.h"
#include "components/LogForm.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "monitor/MenuForm.h"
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

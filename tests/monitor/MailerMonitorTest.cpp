// The monitor against the real korvel-mailer: attach, counters after jobs
// sent with rlpr, Pause and Continue, a stop and a restart of the service.
#include <gtest/gtest.h>

#include <csignal>

#include <QAction>
#include <QTest>

#include "components/SimpleTrayIcon.h"
#include "components/StatsPanel.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "monitor/MenuForm.h"
#include "tests/monitor/MailerUser.h"

namespace {

constexpr int ServiceWaitMs = MailerWaitMs;

// The eight counts the status view shows, in the service's order.
std::string ShownCounts(TSMenuForm& Form) {
    std::string Line;
    for (const int Category : {ecLpd, ecConversion, ecKeep, ecMail}) {
        const TStatsPanel* Panel = Form.StatusView()->PanelOf(Category);
        Line += std::to_string(Panel->Valid()) + " " + std::to_string(Panel->Error()) + " ";
    }
    return Line;
}

using MailerMonitor = TMailerUserTest;

} // namespace

TEST_F(MailerMonitor, AttachesCountsJobsPausesAndFollowsAStopAndARestart) {
    auto Mailer = std::make_unique<TMailer>(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer->WaitForControlSocket()) << Mailer->Log();

    {
        TSMenuForm Form(Base);
        ASSERT_TRUE(Form.Start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, ServiceWaitMs));
        EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - started");

        Send("PRT01", "alice");
        Send("PRT01", "alice");
        ASSERT_TRUE(LogShows(*Mailer, "117 Conversion: 0 |  | LP", 2)) << Mailer->Log();
        const std::string Attach = Monitor(Base, "A").Out;
        ASSERT_EQ(Attach.rfind("reply A ", 0), 0u) << Attach;
        const std::string Stats = Attach.substr(8, Attach.find('\n') - 8);
        EXPECT_EQ(Stats.substr(0, 4), "2 0 ") << Stats;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShownCounts(Form) == Stats; }, ServiceWaitMs))
            << ShownCounts(Form) << " | " << Stats;

        std::vector<char> Letters;
        const auto Reply = [&Letters](char Letter, const std::string&) { Letters.push_back(Letter); };
        Form.SendCommand('N', Reply);
        Form.SendCommand('M', Reply);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Letters.size() == 2; }, ServiceWaitMs));
        EXPECT_EQ(Letters, (std::vector<char>{'N', 'M'}));
        EXPECT_TRUE(Ui.Boxes().empty());

        // The service stops: disconnected, and the hint says so.
        EXPECT_EQ(Mailer->Finish(SIGTERM), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form.Tray().StaticIndex() == 1; }, ServiceWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form.Tray().StaticHint() == "Korvel Service - stopped"; },
                                    ServiceWaitMs))
            << Form.Tray().StaticHint();
        EXPECT_TRUE(Ui.Boxes().empty());

        // A new start of the service is attached again.
        Mailer = std::make_unique<TMailer>(Base, Dir.Path("err2"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Form.Tray().StaticIndex() == 0 && Form.Status().IsServiceRunning(); },
            ServiceWaitMs));
        EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - started");
    }
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0);
}

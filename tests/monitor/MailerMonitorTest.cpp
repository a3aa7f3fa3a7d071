// The monitor against the real korvel-mailer: attach, counters after jobs
// sent with rlpr, Pause and Continue, a stop and a restart of the service,
// and a monitor beyond those the service serves.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QAction>
#include <QTest>

#include "components/SimpleTrayIcon.h"
#include "components/StatsPanel.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "monitor/MenuForm.h"
#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"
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

// A desktop monitor beyond the 64 the service serves, all of which read, is
// told so and says it waits for a place (not that the service is stopped);
// it gets in by itself once one of them leaves.
TEST_F(MailerMonitor, TheSixtyFifthMonitorWaitsForAPlaceAndGetsInOnceOneLeaves) {
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    // 64 monitors attached, each reading all it is sent.
    std::vector<std::unique_ptr<TMonitorClient>> Readers;
    for (int I = 0; I < static_cast<int>(PipeMaxClients); ++I) {
        Readers.push_back(std::make_unique<TMonitorClient>(Base, "reader:" + std::to_string(1000 + I)));
        Readers.back()->Attach();
        Readers.back()->SendCommand(PIPE_CMD_ATTACH);
        const auto Reply = Readers.back()->Receive(ServiceWaitMs);
        ASSERT_TRUE(Reply && Reply->rfind("\x01"
                                          "A",
                                          0) == 0)
            << I;
    }
    std::mutex Guard;
    std::atomic<bool> Reading{true};
    std::thread Drain([&] {
        while (Reading) {
            {
                std::lock_guard Lock(Guard);
                for (auto& Reader : Readers)
                    while (Reader && Reader->Receive(0)) {
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    {
        TSMenuForm Form(Base);
        ASSERT_TRUE(Form.Start());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Form.Tray().StaticHint() ==
                       "Korvel Service - serves 64 monitors: this one waits for a place";
            },
            ServiceWaitMs))
            << Form.Tray().StaticHint();
        EXPECT_FALSE(Form.Status().IsServiceRunning());

        // One of them leaves: the waiting monitor gets its place.
        {
            std::lock_guard Lock(Guard);
            Readers.front()->SendCommand(PIPE_CMD_DETACH);
            Readers.front().reset();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, ServiceWaitMs))
            << Form.Tray().StaticHint();
        EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - started");
    }
    Reading = false;
    Drain.join();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0);
}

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
#include "tests/monitor/FakeService.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

constexpr int ServiceWaitMs = MailerWaitMs;

bool LogShows(const TMailer& Mailer, const std::string& Text, int Count = 1) {
    return QTest::qWaitFor(
        [&] {
            const std::string Log = Mailer.Log();
            int Seen = 0;
            for (size_t At = Log.find(Text); At != std::string::npos; At = Log.find(Text, At + 1))
                ++Seen;
            return Seen >= Count;
        },
        ServiceWaitMs);
}

// The eight counts the status view shows, in the service's order.
std::string ShownCounts(TSMenuForm& Form) {
    std::string Line;
    for (const int Category : {ecLpd, ecConversion, ecKeep, ecMail}) {
        const TStatsPanel* Panel = Form.StatusView()->PanelOf(Category);
        Line += std::to_string(Panel->Valid()) + " " + std::to_string(Panel->Error()) + " ";
    }
    return Line;
}

} // namespace

TEST(MailerMonitor, AttachesCountsJobsPausesAndFollowsAStopAndARestart) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TUiDouble Ui;
    const std::string Base = Dir.Path("base");
    const int Port = FreeLpdPort();
    ASSERT_NE(Port, 0);
    WriteSettings(Dir, Port);
    auto Mailer = std::make_unique<TMailer>(Base, Dir.Path("err"));
    ASSERT_TRUE(KvWaitForFile(Base + "/Temp/Korvel_00_Control", Mailer.get())) << Mailer->Log();

    {
        TSMenuForm Form(Base);
        ASSERT_TRUE(Form.Start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, ServiceWaitMs));
        EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - started");

        // SCS: "Hello, Korvel", new line, form feed; sent twice.
        const std::string File = Dir.Write("in/report.txt", KvUnhex("00 C885939396 6B40 D29699A58593 15 0C"));
        for (int I = 0; I < 2; ++I) {
            const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                                    "PRT01", "-N", "-U", "alice", File});
            ASSERT_EQ(Sent.Status, 0) << Sent.Err;
        }
        ASSERT_TRUE(LogShows(*Mailer, "117 Conversion: 0 |  | LP", 2)) << Mailer->Log();
        const std::string Attach = Monitor(Base, "A").Out;
        ASSERT_EQ(Attach.rfind("reply A ", 0), 0u) << Attach;
        const std::string Stats = Attach.substr(8, Attach.find('\n') - 8);
        EXPECT_EQ(Stats.substr(0, 4), "2 0 ") << Stats;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShownCounts(Form) == Stats; }, ServiceWaitMs))
            << ShownCounts(Form) << " | " << Stats;

        Form.findChild<QAction*>("MiPause")->trigger();
        EXPECT_EQ(Form.ReplyLetter(), 'N');
        Form.findChild<QAction*>("MiContinue")->trigger();
        EXPECT_EQ(Form.ReplyLetter(), 'M');
        EXPECT_TRUE(Ui.Boxes().empty());

        // The service stops: disconnected, and the hint says so.
        EXPECT_EQ(Mailer->Finish(SIGTERM), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form.Tray().StaticIndex() == 1; }, ServiceWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form.Tray().StaticHint() == "Korvel Service - stopped"; }, ServiceWaitMs))
            << Form.Tray().StaticHint();
        EXPECT_TRUE(Ui.Boxes().empty());

        // A new start of the service is attached again.
        Mailer = std::make_unique<TMailer>(Base, Dir.Path("err2"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form.Tray().StaticIndex() == 0 && Form.Status().IsServiceRunning(); },
                                    ServiceWaitMs));
        EXPECT_EQ(Form.Tray().StaticHint(), "Korvel Service - started");
    }
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0);
}

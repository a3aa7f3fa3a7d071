// The monitor's window as operators see it, attached to a busy service.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QTest>

#include "components/StatsPanel.h"
#include "components/StatusForm.h"
#include "engine/SrvMsg.h"
#include "monitor/MenuForm.h"
#include "tests/monitor/FakeService.h"
#include "tests/support/gui/GuiTestSupport.h"

TEST(MonitorScreenshot, WindowWithTheStatusView) {
    KvTempDir Dir;
    TTestUser User(Dir);
    TUiDouble Ui;
    const std::string Base = Dir.Path("base");
    // The fake service answers with busy counters and one state for each of the four stages.
    TFakeService Service(Base, "128 2 126 1 97 0 31 1 ", "2,6,3,4");
    {
        TSMenuForm Form(Base);
        ASSERT_TRUE(Form.Start());
        // Waits until the service's states reach the view, so the shot shows them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.StatusView()->PanelOf(ecMail)->PictureIndex() == 1; }));
        ASSERT_TRUE(KvTestScreenshot(&Form, "korvel-cntrl-window.png"));
        QMenu* Mail = Form.findChild<QMenu*>("MiMailTop");
        // The menu pops up at the screen's corner for its own shot and is hidden again before the
        // form is destroyed.
        Mail->popup(QPoint(0, 0));
        ASSERT_TRUE(KvTestScreenshot(Mail, "korvel-cntrl-mail-menu.png"));
        Mail->hide();
        // The saved window shot is 346 pixels wide, the status view's width.
        EXPECT_EQ(QImage(KvTestScreenshotFolder() + "/korvel-cntrl-window.png").width(), 346);
    }
}

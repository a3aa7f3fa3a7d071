// Pictures of the status view and the About box as users see them.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>

#include "components/AboutBox.h"
#include "components/ResLoaderQt.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "service/PipeProtocol.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

TResLoaderQt& StagedLoader() {
    static TResLoaderQt Loader(KvStagedBase().Resources().TextsFile());
    return Loader;
}

QSize SavedSize(const QString& Name) { return QImage(KvTestScreenshotFolder() + "/" + Name).size(); }

enum class THue { None, Red, Green, Blue };

// The hue most of the coloured pixels of Area have in the saved picture Name.
THue MainHue(const QString& Name, const QRect& Area) {
    const QImage Picture(KvTestScreenshotFolder() + "/" + Name);
    int Red = 0, Green = 0, Blue = 0;
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
        for (int X = Area.left(); X <= Area.right(); ++X) {
            const QColor Colour = Picture.pixelColor(X, Y);
            if (Colour.hsvSaturation() < 80 || Colour.value() < 60)
                continue;
            const int Hue = Colour.hsvHue();
            Red += Hue < 20 || Hue >= 340;
            Green += Hue >= 90 && Hue < 160;
            Blue += Hue >= 190 && Hue < 260;
        }
    if (Red + Green + Blue == 0)
        return THue::None;
    return Red >= Green && Red >= Blue ? THue::Red : Green >= Blue ? THue::Green : THue::Blue;
}

// A service at work: LPD ready, a conversion running, keep done, mail failed.
void Busy(TStatusHelpClient& Status) {
    Status.FSetEngineReady(true);
    Status.ParseCounters("42 1 41 0 38 0 12 2 ");
    Status.Update(SRVMSG_ENGINE, NOTIFY_STATE, ecLpd, StageStarted);
    Status.Update(SRVMSG_ENGINE, EVENTTYPE_INFORMATION, ecConversion, 0);
    Status.Update(SRVMSG_ENGINE, NOTIFY_STATE, ecKeep, StageJobDone);
    Status.Update(SRVMSG_ENGINE, NOTIFY_STATE, ecMail, StageJobFailed);
}

void SaveStatus(bool ServiceMode, const QString& Name) {
    TStatusHelpClient Status(ServiceMode);
    Busy(Status);
    TStatusForm Form(nullptr, &Status, &StagedLoader());
    Form.resize(StatusClientWidth, StatusClientHeight);
    Form.FSetAllowClick(true);
    Form.show();
    ASSERT_TRUE(KvTestScreenshot(&Form, Name));

    // Each stage's panel shows its counts, done above failed, and a picture
    // of its state: ready and done green, busy blue, failed red.
    const struct {
        const char* Panel;
        const char* Done;
        const char* Failed;
        THue Hue;
    } Panels[] = {{"PsLpd", "42", "1", THue::Green},
                  {"PsCvt", "41", "0", THue::Blue},
                  {"PsKeep", "38", "0", THue::Green},
                  {"PsMail", "12", "2", THue::Red}};
    for (const auto& P : Panels) {
        const QWidget* Panel = Form.findChild<QWidget*>(P.Panel);
        ASSERT_NE(Panel, nullptr) << P.Panel;
        EXPECT_EQ(Panel->findChild<QLineEdit*>("Valid")->text(), P.Done) << P.Panel;
        EXPECT_EQ(Panel->findChild<QLineEdit*>("Error")->text(), P.Failed) << P.Panel;
        const QWidget* Picture = Panel->findChild<QWidget*>("Picture");
        const QRect Area(Picture->mapTo(&Form, QPoint(0, 0)), Picture->size());
        EXPECT_EQ(MainHue(Name, Area), P.Hue) << P.Panel;
    }
    EXPECT_EQ(KvCutTexts(&Form), QStringList());
}

} // namespace

TEST(StatusScreenshot, ServiceAndInteractiveViews) {
    SaveStatus(true, "status-service.png");
    SaveStatus(false, "status-interactive.png");
}

TEST(StatusScreenshot, AboutBoxCompactAndFull) {
    TAboutBox Box(nullptr, true, &StagedLoader());
    Box.VersionText = "korvel-cntrl v1.0.0, Server v1.0.0";
    Box.show();
    ASSERT_TRUE(KvTestScreenshot(&Box, "about.png"));
    EXPECT_EQ(SavedSize("about.png"), QSize(455, 87));
    // Every text is whole and inside the box, the top row included.
    EXPECT_EQ(KvCutTexts(&Box), QStringList());
    Box.MoreBtnClick();
    ASSERT_TRUE(KvTestScreenshot(&Box, "about-full.png"));
    EXPECT_EQ(SavedSize("about-full.png"), QSize(455, 175));
    EXPECT_EQ(KvCutTexts(&Box), QStringList());
}

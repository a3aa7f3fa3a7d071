// The notification-area icon: registration, limits, balloons.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "components/SimpleTrayIcon.h"
#include "platform/KvError.h"

namespace {

// A desktop with a notification area, whatever the test's platform.
class TTray : public TSimpleTrayIcon {
protected:
    bool TrayAvailable() const override { return true; }
};

QList<QIcon> TwoIcons() {
    QPixmap A(16, 16), B(16, 16);
    A.fill(Qt::blue);
    B.fill(Qt::red);
    return {QIcon(A), QIcon(B)};
}

} // namespace

TEST(TrayIcon, WritingTheSameValueCallsNothingANewOneModifies) {
    const QList<QIcon> Icons = TwoIcons();
    TSimpleTrayIcon Tray;
    QSignalSpy Calls(&Tray, &TSimpleTrayIcon::ShellCalled);
    Tray.FSetImageList(&Icons);
    EXPECT_EQ(Tray.StaticIndex(), 0);
    EXPECT_EQ(Calls.count(), 0); // not active yet
    Tray.FSetActive(true);
    ASSERT_EQ(Calls.count(), 1);
    EXPECT_EQ(Calls.at(0).at(0).value<TSimpleTrayIcon::TShellCall>(), TSimpleTrayIcon::ShellAdd);
    Tray.FSetStaticIndex(0);
    Tray.FSetStaticHint("");
    EXPECT_EQ(Calls.count(), 1);
    Tray.FSetStaticIndex(1);
    ASSERT_EQ(Calls.count(), 2);
    EXPECT_EQ(Calls.at(1).at(0).value<TSimpleTrayIcon::TShellCall>(), TSimpleTrayIcon::ShellModify);
    Tray.FSetActive(false);
    ASSERT_EQ(Calls.count(), 3);
    EXPECT_EQ(Calls.at(2).at(0).value<TSimpleTrayIcon::TShellCall>(), TSimpleTrayIcon::ShellDelete);
}

TEST(TrayIcon, HintsAndBalloonsAreCut) {
    const QList<QIcon> Icons = TwoIcons();
    TTray Tray;
    QSignalSpy Calls(&Tray, &TSimpleTrayIcon::ShellCalled);
    QSignalSpy Balloons(&Tray, &TSimpleTrayIcon::BalloonShown);
    Tray.FSetImageList(&Icons);
    Tray.FSetStaticHint(std::string(200, 'h'));
    Tray.BalloonText = std::string(300, 't');
    Tray.BalloonCaption = std::string(80, 'c');
    Tray.ShowBalloon(); // not active: skipped
    EXPECT_EQ(Balloons.count(), 0);
    Tray.FSetActive(true);
    EXPECT_EQ(Calls.last().at(1).toString(), QString(127, 'h'));
    Tray.ShowBalloon();
    ASSERT_EQ(Balloons.count(), 1);
    EXPECT_EQ(Balloons.at(0).at(0).toString(), QString(63, 'c'));
    EXPECT_EQ(Balloons.at(0).at(1).toString(), QString(255, 't'));
}

TEST(TrayIcon, WithoutUsableIconsActivatingFails) {
    TSimpleTrayIcon Tray;
    try {
        Tray.FSetActive(true);
        FAIL() << "activated without icons";
    } catch (const KvError& E) {
        EXPECT_EQ(E.Text(), "TSimpleTrayIcon : ImageList not assigned.");
    }
    EXPECT_FALSE(Tray.Active());
    const QList<QIcon> None;
    Tray.FSetImageList(&None);
    EXPECT_EQ(Tray.StaticIndex(), -1);
    try {
        Tray.FSetActive(true);
        FAIL() << "activated with an empty list";
    } catch (const KvError& E) {
        EXPECT_EQ(E.Text(), "TSimpleTrayIcon : Index range error.");
    }
    EXPECT_FALSE(Tray.Active());
}

TEST(TrayIcon, ANewListKeepsTheIconActiveAtItsFirstPicture) {
    const QList<QIcon> First = TwoIcons(), Second = TwoIcons();
    TSimpleTrayIcon Tray;
    Tray.FSetImageList(&First);
    Tray.FSetActive(true);
    Tray.FSetStaticIndex(1);
    QSignalSpy Calls(&Tray, &TSimpleTrayIcon::ShellCalled);
    Tray.FSetImageList(&Second);
    EXPECT_TRUE(Tray.Active());
    EXPECT_EQ(Tray.StaticIndex(), 0);
    ASSERT_EQ(Calls.count(), 2); // removed, then added again
    EXPECT_EQ(Calls.at(0).at(0).value<TSimpleTrayIcon::TShellCall>(), TSimpleTrayIcon::ShellDelete);
    EXPECT_EQ(Calls.at(1).at(0).value<TSimpleTrayIcon::TShellCall>(), TSimpleTrayIcon::ShellAdd);
}

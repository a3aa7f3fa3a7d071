// The bitmap button and the read-only edit.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/ButtonBmp.h"
#include "components/RdEdit.h"

namespace {

// 32 x 16: the left half green (enabled), the right half grey (disabled),
// the top-left pixel of each half magenta (transparent).
QPixmap TwoLooks() {
    QImage Image(32, 16, QImage::Format_RGB32);
    Image.fill(QColor(0, 160, 0));
    for (int X = 16; X < 32; ++X)
        for (int Y = 0; Y < 16; ++Y)
            Image.setPixelColor(X, Y, QColor(128, 128, 128));
    Image.setPixelColor(0, 0, Qt::magenta);
    Image.setPixelColor(16, 0, Qt::magenta);
    return QPixmap::fromImage(Image);
}

QColor Shown(const TButtonBmp& Button, int X, int Y) {
    return Button.Picture()->pixmap().toImage().pixelColor(X, Y);
}

} // namespace

TEST(ButtonBmp, ShowsTheLeftHalfEnabledAndTheRightHalfDisabledAtFourFour) {
    TButtonBmp Button;
    Button.resize(60, 25);
    Button.FSetBitmap(TwoLooks());
    EXPECT_EQ(Button.Picture()->geometry(), QRect(4, 4, 16, 16));
    EXPECT_TRUE(Button.Picture()->isVisibleTo(&Button));
    EXPECT_EQ(Shown(Button, 5, 5), QColor(0, 160, 0));
    // The top-left colour is transparent.
    EXPECT_EQ(Shown(Button, 0, 0).alpha(), 0);
    Button.setEnabled(false);
    EXPECT_EQ(Shown(Button, 5, 5), QColor(128, 128, 128));
    EXPECT_EQ(Shown(Button, 0, 0).alpha(), 0);
    Button.setEnabled(true);
    EXPECT_EQ(Shown(Button, 5, 5), QColor(0, 160, 0));
}

TEST(ButtonBmp, AClickOnThePictureClicksTheButton) {
    TButtonBmp Button;
    Button.resize(60, 25);
    Button.FSetBitmap(TwoLooks());
    Button.show();
    QSignalSpy Clicks(&Button, &QPushButton::clicked);
    QTest::mouseClick(Button.Picture(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(Clicks.count(), 1);
    QTest::mouseClick(&Button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(Clicks.count(), 2);
    Button.setEnabled(false);
    QTest::mouseClick(Button.Picture(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(Clicks.count(), 2);
}

TEST(RdEdit, ReadOnlyWithoutFrameAndOutOfTheTabOrder) {
    TRdEdit Edit;
    Edit.setText("LP000123");
    EXPECT_TRUE(Edit.isReadOnly());
    EXPECT_FALSE(Edit.hasFrame());
    EXPECT_FALSE(Edit.focusPolicy() & Qt::TabFocus);
    Edit.show();
    QTest::keyClicks(&Edit, "x");
    EXPECT_EQ(Edit.text(), "LP000123");
    QSignalSpy Doubles(&Edit, &TRdEdit::DoubleClicked);
    QTest::mouseDClick(&Edit, Qt::LeftButton);
    EXPECT_EQ(Doubles.count(), 1);
}

// Warning and question boxes: flags, captions and answers.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "components/MessageBoxes.h"
#include "tests/support/gui/GuiTestSupport.h"

TEST(MessageBoxes, WarningsAndQuestionsCarryTheirFlags) {
    TUiDouble Ui;
    QGuiApplication::setApplicationDisplayName("Korvel Test");
    EXPECT_EQ(WarningBox("Disk full", "Store"), IDOK);
    EXPECT_EQ(QuestionBox("Save?", "Markup", false), IDOK);
    EXPECT_EQ(QuestionBox("Save?", "Markup", true), IDYES);
    ASSERT_EQ(Ui.Calls.size(), 3u);
    EXPECT_EQ(Ui.Calls[0].Flags, 0x10030);
    EXPECT_EQ(Ui.Calls[1].Flags, 0x10021);
    EXPECT_EQ(Ui.Calls[2].Flags, 0x10023);
    EXPECT_EQ(Ui.Calls[0].Text, "Disk full");
    EXPECT_EQ(Ui.Calls[0].Caption, "Store");
}

TEST(MessageBoxes, AnEmptyCaptionShowsTheApplicationTitleABlankDoesNot) {
    TUiDouble Ui;
    QGuiApplication::setApplicationDisplayName("Korvel Test");
    WarningBox("a", "");
    WarningBox("b", " ");
    QuestionBox("c", "", true);
    EXPECT_EQ(Ui.Calls[0].Caption, "Korvel Test");
    EXPECT_EQ(Ui.Calls[1].Caption, " ");
    EXPECT_EQ(Ui.Calls[2].Caption, "Korvel Test");
}

TEST(MessageBoxes, AnswersAndTextsPassThroughUnchanged) {
    TUiDouble Ui;
    Ui.Answers = {IDCANCEL, IDNO, 4242};
    EXPECT_EQ(QuestionBox("Keep?", "x", false), IDCANCEL);
    EXPECT_EQ(QuestionBox("Keep?", "x", true), IDNO);
    EXPECT_EQ(AppMessageBox("Line 1\r\nLine 2 \x80", "Own", 0x40), 4242);
    EXPECT_EQ(Ui.Calls[2].Text, QString::fromUtf8("Line 1\nLine 2 \u20AC"));
    EXPECT_EQ(Ui.Calls[2].Flags, 0x40);
}

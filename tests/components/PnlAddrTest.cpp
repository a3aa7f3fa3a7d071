// The address-book panel: books kept while the user looks at another one,
// saving the shown book and the kept ones, the correction question, and
// book files that are replaced whole or reported when they cannot be.
#include "components/PnlAddr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "components/GrdAddr.h"
#include "components/MessageBoxes.h"
#include "settings/LstAddr.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

std::string Code(const std::string& C) { return C + std::string(25 - C.size(), ' '); }

const std::string BookA = Code("A1") + "a@x\r\n// 0 2 I\r\n";
const std::string BookB = Code("B1") + "b@x\r\n// 0 2 I\r\n";

// Types Address into the last row, as a user does.
void TypeEntry(TPnlAddr& Panel, const std::string& C, const std::string& Address) {
    TAddrBookModel& Book = Panel.AddrGrid()->Model();
    const int Last = Book.RowCount() - 1;
    Book.HandGetEditText(AddrColCode, Last);
    Book.HandSetEditText(AddrColCode, Last, C);
    Book.HandGetEditMask(AddrColAddress, Last);
    Book.HandGetEditText(AddrColAddress, Last);
    Book.HandSetEditText(AddrColAddress, Last, Address);
}

void ClearAll(TPnlAddr& Panel) {
    TAddrBookModel& Book = Panel.AddrGrid()->Model();
    while (Book.RowCount() > 1)
        Book.DelRow(0);
    Book.HandGetEditText(AddrColAddress, 0);
    Book.HandSetEditText(AddrColAddress, 0, "");
    Book.MarkChanged();
}

struct PnlAddr : ::testing::Test {
    KvTempDir Dir;
    TUiDouble Ui;
    TPnlAddr Panel{nullptr};
    std::string A = Dir.Write("Markup/A.mka", BookA);
    std::string B = Dir.Write("Markup/B.mka", BookB);

    void SetUp() override {
        Panel.resize(400, 200);
        Panel.SetHeaders({"Code", "Address"});
    }
};

} // namespace

TEST_F(PnlAddr, EditsOfABookAreKeptWhileAnotherIsShown) {
    Panel.Load(A, true, false, false);
    TypeEntry(Panel, "A2", "z@x");
    Panel.Load(B, true, false, false);
    EXPECT_FALSE(Panel.AddrGrid()->Changed());
    EXPECT_TRUE(Panel.FGetChanged()) << "book A is kept";
    EXPECT_EQ(KvReadAll(A), BookA) << "nothing written yet";

    Panel.Load(A, true, false, false);
    const TAddrBookModel& Book = Panel.AddrGrid()->Model();
    ASSERT_EQ(Book.RowCount(), 3);
    EXPECT_EQ(Book.Row(1).Address, "z@x");

    std::vector<std::string> Unwritten;
    EXPECT_TRUE(Panel.SaveList(&Unwritten));
    EXPECT_TRUE(Unwritten.empty());
    EXPECT_EQ(KvReadAll(A), Code("A1") + "a@x\r\n" + Code("A2") + "z@x\r\n// 0 2 I\r\n");
}

TEST_F(PnlAddr, WithoutKeepingEditsTheyAreDropped) {
    Panel.Load(A, true, false, false);
    TypeEntry(Panel, "A2", "z@x");
    Panel.Load(B, false, false, false);
    EXPECT_FALSE(Panel.FGetChanged());
    Panel.Load(A, false, false, false);
    EXPECT_EQ(Panel.AddrGrid()->Model().RowCount(), 2);
}

TEST_F(PnlAddr, AnEmptiedBookIsNotKeptAndItsSaveDeletesTheFile) {
    Panel.Load(A, true, false, false);
    ClearAll(Panel);
    Panel.Load(B, true, false, false);
    EXPECT_FALSE(Panel.FGetChanged());
    EXPECT_TRUE(Panel.SaveList());
    EXPECT_EQ(KvReadAll(A), BookA);

    Panel.Load(A, true, false, false);
    ClearAll(Panel);
    EXPECT_TRUE(Panel.Save());
    EXPECT_FALSE(std::filesystem::exists(A));
}

TEST_F(PnlAddr, SaveWithoutABookWritesNothing) {
    TPnlAddr Fresh(nullptr);
    EXPECT_TRUE(Fresh.Save());
    EXPECT_TRUE(Fresh.SaveList());
}

TEST_F(PnlAddr, SaveReplacesTheFileWholeAndDropsAKeptCopy) {
    Panel.Load(A, false, false, false);
    TypeEntry(Panel, "A2", "z@x");
    Panel.SaveToList(A);
    // A second name for the old file: a book written in place would change it too.
    const std::string Link = Dir.Path("old-A.mka");
    ASSERT_EQ(::link(A.c_str(), Link.c_str()), 0);
    QSignalSpy Changes(&Panel, &TPnlAddr::OnChanged);
    EXPECT_TRUE(Panel.Save());
    EXPECT_EQ(KvReadAll(A), Code("A1") + "a@x\r\n" + Code("A2") + "z@x\r\n// 0 2 I\r\n");
    EXPECT_EQ(KvReadAll(Link), BookA);
    EXPECT_FALSE(Panel.FGetChanged()) << "the kept copy is gone";
    EXPECT_GE(Changes.count(), 1);
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path("Markup")))
        EXPECT_EQ(Entry.path().extension(), ".mka") << "no temporary file left: " << Entry.path();
}

TEST_F(PnlAddr, BooksThatCannotBeWrittenStayChangedOrKept) {
    Panel.Load(A, false, false, false);
    TypeEntry(Panel, "A2", "z@x");
    Panel.SaveToList(A);
    Panel.Load(B, true, false, false);
    TypeEntry(Panel, "B2", "y@x");
    // The folder of the books is gone for a while.
    std::filesystem::rename(Dir.Path("Markup"), Dir.Path("Away"));
    EXPECT_FALSE(Panel.Save());
    EXPECT_TRUE(Panel.AddrGrid()->Changed());
    std::vector<std::string> Unwritten;
    EXPECT_FALSE(Panel.SaveList(&Unwritten));
    EXPECT_EQ(Unwritten, std::vector<std::string>{A});
    EXPECT_TRUE(Panel.FGetChanged());
    std::filesystem::rename(Dir.Path("Away"), Dir.Path("Markup"));

    // Once the folder is back both books reach their files.
    EXPECT_TRUE(Panel.Save());
    EXPECT_TRUE(Panel.SaveList());
    EXPECT_FALSE(Panel.FGetChanged());
    EXPECT_EQ(KvReadAll(A), Code("A1") + "a@x\r\n" + Code("A2") + "z@x\r\n// 0 2 I\r\n");
    EXPECT_EQ(KvReadAll(B), Code("B1") + "b@x\r\n" + Code("B2") + "y@x\r\n// 0 2 I\r\n");
}

TEST_F(PnlAddr, AMissingBookIsEmptyAndKeepsTheSettingsOfTheOneBefore) {
    Panel.Load(Dir.Write("Markup/N.mka", Code("") + "a@x\r\n// 1 5 S\r\n"), false, false, false);
    Panel.Load(Dir.Path("Markup/none.mka"), false, false, false);
    EXPECT_EQ(Panel.AddrGrid()->Model().RowCount(), 1);
    EXPECT_EQ(Panel.CodeWidth(), 5);
    EXPECT_TRUE(Panel.IsNumeric());
}

TEST_F(PnlAddr, SortWithoutCodesSortsByAddress) {
    Panel.Load(Dir.Write("Markup/C.mka", Code("") + "z@x\r\n" + Code("") + "a@x\r\n// 0 0 S\r\n"), false,
               false, false);
    Panel.Sort();
    const TAddrBookModel& Book = Panel.AddrGrid()->Model();
    EXPECT_EQ(Book.Row(0).Address, "a@x");
    EXPECT_EQ(Book.Row(1).Address, "z@x");
    EXPECT_TRUE(Panel.isEnabled());
}

TEST_F(PnlAddr, TheCorrectionQuestionNamesTheTrimmedCode) {
    Panel.CorrectPrefix = "The code ";
    Panel.CorrectSuffix = " does not fit. Correct it?";
    EXPECT_EQ(Panel.CorrectQuestion(" 7a "), "The code \"7a\" does not fit. Correct it?");

    Panel.Load(Dir.Write("Markup/C.mka", Code("22") + "b@x\r\n" + Code("A1") + "a@x\r\n// 0 2 I\r\n"), false,
               false, false);
    Ui.Answers = {IDCANCEL};
    Panel.FSetIsNumeric(true);
    ASSERT_EQ(Ui.Calls.size(), 1u);
    EXPECT_EQ(Ui.Calls[0].Text, "The code \"A1\" does not fit. Correct it?");
    EXPECT_EQ(Ui.Calls[0].Caption, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(Ui.Calls[0].Flags, QuestionBoxFlags);
    EXPECT_FALSE(Panel.IsNumeric()) << "only OK consents";
    Ui.Answers = {IDOK};
    Panel.FSetIsNumeric(true);
    EXPECT_TRUE(Panel.IsNumeric());
}

TEST_F(PnlAddr, PositionAndAddressLists) {
    Panel.Load(Dir.Write("Markup/C.mka",
                         Code("A") + "1@x\r\n" + Code("B") + "2@x\r\n" + Code("B") + "3@x\r\n// 0 1 I\r\n"),
               false, true, false);
    Panel.Position("b");
    EXPECT_EQ(Panel.AddrGrid()->Model().TopRow(), 1);
    Panel.Position("");
    EXPECT_EQ(Panel.AddrGrid()->Model().TopRow(), 1) << "an empty code moves nothing";
    TAddrTexts List;
    Panel.GetAddressList(List, "B");
    EXPECT_EQ(List.Items(), (std::vector<std::string>{"2@x", "3@x"}));
    Panel.GetAddressList(List);
    EXPECT_EQ(List.Items().size(), 3u);
}

TEST_F(PnlAddr, BookNamesFromOutsideBecomeFileNamesOnlyWhenBare) {
    EXPECT_EQ(BookFileName(Dir.Path("Markup"), "a"), A) << "found without regard to case";
    EXPECT_EQ(BookFileName(Dir.Path("Markup"), "../../etc/passwd"), "");
}

namespace {

// Grid shown with Book loaded.
void ShowWith(TGrdAddr& Grid, const std::string& Book) {
    Grid.resize(300, 120);
    Grid.show();
    Grid.Model().Load(Book);
}

// The editor Grid opens on Column of the first row (nullptr: none).
QLineEdit* EditorOf(TGrdAddr& Grid, int Column) {
    Grid.setCurrentIndex(Grid.Items()->index(0, Column));
    return Grid.viewport()->findChild<QLineEdit*>(Column == AddrColCode ? "CodeEditor" : "AddressEditor");
}

} // namespace

TEST(GrdAddr, TheViewFollowsTheBook) {
    TGrdAddr Grid(nullptr);
    QAbstractItemModelTester Tester(Grid.Items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ShowWith(Grid, Code("K1") + "a\r\n// 0 2 I\r\n");
    Grid.Model().FSetCurrent(AddrColCode, 0);
    Grid.HandPopupItem(AddrItemCopy);
    Grid.HandPopupItem(AddrItemDelete);
    Grid.HandDblClick();
    // Copied to row 1, row 1 deleted, a row added below row 1.
    EXPECT_EQ(Grid.Items()->rowCount(), 3);
    EXPECT_EQ(Grid.currentIndex().row(), 2);
    EXPECT_EQ(Grid.currentIndex().column(), AddrColCode);

    QStringList Names;
    for (QAction* Action : Grid.PopupMenu()->actions())
        Names << Action->objectName() + "=" + Action->text() + "=" + Action->data().toString();
    EXPECT_EQ(Names, (QStringList{"Add=Add Row=1", "Copy=Copy Row=2", "Delete=Delete Row=3"}));

    Grid.FSetReadOnly(true);
    EXPECT_FALSE(Grid.PreparePopup({5, 5}));
    EXPECT_FALSE(Grid.Items()->flags(Grid.Items()->index(0, 1)).testFlag(Qt::ItemIsEditable));
}

TEST(GrdAddr, TypingASemicolonInAnAddressDoesNothing) {
    TGrdAddr Grid(nullptr);
    ShowWith(Grid, Code("K1") + "a@x\r\n// 0 2 I\r\n");
    auto* Editor = EditorOf(Grid, AddrColAddress);
    ASSERT_NE(Editor, nullptr);
    QTest::keyClick(Editor, Qt::Key_End);
    QTest::keyClicks(Editor, ";b$*");
    EXPECT_EQ(Editor->text(), "a@xb");
    EXPECT_EQ(Grid.Model().Row(0).Address, "a@xb");
    EXPECT_TRUE(Grid.Changed());

    // The code editor takes two characters of a book with width 2.
    auto* CodeEditor = EditorOf(Grid, AddrColCode);
    ASSERT_NE(CodeEditor, nullptr);
    CodeEditor->selectAll();
    QTest::keyClicks(CodeEditor, "XYZ");
    EXPECT_EQ(CodeEditor->text().trimmed(), "XY");
}

// A book keeps Windows-1252 bytes: a character it lacks is refused as it is
// typed, pasted or set, as korvel-tool addrbook refuses it, never kept as
// "?", and with the text it is typed in (the code ?10011, or 10011, would
// stand for another customer). "Ä" is kept.
TEST(GrdAddr, ACharacterTheBookCannotKeepIsRefused) {
    TGrdAddr Grid(nullptr);
    ShowWith(Grid, Code("K10011") + "a@x\r\n// 0 6 S\r\n");
    auto* CodeEditor = EditorOf(Grid, AddrColCode);
    ASSERT_NE(CodeEditor, nullptr);
    CodeEditor->selectAll();
    // Ж as a Cyrillic keyboard types it, then the digits.
    QTest::sendKeyEvent(QTest::Click, CodeEditor, Qt::Key_unknown, QString::fromUtf8("\u0416"),
                        Qt::NoModifier);
    QTest::keyClicks(CodeEditor, "10011");
    EXPECT_EQ(CodeEditor->text().trimmed(), "K10011");
    QTest::keyClick(CodeEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(CodeEditor, QString::fromUtf8("\u00C410011"));
    EXPECT_EQ(CodeEditor->text().trimmed(), QString::fromUtf8("\u00C410011"));
    EXPECT_EQ(Grid.Model().Row(0).Code.substr(0, 6), "\xC4"
                                                     "10011");

    auto* AddressEditor = EditorOf(Grid, AddrColAddress);
    ASSERT_NE(AddressEditor, nullptr);
    AddressEditor->selectAll();
    AddressEditor->insert(QString::fromUtf8("\u0416urnal@x")); // pasted whole: refused whole
    EXPECT_EQ(AddressEditor->text(), "a@x");
    EXPECT_EQ(Grid.Model().Row(0).Address, "a@x");

    // Set through the model, as a paste into the view would.
    QAbstractItemModel* Items = Grid.Items();
    EXPECT_FALSE(
        Items->setData(Items->index(0, AddrColAddress), QString::fromUtf8("\u0416@x"), Qt::EditRole));
    // An e-mail address goes to a mail server in ASCII alone; a folder
    // keeps "ü".
    EXPECT_FALSE(
        Items->setData(Items->index(0, AddrColAddress), QString::fromUtf8("\u00C4@x"), Qt::EditRole));
    EXPECT_TRUE(
        Items->setData(Items->index(0, AddrColAddress), QString::fromUtf8("/srv/B\u00FCro"), Qt::EditRole));
    EXPECT_EQ(Grid.Model().Row(0).Address, "/srv/B\xFCro");
}

// An e-mail address beyond ASCII is refused as it is typed, with the
// reason, as korvel-tool addrbook refuses it: no mail could go to it. The
// letters typed after it go with it, so that "jörg@x" is not kept as
// another address, "jrg@x".
TEST(GrdAddr, AnEmailAddressBeyondAsciiIsRefusedWithTheReason) {
    TGrdAddr Grid(nullptr);
    ShowWith(Grid, Code("K1") + "j@x\r\n// 0 2 I\r\n");
    auto* Editor = EditorOf(Grid, AddrColAddress);
    ASSERT_NE(Editor, nullptr);
    Editor->setCursorPosition(1);
    QTest::sendKeyEvent(QTest::Click, Editor, Qt::Key_unknown, QString::fromUtf8("\u00F6"), Qt::NoModifier);
    EXPECT_EQ(QToolTip::text(),
              QString::fromUtf8("A mail address is sent in ASCII alone: the address j\u00F6@x "
                                "holds \"\u00F6\" (U+00F6)"));
    QTest::keyClicks(Editor, "rg");
    EXPECT_EQ(Editor->text(), "j@x");
    EXPECT_EQ(Grid.Model().Row(0).Address, "j@x");
}

// An input method's composition over a selected address that is refused
// when it commits leaves the address as it was: shown, selected, kept when
// the editor is left with Escape, and saved with its entry.
TEST(GrdAddr, ARefusedCompositionOverASelectedAddressLeavesIt) {
    TGrdAddr Grid(nullptr);
    ShowWith(Grid, Code("K1") + "a@x\r\n// 0 2 I\r\n");
    auto* Editor = EditorOf(Grid, AddrColAddress);
    ASSERT_NE(Editor, nullptr);
    Editor->selectAll();
    QInputMethodEvent Composing(QString::fromUtf8("\u0416"), {});
    QCoreApplication::sendEvent(Editor, &Composing);
    QInputMethodEvent Committed;
    Committed.setCommitString(QString::fromUtf8("\u0416urnal"));
    QCoreApplication::sendEvent(Editor, &Committed);
    EXPECT_EQ(Editor->text(), "a@x");
    EXPECT_EQ(Editor->selectedText(), "a@x");
    EXPECT_EQ(Grid.Model().Row(0).Address, "a@x");
    QTest::keyClick(Editor, Qt::Key_Escape);
    EXPECT_EQ(Grid.Model().Row(0).Address, "a@x");
    std::ostringstream Saved;
    int Count = 0;
    ASSERT_TRUE(Grid.Model().Save(Saved, Count));
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(Saved.str(), Code("K1") + "a@x\r\n// 0 2 I\r\n");
}

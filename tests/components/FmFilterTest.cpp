// The filter editor: pages from a filter file, the field list and OR levels,
// the lines of a page, the SQL previews and what OK and Cancel leave behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "components/FmFilter.h"
#include "components/filter/WCSelect.h"
#include "tests/support/TestSupport.h"

namespace {

// The editor as the job list sets it up.
struct TEditor {
    TEditor() {
        Form.setWindowTitle(" Filter options for Korvel");
        Form.AddField("age", FilterTypeAge, "age of job in days");
        Form.AddField("pages", FilterTypeNumber, "number of pages");
        Form.AddField("queue", FilterTypeText, "remote print-queue name");
        Form.AddField("user", FilterTypeText, "spooled-file user");
    }
    QListWidgetItem* Field(const QString& Name) {
        for (QListWidgetItem* Item :
             Form.findChild<QListWidget*>("ClFields")->findItems(Name + " - ", Qt::MatchStartsWith))
            return Item;
        return nullptr;
    }
    void Check(const QString& Name, bool On = true) {
        Field(Name)->setCheckState(On ? Qt::Checked : Qt::Unchecked);
    }
    void ChooseLevel(int Level) {
        auto* Combo = Form.findChild<QComboBox*>("CbLevel");
        Combo->setCurrentIndex(Level);
        emit Combo->activated(Level);
    }
    void ShowTab(const QString& Title) { Form.Tabs()->setCurrentIndex(Form.TabTitles().indexOf(Title)); }
    QComboBox* Operator(int Row) { return Form.Scroll()->Row(Row).Operator; }
    void ChooseOperator(int Row, int Op) {
        Operator(Row)->setCurrentIndex(Op);
        emit Operator(Row)->activated(Op);
    }
    QStringList Levels() {
        QStringList Items;
        auto* Combo = Form.findChild<QComboBox*>("CbLevel");
        for (int I = 0; I < Combo->count(); ++I)
            Items << Combo->itemText(I);
        return Items;
    }
    TStringList Saved() {
        TStringList Lines;
        Form.SaveFilter(Lines);
        return Lines;
    }
    TFmFilter Form;
};

TStringList LinesOf(const std::string& Text) {
    TStringList Lines;
    size_t Start = 0;
    for (size_t Bar; (Bar = Text.find('|', Start)) != std::string::npos; Start = Bar + 1)
        Lines.push_back(Text.substr(Start, Bar - Start));
    Lines.push_back(Text.substr(Start));
    return Lines;
}

bool Compiles(const TStringList& Lines) {
    TWCSelect Filter;
    return Filter.Compile(Lines);
}

} // namespace

TEST(FmFilter, AMissingFileShowsOnlyTheHelpTabAtLevelZero) {
    TEditor E;
    E.Form.LoadFilter({});
    EXPECT_EQ(E.Form.TabTitles(), QStringList{"Help"});
    EXPECT_EQ(E.Levels(), QStringList{"0"});
    for (const QString Name : {"AGE", "PAGES", "QUEUE", "USER"})
        EXPECT_EQ(E.Field(Name)->checkState(), Qt::Unchecked) << Name.toStdString();
    EXPECT_TRUE(E.Form.findChild<QWidget*>("PnFlds")->isVisibleTo(&E.Form));
    EXPECT_FALSE(E.Form.findChild<QWidget*>("BnSql")->isVisibleTo(&E.Form));
    EXPECT_EQ(E.Form.findChild<QPlainTextEdit*>("MoFields")->toPlainText().split('\n').size(), 7);
}

TEST(FmFilter, PagesStandInNameOrderWithinALevelAndLevelsInTheirOrder) {
    TEditor E;
    E.Form.LoadFilter({});
    E.Check("USER");
    E.Check("PAGES");
    EXPECT_EQ(E.Form.TabTitles(), (QStringList{"Help", "PAGES", "and USER"}));
    E.ChooseLevel(1);
    E.Check("QUEUE");
    EXPECT_EQ(E.Form.TabTitles(), (QStringList{"Help", "PAGES", "and USER", "or QUEUE:1"}));
    EXPECT_EQ(E.Levels(), (QStringList{"0", "1", "2"}));
    // Level 0 shows its own two fields checked.
    E.ChooseLevel(0);
    EXPECT_EQ(E.Field("USER")->checkState(), Qt::Checked);
    EXPECT_EQ(E.Field("QUEUE")->checkState(), Qt::Unchecked);
}

TEST(FmFilter, LikeCannotBeChosenOnANumberPageAndMovesTheRowsBelowOnAText) {
    TEditor E;
    E.Form.LoadFilter(
        LinesOf("[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=6|A=10|[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB"));
    E.ShowTab("PAGES");
    E.ChooseOperator(0, OprLike);
    EXPECT_EQ(E.Operator(0)->currentIndex(), OprGreater);

    E.ShowTab("and USER");
    const int Below = E.Operator(1)->y();
    E.ChooseOperator(0, OprLike);
    EXPECT_TRUE(E.Form.Scroll()->Row(0).Memo->isVisibleTo(&E.Form));
    EXPECT_FALSE(E.Form.Scroll()->Row(0).A->isVisibleTo(&E.Form));
    EXPECT_EQ(E.Operator(1)->y(), Below + 25);
    EXPECT_EQ(E.Operator(24)->y(), 25 * 25);
    E.ChooseOperator(0, OprRange);
    EXPECT_EQ(E.Operator(1)->y(), Below);
    EXPECT_TRUE(E.Form.Scroll()->Row(0).B->isVisibleTo(&E.Form));
    EXPECT_EQ(E.Form.Scroll()->Row(0).Conjoin->text(), "or");
    E.Form.Scroll()->Row(0).Not->setChecked(true);
    EXPECT_EQ(E.Form.Scroll()->Row(0).Conjoin->text(), "and not");

    // After another page, every label stands level with its row again.
    E.ShowTab("PAGES");
    E.ShowTab("and USER");
    for (int I = 0; I < 25; ++I)
        EXPECT_EQ(E.Form.Scroll()->Row(I).Conjoin->y(), E.Operator(I)->y() + 4) << I;
}

TEST(FmFilter, UncheckingHidesAPageAndCheckingBringsItBackWithItsLines) {
    TEditor E;
    E.Form.LoadFilter(LinesOf("[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB|[99_USER*1]|O=0|A=ANNA"));
    E.Form.Tabs()->setCurrentIndex(0);
    E.Check("USER", false);
    EXPECT_EQ(E.Form.TabTitles(), QStringList{"Help"});
    EXPECT_FALSE(E.Form.Store().ReadActive("99_USER"));
    EXPECT_EQ(E.Form.Store().ReadValueA("99_USER*0"), "BOB");
    E.Check("USER");
    E.ShowTab("USER");
    EXPECT_EQ(E.Form.Scroll()->Row(0).A->text(), "BOB");
    EXPECT_EQ(E.Operator(0)->currentIndex(), OprEqual);
    EXPECT_EQ(E.Form.Scroll()->Row(1).A->text(), "ANNA") << "an n/a line with a value stays";
    EXPECT_EQ(E.Operator(1)->currentIndex(), OprNone);
    const TStringList Saved = E.Saved();
    EXPECT_TRUE(Compiles(Saved));

    // Reopened: the page and both lines are there.
    TEditor Again;
    Again.Form.LoadFilter(Saved);
    EXPECT_EQ(Again.Form.TabTitles(), (QStringList{"Help", "USER"}));
    EXPECT_EQ(Again.Form.Scroll()->Row(1).A->text(), "ANNA");
}

TEST(FmFilter, PagesNeverShownOrWithoutAnOperatorAreNotKept) {
    TEditor E;
    E.Form.LoadFilter({});
    E.Check("QUEUE");
    E.Check("USER");
    E.ShowTab("and USER");
    E.Form.Scroll()->Row(0).A->setText("BOB"); // a value without an operator
    const TStringList Saved = E.Saved();
    EXPECT_FALSE(Compiles(Saved));
    TEditor Again;
    Again.Form.LoadFilter(Saved);
    EXPECT_EQ(Again.Form.TabTitles(), QStringList{"Help"});
}

TEST(FmFilter, PagesOfFieldsNotOfferedAndPagesWithAnUnreadableLevel) {
    TEditor E;
    E.Form.LoadFilter(
        LinesOf("[99_DEST]|ACT=1|[99_DEST*0]|O=1|A=x@y|[99_USER:two]|ACT=1|[99_USER:two*0]|O=1|A=BOB"
                "|[99_USER]|ACT=1|[99_USER*0]|O=1|A=ANN"));
    EXPECT_EQ(E.Form.TabTitles(), (QStringList{"Help", "USER"}));
    const TStringList Saved = E.Saved();
    const TWCStore& Store = E.Form.Store();
    EXPECT_FALSE(Store.ReadActive("99_DEST")) << "made inactive";
    EXPECT_EQ(Store.ReadValueA("99_DEST*0"), "x@y");
    EXPECT_TRUE(Store.ReadActive("99_USER:two")) << "kept as it was";
    EXPECT_EQ(Store.ReadValueA("99_USER:two*0"), "BOB");
}

// A "like" pattern is kept as it was typed, in any script: "Ä%" in the
// Windows-1252 the file always held, "Д%" in UTF-8, where it became "?%";
// each reads back as typed and selects the names the list shows so, whether
// the host wrote them in Latin-1 or in UTF-8.
TEST(FmFilter, PatternsBeyondAsciiAreKeptAsTypedAndSelectAsTheListShows) {
    const QString Ae = QString::fromUtf8("\u00C4%"), De = QString::fromUtf8("\u0414%");
    TEditor E;
    E.Form.AddField("file", FilterTypeText, "spooled-file name");
    E.Form.LoadFilter({});
    E.Check("FILE");
    E.ShowTab("FILE");
    E.ChooseOperator(0, OprLike);
    E.Form.Scroll()->Row(0).Memo->setPlainText(Ae);
    E.ChooseOperator(1, OprLike);
    E.Form.Scroll()->Row(1).Memo->setPlainText(De);
    const TStringList Saved = E.Saved();
    const auto Has = [&Saved](const std::string& Line) {
        return std::find(Saved.begin(), Saved.end(), Line) != Saved.end();
    };
    EXPECT_TRUE(Has("L=\xC4%"));
    EXPECT_TRUE(Has("L=\xD0\x94%"));

    TEditor Again;
    Again.Form.AddField("file", FilterTypeText, "spooled-file name");
    Again.Form.LoadFilter(Saved);
    Again.ShowTab("FILE");
    EXPECT_EQ(Again.Form.Scroll()->Row(0).Memo->toPlainText(), Ae);
    EXPECT_EQ(Again.Form.Scroll()->Row(1).Memo->toPlainText(), De);

    const struct {
        const char* Name;
        std::string File;
        bool Accepted;
    } Names[] = {
        {"Latin-1 \u00C4nderung", "\xC4nderung.txt", true},
        {"UTF-8 \u00C4rger", "\xC3\x84rger.txt", true},
        {"UTF-8 \u0414om", "\xD0\x94om.txt", true},
        {"UTF-8 \u0434om", "\xD0\xB4om.txt", true},
        {"Arger", "Arger.txt", false},
        {"?om", "?om.txt", false},
    };
    TWCSelect Filter;
    ASSERT_TRUE(Filter.Compile(Saved));
    const TFilterParse Parse = BuildFilterParse(Filter);
    for (const auto& C : Names) {
        SCOPED_TRACE(C.Name);
        TFilterValues Values{};
        Values[FldFile] = C.File;
        EXPECT_EQ(FilterAccepts(Filter, Parse, Values), C.Accepted);
    }
}

TEST(FmFilter, ThePageAndTheWholeFilterAsSql) {
    TEditor E;
    E.Form.LoadFilter(LinesOf("[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=1|A=1|[99_PAGES*1]|N=1|O=6|A=5"
                              "|[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB"
                              "|[99_QUEUE:1]|ACT=1|[99_QUEUE:1*0]|O=1|A=PRT1"));
    E.Form.BnSqlClick();
    EXPECT_TRUE(E.Form.findChild<QWidget*>("PnSql")->isVisibleTo(&E.Form));
    EXPECT_EQ(E.Form.findChild<QPushButton*>("BnSql")->text(), "Hide SQL");
    EXPECT_EQ(E.Form.SqlText(), "PAGES = '1' and not PAGES > '5'");
    E.Form.BnSqlAllClick();
    EXPECT_EQ(E.Form.SqlText(), "((PAGES = '1' and not PAGES > '5') and USER = 'BOB')\nor (QUEUE = 'PRT1')");

    // One level alone stands bare; no page with a line: not active.
    TEditor One;
    One.Form.LoadFilter(LinesOf("[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB"));
    One.Form.BnSqlAllClick();
    EXPECT_EQ(One.Form.SqlText(), "USER = 'BOB'");
    One.ChooseOperator(0, OprNone);
    One.Form.BnSqlTabClick();
    EXPECT_EQ(One.Form.SqlText(), "< selected page is not active >");
    One.Form.BnSqlAllClick();
    EXPECT_EQ(One.Form.SqlText(), "< filter is not active >");
}

TEST(FmFilter, HideRemovesTheShownPageAndShowsItsNeighbour) {
    TEditor E;
    E.Form.LoadFilter(
        LinesOf("[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=1|A=1|[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB"));
    E.ShowTab("and USER");
    QTest::mouseClick(E.Form.findChild<QPushButton*>("BnDel"), Qt::LeftButton);
    EXPECT_EQ(E.Form.TabTitles(), (QStringList{"Help", "PAGES"}));
    EXPECT_EQ(E.Form.Tabs()->currentIndex(), 1);
    EXPECT_EQ(E.Operator(0)->currentIndex(), OprEqual);
    EXPECT_FALSE(E.Form.Store().ReadActive("99_USER"));
    EXPECT_EQ(E.Form.Store().ReadValueA("99_USER*0"), "BOB");
}

TEST(FmFilter, TheWindowComesFromFormAndGoesBackOnlyWhenHidden) {
    const struct {
        const char* Name;
        int StoredTop;
        int Top;
    } Cases[] = {
        {"inside", 40, 40}, {"zero", 0, 0}, {"negative", -20, 0}, {"below the work area", 100000, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TEditor E;
        E.Form.LoadFilter(
            LinesOf("[FORM]|TOP=" + std::to_string(C.StoredTop) + "|LEFT=30|WIDTH=640|HEIGHT=420|SQL=1"));
        E.Form.show();
        EXPECT_EQ(E.Form.pos(), QPoint(30, C.Top));
        EXPECT_EQ(E.Form.size(), QSize(640, 420));
        EXPECT_TRUE(E.Form.SqlShown());
        E.Form.move(50, 60);
        E.Form.hide();
        const TWCForm Form = E.Form.Store().ReadForm();
        EXPECT_EQ(std::make_tuple(Form.Top, Form.Left, Form.Width, Form.Height, Form.Sql, Form.Max),
                  std::make_tuple(60, 50, 640, 420, true, false));
    }
}

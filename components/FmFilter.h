#pragma once
// The filter editor: a user builds a job filter page by page.
//
// One tab per selection page (a field at an OR level) and a help tab with
// the list of fields and the OR level; up to 25 lines per page in the scroll
// box TWCScroll, each NOT, an operator and its values; an SQL-like preview
// of the shown page or of the whole filter. The caller offers the fields
// (AddField), hands in the lines of the filter file (LoadFilter), runs the
// dialog and, unless it was cancelled, takes the lines back (SaveFilter) and
// writes the file. The dialog keeps its window in section FORM of the same
// text; Cancel leaves the caller's text, FORM included, untouched.
//
// Pages of fields the caller does not offer are left out and made inactive;
// a page whose OR level is no number is left out and kept as it was. A page
// added from the field list whose tab is never shown is not written; one
// left without a line that has an operator is stored inactive. GUI thread
// only.

#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QScrollArea>

#include "components/filter/WCPredList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

// The 25 editable lines of a page.
class TWCScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit TWCScroll(QWidget* Parent);

    // Fills the rows from a page's lines; its value type decides whether
    // "like" may be chosen.
    void ReadFromList(const TWCPrguList& Page);
    // Gives the page one line per row.
    void SaveToList(TWCPrguList& Page) const;
    void HandleResize();
    void HandleNegSelect(int Row);
    void HandleOprSelect(int Row);
    void AdjustTop(int FirstRow, int Delta);
    void AdjustWidth(int Row, int Width);
    static void SetConjoin(QLabel* Label, bool Not, int Operator);

    int ValueType() const { return FType; }
    // The operator names in operator order.
    static const QStringList& OperatorNames();

    struct TRow {
        QCheckBox* Not = nullptr;
        QLabel* Conjoin = nullptr;
        QComboBox* Operator = nullptr;
        QLineEdit* A = nullptr;
        QLineEdit* B = nullptr;
        QPlainTextEdit* Memo = nullptr;
        int Previous = 0;
    };
    const TRow& Row(int I) const { return FRows[static_cast<size_t>(I)]; }

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    QCheckBox* CreateNegate(int Y, int Row);
    QLabel* CreateConcat(int Y, int Row);
    QComboBox* CreateCmpopr(int Y, int Row);
    QLineEdit* CreateCmpedt(int Y, int Row, const char* Name);
    QPlainTextEdit* CreateCmpmem(int Y, int Row);
    void PlaceRow(int Row, int Y);
    int RowTop(int Row) const;
    void FitContent();

    QWidget* FContent;
    std::vector<TRow> FRows;
    int FType = FilterTypeText;
};

class TFmFilter : public QDialog {
    Q_OBJECT
public:
    explicit TFmFilter(QWidget* Parent = nullptr);
    ~TFmFilter() override;

    // Offers a field: its name (upper-cased), value type and description.
    void AddField(const std::string& Name, int Type, const std::string& Description);
    void LoadFilter(const TStringList& Lines);
    void SaveFilter(TStringList& Lines);

    // Tabs and pages, for the caller and the tests.
    QTabBar* Tabs() const { return FTbPred; }
    TWCScroll* Scroll() const { return FScroll; }
    const TWCStore& Store() const { return FStore; }
    QString SqlText() const;
    bool SqlShown() const { return FSql; }
    QStringList TabTitles() const;

    void TbPredChange();
    void ShowLevel(int Level);
    void ClFieldsClickCheck();
    void ClFieldsDblClick(QListWidgetItem* Item);
    void BnDelClick();
    void BnSqlClick();
    void BnSqlTabClick();
    void BnSqlAllClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    struct TField {
        std::string Name;
        int Type;
        std::string Description;
    };
    const TField* Offered(const std::string& Name) const;
    // The page of a tab (nullptr for the help tab).
    TWCPrguList* PageOf(int Tab) const;
    int TabOf(const TWCPrguList* Page) const;
    int FindPage(const std::string& Field, int Level) const;
    int NextFreeLevel() const;
    void TitleTabs();
    void InsertPage(std::unique_ptr<TWCPrguList> Page, bool Show);
    void HidePage(int Tab);
    void RemoveTab(int Tab);
    void StorePage(bool Active);
    void ShowPage(TWCPrguList& Page);
    void ShowPageSql(TWCPrguList& Page);
    void SetSql(bool Shown);
    void TabChanged(int Tab);
    int ChosenLevel() const;

    std::vector<TField> FFields;
    std::vector<std::unique_ptr<TWCPrguList>> FPages; // FPages[i]: tab i + 1
    TWCStore FStore;
    TWCPrguList* FShown = nullptr;
    int FHelpLevel = 0;
    bool FSql = false;
    bool FUpdating = false;
    QRect FBounds;

    QTabBar* FTbPred;
    QWidget* FPnFlds;
    QListWidget* FClFields;
    QComboBox* FCbLevel;
    QPlainTextEdit* FMoFields;
    QWidget* FPnPred;
    QPushButton* FBnDel;
    QLabel* FLbSpares;
    QComboBox* FCbSpares;
    TWCScroll* FScroll;
    QWidget* FPnSql;
    QPlainTextEdit* FMoSql;
    QPushButton* FBnSql;
};

#include "components/FmFilter.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "components/KvQtText.h"
#include "settings/AnsiText.h"

namespace {

// Rows of the scroll box: their height, where their parts stand (room for
// "and not" on the desktop's font), and the height of a "like" row's memo.
constexpr int RowHeight = 25;
constexpr int MemoHeight = 45;
constexpr int NotWidth = 42;
constexpr int ConjoinX = 40;
constexpr int ConjoinWidth = 56;
constexpr int OperatorX = 100;
constexpr int OperatorWidth = 130;
constexpr int ValueX = 236;
constexpr int EditHeight = 23;
constexpr int ScrollRange = FilterPageLines * RowHeight;
// Levels the preview and the level list handle.
constexpr int MaxLevel = 98;

constexpr int DesignWidth = 538;
constexpr int DesignHeight = 380;

constexpr const char* TextNotActive = "< selected page is not active >";
constexpr const char* TextFilterNotActive = "< filter is not active >";
constexpr const char* TextShowSql = "Show SQL";
constexpr const char* TextHideSql = "Hide SQL";

const char* const HelpTexts[] = {
    "Check or un-check a field-name to show or hide a selection page"
    " for the field. Double-Click on a field-name to move to the selection-page for that field.",
    "Within a selection page, all lines are ORed together when selecting records,"
    " except when \"not\" is checked. Selection pages at the same level are ANDed"
    " together when selecting records.",
    "Select an \"OR\" level number, to build a set of selection pages at this level,"
    " these pages will be ORed together with existing sets at different levels.",
    "When using the \"like\" logical operator, the \"%\" character selects any sequence"
    " of zero or more characters and the \"_\" character selects any single character",
};

QString Qs(const std::string& Text) { return KvQt(Text); }
// A value of a line or of the history, and the SQL-like text made of them,
// are UTF-8 in any script (TWCStore).
QString Typed(const std::string& Text) { return QString::fromStdString(Text); }
std::string TypedOf(const QString& Text) { return Text.toStdString(); }

} // namespace

// ---------------------------------------------------------------- TWCScroll

const QStringList& TWCScroll::OperatorNames() {
    static const QStringList Names = {
        "n/a",          "equal",    "in range", "like (%_)", "greater-than/equal", "less-than/equal",
        "greater-than", "less-than"};
    return Names;
}

TWCScroll::TWCScroll(QWidget* Parent) : QScrollArea(Parent), FContent(new QWidget) {
    setObjectName("WCScroll");
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setWidget(FContent);
    verticalScrollBar()->setSingleStep(RowHeight);
    FRows.resize(FilterPageLines);
    for (int I = 0; I < FilterPageLines; ++I) {
        const int Y = RowHeight * I;
        TRow& R = FRows[static_cast<size_t>(I)];
        R.Not = CreateNegate(Y, I);
        R.Conjoin = CreateConcat(Y, I);
        R.Operator = CreateCmpopr(Y, I);
        R.A = CreateCmpedt(Y, I, "ValueA");
        R.B = CreateCmpedt(Y, I, "ValueB");
        R.Memo = CreateCmpmem(Y, I);
        R.B->hide();
        R.Memo->hide();
    }
    FitContent();
}

QCheckBox* TWCScroll::CreateNegate(int Y, int Row) {
    auto* Box = new QCheckBox("not", FContent);
    Box->setObjectName(QString("Not%1").arg(Row));
    Box->setLayoutDirection(Qt::RightToLeft);
    Box->setGeometry(0, Y, NotWidth, RowHeight);
    Box->setToolTip("if checked adds NOT to logical operator");
    connect(Box, &QCheckBox::toggled, this, [this, Row] { HandleNegSelect(Row); });
    return Box;
}

QLabel* TWCScroll::CreateConcat(int Y, int Row) {
    auto* Label = new QLabel(" ", FContent);
    Label->setObjectName(QString("Conjoin%1").arg(Row));
    Label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label->setGeometry(ConjoinX, Y + 4, ConjoinWidth, RowHeight);
    Label->setToolTip("conjunction");
    return Label;
}

QComboBox* TWCScroll::CreateCmpopr(int Y, int Row) {
    auto* Combo = new QComboBox(FContent);
    Combo->setObjectName(QString("Operator%1").arg(Row));
    Combo->addItems(OperatorNames());
    Combo->setGeometry(OperatorX, Y, OperatorWidth, RowHeight);
    Combo->setToolTip("logical operator");
    connect(Combo, &QComboBox::activated, this, [this, Row] { HandleOprSelect(Row); });
    return Combo;
}

QLineEdit* TWCScroll::CreateCmpedt(int Y, int Row, const char* Name) {
    auto* Edit = new QLineEdit(FContent);
    Edit->setObjectName(QString("%1%2").arg(Name).arg(Row));
    Edit->setGeometry(ValueX, Y + 1, 100, EditHeight);
    return Edit;
}

QPlainTextEdit* TWCScroll::CreateCmpmem(int Y, int Row) {
    auto* Memo = new QPlainTextEdit(FContent);
    Memo->setObjectName(QString("Patterns%1").arg(Row));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setGeometry(ValueX, Y + 1, 100, MemoHeight);
    return Memo;
}

int TWCScroll::RowTop(int Row) const { return FRows[static_cast<size_t>(Row)].Operator->y(); }

void TWCScroll::PlaceRow(int Row, int Y) {
    TRow& R = FRows[static_cast<size_t>(Row)];
    R.Not->move(0, Y);
    R.Conjoin->move(ConjoinX, Y + 4);
    R.Operator->move(OperatorX, Y);
    R.A->move(R.A->x(), Y + 1);
    R.B->move(R.B->x(), Y + 1);
    R.Memo->move(ValueX, Y + 1);
}

void TWCScroll::FitContent() {
    // The area grows with the memos of "like" rows, so every row can be reached.
    const TRow& Last = FRows.back();
    const int Bottom =
        RowTop(FilterPageLines - 1) + (Last.Memo->isVisibleTo(FContent) ? 2 * RowHeight : RowHeight);
    FContent->resize(viewport()->width(), std::max(ScrollRange, Bottom));
}

void TWCScroll::SetConjoin(QLabel* Label, bool Not, int Operator) {
    Label->setText(Operator <= OprNone ? " " : Not ? "and not" : "or");
}

void TWCScroll::ReadFromList(const TWCPrguList& Page) {
    hide();
    FType = Page.Type;
    int Y = 0;
    for (int I = 0; I < FilterPageLines; ++I) {
        TRow& R = FRows[static_cast<size_t>(I)];
        const QSignalBlocker Quiet(R.Not);
        R.Not->setChecked(false);
        R.Operator->setCurrentIndex(OprNone);
        R.Previous = OprNone;
        R.Conjoin->setText(" ");
        R.A->clear();
        R.B->clear();
        R.Memo->clear();
        if (static_cast<size_t>(I) < Page.Lines.size()) {
            const TWCPredicate& Line = *Page.Lines[static_cast<size_t>(I)];
            const int Operator = std::clamp(Line.Operator, 0, OprCount - 1);
            R.Not->setChecked(Line.Not);
            SetConjoin(R.Conjoin, Line.Not, Operator);
            R.Operator->setCurrentIndex(Operator);
            R.Previous = Operator;
            R.A->setText(Typed(Line.A));
            R.B->setText(Typed(Line.B));
            QStringList Patterns;
            for (const std::string& Pattern : Line.L)
                Patterns << Typed(Pattern);
            R.Memo->setPlainText(Patterns.join('\n'));
        }
        PlaceRow(I, Y);
        const int Operator = R.Operator->currentIndex();
        R.A->setVisible(Operator != OprLike);
        R.B->setVisible(Operator == OprRange);
        R.Memo->setVisible(Operator == OprLike);
        Y += Operator == OprLike ? 2 * RowHeight : RowHeight;
    }
    show();
    HandleResize();
    verticalScrollBar()->setValue(0);
}

void TWCScroll::SaveToList(TWCPrguList& Page) const {
    Page.Type = FType;
    Page.Clear();
    for (const TRow& R : FRows) {
        auto Line = std::make_unique<TWCPredicate>(FType);
        Line->Not = R.Not->isChecked();
        Line->Operator = R.Operator->currentIndex();
        Line->A = TypedOf(R.A->text());
        Line->B = TypedOf(R.B->text());
        for (const QString& Pattern : R.Memo->toPlainText().split('\n'))
            Line->L.push_back(TypedOf(Pattern));
        Page.Lines.push_back(std::move(Line));
    }
}

void TWCScroll::HandleNegSelect(int Row) {
    const TRow& R = FRows[static_cast<size_t>(Row)];
    SetConjoin(R.Conjoin, R.Not->isChecked(), R.Operator->currentIndex());
}

void TWCScroll::HandleOprSelect(int Row) {
    TRow& R = FRows[static_cast<size_t>(Row)];
    int Operator = R.Operator->currentIndex();
    // A number or an age is never matched by pattern.
    if (FType != FilterTypeText && Operator == OprLike) {
        R.Operator->setCurrentIndex(R.Previous);
        return;
    }
    R.Previous = Operator;
    SetConjoin(R.Conjoin, R.Not->isChecked(), Operator);
    const bool MemoWasShown = R.Memo->isVisibleTo(FContent);
    if (Operator == OprLike) {
        R.A->hide();
        R.B->hide();
        R.Memo->show();
        if (!MemoWasShown)
            AdjustTop(Row + 1, RowHeight);
    } else {
        R.A->show();
        R.B->setVisible(Operator == OprRange);
        R.Memo->hide();
        if (MemoWasShown)
            AdjustTop(Row + 1, -RowHeight);
    }
    AdjustWidth(Row, viewport()->width() - ValueX);
    FitContent();
}

void TWCScroll::AdjustTop(int FirstRow, int Delta) {
    for (int I = FirstRow; I < FilterPageLines; ++I)
        PlaceRow(I, RowTop(I) + Delta);
}

void TWCScroll::AdjustWidth(int Row, int Width) {
    TRow& R = FRows[static_cast<size_t>(Row)];
    if (R.B->isVisibleTo(FContent)) {
        R.B->setGeometry(ValueX + Width / 2, R.B->y(), Width / 2 - 2, EditHeight);
        R.A->setGeometry(ValueX, R.A->y(), Width / 2 - 2, EditHeight);
    } else {
        R.A->setGeometry(ValueX, R.A->y(), Width - 2, EditHeight);
        R.Memo->setGeometry(ValueX, R.Memo->y(), Width - 2, MemoHeight);
    }
}

void TWCScroll::HandleResize() {
    FitContent();
    for (int I = 0; I < FilterPageLines; ++I)
        AdjustWidth(I, viewport()->width() - ValueX);
}

void TWCScroll::resizeEvent(QResizeEvent* Event) {
    QScrollArea::resizeEvent(Event);
    HandleResize();
}

// ---------------------------------------------------------------- TFmFilter

TFmFilter::TFmFilter(QWidget* Parent) : QDialog(Parent) {
    setObjectName("FmFilter");
    setWindowTitle("Filter");
    resize(DesignWidth, DesignHeight);

    FTbPred = new QTabBar(this);
    FTbPred->setObjectName("TbPred");
    FTbPred->setExpanding(false);
    FTbPred->setToolTip("not used");
    connect(FTbPred, &QTabBar::currentChanged, this, &TFmFilter::TabChanged);

    // The help tab: the fields, the OR level, what it all means.
    FPnFlds = new QWidget(this);
    FPnFlds->setObjectName("PnFlds");
    auto* LbFields = new QLabel("Select on Fields", FPnFlds);
    LbFields->setObjectName("LbFields");
    FClFields = new QListWidget(FPnFlds);
    FClFields->setObjectName("ClFields");
    connect(FClFields, &QListWidget::itemChanged, this, [this] {
        if (!FUpdating)
            ClFieldsClickCheck();
    });
    connect(FClFields, &QListWidget::itemDoubleClicked, this, &TFmFilter::ClFieldsDblClick);
    auto* LbLevel = new QLabel("OR Level", FPnFlds);
    LbLevel->setObjectName("LbLevel");
    FCbLevel = new QComboBox(FPnFlds);
    FCbLevel->setObjectName("CbLevel");
    connect(FCbLevel, &QComboBox::activated, this, [this] { ShowLevel(ChosenLevel()); });
    FMoFields = new QPlainTextEdit(FPnFlds);
    FMoFields->setObjectName("MoFields");
    FMoFields->setReadOnly(true);
    FMoFields->setBackgroundRole(QPalette::ToolTipBase);
    FMoFields->viewport()->setBackgroundRole(QPalette::ToolTipBase);
    QStringList Help;
    for (const char* Text : HelpTexts)
        Help << Text << " ";
    Help.removeLast();
    FMoFields->setPlainText(Help.join('\n'));
    auto* FieldsColumn = new QVBoxLayout;
    FieldsColumn->addWidget(LbFields);
    FieldsColumn->addWidget(FClFields, 1);
    auto* LevelRow = new QHBoxLayout;
    LevelRow->addWidget(LbLevel);
    LevelRow->addWidget(FCbLevel);
    LevelRow->addStretch(1);
    FieldsColumn->addLayout(LevelRow);
    auto* FieldsLayout = new QHBoxLayout(FPnFlds);
    FieldsLayout->setContentsMargins(4, 4, 4, 4);
    FieldsLayout->addLayout(FieldsColumn, 1);
    FieldsLayout->addWidget(FMoFields, 1);

    // A page tab: Hide, the field's history, the lines.
    FPnPred = new QWidget(this);
    FPnPred->setObjectName("PnPred");
    FBnDel = new QPushButton("Hide", FPnPred);
    FBnDel->setObjectName("BnDel");
    FBnDel->setToolTip("hide this page");
    FBnDel->setAutoDefault(false);
    connect(FBnDel, &QPushButton::clicked, this, &TFmFilter::BnDelClick);
    FLbSpares = new QLabel(FPnPred);
    FLbSpares->setObjectName("LbSpares");
    FCbSpares = new QComboBox(FPnPred);
    FCbSpares->setObjectName("CbSpares");
    FCbSpares->setMinimumContentsLength(16);
    FScroll = new TWCScroll(FPnPred);
    auto* PageTop = new QHBoxLayout;
    PageTop->addWidget(FBnDel);
    PageTop->addSpacing(12);
    PageTop->addWidget(FLbSpares);
    PageTop->addWidget(FCbSpares);
    PageTop->addStretch(1);
    auto* PageLayout = new QVBoxLayout(FPnPred);
    PageLayout->setContentsMargins(2, 4, 2, 0);
    PageLayout->addLayout(PageTop);
    PageLayout->addSpacing(FBnDel->sizeHint().height() / 4);
    PageLayout->addWidget(FScroll, 1);

    // The SQL-like preview.
    FPnSql = new QWidget(this);
    FPnSql->setObjectName("PnSql");
    FMoSql = new QPlainTextEdit(FPnSql);
    FMoSql->setObjectName("MoSql");
    FMoSql->setReadOnly(true);
    FMoSql->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* BnSqlTab = new QPushButton("Page SQL", FPnSql);
    BnSqlTab->setObjectName("BnSqlTab");
    BnSqlTab->setAutoDefault(false);
    connect(BnSqlTab, &QPushButton::clicked, this, &TFmFilter::BnSqlTabClick);
    auto* BnSqlAll = new QPushButton("All SQL", FPnSql);
    BnSqlAll->setObjectName("BnSqlAll");
    BnSqlAll->setAutoDefault(false);
    connect(BnSqlAll, &QPushButton::clicked, this, &TFmFilter::BnSqlAllClick);
    auto* SqlButtons = new QVBoxLayout;
    SqlButtons->addWidget(BnSqlTab);
    SqlButtons->addWidget(BnSqlAll);
    SqlButtons->addStretch(1);
    auto* SqlLayout = new QHBoxLayout(FPnSql);
    SqlLayout->setContentsMargins(2, 2, 2, 2);
    SqlLayout->addWidget(FMoSql, 1);
    SqlLayout->addLayout(SqlButtons);
    FPnSql->setFixedHeight(90);

    // OK, Cancel, and the SQL panel's switch.
    FBnSql = new QPushButton(TextShowSql, this);
    FBnSql->setObjectName("BnSql");
    FBnSql->setAutoDefault(false);
    connect(FBnSql, &QPushButton::clicked, this, &TFmFilter::BnSqlClick);
    auto* BnRun = new QPushButton("OK", this);
    BnRun->setObjectName("BnRun");
    BnRun->setDefault(true);
    connect(BnRun, &QPushButton::clicked, this, &QDialog::accept);
    auto* BnCancel = new QPushButton("Cancel", this);
    BnCancel->setObjectName("BnCancel");
    BnCancel->setAutoDefault(false);
    connect(BnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(FBnSql);
    Buttons->addStretch(1);
    Buttons->addWidget(BnRun);
    Buttons->addWidget(BnCancel);

    auto* Client = new QFrame(this);
    Client->setObjectName("TabClient");
    Client->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* ClientLayout = new QVBoxLayout(Client);
    ClientLayout->setContentsMargins(2, 2, 2, 2);
    ClientLayout->setSpacing(2);
    ClientLayout->addWidget(FPnFlds, 1);
    ClientLayout->addWidget(FPnPred, 1);
    ClientLayout->addWidget(FPnSql);
    FPnFlds->setParent(Client);
    FPnPred->setParent(Client);
    FPnSql->setParent(Client);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(0);
    Layout->addWidget(FTbPred);
    Layout->addWidget(Client, 1);
    Layout->addSpacing(6);
    Layout->addLayout(Buttons);
    FPnPred->hide();
    FPnSql->hide();
}

TFmFilter::~TFmFilter() = default;

void TFmFilter::AddField(const std::string& Name, int Type, const std::string& Description) {
    FFields.push_back({KvUpper(Name), Type, Description});
}

const TFmFilter::TField* TFmFilter::Offered(const std::string& Name) const {
    for (const TField& F : FFields)
        if (F.Name == Name)
            return &F;
    return nullptr;
}

TWCPrguList* TFmFilter::PageOf(int Tab) const {
    return Tab >= 1 && static_cast<size_t>(Tab) <= FPages.size() ? FPages[static_cast<size_t>(Tab - 1)].get()
                                                                 : nullptr;
}

int TFmFilter::TabOf(const TWCPrguList* Page) const {
    for (size_t I = 0; I < FPages.size(); ++I)
        if (FPages[I].get() == Page)
            return static_cast<int>(I) + 1;
    return -1;
}

int TFmFilter::FindPage(const std::string& Field, int Level) const {
    for (size_t I = 0; I < FPages.size(); ++I)
        if (FPages[I]->Field == Field && FPages[I]->Level == Level)
            return static_cast<int>(I) + 1;
    return -1;
}

int TFmFilter::NextFreeLevel() const {
    int Highest = -1;
    for (const auto& Page : FPages)
        Highest = std::max(Highest, Page->Level);
    return std::min(Highest + 1, MaxLevel);
}

int TFmFilter::ChosenLevel() const { return std::max(FCbLevel->currentIndex(), 0); }

QStringList TFmFilter::TabTitles() const {
    QStringList Titles;
    for (int I = 0; I < FTbPred->count(); ++I)
        Titles << FTbPred->tabText(I);
    return Titles;
}

void TFmFilter::LoadFilter(const TStringList& Lines) {
    FUpdating = true;
    FStore.SetStrings(Lines);
    while (FTbPred->count() > 0)
        FTbPred->removeTab(0);
    FPages.clear();
    FShown = nullptr;
    FTbPred->addTab("Help");
    for (const std::string& Section : FStore.ReadPages(true)) {
        // A page whose level is no number stays in the file as it was.
        const auto Level = TWCStore::PageLevel(Section);
        if (!Level)
            continue;
        auto Page = std::make_unique<TWCPrguList>(TWCStore::PageField(Section), *Level);
        Page->FSetSection(Section);
        Page->Load(FStore);
        if (!Page->Active)
            continue;
        const TField* Field = Offered(Page->Field);
        if (!Field) {
            Page->Save(FStore, false);
            continue;
        }
        Page->Type = Field->Type;
        Page->Description = Field->Description;
        Page->Clear();
        FTbPred->addTab(Qs(Page->Field));
        FPages.push_back(std::move(Page));
    }
    TitleTabs();
    FClFields->clear();
    for (const TField& F : FFields) {
        auto* Item = new QListWidgetItem(Qs(F.Name + " - " + F.Description), FClFields);
        Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        Item->setCheckState(Qt::Unchecked);
    }
    FHelpLevel = 0;
    FTbPred->setCurrentIndex(FPages.empty() ? 0 : 1);
    FUpdating = false;
    TbPredChange();
}

void TFmFilter::TitleTabs() {
    for (size_t I = 0; I < FPages.size(); ++I) {
        const TWCPrguList& Page = *FPages[I];
        QString Title = Qs(Page.Field);
        if (I > 0)
            Title = (Page.Level == FPages[I - 1]->Level ? "and " : "or ") + Title;
        if (Page.Level > 0)
            Title += QString(":%1").arg(Page.Level);
        const int Tab = static_cast<int>(I) + 1;
        FTbPred->setTabText(Tab, Title);
        FTbPred->setTabToolTip(Tab, Qs(Page.Description));
    }
    FTbPred->setTabToolTip(0, "Manage selection pages");
}

void TFmFilter::TabChanged(int) {
    if (FUpdating)
        return;
    // Leaving a page stores it.
    if (FShown) {
        FHelpLevel = FShown->Level;
        StorePage(true);
    }
    TbPredChange();
}

void TFmFilter::StorePage(bool Active) {
    if (!FShown)
        return;
    FScroll->SaveToList(*FShown);
    FShown->Save(FStore, Active);
}

void TFmFilter::ShowPage(TWCPrguList& Page) {
    Page.Load(FStore);
    if (const TField* Field = Offered(Page.Field))
        Page.Type = Field->Type;
    FScroll->ReadFromList(Page);
}

void TFmFilter::ShowPageSql(TWCPrguList& Page) {
    const QString Sql = Typed(Page.Sql);
    FMoSql->setPlainText(Sql.isEmpty() ? QString(TextNotActive) : Sql);
}

void TFmFilter::TbPredChange() {
    TWCPrguList* Page = PageOf(FTbPred->currentIndex());
    FShown = Page;
    if (!Page) {
        FBnSql->hide();
        FPnPred->hide();
        FPnSql->hide();
        FPnFlds->show();
        ShowLevel(FHelpLevel);
        return;
    }
    FBnSql->show();
    FPnFlds->hide();
    FPnPred->show();
    FPnSql->setVisible(FSql);
    ShowPage(*Page);
    FScroll->setToolTip(Qs(Page->Description));
    FCbSpares->setToolTip(Qs(Page->Description));
    FLbSpares->setText("Examples :");
    FCbSpares->clear();
    for (const std::string& Value : FStore.ReadSpares(Page->Field))
        FCbSpares->addItem(Typed(Value));
    FCbSpares->setCurrentIndex(FCbSpares->count() > 0 ? 0 : -1);
    Page->SqlText(Page->Field);
    ShowPageSql(*Page);
    Page->Clear();
    if (isVisible())
        FScroll->setFocus();
}

void TFmFilter::ShowLevel(int Level) {
    FUpdating = true;
    for (int I = 0; I < FClFields->count(); ++I)
        FClFields->item(I)->setCheckState(
            FindPage(FFields[static_cast<size_t>(I)].Name, Level) > 0 ? Qt::Checked : Qt::Unchecked);
    FCbLevel->clear();
    for (int L = 0; L <= NextFreeLevel(); ++L)
        FCbLevel->addItem(QString::number(L));
    FCbLevel->setCurrentIndex(std::min(Level, FCbLevel->count() - 1));
    FUpdating = false;
}

void TFmFilter::ClFieldsClickCheck() {
    const int Level = ChosenLevel();
    for (int I = 0; I < FClFields->count(); ++I) {
        const TField& Field = FFields[static_cast<size_t>(I)];
        const bool Checked = FClFields->item(I)->checkState() == Qt::Checked;
        const int Tab = FindPage(Field.Name, Level);
        if (Tab > 0 && !Checked) {
            HidePage(Tab);
        } else if (Tab < 0 && Checked) {
            auto Page = std::make_unique<TWCPrguList>(Field.Name, Level, Field.Type);
            Page->Description = Field.Description;
            InsertPage(std::move(Page), false);
        }
    }
    ShowLevel(Level);
}

void TFmFilter::ClFieldsDblClick(QListWidgetItem* Item) {
    const int Row = FClFields->row(Item);
    if (Row < 0)
        return;
    const TField& Field = FFields[static_cast<size_t>(Row)];
    const int Level = ChosenLevel();
    const int Tab = FindPage(Field.Name, Level);
    if (Tab > 0) {
        FTbPred->setCurrentIndex(Tab);
        return;
    }
    auto Page = std::make_unique<TWCPrguList>(Field.Name, Level, Field.Type);
    Page->Description = Field.Description;
    InsertPage(std::move(Page), true);
}

void TFmFilter::InsertPage(std::unique_ptr<TWCPrguList> Page, bool Show) {
    // Within a level the pages stand in name order; levels in their order.
    size_t At = FPages.size();
    for (size_t I = 0; I < FPages.size(); ++I) {
        const TWCPrguList& Other = *FPages[I];
        if ((Other.Level == Page->Level && Other.Field > Page->Field) || Other.Level > Page->Level) {
            At = I;
            break;
        }
    }
    TWCPrguList* Inserted = Page.get();
    FUpdating = true;
    FPages.insert(FPages.begin() + static_cast<std::ptrdiff_t>(At), std::move(Page));
    FTbPred->insertTab(static_cast<int>(At) + 1, Qs(Inserted->Field));
    FUpdating = false;
    TitleTabs();
    if (Show)
        FTbPred->setCurrentIndex(TabOf(Inserted));
}

void TFmFilter::RemoveTab(int Tab) {
    FUpdating = true;
    FTbPred->removeTab(Tab);
    FPages.erase(FPages.begin() + (Tab - 1));
    FUpdating = false;
    TitleTabs();
}

void TFmFilter::HidePage(int Tab) {
    TWCPrguList* Page = PageOf(Tab);
    if (!Page)
        return;
    if (Page == FShown) {
        StorePage(false);
        FShown = nullptr;
    } else if (FStore.SectionExists(Page->Section())) {
        // Any other page keeps the lines it has in the store.
        FStore.WriteActive(Page->Section(), false);
    }
    RemoveTab(Tab);
}

void TFmFilter::BnDelClick() {
    const int Tab = FTbPred->currentIndex();
    if (!PageOf(Tab))
        return;
    StorePage(false);
    FShown = nullptr;
    RemoveTab(Tab);
    FUpdating = true;
    FTbPred->setCurrentIndex(std::min(Tab, FTbPred->count() - 1));
    FUpdating = false;
    TbPredChange();
}

void TFmFilter::SetSql(bool Shown) {
    FSql = Shown;
    FBnSql->setText(Shown ? TextHideSql : TextShowSql);
    FPnSql->setVisible(Shown && FShown);
}

void TFmFilter::BnSqlClick() { SetSql(!FSql); }

void TFmFilter::BnSqlTabClick() {
    if (!FShown)
        return;
    StorePage(true);
    ShowPageSql(*FShown);
}

void TFmFilter::BnSqlAllClick() {
    if (FShown)
        BnSqlTabClick();
    // Per OR level the texts of its pages, ANDed.
    std::vector<std::pair<int, QString>> Levels;
    for (int Level = 0; Level <= MaxLevel; ++Level) {
        QStringList Texts;
        for (const auto& Page : FPages) {
            if (Page->Level != Level)
                continue;
            Page->Load(FStore);
            const QString Sql = Typed(Page->SqlText(Page->Field));
            Page->Clear();
            if (!Sql.isEmpty())
                Texts << (Page->OprCount > 1 ? "(" + Sql + ")" : Sql);
        }
        if (!Texts.isEmpty())
            Levels.emplace_back(Level, Texts.join(" and "));
    }
    if (Levels.empty()) {
        FMoSql->setPlainText(TextFilterNotActive);
        return;
    }
    if (Levels.size() == 1 && Levels.front().first == 0) {
        FMoSql->setPlainText(Levels.front().second);
        return;
    }
    QStringList Lines;
    for (const auto& [Level, Text] : Levels)
        Lines << (Lines.isEmpty() ? "(" : "or (") + Text + ")";
    FMoSql->setPlainText(Lines.join('\n'));
}

QString TFmFilter::SqlText() const { return FMoSql->toPlainText(); }

void TFmFilter::SaveFilter(TStringList& Lines) {
    StorePage(true);
    Lines = FStore.GetStrings();
}

void TFmFilter::showEvent(QShowEvent* Event) {
    const TWCForm Form = FStore.ReadForm();
    const QRect Work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const int Top = Form.Top > 0 && Form.Top < Work.height() ? Form.Top : 0;
    move(Form.Left, Top);
    resize(Form.Width, Form.Height);
    SetSql(Form.Sql);
    FBounds = QRect(pos(), size());
    QDialog::showEvent(Event);
    if (Form.Max)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFmFilter::hideEvent(QHideEvent* Event) {
    const bool Max = isMaximized();
    if (!Max)
        FBounds = QRect(pos(), size());
    FStore.WriteForm({FBounds.top(), FBounds.left(), FBounds.width(), FBounds.height(), FSql, Max});
    QDialog::hideEvent(Event);
}

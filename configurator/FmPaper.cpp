/*
 * Edits page geometry, split by mode. For the system file LoadSystem reads the unit, DarkFont and
 * a full TOrientation for each of the landscape and portrait sections, each with the page's own
 * defaults. A markup's LoadMarkup puts its single page size and margins into the landscape fields
 * and reads the first LPI and CPI lists, their free values and the correction switch, while every
 * other density widget is hidden. After either load, CbPagUomChanged publishes the chosen unit
 * through OnUnitChanged, and SetUnits rescales the size and margin fields. CbVer1Changed decides
 * which density widgets show; the LPI and CPI handlers add the free-value fields.
 */
#include "configurator/FmPaper.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "components/KvQtText.h"
#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "configurator/OptRules.h"
#include "settings/IniKeys.h"

namespace {

// Text resources: the unit list, and the heading used for a markup's single page size.
constexpr int TextUnits = 16331;
constexpr int TextMarkupPage = 16319;
constexpr std::string_view LpiSystem = "3, 4, 6, 7.5, 8, 9, 12";
// A markup's lists add "*" at the front and "-----" at the end; the system lists have neither.
constexpr std::string_view LpiMarkup = "*, 3, 4, 6, 7.5, 8, 9, 12, -----";
constexpr std::string_view CpiSystem = "5, 10, 12, 13.3, 15, 16.7, 18, 20";
constexpr std::string_view CpiMarkup = "*, 5, 10, 12, 13.3, 15, 16.7, 18, 20, -----";
// The markup items that stand for a free value.
constexpr int LpiFreeIndex = 8;
// Counting from "*" at 0, "-----" is item 8 of LpiMarkup and item 9 of CpiMarkup, so each free
// index is its list's last item.
constexpr int CpiFreeIndex = 9;

constexpr std::string_view SizeFormat = "####0.00##";
constexpr std::string_view FreeFormat = "####0.00##;-####0.00";
// The most characters a size field accepts.
constexpr int SizeLength = 9;
// Limits are in points, the stored unit: a system page from 144 to 3240, a margin up to 216.
constexpr float PageMin = 144, PageMax = 3240, MarginMax = 216;
// Range of a markup's free LPI or CPI value.
constexpr float FreeMin = 1, FreeMax = 60;
// Upper limit of each density table's width entry.
constexpr int WidthMax = 384;

// Each key table runs in the same order as its TOrientation array; MarginKeys matches Margin's
// top, bottom, left, right.
const std::string_view WidthKeys[3] = {IniGeometry::MinWidth, IniGeometry::MidWidth, IniGeometry::MaxWidth};
const std::string_view LpiKeys[3] = {IniGeometry::MinLpi, IniGeometry::MidLpi, IniGeometry::MaxLpi};
const std::string_view CpiKeys[3] = {IniGeometry::MinCpi, IniGeometry::MidCpi, IniGeometry::MaxCpi};
const std::string_view MarginKeys[4] = {IniGeometry::MarginLength, IniGeometry::MarginBottom,
                                        IniGeometry::MarginWidth, IniGeometry::MarginRight};
// Defaults are given as item indexes. In the system lists LpiDefault 2 picks 6, and CpiDefaults
// pick 10, 10 and 15.
constexpr int CpiDefaults[3] = {1, 1, 4};
constexpr int LpiDefault = 2;
// The page's own defaults for a missing key (the widths differ from the reader's).
constexpr struct {
    float Length, Width;
    int Widths[3];
} LandscapeDefaults{792, 950.4f, {96, 132, 198}}, PortraitDefaults{841.68f, 595.44f, {60, 82, 100}};

// A float field read with its limits, shown in points until the unit is set.
void ReadSize(TFloatEdit* Field, TPinFile& File, std::string_view Section, std::string_view Key,
              float Default, float Min, float Max) {
    // Scale 1 puts the limits in points; SetUnits rescales the field afterwards.
    Field->SetLimits(1.0f, Min, Max);
    Field->Read(&File, Section, Key, Default);
}

} // namespace

// Every size field shares the format, the length limit and the width.
TFloatEdit* TFmPaper::NewSize(const char* Name, std::string_view Format) {
    auto* Field = New<TFloatEdit>(Name);
    Field->FSetFormat(Format);
    Field->setMaxLength(SizeLength);
    Field->setFixedWidth(70);
    return Field;
}

// Names come from the letter: 'L' gives EfLPageY, EfLMargT, EmLfc1, CbLlp1 and CbLcp1, so
// FLand.Lpi[0] is CbLlp1, the list CbLlp1Change watches.
TFmPaper::TOrientation TFmPaper::NewOrientation(char Letter) {
    const std::string L(1, Letter);
    TOrientation O;
    O.PageY = NewSize(("Ef" + L + "PageY").c_str(), SizeFormat);
    O.PageX = NewSize(("Ef" + L + "PageX").c_str(), SizeFormat);
    const char* const Sides[4] = {"T", "B", "L", "R"};
    for (int I = 0; I < 4; ++I)
        O.Margin[I] = NewSize(("Ef" + L + "Marg" + Sides[I]).c_str(), SizeFormat);
    for (int I = 0; I < 3; ++I) {
        const std::string N = std::to_string(I + 1);
        O.Width[I] = New<TIntEdit>(("Em" + L + "fc" + N).c_str());
        O.Lpi[I] = New<TTextBox>(("Cb" + L + "lp" + N).c_str());
        O.Cpi[I] = New<TTextBox>(("Cb" + L + "cp" + N).c_str());
    }
    return O;
}

// Fourteen controls: PageY, PageX, four margins, then three widths, three LPI and three CPI lists.
std::vector<TSettingControl*> TFmPaper::TOrientation::Controls() const {
    std::vector<TSettingControl*> All{PageY, PageX};
    All.insert(All.end(), std::begin(Margin), std::end(Margin));
    All.insert(All.end(), std::begin(Width), std::end(Width));
    All.insert(All.end(), std::begin(Lpi), std::end(Lpi));
    All.insert(All.end(), std::begin(Cpi), std::end(Cpi));
    return All;
}

TFmPaper::TFmPaper(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmPaper");
    CbPagUom = New<TTextBox>("CbPagUom");
    CbFtDk = New<TTextBox>("CbFtDk");
    // The page geometry is read by the orientation tables below: its fields
    // are whole pages, not keys.
    FFields.Bind(CbFtDk, "DarkFont", TOptModes::Both, TOptUnset{NoYesUnsetIndex});
    CbVer1 = New<TTextBox>("CbVer1");
    CbFtCr = New<TTextBox>("CbFtCr");
    FLand = NewOrientation('L');
    FPort = NewOrientation('P');
    EfFlpi = NewSize("EfFlpi", FreeFormat);
    EfFcpi = NewSize("EfFcpi", FreeFormat);
    // The labels say points until SetUnits gives them the unit's name.
    for (int I = 0; I < 4; ++I) {
        LbPoints[I] = New<QLabel>(("LbPoints" + std::to_string(I + 1)).c_str());
        LbPoints[I]->setText("(points)");
    }

    auto* Page = new QVBoxLayout(this);
    Page->setContentsMargins(8, 8, 8, 8);
    Page->setSpacing(10);

    auto* Head = new QGridLayout;
    Head->setVerticalSpacing(5);
    Head->addWidget(NewLabel("LbPagUom", 16301), 0, 0);
    Head->addWidget(CbPagUom, 0, 1);
    Head->addWidget(NewLabel("LbFtDk", 16302), 0, 2);
    Head->addWidget(CbFtDk, 0, 3);
    Head->addWidget(NewLabel("LbVer1", 16315), 1, 0);
    Head->addWidget(CbVer1, 1, 1);
    Head->setColumnStretch(1, 1);
    Head->setColumnStretch(3, 1);
    Page->addLayout(Head);

    // Sizes and margins: landscape on the left, portrait on the right, each
    // group headed by its unit.
    auto* Sizes = new QGridLayout;
    Sizes->setVerticalSpacing(5);
    Sizes->setColumnMinimumWidth(2, 24);
    Sizes->setColumnStretch(5, 1);
    LbLand = NewLabel("LbLand", 16316);
    LbPort = NewLabel("LbPort", 16317);
    QLabel* LbMargL = NewLabel("LbMargL", 16318);
    QLabel* LbMargP = NewLabel("LbMargP", 16318);
    // Makes a heading's title and unit labels bold and sets them on one line spanning a label
    // column and a field column.
    auto Heading = [&](int Row, int Column, QLabel* Title, QLabel* Unit) {
        for (QLabel* Label : {Title, Unit}) {
            QFont Bold = Label->font();
            Bold.setBold(true);
            Label->setFont(Bold);
        }
        auto* Line = new QHBoxLayout;
        Line->setSpacing(4);
        Line->addWidget(Title);
        Line->addWidget(Unit);
        Line->addStretch(1);
        Sizes->addLayout(Line, Row, Column, 1, 2);
    };
    // LbPoints[0] and [1] head the landscape sizes and margins, [2] and [3] the portrait ones;
    // CbVer1Changed relies on that order for a markup.
    Heading(0, 0, LbLand, LbPoints[0]);
    Heading(0, 3, LbPort, LbPoints[2]);
    Sizes->setRowMinimumHeight(3, 30);
    Heading(3, 0, LbMargL, LbPoints[1]);
    Heading(3, 3, LbMargP, LbPoints[3]);
    // Each row: the landscape label and field, the portrait label and field.
    const char* const RowNames[6] = {"PageY", "PageX", "MargT", "MargB", "MargL", "MargR"};
    // The margin rows share their label texts in both orientations; only the two page-size rows
    // differ.
    const int LNumbers[6] = {16303, 16304, 16305, 16306, 16307, 16308};
    const int PNumbers[6] = {16309, 16310, 16305, 16306, 16307, 16308};
    // Rows 1 and 2 hold sizes, row 3 the margin headings, rows 4 to 7 the margins.
    const int Rows[6] = {1, 2, 4, 5, 6, 7};
    for (int I = 0; I < 6; ++I) {
        // I 0 is PageY, 1 is PageX, 2 to 5 are Margin[0] to Margin[3].
        TFloatEdit* L = I == 0 ? FLand.PageY : I == 1 ? FLand.PageX : FLand.Margin[I - 2];
        TFloatEdit* P = I == 0 ? FPort.PageY : I == 1 ? FPort.PageX : FPort.Margin[I - 2];
        Sizes->addWidget(NewLabel(("LbL" + std::string(RowNames[I])).c_str(), LNumbers[I]), Rows[I], 0);
        Sizes->addWidget(L, Rows[I], 1);
        QLabel* PLabel = NewLabel(("LbP" + std::string(RowNames[I])).c_str(), PNumbers[I]);
        Sizes->addWidget(PLabel, Rows[I], 3);
        Sizes->addWidget(P, Rows[I], 4);
        // The portrait column is collected so a markup can hide it at once.
        FPortrait << PLabel << P;
    }
    FPortrait << LbPort << LbMargP << LbPoints[2] << LbPoints[3];
    Page->addLayout(Sizes);

    // The density tables; in a markup the font correction, the LPI and CPI
    // lists and their free values take the first places of the landscape row.
    auto* Density = new QGridLayout;
    Density->setVerticalSpacing(5);
    Density->setHorizontalSpacing(4);
    Density->setColumnMinimumWidth(4, 16);
    Density->setColumnStretch(8, 1);
    LbColL = NewLabel("LbColL", 16316);
    LbColP = NewLabel("LbColP", 16317);
    for (QLabel* Label : {LbColL, LbColP}) {
        QFont Bold = Label->font();
        Bold.setBold(true);
        Label->setFont(Bold);
    }
    Density->addWidget(LbColL, 0, 1, 1, 3);
    Density->addWidget(LbColP, 0, 5, 1, 3);
    LbFcorr = NewLabel("LbFcorr", 16311);
    LbFtCr = NewLabel("LbFtCr", 16314);
    LbLlpi = NewLabel("LbLlpi", 16312);
    LbLcpi = NewLabel("LbLcpi", 16313);
    // LbFcorr and LbFtCr share a cell; the system shows only LbFcorr and a markup only LbFtCr.
    Density->addWidget(LbFcorr, 1, 0);
    Density->addWidget(LbFtCr, 1, 0);
    Density->addWidget(LbLlpi, 2, 0);
    Density->addWidget(LbLcpi, 3, 0);
    // Landscape columns 1 to 3, portrait 5 to 7; column 4 is a gap.
    for (const auto& [O, First] : {std::pair{&FLand, 1}, std::pair{&FPort, 5}}) {
        for (int I = 0; I < 3; ++I) {
            for (QWidget* W : std::initializer_list<QWidget*>{O->Width[I], O->Lpi[I], O->Cpi[I]})
                W->setFixedWidth(50);
            Density->addWidget(O->Width[I], 1, First + I);
            Density->addWidget(O->Lpi[I], 2, First + I);
            Density->addWidget(O->Cpi[I], 3, First + I);
        }
    }
    // A markup's widgets lie over landscape cells it hides: CbFtCr on the width row, and each free
    // field beside its first list in column 1.
    Density->addWidget(CbFtCr, 1, 1, 1, 2);
    Density->addWidget(EfFlpi, 2, 2, 1, 2);
    Density->addWidget(EfFcpi, 3, 2, 1, 2);
    Page->addLayout(Density);
    Page->addStretch(1);

    connect(CbPagUom, &TTextBox::OnChanged, this, &TFmPaper::CbPagUomChanged);
    connect(FLand.Lpi[0], &TTextBox::OnChanged, this, &TFmPaper::CbLlp1Change);
    connect(FLand.Cpi[0], &TTextBox::OnChanged, this, &TFmPaper::CbLcp1Change);
    connect(CbVer1, &TTextBox::OnChanged, this, &TFmPaper::CbVer1Changed);
}

void TFmPaper::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    // DarkFont gets an unset item in a markup; the correction and version switches are always
    // plain no/yes.
    CbFtDk->SetItemsText(Loader.GetText(IsSystem ? TextNoYes : TextNoYesUnset));
    CbPagUom->SetItemsText(Loader.GetText(TextUnits));
    for (const TOrientation* O : {&FLand, &FPort}) {
        for (int I = 0; I < 3; ++I) {
            O->Lpi[I]->SetItemsText(IsSystem ? LpiSystem : LpiMarkup);
            O->Cpi[I]->SetItemsText(IsSystem ? CpiSystem : CpiMarkup);
        }
    }
    CbFtCr->SetItemsText(Loader.GetText(TextNoYes));
    CbVer1->SetItemsText(Loader.GetText(TextNoYes));
    // A markup has one page size, for either orientation.
    if (!IsSystem)
        LbLand->setText(Loader.Text(TextMarkupPage));
}

void TFmPaper::LoadPage(TPinFile& File, bool IsSystem) {
    // The unit is published after the load, so other pages rescale to the unit just read.
    TOptionPage::LoadPage(File, IsSystem);
    CbPagUomChanged();
}

bool TFmPaper::IsPageChanged() {
    std::vector<TChangeSource*> All{CbPagUom, CbFtDk};
    for (TSettingControl* C : FLand.Controls())
        All.push_back(C);
    All.insert(All.end(), {EfFlpi, EfFcpi});
    for (TSettingControl* C : FPort.Controls())
        All.push_back(C);
    All.insert(All.end(), {CbFtCr, CbVer1});
    return AnyChanged(All);
}

void TFmPaper::ReadOrientation(TPinFile& File, const TOrientation& Fields, std::string_view Section,
                               float Length, float Width, const int (&Widths)[3]) {
    using namespace IniGeometry;
    // Sizes get page limits; the margins default to 0 and range from 0 to MarginMax.
    ReadSize(Fields.PageY, File, Section, PageLength, Length, PageMin, PageMax);
    ReadSize(Fields.PageX, File, Section, PageWidth, Width, PageMin, PageMax);
    for (int I = 0; I < 4; ++I)
        ReadSize(Fields.Margin[I], File, Section, MarginKeys[I], 0, 0, MarginMax);
    for (int I = 0; I < 3; ++I) {
        // Width entries range from 0 to WidthMax before their values are read.
        Fields.Width[I]->SetLimits(0, WidthMax);
        Fields.Width[I]->Read(&File, Section, WidthKeys[I], Widths[I]);
    }
    for (int I = 0; I < 3; ++I)
        Fields.Lpi[I]->Read(&File, Section, LpiKeys[I], LpiDefault);
    for (int I = 0; I < 3; ++I)
        Fields.Cpi[I]->Read(&File, Section, CpiKeys[I], CpiDefaults[I]);
}

void TFmPaper::LoadSystem(TPinFile& File) {
    // A system file without a unit shows points.
    CbPagUom->Read(&File, IniPdf::Section, IniPdf::Uom, UomPoints);
    FFields.Read(File, true);
    ReadOrientation(File, FLand, IniGeometry::Landscape, LandscapeDefaults.Length, LandscapeDefaults.Width,
                    LandscapeDefaults.Widths);
    ReadOrientation(File, FPort, IniGeometry::Portrait, PortraitDefaults.Length, PortraitDefaults.Width,
                    PortraitDefaults.Widths);
    CbVer1->Read(&File, IniPdf::Section, IniPdf::V1Compat, 0);
    // The portrait widgets are shown again, as a markup loaded earlier may have hidden them.
    for (QWidget* W : FPortrait)
        W->show();
    LbLand->show();
    // Table visibility follows the CbVer1 value just read; markup-only widgets are then hidden.
    CbVer1Changed();
    ShowAll({LbFtCr, CbFtCr, EfFlpi, EfFcpi}, false);
}

void TFmPaper::LoadMarkup(TPinFile& File) {
    using namespace IniPdf;
    // A markup without a unit takes the system file's unit.
    CbPagUom->Read(&File, Section, Uom, FEnv.SystemUom);
    FFields.Read(File, false);
    // A markup's page size defaults to 0 and may be 0; the system minimum does not apply.
    ReadSize(FLand.PageY, File, Section, MkuKeys::PageLength, 0, 0, PageMax);
    ReadSize(FLand.PageX, File, Section, MkuKeys::PageWidth, 0, 0, PageMax);
    // A markup may move the printable area outward: its margins can be negative.
    for (int I = 0; I < 4; ++I)
        ReadSize(FLand.Margin[I], File, Section, MarginKeys[I], 0, -MarginMax, MarginMax);
    // The correction switch defaults to its second item, the LPI and CPI lists to "*".
    CbFtCr->Read(&File, Section, MkuKeys::Correction, 1);
    FLand.Lpi[0]->Read(&File, Section, MkuKeys::Lpi, 0);
    // Missing free values read as 6 LPI and 10 CPI.
    ReadSize(EfFlpi, File, Section, MkuKeys::LpiFree, 6, FreeMin, FreeMax);
    FLand.Cpi[0]->Read(&File, Section, MkuKeys::Cpi, 0);
    ReadSize(EfFcpi, File, Section, MkuKeys::CpiFree, 10, FreeMin, FreeMax);
    CbVer1->Read(&File, Section, V1Compat, 0);
    // The tables show when the markup sets any of their values; that choice is no change.
    const bool Tables = File.ValueExists(Section, MkuKeys::Correction) ||
                        File.ValueExists(Section, MkuKeys::Lpi) || File.ValueExists(Section, MkuKeys::Cpi);
    // Example: a markup holding only the LPI key gives true, and the tables show with index 1.
    CbVer1->FSetItemIndex(Tables ? 1 : 0);

    for (QWidget* W : FPortrait)
        W->hide();
    // Every portrait column and the landscape widths go, and only the first LPI and CPI lists
    // stay.
    for (int I = 0; I < 3; ++I)
        ShowAll({FPort.Width[I], FPort.Lpi[I], FPort.Cpi[I], FLand.Width[I]}, false);
    ShowAll({FLand.Lpi[1], FLand.Lpi[2], FLand.Cpi[1], FLand.Cpi[2], LbColL, LbColP, LbFcorr}, false);
    CbVer1Changed();
}

void TFmPaper::SaveSystem(TPinFile& File) {
    WriteAll(&File, {CbPagUom, CbFtDk});
    // The system file gets both orientations whole, in Controls order.
    WriteAll(&File, FLand.Controls());
    WriteAll(&File, FPort.Controls());
    CbVer1->Write(&File);
}

void TFmPaper::SaveMarkup(TPinFile& File) {
    // A markup writes only the landscape fields it shows, besides the free values and both
    // switches.
    WriteAll(&File,
             {CbPagUom, CbFtDk, FLand.PageY, FLand.PageX, FLand.Margin[0], FLand.Margin[1], FLand.Margin[2],
              FLand.Margin[3], FLand.Lpi[0], EfFlpi, FLand.Cpi[0], EfFcpi, CbFtCr, CbVer1});
}

void TFmPaper::SetUnits(const std::string& Name, float Factor) {
    for (const TOrientation* O : {&FLand, &FPort}) {
        // Only sizes and margins carry a unit; widths, LPI and CPI are unscaled.
        for (TFloatEdit* Field : {O->PageY, O->PageX, O->Margin[0], O->Margin[1], O->Margin[2], O->Margin[3]})
            Field->FSetScale(Factor);
    }
    // An empty name falls back to the unit list's text.
    const QString Unit = Name.empty() ? CbPagUom->currentText() : KvQt(Name);
    for (QLabel* Label : LbPoints)
        Label->setText("(" + Unit + ")");
}

// Example: a width of 950.4 gives 950.
int TFmPaper::LandscapeWidth() const { return static_cast<int>(std::trunc(FLand.PageX->Value())); }

int TFmPaper::LandscapeLength() const { return static_cast<int>(std::trunc(FLand.PageY->Value())); }

void TFmPaper::CbPagUomChanged() {
    // The factor comes from the list's position, not its text.
    FUnitFactor = ::UnitFactor(CbPagUom->ItemIndex());
    FUnitName = KvAnsi(CbPagUom->currentText());
    // Lets the main window rescale this page and the other pages' position fields.
    emit OnUnitChanged();
}

void TFmPaper::CbLlp1Change() {
    // Only a markup's list has the free item; in the system file the field stays hidden.
    if (!FIsSystem)
        EfFlpi->setVisible(FLand.Lpi[0]->ItemIndex() == LpiFreeIndex);
}

void TFmPaper::CbLcp1Change() {
    if (!FIsSystem)
        EfFcpi->setVisible(FLand.Cpi[0]->ItemIndex() == CpiFreeIndex);
}

void TFmPaper::CbVer1Changed() {
    // Index 1 of the no/yes list turns the tables on.
    const bool On = CbVer1->ItemIndex() == 1;
    // The system file shows or hides the full tables of both orientations; its unit labels always
    // show.
    if (FIsSystem) {
        ShowAll({LbFcorr, LbLlpi, LbLcpi, LbColL, LbColP}, On);
        for (const TOrientation* O : {&FLand, &FPort}) {
            for (int I = 0; I < 3; ++I)
                ShowAll({O->Width[I], O->Lpi[I], O->Cpi[I]}, On);
        }
        for (QLabel* Label : LbPoints)
            Label->show();
        // The correction switch is a markup setting and never shows in the system file.
        CbFtCr->hide();
        return;
    }
    // A markup shows only the landscape unit labels, and its first lists and correction switch
    // follow the switch.
    ShowAll({LbFtCr, LbLlpi, LbLcpi, FLand.Lpi[0], FLand.Cpi[0], CbFtCr}, On);
    ShowAll({LbPoints[0], LbPoints[1]}, true);
    ShowAll({LbPoints[2], LbPoints[3]}, false);
    // The handlers show a free field when its list holds the free item.
    CbLlp1Change();
    CbLcp1Change();
    // With the tables off, the free fields go too, even if the handlers just showed them.
    if (!On)
        ShowAll({EfFlpi, EfFcpi}, false);
}

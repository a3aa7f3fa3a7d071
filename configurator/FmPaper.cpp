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

constexpr int TextNoYes = 16030, TextNoYesUnset = 16031;
constexpr int TextUnits = 16331;
constexpr std::string_view LpiSystem = "3, 4, 6, 7.5, 8, 9, 12";
constexpr std::string_view LpiMarkup = "*, 3, 4, 6, 7.5, 8, 9, 12, -----";
constexpr std::string_view CpiSystem = "5, 10, 12, 13.3, 15, 16.7, 18, 20";
constexpr std::string_view CpiMarkup = "*, 5, 10, 12, 13.3, 15, 16.7, 18, 20, -----";
// The markup items that stand for a free value.
constexpr int LpiFreeIndex = 8;
constexpr int CpiFreeIndex = 9;
constexpr int DarkUnsetIndex = 2;

constexpr std::string_view SizeFormat = "####0.00##";
constexpr std::string_view FreeFormat = "####0.00##;-####0.00";
constexpr int SizeLength = 9;
constexpr float PageMin = 144, PageMax = 3240, MarginMax = 216;
constexpr float FreeMin = 1, FreeMax = 60;
constexpr int WidthMax = 384;

const std::string_view WidthKeys[3] = {IniGeometry::MinWidth, IniGeometry::MidWidth, IniGeometry::MaxWidth};
const std::string_view LpiKeys[3] = {IniGeometry::MinLpi, IniGeometry::MidLpi, IniGeometry::MaxLpi};
const std::string_view CpiKeys[3] = {IniGeometry::MinCpi, IniGeometry::MidCpi, IniGeometry::MaxCpi};
constexpr int LandscapeWidths[3] = {96, 132, 198};
constexpr int PortraitWidths[3] = {60, 82, 100};
constexpr int CpiDefaults[3] = {1, 1, 4};
constexpr int LpiDefault = 2;

const char* const LfcNames[3] = {"EmLfc1", "EmLfc2", "EmLfc3"};
const char* const PfcNames[3] = {"EmPfc1", "EmPfc2", "EmPfc3"};
const char* const LlpNames[3] = {"CbLlp1", "CbLlp2", "CbLlp3"};
const char* const LcpNames[3] = {"CbLcp1", "CbLcp2", "CbLcp3"};
const char* const PlpNames[3] = {"CbPlp1", "CbPlp2", "CbPlp3"};
const char* const PcpNames[3] = {"CbPcp1", "CbPcp2", "CbPcp3"};

// A float field read with its limits, shown in points until the unit is set.
void ReadSize(TFloatEdit* Field, TPinFile& File, std::string_view Section, std::string_view Key, float Default,
              float Min, float Max) {
    Field->SetLimits(1.0f, Min, Max);
    Field->Read(&File, Section, Key, Default);
}

} // namespace

TFloatEdit* TFmPaper::NewSize(const char* Name, std::string_view Format) {
    auto* Field = New<TFloatEdit>(Name);
    Field->FSetFormat(Format);
    Field->setMaxLength(SizeLength);
    Field->setFixedWidth(70);
    return Field;
}

TFmPaper::TFmPaper(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmPaper");
    CbPagUom = New<TTextBox>("CbPagUom");
    CbFtDk = New<TTextBox>("CbFtDk");
    CbVer1 = New<TTextBox>("CbVer1");
    CbFtCr = New<TTextBox>("CbFtCr");
    EfLPageY = NewSize("EfLPageY", SizeFormat);
    EfLPageX = NewSize("EfLPageX", SizeFormat);
    EfLMargT = NewSize("EfLMargT", SizeFormat);
    EfLMargB = NewSize("EfLMargB", SizeFormat);
    EfLMargL = NewSize("EfLMargL", SizeFormat);
    EfLMargR = NewSize("EfLMargR", SizeFormat);
    EfPPageY = NewSize("EfPPageY", SizeFormat);
    EfPPageX = NewSize("EfPPageX", SizeFormat);
    EfPMargT = NewSize("EfPMargT", SizeFormat);
    EfPMargB = NewSize("EfPMargB", SizeFormat);
    EfPMargL = NewSize("EfPMargL", SizeFormat);
    EfPMargR = NewSize("EfPMargR", SizeFormat);
    EfFlpi = NewSize("EfFlpi", FreeFormat);
    EfFcpi = NewSize("EfFcpi", FreeFormat);
    for (int I = 0; I < 3; ++I) {
        EmLfc[I] = New<TIntEdit>(LfcNames[I]);
        EmPfc[I] = New<TIntEdit>(PfcNames[I]);
        CbLlp[I] = New<TTextBox>(LlpNames[I]);
        CbLcp[I] = New<TTextBox>(LcpNames[I]);
        CbPlp[I] = New<TTextBox>(PlpNames[I]);
        CbPcp[I] = New<TTextBox>(PcpNames[I]);
    }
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
    Heading(0, 0, LbLand, LbPoints[0]);
    Heading(0, 3, LbPort, LbPoints[2]);
    Sizes->setRowMinimumHeight(3, 30);
    Heading(3, 0, LbMargL, LbPoints[1]);
    Heading(3, 3, LbMargP, LbPoints[3]);
    struct TSizeRow {
        int Row;
        const char* LName;
        int LNumber;
        TFloatEdit* L;
        const char* PName;
        int PNumber;
        TFloatEdit* P;
    };
    const TSizeRow Rows[] = {
        {1, "LbLPageY", 16303, EfLPageY, "LbPPageY", 16309, EfPPageY},
        {2, "LbLPageX", 16304, EfLPageX, "LbPPageX", 16310, EfPPageX},
        {4, "LbLMargT", 16305, EfLMargT, "LbPMargT", 16305, EfPMargT},
        {5, "LbLMargB", 16306, EfLMargB, "LbPMargB", 16306, EfPMargB},
        {6, "LbLMargL", 16307, EfLMargL, "LbPMargL", 16307, EfPMargL},
        {7, "LbLMargR", 16308, EfLMargR, "LbPMargR", 16308, EfPMargR},
    };
    for (const TSizeRow& R : Rows) {
        Sizes->addWidget(NewLabel(R.LName, R.LNumber), R.Row, 0);
        Sizes->addWidget(R.L, R.Row, 1);
        QLabel* PLabel = NewLabel(R.PName, R.PNumber);
        Sizes->addWidget(PLabel, R.Row, 3);
        Sizes->addWidget(R.P, R.Row, 4);
        FPortrait << PLabel << R.P;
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
    Density->addWidget(LbFcorr, 1, 0);
    Density->addWidget(LbFtCr, 1, 0);
    Density->addWidget(LbLlpi, 2, 0);
    Density->addWidget(LbLcpi, 3, 0);
    for (int I = 0; I < 3; ++I) {
        for (QWidget* W : std::initializer_list<QWidget*>{EmLfc[I], EmPfc[I], CbLlp[I], CbLcp[I], CbPlp[I], CbPcp[I]})
            W->setFixedWidth(50);
        Density->addWidget(EmLfc[I], 1, 1 + I);
        Density->addWidget(CbLlp[I], 2, 1 + I);
        Density->addWidget(CbLcp[I], 3, 1 + I);
        Density->addWidget(EmPfc[I], 1, 5 + I);
        Density->addWidget(CbPlp[I], 2, 5 + I);
        Density->addWidget(CbPcp[I], 3, 5 + I);
    }
    Density->addWidget(CbFtCr, 1, 1, 1, 2);
    Density->addWidget(EfFlpi, 2, 2, 1, 2);
    Density->addWidget(EfFcpi, 3, 2, 1, 2);
    Page->addLayout(Density);
    Page->addStretch(1);

    connect(CbPagUom, &TTextBox::OnChanged, this, &TFmPaper::CbPagUomChanged);
    connect(CbLlp[0], &TTextBox::OnChanged, this, &TFmPaper::CbLlp1Change);
    connect(CbLcp[0], &TTextBox::OnChanged, this, &TFmPaper::CbLcp1Change);
    connect(CbVer1, &TTextBox::OnChanged, this, &TFmPaper::CbVer1Changed);
}

void TFmPaper::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    CbFtDk->SetItemsText(Loader.GetText(IsSystem ? TextNoYes : TextNoYesUnset));
    CbPagUom->SetItemsText(Loader.GetText(TextUnits));
    for (int I = 0; I < 3; ++I) {
        for (TTextBox* Box : {CbLlp[I], CbPlp[I]})
            Box->SetItemsText(IsSystem ? LpiSystem : LpiMarkup);
        for (TTextBox* Box : {CbLcp[I], CbPcp[I]})
            Box->SetItemsText(IsSystem ? CpiSystem : CpiMarkup);
    }
    CbFtCr->SetItemsText(Loader.GetText(TextNoYes));
    CbVer1->SetItemsText(Loader.GetText(TextNoYes));
}

void TFmPaper::LoadPage(TPinFile& File, bool IsSystem) {
    if (IsSystem)
        LoadSystem(File);
    else
        LoadMarkup(File, FEnv.SystemUom);
    CbPagUomChanged();
}

void TFmPaper::SavePage(TPinFile& File, bool IsSystem) {
    if (IsSystem)
        SaveSystem(File);
    else
        SaveMarkup(File);
}

bool TFmPaper::IsPageChanged() {
    bool Any = CbPagUom->Changed() || CbFtDk->Changed() || EfLPageX->Changed() || EfLPageY->Changed() ||
               EfLMargT->Changed() || EfLMargB->Changed() || EfLMargL->Changed() || EfLMargR->Changed();
    for (int I = 0; I < 3 && !Any; ++I)
        Any = EmLfc[I]->Changed();
    for (int I = 0; I < 3 && !Any; ++I)
        Any = CbLlp[I]->Changed();
    Any = Any || EfFlpi->Changed();
    for (int I = 0; I < 3 && !Any; ++I)
        Any = CbLcp[I]->Changed();
    Any = Any || EfFcpi->Changed() || EfPPageX->Changed() || EfPPageY->Changed() || EfPMargT->Changed() ||
          EfPMargB->Changed() || EfPMargL->Changed() || EfPMargR->Changed();
    for (int I = 0; I < 3 && !Any; ++I)
        Any = EmPfc[I]->Changed();
    for (int I = 0; I < 3 && !Any; ++I)
        Any = CbPlp[I]->Changed();
    for (int I = 0; I < 3 && !Any; ++I)
        Any = CbPcp[I]->Changed();
    return Any || CbFtCr->Changed() || CbVer1->Changed();
}

void TFmPaper::LoadSystem(TPinFile& File) {
    using namespace IniGeometry;
    CbPagUom->Read(&File, IniPdf::Section, IniPdf::Uom, UomPoints);
    CbFtDk->Read(&File, IniPdf::Section, IniPdf::DarkFont, 0);
    ReadSize(EfLPageY, File, Landscape, PageLength, 792, PageMin, PageMax);
    ReadSize(EfLPageX, File, Landscape, PageWidth, 950.4f, PageMin, PageMax);
    ReadSize(EfLMargT, File, Landscape, MarginLength, 0, 0, MarginMax);
    ReadSize(EfLMargB, File, Landscape, MarginBottom, 0, 0, MarginMax);
    ReadSize(EfLMargL, File, Landscape, MarginWidth, 0, 0, MarginMax);
    ReadSize(EfLMargR, File, Landscape, MarginRight, 0, 0, MarginMax);
    for (int I = 0; I < 3; ++I) {
        EmLfc[I]->SetLimits(0, WidthMax);
        EmLfc[I]->Read(&File, Landscape, WidthKeys[I], LandscapeWidths[I]);
    }
    for (int I = 0; I < 3; ++I)
        CbLlp[I]->Read(&File, Landscape, LpiKeys[I], LpiDefault);
    for (int I = 0; I < 3; ++I)
        CbLcp[I]->Read(&File, Landscape, CpiKeys[I], CpiDefaults[I]);
    ReadSize(EfPPageY, File, Portrait, PageLength, 841.68f, PageMin, PageMax);
    ReadSize(EfPPageX, File, Portrait, PageWidth, 595.44f, PageMin, PageMax);
    ReadSize(EfPMargT, File, Portrait, MarginLength, 0, 0, MarginMax);
    ReadSize(EfPMargB, File, Portrait, MarginBottom, 0, 0, MarginMax);
    ReadSize(EfPMargL, File, Portrait, MarginWidth, 0, 0, MarginMax);
    ReadSize(EfPMargR, File, Portrait, MarginRight, 0, 0, MarginMax);
    for (int I = 0; I < 3; ++I) {
        EmPfc[I]->SetLimits(0, WidthMax);
        EmPfc[I]->Read(&File, Portrait, WidthKeys[I], PortraitWidths[I]);
    }
    for (int I = 0; I < 3; ++I)
        CbPlp[I]->Read(&File, Portrait, LpiKeys[I], LpiDefault);
    for (int I = 0; I < 3; ++I)
        CbPcp[I]->Read(&File, Portrait, CpiKeys[I], CpiDefaults[I]);
    CbVer1->Read(&File, IniPdf::Section, IniPdf::V1Compat, 0);
    for (QWidget* W : FPortrait)
        W->show();
    LbLand->show();
    CbVer1Changed();
    ShowAll({LbFtCr, CbFtCr, EfFlpi, EfFcpi}, false);
}

void TFmPaper::LoadMarkup(TPinFile& File, int SystemUom) {
    using namespace IniPdf;
    CbPagUom->Read(&File, Section, Uom, SystemUom);
    CbFtDk->Read(&File, Section, DarkFont, DarkUnsetIndex);
    ReadSize(EfLPageY, File, Section, MkuKeys::PageLength, 0, 0, PageMax);
    ReadSize(EfLPageX, File, Section, MkuKeys::PageWidth, 0, 0, PageMax);
    // A markup may move the printable area outward: its margins can be negative.
    ReadSize(EfLMargT, File, Section, MkuKeys::MarginLength, 0, -MarginMax, MarginMax);
    ReadSize(EfLMargB, File, Section, MkuKeys::MarginBottom, 0, -MarginMax, MarginMax);
    ReadSize(EfLMargL, File, Section, MkuKeys::MarginWidth, 0, -MarginMax, MarginMax);
    ReadSize(EfLMargR, File, Section, MkuKeys::MarginRight, 0, -MarginMax, MarginMax);
    CbFtCr->Read(&File, Section, MkuKeys::Correction, 1);
    CbLlp[0]->Read(&File, Section, MkuKeys::Lpi, 0);
    ReadSize(EfFlpi, File, Section, MkuKeys::LpiFree, 6, FreeMin, FreeMax);
    CbLcp[0]->Read(&File, Section, MkuKeys::Cpi, 0);
    ReadSize(EfFcpi, File, Section, MkuKeys::CpiFree, 10, FreeMin, FreeMax);
    CbVer1->Read(&File, Section, V1Compat, 0);
    // The tables show when the markup sets any of their values; that choice is no change.
    const bool Tables = File.ValueExists(Section, MkuKeys::Correction) || File.ValueExists(Section, MkuKeys::Lpi) ||
                        File.ValueExists(Section, MkuKeys::Cpi);
    CbVer1->FSetItemIndex(Tables ? 1 : 0);

    for (QWidget* W : FPortrait)
        W->hide();
    LbLand->hide();
    for (int I = 0; I < 3; ++I)
        ShowAll({EmLfc[I], EmPfc[I], CbPlp[I], CbPcp[I]}, false);
    ShowAll({CbLlp[1], CbLlp[2], CbLcp[1], CbLcp[2], LbColL, LbColP, LbFcorr}, false);
    CbVer1Changed();
}

void TFmPaper::SaveSystem(TPinFile& File) {
    CbPagUom->Write(&File);
    CbFtDk->Write(&File);
    EfLPageY->Write(&File);
    EfLPageX->Write(&File);
    EfLMargT->Write(&File);
    EfLMargB->Write(&File);
    EfLMargL->Write(&File);
    EfLMargR->Write(&File);
    for (TIntEdit* E : EmLfc)
        E->Write(&File);
    for (TTextBox* B : CbLlp)
        B->Write(&File);
    for (TTextBox* B : CbLcp)
        B->Write(&File);
    EfPPageY->Write(&File);
    EfPPageX->Write(&File);
    EfPMargT->Write(&File);
    EfPMargB->Write(&File);
    EfPMargL->Write(&File);
    EfPMargR->Write(&File);
    for (TIntEdit* E : EmPfc)
        E->Write(&File);
    for (TTextBox* B : CbPlp)
        B->Write(&File);
    for (TTextBox* B : CbPcp)
        B->Write(&File);
    CbVer1->Write(&File);
}

void TFmPaper::SaveMarkup(TPinFile& File) {
    CbPagUom->Write(&File);
    CbFtDk->Write(&File);
    EfLPageY->Write(&File);
    EfLPageX->Write(&File);
    EfLMargT->Write(&File);
    EfLMargB->Write(&File);
    EfLMargL->Write(&File);
    EfLMargR->Write(&File);
    CbLlp[0]->Write(&File);
    EfFlpi->Write(&File);
    CbLcp[0]->Write(&File);
    EfFcpi->Write(&File);
    CbFtCr->Write(&File);
    CbVer1->Write(&File);
}

void TFmPaper::SetUnits(const std::string& Name, float Factor) {
    for (TFloatEdit* Field : {EfLPageX, EfLPageY, EfLMargT, EfLMargB, EfLMargL, EfLMargR, EfPPageX, EfPPageY,
                              EfPMargT, EfPMargB, EfPMargL, EfPMargR})
        Field->FSetScale(Factor);
    const QString Unit = Name.empty() ? CbPagUom->currentText() : KvQt(Name);
    for (QLabel* Label : LbPoints)
        Label->setText("(" + Unit + ")");
}

int TFmPaper::LandscapeWidth() const { return static_cast<int>(std::trunc(EfLPageX->Value())); }

int TFmPaper::LandscapeLength() const { return static_cast<int>(std::trunc(EfLPageY->Value())); }

void TFmPaper::CbPagUomChanged() {
    FUnitFactor = ::UnitFactor(CbPagUom->ItemIndex());
    FUnitName = KvAnsi(CbPagUom->currentText());
    emit OnUnitChanged();
}

void TFmPaper::CbLlp1Change() {
    if (!FIsSystem)
        EfFlpi->setVisible(CbLlp[0]->ItemIndex() == LpiFreeIndex);
}

void TFmPaper::CbLcp1Change() {
    if (!FIsSystem)
        EfFcpi->setVisible(CbLcp[0]->ItemIndex() == CpiFreeIndex);
}

void TFmPaper::CbVer1Changed() {
    const bool On = CbVer1->ItemIndex() == 1;
    if (FIsSystem) {
        ShowAll({LbFcorr, LbLlpi, LbLcpi, LbColL, LbColP}, On);
        for (int I = 0; I < 3; ++I)
            ShowAll({EmLfc[I], CbLlp[I], CbLcp[I], EmPfc[I], CbPlp[I], CbPcp[I]}, On);
        for (QLabel* Label : LbPoints)
            Label->show();
        CbFtCr->hide();
        return;
    }
    ShowAll({LbFtCr, LbLlpi, LbLcpi, CbLlp[0], CbLcp[0], CbFtCr}, On);
    ShowAll({LbPoints[0], LbPoints[1]}, true);
    ShowAll({LbPoints[2], LbPoints[3]}, false);
    CbLlp1Change();
    CbLcp1Change();
    if (!On)
        ShowAll({EfFlpi, EfFcpi}, false);
}

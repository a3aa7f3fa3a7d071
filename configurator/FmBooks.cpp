#include "configurator/FmBooks.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "components/ResLoaderQt.h"
#include "settings/IniKeys.h"
#include "settings/PinFile.h"

namespace {
constexpr int SimpleForm = 0, AdvancedForm = 1;
constexpr int NumberWidth = 56;
} // namespace

TFmBooks::TFmBooks(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmBooks");
    PnBook1 = New<QWidget>("PnBook1");
    PnBook2 = New<QWidget>("PnBook2");
    auto Number = [](QWidget* Panel, const char* Name) {
        auto* Edit = new TIntEdit(Panel);
        Edit->setObjectName(Name);
        Edit->setFixedWidth(NumberWidth);
        return Edit;
    };
    auto Label = [](QWidget* Panel, const char* Name, int Number) {
        auto* L = new QLabel(QString::number(Number), Panel);
        L->setObjectName(Name);
        return L;
    };

    FBook.Pattern = new TTextEdit(PnBook1);
    FBook.Pattern->setObjectName("EdBmPat");
    FBook.FromRow = Number(PnBook1, "EmBmFrRow");
    FBook.ToRow = Number(PnBook1, "EmBmToRow");
    FBook.FromCol = Number(PnBook1, "EmBmFrCol");
    FBook.ToCol = Number(PnBook1, "EmBmToCol");
    FBook.RelRow = Number(PnBook1, "EmBmRlRow");
    FBook.RelCol = Number(PnBook1, "EmBmRlCol");
    FBook.CodeLen = Number(PnBook1, "EmBmLen");
    auto* Adv = new QGridLayout(PnBook1);
    Adv->setContentsMargins(0, 0, 0, 0);
    Adv->setVerticalSpacing(5);
    Adv->setColumnStretch(4, 1);
    Adv->addWidget(Label(PnBook1, "LbBmPat", 17621), 0, 0);
    Adv->addWidget(FBook.Pattern, 0, 1, 1, 4);
    const struct {
        const char* First;
        int FirstText;
        TIntEdit* FirstEdit;
        const char* Second;
        int SecondText;
        TIntEdit* SecondEdit;
    } Rows[] = {
        {"LbBmFrRow", 17622, FBook.FromRow, "LbBmToRow", 17623, FBook.ToRow},
        {"LbBmFrCol", 17624, FBook.FromCol, "LbBmToCol", 17623, FBook.ToCol},
        {"LbBmRlRow", 17625, FBook.RelRow, "LbBmRlCol", 17626, FBook.RelCol},
    };
    int Row = 1;
    for (const auto& R : Rows) {
        Adv->addWidget(Label(PnBook1, R.First, R.FirstText), Row, 0);
        Adv->addWidget(R.FirstEdit, Row, 1);
        Adv->addWidget(Label(PnBook1, R.Second, R.SecondText), Row, 2);
        Adv->addWidget(R.SecondEdit, Row, 3);
        ++Row;
    }
    Adv->addWidget(Label(PnBook1, "LbBmLen", 17627), Row, 0);
    Adv->addWidget(FBook.CodeLen, Row, 1);

    FBook.FixRow = Number(PnBook2, "EmBmExRow");
    FBook.FixCol = Number(PnBook2, "EmBmExCol");
    FBook.FixLen = Number(PnBook2, "EmBmExLen");
    auto* Simple = new QGridLayout(PnBook2);
    Simple->setContentsMargins(0, 0, 0, 0);
    Simple->setVerticalSpacing(5);
    Simple->setColumnStretch(2, 1);
    Simple->addWidget(Label(PnBook2, "LbBmExRow", 17601), 0, 0);
    Simple->addWidget(FBook.FixRow, 0, 1);
    Simple->addWidget(Label(PnBook2, "LbBmExCol", 17602), 1, 0);
    Simple->addWidget(FBook.FixCol, 1, 1);
    Simple->addWidget(Label(PnBook2, "LbBmExLen", 17603), 2, 0);
    Simple->addWidget(FBook.FixLen, 2, 1);

    CbBmOpt = New<TTextBox>("CbBmOpt");
    auto* Mode = new QHBoxLayout;
    Mode->addWidget(NewLabel("LbBmOpt", 17620));
    Mode->addWidget(CbBmOpt);
    Mode->addStretch(1);

    auto* Page = new QVBoxLayout(this);
    Page->setContentsMargins(8, 8, 8, 8);
    Page->addWidget(PnBook1);
    Page->addWidget(PnBook2);
    Page->addSpacing(12);
    Page->addLayout(Mode);
    Page->addStretch(1);

    connect(CbBmOpt, &TTextBox::OnChanged, this, &TFmBooks::CbBmOptChange);
}

void TFmBooks::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    CbBmOpt->SetItemsText(Loader.GetText(TextNoYes));
}

void TFmBooks::LoadPage(TPinFile& File, bool) {
    FBook.Read(File);
    CbBmOpt->Read(&File, MkuFilter::Section, MkuFilter::AdvBook, AdvancedForm);
    if (!FBook.HasPattern())
        CbBmOpt->FSetItemIndex(SimpleForm);
    CbBmOptChange();
}

void TFmBooks::CbBmOptChange() {
    // The simple form cannot be chosen while a pattern is set.
    if (FBook.HasPattern())
        CbBmOpt->FSetItemIndex(AdvancedForm);
    const bool Advanced = CbBmOpt->ItemIndex() == AdvancedForm;
    PnBook1->setVisible(Advanced);
    PnBook2->setVisible(!Advanced);
}

void TFmBooks::SavePage(TPinFile& File, bool) {
    const bool Simple = !PnBook2->isHidden();
    if (Simple)
        FBook.WriteSimple(File);
    else
        FBook.WriteAdvanced(File);
    File.WriteInteger(MkuFilter::Section, MkuFilter::AdvBook, Simple ? SimpleForm : AdvancedForm);
}

bool TFmBooks::IsPageChanged() { return FBook.AdvancedChanged() || FBook.SimpleChanged(); }

#include "configurator/FmBooks.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "components/ResLoaderQt.h"
#include "settings/IniKeys.h"
#include "settings/PinFile.h"

namespace {
constexpr int SimpleForm = 0, AdvancedForm = 1;
} // namespace

TFmBooks::TFmBooks(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmBooks");
    PnBook1 = New<QWidget>("PnBook1");
    PnBook2 = New<QWidget>("PnBook2");
    const TCodeRuleForm Form{
        {"EdBmPat", "EmBmFrRow", "EmBmToRow", "EmBmFrCol", "EmBmToCol", "EmBmRlRow", "EmBmRlCol", "EmBmLen"},
        {"EmBmExRow", "EmBmExCol", "EmBmExLen"},
        {17621, 17622, 17623, 17624, 17623, 17625, 17626, 17627},
        "LbBm"};
    FBook.Create(PnBook1, PnBook2, Form);
    auto* Adv = new QGridLayout(PnBook1);
    Adv->setContentsMargins(0, 0, 0, 0);
    Adv->setVerticalSpacing(5);
    Adv->setColumnStretch(4, 1);
    FBook.PlaceAdvanced(Adv, 0, Form);

    auto* Simple = new QGridLayout(PnBook2);
    Simple->setContentsMargins(0, 0, 0, 0);
    Simple->setVerticalSpacing(5);
    Simple->setColumnStretch(2, 1);
    Simple->addWidget(NewCaption(PnBook2, "LbBmExRow", 17601), 0, 0);
    Simple->addWidget(FBook.FixRow, 0, 1);
    Simple->addWidget(NewCaption(PnBook2, "LbBmExCol", 17602), 1, 0);
    Simple->addWidget(FBook.FixCol, 1, 1);
    Simple->addWidget(NewCaption(PnBook2, "LbBmExLen", 17603), 2, 0);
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

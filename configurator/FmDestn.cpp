/*
 * Builds the destination option page: it creates the edits and lists, binds most of them to option
 * keys through FFields, lays them out in an 18-row grid and connects the handlers. LoadCaptions
 * fills the lists' items for the system file or for a markup and should run before loading.
 * LoadSystem and LoadMarkup then read the values and show only the rows used by that kind of file,
 * and SaveSystem and SaveMarkup each write their own set of controls. CbCopiesChanged and
 * PrintersListed share FPrintAvailable and FCopiesToCheck to drop copies to the first item when no
 * scheduler answers. The markup's folder and name, kept at load, feed the address book list and
 * BookExists.
 */
#include "configurator/FmDestn.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "configurator/OptRules.h"
#include "platform/KvPath.h"
#include "settings/IniKeys.h"

namespace {

constexpr int TextRename = 16032, TextRenameUnset = 16033;
constexpr int TextNoAddrPrint = 16052;
constexpr int TextKindFirst = 16130;
constexpr int TextBrowserCaption = 16150;
// The markup list has an extra first item "*" ahead of the same ten digits, so a given count sits
// one index later in a markup than in the system file.
constexpr std::string_view CopiesSystem = "0,1,2,3,4,5,6,7,8,9";
constexpr std::string_view CopiesMarkup = "*,0,1,2,3,4,5,6,7,8,9";
// Index of the unset item in the no/yes lists of a markup; CbFldr, CbMlHold, CbNfAtt and CbFilDup
// are bound with it.
constexpr int UnsetIndex = NoYesUnsetIndex;
// Caps the generation prefix at 8 characters through setMaxLength.
constexpr int PrefixLength = 8;

} // namespace

TFmDestn::TFmDestn(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmDestn");
    EdToAddr = New<TTextEdit>("EdToAddr");
    BnToAddr = New<QPushButton>("BnToAddr");
    BnToAddr->setText("...");
    BnToAddr->setFixedWidth(30);
    LsToType = New<QLabel>("LsToType");
    CbFldr = New<TTextBox>("CbFldr");
    CbMlHold = New<TTextBox>("CbMlHold");
    EdRtAddr = New<TTextEdit>("EdRtAddr");
    EdXtAddr = New<TTextEdit>("EdXtAddr");
    EdNfAddr = New<TTextEdit>("EdNfAddr");
    CbNfAtt = New<TTextBox>("CbNfAtt");
    EdNfUrl = New<TTextEdit>("EdNfUrl");
    EdDcName = New<TTextEdit>("EdDcName");
    CbFilDup = New<TTextBox>("CbFilDup");
    EmFilGen = New<TIntEdit>("EmFilGen");
    EdPfxGen = New<TTextEdit>("EdPfxGen");
    EdPfxGen->setMaxLength(PrefixLength);
    EdPfxGen->setFixedWidth(90);
    CbPrint = New<TPrintBox>("CbPrint");
    CbCopies = New<TTextBox>("CbCopies");
    CbPrQual = New<TTextBox>("CbPrQual");
    EdPrParm = New<TTextEdit>("EdPrParm");
    EdAutPrn = New<TTextCombo>("EdAutPrn");
    CbLstPrn = New<TImageBox>("CbLstPrn");
    CbDftPrn = New<TTextBox>("CbDftPrn");
    EdAutMrk = New<TTextCombo>("EdAutMrk");
    EdAutMrk2 = New<TTextCombo>("EdAutMrk2");
    EdAutMrk3 = New<TTextCombo>("EdAutMrk3");
    MoCpTags = New<TTextMemo>("MoCpTags");
    MoCpTags->setLineWrapMode(QPlainTextEdit::NoWrap);
    // In a markup a list's unset item leaves the system setting in force;
    // GENERATIONS 0 does, and -1 keeps no generations.
    const TOptUnset UnsetItem{UnsetIndex};
    // Bind pairs a control with its key; the third argument names the kind of file the key is used
    // in (System, Markup or Both).
    FFields.Bind(EdToAddr, "DefaultAddress");
    FFields.Bind(CbFldr, "CreateFolders", TOptModes::Both, UnsetItem);
    FFields.Bind(CbMlHold, "Hold", TOptModes::Both, UnsetItem);
    FFields.Bind(EdRtAddr, "FromAddress", TOptModes::Markup);
    FFields.Bind(EdNfAddr, "NotifyAddress");
    FFields.Bind(CbNfAtt, "NotifyAttach", TOptModes::Both, UnsetItem);
    FFields.Bind(EdNfUrl, "NotifyUrl");
    FFields.Bind(EdXtAddr, "ExtraAddress");
    FFields.Bind(EdDcName, "SpecialName");
    FFields.Bind(CbFilDup, "RenameLatest", TOptModes::Both, UnsetItem);
    FFields.Bind(EdPfxGen, "GenPrefix");
    FFields.Bind(EmFilGen, "Generations", TOptModes::Both, TOptUnset{0, -1});
    FFields.Bind(CbPrint, "PrintName");
    FFields.Bind(CbCopies, "PrintCopies");
    FFields.Bind(EdAutMrk, "AutoMark", TOptModes::System);
    FFields.Bind(EdAutMrk2, "AutoMark2", TOptModes::System);
    FFields.Bind(EdAutMrk3, "AutoMark3", TOptModes::System);

    LbRtAddr = NewLabel("LbRtAddr", 16104);
    LbPrQual = NewLabel("LbPrQual", 16128);
    LbPrParm = NewLabel("LbPrParm", 16129);
    LbAutPrn = NewLabel("LbAutPrn", 16115);
    LbLstPrn = NewLabel("LbLstPrn", 16116);
    LbDftPrn = NewLabel("LbDftPrn", 16117);
    LbAutMrk = NewLabel("LbAutMrk", 16118);
    LbAutMrk2 = NewLabel("LbAutMrk2", 16119);
    LbAutMrk3 = NewLabel("LbAutMrk3", 16120);
    LbCpTags = NewLabel("LbCpTags", 16121);

    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(8, 8, 8, 8);
    Grid->setVerticalSpacing(5);
    Grid->setColumnStretch(1, 1);
    Grid->setColumnStretch(3, 1);
    // Wide puts the label in column 0 and lets the control span columns 1 to 3; Pair puts two
    // label and control pairs in columns 0 to 3. Columns 1 and 3 stretch, so the controls take any
    // extra width.
    auto Wide = [Grid](int Row, QLabel* Label, QWidget* Control) {
        Grid->addWidget(Label, Row, 0);
        Grid->addWidget(Control, Row, 1, 1, 3);
    };
    auto Pair = [Grid](int Row, QLabel* L1, QWidget* C1, QLabel* L2, QWidget* C2) {
        Grid->addWidget(L1, Row, 0);
        Grid->addWidget(C1, Row, 1);
        Grid->addWidget(L2, Row, 2);
        Grid->addWidget(C2, Row, 3);
    };
    auto* ToRow = new QHBoxLayout;
    ToRow->setSpacing(4);
    ToRow->addWidget(EdToAddr);
    ToRow->addWidget(BnToAddr);
    Grid->addWidget(NewLabel("LbToAddr", 16101), 0, 0);
    Grid->addLayout(ToRow, 0, 1, 1, 3);
    // Row 1 has no label: LsToType sits under the address and shows the destination kind set by
    // EdToAddrChanged.
    Grid->addWidget(LsToType, 1, 1, 1, 3);
    Wide(2, LbRtAddr, EdRtAddr);
    Wide(3, NewLabel("LbXtAddr", 16105), EdXtAddr);
    Wide(4, NewLabel("LbNfAddr", 16106), EdNfAddr);
    Wide(5, NewLabel("LbNfUrl", 16108), EdNfUrl);
    Pair(6, NewLabel("LbMlHold", 16103), CbMlHold, NewLabel("LbNfAtt", 16107), CbNfAtt);
    Wide(7, NewLabel("LbDcName", 16109), EdDcName);
    Pair(8, NewLabel("LbFldr", 16102), CbFldr, NewLabel("LbFilGen", 16111), EmFilGen);
    auto* KeepRow = new QHBoxLayout;
    KeepRow->setSpacing(6);
    KeepRow->addWidget(CbFilDup, 1);
    KeepRow->addWidget(NewLabel("LbPfxGen", 16112));
    KeepRow->addWidget(EdPfxGen);
    Grid->addWidget(NewLabel("LbFilDup", 16110), 9, 0);
    Grid->addLayout(KeepRow, 9, 1, 1, 3);
    Pair(10, NewLabel("LbPrint", 16113), CbPrint, NewLabel("LbCopies", 16114), CbCopies);
    Pair(11, LbPrQual, CbPrQual, LbPrParm, EdPrParm);
    Pair(12, LbAutPrn, EdAutPrn, LbDftPrn, CbDftPrn);
    Wide(13, LbLstPrn, CbLstPrn);
    Wide(14, LbAutMrk, EdAutMrk);
    Wide(15, LbAutMrk2, EdAutMrk2);
    Wide(16, LbAutMrk3, EdAutMrk3);
    Grid->addWidget(LbCpTags, 17, 0, Qt::AlignTop);
    Grid->addWidget(MoCpTags, 17, 1, 1, 3);
    // Only row 17 stretches, so the tag memo takes any extra height.
    Grid->setRowStretch(17, 1);

    connect(EdToAddr, &QLineEdit::textChanged, this, &TFmDestn::EdToAddrChanged);
    connect(BnToAddr, &QPushButton::clicked, this, &TFmDestn::BnToAddrClick);
    // Picking a printer runs the same check as a change of copies, so the scheduler is asked again
    // while none has answered.
    connect(CbPrint, &QComboBox::activated, this, &TFmDestn::CbCopiesChanged);
    connect(CbPrint, &TPrintBox::Listed, this, &TFmDestn::PrintersListed);
    connect(CbCopies, &TTextBox::OnChanged, this, &TFmDestn::CbCopiesChanged);
    connect(CbLstPrn, &QComboBox::activated, this, &TFmDestn::CbLstPrnChange);
}

void TFmDestn::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    // System file lists have no unset item; markups load the text that includes one.
    const std::string NoYes = Loader.GetText(IsSystem ? TextNoYes : TextNoYesUnset);
    for (TTextBox* Box : {CbFldr, CbMlHold, CbNfAtt})
        Box->SetItemsText(NoYes);
    CbFilDup->SetItemsText(Loader.GetText(IsSystem ? TextRename : TextRenameUnset));
    CbCopies->SetItemsText(IsSystem ? CopiesSystem : CopiesMarkup);
    CbDftPrn->SetItemsText(Loader.GetText(TextNoAddrPrint));
    // Kind texts come from consecutive text numbers starting at TextKindFirst; entry K is the
    // caption for the kind that DestinationKind returns as K.
    for (size_t K = 0; K < FKindTexts.size(); ++K)
        FKindTexts[K] = Loader.Text(TextKindFirst + static_cast<int>(K));
    FBrowserCaption = Loader.Text(TextBrowserCaption);
}

void TFmDestn::LoadPage(TPinFile& File, bool IsSystem) {
    TOptionPage::LoadPage(File, IsSystem);
    // The print quality and parameter rows stay hidden for both kinds of file.
    ShowAll({LbPrQual, CbPrQual, LbPrParm, EdPrParm}, false);
    // Refreshes the kind label for the loaded address.
    EdToAddrChanged();
    // CbPrint's Read has asked for the printers: the answer tells whether
    // a scheduler answers (PrintersListed).
}

bool TFmDestn::IsPageChanged() {
    return AnyChanged({EdToAddr, CbFldr,   CbMlHold, EdRtAddr, EdNfAddr,  CbNfAtt,   EdNfUrl,
                       EdXtAddr, EdDcName, CbFilDup, EdPfxGen, EmFilGen,  CbPrint,   CbCopies,
                       EdAutPrn, CbLstPrn, CbDftPrn, EdAutMrk, EdAutMrk2, EdAutMrk3, MoCpTags});
}

void TFmDestn::LoadSystem(TPinFile& File) {
    FFields.Read(File, true);
    // The system file hides the markup-only rows and shows the three automatic-markup rows
    // instead.
    HideMarkupRows();
}

void TFmDestn::HideMarkupRows() {
    ShowAll(
        {LbRtAddr, EdRtAddr, LbAutPrn, EdAutPrn, LbLstPrn, CbLstPrn, LbDftPrn, CbDftPrn, LbCpTags, MoCpTags},
        false);
    ShowAll({LbAutMrk, EdAutMrk, LbAutMrk2, EdAutMrk2, LbAutMrk3, EdAutMrk3}, true);
}

void TFmDestn::LoadMarkup(TPinFile& File) {
    // The markup's folder and name are kept for BookExists and for the fallback in CbLstPrnChange.
    FMarkupFolder = KvFolderOf(File.FileName());
    FMarkupName = KvStemOf(File.FileName());
    EdAutPrn->Initialise(true);

    CbLstPrn->Filter = ".MKA";
    CbLstPrn->ShowExt = false;
    CbLstPrn->BookEntry = FMarkupName;
    CbLstPrn->FSetDir(FMarkupFolder);
    FChosenBook = File.ReadString(IniPrint::Section, MkuKeys::PrintAddrBook, "");
    // A stored book name that BookExists rejects is cleared before it is selected, so the list
    // shows none.
    if (!BookExists(FChosenBook))
        FChosenBook.clear();
    CbLstPrn->SelectText(FChosenBook);

    FFields.Read(File, false);
    EdAutPrn->Read(&File, IniPrint::Section, MkuKeys::PrintLookup, "");
    CbDftPrn->Read(&File, IniPrint::Section, MkuKeys::PrintNoAddr, 0);
    MoCpTags->Read(&File, IniOther::Section, MkuKeys::CopyTags);

    ShowAll({LbAutMrk, EdAutMrk, LbAutMrk2, EdAutMrk2, LbAutMrk3, EdAutMrk3}, false);
    ShowAll(
        {LbRtAddr, EdRtAddr, LbAutPrn, EdAutPrn, LbLstPrn, CbLstPrn, LbDftPrn, CbDftPrn, LbCpTags, MoCpTags},
        true);
    // Each list counts as changed only when the user picks another item.
    CbLstPrn->DftIndex = CbLstPrn->currentIndex();
    CbDftPrn->FSetDftIndex(CbDftPrn->ItemIndex());
}

void TFmDestn::SaveSystem(TPinFile& File) {
    // The system file writes the automatic-markup texts but none of the sender, lookup, book,
    // no-address or tag controls.
    WriteAll(&File, {EdToAddr, CbFldr, CbMlHold, EdNfAddr, CbNfAtt, EdNfUrl, EdXtAddr, EdDcName, CbFilDup,
                     EdPfxGen, EmFilGen, CbPrint, CbCopies, EdAutMrk, EdAutMrk2, EdAutMrk3});
}

void TFmDestn::SaveMarkup(TPinFile& File) {
    WriteAll(&File, {EdToAddr, CbFldr, CbMlHold, EdRtAddr, EdNfAddr, CbNfAtt, EdNfUrl, EdXtAddr, EdDcName,
                     CbFilDup, EdPfxGen, EmFilGen, CbPrint, CbCopies, EdAutPrn});
    // The book is written on every save, an empty one as an empty value.
    File.WriteString(IniPrint::Section, MkuKeys::PrintAddrBook, CbLstPrn->Text());
    // After saving, the current book becomes the default, so it no longer counts as changed.
    CbLstPrn->DftIndex = CbLstPrn->currentIndex();
    CbDftPrn->Write(&File);
    // Empty lines are removed before the tags are written, so they are never stored.
    MoCpTags->RemoveEmptyLines();
    MoCpTags->Write(&File);
}

bool TFmDestn::BookExists(const std::string& Name) const {
    return MarkupBookExists(FMarkupFolder, FMarkupName, Name);
}

void TFmDestn::ProbePrintControl() { CbPrint->FillList(); }

void TFmDestn::PrintersListed(bool Answers) {
    // The flag is set for every answer, including the one asked for at load.
    FPrintAvailable = Answers;
    // Copies drop to index 0 ("0" in the system file, "*" in a markup) only when a copies change
    // is pending and no scheduler answered.
    if (FCopiesToCheck && !Answers)
        CbCopies->FSetItemIndex(0);
    // Cleared on every answer, so only the first answer after a change can reset the copies.
    FCopiesToCheck = false;
}

// The ANSI form of the address decides the kind, which indexes FKindTexts.
void TFmDestn::EdToAddrChanged() { LsToType->setText(FKindTexts[DestinationKind(KvAnsi(EdToAddr->text()))]); }

void TFmDestn::BnToAddrClick() {
    const QString Folder = KvUi().FolderName(this, FBrowserCaption, QString());
    // An empty folder means the dialog was cancelled, and the address is left as it was.
    if (Folder.isEmpty())
        return;
    EdToAddr->setText(Folder);
    EdToAddrChanged();
}

void TFmDestn::CbCopiesChanged() {
    // While the last answer said a scheduler answers, nothing needs checking.
    if (FPrintAvailable)
        return;
    // A scheduler may have been started since the page was loaded: it is
    // asked again, and copies fall back to the first item once it does not
    // answer (PrintersListed).
    FCopiesToCheck = true;
    ProbePrintControl();
}

void TFmDestn::CbLstPrnChange() {
    FChosenBook = CbLstPrn->Text();
    // Picking the empty item selects the book named after the markup; for a markup named Invoice,
    // "Invoice" is selected and becomes FChosenBook.
    if (FChosenBook.empty())
        FChosenBook = FMarkupName;
    CbLstPrn->SelectText(FChosenBook);
}

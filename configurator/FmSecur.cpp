/*
 * Edits the document's encryption permissions and its signing, with one layout for the system file
 * and another for a markup. The encryption fields and the Signing choice go through FFields; the
 * system file adds the signature texts and a store list, a markup its signature's page, position,
 * scale and type, read and written by hand. LoadPage loads the sign library and resolves its list,
 * import and removal entries; signing shows only when all three are found. ListCertificates fills
 * a checkable list of stores and names; clearing a check asks to remove that certificate, and the
 * button runs the certificate dialog and imports. Every library call goes through CallSign, which
 * passes key=value lines as a char* vector and reads the answer from a buffer.
 */
#include "configurator/FmSecur.h"

#include <algorithm>
#include <array>

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "configurator/FmCert.h"
#include "configurator/PageGroups_p.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/IniKeys.h"
#include "settings/TextLines.h"

namespace {

// The markup's store list: "NO", then the store numbers.
constexpr std::string_view StoreNone = "NO";
// A markup's Signing list holds StoreNone at index 0, then 1 to 999, so index 7 stands for store
// 7.
constexpr int StoreListLast = 999;
constexpr int UnsetIndex = NoYesUnsetIndex;
// The library's buffers: a listing shown, a listing before an import, the
// result of an import and of a removal.
constexpr int ListBufferSize = 8192;
constexpr int ImportListBufferSize = 4096;
constexpr int ImportBufferSize = 512;
constexpr int DeleteBufferSize = 4096;
// The signature page ranges from -99999 to 99999.
constexpr int PageLimit = 99999;
constexpr std::string_view PositionFormat = "####0.00##;-####0.00";
// Five digits, matching the type field's mask.
constexpr std::string_view DefaultType = "00000";
// An item's store number is kept in this role; a removal reads it back.
constexpr int StoreRole = Qt::UserRole;
// The row the system's store list shares with the markup's page field.
constexpr int StoreListRow = 6;

// The number of a listing's store line; 0 when it is none.
int StoreNumber(std::string_view Line) { return KvParseInt(KvTrim(Line)).value_or(0); }

// The listing names Store on one of its store lines (0, 2, 4, ...).
bool HasStoreLine(const TStringList& Listing, std::string_view Store) {
    // Even lines name stores, odd lines the certificates in them.
    for (size_t I = 0; I < Listing.size(); I += 2)
        if (Listing[I] == Store)
            return true;
    return false;
}

} // namespace

TFmSecur::TFmSecur(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmSecur");
    EdEnMast = New<TCryptEdit>("EdEnMast");
    EdEnUser = New<TCryptEdit>("EdEnUser");
    CbEnPrnt = New<TTextBox>("CbEnPrnt");
    CbEnChng = New<TTextBox>("CbEnChng");
    CbEnCopy = New<TTextBox>("CbEnCopy");
    CbEnFlds = New<TTextBox>("CbEnFlds");
    CbEn128 = New<TTextBox>("CbEn128");
    CbSgSign = New<TTextBox>("CbSgSign");
    CbSgCert = New<QListWidget>("CbSgCert");
    BnSgCert = New<QPushButton>("BnSgCert");
    BnSgCert->setText("16513");
    EdSgReas = New<TTextEdit>("EdSgReas");
    EdSgAuth = New<TTextEdit>("EdSgAuth");
    EdSgCont = New<TTextEdit>("EdSgCont");
    EdSgLocn = New<TTextEdit>("EdSgLocn");
    // In a markup a permission's unset item leaves the system setting in
    // force; SIGNING there names a store, none when 0.
    const TOptUnset UnsetItem{UnsetIndex};
    FFields.Bind(EdEnMast, "EncryptMaster");
    FFields.Bind(EdEnUser, "EncryptUser");
    FFields.Bind(CbEnPrnt, "EncryptPrint", TOptModes::Both, UnsetItem);
    FFields.Bind(CbEnChng, "EncryptChange", TOptModes::Both, UnsetItem);
    FFields.Bind(CbEnCopy, "EncryptCopy", TOptModes::Both, UnsetItem);
    FFields.Bind(CbEnFlds, "EncryptFields", TOptModes::Both, UnsetItem);
    FFields.Bind(CbEn128, "EncryptBit128", TOptModes::Both, UnsetItem);
    FFields.Bind(CbSgSign, "Signing");
    FFields.Bind(EdSgReas, "SignReason", TOptModes::System);
    FFields.Bind(EdSgAuth, "SignAuthor", TOptModes::System);
    FFields.Bind(EdSgCont, "SignContact", TOptModes::System);
    FFields.Bind(EdSgLocn, "SignLocate", TOptModes::System);
    // The markup's placement fields are not bound: LoadMarkup and SaveMarkup handle them directly.
    EdSgPage = New<TIntEdit>("EdSgPage");
    EdSgPage->setFixedWidth(80);
    EdSgPosY = New<TFloatEdit>("EdSgPosY");
    EdSgPosX = New<TFloatEdit>("EdSgPosX");
    EdSgScal = New<TFloatEdit>("EdSgScal");
    for (TFloatEdit* Field : {EdSgPosY, EdSgPosX, EdSgScal}) {
        Field->FSetFormat(PositionFormat);
        Field->setFixedWidth(80);
    }
    EmSgType = New<TTextMask>("EmSgType");
    EmSgType->setInputMask("99999;0");
    EmSgType->setFixedWidth(80);
    LbSgSign = NewLabel("LbSgSign", 16511);
    LbSgCert = NewLabel("LbSgCert", 16512);
    LbSgReas = NewLabel("LbSgReas", 16514);
    LbSgAuth = NewLabel("LbSgAuth", 16515);
    LbSgCont = NewLabel("LbSgCont", 16516);
    LbSgLocn = NewLabel("LbSgLocn", 16517);
    LbSgUoms = New<QLabel>("LbSgUoms");

    QGridLayout* Grid = NewPageGrid(this);
    AddCell(Grid, 0, 0, NewLabel("LbEnMast", 16501), EdEnMast);
    AddCell(Grid, 0, 2, NewLabel("LbEnUser", 16502), EdEnUser);
    AddCell(Grid, 1, 0, NewLabel("LbEnPrnt", 16503), CbEnPrnt);
    AddCell(Grid, 1, 2, NewLabel("LbEnChng", 16504), CbEnChng);
    AddCell(Grid, 2, 0, NewLabel("LbEnCopy", 16505), CbEnCopy);
    AddCell(Grid, 2, 2, NewLabel("LbEnFlds", 16506), CbEnFlds);
    AddCell(Grid, 3, 0, NewLabel("LbEn128", 16507), CbEn128);
    auto* Line = New<QFrame>("BvSign");
    Line->setFrameShape(QFrame::HLine);
    Line->setFrameShadow(QFrame::Sunken);
    Grid->addWidget(Line, 4, 0, 1, 4);
    Grid->addWidget(LbSgSign, 5, 0);
    Grid->addWidget(CbSgSign, 5, 1);
    // The markup's placement fields take the cells of the system's store
    // list and texts, which a markup has not.
    Grid->addWidget(LbSgCert, StoreListRow, 0, Qt::AlignTop);
    Grid->addWidget(CbSgCert, StoreListRow, 1, 1, 3);
    Grid->addWidget(EdSgPage, StoreListRow, 1, Qt::AlignTop | Qt::AlignLeft);
    Grid->addWidget(BnSgCert, 7, 3, Qt::AlignRight);
    const struct {
        QLabel* Label;
        TTextEdit* Text;
        QWidget* Markup;
    } Rows[] = {{LbSgReas, EdSgReas, EdSgPosY},
                {LbSgAuth, EdSgAuth, EdSgPosX},
                {LbSgCont, EdSgCont, EdSgScal},
                {LbSgLocn, EdSgLocn, EmSgType}};
    // The text rows fill 8 to 11, each a system text with a markup field in its cell.
    int Row = 8;
    for (const auto& R : Rows) {
        Grid->addWidget(R.Label, Row, 0);
        Grid->addWidget(R.Text, Row, 1, 1, 3);
        Grid->addWidget(R.Markup, Row, 1, Qt::AlignLeft);
        ++Row;
    }
    // The unit stands right of the position fields, between their rows.
    Grid->addWidget(LbSgUoms, 8, 2, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // FEndRow becomes 12, the first row below the fields; ShowSigning stretches it in a markup.
    FGrid = Grid;
    FEndRow = Row;

    connect(BnSgCert, &QPushButton::clicked, this, &TFmSecur::BnSgCertClick);
    // A removal rebuilds the list: the check event is handled once the list
    // is done with the item that raised it.
    connect(CbSgCert, &QListWidget::itemChanged, this, &TFmSecur::CbSgCertClickCheck, Qt::QueuedConnection);
}

TFmSecur::~TFmSecur() = default;

void TFmSecur::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    const std::string NoYes = Loader.GetText(IsSystem ? TextNoYes : TextNoYesUnset);
    for (TTextBox* Box : {CbEnPrnt, CbEnChng, CbEnCopy, CbEnFlds, CbEn128})
        Box->SetItemsText(NoYes);
    if (IsSystem) {
        CbSgSign->SetItemsText(NoYes);
        return;
    }
    // The markup list is filled by hand, so any store number can be named.
    QStringList Stores{KvQt(StoreNone)};
    for (int Store = 1; Store <= StoreListLast; ++Store)
        Stores << QString::number(Store);
    CbSgSign->addItems(Stores);
    // Nothing is selected until the page is read.
    CbSgSign->FSetItemIndex(-1);
}

std::string TFmSecur::SignLibraryPath() const {
    return KvBaseFolder(FEnv.BaseFolder).Absolute().Resources().Library(KorvelSignLibraryName);
}

void TFmSecur::LoadPage(TPinFile& File, bool IsSystem) {
    const std::string Path = SignLibraryPath();
    // When the file is missing, no load is attempted; either failure leaves FAvailable false and
    // hides the signing part.
    FAvailable = KvFileExists(Path) && LoadSignLibrary(Path);
    TOptionPage::LoadPage(File, IsSystem);
}

bool TFmSecur::LoadSignLibrary(const std::string& Path) {
    // Cleared first, so a failed load leaves no entries behind.
    FListCert = FImpoCert = FDeltCert = nullptr;
    FLibrary = KvOpenLibraryPath(Path);
    const auto ListCert = FLibrary.Entry<TSignExport>(SignListCertName);
    const auto ImpoCert = FLibrary.Entry<TSignExport>(SignImpoCertName);
    const auto DeltCert = FLibrary.Entry<TSignExport>(SignDeltCertName);
    // The page needs all three entries; with one missing, the library is freed.
    if (!ListCert || !ImpoCert || !DeltCert) {
        FLibrary.Free();
        return false;
    }
    FListCert = ListCert;
    FImpoCert = ImpoCert;
    FDeltCert = DeltCert;
    return true;
}

void TFmSecur::LoadSystem(TPinFile& File) {
    FFields.Read(File, true);
    CbSgCert->clear();
    if (FAvailable) {
        // The stores lie in the program folder's Admin/: only its own
        // computer manages them.
        const bool Local = FEnv.ComputerName == FEnv.ProgramMachine;
        // Store 0 is passed as the one to select.
        if (Local)
            ListCertificates(0);
        // On another computer the list and button stay disabled, and the list stays empty.
        CbSgCert->setEnabled(Local);
        BnSgCert->setEnabled(Local);
    }
    ShowSigning(true);
}

void TFmSecur::LoadMarkup(TPinFile& File) {
    FFields.Read(File, false);
    // A negative page is allowed.
    EdSgPage->SetLimits(-PageLimit, PageLimit);
    EdSgPage->Read(&File, IniSign::Section, MkuKeys::SignPage, 0);
    for (TFloatEdit* Field : {EdSgPosY, EdSgPosX, EdSgScal})
        Field->SetLimits(1.0f, 0, 100000);
    EdSgPosY->Read(&File, IniSign::Section, MkuKeys::SignTop, 0);
    EdSgPosX->Read(&File, IniSign::Section, MkuKeys::SignLeft, 0);
    EdSgScal->Read(&File, IniSign::Section, MkuKeys::SignScale, 1);
    EmSgType->Read(&File, IniSign::Section, MkuKeys::SignType, DefaultType);
    // A type read with one character or none shows the default.
    if (EmSgType->displayText().size() <= 1)
        EmSgType->setText(KvQt(DefaultType));
    ShowSigning(false);
    // The positions take the current unit at once.
    SetUnits(FEnv.UnitName, FEnv.UnitFactor);
}

void TFmSecur::ShowSigning(bool System) {
    // The store list takes the room a markup leaves below its fields.
    FGrid->setRowStretch(StoreListRow, System ? 1 : 0);
    FGrid->setRowStretch(FEndRow, System ? 0 : 1);
    // Without the library every signing widget is hidden, labels included.
    ShowAll({LbSgSign, CbSgSign, LbSgCert, LbSgReas, LbSgAuth, LbSgCont, LbSgLocn}, FAvailable);
    ShowAll({CbSgCert, BnSgCert, EdSgReas, EdSgAuth, EdSgCont, EdSgLocn}, System && FAvailable);
    ShowAll({LbSgUoms, EdSgPage, EdSgPosY, EdSgPosX, EdSgScal, EmSgType}, !System && FAvailable);
}

void TFmSecur::SaveSystem(TPinFile& File) {
    // Signing is written in both modes; the texts go only to the system file, the placement only
    // to a markup.
    WriteAll(&File, {EdEnMast, EdEnUser, CbEnPrnt, CbEnChng, CbEnCopy, CbEnFlds, CbEn128, CbSgSign, EdSgReas,
                     EdSgAuth, EdSgCont, EdSgLocn});
}

void TFmSecur::SaveMarkup(TPinFile& File) {
    WriteAll(&File, {EdEnMast, EdEnUser, CbEnPrnt, CbEnChng, CbEnCopy, CbEnFlds, CbEn128, CbSgSign, EdSgPage,
                     EdSgPosY, EdSgPosX, EdSgScal, EmSgType});
}

bool TFmSecur::IsPageChanged() {
    // The shared fields are checked first, then those of the current mode.
    if (AnyChanged({EdEnMast, EdEnUser, CbEnPrnt, CbEnChng, CbEnCopy, CbEnFlds, CbEn128, CbSgSign}))
        return true;
    if (FIsSystem)
        return AnyChanged({EdSgReas, EdSgAuth, EdSgCont, EdSgLocn});
    return AnyChanged({EdSgPage, EdSgPosY, EdSgPosX, EdSgScal, EmSgType});
}

void TFmSecur::SetUnits(const std::string& UnitName, float Factor) {
    // The system file has no position fields to scale.
    if (FIsSystem)
        return;
    // Only the positions scale; the page is a number and the scale has no unit.
    EdSgPosX->FSetScale(Factor);
    EdSgPosY->FSetScale(Factor);
    LbSgUoms->setText("(" + KvQt(UnitName) + ")");
}

// --- the certificate stores

void TFmSecur::MakeArgVector(TStringList& List, char** Vector, int Count) {
    // Slots past the list's end get nullptr, and lines past Count are left out. The pointers are
    // into List's strings and hold only while List lives unchanged.
    for (int I = 0; I < Count; ++I)
        Vector[I] = I < static_cast<int>(List.size()) ? List[static_cast<size_t>(I)].data() : nullptr;
}

TFmSecur::TSignResult TFmSecur::CallSign(TSignExport Entry, TStringList* Lines, int Size) {
    // Zeroed, so an unused slot is nullptr.
    std::array<char*, SignParamSlots> Vector{};
    if (Lines)
        MakeArgVector(*Lines, Vector.data(), SignParamSlots);
    // The library writes its answer into Size bytes; the text is cut at the first NUL.
    std::string Buffer(static_cast<size_t>(Size), '\0');
    const int Code = Entry(Lines ? Vector.data() : nullptr, Buffer.data(), Size);
    return {Code, std::string(Buffer.c_str())};
}

std::string TFmSecur::WindowCaption() const { return KvAnsi(window()->windowTitle()); }

TFmCert* TFmSecur::FmCert() {
    // Built on first use, with this page as parent, and reused after.
    if (!FFmCert)
        FFmCert = new TFmCert(this);
    return FFmCert;
}

void TFmSecur::ListCertificates(int SelectStore) {
    // Without the library nothing is listed.
    if (!FListCert)
        return;
    const TSignResult R = CallSign(FListCert, nullptr, ListBufferSize);
    if (R.Code != SignOk) {
        WarningBox(R.Text, WindowCaption());
        return;
    }
    // Blocked, since each item added and checked would raise itemChanged and start a removal
    // check.
    const QSignalBlocker Quiet(CbSgCert);
    CbSgCert->clear();
    const TStringList Lines = KvSplitLines(R.Text);
    // Store and name pairs; a store line without its name has no certificate to show.
    for (size_t I = 0; I + 1 < Lines.size(); I += 2) {
        // The "(store) name" form is split again at ')' when a certificate is removed.
        auto* Item = new QListWidgetItem(KvQt("(" + Lines[I] + ") " + Lines[I + 1]), CbSgCert);
        const int Store = StoreNumber(Lines[I]);
        Item->setData(StoreRole, Store);
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
        // Every certificate starts checked; clearing a check asks for its removal.
        Item->setCheckState(Qt::Checked);
        if (Store == SelectStore)
            CbSgCert->setCurrentItem(Item);
    }
}

void TFmSecur::CbSgCertClickCheck() {
    QListWidgetItem* Cleared = nullptr;
    // Only the first unchecked item counts.
    for (int I = 0; I < CbSgCert->count() && !Cleared; ++I)
        if (CbSgCert->item(I)->checkState() != Qt::Checked)
            Cleared = CbSgCert->item(I);
    // An ok result by default: with no item, no delete entry or a "no", the list is rebuilt and
    // the check comes back.
    TSignResult R{SignOk, {}};
    if (Cleared && FDeltCert &&
        QuestionBox("Remove certificate from Korvel Store ?", WindowCaption(), true) == IDYES) {
        const std::string Text = KvAnsi(Cleared->text());
        // Example: "(3) My Cert" gives "My Cert"; a text without ')' gives an empty name.
        const size_t Close = Text.find(')');
        const std::string Name(KvTrim(Close == std::string::npos ? std::string_view()
                                                                 : std::string_view(Text).substr(Close + 1)));
        // The store comes from the item's data, not from its text.
        TStringList Lines{"COMMON=" + Name, "STORENUM=" + KvIntText(Cleared->data(StoreRole).toInt())};
        R = CallSign(FDeltCert, &Lines, DeleteBufferSize);
    }
    if (R.Code == SignOk)
        ListCertificates(0);
    else
        WarningBox("Error: " + KvIntText(R.Code) + " " + R.Text, WindowCaption());
}

void TFmSecur::BnSgCertClick() {
    if (!FListCert || !FImpoCert)
        return;
    // The stores in use; the dialog offers one more.
    TStringList Listing;
    // A failed listing is not reported here: the listing is empty and MaxStore stays 0.
    const TSignResult Listed = CallSign(FListCert, nullptr, ImportListBufferSize);
    if (Listed.Code == SignOk)
        Listing = KvSplitLines(Listed.Text);
    int MaxStore = 0;
    // Example: stores 1, 2 and 5 give 5.
    for (size_t I = 0; I < Listing.size(); I += 2)
        MaxStore = std::max(MaxStore, StoreNumber(Listing[I]));

    TFmCert* Dialog = FmCert();
    Dialog->Prepare(MaxStore);
    const bool Confirmed = Dialog->exec() == QDialog::Accepted;
    // The password is taken from the field whatever the answer, so it never
    // stays there after the dialog.
    std::string Password = Dialog->TakePassword();
    if (!Confirmed)
        return;
    const std::string Store = Dialog->Store();
    // A store in use is replaced only after a "yes".
    if (HasStoreLine(Listing, Store) &&
        QuestionBox("Certificate already exists in store: " + Store + "\r\n\r\nReplace certificate ?",
                    WindowCaption(), true) != IDYES)
        return;
    const std::string CertFile = Dialog->CertFile();
    TStringList Lines{"CERTFILE=" + CertFile, "PKEYFILE=" + Dialog->KeyFile(), "PASSWORD=" + Password,
                      "STORENUM=" + Store};
    const TSignResult R = CallSign(FImpoCert, &Lines, ImportBufferSize);
    // Lines[2] is the PASSWORD= line; both copies are zeroed once the call returns.
    std::fill(Password.begin(), Password.end(), '\0');
    std::fill(Lines[2].begin(), Lines[2].end(), '\0');
    if (R.Code != SignOk) {
        WarningBox("Error: " + KvIntText(R.Code) + " " + R.Text, WindowCaption());
        return;
    }
    // The rebuilt list selects the store just imported.
    ListCertificates(StoreNumber(Store));
    // The file is deleted only when the dialog asked for it and the user agrees.
    if (Dialog->DeleteAfterImport() &&
        QuestionBox("Certificate file: " + CertFile + " imported O.K.\r\n\r\nDelete certificate file ?",
                    WindowCaption(), true) == IDYES)
        KvDeleteFileQuietly(CertFile);
}

#include "components/SettingControls.h"

#include <QAbstractItemView>
#include <QKeyEvent>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "settings/IniDesc.h"

namespace {

// Characters of an input mask that stand for a typed character; every other
// character (but the case switches and an escaped one) is a literal.
constexpr std::string_view MaskInputChars = "AaNnXx9D0dHhBb#";
constexpr std::string_view MaskSwitchChars = "<>!";

// The characters typed into Displayed under Mask, without its literals and
// without the blank character standing for an empty position.
QString MaskedInput(const QString& Mask, const QString& Displayed) {
    const QString Pattern = Mask.section(';', 0, 0);
    const QString Blank = Mask.section(';', 1, 1);
    const QChar BlankChar = Blank.isEmpty() ? QChar(' ') : Blank.front();
    QString Out;
    int Position = 0;
    for (qsizetype I = 0; I < Pattern.size() && Position < Displayed.size(); ++I) {
        const QChar C = Pattern[I];
        if (C.unicode() < 128 &&
            MaskSwitchChars.find(static_cast<char>(C.unicode())) != std::string_view::npos)
            continue;
        bool Literal = true;
        if (C == '\\')
            ++I;
        else
            Literal = C.unicode() >= 128 ||
                      MaskInputChars.find(static_cast<char>(C.unicode())) == std::string_view::npos;
        const QChar Shown = Displayed[Position++];
        if (!Literal && Shown != BlankChar)
            Out += Shown;
    }
    return Out;
}

} // namespace

bool AnyChanged(std::span<TChangeSource* const> Controls) {
    for (TChangeSource* Control : Controls)
        if (Control->Changed())
            return true;
    return false;
}

void WriteAll(TPinFile* File, std::span<TSettingControl* const> Controls) {
    for (TSettingControl* Control : Controls)
        Control->Write(File);
}

// --- TTextEdit

TTextEdit::TTextEdit(QWidget* Parent) : TTextEdit(TTextSetting::tsPlain, Parent) {}

TTextEdit::TTextEdit(TTextSetting::TStore Store, QWidget* Parent) : QLineEdit(Parent), FSetting(Store) {
    KvTextRules Rules;
    Rules.Secret = Store == TTextSetting::tsCrypt || Store == TTextSetting::tsZipPassword;
    KvGuardText(this, std::move(Rules));
    connect(this, &QLineEdit::editingFinished, this, &TTextEdit::ExitHandler);
}

std::string TTextEdit::BareText() const { return KvAnsi(text()); }

QString TTextEdit::ShownText() const { return text(); }

void TTextEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    ExitHandler();
}

void TTextEdit::ExitHandler() {
    const QString Before = ShownText();
    std::string Shown = KvAnsi(Before);
    const TSettingExit R = FSetting.Exit(Shown, BareText());
    if (KvQt(Shown) != Before)
        setText(KvQt(Shown));
    setModified(R.Modified);
    if (R.Fired)
        emit OnChanged();
}

bool TTextEdit::Changed() {
    ExitHandler();
    return FSetting.Changed();
}

void TTextEdit::Read(TPinFile* File, std::string_view Section, std::string_view Key,
                     std::string_view Default) {
    setText(KvQt(FSetting.Read(*File, Section, Key, Default)));
    setModified(false);
}

void TTextEdit::Write(TPinFile* File) {
    ExitHandler();
    FSetting.Write(*File);
    setModified(false);
}

void TTextEdit::WriteForce(TPinFile* File) {
    ExitHandler();
    FSetting.WriteForce(*File);
    setModified(false);
}

// --- TTextMask

TTextMask::TTextMask(QWidget* Parent) : TTextEdit(Parent) {}

QString TTextMask::ShownText() const { return displayText(); }

std::string TTextMask::BareText() const {
    return KvAnsi(inputMask().isEmpty() ? text() : MaskedInput(inputMask(), displayText()));
}

// --- TCryptEdit

TCryptEdit::TCryptEdit(QWidget* Parent) : TTextEdit(TTextSetting::tsCrypt, Parent) {
    // Password echo shows bullets and offers no copying or dragging out.
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void TCryptEdit::FSetPlainFallback(bool Value) {
    FSetting.SetStore(Value ? TTextSetting::tsZipPassword : TTextSetting::tsCrypt);
}

// --- TTextCombo

TTextCombo::TTextCombo(QWidget* Parent) : QComboBox(Parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    KvGuardText(lineEdit());
    connect(lineEdit(), &QLineEdit::editingFinished, this, &TTextCombo::ExitHandler);
}

void TTextCombo::Initialise(bool WithCode) {
    const QString Shown = currentText();
    clear();
    for (const TSpoolToken& T : SPOOL_TOKENS)
        if (WithCode || T.Code != SPOOL_TOKENS[0].Code)
            addItem(KvQt(T.Word));
    setCurrentIndex(-1);
    setEditText(Shown);
}

void TTextCombo::focusOutEvent(QFocusEvent* Event) {
    QComboBox::focusOutEvent(Event);
    ExitHandler();
}

void TTextCombo::ExitHandler() {
    std::string Shown = KvAnsi(currentText());
    const TSettingExit R = FSetting.Exit(Shown);
    if (KvQt(Shown) != currentText())
        setEditText(KvQt(Shown));
    if (R.Fired)
        emit OnChanged();
}

bool TTextCombo::Changed() {
    ExitHandler();
    return FSetting.Changed();
}

void TTextCombo::Read(TPinFile* File, std::string_view Section, std::string_view Key,
                      std::string_view Default) {
    if (count() == 0)
        Initialise(false);
    const QString Shown = KvQt(FSetting.Read(*File, Section, Key, Default));
    setCurrentIndex(findText(Shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEditText(Shown);
}

void TTextCombo::Write(TPinFile* File) {
    ExitHandler();
    FSetting.Write(*File);
}

void TTextCombo::WriteForce(TPinFile* File) {
    ExitHandler();
    FSetting.WriteForce(*File);
}

// --- TTextMemo

TTextMemo::TTextMemo(QWidget* Parent) : TGuardedMemo(Parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!FLoading)
            emit OnChanged();
    });
}

TStringList TTextMemo::Lines() const {
    TStringList Out;
    const QString Text = toPlainText();
    if (Text.isEmpty())
        return Out;
    for (const QString& Line : Text.split('\n'))
        Out.push_back(KvAnsi(Line));
    return Out;
}

void TTextMemo::SetLines(const TStringList& Lines) {
    QStringList Shown;
    for (const std::string& Line : Lines)
        Shown << KvQt(Line);
    const QString Text = Shown.join('\n');
    if (Text != toPlainText())
        setPlainText(Text);
}

bool TTextMemo::Changed() {
    TStringList L = Lines();
    const bool Result = FSetting.Changed(L);
    FLoading = true;
    SetLines(L);
    FLoading = false;
    return Result;
}

void TTextMemo::Read(TPinFile* File, std::string_view Section, std::string_view Key) {
    FLoading = true;
    clear();
    SetLines(FSetting.Read(*File, Section, Key));
    FLoading = false;
    document()->setModified(false);
}

void TTextMemo::Write(TPinFile* File) {
    TStringList L = Lines();
    FSetting.Write(*File, L);
    FLoading = true;
    SetLines(L);
    FLoading = false;
}

void TTextMemo::WriteForce(TPinFile* File) {
    TStringList L = Lines();
    FSetting.WriteForce(*File, L);
    FLoading = true;
    SetLines(L);
    FLoading = false;
}

void TTextMemo::RemoveEmptyLines() {
    TStringList L = Lines();
    ::RemoveEmptyLines(L);
    SetLines(L);
}

void TTextMemo::RemoveTrailingLines() {
    TStringList L = Lines();
    ::RemoveTrailingLines(L);
    SetLines(L);
}

// --- TTextBox

TTextBox::TTextBox(QWidget* Parent) : QComboBox(Parent) {
    connect(this, &QComboBox::activated, this, &TTextBox::SelectionChanged);
}

void TTextBox::SelectionChanged(int Index) {
    emit OnChanged();
    FSetting.Select(Index);
}

void TTextBox::FSetItemIndex(int Index) {
    const QSignalBlocker Quiet(this);
    setCurrentIndex(Index);
    FSetting.Show(currentIndex());
}

void TTextBox::SetItemsText(std::string_view CommaText) {
    const QSignalBlocker Quiet(this);
    clear();
    for (const std::string& Item : ParseCommaList(CommaText))
        addItem(KvQt(Item));
    setCurrentIndex(-1);
}

void TTextBox::Read(TPinFile* File, std::string_view Section, std::string_view Key, int DefaultIndex) {
    const QSignalBlocker Quiet(this);
    setCurrentIndex(FSetting.Read(*File, Section, Key, DefaultIndex, count()));
    update();
}

void TTextBox::Write(TPinFile* File) {
    FSetting.Show(currentIndex());
    FSetting.Write(*File);
}

void TTextBox::WriteForce(TPinFile* File) {
    FSetting.Show(currentIndex());
    FSetting.WriteForce(*File);
}

// --- TPrintBox

TPrintBox::TPrintBox(QWidget* Parent) : QComboBox(Parent) {}

bool TPrintBox::Changed() { return FSetting.Changed(KvAnsi(currentText())); }

void TPrintBox::SelectName(const QString& Name) {
    const int Index = findText(Name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(Index < 0 ? 0 : Index);
}

void TPrintBox::ShowList(const QStringList& Printers, bool Answers) {
    const QSignalBlocker Quiet(this);
    const QString Shown = currentText();
    clear();
    addItem(QString());
    addItems(Printers);
    // Where no print server answered, which printers there are cannot be
    // told: the shown one stays, not taken for one that is not installed
    // (a save would delete it).
    if (!Answers && !Shown.isEmpty() && findText(Shown, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        addItem(Shown);
    SelectName(Shown);
    update();
}

void TPrintBox::FillList() {
    if (FListing)
        return;
    FListing = true;
    KvUi().ListPrinters(this, [this](const QStringList& Printers, bool Answers) {
        FListing = false;
        ShowList(Printers, Answers);
        emit Listed(Answers);
    });
}

void TPrintBox::showPopup() {
    FillList();
    QComboBox::showPopup();
}

void TPrintBox::Read(TPinFile* File, std::string_view Section, std::string_view Key) {
    const QString Name = KvQt(FSetting.Read(*File, Section, Key));
    {
        // The stored name shows while the printers are asked for.
        const QSignalBlocker Quiet(this);
        clear();
        addItem(QString());
        if (!Name.isEmpty())
            addItem(Name);
        SelectName(Name);
        update();
    }
    FillList();
}

void TPrintBox::Write(TPinFile* File) { FSetting.Write(*File, KvAnsi(currentText())); }

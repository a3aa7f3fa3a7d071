#include "components/NumberControls.h"

#include <QKeyEvent>

#include "components/KvQtText.h"

namespace {

// The character a key press would type, or 0 for none (editing keys,
// shortcuts), which the number filters let through.
char TypedChar(const QKeyEvent* Event) {
    const QString Text = Event->text();
    if (Text.size() != 1 || Text.front().unicode() < 32 || (Event->modifiers() & Qt::ControlModifier))
        return 0;
    // A character CP1252 cannot show arrives as "?", which no filter takes.
    return KvAnsi(Text).front();
}

// The longest text a QLineEdit takes when no limit is set.
constexpr int NoMaxLength = 32767;

} // namespace

// --- TIntEdit

TIntEdit::TIntEdit(QWidget* Parent) : QLineEdit(Parent) {
    setText("0");
    connect(this, &QLineEdit::editingFinished, this, &TIntEdit::ExitHandler);
    ShowMaxLength();
}

void TIntEdit::ShowMaxLength() { setMaxLength(FSetting.MaxLength > 0 ? FSetting.MaxLength : NoMaxLength); }

void TIntEdit::FSetMaxLength(int Value) {
    FSetting.MaxLength = Value;
    ShowMaxLength();
}

void TIntEdit::SetLimits(int Min, int Max) {
    FSetting.SetLimits(Min, Max);
    ShowMaxLength();
}

void TIntEdit::keyPressEvent(QKeyEvent* Event) {
    const char Key = TypedChar(Event);
    if (Key && !FSetting.KeyAccepted(Key, KvAnsi(text()))) {
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TIntEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    ExitHandler();
}

void TIntEdit::ExitHandler() {
    std::string Shown = KvAnsi(text());
    const TSettingExit R = FSetting.Exit(Shown);
    if (KvQt(Shown) != text())
        setText(KvQt(Shown));
    setModified(R.Modified);
    if (R.Error)
        emit OnError();
    if (R.Fired)
        emit OnChanged();
}

bool TIntEdit::Changed() {
    ExitHandler();
    return FSetting.Changed();
}

void TIntEdit::Read(TPinFile* File, std::string_view Section, std::string_view Key, float Default) {
    setText(KvQt(FSetting.Read(*File, Section, Key, Default)));
    setModified(false);
}

void TIntEdit::Write(TPinFile* File) {
    ExitHandler();
    FSetting.Write(*File);
    setModified(false);
}

void TIntEdit::WriteForce(TPinFile* File) {
    ExitHandler();
    FSetting.WriteForce(*File);
    setModified(false);
}

// --- TFloatEdit

TFloatEdit::TFloatEdit(QWidget* Parent) : QLineEdit(Parent) {
    setText("0");
    connect(this, &QLineEdit::editingFinished, this, &TFloatEdit::ExitHandler);
    connect(this, &QLineEdit::textEdited, this, [this] { FEdited = true; });
}

void TFloatEdit::Show(const std::string& Text) {
    setText(KvQt(Text));
    setModified(false);
    FEdited = false;
}

void TFloatEdit::FSetValue(float Value) { Show(FSetting.FSetValue(Value)); }

void TFloatEdit::FSetScale(float Scale) { Show(FSetting.FSetScale(Scale)); }

void TFloatEdit::FSetFormat(std::string_view Format) { FSetting.Format = Format; }

void TFloatEdit::SetLimits(float Scale, float Min, float Max) { FSetting.SetLimits(Scale, Min, Max); }

void TFloatEdit::keyPressEvent(QKeyEvent* Event) {
    const char Key = TypedChar(Event);
    if (Key && !FSetting.KeyAccepted(Key, KvAnsi(text()))) {
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TFloatEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    ExitHandler();
}

void TFloatEdit::ExitHandler() {
    // Only what the user typed is validated: the shown text of a value,
    // rounded by the format, would move the value on every exit.
    std::string Shown = KvAnsi(text());
    const TSettingExit R = FSetting.Exit(Shown, FEdited);
    FEdited = false;
    if (KvQt(Shown) != text())
        setText(KvQt(Shown));
    setModified(R.Modified);
    if (R.Error)
        emit OnError();
    if (R.Fired)
        emit OnChanged();
}

bool TFloatEdit::Changed() {
    ExitHandler();
    return FSetting.Changed();
}

void TFloatEdit::Read(TPinFile* File, std::string_view Section, std::string_view Key, float Default) {
    Show(FSetting.Read(*File, Section, Key, Default));
}

void TFloatEdit::Write(TPinFile* File) {
    ExitHandler();
    FSetting.Write(*File);
    setModified(false);
}

void TFloatEdit::WriteForce(TPinFile* File) {
    ExitHandler();
    FSetting.WriteForce(*File);
    setModified(false);
}

// --- TImageBox

TImageBox::TImageBox(QWidget* Parent) : QComboBox(Parent) {}

void TImageBox::FSetDir(const std::string& Dir) {
    FDirectory = Dir;
    DropDownHandler();
}

std::string TImageBox::ItemText(int Index) const {
    if (Index < 0 || Index >= count())
        return {};
    return itemData(Index).toByteArray().toStdString();
}

int TImageBox::SelectText(std::string_view Name) {
    int Found = -1;
    for (int I = 0; I < count() && Found < 0; ++I)
        if (ItemText(I) == Name)
            Found = I;
    setCurrentIndex(Found);
    return Found;
}

void TImageBox::DropDownHandler() {
    const std::string Selected = Text();
    const bool HadSelection = currentIndex() >= 0;
    const QSignalBlocker Quiet(this);
    clear();
    for (const std::string& Item : ImageBoxItems(FDirectory, Filter, ShowExt, NullEntry, BookEntry))
        addItem(KvQtPath(Item), QByteArray::fromStdString(Item));
    if (HadSelection)
        SelectText(Selected);
    else
        setCurrentIndex(-1);
}

void TImageBox::showPopup() {
    DropDownHandler();
    QComboBox::showPopup();
}

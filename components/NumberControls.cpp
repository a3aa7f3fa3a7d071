#include "components/NumberControls.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLocale>
#include <QToolTip>

#include "components/KvQtText.h"
#include "settings/AnsiText.h"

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

// --- TNumberEdit

TNumberEdit::TNumberEdit(QWidget* Parent) : QLineEdit(Parent) {
    setText("0");
    connect(this, &QLineEdit::editingFinished, this, &TNumberEdit::ExitHandler);
}

void TNumberEdit::keyPressEvent(QKeyEvent* Event) {
    const char Key = TypedChar(Event);
    if (Key && !KeyAccepted(Key, KvAnsi(text()))) {
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    ExitHandler();
}

void TNumberEdit::ExitHandler() {
    std::string Shown = KvAnsi(text());
    const TSettingExit R = Validate(Shown);
    if (KvQt(Shown) != text())
        setText(KvQt(Shown));
    setModified(R.Modified);
    if (R.Error) {
        // The user learns beside the field why it shows another value.
        FLimitText = KvQt("Only " + LimitsShown() + " can be taken here: " + Shown + " was taken.");
        setToolTip(FLimitText);
        if (isVisible())
            QToolTip::showText(mapToGlobal(QPoint(0, height())), FLimitText, this);
        emit OnError();
    } else if (R.Fired && !FLimitText.isEmpty()) {
        FLimitText.clear();
        setToolTip({});
    }
    if (R.Fired)
        emit OnChanged();
}

bool TNumberEdit::Changed() {
    ExitHandler();
    return SettingChanged();
}

void TNumberEdit::Write(TPinFile* File) {
    ExitHandler();
    Store(*File, false);
    setModified(false);
}

void TNumberEdit::WriteForce(TPinFile* File) {
    ExitHandler();
    Store(*File, true);
    setModified(false);
}

// --- TIntEdit

TIntEdit::TIntEdit(QWidget* Parent) : TNumberEdit(Parent) { ShowMaxLength(); }

void TIntEdit::ShowMaxLength(size_t Shown) {
    // The limit is for typing: a longer stored value is shown whole.
    const int Limit = FSetting.MaxLength > 0 ? FSetting.MaxLength : NoMaxLength;
    setMaxLength(std::max(Limit, static_cast<int>(std::min<size_t>(Shown, NoMaxLength))));
}

void TIntEdit::FSetMaxLength(int Value) {
    FSetting.MaxLength = Value;
    ShowMaxLength();
}

void TIntEdit::SetLimits(int Min, int Max) {
    FSetting.SetLimits(Min, Max);
    ShowMaxLength();
}

void TIntEdit::Read(TPinFile* File, std::string_view Section, std::string_view Key, float Default) {
    FShownText = FSetting.Read(*File, Section, Key, Default);
    ShowMaxLength(FShownText.size());
    setText(KvQt(FShownText));
    setModified(false);
}

TSettingExit TIntEdit::Validate(std::string& Shown) {
    if (Shown == FShownText)
        return {};
    const TSettingExit R = FSetting.Exit(Shown);
    FShownText = Shown;
    return R;
}

std::string TIntEdit::LimitsShown() const {
    return "whole numbers from " + KvIntText(Min()) + " to " + KvIntText(Max());
}

void TIntEdit::Store(TPinFile& File, bool Force) {
    if (Force)
        FSetting.WriteForce(File);
    else
        FSetting.Write(File);
}

// --- TFloatEdit

TFloatEdit::TFloatEdit(QWidget* Parent) : TNumberEdit(Parent) {
    connect(this, &QLineEdit::textEdited, this, [this] { FEdited = true; });
    // The user types numbers as the desktop writes them.
    const std::string Separator = KvAnsi(QLocale().decimalPoint());
    if (Separator.size() == 1)
        FSetting.LocaleSeparator = Separator.front();
}

std::string TFloatEdit::LimitsShown() const {
    return "numbers from " + KvFormatFloat(Min() / Scale(), Format()) + " to " +
           KvFormatFloat(Max() / Scale(), Format());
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

TSettingExit TFloatEdit::Validate(std::string& Shown) {
    const TSettingExit R = FSetting.Exit(Shown, FEdited);
    FEdited = false;
    return R;
}

void TFloatEdit::Read(TPinFile* File, std::string_view Section, std::string_view Key, float Default) {
    Show(FSetting.Read(*File, Section, Key, Default));
}

void TFloatEdit::Store(TPinFile& File, bool Force) {
    if (Force)
        FSetting.WriteForce(File);
    else
        FSetting.Write(File);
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
        addItem(KvQtHostText(Item), QByteArray::fromStdString(Item));
    if (HadSelection)
        SelectText(Selected);
    else
        setCurrentIndex(-1);
}

void TImageBox::showPopup() {
    DropDownHandler();
    QComboBox::showPopup();
}

#include "components/TextGuard.h"

#include <limits>
#include <utility>

#include <QComboBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextCursor>
#include <QToolTip>
#include <QValidator>

#include "components/MessageBoxes.h"
#include "components/SettingValues.h"
#include "settings/AnsiUnicode.h"

namespace {

// The characters of Text as the Windows-1252 conversions take them.
std::u16string_view Units(const QString& Text) {
    return {reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<size_t>(Text.size())};
}

// Whether Text holds a character Windows-1252 lacks.
bool HoldsUnkept(const QString& Text) { return !KvCharsAnsiLacks(Units(Text)).empty(); }

// Why Text cannot be kept in Where; empty when it can, or when the field
// takes any character (TakesAny).
std::string Unkept(const QString& Text, bool Secret, const std::string& Where, bool TakesAny) {
    return TakesAny ? std::string() : TextUnkept(Units(Text), Secret, Where);
}

// Whether a key types text: printable characters alone, without Ctrl
// (which makes a shortcut of a letter; Ctrl with Alt is AltGr on some
// keyboards). Any other key (an arrow, Backspace, Return, a shortcut) ends
// the text being typed.
bool TypesText(const QKeyEvent* Event) {
    const QString Text = Event->text();
    const Qt::KeyboardModifiers Modifiers = Event->modifiers() & ~Qt::KeypadModifier;
    if (Text.isEmpty() || Modifiers == Qt::ControlModifier ||
        Modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    for (const char32_t C : Text.toUcs4())
        if (!QChar::isPrint(C))
            return false;
    return true;
}

// Shows Box (UTF-8) once the event that refused a text is over; Shown
// follows the box.
void ShowRefusal(QObject* Context, const std::string& Box, std::function<void()> Shown = {}) {
    QMetaObject::invokeMethod(
        Context,
        [Box, Shown = std::move(Shown)] {
            WarningBoxQt(QString::fromStdString(Box), {});
            if (Shown)
                Shown();
        },
        Qt::QueuedConnection);
}

// Refuses a text a line cannot take: longer than it takes, with a
// character Windows-1252 lacks, or one its own rule refuses. Qt's own limit
// would cut a pasted text without a word, and a character Windows-1252
// lacks would be kept as "?"; the guard undoes the edit, which the line
// reports as rejected input, and keeps the refusal to tell. It watches the
// line's keys and input-method events too: a typed text is refused with
// its keys before and after the one refused, and a refused composition
// restores the text as it stood before the composition's first step took
// the selection out. An editable combo box hands its line the keys itself,
// past the line's event filters, so the guard watches the box as well.
class TTextGuard : public QValidator {
public:
    TTextGuard(QLineEdit* Edit, KvTextRules Rules)
        : QValidator(Edit), FEdit(Edit), FRules(std::move(Rules)) {}

    State validate(QString& Input, int& Pos) const override {
        FRefusal.clear();
        if (FRules.MaxLength > 0 && Input.size() > FRules.MaxLength)
            return Invalid;
        FRefusal = Refusal(Input);
        if (!FRefusal.empty())
            return Invalid;
        if (FRules.Drops) {
            for (qsizetype I = Input.size() - 1; I >= 0; --I) {
                if (!FRules.Drops(Input[I]))
                    continue;
                Input.remove(I, 1);
                if (I < Pos)
                    --Pos;
            }
        }
        return Acceptable;
    }

    // Why Input is refused for what it holds; empty when it is not.
    std::string Refusal(const QString& Input) const {
        std::string Why = Unkept(Input, FRules.Secret, FRules.Where, FTakesAny);
        if (Why.empty() && FRules.Refuse)
            Why = FRules.Refuse(Input);
        return Why;
    }

    // The refusal of the text last refused for what it holds, once; empty
    // when it was refused for its length (or by an input mask).
    std::string TakeRefusal() const { return std::exchange(FRefusal, {}); }
    const KvTextRules& Rules() const { return FRules; }

    // Shows Text, the program's.
    void Show(const QString& Text) {
        FTakesAny = HoldsUnkept(Text);
        FTyped.End();
        FEdit->setText(Text);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != FEdit && Watched != FEdit->parentWidget())
            return false;
        if (Event->type() == QEvent::KeyPress && !FForwarding)
            return Typed(static_cast<QKeyEvent*>(Event));
        if (Event->type() == QEvent::InputMethod && Watched == FEdit) {
            FTyped.End();
            return Composed(static_cast<QInputMethodEvent*>(Event));
        }
        return false;
    }

    void Tell(const std::string& Why) {
        if (FRules.Tip)
            QToolTip::showText(FEdit->mapToGlobal(QPoint(0, FEdit->height())), QString::fromStdString(Why),
                               FEdit);
        else
            ShowRefusal(FEdit, Why, [this, Serial = FTyped.Serial()] { FTyped.EndShown(Serial); });
    }

private:
    // The line's text and selection, as they stood before an edit.
    struct TState {
        QString Text;
        int Start = -1, Length = 0, Cursor = 0;
        bool operator==(const TState&) const = default;
    };

    TState State() const {
        return {FEdit->text(), FEdit->selectionStart(), static_cast<int>(FEdit->selectedText().size()),
                FEdit->cursorPosition()};
    }

    void Restore(const TState& Before) {
        if (State() == Before)
            return;
        FEdit->setText(Before.Text);
        // Those who follow the user's edits (a grid's cell) heard the
        // edit; they hear it undone.
        emit FEdit->textEdited(FEdit->text());
        if (Before.Length > 0)
            FEdit->setSelection(Before.Start, Before.Length);
        else
            FEdit->setCursorPosition(Before.Cursor);
    }

    // The text Inserted makes: in place of the selection, or at the cursor.
    QString Inserting(const QString& Inserted) const {
        QString After = FEdit->text();
        const int At = FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
        After.remove(At, FEdit->hasSelectedText() ? FEdit->selectedText().size() : 0);
        After.insert(At, Inserted);
        return After;
    }

    // A key: one that types text where the last one left the line goes
    // into the text being typed, which the first key refused refuses whole;
    // any other key, or a line changed between (a click, a paste), ends it.
    // The line gets the key from here, so that the guard sees where it
    // leaves the line.
    bool Typed(QKeyEvent* Key) {
        if (!TypesText(Key) || FEdit->isReadOnly()) {
            FTyped.End();
            return false;
        }
        if (!FTyped.Refused(State())) {
            if (const std::string Why = Refusal(Inserting(Key->text())); !Why.empty()) {
                Restore(FTyped.Refuse());
                Tell(Why);
            } else {
                FForwarding = true;
                QCoreApplication::sendEvent(FEdit, Key);
                FForwarding = false;
            }
        }
        FTyped.Left(State());
        Key->accept();
        return true;
    }

    bool Composed(QInputMethodEvent* Input) {
        const bool Composes = !Input->preeditString().isEmpty();
        const bool Commits = !Input->commitString().isEmpty() || Input->replacementLength() > 0;
        if (!FComposing && (Composes || Commits))
            FBeforeComposing = State();
        FComposing = Composes;
        const QString Committed = Input->commitString();
        if (Committed.isEmpty())
            return false;
        const QString After = Inserting(Committed);
        const bool TooLong = FRules.MaxLength > 0 && After.size() > FRules.MaxLength;
        const std::string Why = TooLong ? std::string(TextSettingTooLong) : Refusal(After);
        if (Why.empty())
            return false;
        // The composition ends, and the text stands as it did before it.
        QInputMethodEvent Ended;
        QCoreApplication::sendEvent(FEdit, &Ended);
        FComposing = false;
        Restore(FBeforeComposing);
        Tell(Why);
        Input->accept();
        return true;
    }

    QLineEdit* FEdit;
    KvTextRules FRules;
    // The shown text holds a character Windows-1252 lacks: any is taken.
    bool FTakesAny = false;
    mutable std::string FRefusal;
    KvTypedText<TState> FTyped;
    bool FForwarding = false;
    bool FComposing = false;
    TState FBeforeComposing;
};

TTextGuard* GuardOf(QLineEdit* Edit) {
    return const_cast<TTextGuard*>(dynamic_cast<const TTextGuard*>(Edit->validator()));
}

} // namespace

void KvGuardText(QLineEdit* Edit, KvTextRules Rules) {
    if (Rules.MaxLength > 0)
        Edit->setMaxLength(std::numeric_limits<int>::max());
    auto* Guard = new TTextGuard(Edit, std::move(Rules));
    Edit->setValidator(Guard);
    Edit->installEventFilter(Guard);
    if (auto* Combo = qobject_cast<QComboBox*>(Edit->parentWidget()); Combo && Combo->lineEdit() == Edit)
        Combo->installEventFilter(Guard);
    // The rejection is reported before the edit is undone; once it is, the
    // text lies within the limit. A longer text the program shows (a long
    // value read) is reported as rejected input as well, and stays. An input
    // mask rejects keys of its own, and bounds the length itself.
    QObject::connect(Edit, &QLineEdit::inputRejected, Edit, [Edit, Guard] {
        if (const std::string Why = Guard->TakeRefusal(); !Why.empty()) {
            Guard->Tell(Why);
            return;
        }
        const int Max = Guard->Rules().MaxLength;
        QMetaObject::invokeMethod(
            Edit,
            [Edit, Max] {
                if (Max > 0 && Edit->text().size() <= Max && Edit->inputMask().isEmpty())
                    WarningBox(TextSettingTooLong, {});
            },
            Qt::QueuedConnection);
    });
}

void KvShowGuardedText(QLineEdit* Edit, const QString& Text) {
    if (TTextGuard* Guard = GuardOf(Edit))
        Guard->Show(Text);
    else
        Edit->setText(Text);
}

// --- TGuardedMemo

TGuardedMemo::TGuardedMemo(QWidget* Parent, std::string Where)
    : QPlainTextEdit(Parent), FWhere(std::move(Where)) {}

void TGuardedMemo::ShowText(const QString& Text) {
    FTakesAny = HoldsUnkept(Text);
    FTyped.End();
    if (Text != toPlainText())
        setPlainText(Text);
}

TGuardedMemo::TState TGuardedMemo::State() const {
    const QTextCursor Cursor = textCursor();
    return {toPlainText(), Cursor.anchor(), Cursor.position()};
}

void TGuardedMemo::Restore(const TState& Before) {
    if (toPlainText() == Before.Text)
        return;
    setPlainText(Before.Text);
    QTextCursor Cursor = textCursor();
    Cursor.setPosition(Before.Anchor);
    Cursor.setPosition(Before.Position, QTextCursor::KeepAnchor);
    setTextCursor(Cursor);
}

std::string TGuardedMemo::Refusal(const QString& Text) const {
    return Unkept(Text, false, FWhere, FTakesAny);
}

void TGuardedMemo::Tell(const std::string& Why) {
    ShowRefusal(this, Why, [this, Serial = FTyped.Serial()] { FTyped.EndShown(Serial); });
}

// A memo has no validator: what the user types, pastes, drops or composes
// comes through the three below, and a text with a character the memo's
// text cannot keep stops there. A key that types text where the last one
// left the memo goes into the text being typed, which the first key
// refused refuses whole; any other key, or a memo changed between (a
// click, a paste), ends it.
void TGuardedMemo::keyPressEvent(QKeyEvent* Event) {
    if (!TypesText(Event) || isReadOnly()) {
        FTyped.End();
        QPlainTextEdit::keyPressEvent(Event);
        return;
    }
    if (!FTyped.Refused(State())) {
        if (const std::string Why = Refusal(Event->text()); !Why.empty()) {
            Restore(FTyped.Refuse());
            Tell(Why);
        } else {
            QPlainTextEdit::keyPressEvent(Event);
        }
    }
    FTyped.Left(State());
    Event->accept();
}

void TGuardedMemo::inputMethodEvent(QInputMethodEvent* Event) {
    FTyped.End();
    const bool Composes = !Event->preeditString().isEmpty();
    const bool Commits = !Event->commitString().isEmpty() || Event->replacementLength() > 0;
    if (!FComposing && (Composes || Commits))
        FBeforeComposing = State();
    FComposing = Composes;
    const std::string Why = Refusal(Event->commitString());
    if (Why.empty()) {
        QPlainTextEdit::inputMethodEvent(Event);
        return;
    }
    // The composition ends, and the text stands as it did before it.
    QInputMethodEvent Ended;
    QPlainTextEdit::inputMethodEvent(&Ended);
    FComposing = false;
    Restore(FBeforeComposing);
    Tell(Why);
    Event->accept();
}

void TGuardedMemo::insertFromMimeData(const QMimeData* Source) {
    FTyped.End();
    if (Source->hasText()) {
        if (const std::string Why = Refusal(Source->text()); !Why.empty()) {
            Tell(Why);
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(Source);
}

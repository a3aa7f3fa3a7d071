#include "components/TextGuard.h"

#include <limits>
#include <utility>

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

// Shows Box (UTF-8) once the event that refused a text is over.
void ShowRefusal(QObject* Context, const std::string& Box) {
    QMetaObject::invokeMethod(
        Context, [Box] { WarningBoxQt(QString::fromStdString(Box), {}); }, Qt::QueuedConnection);
}

// Refuses a text a line cannot take: longer than it takes, with a
// character Windows-1252 lacks, or one its own rule refuses. Qt's own limit
// would cut a pasted text without a word, and a character Windows-1252
// lacks would be kept as "?"; the guard undoes the edit, which the line
// reports as rejected input, and keeps the refusal to tell. It watches the
// line's input-method events too: a refused composition restores the text
// as it stood before the composition's first step took the selection out.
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
        std::string Why = TextUnkept(Units(Input), FRules.Secret, FRules.Where, FShown);
        if (Why.empty() && FRules.Refuse)
            Why = FRules.Refuse(Input);
        return Why;
    }

    // The refusal of the text last refused for what it holds, once; empty
    // when it was refused for its length (or by an input mask).
    std::string TakeRefusal() const { return std::exchange(FRefusal, {}); }
    const KvTextRules& Rules() const { return FRules; }

    // The characters of a text the program shows, taken as they stand.
    void Allow(const QString& Text) {
        for (const char32_t C : KvCharsAnsiLacks(Units(Text)))
            if (FShown.find(C) == std::u32string::npos)
                FShown += C;
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != FEdit || Event->type() != QEvent::InputMethod)
            return false;
        auto* Input = static_cast<QInputMethodEvent*>(Event);
        const bool Composes = !Input->preeditString().isEmpty();
        const bool Commits = !Input->commitString().isEmpty() || Input->replacementLength() > 0;
        if (!FComposing && (Composes || Commits)) {
            FBeforeText = FEdit->text();
            FBeforeStart = FEdit->selectionStart();
            FBeforeLength = static_cast<int>(FEdit->selectedText().size());
            FBeforeCursor = FEdit->cursorPosition();
        }
        FComposing = Composes;
        const QString Committed = Input->commitString();
        if (Committed.isEmpty())
            return false;
        // The text the commit makes: in place of the selection, or at the cursor.
        QString After = FEdit->text();
        const int At = FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
        After.remove(At, FEdit->hasSelectedText() ? FEdit->selectedText().size() : 0);
        After.insert(At, Committed);
        const bool TooLong = FRules.MaxLength > 0 && After.size() > FRules.MaxLength;
        const std::string Why = TooLong ? std::string(TextSettingTooLong) : Refusal(After);
        if (Why.empty())
            return false;
        // The composition ends, and the text stands as it did before it.
        QInputMethodEvent Ended;
        QCoreApplication::sendEvent(FEdit, &Ended);
        FComposing = false;
        FEdit->setText(FBeforeText);
        // Those who follow the user's edits (a grid's cell) heard the
        // composition take the selection out; they hear it undone.
        emit FEdit->textEdited(FEdit->text());
        if (FBeforeLength > 0)
            FEdit->setSelection(FBeforeStart, FBeforeLength);
        else
            FEdit->setCursorPosition(FBeforeCursor);
        Tell(Why);
        Event->accept();
        return true;
    }

    void Tell(const std::string& Why) const {
        if (FRules.Tip)
            QToolTip::showText(FEdit->mapToGlobal(QPoint(0, FEdit->height())), QString::fromStdString(Why),
                               FEdit);
        else
            ShowRefusal(FEdit, Why);
    }

private:
    QLineEdit* FEdit;
    KvTextRules FRules;
    std::u32string FShown;
    mutable std::string FRefusal;
    bool FComposing = false;
    QString FBeforeText;
    int FBeforeStart = -1, FBeforeLength = 0, FBeforeCursor = 0;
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
        Guard->Allow(Text);
    Edit->setText(Text);
}

// --- TGuardedMemo

TGuardedMemo::TGuardedMemo(QWidget* Parent, std::string Where)
    : QPlainTextEdit(Parent), FWhere(std::move(Where)) {}

void TGuardedMemo::ShowText(const QString& Text) {
    for (const char32_t C : KvCharsAnsiLacks(Units(Text)))
        if (FShown.find(C) == std::u32string::npos)
            FShown += C;
    if (Text != toPlainText())
        setPlainText(Text);
}

bool TGuardedMemo::RefusesText(const QString& Text) {
    const std::string Why = TextUnkept(Units(Text), false, FWhere, FShown);
    if (Why.empty())
        return false;
    ShowRefusal(this, Why);
    return true;
}

// A memo has no validator: what the user types, pastes, drops or composes
// comes through these three, and a text with a character the memo's text
// cannot keep stops there.
void TGuardedMemo::keyPressEvent(QKeyEvent* Event) {
    if (RefusesText(Event->text())) {
        Event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(Event);
}

void TGuardedMemo::inputMethodEvent(QInputMethodEvent* Event) {
    const bool Composes = !Event->preeditString().isEmpty();
    const bool Commits = !Event->commitString().isEmpty() || Event->replacementLength() > 0;
    if (!FComposing && (Composes || Commits)) {
        const QTextCursor Cursor = textCursor();
        FBeforeText = toPlainText();
        FBeforeAnchor = Cursor.anchor();
        FBeforePosition = Cursor.position();
    }
    FComposing = Composes;
    if (!RefusesText(Event->commitString())) {
        QPlainTextEdit::inputMethodEvent(Event);
        return;
    }
    // The composition ends, and the text stands as it did before it.
    QInputMethodEvent Ended;
    QPlainTextEdit::inputMethodEvent(&Ended);
    FComposing = false;
    if (toPlainText() != FBeforeText) {
        setPlainText(FBeforeText);
        QTextCursor Cursor = textCursor();
        Cursor.setPosition(FBeforeAnchor);
        Cursor.setPosition(FBeforePosition, QTextCursor::KeepAnchor);
        setTextCursor(Cursor);
    }
    Event->accept();
}

void TGuardedMemo::insertFromMimeData(const QMimeData* Source) {
    if (Source->hasText() && RefusesText(Source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(Source);
}

#pragma once
// The one check of what a user types, pastes, drops or composes into a text
// control of the desktop programs (the option pages, the job dialog's mail
// message, the address grid). What they take is kept in Windows-1252 (the
// settings, a markup, a book, the job's control file and mail): a text
// holding a character Windows-1252 lacks is refused whole where it comes
// in, and the characters are named (as KvAnsiRefusal names them, by number
// too); it is never kept as "?". A text longer than a setting takes is
// refused as well (TextSettingTooLong), so that nothing is cut unseen.
//
// A text the program shows may hold such characters (a stored subject a
// sender's name in UTF-8 went into, read by the rule of host texts): the
// job keeps such a text in UTF-8, whole, so the field takes any character
// until the program shows it another text. A field whose shown text holds
// none keeps Windows-1252.
//
// What comes in is taken whole or refused whole. A paste, a drop or an
// input method's commit is one text. Keys come one at a time: the keys
// typed one after another, each where the last left the text (printable
// characters, with no other key, click, paste or composition between, and
// before a refusal is shown), are one typed text, and a key refused takes
// the keys of that text before it out with it and refuses those after it,
// so that a word or an address is never kept in part (the code "Ж10011" as
// "10011", the address "ivanж@x" as "ivan@x"). An input method's
// composition that is refused leaves the text as it stood before the
// composition began, its selection included: the composition's first step
// took the selection out, and its refusal would otherwise leave the field
// empty.
//
// The refusal shows in a box once the event that refused it is over, or in
// a tip below a control that a box would close (an editor in a grid). GUI
// thread only; the guard belongs to its control.

#include <functional>
#include <string>

#include <QPlainTextEdit>
#include <QString>

#include "components/SettingValues.h"

class QLineEdit;
class QMimeData;

// What a guarded line takes beside the rule of Windows-1252.
struct KvTextRules {
    // Where the text is kept, as the refusal names it.
    std::string Where = "a settings file";
    // A password: its characters are never named.
    bool Secret = false;
    // The most characters taken; 0 leaves Qt's own limit.
    int MaxLength = SettingTextMaxLength;
    // A refusal of the whole text of its own (UTF-8), an e-mail address
    // beyond ASCII; empty: taken.
    std::function<std::string(const QString&)> Refuse;
    // The characters taken out as they come (an address's separators).
    std::function<bool(QChar)> Drops;
    // The refusal shows in a tip below the control, not in a box.
    bool Tip = false;
};

void KvGuardText(QLineEdit* Edit, KvTextRules Rules = {});

// The text being typed into a guarded control whose text and selection a
// TState holds: the keys that type text one after another, each where the
// last left the control. The first key refused refuses the text whole.
template <typename TState> class KvTypedText {
public:
    // A key that types text comes to the control, standing as Now: it goes
    // into the text being typed, or begins one. Whether that was refused.
    bool Refused(const TState& Now) {
        if (!FTyping || Now != FAfter) {
            FTyping = true;
            FRefused = false;
            FSerial = ++FTexts;
            FBefore = Now;
        }
        return FRefused;
    }
    // The key refuses the text; the control is to stand as it did before.
    const TState& Refuse() {
        FRefused = true;
        return FBefore;
    }
    // The key left the control standing as Now.
    void Left(const TState& Now) { FAfter = Now; }
    void End() { FTyping = false; }
    // The text being typed, for EndShown: once the refusal of the text has
    // shown, keys begin another.
    unsigned Serial() const { return FSerial; }
    void EndShown(unsigned Serial) {
        if (Serial == FSerial)
            End();
    }

private:
    bool FTyping = false, FRefused = false;
    unsigned FSerial = 0, FTexts = 0;
    TState FBefore, FAfter;
};
// Shows Text, the program's, in a guarded Edit; where it holds a character
// Windows-1252 lacks, the field takes any.
void KvShowGuardedText(QLineEdit* Edit, const QString& Text);

// A memo under the same check: typed, pasted, dropped and composed text.
class TGuardedMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TGuardedMemo(QWidget* Parent = nullptr, std::string Where = "a settings file");
    // Shows Text, the program's; where it holds a character Windows-1252
    // lacks, the memo takes any.
    void ShowText(const QString& Text);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void insertFromMimeData(const QMimeData* Source) override;

private:
    // The memo's text and selection, as they stood before an edit.
    struct TState {
        QString Text;
        int Anchor = 0, Position = 0;
        bool operator==(const TState&) const = default;
    };
    TState State() const;
    void Restore(const TState& Before);
    // Why Text, typed or pasted, holds a character the memo's text cannot
    // keep; empty when it can.
    std::string Refusal(const QString& Text) const;
    // Shows Why once the event that refused a text is over.
    void Tell(const std::string& Why);

    std::string FWhere;
    // The shown text holds a character Windows-1252 lacks: any is taken.
    bool FTakesAny = false;
    KvTypedText<TState> FTyped;
    // The memo before an input method's composition began.
    bool FComposing = false;
    TState FBeforeComposing;
};

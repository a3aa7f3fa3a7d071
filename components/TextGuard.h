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
// sender's name in UTF-8 went into, read by the rule of host texts): they
// stay, and only characters the text did not hold are refused. An input
// method's composition that is refused leaves the text as it stood before
// the composition began, its selection included: the composition's first
// step took the selection out, and its refusal would otherwise leave the
// field empty.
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
// Shows Text, the program's, in a guarded Edit: the characters it holds
// that Windows-1252 lacks are taken as they stand.
void KvShowGuardedText(QLineEdit* Edit, const QString& Text);

// A memo under the same check: typed, pasted, dropped and composed text.
class TGuardedMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TGuardedMemo(QWidget* Parent = nullptr, std::string Where = "a settings file");
    // Shows Text, the program's; the characters it holds that Windows-1252
    // lacks are taken as they stand.
    void ShowText(const QString& Text);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void insertFromMimeData(const QMimeData* Source) override;

private:
    // Whether Text, typed or pasted, holds a character the memo's text
    // cannot keep; the box that says so then follows.
    bool RefusesText(const QString& Text);

    std::string FWhere;
    std::u32string FShown;
    // The text and selection before an input method's composition began.
    bool FComposing = false;
    QString FBeforeText;
    int FBeforeAnchor = 0, FBeforePosition = 0;
};

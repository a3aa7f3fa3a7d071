#pragma once
// The text setting controls of the option pages: each owns one key of a
// settings or markup file (TPinFile) and follows one protocol.
//
//   Read(File, Section, Key, Default)  shows the stored value (or the default)
//   the exit validation                 on Return, on focus out and on every
//                                       Changed() query: takes the shown text
//                                       as the value; OnChanged when it changed
//   Changed()                           the value differs from what was read
//   Write(File)                         a changed value is written, or deleted
//                                       when it equals the default
//   WriteForce(File)                    writes the value whatever it is
//
// Writing goes to the in-memory file only; the page saves the file. The
// rules live in SettingValues.h; the widgets show and forward. Texts cross
// into Qt as CP1252. Reading never fails (a bad value shows the default).
// The controls show no messages of their own but for what they refuse as
// it is typed or pasted: a text longer than a setting takes, and one with a
// character the file cannot keep (TextSettingUnkept), named in a box; the
// one check of TextGuard.h, which every text control of the desktop
// programs makes. GUI thread only.
//
// TTextEdit     a line of text
// TTextMask     a line of text under an input mask
// TCryptEdit    a password: shown as bullets, never copied out, stored scrambled
// TTextCombo    a text that may be one of the spool placeholder words
// TTextMemo     lines stored as numbered keys Key01 to Key99
// TTextBox      a list whose item index is stored
// TPrintBox     a list of the CUPS printers whose name is stored

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "components/SettingValues.h"
#include "components/TextGuard.h"

// What a page asks of each of its controls, whatever the control's kind: a
// change to save (running the exit validation first), and the save.
class TChangeSource {
public:
    virtual ~TChangeSource() = default;
    virtual bool Changed() = 0;
};

class TSettingControl : public TChangeSource {
public:
    // Writes a changed value, or deletes the key when it equals the default.
    virtual void Write(TPinFile* File) = 0;
};

// Whether any of Controls holds a change (asked in order, the first change ends it).
bool AnyChanged(std::span<TChangeSource* const> Controls);
inline bool AnyChanged(std::initializer_list<TChangeSource*> Controls) {
    return AnyChanged(std::span<TChangeSource* const>(Controls.begin(), Controls.size()));
}
// Write of every one of Controls, in order.
void WriteAll(TPinFile* File, std::span<TSettingControl* const> Controls);
inline void WriteAll(TPinFile* File, std::initializer_list<TSettingControl*> Controls) {
    WriteAll(File, std::span<TSettingControl* const>(Controls.begin(), Controls.size()));
}

class TTextEdit : public QLineEdit, public TSettingControl {
    Q_OBJECT
public:
    explicit TTextEdit(QWidget* Parent = nullptr);

    bool Quoted() const { return FSetting.Quoted; }
    void FSetQuoted(bool Value) { FSetting.Quoted = Value; }
    const std::string& Value() const { return FSetting.Value(); }
    const std::string& Default() const { return FSetting.Default(); }
    // Runs the exit validation first.
    bool Changed() override;
    void FSetChanged(bool Value) { FSetting.FSetChanged(Value); }

    void Read(TPinFile* File, std::string_view Section, std::string_view Key, std::string_view Default);
    void Write(TPinFile* File) override;
    void WriteForce(TPinFile* File);
    void ExitHandler();

signals:
    void OnChanged();
    // Declared for the protocol; no text edit raises it.
    void OnError();

protected:
    TTextEdit(TTextSetting::TStore Store, QWidget* Parent);
    void focusOutEvent(QFocusEvent* Event) override;
    // The text the value is taken from, and the one that decides whether
    // the field is empty.
    virtual QString ShownText() const;
    virtual std::string BareText() const;
    TTextSetting FSetting;
};

class TTextMask : public TTextEdit {
    Q_OBJECT
public:
    explicit TTextMask(QWidget* Parent = nullptr);

protected:
    // As displayed, literals and blank positions included.
    QString ShownText() const override;
    // Without the mask's literals and blanks.
    std::string BareText() const override;
};

class TCryptEdit : public TTextEdit {
    Q_OBJECT
public:
    explicit TCryptEdit(QWidget* Parent = nullptr);
    // The key may hold a password an older version kept in plain text (the
    // ZIP password): it is read as such and scrambled at the next save.
    void FSetPlainFallback(bool Value);
};

class TTextCombo : public QComboBox, public TSettingControl {
    Q_OBJECT
public:
    explicit TTextCombo(QWidget* Parent = nullptr);

    const std::string& Value() const { return FSetting.Value(); }
    const std::string& Default() const { return FSetting.Default(); }
    bool Changed() override;
    void FSetChanged(bool Value) { FSetting.FSetChanged(Value); }

    // Fills the list with the placeholder words ("*CODE" first when WithCode).
    void Initialise(bool WithCode);
    void Read(TPinFile* File, std::string_view Section, std::string_view Key, std::string_view Default);
    void Write(TPinFile* File) override;
    void WriteForce(TPinFile* File);
    void ExitHandler();

signals:
    void OnChanged();

protected:
    void focusOutEvent(QFocusEvent* Event) override;

private:
    TTextSetting FSetting{TTextSetting::tsSpoolToken};
};

class TTextMemo : public TGuardedMemo, public TSettingControl {
    Q_OBJECT
public:
    explicit TTextMemo(QWidget* Parent = nullptr);

    bool UrlEncode() const { return FSetting.UrlEncode; }
    void FSetUrlEncode(bool Value) { FSetting.UrlEncode = Value; }
    // Drops the trailing blank lines shown, then compares with what was read.
    bool Changed() override;
    TStringList Lines() const;
    void SetLines(const TStringList& Lines);

    void Read(TPinFile* File, std::string_view Section, std::string_view Key);
    void Write(TPinFile* File) override;
    void WriteForce(TPinFile* File);
    void RemoveEmptyLines();
    void RemoveTrailingLines();

signals:
    void OnChanged();

private:
    TMemoSetting FSetting;
    bool FLoading = false;
};

class TTextBox : public QComboBox, public TSettingControl {
    Q_OBJECT
public:
    explicit TTextBox(QWidget* Parent = nullptr);

    int DftIndex() const { return FSetting.DftIndex; }
    void FSetDftIndex(int Value) { FSetting.DftIndex = Value; }
    // Set when the user selects an item; no exit validation.
    bool Changed() override { return FSetting.Changed; }
    void FSetChanged(bool Value) { FSetting.Changed = Value; }
    int ItemIndex() const { return currentIndex(); }
    // Selects an item by program: no change of the setting, no OnChanged.
    void FSetItemIndex(int Index);
    // The items of a comma text ("No,Yes"), none selected.
    void SetItemsText(std::string_view CommaText);

    void Read(TPinFile* File, std::string_view Section, std::string_view Key, int DefaultIndex);
    void Write(TPinFile* File) override;
    void WriteForce(TPinFile* File);

signals:
    // The user selected an item; Changed is set after it fired.
    void OnChanged();

private:
    void SelectionChanged(int Index);
    TBoxSetting FSetting;
};

// The printers are asked of CUPS off the GUI thread (KvUi().ListPrinters):
// until they come, the list holds the empty item and the shown name, and
// the window goes on answering however long the print server takes.
class TPrintBox : public QComboBox, public TSettingControl {
    Q_OBJECT
public:
    explicit TPrintBox(QWidget* Parent = nullptr);

    bool Changed() override;
    // Asks for the printers; once they come, the list is the empty item,
    // then the printers CUPS lists, the shown name kept where CUPS has it
    // (else the empty item is shown; where no print server answered, the
    // shown name stays), and Listed fires. A question under way is not
    // asked again.
    void FillList();
    // A question for the printers is under way.
    bool Listing() const { return FListing; }
    void Read(TPinFile* File, std::string_view Section, std::string_view Key);
    void Write(TPinFile* File) override;

signals:
    // The printers came; Answers: a CUPS scheduler answered.
    void Listed(bool Answers);

protected:
    void showPopup() override;

private:
    void SelectName(const QString& Name);
    void ShowList(const QStringList& Printers, bool Answers);
    TPrintSetting FSetting;
    bool FListing = false;
};

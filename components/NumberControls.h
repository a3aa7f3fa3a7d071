#pragma once
// The number setting controls and the image list of the option pages.
//
// TIntEdit and TFloatEdit follow the protocol of SettingControls.h (Read,
// exit validation, Changed, Write, WriteForce) for whole and real numbers:
// keys that cannot belong to a number are refused as they are typed, a
// pasted text is cleaned at exit, and a value outside the limits is clamped
// to the nearer one and announced by OnError. TFloatEdit stores points and
// shows them in a display unit (Scale points per unit: 1 points, 28.346
// centimetres, 72 inches). Numbers are shown, typed and written with "."
// whatever the locale.
//
// TImageBox lists the plain files of a folder with the wanted extensions;
// it has no Read or Write, the pages store its choice themselves. Its items
// keep the file names' bytes; they show decoded as the file system's names.
// GUI thread only.

#include <string>
#include <string_view>

#include <QComboBox>
#include <QLineEdit>

#include "components/SettingValues.h"

class TIntEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TIntEdit(QWidget* Parent = nullptr);

    int Value() const { return FSetting.Value; }
    int Default() const { return FSetting.Default; }
    int Min() const { return FSetting.Min; }
    int Max() const { return FSetting.Max; }
    bool Changed();
    void FSetChanged(bool Value) { FSetting.FSetChanged(Value); }
    // The longest text that can be typed (0: no limit).
    void FSetMaxLength(int Value);

    void SetLimits(int Min, int Max);
    void Read(TPinFile* File, std::string_view Section, std::string_view Key, float Default);
    void Write(TPinFile* File);
    void WriteForce(TPinFile* File);
    void ExitHandler();

signals:
    void OnChanged();
    void OnError();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void ShowMaxLength();
    TIntSetting FSetting;
};

class TFloatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFloatEdit(QWidget* Parent = nullptr);

    // In file units (points).
    float Value() const { return FSetting.Value(); }
    void FSetValue(float Value);
    float Default() const { return FSetting.Default; }
    float Scale() const { return FSetting.Scale(); }
    void FSetScale(float Scale);
    float Min() const { return FSetting.Min; }
    float Max() const { return FSetting.Max; }
    const std::string& Format() const { return FSetting.Format; }
    void FSetFormat(std::string_view Format);
    bool Changed();
    void FSetChanged(bool Value) { FSetting.FSetChanged(Value); }

    // Sets scale and limits (points); the shown text stays until the value is shown again.
    void SetLimits(float Scale, float Min, float Max);
    void Read(TPinFile* File, std::string_view Section, std::string_view Key, float Default);
    void Write(TPinFile* File);
    void WriteForce(TPinFile* File);
    void ExitHandler();

signals:
    void OnChanged();
    void OnError();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void Show(const std::string& Text);
    TFloatSetting FSetting;
    // The user edited the text since it was last shown or validated.
    bool FEdited = false;
};

class TImageBox : public QComboBox {
    Q_OBJECT
public:
    explicit TImageBox(QWidget* Parent = nullptr);

    // Comma-separated extensions with their dot (".GIF,.JPG,.JPEG").
    std::string Filter = ".GIF,.JPG,.JPEG";
    bool ShowExt = true;
    int DftIndex = -1;
    // An item after the empty first one; an item added last when not listed.
    std::string NullEntry;
    std::string BookEntry;
    const std::string& Directory() const { return FDirectory; }
    // Sets the folder and fills the list.
    void FSetDir(const std::string& Dir);
    // The selected item differs from DftIndex.
    bool Changed() const { return currentIndex() != DftIndex; }

    // Fills the list again, keeping the selected item.
    void DropDownHandler();
    // The bytes of an item (of the selected one), as the file name has them.
    std::string ItemText(int Index) const;
    std::string Text() const { return ItemText(currentIndex()); }
    // Selects the item of that name (compared byte for byte); -1 when there is none.
    int SelectText(std::string_view Name);

protected:
    void showPopup() override;

private:
    std::string FDirectory;
};

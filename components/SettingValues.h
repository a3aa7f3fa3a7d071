#pragma once
// What a setting control knows, without its widget: which key of which INI
// file it owns, the value it read, the value the user made of the shown
// text, whether that differs from what was read, and whether saving writes
// the key, deletes it (the value equals the default, so readers fall back
// to it) or leaves it alone.
//
// Each class serves one family of controls (SettingControls.h,
// NumberControls.h): the widget hands over the text it shows and shows the
// text it gets back; every rule lives here, so the rules are tested without
// a window. Numbers are shown, typed and written with "." whatever the
// locale. Texts are CP1252 bytes. Nothing here throws for what a file holds;
// writing goes to the in-memory file only. GUI thread (one object per control).

#include <string>
#include <string_view>

#include "settings/PinFile.h"

// The most characters a one-line text setting takes. A longer text typed or
// pasted is refused whole where it is typed, with TextSettingTooLong, so
// that nothing is cut where the user cannot see it; a longer value read
// from a file is shown whole and kept as it is unless the user changes it.
inline constexpr int SettingTextMaxLength = 32767;
inline constexpr const char* TextSettingTooLong =
    "The text is longer than the 32767 characters a setting takes, so it could not be stored whole: it "
    "was not taken.";

// The box for a text typed or pasted into a text setting that holds a
// character the settings file cannot keep: it keeps Windows-1252, and the
// character would be written as "?". The text is not taken. The box names
// the characters (UTF-8), but never those of a password; empty when Text
// can be kept.
std::string TextSettingUnkept(std::u16string_view Text, bool Secret);
// The same for a text kept in Where ("a settings file", "the job's files").
std::string TextUnkept(std::u16string_view Text, bool Secret, std::string_view Where);

// What the exit validation found.
struct TSettingExit {
    bool Fired = false;    // the value changed: the control's OnChanged fires
    bool Error = false;    // a number was out of its limits and was clamped: OnError fires
    bool Modified = false; // the edit's modified flag
};

// The placeholder words of a spool attribute and the codes stored for them
// ("*FILENAME" is stored as "&F").
struct TSpoolToken {
    std::string_view Code;
    std::string_view Word;
};
inline constexpr TSpoolToken SPOOL_TOKENS[] = {
    {"&C", "*CODE"}, {"&F", "*FILENAME"}, {"&U", "*USERPRF"}, {"&f", "*FORMTYPE"}, {"&u", "*USERDATA"},
};
// The word shown for a stored value (the value itself when it is no code).
std::string SpoolWordOf(std::string_view Stored);
// The value stored for a shown text (a word in any case becomes its code).
std::string SpoolCodeOf(std::string_view Shown);

// A one-line text setting: the text edits, the masked edit, the placeholder
// combo and the password edit.
class TTextSetting {
public:
    enum TStore {
        tsPlain,       // the text as it stands
        tsSpoolToken,  // placeholder words shown, their codes stored
        tsCrypt,       // scrambled; a value that does not unscramble reads as empty
        tsZipPassword, // scrambled, but an older plain value is read and scrambled at the next save
    };
    explicit TTextSetting(TStore Store = tsPlain) : FStore(Store) {}
    void SetStore(TStore Store) { FStore = Store; }

    bool Quoted = false; // a read value holding a blank is shown in single quotes
    const std::string& Value() const { return FValue; }
    const std::string& Default() const { return FDefault; }
    bool Changed() const { return FChanged; }
    void FSetChanged(bool Value) { FChanged = Value; }
    // Reads the key; the text to show.
    std::string Read(const TPinFile& File, std::string_view Section, std::string_view Key,
                     std::string_view Default);
    // The exit validation of the shown text, which may be replaced (an
    // emptied field shows the default again). Bare: the shown text without
    // the literals of an input mask, which decides whether the field is empty.
    TSettingExit Exit(std::string& Shown, std::string_view Bare);
    TSettingExit Exit(std::string& Shown) { return Exit(Shown, std::string(Shown)); }
    // Write: a changed value is written, or deleted when it equals the
    // default; WriteForce writes it whatever it is. Run Exit first.
    void Write(TPinFile& File);
    void WriteForce(TPinFile& File);

private:
    void Store(TPinFile& File) const;

    TStore FStore;
    std::string FSection, FKey;
    std::string FValue, FDefault, FValueRead;
    bool FChanged = false;
    bool FPlainStored = false; // tsZipPassword: the file holds the password in plain text
};

// A whole-number setting (TIntEdit).
class TIntSetting {
public:
    int Value = 0;
    int Default = 0;
    int Min = 0;
    int Max = 99999;
    // The longest text that can be typed; 0 for no limit.
    int MaxLength = 0;
    bool Changed() const { return FChanged; }
    void FSetChanged(bool Value) { FChanged = Value; }

    // Sets the limits; MaxLength grows to the length of their decimal texts.
    void SetLimits(int NewMin, int NewMax);
    // Reads the key (Default truncated toward zero); the text to show. No
    // limit applies here: a stored value outside them shows as stored.
    std::string Read(const TPinFile& File, std::string_view Section, std::string_view Key, float Default);
    // Whether a typed character goes into the field holding Text.
    bool KeyAccepted(char Key, std::string_view Text) const;
    // Cleans, reads and clamps the shown text, which becomes the value's text.
    TSettingExit Exit(std::string& Shown);
    void Write(TPinFile& File);
    void WriteForce(TPinFile& File);

private:
    std::string FSection, FKey;
    int FValueRead = 0;
    bool FChanged = false;
};

// A real setting (TFloatEdit), kept in file units (points) and shown in a
// display unit: shown = Value / Scale. All values are single precision and
// compared exactly.
class TFloatSetting {
public:
    static constexpr std::string_view DefaultFormat = "####0.00##;-####0.00";

    float Value() const { return FValue; }
    float Default = 0;
    float Scale() const { return FScale; }
    float Min = 0;
    float Max = 100000;
    std::string Format{DefaultFormat};
    // The decimal separator of the user's locale, taken like "." when typed.
    char LocaleSeparator = '.';
    bool Changed() const { return FChanged; }
    void FSetChanged(bool Value) { FChanged = Value; }

    // The text that shows the value in display units.
    std::string Shown() const;
    // Set the value or the scale; the text to show. What was read and the
    // changed state stay as they were.
    std::string FSetValue(float V);
    std::string FSetScale(float S);
    void SetLimits(float NewScale, float NewMin, float NewMax);
    std::string Read(const TPinFile& File, std::string_view Section, std::string_view Key, float Default);
    bool KeyAccepted(char Key, std::string_view Text) const;
    // Runs only when the user modified the text (Modified) since it was last
    // shown or validated; a text that is no number after cleaning ("-",
    // ".") counts as 0.
    TSettingExit Exit(std::string& Shown, bool Modified);
    void Write(TPinFile& File);
    void WriteForce(TPinFile& File);

private:
    std::string FSection, FKey;
    float FValue = 0;
    float FScale = 1;
    float FValueRead = 0;
    bool FChanged = false;
};

// A drop-down list whose stored value is the item index (TTextBox).
class TBoxSetting {
public:
    int DftIndex = 0;
    int Index() const { return FIndex; }
    bool Changed = false;

    // Reads the key; the index to select, -1 when it selects none of ItemCount items.
    int Read(const TPinFile& File, std::string_view Section, std::string_view Key, int DefaultIndex,
             int ItemCount);
    // The user selected Index; sets Changed.
    void Select(int NewIndex);
    // An index set by the program, which counts as no change.
    void Show(int NewIndex) { FIndex = NewIndex; }
    void Write(TPinFile& File);
    void WriteForce(TPinFile& File);

private:
    std::string FSection, FKey;
    int FIndex = 0;
    int FIndexRead = 0;
};

// A multi-line text kept as numbered keys Key01 to Key99 (TTextMemo).
class TMemoSetting {
public:
    bool UrlEncode = false;
    const TStringList& LinesRead() const { return FLinesRead; }

    TStringList Read(const TPinFile& File, std::string_view Section, std::string_view Key);
    // Drops the trailing blank lines of Lines (the memo's), then compares
    // with what was read, both trimmed as one text.
    bool Changed(TStringList& Lines) const;
    void Write(TPinFile& File, TStringList& Lines);
    void WriteForce(TPinFile& File, TStringList& Lines);

private:
    std::string FSection, FKey;
    TStringList FLinesRead;
};

// Deletes every line that is exactly empty.
void RemoveEmptyLines(TStringList& Lines);
// Deletes lines from the end while they are blank after trimming.
void RemoveTrailingLines(TStringList& Lines);

// The printer a key names (TPrintBox): the stored value is the printer's name.
class TPrintSetting {
public:
    const std::string& ValueRead() const { return FValueRead; }
    std::string Read(const TPinFile& File, std::string_view Section, std::string_view Key);
    bool Changed(std::string_view Shown) const { return Shown != FValueRead; }
    // Writes the shown name when it differs from what was read; the empty
    // item deletes the key.
    void Write(TPinFile& File, std::string_view Shown);

private:
    std::string FSection, FKey;
    std::string FValueRead;
};

// The items of an image list (TImageBox): an empty first item, NullEntry
// when given, the plain files of Directory whose extension (with its dot,
// without regard to case) is in the comma list Filter, in byte order of
// their names, shown with or without their extension, and BookEntry last
// when given and not listed yet (without regard to case).
TStringList ImageBoxItems(const std::string& Directory, std::string_view Filter, bool ShowExt,
                          std::string_view NullEntry, std::string_view BookEntry);

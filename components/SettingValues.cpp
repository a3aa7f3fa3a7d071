/*
 * Implements the widget-free rules of the setting controls: reading one key of a TPinFile, the
 * exit validation that turns the shown text into a value, and the save that writes, deletes or
 * leaves the key. The text, number and box settings remember the section and key from Read, the
 * value read and a changed flag. Exit or Select sets the flag by comparing with the value read,
 * and Write or WriteForce clears it and makes the current value the new value read, so Read must
 * come first. WriteChanged holds the save rule these share. The file also maps spool placeholder
 * words to codes, words the refusal for characters CP1252 lacks, and builds the items of an image
 * list.
 */
#include "components/SettingValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"

namespace fs = std::filesystem;

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The decimal separator of every number the controls show, take and write.
constexpr char DecimalPoint = '.';

// The decimal text of Value; SetLimits uses only its length.
std::string DecimalLengthOf(int Value) { return KvIntText(Value); }

// Keeps the characters of Text that Keep accepts, and a "-" only as the first character.
template <typename TKeep> std::string CleanNumber(std::string_view Text, TKeep Keep) {
    // Keep also gets the text kept so far, so the float cleaning can keep only the first
    // separator. Example: " 1a-2" keeps "12", and "--5" keeps "-5".
    std::string Out;
    for (char C : KvTrim(Text)) {
        if (C == '-' ? !Out.empty() : !Keep(C, Out))
            continue;
        Out += C;
    }
    // Never empty, so callers may read front(); an all-refused text counts as 0.
    return Out.empty() ? "0" : Out;
}

bool IsBlank(std::string_view Line) { return KvTrim(Line).empty(); }

// The save of every control: a changed value is stored, or its key deleted
// when the value equals the default, so readers fall back to the default.
template <typename TStore>
void WriteChanged(TPinFile& File, const std::string& Section, const std::string& Key, bool Changed,
                  bool IsDefault, TStore Store) {
    // With no change the key is left alone, even when it holds the default.
    if (!Changed)
        return;
    if (IsDefault)
        File.DeleteKey(Section, Key);
    else
        Store();
}

} // namespace

std::string TextSettingUnkept(std::u16string_view Text, bool Secret) {
    return TextUnkept(Text, Secret, "a settings file");
}

std::string TextUnkept(std::u16string_view Text, bool Secret, std::string_view Where) {
    const std::u32string Lacked = KvCharsAnsiLacks(Text);
    if (Lacked.empty())
        return {};
    // A password's characters are never named, so no part of it shows in the box.
    if (Secret)
        return "The password holds a character that cannot be kept in " + std::string(Where) +
               ": Windows-1252 lacks it. The password was not taken.";
    return KvLackedRefusal(Lacked, Where) + ". The text was not taken.";
}

// Codes compare with case, so "&f" shows as "*FORMTYPE" and "&F" as "*FILENAME"; any other stored
// text shows as it stands.
std::string SpoolWordOf(std::string_view Stored) {
    for (const TSpoolToken& T : SPOOL_TOKENS)
        if (Stored == T.Code)
            return std::string(T.Word);
    return std::string(Stored);
}

std::string SpoolCodeOf(std::string_view Shown) {
    // Upper-casing the words keeps "*FORMTYPE" and "*FILENAME" apart from
    // their codes, which differ only in case ("&f", "&F").
    for (const TSpoolToken& T : SPOOL_TOKENS)
        if (KvUpper(Shown) == T.Word)
            return std::string(T.Code);
    // A text that is no placeholder word is stored as typed, its case kept.
    return std::string(Shown);
}

// --- TTextSetting

std::string TTextSetting::Read(const TPinFile& File, std::string_view Section, std::string_view Key,
                               std::string_view Default) {
    FSection = Section;
    FKey = Key;
    // Reset so a plain password found by an earlier Read is not scrambled for another key.
    FPlainStored = false;
    switch (FStore) {
    case tsCrypt:
        // A password scrambled with another installation's key cannot be
        // shown: the edit starts empty, and saving a new one replaces it.
        try {
            FValue = File.ReadCrypt(Section, Key, Default);
        } catch (const KvError&) {
            FValue.clear();
        }
        break;
    case tsZipPassword:
        FValue = ReadZipPassword(File, Section, Key, Default);
        // Noted so Write scrambles the plain password even when the user changes nothing.
        FPlainStored = IsPlainZipPassword(File, Section, Key);
        break;
    default: {
        const std::string Stored = File.ReadString(Section, Key, Default);
        // A key that exists but is empty also shows the default.
        FValue = Stored.empty() ? std::string(Default) : Stored;
        if (FStore == tsSpoolToken)
            FValue = SpoolWordOf(FValue);
    }
    }
    // Example: "my file" shows as "'my file'"; the quotes are part of the value read, so an
    // untouched quoted text is no change.
    if (Quoted && FValue.find(' ') != std::string::npos)
        FValue = "'" + FValue + "'";
    FDefault = KvTrim(Default);
    // Comparisons ignore blanks around the value, so padding alone is never a change.
    FValueRead = KvTrim(FValue);
    FChanged = false;
    return FValue;
}

TSettingExit TTextSetting::Exit(std::string& Shown, std::string_view Bare) {
    TSettingExit R;
    // A setting with a default cannot be emptied: the default shows again.
    if (!FDefault.empty() && KvTrim(Bare).empty()) {
        Shown = FDefault;
        FValue = KvTrim(Shown);
        R.Fired = true;
    }
    const std::string_view Trimmed = KvTrim(Shown);
    if (Trimmed != FValue) {
        R.Modified = true;
        FValue = Trimmed;
        R.Fired = true;
    }
    // Fired and FChanged differ: typing the read value back fires OnChanged but clears the change.
    FChanged = FValue != FValueRead;
    return R;
}

void TTextSetting::Store(TPinFile& File) const {
    switch (FStore) {
    case tsCrypt:
    case tsZipPassword: File.WriteCrypt(FSection, FKey, FValue); break;
    // The shown word goes back to its code, so "*filename" is stored as "&F".
    case tsSpoolToken: File.WriteString(FSection, FKey, SpoolCodeOf(FValue)); break;
    default: File.WriteString(FSection, FKey, FValue);
    }
}

void TTextSetting::Write(TPinFile& File) {
    WriteChanged(File, FSection, FKey, FChanged, FValue == FDefault, [&] { Store(File); });
    // A password an older version kept in plain text is scrambled now.
    if (!FChanged && FPlainStored)
        Store(File);
    // The value just saved is the new baseline, so a second Write with no edit writes nothing.
    FValueRead = FValue;
    FChanged = false;
    FPlainStored = false;
}

void TTextSetting::WriteForce(TPinFile& File) {
    // Unlike Write, a value equal to the default is written, not deleted.
    Store(File);
    FValueRead = FValue;
    FChanged = false;
    FPlainStored = false;
}

// --- TIntSetting

void TIntSetting::SetLimits(int NewMin, int NewMax) {
    Min = NewMin;
    Max = NewMax;
    // MaxLength only grows: with Min 0 and Max 99999 the texts are 1 and 5 long, so it becomes at
    // least 5.
    MaxLength = std::max({MaxLength, static_cast<int>(DecimalLengthOf(Min).size()),
                          static_cast<int>(DecimalLengthOf(Max).size())});
}

std::string TIntSetting::Read(const TPinFile& File, std::string_view Section, std::string_view Key,
                              float NewDefault) {
    FSection = Section;
    FKey = Key;
    // Toward zero: 2.9 gives 2 and -2.9 gives -2.
    const int D = static_cast<int>(std::trunc(NewDefault));
    Value = File.ReadInteger(Section, Key, D);
    Default = D;
    FValueRead = Value;
    FChanged = false;
    return KvIntText(Value);
}

bool TIntSetting::KeyAccepted(char Key, std::string_view Text) const {
    // Only one sign and only when negatives are allowed; its position is settled by CleanNumber,
    // which drops a "-" that is not first.
    if (Key == '-')
        return Min < 0 && Text.find('-') == std::string_view::npos;
    return IsDigit(Key);
}

TSettingExit TIntSetting::Exit(std::string& Shown) {
    TSettingExit R;
    const std::string S = CleanNumber(Shown, [](char C, const std::string&) { return IsDigit(C); });
    const bool Negative = S.front() == '-';
    const std::string_view Digits = std::string_view(S).substr(Negative ? 1 : 0);
    int V = 0;
    // Only digits are left; a number too long for 32 bits counts as 0.
    if (std::from_chars(Digits.data(), Digits.data() + Digits.size(), V).ec != std::errc())
        V = 0;
    if (Negative)
        V = -V;
    // Example: Min 1, Max 10, typed "25" gives 10 and OnError.
    if (V < Min || V > Max) {
        V = V < Min ? Min : Max;
        R.Error = true;
    }
    // The shown text is always rewritten, so "007" shows as "7" even though the value stays 7.
    Shown = KvIntText(V);
    if (V != Value) {
        Value = V;
        R.Modified = true;
        R.Fired = true;
    }
    FChanged = Value != FValueRead;
    return R;
}

void TIntSetting::Write(TPinFile& File) {
    WriteChanged(File, FSection, FKey, FChanged, Value == Default,
                 [&] { File.WriteString(FSection, FKey, KvIntText(Value)); });
    FValueRead = Value;
    FChanged = false;
}

void TIntSetting::WriteForce(TPinFile& File) {
    File.WriteString(FSection, FKey, KvIntText(Value));
    FValueRead = Value;
    FChanged = false;
}

// --- TFloatSetting

std::string TFloatSetting::Shown() const {
    // Example: 72 points with Scale 72 shows 1 in display units.
    const float Inverse = 1.0f / FScale;
    const float X = FValue * Inverse;
    return KvFormatFloat(X, Format);
}

std::string TFloatSetting::FSetValue(float V) {
    FValue = V;
    return Shown();
}

std::string TFloatSetting::FSetScale(float S) {
    FScale = S;
    return Shown();
}

void TFloatSetting::SetLimits(float NewScale, float NewMin, float NewMax) {
    FScale = NewScale;
    Min = NewMin;
    Max = NewMax;
}

std::string TFloatSetting::Read(const TPinFile& File, std::string_view Section, std::string_view Key,
                                float NewDefault) {
    FSection = Section;
    FKey = Key;
    FValue = File.ReadFloat(Section, Key, NewDefault);
    Default = NewDefault;
    FValueRead = FValue;
    FChanged = false;
    return Shown();
}

bool TFloatSetting::KeyAccepted(char Key, std::string_view Text) const {
    if (Key == DecimalPoint || Key == LocaleSeparator)
        return Text.find(DecimalPoint) == std::string_view::npos &&
               Text.find(LocaleSeparator) == std::string_view::npos;
    if (Key == '-')
        return Min < 0 && Text.find('-') == std::string_view::npos;
    return IsDigit(Key);
}

TSettingExit TFloatSetting::Exit(std::string& ShownText, bool Modified) {
    TSettingExit R;
    // An untouched text is never taken back, so the formatted text of a read value does not
    // replace the value itself.
    if (!Modified)
        return R;
    // "29,7" typed in a locale that writes it so is 29.7, never 297.
    std::string Typed = ShownText;
    if (LocaleSeparator != DecimalPoint)
        std::replace(Typed.begin(), Typed.end(), LocaleSeparator, DecimalPoint);
    // Only the first separator stays: "1.2.3" becomes "1.23".
    const std::string S = CleanNumber(Typed, [](char C, const std::string& Kept) {
        return IsDigit(C) || (C == DecimalPoint && Kept.find(DecimalPoint) == std::string::npos);
    });
    // What is left is a number but for a lone sign or separator, which counts as 0.
    float X = 0;
    const auto Parsed = KvParseDouble(S);
    if (Parsed)
        X = static_cast<float>(*Parsed);
    const float Inverse = 1.0f / FScale;
    const float Scaled = X * FScale;
    // Min and Max are in file units, so the typed value is scaled before the check. Example: Scale
    // 72, Max 100000, typed 2000 gives 144000, clamped to about 1388.9 shown.
    if (Scaled < Min || Scaled > Max) {
        X = Inverse * (Scaled < Min ? Min : Max);
        R.Error = true;
    }
    ShownText = KvFormatFloat(X, Format);
    // Stored in file units; the exact float compare below decides the change.
    const float NewValue = X * FScale;
    if (NewValue != FValue) {
        FValue = NewValue;
        R.Modified = true;
        R.Fired = true;
    }
    FChanged = FValue != FValueRead;
    return R;
}

void TFloatSetting::Write(TPinFile& File) {
    WriteChanged(File, FSection, FKey, FChanged, FValue == Default,
                 [&] { File.WriteFloat(FSection, FKey, Format, FValue); });
    FValueRead = FValue;
    FChanged = false;
}

void TFloatSetting::WriteForce(TPinFile& File) {
    File.WriteFloat(FSection, FKey, Format, FValue);
    FValueRead = FValue;
    FChanged = false;
}

// --- TBoxSetting

int TBoxSetting::Read(const TPinFile& File, std::string_view Section, std::string_view Key, int DefaultIndex,
                      int ItemCount) {
    FSection = Section;
    FKey = Key;
    const int Stored = File.ReadInteger(Section, Key, DefaultIndex);
    // An index that selects no item leaves the list without selection.
    FIndex = Stored >= 0 && Stored < ItemCount ? Stored : -1;
    DftIndex = DefaultIndex;
    FIndexRead = FIndex;
    Changed = false;
    return FIndex;
}

void TBoxSetting::Select(int NewIndex) {
    FIndex = NewIndex;
    // Selecting the item read again clears the change.
    Changed = FIndex != FIndexRead;
}

void TBoxSetting::Write(TPinFile& File) {
    WriteChanged(File, FSection, FKey, Changed, FIndex == DftIndex,
                 [&] { File.WriteInteger(FSection, FKey, FIndex); });
    FIndexRead = FIndex;
    Changed = false;
}

void TBoxSetting::WriteForce(TPinFile& File) {
    File.WriteInteger(FSection, FKey, FIndex);
    FIndexRead = FIndex;
    Changed = false;
}

// --- TMemoSetting

void RemoveEmptyLines(TStringList& Lines) {
    // A line of blanks is not exactly empty and stays.
    std::erase_if(Lines, [](const std::string& Line) { return Line.empty(); });
}

void RemoveTrailingLines(TStringList& Lines) {
    while (!Lines.empty() && IsBlank(Lines.back()))
        Lines.pop_back();
}

TStringList TMemoSetting::Read(const TPinFile& File, std::string_view Section, std::string_view Key) {
    FSection = Section;
    FKey = Key;
    FLinesRead.clear();
    File.ReadLines(FLinesRead, Section, Key, UrlEncode);
    return FLinesRead;
}

bool TMemoSetting::Changed(TStringList& Lines) const {
    // Lines is the caller's list and loses its trailing blank lines here, even though the method
    // is const.
    RemoveTrailingLines(Lines);
    // Joined and trimmed as one text, so shown {"a", " "} against read {"a"} is no change.
    return KvTrim(KvJoinLines(Lines, "\r\n", KvEmptyLines::EndsLast)) !=
           KvTrim(KvJoinLines(FLinesRead, "\r\n", KvEmptyLines::EndsLast));
}

void TMemoSetting::Write(TPinFile& File, TStringList& Lines) {
    if (Changed(Lines)) {
        WriteForce(File, Lines);
        return;
    }
    // An unchanged memo still takes its shown lines as the baseline, without writing.
    FLinesRead = Lines;
}

void TMemoSetting::WriteForce(TPinFile& File, TStringList& Lines) {
    RemoveTrailingLines(Lines);
    FLinesRead = Lines;
    File.WriteLines(Lines, FSection, FKey, UrlEncode);
}

// --- TPrintSetting

std::string TPrintSetting::Read(const TPinFile& File, std::string_view Section, std::string_view Key) {
    FSection = Section;
    FKey = Key;
    // A missing key reads as no printer, the empty item.
    FValueRead = File.ReadString(Section, Key, "");
    return FValueRead;
}

void TPrintSetting::Write(TPinFile& File, std::string_view Shown) {
    if (!Changed(Shown))
        return;
    // The printer setting has no default: only the empty item deletes the key.
    if (Shown.empty())
        File.DeleteKey(FSection, FKey);
    else
        File.WriteString(FSection, FKey, Shown);
    FValueRead = Shown;
}

// --- image lists

TStringList ImageBoxItems(const std::string& Directory, std::string_view Filter, bool ShowExt,
                          std::string_view NullEntry, std::string_view BookEntry) {
    const TStringList Extensions = ParseCommaList(Filter);
    TStringList Files;
    std::error_code Ec;
    // The error_code form ends the loop on a missing or unreadable directory, listing no files
    // instead of throwing.
    for (fs::directory_iterator It(Directory, Ec), End; !Ec && It != End; It.increment(Ec)) {
        const std::string Name = It->path().filename().string();
        // The extension starts at the last dot: "a.tar.gz" has ".gz"; a name without a dot is
        // skipped.
        const size_t Dot = Name.rfind('.');
        if (Dot == std::string::npos || !KvFileExists(It->path().string()))
            continue;
        // The extension keeps its dot, so Filter entries must carry it too (".png").
        const std::string_view Extension = std::string_view(Name).substr(Dot);
        const bool Wanted = std::any_of(Extensions.begin(), Extensions.end(),
                                        [&](const std::string& E) { return KvSameText(E, Extension); });
        if (Wanted)
            Files.push_back(ShowExt ? Name : Name.substr(0, Dot));
    }
    std::sort(Files.begin(), Files.end());

    TStringList Items{std::string()};
    if (!NullEntry.empty())
        Items.emplace_back(NullEntry);
    Items.insert(Items.end(), Files.begin(), Files.end());
    // Every item counts here, the empty one and NullEntry included, compared without regard to
    // case.
    const bool Listed = std::any_of(Items.begin(), Items.end(),
                                    [&](const std::string& I) { return KvSameText(I, BookEntry); });
    if (!BookEntry.empty() && !Listed)
        Items.emplace_back(BookEntry);
    return Items;
}

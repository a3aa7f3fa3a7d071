#include "settings/IniCheck.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "settings/AnsiText.h"
#include "settings/ExtraSpec.h"
#include "settings/IniDesc.h"
#include "settings/IniHelp.h"
#include "settings/IniWindowKeys.h"
#include "settings/TextLines.h"

namespace {

// A key a reader asks for, and the kind of value it reads ("integer",
// "boolean", "float", "lines", ...; empty where no reader of this library
// says).
struct TKnownKey {
    std::string Section, Key, Kind, Default;
};

struct TKnownKeys {
    std::vector<TKnownKey> Keys;
    // Sections whose keys belong to their program alone (window states).
    std::vector<std::string_view> OwnSections;
};

// The keys of the settings file: what the settings reader reads, and what
// only the desktop programs read.
TKnownKeys SettingsKnownKeys() {
    TKnownKeys Out;
    for (const TSettingsKey& K : SettingsKeys())
        if (K.Read || (K.Help && K.Help->Takes == TKeyTakes::Desktop))
            Out.Keys.push_back({K.Section, K.Key, K.Kind, K.Default});
    Out.OwnSections = {IniWindows::StatusForm, IniWindows::LoggerForm};
    return Out;
}

// The keys of a markup: the reference's markup keys (with the kinds the
// settings reader gives the same keys), and the overlay and extraction
// sections as their specs read them.
TKnownKeys MarkupKnownKeys() {
    TKnownKeys Out;
    for (const TSettingsKey& K : SettingsKeys())
        if (K.Help && K.Help->InMarkup && K.Section != ExtractSections)
            Out.Keys.push_back({K.Section, K.Key, K.Read ? K.Kind : std::string(), ""});
    std::vector<TPinFile::TKeyRead> Reads;
    const TPinFile Empty = TPinFile::FromText("");
    Empty.RecordReads(&Reads);
    for (int Index = 0; Index < GraphSpecCount; ++Index)
        TGraphSpec().Read(Empty, Index, "");
    for (int Index = 0; Index < ExtraSpecCount; ++Index)
        TExtraSpec().Read(Empty, Index);
    Empty.RecordReads(nullptr);
    for (const TPinFile::TKeyRead& R : Reads)
        Out.Keys.push_back({R.Section, R.Ident, R.Kind, ""});
    return Out;
}

const TKnownKeys& Known(bool Markup) {
    static const TKnownKeys Settings = SettingsKnownKeys();
    static const TKnownKeys Markups = MarkupKnownKeys();
    return Markup ? Markups : Settings;
}

// Key of a multi-line value: Ident followed by two digits, 01 to 99.
bool IsLineKey(std::string_view Key, std::string_view Ident) {
    if (Key.size() != Ident.size() + 2 || !KvSameText(Key.substr(0, Ident.size()), Ident))
        return false;
    const char Tens = Key[Ident.size()], Ones = Key[Ident.size() + 1];
    return Tens >= '0' && Tens <= '9' && Ones >= '0' && Ones <= '9' && (Tens != '0' || Ones != '0');
}

const TKnownKey* FindKey(const TKnownKeys& Keys, std::string_view Section, std::string_view Key) {
    for (const TKnownKey& K : Keys.Keys) {
        if (!KvSameText(K.Section, Section))
            continue;
        if (K.Kind == "lines" ? IsLineKey(Key, K.Key) : KvSameText(K.Key, Key))
            return &K;
    }
    return nullptr;
}

bool SectionKnown(const TKnownKeys& Keys, std::string_view Section) {
    for (const TKnownKey& K : Keys.Keys)
        if (KvSameText(K.Section, Section))
            return true;
    return false;
}

bool OwnSection(const TKnownKeys& Keys, std::string_view Section) {
    for (const std::string_view Own : Keys.OwnSections)
        if (KvSameText(Own, Section))
            return true;
    return false;
}

// The whole-number key has a range of its own (CheckedRanges).
std::optional<TCheckedRange> RangeOf(std::string_view Section, std::string_view Key) {
    for (const TCheckedRange& R : CheckedRanges())
        if (KvSameText(R.Section, Section) && KvSameText(R.Ident, Key))
            return R;
    return std::nullopt;
}

// What a value of Kind must be, for people; empty for a kind not checked.
std::string_view KindWords(std::string_view Kind) {
    if (Kind == "boolean")
        return "a flag (0 or 1)";
    if (Kind == "integer")
        return "a whole number";
    if (Kind == "float")
        return "a number";
    return {};
}

// The stored value does not convert to Kind, so the reader takes its
// default: the reader is asked twice with two different defaults, and only
// a value that converts gives the same answer both times.
bool Unreadable(const TPinFile& File, std::string_view Section, std::string_view Key, std::string_view Kind) {
    if (Kind == "boolean" || Kind == "integer")
        return File.ReadInteger(Section, Key, INT_MIN) == INT_MIN &&
               File.ReadInteger(Section, Key, INT_MAX) == INT_MAX;
    if (Kind == "float")
        return File.ReadFloat(Section, Key, -1.5f) == -1.5f && File.ReadFloat(Section, Key, 2.5f) == 2.5f;
    return false;
}

// The mistake of the value of a known key, without its range.
std::string KindMistake(const TPinFile& File, const TKnownKey& K, std::string_view Section,
                        std::string_view Key, bool Markup) {
    // An empty value stands for the default.
    const std::string_view Words = KindWords(K.Kind);
    if (Words.empty() || KvTrim(File.ReadString(Section, Key, "")).empty() ||
        !Unreadable(File, Section, Key, K.Kind))
        return {};
    const std::string Head =
        fmt::format("[{}] {}={} is not {}", Section, Key, File.ReadString(Section, Key, ""), Words);
    if (Markup)
        return Head + "; the markup's key is passed over.";
    return fmt::format("{}; the default {} is used.", Head, K.Default.empty() ? "(empty)" : K.Default);
}

// A markup's password that this installation's key cannot read (scrambled
// with another installation's key, or damaged) fails every job of the
// markup.
std::string SecretMistake(const TPinFile& File, std::string_view Section, std::string_view Key) {
    try {
        File.ReadCrypt(Section, Key, "");
    } catch (const KvError& E) {
        return E.Text() + " The jobs of this markup fail until the password is entered again.";
    }
    return {};
}

// How many lines of a section's keys name Key.
size_t KeyLines(const TStringList& Keys, std::string_view Key) {
    return static_cast<size_t>(
        std::count_if(Keys.begin(), Keys.end(), [&](const std::string& K) { return KvSameText(K, Key); }));
}

// A key written more than once: the first line is the one in force. A
// password's value stays out of the text, which goes to the log.
std::string DuplicateMistake(const TPinFile& File, std::string_view Section, std::string_view Key,
                             size_t Lines) {
    const TIniDescField* Field = FindIniField(Section, Key);
    const bool Secret = Field && Field->Shown != TIniShown::Value;
    const std::string Used = Secret
                                 ? std::string("the first")
                                 : fmt::format("the first, {}={},", Key, File.ReadString(Section, Key, ""));
    return fmt::format("[{}] {} is written {} times; {} is used and the others are passed over.", Section,
                       Key, Lines, Used);
}

// A key's value as a mistake may show it: a password's stays out of the
// text, which goes to the log.
std::string ShownEntry(std::string_view Section, std::string_view Entry) {
    const size_t Eq = Entry.find('=');
    const std::string_view Key = Entry.substr(0, Eq);
    const TIniDescField* Field = FindIniField(Section, Key);
    return Field && Field->Shown != TIniShown::Value ? std::string(Key) : std::string(Entry);
}

// The keys, as "key=value", of the sections named Section after the first:
// with the first erased from a copy of the file, the next is the first.
TStringList ShadowedKeys(const TPinFile& File, std::string_view Section, size_t Times) {
    TPinFile Rest = TPinFile::FromText(File.Text());
    TStringList Out;
    for (size_t Later = 1; Later < Times; ++Later) {
        Rest.EraseSection(Section);
        for (std::string& Entry : Rest.ReadSectionValues(Section))
            if (Entry.find('=') != std::string::npos)
                Out.push_back(std::move(Entry));
    }
    return Out;
}

// How many sections of the file are named Section.
size_t SectionCount(const TStringList& Sections, std::string_view Section) {
    return static_cast<size_t>(std::count_if(Sections.begin(), Sections.end(),
                                             [&](const std::string& S) { return KvSameText(S, Section); }));
}

// A section written more than once: every reader finds the first alone, so
// each key of the later ones is passed over, also a key the first lacks
// (which keeps its default) or one the first has (whose first value holds).
std::string SectionTwiceMistake(const TPinFile& File, std::string_view Section, size_t Times) {
    const TStringList Later = ShadowedKeys(File, Section, Times);
    if (Later.empty())
        return fmt::format("[{}] is written {} times; only the first [{}] is read, and the later ones hold "
                           "no key.",
                           Section, Times, Section);
    TStringList Shown;
    for (const std::string& Entry : Later)
        Shown.push_back(ShownEntry(Section, Entry));
    return fmt::format("[{}] is written {} times; only the first [{}] is read, and the keys of the later "
                       "ones are passed over: {} (where the first has the key, its value holds; where it "
                       "lacks it, the default). Join them into one section.",
                       Section, Times, Section, KvJoinLines(Shown, ", "));
}

TStringList FileMistakes(const TPinFile& File, bool Markup) {
    const TKnownKeys& Keys = Known(Markup);
    const std::string_view Where = Markup ? "a markup" : "the settings";
    TStringList Out;
    TStringList SectionsSeen;
    const TStringList Sections = File.ReadSections();
    for (const std::string& Section : Sections) {
        // A section written again is named once, where it first stands.
        if (std::any_of(SectionsSeen.begin(), SectionsSeen.end(),
                        [&](const std::string& S) { return KvSameText(S, Section); }))
            continue;
        SectionsSeen.push_back(Section);
        if (OwnSection(Keys, Section))
            continue;
        if (!SectionKnown(Keys, Section)) {
            Out.push_back(fmt::format("[{}] is no section of {}; nobody reads its keys.", Section, Where));
            continue;
        }
        if (const size_t Times = SectionCount(Sections, Section); Times > 1)
            Out.push_back(SectionTwiceMistake(File, Section, Times));
        const TStringList SectionKeys = File.ReadSection(Section);
        std::vector<std::string> Seen;
        for (const std::string& Key : SectionKeys) {
            // The first line of a key is the one read; a later one is named
            // once, as the duplicate it is, with the value in force.
            if (std::any_of(Seen.begin(), Seen.end(),
                            [&](const std::string& S) { return KvSameText(S, Key); }))
                continue;
            Seen.push_back(Key);
            if (const size_t Lines = KeyLines(SectionKeys, Key); Lines > 1)
                Out.push_back(DuplicateMistake(File, Section, Key, Lines));
            const TKnownKey* K = FindKey(Keys, Section, Key);
            if (!K) {
                const bool OtherKind = FindKey(Known(!Markup), Section, Key) != nullptr;
                Out.push_back(
                    OtherKind && !Markup
                        ? fmt::format("[{}] {} is read from markups only; nobody reads it here.", Section,
                                      Key)
                        : fmt::format("[{}] {} is no key of {}; nobody reads it.", Section, Key, Where));
                continue;
            }
            // The checked ranges are named by the settings' own check.
            if (!Markup && RangeOf(Section, Key))
                continue;
            if (std::string Mistake = KindMistake(File, *K, Section, Key, Markup); !Mistake.empty())
                Out.push_back(std::move(Mistake));
            // The settings name their own passwords as they read them.
            if (Markup && K->Kind == "scrambled")
                if (std::string Mistake = SecretMistake(File, Section, Key); !Mistake.empty())
                    Out.push_back(std::move(Mistake));
        }
    }
    return Out;
}

} // namespace

TStringList SettingsFileMistakes(const TPinFile& File) { return FileMistakes(File, false); }

TStringList MarkupFileMistakes(const TPinFile& File) { return FileMistakes(File, true); }

std::string SettingsValueMistake(std::string_view Section, std::string_view Key, std::string_view Value,
                                 bool Markup) {
    const TKnownKey* K = FindKey(Known(Markup), Section, Key);
    if (!K || KvTrim(Value).empty())
        return {};
    const std::string_view Words = KindWords(K->Kind);
    const TPinFile File = TPinFile::FromText(fmt::format("[{}]\r\n{}={}\r\n", Section, Key, Value));
    if (!Words.empty() && Unreadable(File, Section, Key, K->Kind))
        return fmt::format("[{}] {}={} is not {}.", Section, Key, Value, Words);
    if (Markup)
        return {};
    // A number outside a range that only defaults it is named when the
    // settings are read; one that keeps the service from starting is refused.
    if (const auto Range = RangeOf(Section, Key); Range && Range->Refuses) {
        const auto Number = KvParseInt(KvTrim(Value));
        if (!Number || *Number < Range->Min || *Number > Range->Max)
            return fmt::format("[{}] {}={} is not a whole number from {} to {}.", Section, Key, Value,
                               Range->Min, Range->Max);
    }
    return {};
}

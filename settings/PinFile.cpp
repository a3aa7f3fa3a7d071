/*
 * Reads an INI-style file into an ordered model that keeps every line, so writing it back changes
 * only what was set. Parse splits the text into preamble lines and sections whose entries remember
 * their raw text. Every typed Read and Write method goes through FindSection, FindEntry and
 * WriteString, and Text and Bytes render the model again. Files that IsEditedFile names are
 * decoded as edited text and encoded back in the form they came in; all others keep their bytes.
 * When FReads is set, each typed read records its section, key, kind and default once.
 */
#include "settings/PinFile.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/CryptBase.h"
#include "settings/TextLines.h"

namespace {

// "<Ident>01" .. "<Ident>99": the keys of a multi-line value.
std::string LineKey(std::string_view Ident, int N) { return fmt::format("{}{:02}", Ident, N); }

// Bytes no editor writes into a text in a single-byte code page: a UTF-16
// file (a "Unicode" text of Windows editors) opens with its byte-order
// mark, and it and every binary file hold NUL bytes.
std::string BinaryFault(std::string_view Bytes) {
    // Both byte orders of the mark are checked. A UTF-16 file is reported by its mark, before the
    // NUL bytes it also holds; the NUL offset reported below is counted from zero.
    for (const std::string_view Mark : {std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")})
        if (Bytes.substr(0, 2) == Mark)
            return fmt::format("it is saved as UTF-16, with the byte-order mark {:02X} {:02X}",
                               static_cast<unsigned char>(Mark[0]), static_cast<unsigned char>(Mark[1]));
    if (const size_t Nul = Bytes.find('\0'); Nul != std::string_view::npos)
        return fmt::format("it holds NUL bytes, the first at offset {}", Nul);
    return {};
}

} // namespace

// An empty name, or a file that cannot be read, gives an empty model without a TextFault.
TPinFile::TPinFile(std::string FileName) : FFileName(std::move(FileName)) {
    if (FFileName.empty())
        return;
    if (auto Bytes = KvReadFile(FFileName))
        Parse(*Bytes);
}

// The object is built with an empty name so that no file is read, and the real name is set before
// Parse, because the decoding Parse chooses depends on IsEditedFile(FFileName).
TPinFile TPinFile::FromText(std::string_view Text, std::string FileName) {
    TPinFile File{std::string()};
    File.FFileName = std::move(FileName);
    File.Parse(Text);
    return File;
}

bool TPinFile::IsEditedFile(std::string_view FileName) {
    // Without a '/', npos + 1 wraps to 0 and the whole text is the name; "a/b/Korvel.ini" gives
    // "Korvel.ini". A name without a dot is never an edited file.
    const std::string_view Name = FileName.substr(FileName.find_last_of('/') + 1);
    const size_t Dot = Name.rfind('.');
    if (Dot == std::string_view::npos)
        return false;
    // The programs' own INI files (window state, the option program's
    // memory of its last markup) keep what the programs wrote, byte for byte.
    return KvSameText(Name, "Korvel.ini") || KvSameText(Name, "Korvel.inx") ||
           KvSameText(Name.substr(Dot), ".mku");
}

std::string TPinFile::ValueInUtf8(std::string_view Value) const {
    // Values of edited files are Windows-1252 text; values of other files go through
    // KvHostTextToUtf8.
    return IsEditedFile(FFileName) ? KvUtf16ToUtf8(KvAnsiToUtf16(Value)) : KvHostTextToUtf8(Value);
}

void TPinFile::Parse(std::string_view Bytes) {
    // A binary fault takes precedence: the edited-text fault fills only an empty TextFault.
    // Parsing goes on either way, so a faulty file still yields a model.
    FTextFault = BinaryFault(Bytes);
    std::string_view Text = Bytes;
    KvEditedText Edited;
    if (IsEditedFile(FFileName)) {
        Edited = KvReadEditedText(Bytes);
        FUtf8 = Edited.Utf8;
        FUnkeptLine = Edited.UnkeptLine;
        if (FTextFault.empty())
            FTextFault = KvEditedTextFault(Edited);
        Text = Edited.Text;
    }
    // Editors save UTF-8 files with a byte-order mark, and some add one to
    // a file that has one already; none is part of the first line, and the
    // text is written back without them.
    constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
    while (Text.substr(0, Utf8Bom.size()) == Utf8Bom)
        Text.remove_prefix(Utf8Bom.size());
    // Current points into FSections. It is taken right after each push_back, since a later
    // push_back may move the sections.
    TSection* Current = nullptr;
    // Blank lines are kept too: they are written back where they stood.
    KvLineReader Reader(Text, KvEmptyLines::EndsLast);
    for (std::string_view RawLine; Reader.Next(RawLine);) {
        const std::string_view Line = KvTrim(RawLine);
        // "[ SMTP ]" names section "SMTP", and its raw header is kept for Text. A repeated name
        // makes a second section, which FindSection never reaches.
        if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
            FSections.push_back(
                {std::string(KvTrim(Line.substr(1, Line.size() - 2))), {}, std::string(RawLine)});
            Current = &FSections.back();
            continue;
        }
        if (!Current) {
            FPreamble.emplace_back(RawLine);
            continue;
        }
        TEntry Entry;
        Entry.Raw = RawLine;
        // Blank lines and lines starting with ';' are notes, and a line without '=' is Bare. Only
        // the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        if (Line.empty() || Line.front() == ';') {
            Entry.Kind = TLine::Note;
        } else if (const size_t Eq = Line.find('='); Eq == std::string_view::npos) {
            Entry.Value = Line;
            Entry.Kind = TLine::Bare;
        } else {
            Entry.Key = KvTrim(Line.substr(0, Eq));
            Entry.Value = KvTrim(Line.substr(Eq + 1));
            Entry.HasKey = true;
            Entry.Kind = TLine::Key;
        }
        Current->Entries.push_back(std::move(Entry));
    }
    // Keys without any section are read by nobody.
    const auto Notes = [](std::string_view Line) {
        const std::string_view Trimmed = KvTrim(Line);
        return Trimmed.empty() || Trimmed.front() == ';';
    };
    // Only preamble lines that are neither blank nor comments make a file without sections faulty;
    // an empty file, or one of comments only, is not.
    if (FTextFault.empty() && FSections.empty() && !std::all_of(FPreamble.begin(), FPreamble.end(), Notes))
        FTextFault = "it has no section line such as [SMTP]";
}

const TPinFile::TSection* TPinFile::FindSection(std::string_view Name) const {
    for (const auto& S : FSections)
        if (KvSameText(S.Name, Name))
            return &S;
    return nullptr;
}

TPinFile::TSection* TPinFile::FindSection(std::string_view Name) {
    return const_cast<TSection*>(static_cast<const TPinFile*>(this)->FindSection(Name));
}

// Keys match without regard to case, and the first entry wins; later duplicates are kept in the
// file but never read.
const TPinFile::TEntry* TPinFile::FindEntry(std::string_view Section, std::string_view Ident) const {
    const TSection* S = FindSection(Section);
    if (!S)
        return nullptr;
    for (const auto& E : S->Entries)
        if (E.HasKey && KvSameText(E.Key, Ident))
            return &E;
    return nullptr;
}

// The first kind and default recorded for a key stay. ReadBool and ReadCrypt note their own kind
// before calling ReadInteger or ReadString, whose nested notes then find the key and add nothing.
void TPinFile::NoteRead(std::string_view Section, std::string_view Ident, std::string_view Kind,
                        std::string_view Default) const {
    for (const TKeyRead& R : *FReads)
        if (KvSameText(R.Section, Section) && KvSameText(R.Ident, Ident))
            return;
    FReads->push_back({std::string(Section), std::string(Ident), std::string(Kind), std::string(Default)});
}

std::string TPinFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const {
    if (FReads)
        NoteRead(Section, Ident, "text", Default);
    const TEntry* E = FindEntry(Section, Ident);
    return E ? E->Value : std::string(Default);
}

void TPinFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
    // The value, a new section's name and a new key all pass through KvBlankControls before they
    // enter the model.
    std::string Clean = KvBlankControls(Value);
    TSection* S = FindSection(Section);
    if (!S) {
        // A new section goes at the end with an empty RawHeader, which Text writes as "[Name]".
        FSections.push_back({KvBlankControls(Section), {}, {}});
        S = &FSections.back();
    }
    for (auto& E : S->Entries)
        if (E.HasKey && KvSameText(E.Key, Ident)) {
            // An unchanged value leaves the entry untouched, so its raw line is written back
            // exactly.
            if (E.Value != Clean)
                E.SetValue(std::move(Clean));
            return;
        }
    // After the section's last entry: the comments and blank lines below it
    // lead to what follows.
    auto Last = S->Entries.end();
    // With entries "a=1", a blank line and ";note", the new key goes right after "a=1".
    while (Last != S->Entries.begin() && !std::prev(Last)->Counts())
        --Last;
    TEntry Entry;
    Entry.Key = KvBlankControls(Ident);
    Entry.Value = std::move(Clean);
    Entry.HasKey = true;
    Entry.Kind = TLine::Key;
    S->Entries.insert(Last, std::move(Entry));
}

int TPinFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const {
    if (FReads)
        NoteRead(Section, Ident, "integer", KvIntText(Default));
    const TEntry* E = FindEntry(Section, Ident);
    if (!E)
        return Default;
    return KvParseInt(E->Value).value_or(Default);
}

void TPinFile::WriteInteger(std::string_view Section, std::string_view Ident, int64_t Value) {
    WriteString(Section, Ident, KvIntText(Value));
}

bool TPinFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
    if (FReads)
        NoteRead(Section, Ident, "boolean", Default ? "1" : "0");
    // Any nonzero integer reads as true, "2" included.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TPinFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

std::string TPinFile::ReadCrypt(std::string_view Section, std::string_view Ident,
                                std::string_view Default) const {
    if (FReads)
        NoteRead(Section, Ident, "scrambled", Default);
    // A missing or empty value gives Default without unscrambling. A label such as "[SMTP]
    // Password" is passed along with the stored text.
    const std::string Stored = ReadString(Section, Ident, "");
    if (Stored.empty())
        return std::string(Default);
    return TCryptBase::Unscramble(Stored, fmt::format("[{}] {}", Section, Ident));
}

void TPinFile::WriteCrypt(std::string_view Section, std::string_view Ident, std::string_view Value) {
    // A fresh TCryptBase scrambles under the process-wide key that UseInstallationKey put in
    // force.
    TCryptBase Crypt;
    Crypt.FSetPlain(Value);
    WriteString(Section, Ident, Crypt.Crypt());
}

float TPinFile::ReadFloat(std::string_view Section, std::string_view Ident, float Default) const {
    if (FReads)
        NoteRead(Section, Ident, "float", KvFloatText(Default));
    const std::string DefaultText = KvFloatText(Default);
    // The default goes in as text, so a missing key parses back to Default. Only the first '.', or
    // failing that the first ',', becomes '.': "3,5" reads as 3.5.
    std::string Text = ReadString(Section, Ident, DefaultText);
    size_t Sep = Text.find('.');
    if (Sep == std::string::npos)
        Sep = Text.find(',');
    if (Sep != std::string::npos)
        Text[Sep] = '.';
    if (auto Value = KvParseDouble(Text))
        return static_cast<float>(*Value);
    return Default;
}

void TPinFile::WriteFloat(std::string_view Section, std::string_view Ident, double Value, int MaxDecimals) {
    // The last argument is never below 2; a MaxDecimals of 0 or 1 is raised.
    WriteString(Section, Ident, KvFloatText(Value, 2, MaxDecimals < 2 ? 2 : MaxDecimals));
}

// Exactly two digits must follow Ident. With "Body", "Body07" gives 7, while "Body7", "Body100"
// and "Body00" give 0, which callers reject through N > 0.
int TPinFile::LineNumberOf(const TEntry& Entry, std::string_view Ident) {
    const std::string_view Key = Entry.Key;
    if (!Entry.HasKey || Key.size() != Ident.size() + 2 || !KvSameText(Key.substr(0, Ident.size()), Ident))
        return 0;
    const char Tens = Key[Ident.size()], Ones = Key[Ident.size() + 1];
    if (Tens < '0' || Tens > '9' || Ones < '0' || Ones > '9')
        return 0;
    return (Tens - '0') * 10 + (Ones - '0');
}

void TPinFile::WriteFloat(std::string_view Section, std::string_view Ident, std::string_view Format,
                          float Value) {
    WriteString(Section, Ident, KvFormatFloat(Value, Format));
}

void TPinFile::ReadLines(TStringList& Lines, std::string_view Section, std::string_view Ident,
                         bool UrlDecode) const {
    if (FReads)
        NoteRead(Section, Ident, "lines", "");
    // One walk over the section finds every numbered key; the first entry
    // of a key wins, as for ReadString.
    std::array<const std::string*, MaxLines + 1> Values{};
    if (const TSection* S = FindSection(Section))
        for (const TEntry& E : S->Entries)
            if (const int N = LineNumberOf(E, Ident); N > 0 && !Values[size_t(N)])
                Values[size_t(N)] = &E.Value;
    const size_t First = Lines.size();
    for (int N = 1; N <= MaxLines; ++N) {
        const std::string& Value = Values[size_t(N)] ? *Values[size_t(N)] : std::string();
        // A missing key gives an empty line so later numbers keep their places: keys 01 and 03
        // give "a", "", "c".
        Lines.push_back(UrlDecode ? UrlDecodeText(Value) : Value);
    }
    // Only empty lines this call added are removed from the end; lines Lines held before are kept.
    while (Lines.size() > First && Lines.back().empty())
        Lines.pop_back();
}

std::string TPinFile::ReadText(std::string_view Section, std::string_view Ident, bool UrlDecode) const {
    TStringList Lines;
    ReadLines(Lines, Section, Ident, UrlDecode);
    std::string Out;
    // Every line ends with CR LF, the last one too; no lines give "".
    for (const auto& L : Lines) {
        Out += L;
        Out += "\r\n";
    }
    return Out;
}

void TPinFile::WriteLines(const TStringList& Lines, std::string_view Section, std::string_view Ident,
                          bool UrlEncode) {
    // Key by key this writes line n over the first entry of its key, or
    // deletes that entry when the line is empty or missing; one walk over the
    // section does the same for every key, then the lines without an entry
    // are appended in their order.
    auto LineOf = [&](int N) -> const std::string* {
        // Line N is Lines[N - 1]. An empty or missing line counts as absent, so its entry is
        // removed.
        const size_t I = static_cast<size_t>(N - 1);
        return I < Lines.size() && !Lines[I].empty() ? &Lines[I] : nullptr;
    };
    std::array<bool, MaxLines + 1> Seen{};
    if (TSection* S = FindSection(Section)) {
        std::vector<TEntry>& Entries = S->Entries;
        size_t Kept = 0;
        // The entries are compacted in place. Entries of other keys, and later duplicates of a
        // numbered key, are kept in their order.
        for (size_t I = 0; I < Entries.size(); ++I) {
            if (const int N = LineNumberOf(Entries[I], Ident); N > 0 && !Seen[size_t(N)]) {
                Seen[size_t(N)] = true;
                const std::string* Line = LineOf(N);
                if (!Line)
                    continue;
                // The encoded value is compared with the old one, so an unchanged line keeps its
                // raw text.
                if (std::string Value = KvBlankControls(UrlEncode ? UrlEncodeText(*Line) : *Line);
                    Value != Entries[I].Value)
                    Entries[I].SetValue(std::move(Value));
            }
            if (Kept != I)
                Entries[Kept] = std::move(Entries[I]);
            ++Kept;
        }
        Entries.resize(Kept);
    }
    // Numbers that had no entry are added through WriteString, after the section's last counting
    // entry. The section is created when it is missing.
    for (int N = 1; N <= MaxLines; ++N)
        if (const std::string* Line = LineOf(N); Line && !Seen[size_t(N)])
            WriteString(Section, LineKey(Ident, N), UrlEncode ? UrlEncodeText(*Line) : *Line);
}

void TPinFile::WriteText(std::string_view Section, std::string_view Ident, std::string_view Text,
                         bool UrlEncode) {
    WriteLines(KvSplitLines(Text), Section, Ident, UrlEncode);
}

std::string TPinFile::ReadUrlEncoded(std::string_view Section, std::string_view Ident,
                                     std::string_view Default) const {
    if (FReads)
        NoteRead(Section, Ident, "escaped text", Default);
    const std::string Text = ReadString(Section, Ident, "");
    // An empty or missing value gives Default as it is, undecoded.
    return Text.empty() ? std::string(Default) : UrlDecodeText(Text);
}

void TPinFile::WriteUrlEncoded(std::string_view Section, std::string_view Ident, std::string_view Value) {
    WriteString(Section, Ident, UrlEncodeText(Value));
}

std::string TPinFile::ReadHexChars(std::string_view Section, std::string_view Ident,
                                   std::string_view Default) const {
    if (FReads)
        NoteRead(Section, Ident, "hex characters", Default);
    const std::string Text = ReadString(Section, Ident, Default);
    std::string Out;
    // Each pair of hex digits becomes one byte, and a pair holding a non-hex character becomes
    // byte 255. An odd last character is dropped, and Default is decoded the same way.
    for (size_t I = 0; I + 1 < Text.size(); I += 2) {
        const int Hi = KvHexDigit(Text[I]), Lo = KvHexDigit(Text[I + 1]);
        Out += (Hi < 0 || Lo < 0) ? static_cast<char>(255) : static_cast<char>(Hi * 16 + Lo);
    }
    return Out;
}

char TPinFile::ReadChar(std::string_view Section, std::string_view Ident, std::string_view Default) const {
    if (FReads)
        NoteRead(Section, Ident, "character", Default);
    const std::string Text = ReadString(Section, Ident, Default);
    // An empty value, or an empty Default for a missing key, gives a blank.
    return Text.empty() ? ' ' : Text.front();
}

bool TPinFile::SectionExists(std::string_view Section) const {
    const TSection* S = FindSection(Section);
    // A section holding only comments or blank lines counts as absent.
    return S && std::any_of(S->Entries.begin(), S->Entries.end(), [](const TEntry& E) { return E.Counts(); });
}

bool TPinFile::ValueExists(std::string_view Section, std::string_view Ident) const {
    // A key with an empty value exists.
    return FindEntry(Section, Ident) != nullptr;
}

void TPinFile::DeleteKey(std::string_view Section, std::string_view Ident) {
    TSection* S = FindSection(Section);
    if (!S)
        return;
    for (auto It = S->Entries.begin(); It != S->Entries.end(); ++It)
        if (It->HasKey && KvSameText(It->Key, Ident)) {
            // Only the first matching entry goes, so a later duplicate becomes the one that reads
            // see.
            S->Entries.erase(It);
            return;
        }
}

void TPinFile::EraseSection(std::string_view Section) {
    for (auto It = FSections.begin(); It != FSections.end(); ++It)
        if (KvSameText(It->Name, Section)) {
            // Only the first section of that name is erased.
            FSections.erase(It);
            return;
        }
}

TStringList TPinFile::ReadSections() const {
    TStringList Out;
    for (const auto& S : FSections)
        Out.push_back(S.Name);
    return Out;
}

TStringList TPinFile::ReadSection(std::string_view Section) const {
    TStringList Out;
    if (const TSection* S = FindSection(Section))
        for (const auto& E : S->Entries)
            if (E.HasKey)
                Out.push_back(E.Key);
    return Out;
}

TStringList TPinFile::ReadSectionValues(std::string_view Section) const {
    TStringList Out;
    if (const TSection* S = FindSection(Section))
        for (const auto& E : S->Entries)
            if (E.Counts())
                Out.push_back(E.HasKey ? E.Key + "=" + E.Value : E.Value);
    return Out;
}

std::string TPinFile::Text() const {
    std::string Out;
    for (const std::string& Line : FPreamble) {
        Out += Line;
        Out += "\r\n";
    }
    for (const auto& S : FSections) {
        if (S.RawHeader.empty()) {
            Out += '[';
            Out += S.Name;
            Out += ']';
        } else {
            Out += S.RawHeader;
        }
        Out += "\r\n";
        for (const auto& E : S.Entries) {
            // A raw line is written as read, keeping its spacing and case. An entry without one is
            // written as Key=Value, without blanks.
            if (!E.Raw.empty() || E.Kind == TLine::Note) {
                Out += E.Raw;
            } else {
                if (E.HasKey) {
                    Out += E.Key;
                    Out += '=';
                }
                Out += E.Value;
            }
            Out += "\r\n";
        }
        // A blank line parts a section from the next unless a blank or
        // comment line ends it already.
        if (S.Entries.empty() || S.Entries.back().Counts())
            Out += "\r\n";
    }
    return Out;
}

std::string TPinFile::Bytes() const {
    // Other files (a job's control file) keep their bytes: a name a sender
    // sent in UTF-8 stays as it came.
    return IsEditedFile(FFileName) ? KvEditedTextBytes(Text(), FUtf8) : Text();
}

void TPinFile::UpdateFile(KvWriteSync Sync, KvFileOwner Owner) const {
    // A model made with an empty name, whether by the constructor or by FromText, cannot be
    // written.
    if (FFileName.empty())
        throw KvError(ErrGeneral, "Cannot write an INI file without a name");
    KvWriteFile(FFileName, Bytes(), Sync, Owner);
}

std::string UrlEncodeText(std::string_view Text) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Out;
    Out.reserve(Text.size());
    // NUL bytes are dropped and a blank becomes '+'. Bytes from 128 up and * # % < > + become %XX
    // in upper-case hex: "a+b c" gives "a%2Bb+c".
    for (unsigned char C : Text) {
        if (C == 0)
            continue;
        if (C == ' ') {
            Out += '+';
        } else if (C >= 128 || C == '*' || C == '#' || C == '%' || C == '<' || C == '>' || C == '+') {
            Out += '%';
            Out += Digits[C >> 4];
            Out += Digits[C & 15];
        } else {
            Out += static_cast<char>(C);
        }
    }
    return Out;
}

std::string UrlDecodeText(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
        const char C = Text[I];
        if (C == '%') {
            // Up to two characters after '%' are read. A non-hex one drops the escape and nothing
            // is written: "%4G" vanishes whole, while "%4" at the end gives byte 4.
            const std::string_view Pair = Text.substr(I + 1, 2);
            I += 1 + Pair.size();
            int Value = 0;
            bool Ok = !Pair.empty();
            for (char P : Pair) {
                const int D = KvHexDigit(P);
                if (D < 0) {
                    Ok = false;
                    break;
                }
                Value = Value * 16 + D;
            }
            if (Ok)
                Out += static_cast<char>(Value);
            continue;
        }
        // '+' decodes to a blank, so a literal '+' must arrive as %2B, which is how UrlEncodeText
        // writes it.
        Out += C == '+' ? ' ' : C;
        ++I;
    }
    return Out;
}

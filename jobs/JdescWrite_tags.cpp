// The "&" tags of job texts and their "%SST(" substring form.

#include "jobs/JdescWrite.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "settings/AnsiUnicode.h"
#include "settings/IniDesc.h"

namespace {

constexpr std::string_view SubstringOpen = "%SST(";

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// A decimal number (optional minus sign) filling the whole token, else Fallback.
int DecimalOr(std::string_view Token, int Fallback) {
    // from_chars must consume the whole token: "12a", "+5", an empty token or a number beyond
    // int's range all give Fallback, while "05" gives 5.
    int Value = 0;
    const auto [Ptr, Ec] = std::from_chars(Token.data(), Token.data() + Token.size(), Value);
    if (Ec != std::errc() || Ptr != Token.data() + Token.size() || Token.empty())
        return Fallback;
    return Value;
}

} // namespace

// Only spaces are encoded: "my file.pdf" gives "my%20file.pdf", and every other byte passes
// unchanged.
std::string TJdescWrite::EncodeBlanks(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text) {
        if (C == ' ')
            Out += "%20";
        else
            Out += C;
    }
    return Out;
}

// From is 1-based and points just after the tag. So "%SST(&J 3 4)" parses to Start 3 and Length 4,
// and "%SST(&J 3)" parses to Start 3 with the default Length 999.
bool TJdescWrite::ParseSubstringArgs(std::string_view Text, int From, int& Start, int& Length) {
    Start = 0;
    Length = SubstringDefaultLength;
    if (From < 1)
        return false;
    size_t I = static_cast<size_t>(From - 1);
    // The form must close on the same line.
    size_t Probe = I;
    // Any byte below 32, tab included, ends the scan as surely as a line break does.
    while (Probe < Text.size() && Text[Probe] != ')' && static_cast<unsigned char>(Text[Probe]) >= 32)
        ++Probe;
    if (Probe >= Text.size() || Text[Probe] != ')')
        return false;

    auto NextToken = [&Text](size_t& At) {
        while (At < Text.size() && Text[At] == ' ')
            ++At;
        const size_t Begin = At;
        while (At < Text.size() && Text[At] != ' ' && Text[At] != ')')
            ++At;
        return Text.substr(Begin, At - Begin);
    };
    // Length is read only when something other than ")" follows Start, and tokens after Length are
    // ignored. A Start or Length that is zero, negative, missing or not a number fails the form.
    Start = DecimalOr(NextToken(I), 0);
    if (Start > 0) {
        size_t J = I;
        while (J < Text.size() && Text[J] == ' ')
            ++J;
        if (J < Text.size() && Text[J] != ')')
            Length = DecimalOr(NextToken(I), 0);
    }
    return Start > 0 && Length > 0;
}

bool TJdescWrite::TagValue(char C, const TStringList* Files, bool FileNameForm, std::string& Value) const {
    // FileNameForm runs the values of the cleaned tags through CleanAttrText and switches D and d
    // to their numeric and short forms. Letters are case-sensitive. A false return lets ExpandTags
    // try an extracted-field number.
    auto Cleaned = [&](const std::string& Text) { return FileNameForm ? CleanAttrText(Text) : Text; };
    switch (C) {
    case 'B': Value = Brst; return true;
    case 'C': Value = Code; return true;
    case 'D': Value = FileNameForm ? DateNum : DateLong; return true;
    case 'F': Value = Cleaned(SpoolFile); return true;
    case 'H': Value = Host; return true;
    case 'J': Value = Cleaned(JobName); return true;
    case 'K': Value = BookmarkText; return true;
    case 'L': Value = Local; return true;
    case 'N': Value = Files ? CommaListText(*Files) : std::string(); return true;
    case 'O': Value = HostJobUsct; return true;
    case 'P': Value = fmt::format("{}", PageCount); return true;
    case 'Q': Value = Cleaned(Queue); return true;
    case 'R':
        Value.clear();
        // &R is empty without a file list or a NotifyUrl. Otherwise each file gives
        // NotifyUrl/name, with its blanks encoded and a trailing space, or an HTML link when
        // Mail.QuoteType is 2.
        if (!Files || NotifyUrl.empty())
            return true;
        for (const auto& E : *Files) {
            if (Mail.QuoteType == 2)
                Value += "<a href=\"" + NotifyUrl + "/" + EncodeBlanks(E) + "\">" + E + "</a> ";
            else
                Value += NotifyUrl + "/" + EncodeBlanks(E) + " ";
        }
        return true;
    // The size is given in kilobytes with one decimal: a MaxFileSize of 1536 gives "1.5".
    case 'S': Value = fmt::format("{:.1f}", static_cast<double>(MaxFileSize) / 1024.0); return true;
    case 'T': Value = PrintText; return true;
    case 'U': Value = Cleaned(User); return true;
    case 'V': Value = Context().EngineVersionText(); return true;
    case 'W': Value = fmt::format("{}", Duplicate); return true;
    case 'X': Value = FreeForm; return true;
    case 'd': Value = FileNameForm ? HostDateShort : HostDateLong; return true;
    case 'e': Value = Cleaned(DeviceName); return true;
    case 'f': Value = Cleaned(FormType); return true;
    case 'j': Value = Cleaned(HostJobName); return true;
    case 'm': Value = HostFileNumber; return true;
    case 'n': Value = HostJobNumber; return true;
    case 'p': Value = Cleaned(ProgramName); return true;
    case 'u': Value = Cleaned(UserData); return true;
    default: return false;
    }
}

std::string TJdescWrite::ExpandTags(std::string_view Text, const TStringList* Files,
                                    bool FileNameForm) const {
    std::string Out;
    Out.reserve(Text.size());
    // Where each value went in. A value or a text a sender wrote in UTF-8
    // beyond Windows-1252 (a Cyrillic name) makes the whole text UTF-8, so
    // that it reads right by the one rule of host texts.
    struct TValue {
        size_t At, Size;
    };
    std::vector<TValue> Values;
    const size_t Size = Text.size();
    size_t I = 0;
    while (I < Size) {
        // NUL bytes of Text are dropped from the result.
        if (Text[I] == '\0') {
            ++I;
            continue;
        }
        std::string Piece(1, Text[I]);
        size_t L = 0;
        bool Tag = false;
        if (Text[I] == '&' && I + 1 < Size) {
            const char C = Text[I + 1];
            // "&&" copies the first "&" and skips the second, giving one literal "&".
            if (C == '&') {
                L = 1;
            } else if (TagValue(C, Files, FileNameForm, Piece)) {
                L = 1;
                Tag = true;
            } else {
                int N = -1;
                // A digit in the third place always makes a two-digit number. "&12" is field 12
                // and "&05" is field 5, while "&21" and "&x5" are out of range and stay literal.
                if (I + 2 < Size && IsDigit(Text[I + 2])) {
                    N = DecimalOr(Text.substr(I + 1, 2), -1);
                    L = 2;
                } else {
                    N = IsDigit(C) ? C - '0' : -1;
                    L = 1;
                }
                if (N >= 1 && N <= ExtractedFieldCount) {
                    const size_t Index = static_cast<size_t>(N - 1);
                    // A field number past the end of the extracted list expands to empty.
                    Piece = Index < ExtractedFields.size() ? ExtractedFields[Index] : std::string();
                    Tag = true;
                } else {
                    // With L at 0, the "&" is copied as itself and the characters after it are
                    // read as usual.
                    L = 0;
                }
            }
        }
        int Start = 0, Length = 0;
        // The form is recognised only when "%SST(" already ends the output right before a tag. It
        // is then cut from Out, and records of values that reached into it are dropped.
        if (Tag && Out.size() >= SubstringOpen.size() &&
            std::string_view(Out).substr(Out.size() - SubstringOpen.size()) == SubstringOpen &&
            ParseSubstringArgs(Text, static_cast<int>(I + L + 2), Start, Length)) {
            Out.resize(Out.size() - SubstringOpen.size());
            while (!Values.empty() && Values.back().At + Values.back().Size > Out.size())
                Values.pop_back();
            // Positions count characters, of a name in UTF-8 too.
            const size_t Characters = KvHostTextLength(Piece);
            // A Start past the value's character count is clamped to that count. An empty value
            // stays empty, which keeps From - 1 from wrapping below zero.
            const size_t From = std::min(static_cast<size_t>(Start), Characters);
            Piece =
                Piece.empty() ? std::string() : KvHostTextPart(Piece, From - 1, static_cast<size_t>(Length));
            // The whole form up to and including ")" is consumed.
            L = Text.find(')', I + L + 1) - I;
        }
        I += L;
        if (Tag)
            Values.push_back({Out.size(), Piece.size()});
        Out += Piece;
        ++I;
    }
    // Output with no tag value, or wholly ASCII, is returned as built. Otherwise it is split into
    // alternating literal and value pieces, so that KvJoinHostTexts can settle one encoding for
    // the whole text.
    if (Values.empty() || KvIsAscii(Out))
        return Out;
    std::vector<std::string> Pieces;
    size_t At = 0;
    for (const TValue& Value : Values) {
        Pieces.push_back(Out.substr(At, Value.At - At));
        Pieces.push_back(Out.substr(Value.At, Value.Size));
        At = Value.At + Value.Size;
    }
    Pieces.push_back(Out.substr(At));
    return KvJoinHostTexts(Pieces);
}

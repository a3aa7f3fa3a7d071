/*
 * Reads an address book into sorted, fixed-width lines and answers lookups. Load decodes the bytes
 * and splits them into lines, then either takes the settings from the trailer or converts the
 * comma form, and sorts and deduplicates unless the trailer marks the book as sorted. GetAddress
 * and GetAddressList fill a TAddrTexts, a sorted list without duplicates that uses the same
 * Compare, so book and answer agree on order and equality. AddrBookPath finds the book's file,
 * falling back to a case-insensitive scan of the folder.
 */
#include "settings/LstAddr.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/TextPaths.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, the range Compare gives its callers.
int Sign(int Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

// Splits a book into lines at CR LF, LF or CR; text after the last line
// break is a line of its own, so an empty line before the end is kept.
std::vector<std::string> SplitBookLines(std::string_view Bytes) {
    std::vector<std::string> Lines;
    size_t Start = 0;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        if (Bytes[I] != '\r' && Bytes[I] != '\n')
            continue;
        Lines.emplace_back(Bytes.substr(Start, I - Start));
        // CR LF counts as one break, so "a\r\nb" gives "a" and "b", with no empty line between
        // them.
        if (Bytes[I] == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n')
            ++I;
        Start = I + 1;
    }
    // A final break adds no empty line: "a\n" gives only "a".
    if (Start < Bytes.size())
        Lines.emplace_back(Bytes.substr(Start));
    return Lines;
}

std::string_view CodeField(std::string_view Line) { return Line.substr(0, AddrCodeFieldWidth); }

std::string_view AddressOf(std::string_view Line) {
    // A line of 25 characters or fewer has no address and yields an empty view, which
    // GetAddressList skips.
    return Line.size() > AddrCodeFieldWidth ? KvTrim(Line.substr(AddrCodeFieldWidth)) : std::string_view();
}

std::string Padded(std::string_view Text, size_t Width) {
    // Longer text is cut and shorter text is blank-padded: Padded("12 ", 25) gives "12" followed
    // by 23 blanks.
    std::string Out(Text.substr(0, Width));
    Out.resize(Width, ' ');
    return Out;
}

} // namespace

// ---------------------------------------------------------------- TAddrTexts

int TAddrTexts::Compare(std::string_view A, std::string_view B, bool CaseSensitive) noexcept {
    return CaseSensitive ? Sign(A.compare(B)) : Sign(KvCompareText(A, B));
}

// A new rule re-sorts the existing items so that Add's binary search stays valid. Items that
// become equal under the new rule stay, in their old order.
void TAddrTexts::FSetCaseSensitive(bool Value) {
    if (Value == FCaseSensitive)
        return;
    FCaseSensitive = Value;
    std::stable_sort(FItems.begin(), FItems.end(), [Value](const std::string& A, const std::string& B) {
        return Compare(A, B, Value) < 0;
    });
}

bool TAddrTexts::Add(std::string_view Text) {
    const bool Cs = FCaseSensitive;
    // The search finds the first item not below Text. An equal item found there is a duplicate
    // under the case rule, for example "abc" after "ABC" in a case-insensitive list.
    auto It = std::lower_bound(
        FItems.begin(), FItems.end(), Text,
        [Cs](const std::string& Item, std::string_view Value) { return Compare(Item, Value, Cs) < 0; });
    if (It != FItems.end() && Compare(*It, Text, Cs) == 0)
        return false;
    FItems.insert(It, std::string(Text));
    return true;
}

// ---------------------------------------------------------------- TLstAddr

int TLstAddr::Load(std::string_view Bytes) {
    // FUtf8, FTextFault and FLines are replaced on every Load. An empty book leaves FTrailerSeen,
    // FIsNumeric and FCodeWidth as they were.
    const KvEditedText Read = KvReadEditedText(Bytes);
    FUtf8 = Read.Utf8;
    FTextFault = KvEditedTextFault(Read);
    FLines = SplitBookLines(Read.Text);
    if (!FLines.empty()) {
        // Only a trailer naming its case rule marks a book written sorted.
        FTrailerSeen = false;
        const std::string& Last = FLines.back();
        // Any last line starting with "//" is dropped as the trailer, even when ParseTrailer finds
        // no case letter in it; FTrailerSeen then stays false and the lines are sorted below.
        if (Last.size() >= 2 && Last.compare(0, 2, AddrTrailerMark) == 0) {
            ParseTrailer(Last);
            FLines.pop_back();
        } else {
            ConvertOldFormat();
            FTrailerSeen = false;
        }
    }
    // A book whose trailer names its case rule was written sorted by the
    // editor; any other book is sorted here, since lookups rely on the order.
    if (!FLines.empty() && !FTrailerSeen)
        SortUnique();
    return static_cast<int>(FLines.size());
}

void TLstAddr::ParseTrailer(std::string_view Line) {
    if (Line.size() < 2 || Line.substr(0, 2) != AddrTrailerMark)
        return;
    // Fields are read by position. For "// 1 07 S", character 3 is the numeric flag, characters 5
    // and 6 the width (7), and the trimmed rest is "S". The editor's "// 1 7 S" reads the same,
    // because the width field is trimmed.
    FIsNumeric = Line.size() >= 4 && Line[3] == '1';
    std::string_view Rest = Line.size() > 5 ? Line.substr(5) : std::string_view();
    const auto Width = KvParseInt(KvTrim(Rest.substr(0, 2)));
    // A width that cannot be read falls back to 25; any larger width is capped at 25.
    FCodeWidth = Width ? std::min(*Width, static_cast<int32_t>(AddrCodeFieldWidth))
                       : static_cast<int>(AddrCodeFieldWidth);
    Rest = Rest.size() > 2 ? KvTrim(Rest.substr(2)) : std::string_view();
    // Only an exact "S" or "I" sets the rule. Anything else keeps the rule the caller set and
    // leaves FTrailerSeen false.
    if (Rest == "S") {
        FCaseSensitive = true;
        FTrailerSeen = true;
    } else if (Rest == "I") {
        FCaseSensitive = false;
        FTrailerSeen = true;
    }
}

// "A12,Main street" becomes "A12" padded to 25 characters followed by "Main street". Books of this
// form are never numeric.
void TLstAddr::ConvertOldFormat() {
    FIsNumeric = false;
    FCodeWidth = 0;
    for (std::string& Line : FLines) {
        const size_t Comma = Line.find(',');
        if (Comma == std::string::npos) {
            // A line without a comma becomes an entry without code: 25 blanks followed by its
            // trimmed text.
            Line = std::string(AddrCodeFieldWidth, ' ') + std::string(KvTrim(Line));
            continue;
        }
        // The code keeps its leading blanks; the comma becomes the blank after it.
        std::string Code = Line.substr(0, Comma) + ' ';
        Line =
            Padded(Code, AddrCodeFieldWidth) + std::string(KvTrim(std::string_view(Line).substr(Comma + 1)));
    }
    SortUnique();
    // The width is the longest code field with trailing blanks removed, so leading blanks count: "
    // 7,x" gives width 2.
    for (const std::string& Line : FLines)
        FCodeWidth = std::max(FCodeWidth, static_cast<int>(KvTrimRight(CodeField(Line)).size()));
}

// Numeric "  42 " with width 5 becomes 23 blanks and "42", right-aligned. Non-numeric "ABCDE" with
// width 3 becomes "ABC" and 22 blanks. With a width of 0 or less every code becomes all blanks,
// the field of an entry without code.
void TLstAddr::NormCode(std::string& Code, bool Numeric, int Width) {
    std::string Trimmed(KvTrim(Code));
    if (Width > 0 && Trimmed.size() > static_cast<size_t>(Width))
        Trimmed.resize(static_cast<size_t>(Width));
    if (Width <= 0)
        Trimmed.clear();
    if (Trimmed.size() > AddrCodeFieldWidth)
        Trimmed.resize(AddrCodeFieldWidth);
    const std::string Pad(AddrCodeFieldWidth - Trimmed.size(), ' ');
    Code = Numeric ? Pad + Trimmed : Trimmed + Pad;
}

void TLstAddr::GetAddress(std::string_view Code, TAddrTexts& Result) const {
    std::string Norm(Code);
    NormCode(Norm, FIsNumeric, FCodeWidth);
    Result.Clear();
    Result.FSetCaseSensitive(FCaseSensitive);
    for (const std::string& Line : FLines) {
        const std::string_view Field = CodeField(Line);
        // Only the first 25 characters of the line take part, so the address never affects the
        // match.
        const int Order = TAddrTexts::Compare(Norm, Field, FCaseSensitive);
        if (Order == 0) {
            // Add drops addresses that repeat under the case rule, so Count can be below the
            // number of matching lines.
            Result.Add(AddressOf(Line));
            continue;
        }
        // The lines are sorted by code: past the sought code nothing can match.
        if (Order < 0 || Result.Count() >= AddrMaxResults)
            break;
    }
}

void TLstAddr::GetAddressList(TAddrTexts& Result) const {
    Result.Clear();
    Result.FSetCaseSensitive(FCaseSensitive);
    // Addresses are collected whatever their code, so the result is ordered by address and has no
    // duplicates under the book's case rule.
    for (const std::string& Line : FLines)
        if (const std::string_view Address = AddressOf(Line); !Address.empty())
            Result.Add(Address);
}

// I1 and I2 are not checked and must index Lines(). Whole lines are compared, so the fixed-width
// code field decides first, as in SortByCode.
int TLstAddr::LstAddrCompareCase(const TLstAddr& List, int I1, int I2) {
    return TAddrTexts::Compare(List.FLines[I1], List.FLines[I2], true);
}

int TLstAddr::LstAddrCompareNoCase(const TLstAddr& List, int I1, int I2) {
    return TAddrTexts::Compare(List.FLines[I1], List.FLines[I2], false);
}

void TLstAddr::SortByCode() {
    const bool Cs = FCaseSensitive;
    // Because the code field is fixed-width, whole-line order is code order first and address
    // order second. The stable sort keeps fully equal lines in file order.
    std::stable_sort(FLines.begin(), FLines.end(), [Cs](const std::string& A, const std::string& B) {
        return TAddrTexts::Compare(A, B, Cs) < 0;
    });
}

// The sort puts equal lines next to each other, so comparing each line with the last one kept is
// enough. Lines that compare equal after trimming both ends are kept once, the first in sorted
// order.
void TLstAddr::SortUnique() {
    SortByCode();
    if (FLines.empty())
        return;
    std::vector<std::string> Kept;
    Kept.reserve(FLines.size());
    Kept.push_back(std::move(FLines.front()));
    for (size_t I = 1; I < FLines.size(); ++I) {
        if (TAddrTexts::Compare(KvTrim(FLines[I]), KvTrim(Kept.back()), FCaseSensitive) == 0)
            continue;
        Kept.push_back(std::move(FLines[I]));
    }
    FLines = std::move(Kept);
}

std::string AddrBookPath(std::string_view Folder, std::string_view BookName) {
    const std::optional<std::string> Exact = KvJoinTextName(Folder, BookName, AddrBookExt);
    if (!Exact)
        return {};
    // An existing exact file wins without scanning. When nothing matches below, the exact path is
    // still returned even though no such file exists. The result is empty only when KvJoinTextName
    // refuses the name.
    if (KvFileExists(*Exact))
        return *Exact;
    std::string Dir(Folder);
    if (!Dir.empty() && !KvIsSeparator(Dir.back()))
        Dir += '/';
    // The name as a text of one form, whichever form the book name came in.
    const std::string Wanted = KvTextOfFs(KvFsName(std::string(BookName) + std::string(AddrBookExt)));

    // Book names are matched without regard to case, as the hosts and the
    // editor spell them freely, and as texts, whichever way the file was
    // named; the first match in byte order wins.
    std::string Found;
    std::error_code Ec;
    // A folder that cannot be listed ends the scan through Ec, and the exact path is returned.
    for (std::filesystem::directory_iterator It(Dir.empty() ? "." : Dir, Ec), End; !Ec && It != End;
         It.increment(Ec)) {
        const std::string Name = It->path().filename().string();
        // The byte comparison makes the choice independent of directory order: when both
        // "Book.mka" and "BOOK.mka" match, "BOOK.mka" is taken.
        if (KvSameText(KvTextOfFs(Name), Wanted) && (Found.empty() || Name < Found))
            Found = Name;
    }
    return Found.empty() ? *Exact : Dir + Found;
}

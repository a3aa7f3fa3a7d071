/*
 * Adds editing to a TLstAddr. Entries are appended unsorted, with codes normalised through the
 * base's NormCode, and are shown back through ShownCode. Save sorts and deduplicates, then appends
 * TrailerLine, so a later Load takes the settings from the trailer and skips sorting. Codes and
 * lines are compared through TAddrTexts::Compare, as on the reading side.
 */
#include "settings/LstAddrExt.h"

#include <algorithm>
#include <ostream>

#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"

namespace {

constexpr std::string_view BookLineEnd = "\r\n";

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

std::string_view FieldOf(std::string_view Line) { return Line.substr(0, AddrCodeFieldWidth); }
std::string_view RestOf(std::string_view Line) {
    return Line.size() > AddrCodeFieldWidth ? Line.substr(AddrCodeFieldWidth) : std::string_view();
}

} // namespace

void TLstAddrExt::AddEntry(std::string_view Code, std::string_view Address) {
    const std::string_view Trimmed = KvTrim(Address);
    if (Trimmed.empty())
        return;
    std::string Field(Code);
    NormCode(Field, IsNumeric(), CodeWidth());
    // The line goes at the end unsorted; GetAddress relies on order, so SortUnique (which Save
    // runs) must come before lookups on this object.
    Lines().push_back(Field + std::string(Trimmed));
}

std::string TLstAddrExt::ShownCode(std::string_view Field, bool Numeric, int Width) {
    std::string Code(Field);
    NormCode(Code, Numeric, Width);
    if (!Numeric)
        return Code;
    // Width 5 shows the last 6 characters, one blank before the right-aligned code: "42" is shown
    // as "    42". Width 0 shows a single blank.
    const size_t Shown = std::min(static_cast<size_t>(std::max(Width, 0)) + 1, AddrCodeFieldWidth);
    return Code.substr(AddrCodeFieldWidth - Shown);
}

void TLstAddrExt::GetEntry(int Index, std::string& Code, std::string& Address) const {
    Code.clear();
    Address.clear();
    if (Index < 0 || Index >= Count())
        return;
    const std::string& Line = Lines()[static_cast<size_t>(Index)];
    Code = ShownCode(FieldOf(Line), IsNumeric(), CodeWidth());
    Address = RestOf(Line);
}

void TLstAddrExt::SortByAddress() {
    const bool Cs = CaseSensitive();
    std::stable_sort(Lines().begin(), Lines().end(), [Cs](const std::string& A, const std::string& B) {
        const int ByAddress = TAddrTexts::Compare(RestOf(A), RestOf(B), Cs);
        if (ByAddress != 0)
            return ByAddress < 0;
        return TAddrTexts::Compare(FieldOf(A), FieldOf(B), Cs) < 0;
    });
}

std::string TLstAddrExt::TrailerLine() {
    // The lowered width is stored in the object, not only in the returned text.
    if (CodeWidth() > static_cast<int>(AddrCodeFieldWidth))
        FSetCodeWidth(static_cast<int>(AddrCodeFieldWidth));
    // A numeric, case-insensitive book of width 7 gives "// 1 7 I", which ParseTrailer reads back
    // by position.
    return std::string(AddrTrailerMark) + (IsNumeric() ? " 1 " : " 0 ") + std::to_string(CodeWidth()) +
           (CaseSensitive() ? " S" : " I");
}

bool TLstAddrExt::Save(std::ostream& Stream, int& Count) {
    // Sorting first is required because the trailer tells Load the book is sorted. Count is taken
    // after duplicates are dropped.
    SortUnique();
    const std::string Trailer = TrailerLine();
    Count = this->Count();
    try {
        // A book an editor saved in UTF-8 stays in UTF-8.
        std::string Text;
        for (const std::string& Line : Lines())
            (Text += Line) += BookLineEnd;
        (Text += Trailer) += BookLineEnd;
        Stream << KvEditedTextBytes(Text, SavedInUtf8());
        Stream.flush();
        return static_cast<bool>(Stream);
    } catch (const std::ios_base::failure&) {
        return false;
    }
}

bool TLstAddrExt::CheckCode(std::string_view Code, bool Numeric, int Width) {
    // For non-numeric codes only the length after trailing blanks are removed matters. Numeric
    // codes may hold only digits and blanks and are measured after trimming both ends: with width
    // 3, "0042" fails, although CleanCode would turn it into "42".
    if (!Numeric)
        return KvTrimRight(Code).size() <= static_cast<size_t>(std::max(Width, 0));
    if (!std::all_of(Code.begin(), Code.end(), [](char C) { return C == ' ' || IsDigit(C); }))
        return false;
    return KvTrim(Code).size() <= static_cast<size_t>(std::max(Width, 0));
}

void TLstAddrExt::CleanCode(std::string& Code, bool Numeric, int Width) {
    if (Numeric) {
        std::erase_if(Code, [](char C) { return !IsDigit(C); });
        // Leading zeros go: "007" becomes "7", and "000" becomes empty, which NormCode turns into
        // an all-blank code field.
        Code.erase(0, std::min(Code.find_first_not_of('0'), Code.size()));
    }
    NormCode(Code, Numeric, Width);
}

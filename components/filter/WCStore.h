#pragma once
// The text of a job filter file while it is compiled or edited.
//
// A filter file (the user's Filter.flu, the administrator's Admin/<user>.flu)
// is INI text with three kinds of sections: "FORM" (the filter editor's
// window), one page "99_<FIELD>" or "99_<FIELD>:<level>" per field and OR
// level, with its lines "<page>*0" to "<page>*24", and one history section
// "01_<FIELD>" per field. The store holds the whole text in memory and never
// touches a file: callers hand lines in (SetStrings) and take them back
// (GetStrings). Sections the store does not know are kept as they are.
//
// The values of the lines (A, B, the patterns of L) and of a field's
// history are texts as the user typed them, in UTF-8, in any script. The
// file keeps each value in bytes that the job lists' rule for a host's text
// (settings/AnsiUnicode.h) reads back as typed: Windows-1252 where that
// holds every character of the value and reads back the same, so a filter
// of Windows-1252 text is the file it always was; UTF-8 otherwise. A value
// that older programs wrote in Windows-1252 reads as it was written.
//
// Bad input never throws: a key that is not a number reads as its default;
// a page whose level is not a whole number 0 or above has no level
// (PageLevel gives nullopt), and its callers decide what that means. One
// object per thread.

#include <optional>
#include <string>
#include <string_view>

#include "settings/PinFile.h"

// Value types of a field (key TYP).
inline constexpr int FilterTypeText = 0;
inline constexpr int FilterTypeAge = 1;
inline constexpr int FilterTypeNumber = 2;

// Operators of a line (key O).
enum TWCOperator : int {
    OprNone = 0,
    OprEqual = 1,
    OprRange = 2,
    OprLike = 3,
    OprGreaterEqual = 4,
    OprLessEqual = 5,
    OprGreater = 6,
    OprLess = 7,
};
inline constexpr int OprCount = 8;

// Lines of a page, and values a field's history keeps.
inline constexpr int FilterPageLines = 25;
inline constexpr int FilterMaxSpares = 99;

inline constexpr const char* SecFilterForm = "FORM";
inline constexpr const char* FilterPagePrefix = "99_";
inline constexpr const char* FilterSparesPrefix = "01_";

// The editor window as section FORM keeps it.
struct TWCForm {
    int Top = 0;
    int Left = 0;
    int Width = 600;
    int Height = 400;
    bool Sql = false;
    bool Max = false;
};

// The lines of a filter file; a file that is missing or cannot be read gives none.
TStringList ReadFilterFile(const std::string& Path);
// Writes the lines, each ending in CR LF; throws KvError when that fails.
void WriteFilterFile(const std::string& Path, const TStringList& Lines);

class TWCStore : public TPinFile {
public:
    TWCStore();

    // The filter text as lines (one per entry of the list), and back.
    void SetStrings(const TStringList& Lines);
    TStringList GetStrings() const;

    // The page sections: sorted by name, or (ByLevel) by OR level and then
    // name, a level that is not a number sorting as 99.
    TStringList ReadPages(bool ByLevel) const;

    // A page is a section of at least four characters that begins with
    // "99_" and holds no "*".
    static bool IsPageSection(std::string_view Section);
    // The field of a page: the text after "99_" up to ":".
    static std::string PageField(std::string_view Section);
    // The level of a page: the whole number after ":", 0 without one;
    // nullopt when that text is no number or is negative.
    static std::optional<int> PageLevel(std::string_view Section);
    static std::string PageSection(std::string_view Field, int Level);
    static std::string PredicateSection(std::string_view Page, int Index);

    TWCForm ReadForm() const;
    void WriteForm(const TWCForm& Form);

    // A field's history: the stored values, or the single item "0" without any.
    TStringList ReadSpares(std::string_view Field) const;
    // Adds Values (sorted, without duplicates) to the history; at most 99
    // stay, the alphabetically first going.
    void AddSpares(std::string_view Field, const TStringList& Values);

    bool ReadActive(std::string_view Page) const;
    void WriteActive(std::string_view Page, bool Value);
    int ReadType(std::string_view Page) const;
    void WriteType(std::string_view Page, int Value);
    void WriteField(std::string_view Page, std::string_view Field);
    bool ReadNot(std::string_view Line) const;
    void WriteNot(std::string_view Line, bool Value);
    int ReadOperator(std::string_view Line) const;
    void WriteOperator(std::string_view Line, int Value);
    std::string ReadValueA(std::string_view Line) const;
    void WriteValueA(std::string_view Line, std::string_view Value);
    std::string ReadValueB(std::string_view Line) const;
    void WriteValueB(std::string_view Line, std::string_view Value);
    // The like patterns: the comma list of key L read back.
    TStringList ReadPatterns(std::string_view Line) const;
    void WritePatterns(std::string_view Line, const TStringList& Patterns);
    // The text of key L: the patterns joined by "," as they stand, each
    // trimmed at its right end, empty ones left out, nothing quoted.
    static std::string PatternsText(const TStringList& Patterns);
    void ErasePredicate(std::string_view Page, int Index);
};

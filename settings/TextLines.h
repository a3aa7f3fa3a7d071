#pragma once
// Lines of a text, taken apart and put together.
//
// Host data, settings files, mail lists and engine records all carry texts of
// several lines. A line ends at CR LF, at LF, or at a CR on its own, so a text
// written by any of our programs, by a Windows or a Unix editor reads the same.
// What happens to empty lines is the caller's choice, and each rule has its
// inverse in KvJoinLines:
//
// | text         | Keep           | EndsLast      | SkipBlank |
// |--------------|----------------|---------------|-----------|
// | ""           | [""]           | []            | []        |
// | "a"          | ["a"]          | ["a"]         | ["a"]     |
// | "a\r\n"      | ["a", ""]      | ["a"]         | ["a"]     |
// | "a\nb"       | ["a", "b"]     | ["a", "b"]    | ["a","b"] |
// | "a\rb"       | ["a", "b"]     | ["a", "b"]    | ["a","b"] |
// | "a\r\n\r\nb" | ["a", "", "b"] | ["a","","b"]  | ["a","b"] |
// | "a\n\r"      | ["a", "", ""]  | ["a", ""]     | ["a"]     |
// | "\r\n"       | ["", ""]       | [""]          | []        |
// | " \t\r\nb"   | [" \t", "b"]   | [" \t", "b"]  | ["b"]     |
//
// KvJoinLines(Lines, End, Rule) writes End between the lines (Keep), after
// every line (EndsLast), or between the lines that are not blank (SkipBlank).
// Splitting the result by the same rule gives the lines back, for lines
// without a line end of their own; the one exception is Keep's empty list,
// which joins to "" and reads back as one empty line.
//
// A line is left as it is: no blanks are trimmed, a lone CR in front of an LF
// belongs to the line end.

#include <string>
#include <string_view>
#include <vector>

enum class KvEmptyLines {
    Keep,      // every line, an empty one after a final line end too
    EndsLast,  // a final line end closes the last line instead of opening one
    SkipBlank, // lines of characters 0 to 32 only are left out
};

// Reads the lines of a text one after another; the text must outlive it.
class KvLineReader {
public:
    explicit KvLineReader(std::string_view Text, KvEmptyLines Rule = KvEmptyLines::EndsLast) noexcept
        : FRest(Text), FRule(Rule), FMore(Rule == KvEmptyLines::Keep || !Text.empty()) {}

    // The next line without its line end; false when none is left.
    bool Next(std::string_view& Line) noexcept;
    // The same, and the line end as written ("\r\n", "\n", "\r", or empty
    // for a last line without one), for a caller that gives the text back
    // with its own line ends.
    bool Next(std::string_view& Line, std::string_view& LineEnd) noexcept;

private:
    std::string_view FRest;
    KvEmptyLines FRule;
    bool FMore; // a line is still to come (an empty one after a final line end under Keep)
};

std::vector<std::string> KvSplitLines(std::string_view Text, KvEmptyLines Rule = KvEmptyLines::EndsLast);

std::string KvJoinLines(const std::vector<std::string>& Lines, std::string_view End = "\r\n",
                        KvEmptyLines Rule = KvEmptyLines::Keep);

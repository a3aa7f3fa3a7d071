#include "settings/TextLines.h"

#include <gtest/gtest.h>

namespace {

using TLines = std::vector<std::string>;

struct TSplitCase {
    const char* Name;
    std::string Text;
    TLines Keep, EndsLast, SkipBlank;
};

// The table of the header, with the line ends a host or an editor writes.
// clang-format off
const TSplitCase SplitCases[] = {
    {"empty", "", {""}, {}, {}},
    {"one line", "a", {"a"}, {"a"}, {"a"}},
    {"final CR LF", "a\r\n", {"a", ""}, {"a"}, {"a"}},
    {"LF", "a\nb", {"a", "b"}, {"a", "b"}, {"a", "b"}},
    {"lone CR", "a\rb", {"a", "b"}, {"a", "b"}, {"a", "b"}},
    {"empty line inside", "a\r\n\r\nb", {"a", "", "b"}, {"a", "", "b"}, {"a", "b"}},
    {"LF CR is two ends", "a\n\r", {"a", "", ""}, {"a", ""}, {"a"}},
    {"only a line end", "\r\n", {"", ""}, {""}, {}},
    {"blank line", " \t\r\nb", {" \t", "b"}, {" \t", "b"}, {"b"}},
    {"blanks kept", " a \n", {" a ", ""}, {" a "}, {" a "}},
    {"NUL is text", std::string("a\0b", 3), {std::string("a\0b", 3)}, {std::string("a\0b", 3)},
     {std::string("a\0b", 3)}},
};
// clang-format on

TEST(TextLines, SplitByEachRule) {
    for (const auto& C : SplitCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvSplitLines(C.Text, KvEmptyLines::Keep), C.Keep);
        EXPECT_EQ(KvSplitLines(C.Text, KvEmptyLines::EndsLast), C.EndsLast);
        EXPECT_EQ(KvSplitLines(C.Text, KvEmptyLines::SkipBlank), C.SkipBlank);
        EXPECT_EQ(KvSplitLines(C.Text), C.EndsLast);
    }
}

TEST(TextLines, ReaderStopsWhereTheCallerStops) {
    KvLineReader Reader("one\r\ntwo\nthree");
    std::string_view Line;
    ASSERT_TRUE(Reader.Next(Line));
    EXPECT_EQ(Line, "one");
    ASSERT_TRUE(Reader.Next(Line));
    EXPECT_EQ(Line, "two");
    ASSERT_TRUE(Reader.Next(Line));
    EXPECT_EQ(Line, "three");
    EXPECT_FALSE(Reader.Next(Line));
    EXPECT_FALSE(Reader.Next(Line));
}

// Each line with its end as written: put together again, the text comes
// back byte for byte, whatever mix of line ends it has.
TEST(TextLines, ReaderGivesEachLineEndAsWritten) {
    for (const auto& C : SplitCases) {
        SCOPED_TRACE(C.Name);
        for (const KvEmptyLines Rule : {KvEmptyLines::Keep, KvEmptyLines::EndsLast}) {
            KvLineReader Reader(C.Text, Rule);
            std::string Again;
            for (std::string_view Line, End; Reader.Next(Line, End);) {
                EXPECT_TRUE(End.empty() || End == "\r\n" || End == "\n" || End == "\r") << End;
                Again.append(Line).append(End);
            }
            EXPECT_EQ(Again, C.Text);
        }
    }
    KvLineReader Reader("a\rb\r\nc\n\rd");
    std::vector<std::string> Ends;
    for (std::string_view Line, End; Reader.Next(Line, End);)
        Ends.emplace_back(End);
    EXPECT_EQ(Ends, (TLines{"\r", "\r\n", "\n", "\r", ""}));
}

struct TJoinCase {
    const char* Name;
    TLines Lines;
    std::string Keep, EndsLast, SkipBlank;
};

const TJoinCase JoinCases[] = {
    {"none", {}, "", "", ""},
    {"one empty line", {""}, "", "\r\n", ""},
    {"two", {"a", "b"}, "a\r\nb", "a\r\nb\r\n", "a\r\nb"},
    {"empty first line", {"", "b"}, "\r\nb", "\r\nb\r\n", "b"},
    {"blank inside", {"a", " ", "b"}, "a\r\n \r\nb", "a\r\n \r\nb\r\n", "a\r\nb"},
};

TEST(TextLines, JoinByEachRuleAndReadBack) {
    for (const auto& C : JoinCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvJoinLines(C.Lines, "\r\n", KvEmptyLines::Keep), C.Keep);
        EXPECT_EQ(KvJoinLines(C.Lines, "\r\n", KvEmptyLines::EndsLast), C.EndsLast);
        EXPECT_EQ(KvJoinLines(C.Lines, "\r\n", KvEmptyLines::SkipBlank), C.SkipBlank);
        EXPECT_EQ(KvSplitLines(C.EndsLast, KvEmptyLines::EndsLast), C.Lines);
        if (!C.Lines.empty()) {
            EXPECT_EQ(KvSplitLines(C.Keep, KvEmptyLines::Keep), C.Lines);
        }
    }
    EXPECT_EQ(KvJoinLines({"a", "b", "c"}, ";"), "a;b;c");
}

} // namespace

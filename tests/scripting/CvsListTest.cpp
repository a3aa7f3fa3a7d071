// Delimited fields: one delimiter per field position, blanks around fields,
// quotes and doubled quotes.
#include <gtest/gtest.h>

#include "scripting/CvsList.h"

namespace {

struct TSplitCase {
    const char* Name;
    const char* Delimiters;
    std::string Text;
    std::vector<std::string> Fields;
};

TEST(CvsList, SplitsALineIntoItsFields) {
    const TSplitCase Cases[] = {
        {"empty field is one blank", ",", "a,b,,c", {"a", "b", " ", "c"}},
        {"delimiter at the end", ",", "a,b,", {"a", "b", " "}},
        {"blanks only", ",", "   ", {" "}},
        {"blanks around fields", ",", " a, b", {"a", "b"}},
        {"trailing blanks and controls", ",", "a \t,b", {"a", "b"}},
        {"one delimiter per field", ";,", "1;2,3,4", {"1", "2", "3", "4"}},
        {"later fields keep the last", ";,", "1,2;3", {"1,2", "3"}},
        {"doubled quote", ",", "\"a\"\"b\",c", {"a\"b", "c"}},
        {"delimiter inside quotes", ",", "\"a,b\",c", {"a,b", "c"}},
        {"text after the closing quote", ",", "\"a\"xy,c", {"axy", "c"}},
        {"quoted last field", ",", "a,\"b\"", {"a", "b"}},
        {"unclosed quote", ",", "a,\"b,c", {"a", "b,c"}},
        {"tab", "\t", "a\tb", {"a", "b"}},
        {"one character", ",", "a", {}},
        {"empty", ",", "", {}},
        {"NUL inside", ",", std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}},
    };
    TCvsList List;
    for (const TSplitCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        List.FSetDelimiters(C.Delimiters);
        List.Split(C.Text);
        EXPECT_EQ(List.Fields(), C.Fields);
        EXPECT_EQ(List.Text(), C.Text);
    }
}

TEST(CvsList, FieldsOutsideTheLineAreEmpty) {
    TCvsList List;
    List.Split("a,,b");
    EXPECT_EQ(List.GetField(0), "");
    EXPECT_EQ(List.GetField(1), "a");
    EXPECT_EQ(List.GetField(2), " ");
    EXPECT_EQ(List.GetField(3), "b");
    EXPECT_EQ(List.GetField(4), "");
    // Defaults come back for a split without delimiters or quote.
    List.FSetDelimiters("");
    List.FSetQuote(0);
    List.Split("\"x,y\",z");
    EXPECT_EQ(List.Delimiters(), ",");
    EXPECT_EQ(List.GetField(1), "x,y");
}

} // namespace

// The addresses typed into a mail's address box, several a line.
#include "components/addrbook/AddressLines.h"

#include <gtest/gtest.h>

TEST(AddressLines, LinesHoldingSemicolonsAreSplit) {
    struct Case {
        const char* Name;
        std::vector<std::string> Lines;
        std::string Text;
    };
    const Case Cases[] = {
        {"one a line", {"a@x", "b@x"}, "a@x\r\nb@x"},
        {"two on a line: the first goes to the end", {"a@x;b@x", "c@x"}, "b@x\r\nc@x\r\na@x"},
        {"a semicolon after the last: the line goes", {"a@x;b@x;", "c@x"}, "c@x\r\na@x\r\nb@x"},
        {"empty parts are skipped", {";;a@x;;b@x"}, "b@x\r\na@x"},
        {"blank lines go", {"", "  ", "a@x", " ; "}, "a@x"},
        {"nothing", {}, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(GetAddressesText(C.Lines), C.Text);
    }
}

#include "settings/UnicodeCase.h"

#include <gtest/gtest.h>

// Letters of every script take their capital; what has none, or whose
// capital is two letters, stays.
TEST(UnicodeCase, UpperCaseOfLettersInAnyScript) {
    const struct {
        const char* Name;
        std::u32string In;
        std::u32string Out;
    } Cases[] = {
        {"ASCII", U"abc XYZ 09%_", U"ABC XYZ 09%_"},
        {"Latin-1", U"\u00E4\u00F6\u00FC\u00E9\u00FF", U"\u00C4\u00D6\u00DC\u00C9\u0178"},
        {"Latin Extended-A", U"\u0161\u0153\u017E\u0105\u0142", U"\u0160\u0152\u017D\u0104\u0141"},
        {"Cyrillic", U"\u0434\u043E\u043C \u0451", U"\u0414\u041E\u041C \u0401"},
        {"Greek", U"\u03B1\u03C9\u03C2", U"\u0391\u03A9\u03A3"},
        {"capitals and signs stay", U"\u00C4\u0414\u20AC\u4E2D", U"\u00C4\u0414\u20AC\u4E2D"},
        {"sharp s has no one capital", U"\u00DF", U"\u00DF"},
        {"beyond the 16-bit plane", U"\U00010428", U"\U00010400"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvUpperCodes(C.In), C.Out);
    }
}

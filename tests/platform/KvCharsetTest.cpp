#include "platform/KvCharset.h"

#include <cstdlib>

#include <gtest/gtest.h>

// Texts go between a terminal's character set and UTF-8 whole, or not at
// all: a character one side lacks is never put in as another.
TEST(KvCharset, TextsConvertWholeOrNotAtAll) {
    const struct {
        const char* Name;
        const char* Set;
        std::string Text;
        std::string Utf8;
    } Cases[] = {
        {"Latin-1", "ISO-8859-1", "J\xFCrgen", "J\xC3\xBCrgen"},
        {"the euro of Latin-9", "ISO-8859-15", "5 \xA4", "5 \xE2\x82\xAC"},
        {"UTF-8 itself", "UTF-8", "J\xC3\xBCrgen", "J\xC3\xBCrgen"},
        {"empty", "ISO-8859-1", "", ""},
        {"long enough to take more than one round", "ISO-8859-1", std::string(5000, '\xE4'),
         [] {
             std::string Out;
             for (int I = 0; I < 5000; ++I)
                 Out += "\xC3\xA4";
             return Out;
         }()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvTextToUtf8(C.Text, C.Set), C.Utf8);
        EXPECT_EQ(KvUtf8ToText(C.Utf8, C.Set), C.Text);
    }
    EXPECT_EQ(KvUtf8ToText("5 \xE2\x82\xAC", "ISO-8859-1"), std::nullopt) << "Latin-1 has no euro";
    EXPECT_EQ(KvUtf8ToText("\xD0\x94", "ISO-8859-15"), std::nullopt);
    EXPECT_EQ(KvTextToUtf8("J\xFCrgen", "UTF-8"), std::nullopt) << "no UTF-8";
    EXPECT_EQ(KvTextToUtf8("x", "NO-SUCH-SET"), std::nullopt);
}

// The C locale, and one the system does not have, count as UTF-8.
TEST(KvCharset, TheTerminalsSetFollowsTheLocale) {
    const char* Old = std::getenv("LC_ALL");
    const std::string Kept = Old ? Old : "";
    for (const char* Locale : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.ISO-8859-1"}) {
        SCOPED_TRACE(Locale);
        ::setenv("LC_ALL", Locale, 1);
        EXPECT_TRUE(KvIsUtf8Codeset(KvTerminalCodeset())) << KvTerminalCodeset();
    }
    if (Old)
        ::setenv("LC_ALL", Kept.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    EXPECT_TRUE(KvIsUtf8Codeset("utf8"));
    EXPECT_TRUE(KvIsUtf8Codeset("UTF-8"));
    EXPECT_FALSE(KvIsUtf8Codeset("ISO-8859-1"));
}

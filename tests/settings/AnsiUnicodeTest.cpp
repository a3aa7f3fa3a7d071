#include "settings/AnsiUnicode.h"

#include <gtest/gtest.h>

TEST(AnsiUnicode, EveryByteStringSurvivesTheWayThroughUtf16) {
    std::string All;
    for (int C = 1; C < 256; ++C)
        All += static_cast<char>(C);
    EXPECT_EQ(KvUtf16ToAnsi(KvAnsiToUtf16(All)), All);
    // The page's own characters and the five bytes it has none for.
    EXPECT_EQ(KvAnsiToUtf16("\x80\x8A\x9F\xFC"), u"\u20AC\u0160\u0178\u00FC");
    EXPECT_EQ(KvAnsiToUtf16("\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(KvUtf16ToAnsi(u"\u4E2D"), std::nullopt);
}

TEST(AnsiUnicode, Utf8BothWays) {
    struct TCase {
        const char* Name;
        std::u16string In;
        std::string Utf8;
    };
    const TCase Cases[] = {
        {"ASCII", u"Korvel", "Korvel"},
        {"two bytes", u"M\u00FCller", "M\xC3\xBCller"},
        {"three bytes", u"\u20AC 5", "\xE2\x82\xAC 5"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvUtf16ToUtf8(C.In), C.Utf8);
        if (std::string_view(C.Name) != "lone surrogate") {
            EXPECT_EQ(KvUtf8ToUtf16(C.Utf8), C.In);
        }
    }
    // To CP1252: what it has, '?' for the rest and for bytes that are no UTF-8.
    EXPECT_EQ(KvUtf8ToAnsi("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
    EXPECT_EQ(KvUtf8ToAnsi("\xE4\xB8\xAD \xF0\x9F\x98\x80"), "? ?");
    EXPECT_EQ(KvUtf8ToAnsi("a\xC3"
                           "b\xFF"),
              "a?b?");
    // An overlong form is no UTF-8: it never becomes the byte it spells out
    // (a slash, a NUL).
    EXPECT_EQ(KvUtf8ToAnsi("a\xC0\xAF"
                           "b\xC0\x80"),
              "a??b??");
}

// Only valid UTF-8 reads as UTF-8: a text of Windows-1252 letters, the
// forms UTF-8 forbids and a sequence cut short are no UTF-8.
TEST(AnsiUnicode, TextThatIsNoUtf8) {
    const struct {
        const char* Name;
        std::string In;
    } Cases[] = {
        {"Windows-1252 letter", "M\xFCller"},     {"Windows-1252 letter first", "\xC4nderung"},
        {"stray continuation byte", "a\x84"},     {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"}, {"surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},  {"cut short", "\xE2\x82"},
        {"lead byte without its byte", "\xC3 "},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvUtf8ToUtf16(C.In), std::nullopt);
    }
    EXPECT_EQ(KvUtf8ToUtf16(""), u"");
    EXPECT_EQ(KvUtf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
    // Characters Windows-1252 lacks become Missing, a pair once.
    EXPECT_EQ(KvUtf16ToAnsi(u"a\u4E2Db\U0001F600\u20AC", '?'), "a?b?\x80");
}

#include "settings/AnsiUnicode.h"

#include <gtest/gtest.h>
#include <vector>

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

// A text that Windows-1252 cannot keep is refused with its characters
// named, each once and by number, so that a Cyrillic С is not taken for the
// Latin C it looks like.
TEST(AnsiUnicode, ARefusalNamesTheCharactersWindows1252Lacks) {
    const struct {
        const char* Name;
        std::u16string In;
        std::string Refusal;
    } Cases[] = {
        {"kept: Latin-1 and the page's own signs", u"J\u00FCrgen \u20AC \u0160", ""},
        {"one", u"off \u0414", "\"\xD0\x94\" (U+0414) cannot be kept in X: Windows-1252 lacks it"},
        {"several, each once, in their order", u"\u0421\u0447\u0451\u0442 &J \u8ACB\u6C42 \u0421",
         "\"\xD0\xA1\" (U+0421), \"\xD1\x87\" (U+0447), \"\xD1\x91\" (U+0451), \"\xD1\x82\" (U+0442), "
         "\"\xE8\xAB\x8B\" (U+8ACB) and \"\xE6\xB1\x82\" (U+6C42) cannot be kept in X: Windows-1252 lacks "
         "them"},
        {"more than ten: a pasted page of Greek",
         u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA\u03BB\u03BC",
         "\"\u03B1\" (U+03B1), \"\u03B2\" (U+03B2), \"\u03B3\" (U+03B3), \"\u03B4\" (U+03B4), "
         "\"\u03B5\" (U+03B5), \"\u03B6\" (U+03B6), \"\u03B7\" (U+03B7), \"\u03B8\" (U+03B8), "
         "\"\u03B9\" (U+03B9), \"\u03BA\" (U+03BA) and 2 more cannot be kept in X: Windows-1252 lacks them"},
        {"beyond the 16-bit plane", u"a\U0001F600",
         "\"\xF0\x9F\x98\x80\" (U+1F600) cannot be kept in X: Windows-1252 lacks it"},
        {"a lone surrogate", std::u16string(1, char16_t(0xDC00)),
         "\"\xEF\xBF\xBD\" (U+DC00) cannot be kept in X: Windows-1252 lacks it"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvAnsiRefusal(C.In, "X"), C.Refusal);
        EXPECT_EQ(KvCharsAnsiLacks(C.In).empty(), C.Refusal.empty());
    }
}

// A host's text is read as UTF-8 where it is valid UTF-8, else as
// Windows-1252; text of the programs' own (a filter's pattern) goes back
// into bytes that read the same, in Windows-1252 where that reads the same.
TEST(AnsiUnicode, HostTextsReadByOneRule) {
    const struct {
        const char* Name;
        std::string Sent;
        std::u32string Read;
        bool Utf8;
    } Cases[] = {
        {"ASCII", "QSYSPRT", U"QSYSPRT", false},
        {"Windows-1252", "\xC4nderung", U"\u00C4nderung", false},
        {"UTF-8", "\xC3\x84rger", U"\u00C4rger", true},
        {"UTF-8 Cyrillic", "\xD0\x94om", U"\u0414om", true},
        {"Windows-1252 sign", "\x80 5", U"\u20AC 5", false},
        {"beyond the 16-bit plane", "\xF0\x9F\x98\x80", U"\U0001F600", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvHostTextToUtf32(C.Sent), C.Read);
        EXPECT_EQ(KvHostTextIsUtf8(C.Sent), C.Utf8);
        const std::string Utf8 = KvHostTextToUtf8(C.Sent);
        EXPECT_EQ(KvUtf8ToUtf16(Utf8), KvHostTextToUtf16(C.Sent));
        EXPECT_EQ(KvHostTextToUtf32(KvHostTextOfUtf8(Utf8)), C.Read);
    }

    // Stored back: Windows-1252 where it has every character and those bytes
    // are not read as UTF-8; else UTF-8.
    const struct {
        const char* Name;
        std::string Utf8;
        std::string Stored;
    } Back[] = {
        {"ASCII", "A%", "A%"},
        {"Windows-1252 letter", "\xC3\x84%", "\xC4%"},
        {"Cyrillic", "\xD0\x94%", "\xD0\x94%"},
        {"mixed", "\xC3\x84\xD0\x94", "\xC3\x84\xD0\x94"},
        // Windows-1252 "Ã„" would be read back as "Ä".
        {"Windows-1252 that reads as UTF-8", "\xC3\x83\xE2\x80\x9E", "\xC3\x83\xE2\x80\x9E"},
    };
    for (const auto& C : Back) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvHostTextOfUtf8(C.Utf8), C.Stored);
        EXPECT_EQ(KvHostTextToUtf8(C.Stored), C.Utf8);
    }
}

// A host's text is cut between its characters as the rule reads them.
TEST(AnsiUnicode, HostTextsCutBetweenCharacters) {
    EXPECT_EQ(KvHostTextCutLength("abc", 5), 3u);
    EXPECT_EQ(KvHostTextCutLength("abcdef", 4), 4u);
    // Windows-1252: a byte is a character.
    EXPECT_EQ(KvHostTextCutLength("\xC4\xD6\xDC\xC4", 3), 3u);
    // UTF-8: never inside a sequence.
    EXPECT_EQ(KvHostTextCutLength("\xC3\x84\xC3\x84", 3), 2u);
    EXPECT_EQ(KvHostTextCutLength("a\xE2\x82\xAC", 3), 1u);
    EXPECT_EQ(KvHostTextCutLength("a\xE2\x82\xAC", 4), 4u);
    EXPECT_EQ(KvHostTextCutLength("\xF0\x9F\x98\x80x", 2), 0u);
}

// What a sender wrote in UTF-8 is kept in Windows-1252 where it has the
// letters, and in UTF-8 where it lacks one; any other bytes stay as sent.
// Texts put together of such names and Windows-1252 words read as their
// pieces read, and a part is cut by characters.
TEST(AnsiUnicode, TextsFromSendersAndTextsMadeOfThem) {
    const struct {
        const char* Name;
        std::string Sent, Kept;
    } Sent[] = {
        {"UTF-8 of Windows-1252 letters", "J\xC3\xBCrgen-u", "J\xFCrgen-u"},
        {"UTF-8 beyond Windows-1252", "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0", "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0"},
        {"Windows-1252", "j\xF6rg", "j\xF6rg"},
        {"ASCII", "QSYSPRT", "QSYSPRT"},
    };
    for (const auto& C : Sent) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvTextFromSender(C.Sent), C.Kept);
    }

    const std::string Cyrillic = "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0"; // Дима
    EXPECT_EQ(KvJoinHostTexts(std::vector<std::string>{"K\xE4se", " of ", "j\xF6rg"}), "K\xE4se of j\xF6rg");
    EXPECT_EQ(KvJoinHostTexts(std::vector<std::string>{"K\xE4se", " f\xFCr ", Cyrillic}),
              "K\xC3\xA4se f\xC3\xBCr " + Cyrillic);

    EXPECT_EQ(KvHostTextPart(Cyrillic, 1, 2), "\xD0\xB8\xD0\xBC");
    EXPECT_EQ(KvHostTextPart(Cyrillic, 3, 9), "\xD0\xB0");
    EXPECT_EQ(KvHostTextPart(Cyrillic, 4, 1), "");
    EXPECT_EQ(KvHostTextPart("K\xE4se", 1, 2), "\xE4s");
    EXPECT_EQ(KvHostTextLength(Cyrillic), 4u);
    EXPECT_EQ(KvHostTextLength("K\xE4se"), 4u);
}

// The line of a UTF-8 file that holds a letter Windows-1252 lacks is
// counted as every reader counts lines: CR LF, CR and LF each end one.
TEST(AnsiUnicode, AnEditedTextNamesTheLineItCannotKeep) {
    const struct {
        const char* Name;
        std::string Bytes;
        size_t Line;
    } Cases[] = {
        {"LF", "a\n\xC3\xBC\n\xD0\x94\n", 3},
        {"CR LF", "a\r\n\r\n\xD0\x94", 3},
        {"CR", "a\r\xC3\xBC\r\xD0\x94\r", 3},
        {"first", "\xD0\x94\n\xD0\x95\n", 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const KvEditedText Read = KvReadEditedText(C.Bytes);
        EXPECT_TRUE(Read.Utf8);
        EXPECT_EQ(Read.UnkeptLine, C.Line);
        EXPECT_EQ(KvEditedTextFault(Read).find("line " + std::to_string(C.Line) + " holds \""), 26u)
            << KvEditedTextFault(Read);
    }
    // A BOM before text that is no UTF-8 stays: the file is Windows-1252.
    const KvEditedText Marked = KvReadEditedText("\xEF\xBB\xBF"
                                                 "M\xFCller");
    EXPECT_FALSE(Marked.Utf8);
    EXPECT_EQ(Marked.Text, "\xEF\xBB\xBF"
                           "M\xFCller");
    EXPECT_EQ(KvEditedTextBytes("M\xFCller", true), "M\xC3\xBCller");
}

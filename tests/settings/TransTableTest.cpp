#include "settings/TransTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include "platform/KvError.h"
#include "tests/support/FailsWith.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

namespace {

// The digit rows every valid table needs: F0..F9 give "0".."9".
std::string DigitRows() {
    std::string Rows;
    for (int D = 0; D < 10; ++D)
        Rows += "F" + std::to_string(D) + " 3" + std::to_string(D) + "\r\n";
    return Rows;
}

// A valid table with one extra row: the code of the letter A.
std::string TableWithA(char A) { return DigitRows() + "C1 " + std::string(1, A) + "\r\n"; }

} // namespace

TEST(TransTable, LanguageOfName) {
    struct Case {
        const char* Name;
        int Language;
    };
    const Case Cases[] = {
        {"Ebcdic037", 37}, {"Ebcdic0037", 37}, {"Ebcdic01140", 1140}, {"Ebcdic1140", -1}, {"", 0},
        {"273", 273},      {"EBCDIC", -1},     {"Ebcdic0", -1},       {"Ebcdic0x1", -1},  {"Ebcdic00", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TTransTable::LanguageOfName(C.Name), C.Language);
    }
}

// One rule names the numbered tables, as they are delivered: "Ebcdic0" and
// the language, which LanguageOfName reads back.
TEST(TransTable, NumberedFileNames) {
    const struct {
        int Language;
        const char* Name;
    } Cases[] = {
        {37, "Ebcdic037.txt"}, {273, "Ebcdic0273.txt"}, {1141, "Ebcdic01141.txt"}, {9, "Ebcdic09.txt"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TTransTable::NumberedFileName(C.Language), C.Name);
        EXPECT_EQ(TTransTable::LanguageOfName(std::string(C.Name).substr(0, std::strlen(C.Name) - 4)),
                  C.Language);
        EXPECT_TRUE(TTransTable::IsTableFileName(C.Name));
    }
    EXPECT_EQ(TTransTable::NumberedFileRule(), "Ebcdic0<page>.txt");
    EXPECT_EQ(TTransTable::DefaultFileName(), "Ebcdic.txt");
    EXPECT_FALSE(TTransTable::IsTableFileName("Ebcdic037.bak"));
}

// Each table the loading skips or cannot use is named with its reason, for
// the service's log: one the account cannot read, one whose digits are not
// digits, one whose name gives no language, one beyond the free slots.
TEST(TransTable, EachSkippedTableIsNamedWithItsReason) {
    KvTempDir Dir;
    Dir.Write("Ebcdic037.txt", TableWithA('A'));
    const std::string Locked = Dir.Write("Ebcdic0273.txt", TableWithA('A'));
    ::chmod(Locked.c_str(), 0);
    Dir.Write("Ebcdic0277.txt", "C1 A\r\n");
    Dir.Write("Ebcdic1141.txt", TableWithA('A'));
    std::vector<std::string> Warnings;
    {
        const KvOrdinaryAccount Account(Dir.Root());
        Warnings = TTransTable(Dir.Root()).Warnings();
    }
    EXPECT_EQ(Warnings,
              (std::vector<std::string>{
                  "Ebcdic0273.txt: cannot be read (Permission denied); file skipped",
                  "Ebcdic0277.txt: malformed: the codes F0 to F9 do not give the digits 0 to 9; jobs "
                  "in its language fail",
                  "Ebcdic1141.txt: malformed name: it gives no language (a numbered table is named "
                  "Ebcdic0<page>.txt); no job can use it",
              }));
    KvTempDir Full;
    for (int L = 100; L < 116; ++L)
        Full.Write("Ebcdic0" + std::to_string(L) + ".txt", DigitRows());
    EXPECT_EQ(
        TTransTable(Full.Root()).Warnings(),
        std::vector<std::string>{"Ebcdic0115.txt: no slot: all 15 language slots are taken; file skipped"});
}

TEST(TransTable, TableRows) {
    struct Case {
        const char* Name;
        std::string Row;
        int Code;
        int Char;
    };
    const Case Cases[] = {
        {"character itself", "C1 A", 0xC1, 'A'},
        {"hex value", "C1 41", 0xC1, 0x41},
        {"two letters are hex", "C1 Ab", 0xC1, 0xAB},
        {"only two characters of the value count", "C1 41 U+0041", 0xC1, 0x41},
        {"lower-case code", "c1 42", 0xC1, 0x42},
        {"three characters: too short", "C1A", 0xC1, 0},
        {"value not hex", "C1 ZZ", 0xC1, 0},
        {"comment", "#1 41", 0x41, 0},
        {"blanks around", "  \tC2 43  ", 0xC2, 0x43},
        {"later row wins", "C1 41\r\nC1 42", 0xC1, 0x42},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        Dir.Write("Ebcdic037.txt", DigitRows() + C.Row + "\r\n");
        TTransTable Tables(Dir.Root());
        EXPECT_EQ(Tables.GetTable(37)[C.Code], C.Char);
        EXPECT_TRUE(Tables.Warnings().empty());
    }
}

TEST(TransTable, RowWithoutHexCodeIsSkippedAndReported) {
    KvTempDir Dir;
    Dir.Write("Ebcdic037.txt", DigitRows() + "ZZ 41\nC1 41\n");
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.GetTable(37)[0xC1], 'A');
    ASSERT_EQ(Tables.Warnings().size(), 1u);
    EXPECT_THAT(Tables.Warnings()[0], testing::HasSubstr("Ebcdic037.txt: line 11"));
}

TEST(TransTable, DefaultTableAndDefaultLanguage) {
    KvTempDir Dir;
    Dir.Write("Ebcdic.txt", TableWithA('A'));
    Dir.Write("Ebcdic037.txt", TableWithA('B'));
    Dir.Write("Ebcdic0273.txt", TableWithA('A'));
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.GetTable(0)[0xC1], 'A');
    EXPECT_EQ(Tables.GetTable(37)[0xC1], 'B');
    EXPECT_EQ(Tables.DefaultLanguage(), 273);
    // The listing order is fixed: "Ebcdic0273" sorts before "Ebcdic037".
    EXPECT_EQ(Tables.Languages(), "273,37");

    KvTempDir Other;
    Other.Write("Ebcdic.txt", TableWithA('A'));
    Other.Write("Ebcdic037.txt", TableWithA('B'));
    TTransTable NoMatch(Other.Root());
    EXPECT_EQ(NoMatch.Languages(), "37");
    EXPECT_EQ(NoMatch.DefaultLanguage(), 37);
}

TEST(TransTable, WithoutDefaultFileLanguage37Serves) {
    KvTempDir Dir;
    Dir.Write("Ebcdic037.txt", ":NORMAL=Mono37\r\n" + TableWithA('Z'));
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.GetTable(0)[0xC1], 'Z');
    EXPECT_EQ(Tables.NormalFont(0), "Mono37");
    EXPECT_EQ(Tables.DefaultLanguage(), 37);
    EXPECT_EQ(Tables.FindTable(LanguageSlotZero), &Tables.GetTable(0));
    EXPECT_EQ(Tables.LastLanguage(), 0);
}

TEST(TransTable, MissingAndInvalidTables) {
    KvTempDir Empty;
    TTransTable None(Empty.Root());
    // The system's text, then where the default table comes from and what is loaded.
    EXPECT_THAT(
        [&] { None.GetTable(0); },
        FailsWith(ErrTranslationTable, "Missing Translation table for Language: 0 (the default table is "
                                       "Ebcdic.txt or the table of language 37 in " +
                                           Empty.Root() + "; languages loaded: none)"));
    EXPECT_EQ(None.DefaultLanguage(), 37);
    EXPECT_EQ(None.Languages(), "");

    KvTempDir Dir;
    std::string Rows = DigitRows();
    Rows.replace(Rows.find("F5 35"), 5, "F5 36");
    Dir.Write("Ebcdic0500.txt", Rows);
    TTransTable Bad(Dir.Root());
    EXPECT_THAT([&] { Bad.GetTable(500); },
                FailsWith(ErrTranslationTable, "Invalid Translation table for Language: 500"));
    EXPECT_NE(Bad.FindTable(500), nullptr);
}

TEST(TransTable, KeywordLines) {
    KvTempDir Dir;
    Dir.Write("Ebcdic0870.txt", DigitRows() + ":normal=Arial\r\n"
                                              ":BOLD=  Arial-Bold  \r\n"
                                              ":NORMAL =Ignored\r\n"
                                              ":ENC1250\r\n:embed\r\n:THAIFONT\r\n:UNKNOWN\r\n");
    Dir.Write("Ebcdic0871.txt", DigitRows() + ":ENC65001\r\n");
    Dir.Write("Ebcdic0872.txt", DigitRows() + ":BUILTIN\r\n");
    Dir.Write("Ebcdic0873.txt", DigitRows() + ":ENC1252\r\n:MACROMAN\r\n");
    Dir.Write("Ebcdic0874.txt", DigitRows() + ":ENCabc\r\n:NORMAL=\r\n");
    Dir.Write("Ebcdic0875.txt", DigitRows() + ":ENC 0x4E3\r\n");
    Dir.Write("Ebcdic0876.txt", DigitRows() + ":ENC-5\r\n");
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.NormalFont(870), "Arial");
    EXPECT_EQ(Tables.BoldFont(870), "Arial-Bold");
    EXPECT_EQ(Tables.EncodingName(870), "1250");
    EXPECT_TRUE(Tables.EmbedFont(870));
    EXPECT_TRUE(Tables.IsThaiFont(870));
    EXPECT_EQ(Tables.EncodingName(871), "6500");
    EXPECT_EQ(Tables.EncodingName(872), "builtin");
    EXPECT_EQ(Tables.EncodingName(873), "macroman");
    EXPECT_EQ(Tables.EncodingName(874), "host");
    EXPECT_EQ(Tables.EncodingName(875), "host") << "hex is no decimal number";
    EXPECT_EQ(Tables.EncodingName(876), "host") << "negative encoding";
    EXPECT_EQ(Tables.NormalFont(874), "Courier");
    EXPECT_EQ(Tables.BoldFont(874), "Courier-Bold");
    EXPECT_FALSE(Tables.EmbedFont(871));
    // A language without a table, and 65535, give the defaults.
    EXPECT_EQ(Tables.EncodingName(999), "host");
    EXPECT_EQ(Tables.NormalFont(LanguageSlotZero), "Courier");
    EXPECT_FALSE(Tables.IsThaiFont(999));
}

TEST(TransTable, FontIdRegistry) {
    KvTempDir Dir;
    std::string Lines =
        DigitRows() + ":FID5=Alpha\r\n:FID5=Beta\r\n:FID=NoId\r\n:FID7\r\n:FID-1=Neg\r\n:FID8=\r\n";
    // Alpha and Beta, then Name0..Name13 fill the list of 16 names; Name14 is
    // the seventeenth and is refused.
    for (int I = 0; I < 16; ++I)
        Lines += ":FID" + std::to_string(100 + I) + "=Name" + std::to_string(I) + "\r\n";
    Dir.Write("Ebcdic037.txt", Lines);
    std::string More = DigitRows();
    // 16 entries are used (5 twice, 100..113); ids 200..273 fill the 90, and
    // 274 is the ninety-first.
    for (int I = 0; I < 75; ++I)
        More += ":FID" + std::to_string(200 + I) + "=Alpha\r\n";
    Dir.Write("Ebcdic0500.txt", More);
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.FontOfId(5), "Alpha");
    EXPECT_EQ(Tables.FontOfId(7), "");
    EXPECT_EQ(Tables.FontOfId(8), "");
    EXPECT_EQ(Tables.FontOfId(100), "Name0");
    EXPECT_EQ(Tables.FontOfId(113), "Name13");
    EXPECT_EQ(Tables.FontOfId(114), "") << "seventeenth distinct name";
    EXPECT_EQ(Tables.FontOfId(273), "Alpha");
    EXPECT_EQ(Tables.FontOfId(274), "") << "ninety-first id";
}

TEST(TransTable, FileNamesAndSlots) {
    KvTempDir Dir;
    Dir.Write("EBCDIC.TXT", TableWithA('X'));
    Dir.Write("ebcdic0285.TXT", TableWithA('Y'));
    Dir.Write("Ebcdic0286.dat", TableWithA('Q'));
    Dir.Write("Other037.txt", TableWithA('Q'));
    Dir.Write("Ebcdic0287.txt/inner", "a folder is no table");
    TTransTable Tables(Dir.Root());
    // EBCDIC.TXT in capitals is no default table: language -1, not listed.
    EXPECT_EQ(Tables.Languages(), "285");
    EXPECT_EQ(Tables.FindTable(0), nullptr);
    EXPECT_EQ(Tables.GetTable(-1)[0xC1], 'X');
    EXPECT_EQ(Tables.GetTable(285)[0xC1], 'Y');
    EXPECT_EQ(Tables.FindTable(286), nullptr);
}

TEST(TransTable, AtMostFifteenNumberedLanguages) {
    KvTempDir Dir;
    for (int L = 100; L < 117; ++L)
        Dir.Write("Ebcdic0" + std::to_string(L) + ".txt", DigitRows());
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.Languages(), "100,101,102,103,104,105,106,107,108,109,110,111,112,113,114");
    EXPECT_EQ(Tables.FindTable(115), nullptr);
    EXPECT_EQ(Tables.Warnings().size(), 2u);
}

TEST(TransTable, Recode) {
    KvTempDir Dir;
    // Language 1: 4A is '[' and both 81 and C1 give 'A' (the higher code wins);
    // language 2: 4A is 0xC4, C1 is 'a'. Code 30 is below the character range.
    Dir.Write("Ebcdic01.txt", DigitRows() + "4A [\r\n81 A\r\nC1 A\r\n30 #\r\n");
    Dir.Write("Ebcdic02.txt", DigitRows() + "4A C4\r\nC1 a\r\n81 b\r\n30 X\r\n");
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.Recode("A[7?#", 2, 1), "a\xC4"
                                            "7?#");
    EXPECT_EQ(Tables.LastLanguage(), 2);
    EXPECT_EQ(Tables.Recode("A[", 1, 1), "A[");

    KvTempDir Empty;
    TTransTable None(Empty.Root());
    EXPECT_EQ(None.Recode("abc", 5, 5), "abc");
    EXPECT_EQ(None.Recode("abc", LanguageSlotZero, 5), "abc");
    EXPECT_EQ(None.Recode("abc", 5, -1), "abc");
    // The languages there are, and the generator's command that adds the missing one.
    EXPECT_THAT(
        [&] { Tables.Recode("x", 9, 1); },
        FailsWith(ErrTranslationTable, "Missing Translation table for Language: 9 (languages loaded: 1,2; "
                                       "korvel-codepage-gen 9 " +
                                           Dir.Root() +
                                           "/Ebcdic09.txt adds it, in place of one of these when 15 "
                                           "are loaded)"));
    EXPECT_THAT(
        [&] { Tables.Recode("x", 1, 8); },
        FailsWith(ErrTranslationTable, testing::StartsWith("Missing Translation table for Language: 8 (")));
}

TEST(TransTable, TranslateDropsCodesWithoutCharacter) {
    TTransBytes Table{};
    Table[0xC1] = 'A';
    EXPECT_EQ(TTransTable::Translate(Table, "\xC1\x05\xC1"), "AA");
}

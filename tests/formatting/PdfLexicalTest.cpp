// The tokens every Korvel PDF is written with, and a document made of the
// awkward ones that qpdf must read without a complaint.

#include "formatting/PdfLexical.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "formatting/PdfDoc.h"
#include "formatting/PdfFonts.h"
#include "tests/support/PdfTestSupport.h"

namespace {

struct TNumberCase {
    const char* Name;
    double Value;
    const char* Out;
};

const TNumberCase NumberCases[] = {
    {"integer", 72, "72"},
    {"one decimal", 36.5, "36.5"},
    {"three decimals", -0.125, "-0.125"},
    {"trailing zeros dropped", 12.300, "12.3"},
    {"fourth decimal rounds", 1.23449, "1.234"},
    {"tie rounds away from zero", 0.0625, "0.063"},
    {"negative tie", -0.0625, "-0.063"},
    {"too small for a sign", -0.0004, "0"},
    {"negative zero", -0.0, "0"},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), "0"},
    {"infinite", -std::numeric_limits<double>::infinity(), "0"},
    {"beyond any page", 1e20, "10000000"},
    {"beyond any page, negative", -123456789.5, "-10000000"},
};

TEST(PdfLexical, NumbersHaveThreeDecimalsAndStayInRange) {
    TPdfNumberCache Kept;
    for (const auto& C : NumberCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(PdfNumber(C.Value), C.Out);
        std::string Out = "x ";
        PdfAppendNumber(Out, C.Value);
        EXPECT_EQ(Out, std::string("x ") + C.Out);
        // A number kept as written reads the same the first time and after.
        EXPECT_EQ(Kept.Text(C.Value), C.Out);
        EXPECT_EQ(Kept.Text(C.Value), C.Out);
    }
}

TEST(PdfLexical, KeptNumbersReadAsWrittenWhenTheyShareASlot) {
    // Far more positions than the cache keeps, in turns, so that values
    // take each other's slots over and over.
    TPdfNumberCache Kept;
    for (int Round = 0; Round < 3; ++Round)
        for (int Step = -700; Step <= 1400; ++Step) {
            const double Value = Step * 7.2 * 0.85;
            ASSERT_EQ(Kept.Text(Value), PdfNumber(Value)) << Value;
        }
}

struct TTokenCase {
    const char* Name;
    std::string In;
    std::string Literal, Name_, Hex;
};

const TTokenCase TokenCases[] = {
    {"plain", "Courier", "(Courier)", "/Courier", "<436F7572696572>"},
    {"empty", "", "()", "/", "<>"},
    {"delimiters", "a(b)c\\d", "(a\\(b\\)c\\\\d)", "/a#28b#29c\\d", "<61286229635C64>"},
    {"line ends", "a\r\nb", "(a\\r\\nb)", "/a#0D#0Ab", "<610D0A62>"},
    {"blank and number sign", "A B#/", "(A B#/)", "/A#20B#23#2F", "<412042232F>"},
    {"controls and high bytes", "\x01\x7F\xE9", "(\x01\x7F\xE9)", "/#01#7F#E9", "<017FE9>"},
    {"byte 0", std::string("a\0b", 3), std::string("(a\0b)", 5), "/ab", "<610062>"},
};

TEST(PdfLexical, StringsAndNamesEscapeWhatAReaderWouldMisread) {
    for (const auto& C : TokenCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(PdfLiteral(C.In), C.Literal);
        EXPECT_EQ(PdfName(C.In), C.Name_);
        EXPECT_EQ(PdfHexString(C.In), C.Hex);
    }
}

TEST(PdfLexical, TextStringsArePlainAsciiOrUtf16) {
    const auto& WinAnsi = PdfWinAnsiUnicode();
    EXPECT_EQ(PdfTextString("Invoice (copy)", WinAnsi), "(Invoice \\(copy\\))");
    // e acute and the euro sign of CP1252.
    EXPECT_EQ(PdfTextString("\xE9\x80", WinAnsi), "<FEFF00E920AC>");
    std::array<char32_t, 256> Wide{};
    // A character beyond 16 bits as a surrogate pair; a byte the table does
    // not know as a blank where it is a control, else as "?".
    Wide['x'] = U'\U0001F600';
    EXPECT_EQ(PdfTextString("x\x01y", Wide), "<FEFFD83DDE000020003F>");
}

// Every byte in a name, a literal and a text string, and numbers no page has:
// the file is still one qpdf reads whole.
TEST(PdfLexical, AwkwardTokensStillMakeAValidDocument) {
    std::string AllBytes;
    for (int B = 0; B < 256; ++B)
        AllBytes.push_back(char(B));
    KvTempDir Dir;
    const std::string Pdf = Dir.Path("awkward.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    Doc.SetCompress(0);
    Doc.SetInfo(AllBytes, AllBytes);
    Doc.SetInfo("Title", AllBytes.substr(0, 128));
    const int Font = Doc.FindFont("Courier", "host", false);
    Doc.BeginPage(612, 792);
    Doc.SetFont(Font, 8);
    Doc.SetTextPos(1e30, -std::numeric_limits<double>::infinity());
    Doc.Show(AllBytes);
    Doc.FillRect(std::nan(""), 1e12, -1e12, 5e9, 2);
    Doc.AddBookmark(AllBytes, 0, false);
    Doc.EndPage();
    Doc.Close();
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
}

} // namespace

// Characters of the PCL kit: every symbol set's characters come back out of
// the PDF as the characters the set defines (through pdftotext), those
// outside Windows-1252 drawn from the embedded DejaVu font; downloaded
// bitmap fonts are drawn as their own glyphs.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pcl2pdf/PclKitRun.h"
#include "platform/KvFile.h"
#include "tests/support/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string E = "\x1B";

struct TSetCase {
    const char* Set;   // ESC ( Set
    std::string Bytes; // printed between ">" and "<"
    const char* Text;  // UTF-8
};

TEST(PclText, SymbolSetsGiveTheirCharacters) {
    const TSetCase Cases[] = {
        {"8U", "\xC5\xB3\xBB", "é°£"},             // Roman-8
        {"10U", "\xE4\xC9\xCD\xBB\xB0", "Σ╔═╗░"},  // PC-8
        {"10U", "\x15\x01\x1E", "§☺▲"},            // PC-8 graphic characters among the controls
        {"12U", "\xD5\x9E\xB5", "ı×Á"},            // PC-850
        {"17U", "\xA5\xE7", "ąš"},                 // PC-852
        {"0N", "\xE9\xFF", "éÿ"},                  // ISO 8859-1
        {"2N", "\xB9\xE8\xF8", "ščř"},             // ISO 8859-2
        {"5N", "\xFD\xFE\xF0", "ışğ"},             // ISO 8859-9
        {"19U", "\x80\x99\x97", "€™—"},            // Windows 3.1 Latin 1
        {"9E", "\x8A\xB3", "Šł"},                  // Windows Latin 2
        {"19M", "\x53\x70\xA5\xE5", "Σπ∞∑"},       // Symbol
        {"579L", "\x28\xFC\x6C\x6E\x81", "☎✔●■①"}, // Wingdings
        {"7J", "\xA5", "©"},                       // DeskTop, as word processors use it
        {"8M", "\x5D\x5C\x77\x59\xD5", "≠≤ψ∇∫"},   // Math-8
        {"15U", "\x24\x25\x3D\x3F", "“”§¶"},       // PI font
    };
    std::string Pcl = E + "E" + E + "(s0p10h12v0s0b3T";
    for (const auto& C : Cases)
        Pcl += E + "(0U>" + E + "(" + C.Set + C.Bytes + E + "(0U<\r\n";
    KvTempDir Dir;
    const std::string In = Dir.Write("s.pcl", Pcl + "\f");
    const std::string Pdf = Dir.Path("s.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
              TPclKitResult::Done);
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string Text = PdfText(Pdf);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Set);
        EXPECT_NE(Text.find(std::string(">") + C.Text + "<"), std::string::npos) << Text;
    }
    // Only the glyphs used are embedded, from the monospaced DejaVu.
    const std::string Fonts = PdfFontList(Pdf);
    EXPECT_NE(Fonts.find("+DejaVuSansMono"), std::string::npos) << Fonts;
    EXPECT_NE(Fonts.find("CID TrueType"), std::string::npos) << Fonts;
    EXPECT_LT(KvFileSize(Pdf), 60000);
}

// Superior marks (DeskTop's registration and trade marks) are drawn at
// three fifths of the size, their tops at the cap height, in PCL text and
// where the PI font gives them.
TEST(PclText, SuperiorMarksAreSmallAndRaised) {
    // Helvetica 40 points on a baseline 2 inches from the top (and the top
    // margin): cap height 28.8 points.
    const std::string Line = E + "E" + E + "(s1p40v0s0b4148T" + E + "*p300x600Y";
    KvTempDir Dir;
    const std::string In = Dir.Write("m.pcl", Line + "H" + E + "(7J\xA6" + E + "(15U\x2C" + E + "(8UH\f");
    const std::string Pdf = Dir.Path("m.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
              TPclKitResult::Done);
    // pdftotext's boxes: the word's font size and its top and bottom.
    const std::string Boxes = PdfBbox(Pdf);
    auto Box = [&](const std::string& Word, double& Top, double& Bottom) {
        const size_t At = Boxes.find(">" + Word + "</word>");
        ASSERT_NE(At, std::string::npos) << Boxes;
        const size_t Start = Boxes.rfind("<word", At);
        auto Field = [&](const char* Name) {
            const size_t P = Boxes.find(std::string(Name) + "=\"", Start) + std::strlen(Name) + 2;
            return std::stod(Boxes.substr(P));
        };
        Top = Field("yMin");
        Bottom = Field("yMax");
    };
    double HTop, HBottom, RTop, RBottom;
    Box("H", HTop, HBottom);
    Box("®®", RTop, RBottom);
    // The marks' box is three fifths of the letter's, and lies higher.
    EXPECT_NEAR((RBottom - RTop) / (HBottom - HTop), 0.6, 0.05);
    EXPECT_LT(RBottom, HBottom - 10);
}

// A font header (format 0, 8-bit, proportional, 300 dpi) and its
// characters: "A" a 30 x 30 block as it is (class 1), "B" the same block
// run-length coded (class 2), each advancing 40 dots.
std::string BitmapFont() {
    std::string Header(64, '\0');
    Header[1] = 64;                // header size
    Header[3] = 1;                 // 8-bit font
    Header[6] = 0, Header[7] = 30; // baseline
    Header[8] = 0, Header[9] = 40; // cell width
    Header[10] = 0, Header[11] = 40;
    Header[13] = 1;                       // proportional
    Header[14] = 0x01, Header[15] = 0x15; // 8U
    Header[16] = 0, Header[17] = 160;     // pitch in quarter dots
    Header[18] = 0, Header[19] = 120;     // height in quarter dots (7.2 points)
    auto Descriptor = [](int Class, const std::string& Data) {
        std::string D = {4, 0, 14, char(Class), 0, 0, 0, 0, 0, 30, 0, 30, 0, 30, 0, char(160)};
        return D + Data;
    };
    std::string Rows;
    for (int R = 0; R < 30; ++R)
        Rows += std::string("\xFF\xFF\xFF\xFC", 4);
    const std::string Runs = std::string("\x1D\x00\x1E", 3); // 29 repeats of: no white, 30 black
    const std::string A = Descriptor(1, Rows), B = Descriptor(2, Runs);
    return E + "*c7D" + E + ")s64W" + Header + E + "*c65E" + E + "(s" + std::to_string(A.size()) + "W" + A +
           E + "*c66E" + E + "(s" + std::to_string(B.size()) + "W" + B;
}

TEST(PclText, DownloadedBitmapFontIsDrawnFromItsGlyphs) {
    KvTempDir Dir;
    const std::string In = Dir.Write("b.pcl", E + "E" + BitmapFont() + E + "(7X" + E + "*p300x300YAB\f");
    const std::string Pdf = Dir.Path("b.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
              TPclKitResult::Done);
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    // Two glyph pictures, and the text laid over them for searching.
    const std::string Images = PdfImageList(Pdf);
    size_t Masks = 0;
    for (size_t P = Images.find("stencil"); P != std::string::npos; P = Images.find("stencil", P + 1))
        ++Masks;
    EXPECT_EQ(Masks, 2u) << Images;
    EXPECT_NE(PdfText(Pdf, false).find("AB"), std::string::npos);
    // The baseline stands at (90, 684) in PDF points: "A" covers x 90 to 97.2,
    // "B" from 99.6 on, both from y 684 up 7.2 points; between them is white.
    const TPgm Page = PdfRenderGray(Pdf, 300);
    auto Pixel = [&](double X, double Y) { return Page.At(int(X * 300 / 72), int((792 - Y) * 300 / 72)); };
    EXPECT_LT(Pixel(93.6, 687.6), 64);
    EXPECT_LT(Pixel(103.2, 687.6), 64);
    EXPECT_GT(Pixel(98.4, 687.6), 192);
    EXPECT_GT(Pixel(93.6, 694), 192);
}

} // namespace

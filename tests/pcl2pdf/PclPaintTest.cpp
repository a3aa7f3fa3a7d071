// Shading, patterns and transparency in the PCL kit, checked on the
// rendered page: transparent shading lies over text without hiding it,
// opaque shading and white rules hide it, text drawn later lies on top, and
// text takes the pattern it is printed in.
//
// The page is rendered at 72 dpi, one pixel a point. A 200-point bold "I"
// stands with its baseline at (90, 468) in PDF points; its stem (64 to 214 of
// 1000, cap height 718) covers x 102.8 to 132.8 and y 468 to 611.6. The
// rectangle lies at x 66 to 162, y 420 to 516.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcl2pdf/PclKitRun.h"
#include "tests/support/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string E = "\x1B";

// In the stem and the rectangle; in the rectangle only; in the stem only.
constexpr int StemX = 118, StemY = 792 - 480;
constexpr int RectX = 150, RectY = 792 - 440;
constexpr int StemOnlyX = 118, StemOnlyY = 792 - 580;

const std::string Letter = E + "*p300x1200Y" + E + "(s1p200v0s3b4148T" + "I";
std::string Box(const std::string& Fill) { return E + "*p200x1000Y" + E + "*c400a400b" + Fill + "P"; }

struct TPaintCase {
    const char* Name;
    std::string Pcl;
    int StemMin, StemMax; // grey of the stem inside the rectangle
    int RectMin, RectMax; // grey of the rectangle beside the letter
};

TEST(PclPaint, ShadingUnderAndOverText) {
    const TPaintCase Cases[] = {
        // 30 % shading: a grey of 0.7 (178 of 255).
        {"transparent shading after the text", Letter + E + "*v0O" + Box("30g2"), 0, 40, 168, 188},
        {"opaque shading after the text", Letter + E + "*v1O" + Box("30g2"), 168, 188, 168, 188},
        {"text after the shading", Box("30g2") + Letter, 0, 40, 168, 188},
        {"white rule after the text", Letter + Box("1"), 250, 255, 250, 255},
        {"black rule", Box("0"), 0, 40, 0, 40},
        {"cross-hatch keeps the text", Letter + Box("1g3"), 0, 40, 120, 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("p.pcl", E + "E" + C.Pcl + "\f");
        const std::string Pdf = Dir.Path("p.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
        const TPgm Page = PdfRenderGray(Pdf, 72);
        ASSERT_EQ(Page.Width, 612);
        EXPECT_GE(Page.At(StemX, StemY), C.StemMin);
        EXPECT_LE(Page.At(StemX, StemY), C.StemMax);
        EXPECT_GE(Page.At(RectX, RectY), C.RectMin);
        EXPECT_LE(Page.At(RectX, RectY), C.RectMax);
    }
}

TEST(PclPaint, TextInAPattern) {
    struct TCase {
        const char* Name;
        std::string Pattern;
        int Min, Max; // grey of the stem
    };
    const TCase Cases[] = {
        {"solid black", E + "*v0T", 0, 40},
        // 40 % asks for the 45 % level: a grey of 0.55 (140 of 255).
        {"shading", E + "*c40G" + E + "*v2T", 130, 150},
        {"white", E + "*v1T", 250, 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("t.pcl", E + "E" + C.Pattern + Letter + "\f");
        const std::string Pdf = Dir.Path("t.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 72);
        EXPECT_GE(Page.At(StemOnlyX, StemOnlyY), C.Min);
        EXPECT_LE(Page.At(StemOnlyX, StemOnlyY), C.Max);
        EXPECT_NE(PdfText(Pdf, false).find('I'), std::string::npos);
    }
}

// Cross-hatch patterns 1 and 2 fill about a sixteenth of the area in lines;
// their lines run across (1) or down (2) the rectangle.
TEST(PclPaint, CrossHatchLines) {
    for (int Id : {1, 2}) {
        SCOPED_TRACE(Id);
        KvTempDir Dir;
        const std::string In = Dir.Write("h.pcl", E + "E" + Box(std::to_string(Id) + "g3") + "\f");
        const std::string Pdf = Dir.Path("h.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 300);
        // Along a column (pattern 1) or a row (2) through the rectangle.
        int Dark = 0, Count = 0;
        for (int I = 0; I < 300; ++I) {
            const int X = Id == 1 ? 110 * 300 / 72 : (70 * 300 / 72) + I;
            const int Y = Id == 1 ? (792 - 510) * 300 / 72 + I : (792 - 470) * 300 / 72;
            Dark += Page.At(X, Y) < 160;
            ++Count;
        }
        EXPECT_GT(Dark, Count / 40);
        EXPECT_LT(Dark, Count / 4);
    }
}

// A rule in print direction 90: the cursor (72, 108 points in the turned
// axes) stands at (126, 72) on the PDF page, and the rule's 24 points of
// width run up the page, its 12 points of height to the right.
TEST(PclPaint, PrintDirectionTurnsRules) {
    KvTempDir Dir;
    const std::string In = Dir.Write("d.pcl", E + "E" + E + "&a90P" + E + "*p300x300Y" + E + "*c100a50b0P" +
                                                  E + "&a0PUpright\f");
    const std::string Pdf = Dir.Path("d.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
              TPclKitResult::Done);
    const TPgm Page = PdfRenderGray(Pdf, 72);
    EXPECT_LT(Page.At(132, 792 - 84), 40);
    EXPECT_GT(Page.At(120, 792 - 84), 220);
    EXPECT_GT(Page.At(132, 792 - 100), 220);
    EXPECT_NE(PdfText(Pdf, false).find("Upright"), std::string::npos);
}

// Underlining covers every move to the right while it is on: text, spaces
// and cursor moves. Rendered at 300 dpi: the cursor's line stands at y 612
// (PDF points) from x 90; the fixed underline lies 5 to 8 dots below it.
TEST(PclPaint, UnderlineCoversMotion) {
    struct TCase {
        const char* Name;
        std::string Pcl;
        bool Under160, Under60; // underlined at x 160 points, at x 60
    };
    const std::string At = E + "*p300x600Y" + E + "(s0p10h12v0s0b3T";
    const TCase Cases[] = {
        {"a cursor move alone", At + E + "&dD" + E + "*p900X" + E + "&d@", true, false},
        {"text and spaces", At + E + "&d0DA" + std::string(20, ' ') + "B" + E + "&d@", true, false},
        {"a move in decipoints", At + E + "&dD" + E + "&a+1440H" + E + "&d@", true, false},
        {"a move to the left", At + E + "&dD" + E + "*p0X" + E + "&d@Text", false, false},
        {"no underline", At + E + "*p900X", false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("u.pcl", E + "E" + C.Pcl + "I\f");
        const std::string Pdf = Dir.Path("u.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 300);
        auto Darkest = [&](double X) {
            int Min = 255;
            for (int Y = (792 - 612) * 300 / 72 + 3; Y <= (792 - 612) * 300 / 72 + 12; ++Y)
                Min = std::min(Min, Page.At(int(X * 300 / 72), Y));
            return Min;
        };
        EXPECT_EQ(Darkest(160) < 100, C.Under160);
        EXPECT_EQ(Darkest(60) < 100, C.Under60);
    }
}

// The floating underline lies at the font's own depth: deeper under large
// type than the fixed one.
TEST(PclPaint, FloatingUnderlineFollowsTheFont) {
    KvTempDir Dir;
    const std::string In = Dir.Write("f.pcl", E + "E" + E + "*p300x600Y" + E + "(s1p60v0s0b4148T" + E +
                                                  "&d3D" + E + "*p900X" + E + "&d@\f");
    const std::string Pdf = Dir.Path("f.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
              TPclKitResult::Done);
    const TPgm Page = PdfRenderGray(Pdf, 300);
    // 6 points below the baseline (a tenth of 60 points), not 1.2.
    const int X = 160 * 300 / 72, Base = (792 - 612) * 300 / 72;
    EXPECT_GT(Page.At(X, Base + 6), 200);
    EXPECT_LT(std::min(Page.At(X, Base + 26), Page.At(X, Base + 27)), 100);
}

// Logical operations drawn by what they do to the page (the "I" of 200
// points over a 30 % shaded rectangle or a black rule).
TEST(PclPaint, LogicalOperations) {
    const TPaintCase Cases[] = {
        // Inverted source: a white letter on the shading, around it the shading.
        {"inverted source, transparent", Box("30g2") + E + "*l51O" + Letter, 250, 255, 168, 188},
        // Opaque: the letter's cell turns black around the white letter.
        {"inverted source, opaque", Box("30g2") + E + "*l51O" + E + "*v1N" + Letter, 250, 255, 168, 188},
        // Inverting the page: the letter turns a black rule white.
        {"inverted page", Box("0") + E + "*l85O" + Letter, 250, 255, 0, 40},
        // Opaque, its whole cell: the letter and the white around it alike.
        {"inverted page, opaque", Box("0") + E + "*l85O" + E + "*v1N" + Letter, 250, 255, 0, 40},
        // Page XOR pattern through the letter: where the opaque 30 %
        // pattern is white the black rule turns white, 70 % of it.
        {"page XOR pattern", Box("0") + E + "*v1O" + E + "*c30G" + E + "*v2T" + E + "*l90O" + Letter, 168,
         188, 0, 40},
        // Source copy paints as painting does.
        {"source copy", Box("30g2") + E + "*l204O" + Letter, 0, 40, 168, 188},
        // Source and page XORed and inverted: the black letter inverts the
        // shading (0.7 becomes 0.3).
        {"source XNOR page", Box("30g2") + E + "*l153O" + Letter, 65, 90, 168, 188},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("r.pcl", E + "E" + C.Pcl + "\f");
        const std::string Pdf = Dir.Path("r.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
        const TPgm Page = PdfRenderGray(Pdf, 72);
        EXPECT_GE(Page.At(StemX, StemY), C.StemMin);
        EXPECT_LE(Page.At(StemX, StemY), C.StemMax);
        EXPECT_GE(Page.At(RectX, RectY), C.RectMin);
        EXPECT_LE(Page.At(RectX, RectY), C.RectMax);
        // The letter stays text.
        EXPECT_NE(PdfText(Pdf, false).find('I'), std::string::npos);
    }
    // Opaque sources paint their cells beside the stem: the inverted source
    // black on the white page, the inverted page white on a black rule.
    const std::pair<std::string, bool> Cells[] = {
        {E + "*l51O" + E + "*v1N" + Letter, false},
        {Box("0") + E + "*l85O" + E + "*v1N" + Letter, true},
    };
    for (const auto& [Pcl, White] : Cells) {
        SCOPED_TRACE(White);
        KvTempDir Dir;
        const std::string In = Dir.Write("o.pcl", E + "E" + Pcl + "\f");
        const std::string Pdf = Dir.Path("o.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 72);
        EXPECT_EQ(Page.At(95, 792 - 500) > 128, White);
        EXPECT_GT(Page.At(StemOnlyX, StemOnlyY), 250);
    }
}

// Cross-hatching lies on a grid through the pattern reference point: the
// logical page's corner, or where ESC * p # R set it. Pattern 1 is
// horizontal lines 3.84 points apart, 1 dot thick.
TEST(PclPaint, HatchingFromThePatternReferencePoint) {
    for (const bool Moved : {false, true}) {
        SCOPED_TRACE(Moved);
        // The reference point 60 points below the logical page's top (or its
        // top, 792): 15.625 spacings apart, so only one grid has a line at 732.
        const std::string Ref = Moved ? E + "*p0x250Y" + E + "*p0R" : "";
        KvTempDir Dir;
        const std::string In =
            Dir.Write("h.pcl", E + "E" + E + "&l0E" + Ref + E + "*p0x200Y" + E + "*c600a600b1g3P\f");
        const std::string Pdf = Dir.Path("h.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 300);
        // Rows of 300 dpi around y 732 (PDF) inside the rectangle.
        int Min = 255;
        for (int Y = 249; Y <= 251; ++Y)
            Min = std::min(Min, Page.At(200, Y));
        const int Line = (792 - 732) * 300 / 72; // row 250
        EXPECT_EQ(Line, 250);
        EXPECT_EQ(Min < 128, Moved);
    }
}

// In print direction 90 a pattern turns with the text (ESC * p 0 R, the
// default) or stays fixed to the page (ESC * p 1 R): pattern 1's lines run
// up the page or across it. The rule's centre is at (198, 144) PDF points.
TEST(PclPaint, HatchingTurnsWithThePrintDirectionUnlessFixed) {
    for (const bool Fixed : {false, true}) {
        SCOPED_TRACE(Fixed);
        KvTempDir Dir;
        const std::string In = Dir.Write("t.pcl", E + "E" + E + "&a90P" + E + "*p300x300Y" +
                                                      (Fixed ? E + "*p1R" : "") + E + "*c600a600b1g3P\f");
        const std::string Pdf = Dir.Path("t.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 300);
        // Lines crossed going across the page and going down it.
        auto Crossed = [&](int Dx, int Dy) {
            int Count = 0;
            bool Dark = false;
            for (int I = 0; I < 100; ++I) {
                const bool Now = Page.At(825 + I * Dx, 2700 + I * Dy) < 128;
                Count += Now && !Dark;
                Dark = Now;
            }
            return Count;
        };
        EXPECT_GE(Fixed ? Crossed(0, 1) : Crossed(1, 0), 5);
        EXPECT_LE(Fixed ? Crossed(1, 0) : Crossed(0, 1), 1);
    }
}

// A user-defined pattern (ESC * c # W) fills as the grey of its share of
// black dots. Rows the data does not hold are blank, however large the size
// its header claims.
TEST(PclPaint, UserPatternsFillAsTheirShareOfBlack) {
    auto Pattern = [](int Height, int Width, const std::string& Rows) {
        const std::string Head = {
            0, 0, 1, 0, char(Height >> 8), char(Height & 0xFF), char(Width >> 8), char(Width & 0xFF)};
        const std::string Data = Head + Rows;
        return E + "*c" + std::to_string(Data.size()) + "W" + Data;
    };
    struct TCase {
        const char* Name;
        std::string Define;
        int Min, Max;
    } Cases[] = {
        {"half of each row", Pattern(8, 8, std::string(8, '\xF0')), 117, 137},
        {"a quarter, odd width", Pattern(2, 4, "\xC0\x00"), 181, 201},
        {"bits past the width do not count", Pattern(2, 4, "\xCF\x0F"), 181, 201},
        {"a huge size with one row of data", Pattern(65535, 65535, std::string(8, '\xFF')), 250, 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("u.pcl", E + "E" + E + "*c7G" + C.Define + Box("7g4") + "\f");
        const std::string Pdf = Dir.Path("u.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE),
                  TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 72);
        EXPECT_GE(Page.At(RectX, RectY), C.Min);
        EXPECT_LE(Page.At(RectX, RectY), C.Max);
    }
}

} // namespace

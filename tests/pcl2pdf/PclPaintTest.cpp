// Shading, patterns and transparency in the PCL kit, checked on the
// rendered page: transparent shading lies over text without hiding it,
// opaque shading and white rules hide it, text drawn later lies on top, and
// text takes the pattern it is printed in.
//
// The page is rendered at 72 dpi, one pixel a point. A 200-point bold "I"
// stands with its baseline at (90, 468) in PDF points; its stem (64 to 214 of
// 1000, cap height 718) covers x 102.8 to 132.8 and y 468 to 611.6. The
// rectangle lies at x 66 to 162, y 420 to 516.

#include <string>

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
std::string Box(const std::string& Fill) {
    return E + "*p200x1000Y" + E + "*c400a400b" + Fill + "P";
}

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
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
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
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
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
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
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
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
    const TPgm Page = PdfRenderGray(Pdf, 72);
    EXPECT_LT(Page.At(132, 792 - 84), 40);
    EXPECT_GT(Page.At(120, 792 - 84), 220);
    EXPECT_GT(Page.At(132, 792 - 100), 220);
    EXPECT_NE(PdfText(Pdf, false).find("Upright"), std::string::npos);
}

} // namespace

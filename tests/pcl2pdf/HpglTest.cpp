// HP-GL/2 in the PCL kit: each command gives the PDF path it must. The page
// is letter portrait with PCL's defaults, so the picture frame is the logical
// page (576 x 720 points) from the top margin down, 18 points from the paper's
// left edge: plotter unit (x, y) is PDF point (18 + x * 72 / 1016,
// 36 + y * 72 / 1016), and 1016 units are an inch.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcl2pdf/PclKitRun.h"
#include "tests/support/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string E = "\x1B";

// A number of an encoded polyline (PE) in 8-bit mode: the value doubled
// (plus one when negative) in base 64, low digits first, the last digit
// from 191 on.
std::string Encoded(int Value) {
    unsigned Rest = Value < 0 ? unsigned(-Value) * 2 + 1 : unsigned(Value) * 2;
    std::string Out;
    while (Rest >= 64) {
        Out.push_back(char(63 + Rest % 64));
        Rest /= 64;
    }
    Out.push_back(char(191 + Rest));
    return Out;
}

// The lines of the page's content (the kit writes one operator a line; the
// document is written uncompressed).
std::vector<std::string> ContentLines(const std::string& Pdf) {
    const std::string Bytes = KvReadAll(Pdf);
    std::vector<std::string> Lines;
    size_t Pos = Bytes.find("stream\n");
    while (Pos != std::string::npos) {
        const size_t Start = Pos + 7;
        const size_t End = Bytes.find("\nendstream", Start);
        if (End == std::string::npos)
            break;
        size_t L = Start;
        while (L < End) {
            size_t N = Bytes.find('\n', L);
            if (N == std::string::npos || N > End)
                N = End;
            Lines.push_back(Bytes.substr(L, N - L));
            L = N + 1;
        }
        Pos = Bytes.find("stream\n", End + 10);
    }
    return Lines;
}

// True when Wanted occur in Lines in this order (others may lie between).
bool InOrder(const std::vector<std::string>& Lines, const std::vector<std::string>& Wanted) {
    size_t W = 0;
    for (const std::string& L : Lines)
        if (W < Wanted.size() && L == Wanted[W])
            ++W;
    return W == Wanted.size();
}

int CountOf(const std::vector<std::string>& Lines, const std::string& Line) {
    int N = 0;
    for (const std::string& L : Lines)
        N += L == Line;
    return N;
}

std::string Dump(const std::vector<std::string>& Lines) {
    std::string Out;
    for (const std::string& L : Lines)
        Out += L + "\n";
    return Out;
}

std::vector<std::string> Draw(const KvTempDir& Dir, const std::string& Pcl) {
    const std::string In = Dir.Write("gl.pcl", Pcl);
    const std::string Pdf = Dir.Path("gl.pdf");
    const int32_t Result =
        PclKitConvert({PclKitProgramName, In, Pdf, "-CNONE"}, nullptr, nullptr, WM_PCLKIT_PAGE);
    EXPECT_EQ(Result, PclKitDone);
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    return ContentLines(Pdf);
}

std::string Gl(const std::string& Commands) { return E + "E" + E + "%0B" + Commands + E + "%0A" + E + "E"; }

struct TPathCase {
    const char* Name;
    std::string Pcl;
    std::vector<std::string> Wanted;
};

TEST(Hpgl, CommandsGiveTheirPaths) {
    const TPathCase Cases[] = {
        {"absolute line", Gl("IN;SP1;PA1016,1016;PD2032,1016;PU;"), {"90 108 m", "162 108 l", "S"}},
        {"relative moves",
         Gl("IN;SP1;PU1016,1016;PR;PD1016,0,0,1016;PU;"),
         {"90 108 m", "162 108 l", "162 180 l", "S"}},
        {"encoded polyline",
         Gl("IN;SP1;PE=<" + Encoded(1016) + Encoded(1016) + Encoded(1016) + Encoded(0) + Encoded(0) +
            Encoded(-1016) + ";"),
         {"90 108 m", "162 108 l", "162 36 l", "S"}},
        {"pen lifted within a polyline",
         Gl("IN;SP1;PE=<" + Encoded(0) + Encoded(0) + Encoded(1016) + Encoded(0) + "<" + Encoded(1016) +
            Encoded(0) + Encoded(1016) + Encoded(0) + ";"),
         {"18 36 m", "90 36 l", "162 36 m", "234 36 l", "S"}},
        {"user units",
         Gl("IN;SP1;IP0,0,1016,1016;SC0,10,0,10;PA5,5;PD10,5;PU;"),
         {"54 72 m", "90 72 l", "S"}},
        {"point factor scaling",
         Gl("IN;SP1;SC0,2,0,2,2;PA508,508;PD1016,508;PU;"),
         {"90 108 m", "162 108 l"}},
        {"rotated a quarter", Gl("IN;SP1;RO90;PA0,0;PD1016,0;PU;"), {"594 36 m", "594 108 l", "S"}},
        {"circle", Gl("IN;SP1;PA1016,1016;CI508;"), {"126 108 m", "90 144 l", "54 108 l", "90 72 l", "S"}},
        {"edged rectangle",
         Gl("IN;SP1;PA0,0;EA1016,1016;"),
         {"18 36 m", "90 36 l", "90 108 l", "18 108 l", "18 36 l", "S"}},
        {"filled rectangle", Gl("IN;SP1;PA0,0;RA1016,1016;"), {"0 g 0 G", "18 36 m", "90 108 l", "B*"}},
        {"wedge",
         Gl("IN;SP1;PA1016,1016;WG1016,0,90;"),
         {"90 108 m", "162 108 l", "90 180 l", "90 108 l", "B*"}},
        {"curve",
         Gl("IN;SP1;PA0,0;PD;BZ0,1016,1016,1016,1016,0;PU;"),
         {"18 36 m", "18 108 90 108 90 36 c", "S"}},
        {"polygon filled",
         Gl("IN;SP1;PA0,0;PM0;PD1016,0,1016,1016;PM2;FP;"),
         {"18 36 m", "90 36 l", "90 108 l", "B*"}},
        {"polygon edged", Gl("IN;SP1;PA0,0;PM0;PD1016,0,1016,1016;PM2;EP;"), {"18 36 m", "90 108 l", "S"}},
        {"pen width in mm",
         Gl("IN;SP1;PW1;PA0,0;PD1016,0;PU;"),
         {"2.835 w 0 J 0 j 5 M [] 0 d", "18 36 m", "S"}},
        {"round ends", Gl("IN;SP1;LA1,4,2,4;PA0,0;PD1016,0;PU;"), {"0.992 w 1 J 1 j 5 M [] 0 d"}},
        // Pattern 2 is half dash, half gap of 4 % of the 576 x 720 diagonal.
        {"dashed line", Gl("IN;SP1;LT2;PA0,0;PD1016,0;PU;"), {"0.992 w 0 J 0 j 5 M [18.441 18.441] 0 d"}},
        {"window",
         Gl("IN;SP1;IW0,0,1016,1016;PA0,0;PD2032,2032;PU;"),
         {"18 36 576 720 re", "W n", "18 108 l", "W n", "18 36 m", "162 180 l", "S"}},
        {"shading, transparent", Gl("IN;SP1;FT10,30;PA0,0;RA1016,1016;"), {"0.7 g 0.7 G", "/GSm gs", "f*"}},
        {"shading, opaque", Gl("IN;SP1;TR0;FT10,30;PA0,0;RA1016,1016;"), {"0.7 g 0.7 G", "B*"}},
        {"white pen", Gl("IN;SP0;TR0;PA0,0;RA1016,1016;"), {"1 g 1 G", "B*"}},
        {"pen colour", Gl("IN;PC2,255,0,0;SP2;PA0,0;PD1016,0;PU;"), {"1 0 0 rg 1 0 0 RG", "S"}},
        {"picture frame from PCL",
         E + "E" + E + "*p300x300Y" + E + "*c3600x3600Y" + E + "*c0T" + E + "%1BIN;SP1;PA0,0;PD1016,0;PU;" +
             E + "%0A",
         {"90 324 m", "162 324 l", "S"}},
        {"label", Gl("IN;SP1;SD1,277,2,1,4,20,5,0,6,0,7,4148;PA1016,1016;LBAb\x03"), {"1 0 0 1 90 108 cm"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::vector<std::string> Lines = Draw(Dir, C.Pcl);
        EXPECT_TRUE(InOrder(Lines, C.Wanted)) << Dump(Lines);
    }
}

// Pen moves of PD, PA, PR and PE go on with the line being drawn; any other
// command ends it, so the line is stroked once per run of moves. Mnemonics
// are read in either case.
TEST(Hpgl, PenMovesGoOnWithTheLine) {
    struct TCase {
        const char* Name;
        std::string Pcl;
        int Strokes;
    };
    const TCase Cases[] = {
        {"absolute, then relative", Gl("IN;SP1;PA0,0;PD1016,0;PA;PD1016,1016;PR;PD-1016,0;PU;"), 1},
        {"encoded polyline", Gl("IN;SP1;PA0,0;PD1016,0;PE" + Encoded(0) + Encoded(1016) + ";PU;"), 1},
        {"lower case", Gl("in;sp1;pa0,0;pd1016,0;pa;pd1016,1016;pu;"), 1},
        {"pen selected between", Gl("IN;SP1;PA0,0;PD1016,0;SP1;PD1016,1016;PU;"), 2},
        {"line type between", Gl("IN;SP1;PA0,0;PD1016,0;lt;PD1016,1016;PU;"), 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::vector<std::string> Lines = Draw(Dir, C.Pcl);
        EXPECT_TRUE(InOrder(Lines, {"18 36 m", "90 36 l", "90 108 l"})) << Dump(Lines);
        EXPECT_EQ(CountOf(Lines, "S"), C.Strokes) << Dump(Lines);
    }
}

// Nothing outside the frame is drawn, and such data marks no page.
TEST(Hpgl, OutsideTheFrameIsNoPage) {
    KvTempDir Dir;
    const std::string In =
        Dir.Write("o.pcl", E + "E" + E + "%0BIN;SP1;PA-20000,-20000;PD-19000,-19000;PU;LBoff\x03" + E +
                               "%0A" + E + "&l1OLandscape\f");
    const std::string Pdf = Dir.Path("o.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
    EXPECT_EQ(PdfInfoField(Pdf, "Pages"), "1");
    EXPECT_EQ(PdfText(Pdf, false).find("off"), std::string::npos);
}

// Merge control as PC drivers use it: a picture XORed, a shape filled over
// it, the same picture XORed again leaves the picture inside the shape.
TEST(Hpgl, PictureSeenThroughAShape) {
    KvTempDir Dir;
    const std::string Picture = "MC1,90;FT10,50;PA0,0;RA2032,2032;";
    const std::vector<std::string> Lines =
        Draw(Dir, Gl("IN;SP1;TR0;" + Picture + "MC1,240;FT1;PA508,508;RA1524,1524;" + Picture + "MC0;"));
    // Once, clipped to the shape, and the shape itself not painted black.
    EXPECT_EQ(CountOf(Lines, "0.55 g 0.55 G"), 1) << Dump(Lines);
    EXPECT_EQ(CountOf(Lines, "0 g 0 G"), 0) << Dump(Lines);
    EXPECT_TRUE(
        InOrder(Lines, {"0.55 g 0.55 G", "54 72 m", "126 144 l", "W* n", "18 36 m", "162 180 l", "B*"}))
        << Dump(Lines);
}

// Labels in the text they say, in place of staircase PCL text.
TEST(Hpgl, LabelsAreTextInTheirFont) {
    KvTempDir Dir;
    const std::string In =
        Dir.Write("l.pcl", Gl("IN;SD1,277,2,1,4,14,5,0,6,3,7,4148;PA1016,6096;LBFirst label\x03"
                              "PA1016,5080;DT*;SS;LBSecond*DT\x03;PA1016,4064;TD1;SD1,341,2,0,3,10,4,12,5,0,"
                              "6,0,7,3;LB\x15\x03"
                              "PA1016,3048;TD0;SD1,269,2,1,4,14,5,0,6,0,7,4148;LB]\\w\x03"
                              "PA1016,2032;SD1,501,2,1,4,14,5,0,6,0,7,4148;LB=?\x03"));
    const std::string Pdf = Dir.Path("l.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
    const std::string Text = PdfText(Pdf, false);
    EXPECT_NE(Text.find("First label"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Second"), std::string::npos) << Text;
    // Control characters printed as PC-8 (10U) glyphs: 0x15 is the section sign.
    EXPECT_NE(Text.find("§"), std::string::npos) << Text;
    // Math-8 (8M, 269) and the PI font (15U, 501) by their own characters.
    EXPECT_NE(Text.find("≠≤ψ"), std::string::npos) << Text;
    EXPECT_NE(Text.find("§¶"), std::string::npos) << Text;
    EXPECT_NE(PdfFontList(Pdf).find("Helvetica-Bold"), std::string::npos);
    EXPECT_NE(PdfFontList(Pdf).find("Courier"), std::string::npos);
}

// The box pdftotext gives a word: left, top, right, bottom (top down).
struct TWordBox {
    double X0 = -1, Y0 = -1, X1 = -1, Y1 = -1;
};
TWordBox WordBox(const std::string& Pdf, const std::string& Word) {
    const std::string Boxes = PdfBbox(Pdf);
    TWordBox B;
    const size_t At = Boxes.find(">" + Word + "</word>");
    if (At == std::string::npos)
        return B;
    const size_t Start = Boxes.rfind("<word", At);
    auto Field = [&](const std::string& Name) {
        const size_t P = Boxes.find(Name + "=\"", Start) + Name.size() + 2;
        return std::stod(Boxes.substr(P));
    };
    return {Field("xMin"), Field("yMin"), Field("xMax"), Field("yMax")};
}

// DV sets the path of labels: right, down, left or up from the pen, the
// characters upright; lines follow a quarter turn clockwise of the path.
TEST(Hpgl, LabelPathsOfDv) {
    struct TCase {
        const char* Name;
        const char* Dv;
        const char* Text;
        // Where B stands from A: right (1), left (-1) or level (0); below
        // (1), above (-1) or level (0).
        int Across, Down;
    };
    const TCase Cases[] = {
        {"right", "DV0;", "A B", 1, 0},
        {"down", "DV1;", "A B", 0, 1},
        {"left", "DV2;", "A B", -1, 0},
        {"up", "DV3;", "A B", 0, -1},
        // Two line feeds: lines apart enough to be words of their own.
        {"next line below", "DV0;", "A\r\n\nB", 0, 1},
        {"next line above", "DV0,1;", "A\r\n\nB", 0, -1},
        {"down, next line left", "DV1;", "A\r\n\nB", -1, 0},
        {"up, next line right", "DV3;", "A\r\n\nB", 1, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("dv.pcl", Gl(std::string("IN;SD1,277,2,1,4,24,5,0,6,0,7,4148;") +
                                                      C.Dv + "PA3048,5080;LB" + C.Text + "\x03"));
        const std::string Pdf = Dir.Path("dv.pdf");
        ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
        const TWordBox A = WordBox(Pdf, "A"), B = WordBox(Pdf, "B");
        ASSERT_GE(A.X0, 0) << PdfBbox(Pdf);
        ASSERT_GE(B.X0, 0) << PdfBbox(Pdf);
        auto Sign = [](double V) { return V > 2 ? 1 : V < -2 ? -1 : 0; };
        EXPECT_EQ(Sign(B.X0 - A.X0), C.Across);
        EXPECT_EQ(Sign(B.Y0 - A.Y0), C.Down);
        // The characters stay upright: a word box as wide as it is for DV0.
        EXPECT_LT(A.X1 - A.X0, A.Y1 - A.Y0);
    }
    // With DI the path turns with the label's direction: DV1 under DI0,1
    // (labels running up) runs to the right.
    KvTempDir Dir;
    const std::string In =
        Dir.Write("di.pcl", Gl("IN;SD1,277,2,1,4,24,5,0,6,0,7,4148;DI0,1;DV1;PA3048,5080;LBA B\x03"));
    const std::string Pdf = Dir.Path("di.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
    const TWordBox A = WordBox(Pdf, "A"), B = WordBox(Pdf, "B");
    ASSERT_GE(A.X0, 0) << PdfBbox(Pdf);
    ASSERT_GE(B.X0, 0) << PdfBbox(Pdf);
    EXPECT_GT(B.X0, A.X1);
    EXPECT_NEAR(B.Y0, A.Y0, 1);
}

// Hatching lies on a grid through the anchor corner: the plotter's origin,
// or where AC puts it. FT3 lines 100 units (7.087 points) apart, level.
TEST(Hpgl, HatchingFromTheAnchorCorner) {
    struct TCase {
        const char* Name;
        std::string Anchor;
        const char* Line; // a line of the grid: its y in PDF points
    };
    const TCase Cases[] = {
        {"origin", "", " 36 m"},
        {"anchor corner", "AC0,50;", " 39.543 m"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::vector<std::string> Lines =
            Draw(Dir, Gl("IN;SP1;" + C.Anchor + "FT3,100,0;PA0,0;RA1016,1016;"));
        bool Found = false;
        for (const std::string& L : Lines)
            Found = Found || (L.size() > std::strlen(C.Line) &&
                              L.compare(L.size() - std::strlen(C.Line), std::string::npos, C.Line) == 0);
        EXPECT_TRUE(Found) << Dump(Lines);
    }
}

// A superior mark of the label's symbol set (DeskTop's registration mark)
// is small and raised, as in PCL text.
TEST(Hpgl, SuperiorMarksInLabels) {
    KvTempDir Dir;
    const std::string In = Dir.Write("s.pcl", Gl("IN;SD1," + std::to_string(7 * 32 + 10) +
                                                 ",2,1,4,40,5,0,6,0,7,4148;PA3048,5080;LBH \xA6\x03"));
    const std::string Pdf = Dir.Path("s.pdf");
    ASSERT_EQ(PclKitConvert({PclKitProgramName, In, Pdf}, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitDone);
    const TWordBox H = WordBox(Pdf, "H"), R = WordBox(Pdf, "®");
    ASSERT_GE(H.X0, 0) << PdfBbox(Pdf);
    ASSERT_GE(R.X0, 0) << PdfBbox(Pdf);
    EXPECT_NEAR((R.Y1 - R.Y0) / (H.Y1 - H.Y0), 0.6, 0.05);
    EXPECT_LT(R.Y1, H.Y1 - 10);
}

} // namespace

// TFmtStreamPdf: formatted streams drawn into PDF and read back with poppler and qpdf.

#include "formatting/FmtStreamPdf.h"

#include <cstdio>
#include <sstream>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formatting/FmtStreamWrite.h"
#include "settings/ExtraSpec.h"
#include "settings/TransTable.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/PdfTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TItem {
    std::string Text;
    int Page;
    int Column;
    int Line;
    bool Bold = false;
    bool Underline = false;
    int X = -1; // measured x; -1: from the column
};

// Writes a stream of 144-twip characters on 240-twip lines.
void WriteStream(const std::string& Base, const std::vector<TItem>& Items, uint8_t Flags = 0, int Columns = 0,
                 int Lines = 0) {
    TFmtStreamWrite W(Base);
    ASSERT_TRUE(W.Open());
    int MaxCol = 0, MaxLine = 0;
    for (const auto& I : Items) {
        const int X = I.X >= 0 ? I.X : (I.Column - 1) * 144;
        W.AddItem(I.Text, I.Page, int16_t(I.Column), X, int16_t(I.Line), I.Line * 240, I.Bold, I.Underline,
                  144, 240, 85);
        MaxCol = std::max(MaxCol, I.Column + int(I.Text.size()) - 1);
        MaxLine = std::max(MaxLine, I.Line);
    }
    TFmtStreamHeader H;
    H.Flags = Flags;
    H.Columns = Columns ? Columns : MaxCol;
    H.Lines = Lines ? Lines : MaxLine;
    H.HorizontalExtent = H.Columns * 144;
    H.VerticalExtent = H.Lines * 240;
    W.Close(H);
}

// A code-page folder with language 37 and the given keyword lines.
std::string WriteCodePages(const KvTempDir& Dir, const std::string& Keywords) {
    std::string Rows;
    for (int D = 0; D <= 9; ++D)
        Rows += fmt::format("F{} {}\n", D, D);
    const char* Letters = "ABCDEFGHI";
    for (int L = 0; L < 9; ++L)
        Rows += fmt::format("C{} {}\n", L + 1, Letters[L]);
    Dir.Write("Res/Ebcdic037.txt", Keywords + Rows);
    return Dir.Path("Res");
}

TFmtPdfSettings Letter() {
    TFmtPdfSettings S;
    S.PageWidth = 12240;
    S.PageHeight = 15840;
    S.CharWidth = 144;
    S.LineHeight = 240;
    return S;
}

struct TRun {
    int Code = 0;
    std::string Text;
    int Pages = 0;
    std::vector<std::string> Marks;
    double Fit = 0;
};

TRun RunPdf(const std::string& Base, const TFmtPdfSettings& S, TTransTable* Tables = nullptr,
            std::vector<TGraphSpec*> Specs = {}) {
    TFmtStreamPdf Pdf(Base);
    Pdf.Settings() = S;
    Pdf.FSetTables(Tables);
    for (size_t I = 0; I < Specs.size(); ++I)
        Pdf.FSetGraphSpec(int(I), Specs[I]);
    Pdf.Open();
    Pdf.Run();
    return {Pdf.ErrorCode(), Pdf.ErrorText(), Pdf.PageCount(), Pdf.BookmarkTexts(), Pdf.FitFactor()};
}

// A grey 16 x 8 JPEG without a density (72 dpi).
std::string WriteJpeg(const KvTempDir& Dir, const char* Name) {
    return Dir.Write(Name, MakeFixtureJpeg(16, 8, 90, 90, 90, 0, 1, 1));
}

// The page numbers (from 1) on which pdfimages lists an image.
std::vector<int> ImagePages(const std::string& Pdf) {
    std::vector<int> Pages;
    std::istringstream List(PdfImageList(Pdf));
    std::string Line;
    while (std::getline(List, Line)) {
        std::istringstream Row(Line);
        int Page = 0, Num = 0;
        std::string Type;
        if (Row >> Page >> Num >> Type && Type == "image")
            Pages.push_back(Page);
    }
    return Pages;
}

} // namespace

TEST(FmtStreamPdf, GridPlacementOnLetterPaper) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000001");
    WriteStream(Base, {{"AB", 1, 11, 3}});
    TFmtPdfSettings S = Letter();
    S.Title = "Report";
    S.Creator = "korvel v1.0.0, Server v1.0.0";
    const TRun R = RunPdf(Base, S);
    ASSERT_EQ(R.Code, 0) << R.Text;
    EXPECT_EQ(R.Pages, 1);
    const std::string Pdf = Base + ".pdf";
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_EQ(PdfInfoField(Pdf, "Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(PdfInfoField(Pdf, "Title"), "Report");
    EXPECT_EQ(PdfInfoField(Pdf, "Creator"), "korvel v1.0.0, Server v1.0.0");
    // Column 11 of 144-twip characters is 10 x 7.2 = 72 points in; 12-point
    // Courier characters are 7.2 points wide, so "AB" ends at 86.4.
    EXPECT_THAT(PdfBbox(Pdf),
                ::testing::ContainsRegex("<word xMin=\"72.000000\" yMin=\"[0-9.]+\" xMax=\"86.400000\""));
    // Line 3 of 240-twip lines: the baseline 36 points below the top edge.
    EXPECT_THAT(KvReadAll(Pdf), HasSubstr("/F0 12 Tf\n1 0 0 1 72 756 Tm\n(AB)Tj\n"));
    EXPECT_THAT(PdfFontList(Pdf), ::testing::ContainsRegex("Courier +Type 1"));
}

TEST(FmtStreamPdf, ReportLinesComeBackAndMarginsMoveThem) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000002");
    WriteStream(Base, {{"INVOICE 4711", 1, 1, 1},
                       {"Total", 1, 5, 3},
                       {"1.234,56", 1, 20, 3, true},
                       {"second page", 2, 1, 1}});
    TFmtPdfSettings S = Letter();
    S.LeftMargin = 720;
    S.TopMargin = 1440;
    S.Compress = 6;
    const TRun R = RunPdf(Base, S);
    ASSERT_EQ(R.Code, 0) << R.Text;
    EXPECT_EQ(R.Pages, 2);
    const std::string Pdf = Base + ".pdf";
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string Text = PdfText(Pdf);
    EXPECT_THAT(Text, HasSubstr("INVOICE 4711"));
    EXPECT_THAT(Text, ::testing::ContainsRegex("Total +1.234,56"));
    EXPECT_THAT(Text, HasSubstr("second page"));
    // Half an inch of left margin, one inch of top margin: line 1 sits at
    // 792 - 72 - 12 = 708, line 3 24 points lower.
    EXPECT_THAT(PdfBbox(Pdf), HasSubstr("<word xMin=\"36.000000\""));
    const std::string Raw = KvReadAll(Pdf);
    EXPECT_THAT(Raw, Not(HasSubstr("1 0 0 1 36 708 Tm"))); // compressed
    S.Compress = 0;
    ASSERT_EQ(RunPdf(Base, S).Code, 0);
    EXPECT_THAT(KvReadAll(Pdf), HasSubstr("1 0 0 1 36 708 Tm\n(INVOICE 4711)Tj\n"));
    EXPECT_THAT(KvReadAll(Pdf), HasSubstr("1 0 0 1 64.8 684 Tm\n(Total)Tj\n"));
    EXPECT_THAT(PdfFontList(Pdf), HasSubstr("Courier-Bold"));
}

TEST(FmtStreamPdf, SegmentsUnderlineAndStrokedBold) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000003");
    const std::string Far = "AAA" + std::string(35, ' ') + "BBB";
    const std::string Near = "CCC" + std::string(20, ' ') + "DDD";
    WriteStream(Base, {{Far, 1, 1, 1},
                       {Near, 1, 1, 2},
                       {"underline!", 1, 1, 3, false, true},
                       {"  heavy  ", 1, 1, 4, true}});
    const std::string Res = WriteCodePages(Dir, ":NORMAL=Courier\n:BOLD=Courier\n");
    TTransTable Tables(Res);
    TFmtPdfSettings S = Letter();
    S.Language = 37;
    ASSERT_EQ(RunPdf(Base, S, &Tables).Code, 0);
    const std::string Raw = KvReadAll(Base + ".pdf");
    // 35 spaces split the text, 20 stay inside it.
    EXPECT_THAT(Raw, HasSubstr("1 0 0 1 0 780 Tm\n(AAA)Tj\n"));
    EXPECT_THAT(Raw, HasSubstr("1 0 0 1 273.6 780 Tm\n(BBB)Tj\n"));
    EXPECT_THAT(Raw, HasSubstr("(" + Near + ")Tj"));
    // Ten underscores under a ten-character item, 1.2 points above its baseline.
    EXPECT_THAT(Raw, HasSubstr("1 0 0 1 0 757.2 Tm\n(__________)Tj\n"));
    // Bold with one font for both: filled and stroked, leading blanks not drawn.
    EXPECT_THAT(Raw, HasSubstr("2 Tr\n1 0 0 1 14.4 744 Tm\n(heavy)Tj\n"));
    EXPECT_EQ(PdfCheckProblems(Base + ".pdf"), "");
}

TEST(FmtStreamPdf, GapsOfMoreThanThirtyBlanksSplitTheText) {
    // Each case: the item's text at column 1 and the segments drawn, each
    // with the index of its first character (7.2 points a character).
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<std::pair<int, std::string>> Segments;
    };
    const std::string B30(30, ' '), B31(31, ' ');
    // clang-format off
    const TCase Cases[] = {
        {"30 blanks stay inside", "A" + B30 + "B", {{0, "A" + B30 + "B"}}},
        {"31 blanks split", "A" + B31 + "B", {{0, "A"}, {32, "B"}}},
        {"leading and trailing runs are not drawn", B31 + "AB" + B31, {{31, "AB"}}},
        {"three segments", "AB" + B31 + "CD" + std::string(40, ' ') + "E", {{0, "AB"}, {33, "CD"}, {75, "E"}}},
        {"short gaps before a long one", "A  B   C" + B30 + " D", {{0, "A  B   C"}, {39, "D"}}},
        {"a long gap right behind a short one", std::string("A") + "  B" + std::string(45, ' ') + "C",
         {{0, "A  B"}, {49, "C"}}},
    };
    // clang-format on
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string Base = Dir.Path("LP000004");
        WriteStream(Base, {{C.Text, 1, 1, 1}});
        ASSERT_EQ(RunPdf(Base, Letter()).Code, 0);
        const std::string Raw = KvReadAll(Base + ".pdf");
        EXPECT_EQ(KvCountOf(Raw, ")Tj\n"), C.Segments.size());
        for (const auto& [Index, Segment] : C.Segments) {
            const std::string X = fmt::format("{}", Index * 72 / 10.0);
            EXPECT_THAT(Raw, HasSubstr("1 0 0 1 " + X + " 780 Tm\n(" + Segment + ")Tj\n"));
        }
    }
}

TEST(FmtStreamPdf, GapsAreMeasuredWhereverTheyLie) {
    // The blanks are looked at a word of eight bytes at a time: runs of
    // 30 and 31 blanks (and longer ones) begin and end at every place in a
    // word, behind leading blanks or none, one text a line.
    for (const int Gap : {29, 30, 31, 32, 39, 47}) {
        SCOPED_TRACE(Gap);
        KvTempDir Dir;
        const std::string Base = Dir.Path("LP000004");
        std::vector<TItem> Items;
        std::vector<std::string> Expected;
        for (int Lead : {0, 3, 9})
            for (int Word = 1; Word <= 17; ++Word) {
                const int Line = int(Items.size()) + 1;
                const std::string Left(size_t(Word), 'x');
                Items.push_back({std::string(size_t(Lead), ' ') + Left + std::string(size_t(Gap), ' ') + "yz",
                                 1, 1, Line});
                const std::string Y = fmt::format("{}", 792 - 12 * Line);
                auto Segment = [&](int Index, const std::string& Text) {
                    Expected.push_back("1 0 0 1 " + fmt::format("{}", Index * 72 / 10.0) + " " + Y +
                                       " Tm\n(" + Text + ")Tj\n");
                };
                if (Gap > 30) {
                    Segment(Lead, Left);
                    Segment(Lead + Word + Gap, "yz");
                } else {
                    Segment(Lead, Left + std::string(size_t(Gap), ' ') + "yz");
                }
            }
        WriteStream(Base, Items);
        ASSERT_EQ(RunPdf(Base, Letter()).Code, 0);
        const std::string Raw = KvReadAll(Base + ".pdf");
        EXPECT_EQ(KvCountOf(Raw, ")Tj\n"), Expected.size());
        for (const std::string& E : Expected)
            EXPECT_THAT(Raw, HasSubstr(E));
    }
}

TEST(FmtStreamPdf, FitToPageShrinksInSteps) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000004");
    WriteStream(Base, {{"X", 1, 132, 60}}, 0, 132, 60);
    TFmtPdfSettings S;
    S.PageWidth = 15840;
    S.PageHeight = 12240;
    S.CharWidth = 144;
    S.LineHeight = 240;
    S.FitToPage = true;
    const TRun R = RunPdf(Base, S);
    ASSERT_EQ(R.Code, 0) << R.Text;
    EXPECT_DOUBLE_EQ(R.Fit, 0.80);
    // The last column ends inside the page: 131 x 7.2 x 0.8 = 754.56.
    EXPECT_THAT(PdfBbox(Base + ".pdf"), HasSubstr("xMin=\"754.560000\""));
    EXPECT_EQ(PdfInfoField(Base + ".pdf", "Page size"), "792 x 612 pts (letter)");

    S.FitToPage = false;
    EXPECT_DOUBLE_EQ(RunPdf(Base, S).Fit, 1.0);
}

TEST(FmtStreamPdf, MeasuredPlacementTakesTheItemsPosition) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000005");
    WriteStream(Base, {{"M", 1, 3, 2, false, false, 1000}}, FmtHeaderCharWidthChanged);
    ASSERT_EQ(RunPdf(Base, Letter()).Code, 0);
    EXPECT_THAT(PdfBbox(Base + ".pdf"), HasSubstr("xMin=\"50.000000\""));
}

TEST(FmtStreamPdf, BookmarksOnePerChangedValue) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000006");
    WriteStream(Base, {{"STATEMENT", 1, 1, 1},
                       {"ACCT: 1001 Miller", 1, 1, 2},
                       {"ACCT: 1001 Miller", 2, 1, 2},
                       {"ACCT: 2002 Smith", 3, 1, 2},
                       {"ACCT: 9999 elsewhere", 3, 1, 9}});
    TFmtPdfSettings S = Letter();
    S.Bookmark.Key = "ACCT:";
    S.Bookmark.FirstLine = 1;
    S.Bookmark.LastLine = 5;
    S.Bookmark.FirstColumn = 1;
    S.Bookmark.LastColumn = 10;
    S.Bookmark.MinLength = 1;
    S.Bookmark.FixedLength = 1;
    S.Bookmark.VariableLength = true;
    const TRun R = RunPdf(Base, S);
    ASSERT_EQ(R.Code, 0) << R.Text;
    EXPECT_EQ(R.Marks, (std::vector<std::string>{"1001", "2002"}));
    const std::string Pdf = Base + ".pdf";
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string Json = PdfOutlinesJson(Pdf);
    EXPECT_THAT(Json, ::testing::ContainsRegex(R"("destpageposfrom1": 1,[^}]*"title": "1001")"));
    EXPECT_THAT(Json, ::testing::ContainsRegex(R"("destpageposfrom1": 3,[^}]*"title": "2002")"));
    EXPECT_THAT(Json, Not(HasSubstr("9999")));
}

// A key of one blank puts the code at a fixed place (line, column, length);
// an empty key makes no bookmarks at all.
TEST(FmtStreamPdf, BookmarksAtAFixedPlace) {
    struct Case {
        const char* Key;
        std::vector<std::string> Marks;
    };
    for (const Case& C : {Case{" ", {"1001", "2002"}}, Case{"", {}}}) {
        SCOPED_TRACE("key '" + std::string(C.Key) + "'");
        KvTempDir Dir;
        const std::string Base = Dir.Path("LP000008");
        WriteStream(Base, {{"STATEMENT", 1, 1, 1},
                           {"ACCT: 1001 Miller", 1, 1, 2},
                           {"ACCT: 1001 Miller", 2, 1, 2},
                           {"ACCT: 2002 Smith", 3, 1, 2},
                           {"ACCT: 3003 Jones", 3, 1, 3}});
        TFmtPdfSettings S = Letter();
        S.Bookmark.Key = C.Key;
        S.Bookmark.FirstLine = S.Bookmark.LastLine = 2;
        S.Bookmark.FirstColumn = S.Bookmark.LastColumn = 7;
        S.Bookmark.MinLength = S.Bookmark.FixedLength = 4;
        const TRun R = RunPdf(Base, S);
        ASSERT_EQ(R.Code, 0) << R.Text;
        EXPECT_EQ(R.Marks, C.Marks);
        const std::string Json = PdfOutlinesJson(Base + ".pdf");
        for (const std::string& Mark : C.Marks)
            EXPECT_THAT(Json, HasSubstr("\"title\": \"" + Mark + "\""));
        EXPECT_THAT(Json, Not(HasSubstr("3003")));
    }
}

TEST(FmtStreamPdf, AHundredBookmarkTextsThenDots) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000007");
    std::vector<TItem> Items;
    for (int P = 1; P <= 150; ++P)
        Items.push_back({fmt::format("KEY {:04}", P), P, 1, 1});
    WriteStream(Base, Items);
    TFmtPdfSettings S = Letter();
    S.Bookmark.Key = "KEY";
    S.Bookmark.FirstLine = S.Bookmark.LastLine = 1;
    S.Bookmark.FirstColumn = S.Bookmark.LastColumn = 1;
    S.Bookmark.MinLength = 1;
    S.Bookmark.VariableLength = true;
    const TRun R = RunPdf(Base, S);
    ASSERT_EQ(R.Code, 0) << R.Text;
    ASSERT_EQ(R.Marks.size(), 101u);
    EXPECT_EQ(R.Marks[99], "0100");
    EXPECT_EQ(R.Marks[100], "..");
    EXPECT_THAT(PdfOutlinesJson(Base + ".pdf"), HasSubstr("\"title\": \"0150\""));
}

TEST(FmtStreamPdf, OverlaysByPlacementMode) {
    KvTempDir Dir;
    const std::string Jpeg = WriteJpeg(Dir, "logo.jpg");
    struct Case {
        const char* Name;
        int Pages;
        TGraphButton Button;
        int Page, Cycle;
        std::vector<int> Expected;
        int PageCount;
    };
    const Case Cases[] = {
        {"every page", 3, gbEveryPage, 0, 0, {1, 2, 3}, 3},
        {"first page", 3, gbFirstPage, 0, 0, {1}, 3},
        {"last page", 3, gbLastPage, 0, 0, {3}, 3},
        {"all but last", 3, gbAllButLast, 0, 0, {1, 2}, 3},
        {"all but first", 3, gbAllButFirst, 0, 0, {2, 3}, 3},
        {"all but last, one page", 1, gbAllButLast, 0, 0, {}, 1},
        {"all but first, one page", 1, gbAllButFirst, 0, 0, {}, 1},
        {"cycle from 2 by 2", 3, gbCycle, 2, 2, {2, 4}, 4},
        {"cycle once", 3, gbCycle, 2, 0, {2}, 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Base = Dir.Path("LP000008");
        std::vector<TItem> Items;
        for (int P = 1; P <= C.Pages; ++P)
            Items.push_back({"page " + std::to_string(P), P, 1, 1});
        WriteStream(Base, Items);
        TGraphSpec Spec;
        Spec.SetFileName(Jpeg);
        Spec.FSetButton(C.Button);
        Spec.FSetPage(C.Page);
        Spec.FSetCycle(C.Cycle);
        Spec.FSetTop(72);
        Spec.FSetLeft(36);
        const TRun R = RunPdf(Base, Letter(), nullptr, {&Spec});
        ASSERT_EQ(R.Code, 0) << R.Text;
        EXPECT_EQ(R.Pages, C.PageCount);
        EXPECT_EQ(ImagePages(Base + ".pdf"), C.Expected);
        EXPECT_EQ(PdfCheckProblems(Base + ".pdf"), "");
        EXPECT_EQ(PdfInfoField(Base + ".pdf", "Pages"), std::to_string(C.PageCount));
    }
}

TEST(FmtStreamPdf, ErrorsCarryTheirCodesAndTexts) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000009");
    WriteStream(Base, {{"text", 1, 1, 1}});

    // The document's path is taken by a folder that cannot be removed.
    Dir.Write("LP000009.pdf/keep", "x");
    TRun R = RunPdf(Base, Letter());
    EXPECT_EQ(R.Code, 800);
    EXPECT_EQ(R.Text, "Could not create file: " + Base + ".pdf");
    std::remove((Base + ".pdf/keep").c_str());
    std::remove((Base + ".pdf").c_str());

    const std::string Res = WriteCodePages(Dir, ":NORMAL=NoSuchFont\n");
    TTransTable Tables(Res);
    TFmtPdfSettings S = Letter();
    S.Language = 37;
    R = RunPdf(Base, S, &Tables);
    EXPECT_EQ(R.Code, 800);
    EXPECT_THAT(R.Text, ::testing::StartsWith("Font: NoSuchFont - "));

    TGraphSpec Missing;
    Missing.SetFileName(Dir.Path("none.gif"));
    R = RunPdf(Base, Letter(), nullptr, {&Missing});
    EXPECT_EQ(R.Code, 800);
    EXPECT_THAT(R.Text, HasSubstr("none.gif"));
    // The document is still closed and readable.
    EXPECT_EQ(PdfCheckProblems(Base + ".pdf"), "");
}

TEST(FmtStreamPdf, LanguageCodePageAndFontIds) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000010");
    TFmtStreamWrite W(Base);
    ASSERT_TRUE(W.Open());
    W.AddItem("\xA3\xF3"
              "dz",
              1, 1, 0, 1, 240, false, false, 144, 240, 85);
    W.AddItem("Helv", 1, 1, 0, 2, 480, false, false, 144, 240, 11);
    W.Close(TFmtStreamHeader{});
    const std::string Res = WriteCodePages(Dir, ":ENC1250\n:FID11=Helvetica\n");
    TTransTable Tables(Res);
    TFmtPdfSettings S = Letter();
    S.Language = 37;
    S.Title = "\xA3\xF3"
              "dz";
    ASSERT_EQ(RunPdf(Base, S, &Tables).Code, 0);
    const std::string Pdf = Base + ".pdf";
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_THAT(PdfText(Pdf), HasSubstr("\xC5\x81\xC3\xB3"
                                        "dz"));
    EXPECT_EQ(PdfInfoField(Pdf, "Title"), "\xC5\x81\xC3\xB3"
                                          "dz");
    EXPECT_THAT(PdfFontList(Pdf), HasSubstr("Helvetica"));
}

TEST(FmtStreamPdf, DarkFontDrawsEverythingBold) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000011");
    WriteStream(Base, {{"plain", 1, 1, 1}, {"bold", 1, 1, 2, true}});
    TFmtPdfSettings S = Letter();
    S.DarkFont = true;
    ASSERT_EQ(RunPdf(Base, S).Code, 0);
    const std::string Raw = KvReadAll(Base + ".pdf");
    // Plain items take the bold font; bold items the normal font, filled and stroked.
    EXPECT_THAT(Raw, HasSubstr("/F1 12 Tf\n1 0 0 1 0 780 Tm\n(plain)Tj\n"));
    EXPECT_THAT(Raw, HasSubstr("/F0 12 Tf\n2 Tr\n1 0 0 1 0 768 Tm\n(bold)Tj\n"));
    EXPECT_EQ(PdfCheckProblems(Base + ".pdf"), "");
}

TEST(FmtStreamPdf, ThaiMarkedTextIsDrawnTwice) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000012");
    WriteStream(Base, {{"A\xAD"
                        "B",
                        1, 1, 1},
                       {"plain", 1, 1, 2}});
    const std::string Res = WriteCodePages(Dir, ":THAIFONT\n");
    TTransTable Tables(Res);
    TFmtPdfSettings S = Letter();
    S.Language = 37;
    ASSERT_EQ(RunPdf(Base, S, &Tables).Code, 0);
    const std::string Raw = KvReadAll(Base + ".pdf");
    // An invisible layer with the text as sent, then the text shown with the
    // mark replaced.
    EXPECT_THAT(Raw, HasSubstr("3 Tr\n1 0 0 1 0 780 Tm\n(A\xAD"
                               "B)Tj\n0 Tr\n1 0 0 1 0 780 Tm\n(A\xFC"
                               "B)Tj\n"));
    EXPECT_THAT(Raw, HasSubstr("(plain)Tj"));
}

TEST(FmtStreamPdf, OverlayPositionFromTheTopLeftCorner) {
    KvTempDir Dir;
    const std::string Jpeg = WriteJpeg(Dir, "logo.jpg"); // 16 x 8, no density: 72 dpi
    const std::string Base = Dir.Path("LP000013");
    WriteStream(Base, {{"text", 1, 1, 1}});
    TGraphSpec Spec;
    Spec.SetFileName(Jpeg);
    Spec.FSetTop(72);
    Spec.FSetLeft(36);
    Spec.FSetScale(2);
    ASSERT_EQ(RunPdf(Base, Letter(), nullptr, {&Spec}).Code, 0);
    const std::string Raw = KvReadAll(Base + ".pdf");
    // Scale 2: x = 36 / 2 = 18, y = (792 - 72) / 2 - 8 = 352, in units of the
    // scaled space; drawn before the text.
    EXPECT_THAT(Raw, HasSubstr("q\n2 0 0 2 0 0 cm\nq 16 0 0 8 18 352 cm /I0 Do Q\nQ\nBT\n"));
}

TEST(FmtStreamPdf, EmptyStreamGivesOneBlankPage) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("LP000014");
    WriteStream(Base, {});
    const TRun R = RunPdf(Base, Letter());
    ASSERT_EQ(R.Code, 0) << R.Text;
    EXPECT_EQ(R.Pages, 1);
    EXPECT_EQ(PdfCheckProblems(Base + ".pdf"), "");
    EXPECT_EQ(PdfInfoField(Base + ".pdf", "Pages"), "1");
}

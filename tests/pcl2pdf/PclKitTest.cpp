// The PCL kit: host-print-transform-like PCL, Ghostscript's PCL 5 and random
// bytes become PDFs that qpdf accepts and whose text pdftotext gives back;
// pages are reported once each and once more; what is not drawn is noted.

#include "pcl2pdf/PclKitRun.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvFile.h"
#include "platform/KvLibrary.h"
#include "tests/support/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string E = "\x1B";

struct TKitRun {
    TPclKitResult Result = TPclKitResult::Failed;
    int Messages = 0;
    std::vector<std::string> Notes;
};

void Collect(void* Context, unsigned Message, intptr_t, intptr_t L) {
    auto* Run = static_cast<TKitRun*>(Context);
    if (Message == WM_PCLKIT_PAGE)
        ++Run->Messages;
    else if (Message == WM_PCLKIT_NOTE)
        Run->Notes.emplace_back(reinterpret_cast<const char*>(L));
}

TKitRun Convert(const std::string& In, const std::string& Out, std::vector<std::string> Switches = {}) {
    std::vector<std::string> Args{PclKitProgramName, In, Out};
    Args.insert(Args.end(), Switches.begin(), Switches.end());
    TKitRun Run;
    Run.Result = PclKitConvert(Args, Collect, &Run, WM_PCLKIT_PAGE);
    return Run;
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// A report as the host print transform writes it: reset, page setup, a
// font by its characteristics, lines positioned by row and column or by
// dots, a rule, a shaded box, underlining, one page per form feed.
std::string HostReport(int Pages) {
    std::string P =
        E + "E" + E + "&l0O" + E + "&l2A" + E + "&l6D" + E + "&l0E" + E + "(0N" + E + "(s0p10h12v0s0b4099T";
    for (int Page = 1; Page <= Pages; ++Page) {
        P += E + "&a1R" + E + "&a5C" + "INVOICE REPORT PAGE " + std::to_string(Page);
        P += E + "*p150x300Y" + E + "*c1800a4b0P";
        P += E + "(s1p12v3b16602T" + E + "*p150x400Y" +
             "Customer: Garc\xED"
             "a & S\xF6hne";
        P += E + "(s0p10h12v0s0b4099T";
        for (int Line = 0; Line < 20; ++Line)
            P += E + "&a" + std::to_string(Line + 8) + "R" + E + "&a5C" + "Item " + std::to_string(Line) +
                 "  Amount " + std::to_string(Line * 7) + ".00";
        P += E + "*p150x2700Y" + E + "*c1800a150b20g2P";
        P += E + "*p170x2800Y" + E + "&dDTotal due" + E + "&d@";
        P += "\f";
    }
    return P + E + "E";
}

TEST(PclKit, HostReportGivesItsTextBack) {
    KvTempDir Dir;
    const std::string In = Dir.Write("LP000010.lix", HostReport(3));
    const std::string Pdf = Dir.Path("LP000010.pdf");
    const TKitRun Run =
        Convert(In, Pdf, {"-DIT:Invoices", "-DIA:Korvel", "-Q:4102", "-CSIZE", "-RL:4", "-RU:25", "-RA"});
    ASSERT_EQ(Run.Result, TPclKitResult::Done);
    EXPECT_EQ(Run.Messages, 4); // three pages and once more
    EXPECT_TRUE(Run.Notes.empty());
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_EQ(PdfInfoField(Pdf, "Pages"), "3");
    EXPECT_EQ(PdfInfoField(Pdf, "Title"), "Invoices");
    EXPECT_EQ(PdfInfoField(Pdf, "Author"), "Korvel");
    EXPECT_TRUE(Contains(PdfInfoField(Pdf, "Page size"), "612 x 792"));
    const std::string Text = PdfText(Pdf);
    for (const char* Part : {"INVOICE REPORT PAGE 1", "INVOICE REPORT PAGE 3", "Item 19", "Amount 133.00",
                             "Customer: García & Söhne", "Total due"})
        EXPECT_TRUE(Contains(Text, Part)) << Part;
    EXPECT_TRUE(Contains(PdfFontList(Pdf), "Courier"));
    EXPECT_TRUE(Contains(PdfFontList(Pdf), "Helvetica-Bold"));
}

TEST(PclKit, PageSizesAndOrientation) {
    struct TCase {
        const char* Name;
        std::string Setup;
        const char* Size;
    };
    const TCase Cases[] = {
        {"A4 portrait", E + "&l26A" + E + "&l0O", "595 x 842"},
        {"A4 landscape", E + "&l26A" + E + "&l1O", "842 x 595"},
        {"legal", E + "&l3A", "612 x 1008"},
        {"letter by default", "", "612 x 792"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("p.pcl", E + "E" + C.Setup + "Sized page\f");
        const std::string Pdf = Dir.Path("p.pdf");
        ASSERT_EQ(Convert(In, Pdf).Result, TPclKitResult::Done);
        EXPECT_TRUE(Contains(PdfInfoField(Pdf, "Page size"), C.Size)) << PdfInfoField(Pdf, "Page size");
        EXPECT_TRUE(Contains(PdfText(Pdf), "Sized page"));
    }
}

TEST(PclKit, SymbolSetsBecomeWindowsText) {
    KvTempDir Dir;
    // Roman-8 C5 is e acute; PC-8 81 is u umlaut; Latin-1 E9 is e acute.
    const std::string In =
        Dir.Write("s.pcl", E + "E" + E + "(8UCaf\xC5\r\n" + E + "(10UM\x81nchen\r\n" + E + "(0Nd\xE9j\xE0\f");
    const std::string Pdf = Dir.Path("s.pdf");
    ASSERT_EQ(Convert(In, Pdf).Result, TPclKitResult::Done);
    const std::string Text = PdfText(Pdf);
    EXPECT_TRUE(Contains(Text, "Café"));
    EXPECT_TRUE(Contains(Text, "München"));
    EXPECT_TRUE(Contains(Text, "déjà"));
}

TEST(PclKit, OverlayMacroOnEveryPageAndMacroFileLoadedFirst) {
    KvTempDir Dir;
    // The form is defined in a macro file kept from an earlier job; the job
    // enables it as overlay and defines one more macro itself.
    const std::string Form = E + "E" + E + "&f5Y" + E + "&f0X" + E + "&a0R" + E + "&a30CFORM HEADER" + E +
                             "*b3W\x1B\x1B\x1B" + E + "&f1X";
    const std::string MacroFile = Dir.Write("Markup.pcl", Form + "This page is not drawn\f");
    const std::string Job = E + "E" + E + "&f5Y" + E + "&f4X" + E + "&f6Y" + E + "&f0X" + "Called text" + E +
                            "&f1X" + "Line A\r\n" + E + "&f6Y" + E + "&f3X" + "\fLine B\f";
    const std::string In = Dir.Write("job.pcl", Job);
    const std::string Pdf = Dir.Path("job.pdf");
    const TKitRun Run = Convert(In, Pdf, {"-LOAD:" + MacroFile});
    ASSERT_EQ(Run.Result, TPclKitResult::Done);
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_EQ(PdfInfoField(Pdf, "Pages"), "2");
    const std::string Text = PdfText(Pdf, false);
    size_t Count = 0;
    for (size_t P = Text.find("FORM HEADER"); P != std::string::npos; P = Text.find("FORM HEADER", P + 1))
        ++Count;
    EXPECT_EQ(Count, 2u);
    EXPECT_TRUE(Contains(Text, "Line A"));
    EXPECT_TRUE(Contains(Text, "Line B"));
    EXPECT_TRUE(Contains(Text, "Called text"));
    EXPECT_FALSE(Contains(Text, "not drawn"));
}

// One picture in each compression method: every method draws the same.
TEST(PclKit, RasterCompressionMethodsDrawTheSame) {
    constexpr int Bytes = 48;
    std::vector<std::string> Rows;
    std::string Row(Bytes, '\0');
    for (int I = 0; I < Bytes; ++I)
        Row[size_t(I)] = static_cast<char>(I % 3 ? 0xF0 : 0x0F);
    Rows.push_back(Row);
    std::vector<std::string> Changes; // the bytes 2..4 and 40 of each next row
    for (int R = 1; R < 40; ++R) {
        const std::string New = {char(0x11 * (R % 15)), char(0xFF), char(R * 5), char(0xAA + R)};
        Row[2] = New[0];
        Row[3] = New[1];
        Row[4] = New[2];
        Row[40] = New[3];
        Rows.push_back(Row);
        Changes.push_back(New);
    }
    auto Encode = [&](int Method) {
        std::string P = E + "E" + E + "*t300R" + E + "*r384S" + E + "*p300x300Y" + E + "*r1A" + E + "*b" +
                        std::to_string(Method) + "M";
        for (size_t R = 0; R < Rows.size(); ++R) {
            std::string D;
            const std::string& Cur = Rows[R];
            if (Method == 0) {
                D = Cur;
            } else if (Method == 1) {
                for (char C : Cur)
                    D += std::string(1, '\0') + C;
            } else if (Method == 2) {
                D += std::string(1, char(47)) + Cur; // one literal run of 48 bytes
            } else if (R == 0) {
                // delta row: all 48 bytes replaced, 8 at a time
                for (int K = 0; K < Bytes; K += 8)
                    D += std::string(1, char(0xE0)) + Cur.substr(size_t(K), 8);
            } else {
                const std::string& N = Changes[R - 1];
                D += std::string(1, char(0x42)) + N.substr(0, 3);                 // 3 bytes at offset 2
                D += std::string(1, char(0x1F)) + std::string(1, char(4)) + N[3]; // 1 byte 35 further
            }
            P += E + "*b" + std::to_string(D.size()) + "W" + D;
        }
        // one more row of 48 equal bytes: a repeat in methods 1 and 2
        if (Method == 2)
            P += E + "*b2W" + std::string(1, char(-47)) + std::string(1, char(0x3C));
        else if (Method == 0)
            P += E + "*b48W" + std::string(48, char(0x3C));
        else if (Method == 1)
            P += E + "*b2W" + std::string(1, char(47)) + std::string(1, char(0x3C));
        else {
            std::string D;
            for (int K = 0; K < 6; ++K)
                D += std::string(1, char(0xE0)) + std::string(8, char(0x3C));
            P += E + "*b54W" + D;
        }
        return P + E + "*rB\f";
    };
    KvTempDir Dir;
    std::vector<std::string> Pictures;
    for (int Method = 0; Method <= 3; ++Method) {
        SCOPED_TRACE(Method);
        const std::string Name = "m" + std::to_string(Method);
        const std::string In = Dir.Write(Name + ".pcl", Encode(Method));
        const std::string Pdf = Dir.Path(Name + ".pdf");
        ASSERT_EQ(Convert(In, Pdf).Result, TPclKitResult::Done);
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
        EXPECT_TRUE(Contains(PdfImageList(Pdf), "stencil"));
        KvRun("/usr/bin/pdftoppm", {"-gray", "-r", "150", "-singlefile", Pdf, Dir.Path(Name)});
        Pictures.push_back(KvReadAll(Dir.Path(Name + ".pgm")));
        ASSERT_FALSE(Pictures.back().empty());
    }
    EXPECT_NE(Pictures[0].find('\0'), std::string::npos); // something black was drawn
    for (int Method = 1; Method <= 3; ++Method)
        EXPECT_TRUE(Pictures[size_t(Method)] == Pictures[0]) << "method " << Method;
}

// Ghostscript's own PCL 5 (raster in delta-row compression, registration
// offsets) draws where Ghostscript draws the PostScript page itself.
TEST(PclKit, GhostscriptPclDrawsLikeTheOriginal) {
    KV_NEEDS(KvNeed::Ghostscript);
    KvTempDir Dir;
    const std::string Ps =
        Dir.Write("page.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                             "72 700 moveto (Ghostscript page) show\n"
                             "100 300 200 150 rectfill\nnewpath 400 400 60 0 360 arc fill\nshowpage\n"
                             "72 700 moveto (Second page) show\nshowpage\n");
    const std::string Pcl = Dir.Path("page.pcl");
    ASSERT_EQ(KvRun("/usr/bin/gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ljet4", "-r300",
                                    "-sOutputFile=" + Pcl, Ps})
                  .Status,
              0);
    const std::string Pdf = Dir.Path("page.pdf");
    const TKitRun Run = Convert(Pcl, Pdf);
    ASSERT_EQ(Run.Result, TPclKitResult::Done);
    EXPECT_EQ(Run.Messages, 3);
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_EQ(PdfInfoField(Pdf, "Pages"), "2");
    KvRun("/usr/bin/gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r50",
                          "-sOutputFile=" + Dir.Path("ps%d.pgm"), Ps});
    KvRun("/usr/bin/pdftoppm", {"-gray", "-r", "50", Pdf, Dir.Path("pdf")});
    for (int Page = 1; Page <= 2; ++Page) {
        SCOPED_TRACE(Page);
        const TPgm A = PgmRead(Dir.Path("ps" + std::to_string(Page) + ".pgm"));
        const TPgm B = PgmRead(Dir.Path("pdf-" + std::to_string(Page) + ".pgm"));
        ASSERT_GT(A.Width, 0);
        ASSERT_GT(B.Width, 0);
        // The best match within a few pixels of shift leaves little apart.
        int BlackPixels = 0, Best = -1;
        for (int Dy = -3; Dy <= 3; ++Dy)
            for (int Dx = -3; Dx <= 3; ++Dx) {
                int Differ = 0, Black = 0;
                for (int Y = 10; Y < std::min(A.Height, B.Height) - 10; ++Y)
                    for (int X = 10; X < std::min(A.Width, B.Width) - 10; ++X) {
                        Black += A.Black(X, Y);
                        Differ += A.Black(X, Y) != B.Black(X + Dx, Y + Dy);
                    }
                if (Best < 0 || Differ < Best)
                    Best = Differ;
                BlackPixels = Black;
            }
        ASSERT_GT(BlackPixels, 100);
        EXPECT_LT(Best, BlackPixels / 3);
    }
}

TEST(PclKit, WhatIsNotDrawnIsNoted) {
    struct TCase {
        const char* Name;
        std::string Pcl;
        const char* Note;
        const char* Text;
    };
    const TCase Cases[] = {
        {"HP-GL/2 font by its id",
         E + "EBefore" + E + "%1BIN;SP1;FI5;PU100,100;PD200,200;" + E + "%0AAfter\f",
         "HP-GL/2 command FI is not drawn.", "After"},
        {"compression method 5",
         E + "E" + E + "*b5M" + E + "*r0A" + E + "*b4W\x1B\x1B\x1B\x1B" + E + "*rBText\f",
         "Raster compression method 5 is not drawn.", "Text"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("n.pcl", C.Pcl);
        const std::string Pdf = Dir.Path("n.pdf");
        const TKitRun Run = Convert(In, Pdf);
        ASSERT_EQ(Run.Result, TPclKitResult::Done);
        ASSERT_EQ(Run.Notes.size(), 1u);
        EXPECT_EQ(Run.Notes[0], C.Note);
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
        EXPECT_TRUE(Contains(PdfText(Pdf), C.Text));
    }
}

// Another printer language is refused with its name, and no PDF is left
// that could pass for the job's pages.
TEST(PclKit, OtherPrinterLanguagesAreRefused) {
    struct TCase {
        const char* Name;
        std::string Data;
        const char* Note;
    };
    const TCase Cases[] = {
        {"PCL XL through PJL",
         E + "%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = PCLXL\r\n) HP-PCL XL;2;0\r\n\xD1\x58\x02" + E +
             "%-12345X@PJL EOJ\r\n",
         "Data in printer language PCL XL cannot be converted."},
        {"PCL XL on its own", ") HP-PCL XL;2;0;Comment\r\n\xD1\x58\x02\x58\x02",
         "Data in printer language PCL XL cannot be converted."},
        {"PostScript after a PCL page",
         E + "EA page\f" + E + "%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\nshowpage\n",
         "Data in printer language PostScript cannot be converted."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("x.prn", C.Data);
        const std::string Pdf = Dir.Path("x.pdf");
        const TKitRun Run = Convert(In, Pdf);
        EXPECT_EQ(Run.Result, TPclKitResult::UnsupportedData);
        ASSERT_FALSE(Run.Notes.empty());
        EXPECT_EQ(Run.Notes.back(), C.Note);
        EXPECT_FALSE(KvFileExists(Pdf));
    }
}

TEST(PclKit, ResultCodes) {
    KvTempDir Dir;
    const std::string In = Dir.Write("r.pcl", "Text\f");
    EXPECT_EQ(Convert(Dir.Path("missing.pcl"), Dir.Path("r.pdf")).Result, TPclKitResult::InputNotOpened);
    EXPECT_EQ(Convert(In, Dir.Path("no/such/folder/r.pdf")).Result, TPclKitResult::OutputNotOpened);
    TKitRun Run;
    EXPECT_EQ(PclKitConvert({PclKitProgramName, In}, Collect, &Run, WM_PCLKIT_PAGE), TPclKitResult::Failed);
}

// Data that draws nothing makes no PDF that could pass for the job's pages:
// a printer would eject no sheet for it.
TEST(PclKit, DataThatDrawsNothingIsRefused) {
    const std::string Font =
        E + "*c5D" + E + ")s26W" + std::string(26, '\0') + E + "*c65E" + E + "(s4W" + std::string(4, '\0');
    const std::pair<const char*, std::string> Cases[] = {
        {"empty file", ""},
        {"resets and form feeds", E + "E\f\f" + E + "E"},
        {"a downloaded font only", E + "E" + Font + E + "E"},
        {"a macro only", E + "&f1Y" + E + "&f0XMacro text" + E + "&f1X" + E + "E"},
    };
    for (const auto& [Name, Pcl] : Cases) {
        SCOPED_TRACE(Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("n.pcl", Pcl);
        const std::string Pdf = Dir.Path("n.pdf");
        const TKitRun Run = Convert(In, Pdf);
        EXPECT_EQ(Run.Result, TPclKitResult::NothingDrawn);
        ASSERT_FALSE(Run.Notes.empty());
        EXPECT_EQ(Run.Notes.back(), "The print data draws nothing on any page; no PDF is made.");
        EXPECT_FALSE(KvFileExists(Pdf));
    }
    // One mark on the second of three sheets: all three are printed.
    KvTempDir Dir;
    const std::string In = Dir.Write("m.pcl", E + "E\f" + E + "*c30a30b0P\f\f");
    const TKitRun Run = Convert(In, Dir.Path("m.pdf"));
    EXPECT_EQ(Run.Result, TPclKitResult::Done);
    EXPECT_EQ(PdfInfoField(Dir.Path("m.pdf"), "Pages"), "3");
}

// Rows after a vertical move within a picture start at the picture's left
// margin, not at the page's edge.
TEST(PclKit, RasterRowsKeepTheirLeftMarginAfterAVerticalMove) {
    // At 1 inch across: 4 rows of 8 black dots at 75 dpi (7.68 points wide
    // from x = 18 + 72 points, y 108 to 111.84 points from the top: the top
    // margin and 1 inch), a move down, 4 more rows.
    struct TCase {
        const char* Move;
        int Second; // a row of the second block, points from the top
        int Gap;    // a row between the blocks
    };
    const TCase Cases[] = {
        {"*p+12Y", 116, 113},  // 12 dots: 114.72 to 118.56
        {"&a+120V", 125, 118}, // 12 points: 123.84 to 127.68
        {"&a+1R", 125, 118},   // a line of 6 per inch, the same
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Move);
        std::string P = E + "E" + E + "*t75R" + E + "*p300x300Y" + E + "*r1A";
        for (int Row = 0; Row < 4; ++Row)
            P += E + "*b1W\xFF";
        P += E + C.Move;
        for (int Row = 0; Row < 4; ++Row)
            P += E + "*b1W\xFF";
        P += E + "*rB\f";
        KvTempDir Dir;
        const std::string In = Dir.Write("r.pcl", P);
        const std::string Pdf = Dir.Path("r.pdf");
        ASSERT_EQ(Convert(In, Pdf).Result, TPclKitResult::Done);
        const TPgm Page = PdfRenderGray(Pdf, 72);
        for (const int Y : {110, C.Second}) {
            SCOPED_TRACE(Y);
            EXPECT_LT(Page.At(93, Y), 60);  // within the picture
            EXPECT_GT(Page.At(80, Y), 200); // left of its margin
            EXPECT_GT(Page.At(21, Y), 200); // at the page's edge
        }
        EXPECT_GT(Page.At(93, C.Gap), 200); // the skipped rows stay white
    }
}

TEST(PclKit, RandomBytesGiveValidPdfs) {
    std::mt19937 Random(99);
    const char* Favoured = "\x1B&*()%-EsbWXrcpaflu0123456789\r\n\f";
    for (int Round = 0; Round < 30; ++Round) {
        SCOPED_TRACE(Round);
        std::string Pcl(size_t(Random() % 30000), '\0');
        for (auto& C : Pcl)
            C = Round % 2 && Random() % 2 ? Favoured[Random() % 33] : char(Random());
        KvTempDir Dir;
        const std::string In = Dir.Write("x.pcl", Pcl);
        const std::string Pdf = Dir.Path("x.pdf");
        const TKitRun Run = Convert(In, Pdf);
        ASSERT_EQ(Run.Result, TPclKitResult::Done);
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
    }
}

// The kit as the engine loads it: Res/libPcl2pdf.so, its one export.
TEST(PclKit, ExportOfTheStagedLibrary) {
    KvLibrary Kit = KvOpenLibrary(KvStageFolder(), PclKitLibraryName);
    ASSERT_TRUE(Kit.Loaded()) << Kit.Error();
    const auto Entry = Kit.Entry<TPclKitConvert>(PclKitEntryName);
    ASSERT_NE(Entry, nullptr);
    KvTempDir Dir;
    const std::string In = Dir.Write("k.pcl", HostReport(2));
    const std::string Pdf = Dir.Path("k.pdf");
    const char* Argv[] = {PclKitProgramName, In.c_str(), Pdf.c_str(), "-CNONE", "-DIT:Loaded"};
    TKitRun Run;
    EXPECT_EQ(Entry(5, Argv, Collect, &Run, WM_PCLKIT_PAGE), PclKitDone);
    EXPECT_EQ(Run.Messages, 3);
    EXPECT_EQ(PdfInfoField(Pdf, "Title"), "Loaded");
    EXPECT_TRUE(Contains(PdfText(Pdf), "INVOICE REPORT PAGE 2"));
    // Bad arguments come back as a result, never as an exception.
    EXPECT_EQ(Entry(1, Argv, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitFailed);
    EXPECT_EQ(Entry(3, nullptr, nullptr, nullptr, WM_PCLKIT_PAGE), PclKitFailed);
}

} // namespace

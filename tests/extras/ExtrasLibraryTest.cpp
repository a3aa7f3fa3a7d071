// The extras library as the engine uses it: loaded from the staged
// Res/libKorvelExtras.so, its exports looked up by name.

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ExtrasApi.h"
#include "platform/KvLibrary.h"
#include "tests/extras/ExtrasFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class ExtrasLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        FLib = KvOpenLibrary(KvStageFolder(), "KorvelExtras");
        ASSERT_TRUE(FLib.Loaded()) << FLib.Error();
        Merge = FLib.Entry<TExtrasMergeFiles>(ExtrasMergeFilesName);
        Split = FLib.Entry<TExtrasSplitFile>(ExtrasSplitFileName);
        Label = FLib.Entry<TExtrasLabelFile>(ExtrasLabelFileName);
        Place = FLib.Entry<TExtrasPlaceGraphics>(ExtrasPlaceGraphicsName);
        OpenDoc = FLib.Entry<TExtrasOpenDoc>(ExtrasOpenDocName);
        AddMark = FLib.Entry<TExtrasAddMark>(ExtrasAddMarkName);
        CloseDoc = FLib.Entry<TExtrasCloseDoc>(ExtrasCloseDocName);
        ASSERT_TRUE(Merge && Split && Label && Place && OpenDoc && AddMark && CloseDoc);
    }

    // A PDF whose pages show Labels, written as Name in the test folder.
    std::string Pdf(const std::string& Name, const std::vector<std::string>& Labels) {
        std::vector<TFixturePage> Pages;
        for (const auto& L : Labels)
            Pages.push_back({L});
        return Dir.Write(Name, MakeFixturePdf(Pages));
    }

    std::set<std::string> FolderFiles() const {
        std::set<std::string> Names;
        for (const auto& E : fs::directory_iterator(Dir.Root()))
            Names.insert(E.path().filename().string());
        return Names;
    }

    static bool PdfIsClean(const std::string& Path) { return KvRun("qpdf", {"--check", Path}).Status == 0; }

    KvTempDir Dir;
    KvLibrary FLib;
    TExtrasMergeFiles Merge = nullptr;
    TExtrasSplitFile Split = nullptr;
    TExtrasLabelFile Label = nullptr;
    TExtrasPlaceGraphics Place = nullptr;
    TExtrasOpenDoc OpenDoc = nullptr;
    TExtrasAddMark AddMark = nullptr;
    TExtrasCloseDoc CloseDoc = nullptr;
};

TEST_F(ExtrasLibrary, ExportsOnlyTheSevenEntries) {
    const auto Run = KvRun("nm", {"-D", "--defined-only", FLib.Path()});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // Lines of "address type name".
    std::set<std::string> Names;
    std::istringstream Lines(Run.Out);
    for (std::string Line; std::getline(Lines, Line);) {
        std::istringstream Fields(Line);
        std::string Address, Type, Name;
        if (Fields >> Address >> Type >> Name)
            Names.insert(Name);
    }
    EXPECT_EQ(Names, (std::set<std::string>{"_MergeFiles", "_SplitFile", "_LabelFile", "_PlaceGraphics",
                                            "_OpenDoc", "_AddMark", "_CloseDoc"}));
}

TEST_F(ExtrasLibrary, MergesIntoItsFirstInput) {
    const auto A = Pdf("a.pdf", {"A1", "A2"});
    // The second input is a PDF 1.7 file; the result declares that version.
    std::string Newer = MakeFixturePdf({{"B1"}, {"B2"}, {"B3"}});
    Newer.replace(0, 8, "%PDF-1.7");
    const auto B = Dir.Write("b.pdf", Newer);
    EXPECT_EQ(Merge((A + "\n" + B).c_str(), A.c_str()), 2);
    EXPECT_THAT(PageTexts(A), ElementsAre("A1", "A2", "B1", "B2", "B3"));
    EXPECT_TRUE(PdfIsClean(A));
    EXPECT_EQ(KvReadAll(A).substr(0, 8), "%PDF-1.7");
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"a.pdf", "b.pdf"}));
}

TEST_F(ExtrasLibrary, MergeListLineEnds) {
    struct Case {
        const char* Name;
        std::string Separator;
        std::string Tail;
    };
    const Case Cases[] = {
        {"LF", "\n", ""}, {"CR LF", "\r\n", ""}, {"CR", "\r", ""}, {"final LF", "\n", "\n"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto A = Pdf("a.pdf", {"A1"});
        const auto B = Pdf("b.pdf", {"B1", "B2"});
        const auto Out = Dir.Path("out.pdf");
        EXPECT_EQ(Merge((A + C.Separator + B + C.Tail).c_str(), Out.c_str()), 2);
        EXPECT_THAT(PageTexts(Out), ElementsAre("A1", "B1", "B2"));
    }
}

TEST_F(ExtrasLibrary, SingleFileListIsMerged) {
    const auto A = Pdf("a.pdf", {"A1", "A2"});
    const auto Out = Dir.Path("out.pdf");
    EXPECT_EQ(Merge(A.c_str(), Out.c_str()), 1);
    EXPECT_THAT(PageTexts(Out), ElementsAre("A1", "A2"));
}

// A failed merge returns minus the cause's errno and leaves the target, which
// is one of the inputs, exactly as it was, with no temporary file beside it.
TEST_F(ExtrasLibrary, FailedMergeLeavesTargetIntact) {
    struct Case {
        const char* Name;
        std::string Second; // the list's second line
        int Result;
    };
    const std::string Missing = Dir.Path("missing.pdf");
    const std::string Damaged = Dir.Write("damaged.pdf", "%PDF-1.4\nthis is no PDF at all\n");
    const Case Cases[] = {
        {"missing input", Missing, -ENOENT},
        {"empty line", "", -ENOENT},
        {"damaged input", Damaged, -EINVAL},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto A = Pdf("a.pdf", {"A1", "A2"});
        const auto B = Pdf("b.pdf", {"B1"});
        const std::string Before = KvReadAll(A);
        EXPECT_EQ(Merge((A + "\n" + C.Second + "\n" + B).c_str(), A.c_str()), C.Result);
        EXPECT_EQ(KvReadAll(A), Before);
        EXPECT_EQ(FolderFiles(), (std::set<std::string>{"a.pdf", "b.pdf", "damaged.pdf"}));
    }
}

TEST_F(ExtrasLibrary, NullTextsFailWithoutCrossingTheBoundary) {
    EXPECT_EQ(Merge(nullptr, nullptr), -EINVAL);
    EXPECT_EQ(Split(nullptr, nullptr, 1, 1), -ENOENT);
    EXPECT_EQ(Label(nullptr, nullptr, nullptr, nullptr, nullptr), -ENOENT);
    EXPECT_EQ(Place(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(OpenDoc(nullptr), 0);
    EXPECT_EQ(AddMark(1, 0.0, nullptr), 0);
    EXPECT_EQ(CloseDoc(nullptr), 0);
}

TEST_F(ExtrasLibrary, SplitsARunOfPages) {
    const auto In = Pdf("in.pdf", {"P1", "P2", "P3", "P4", "P5"});
    const auto Out = Dir.Path("out.pdf");
    EXPECT_EQ(Split(In.c_str(), Out.c_str(), 3, 2), 1);
    EXPECT_THAT(PageTexts(Out), ElementsAre("P3", "P4"));
    EXPECT_TRUE(PdfIsClean(Out));
    EXPECT_EQ(Split(In.c_str(), Out.c_str(), 5, 1), 1);
    EXPECT_THAT(PageTexts(Out), ElementsAre("P5"));
    // Into its own input.
    EXPECT_EQ(Split(In.c_str(), In.c_str(), 2, 3), 1);
    EXPECT_THAT(PageTexts(In), ElementsAre("P2", "P3", "P4"));
}

TEST_F(ExtrasLibrary, SplitOutsideTheDocumentFails) {
    struct Case {
        const char* Name;
        int First, Count;
    };
    const Case Cases[] = {
        {"past the end", 4, 3}, {"page 0", 0, 2}, {"no pages", 2, 0}, {"huge count", 2, 2147483647}};
    const auto In = Pdf("in.pdf", {"P1", "P2", "P3", "P4", "P5"});
    const auto Out = Dir.Path("out.pdf");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Split(In.c_str(), Out.c_str(), C.First, C.Count), -EINVAL);
        EXPECT_FALSE(fs::exists(Out));
    }
    EXPECT_EQ(Split(Dir.Path("none.pdf").c_str(), Out.c_str(), 1, 1), -ENOENT);
}

TEST_F(ExtrasLibrary, LabelsDocumentInformation) {
    const auto F = Pdf("f.pdf", {"P1"});
    EXPECT_EQ(Label(F.c_str(), "Invoice \x80 10", "", "Accounts", "march"), 1);
    const auto Info = KvRun("pdfinfo", {"-enc", "UTF-8", F});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_THAT(Info.Out, ::testing::ContainsRegex("Title: +Invoice \xE2\x82\xAC 10\n"));
    EXPECT_THAT(Info.Out, ::testing::ContainsRegex("Author: +Accounts\n"));
    EXPECT_THAT(Info.Out, ::testing::ContainsRegex("Keywords: +march\n"));
    EXPECT_THAT(Info.Out, ::testing::Not(::testing::HasSubstr("Subject:")));
    EXPECT_TRUE(PdfIsClean(F));

    // Empty texts leave their entries as they are.
    EXPECT_EQ(Label(F.c_str(), "", "Q1", "", ""), 1);
    const auto Again = KvRun("pdfinfo", {"-enc", "UTF-8", F}).Out;
    EXPECT_THAT(Again, ::testing::ContainsRegex("Title: +Invoice \xE2\x82\xAC 10\n"));
    EXPECT_THAT(Again, ::testing::ContainsRegex("Subject: +Q1\n"));
}

TEST_F(ExtrasLibrary, LabelWithNothingToSetLeavesTheFile) {
    const auto F = Pdf("f.pdf", {"P1"});
    const std::string Before = KvReadAll(F);
    EXPECT_EQ(Label(F.c_str(), "", "", "", ""), 1);
    EXPECT_EQ(KvReadAll(F), Before);
    EXPECT_EQ(Label(Dir.Path("none.pdf").c_str(), "T", "", "", ""), -ENOENT);
}

// ---- overlays ----------------------------------------------------------

// The overlay fixture: pages of 612 x 792 pt with a black rectangle at
// x 136..236, 218..236 pt from the top; a red 300 x 150 pixel JPEG at 300 dpi
// (72 x 36 pt) placed at LEFT 100, TOP 200 covers x 100..172, 200..236, so the
// two overlap at x 136..172, 218..236.
class ExtrasOverlay : public ExtrasLibrary {
protected:
    std::string Pages(int Count) {
        std::vector<TFixturePage> List;
        for (int I = 1; I <= Count; ++I)
            List.push_back({"P" + std::to_string(I), 612, 792, 136, 218, 100, 18});
        return Dir.Write("job.pdf", MakeFixturePdf(List));
    }
    void Images() {
        Dir.Write("Markup/red.jpg", MakeFixtureJpeg(300, 150, 255, 0, 0, 1, 300, 300));
        Dir.Write("Markup/blue.jpg", MakeFixtureJpeg(300, 150, 0, 0, 255, 1, 300, 300));
    }
    int Run(const std::string& PdfFile, const std::string& Ini) {
        const auto IniFile = Dir.Write("pclgraphics.tmp", Ini);
        const auto Base = Dir.Path("Markup/");
        return Place(&CountTicks, this, PdfFile.c_str(), IniFile.c_str(), Base.c_str());
    }
    static void CountTicks(void* Context, unsigned Message, intptr_t W, intptr_t L) {
        auto* Self = static_cast<ExtrasOverlay*>(Context);
        if (Message == WM_GRAPHICS_PROGRESS && W == 0 && L == 0)
            ++Self->Ticks;
    }
    static std::vector<int> ImagePages(const std::string& PdfFile) {
        std::vector<int> Pages;
        for (const auto& Row : ListImages(PdfFile))
            Pages.push_back(Row.Page);
        return Pages;
    }
    int Ticks = 0;
};

TEST_F(ExtrasOverlay, PageModesSelectTheirPages) {
    struct Case {
        const char* Name;
        std::string Keys;
        std::vector<int> Pages;
    };
    const Case Cases[] = {
        {"first page", "BUTTON=0", {1}},
        {"every page", "BUTTON=1", {1, 2, 3}},
        {"default mode", "", {1, 2, 3}},
        {"last page", "BUTTON=2", {3}},
        {"all but last", "BUTTON=3", {1, 2}},
        {"all but first", "BUTTON=4", {2, 3}},
        {"cycle from 1 by 2", "BUTTON=5\r\nPAGE=1\r\nCYCLE=2", {1, 3}},
        {"cycle step 0", "BUTTON=5\r\nPAGE=1\r\nCYCLE=0", {1}},
        {"cycle from 2 by 5", "BUTTON=5\r\nPAGE=2\r\nCYCLE=5", {2}},
        {"cycle from page 0", "BUTTON=5\r\nPAGE=0\r\nCYCLE=2", {}},
        {"unknown mode", "BUTTON=9", {}},
    };
    Images();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto F = Pages(3);
        Ticks = 0;
        EXPECT_EQ(Run(F, "[IMAGE]\r\nFILE=red.jpg\r\nTOP=200\r\nLEFT=100\r\n" + C.Keys + "\r\n"), 0);
        EXPECT_EQ(Ticks, 3);
        EXPECT_EQ(ImagePages(F), C.Pages);
        EXPECT_TRUE(PdfIsClean(F));
        // One image object, drawn by reference on each page.
        std::set<int> Objects;
        for (const auto& Row : ListImages(F))
            Objects.insert(Row.Object);
        EXPECT_LE(Objects.size(), 1u);
        for (int P = 1; P <= 3; ++P) {
            SCOPED_TRACE(P);
            const bool Drawn = std::count(C.Pages.begin(), C.Pages.end(), P) > 0;
            const auto Page = RenderPage(F, P);
            EXPECT_EQ(Page.At(110, 210), Drawn ? 'R' : 'W'); // image only
            EXPECT_EQ(Page.At(150, 228), 'K');               // content over image
            EXPECT_EQ(Page.At(200, 228), 'K');               // content only
            EXPECT_EQ(Page.At(180, 210), 'W');               // beside the image
        }
        EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Markup", "job.pdf", "pclgraphics.tmp"}));
    }
}

TEST_F(ExtrasOverlay, OnePageDocument) {
    struct Case {
        const char* Button;
        bool Drawn;
    };
    const Case Cases[] = {{"0", true}, {"1", true}, {"2", true}, {"3", false}, {"4", false}};
    Images();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Button);
        const auto F = Pages(1);
        Ticks = 0;
        Run(F, std::string("[IMAGE]\r\nFILE=red.jpg\r\nBUTTON=") + C.Button + "\r\n");
        EXPECT_EQ(ImagePages(F), C.Drawn ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_EQ(Ticks, 1);
    }
}

TEST_F(ExtrasOverlay, ResolutionComesFromTheJfifDensity) {
    struct Case {
        const char* Name;
        int Unit, Density;
        const char* Scale;
        int XPpi; // as pdfimages computes it from the drawn size
    };
    const Case Cases[] = {
        {"300 dpi", 1, 300, "1", 300},         {"300 dpi at scale 2", 1, 300, "2", 150},
        {"118 dots per cm", 2, 118, "1", 300}, {"aspect ratio only", 0, 300, "1", 72},
        {"density 0", 1, 0, "1", 72},          {"no density at scale 2", 0, 1, "2", 36},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Dir.Write("Markup/logo.jpg", MakeFixtureJpeg(300, 150, 255, 0, 0, C.Unit, C.Density, C.Density));
        const auto F = Pages(1);
        Run(F, std::string("[IMAGE]\r\nFILE=logo.jpg\r\nSCALE=") + C.Scale + "\r\n");
        const auto Rows = ListImages(F);
        ASSERT_EQ(Rows.size(), 1u);
        EXPECT_EQ(Rows[0].Width, 300);
        EXPECT_EQ(Rows[0].Height, 150);
        EXPECT_EQ(Rows[0].Encoding, "jpeg");
        EXPECT_EQ(Rows[0].XPpi, C.XPpi);
    }
}

TEST_F(ExtrasOverlay, SlotZeroLiesOnTop) {
    Images();
    const auto F = Pages(1);
    // Blue slot 3 at 110..182 x 205..241 overlaps red slot 0 at 100..172 x 200..236.
    Run(F, "[IMAGE3]\r\nFILE=blue.jpg\r\nTOP=205\r\nLEFT=110\r\n"
           "[IMAGE]\r\nFILE=red.jpg\r\nTOP=200\r\nLEFT=100\r\n");
    const auto Page = RenderPage(F, 1);
    EXPECT_EQ(Page.At(120, 215), 'R'); // both: slot 0 wins
    EXPECT_EQ(Page.At(178, 215), 'B'); // slot 3 only
    EXPECT_EQ(Page.At(104, 203), 'R'); // slot 0 only
    EXPECT_EQ(ListImages(F).size(), 2u);
}

TEST_F(ExtrasOverlay, TopIsMeasuredFromPageOnesHeight) {
    Images();
    // Page 1 is 792 pt high, page 2 only 600: TOP 0 puts the image's top
    // edge 792 pt above the bottom on every page, above page 2's top edge.
    const auto F = Dir.Write("job.pdf", MakeFixturePdf({{"P1", 612, 792}, {"P2", 612, 600}}));
    Run(F, "[IMAGE]\r\nFILE=red.jpg\r\nTOP=200\r\nLEFT=100\r\n");
    EXPECT_EQ(RenderPage(F, 1).At(110, 210), 'R'); // 200..236 from the top
    EXPECT_EQ(RenderPage(F, 2).At(110, 210), 'W');
    EXPECT_EQ(RenderPage(F, 2).At(110, 20), 'R'); // 8..44 from page 2's top
}

// The drawing command of the overlay, read back from the page content: the
// image is 72 x 36 pt, its top edge at page 1's height cut to whole points
// (841.68 -> 841) less TOP, its left edge at LEFT.
TEST_F(ExtrasOverlay, PlacesAtTopAndLeftInPoints) {
    Images();
    const auto F = Dir.Write("job.pdf", MakeFixturePdf({{"P1", 595.2, 841.68}}));
    Run(F, "[IMAGE]\r\nFILE=red.jpg\r\nTOP=10,5\r\nLEFT=20.25\r\n");
    const auto Qdf = KvRun("qpdf", {"--qdf", "--object-streams=disable", F, "-"});
    ASSERT_EQ(Qdf.Status, 0) << Qdf.Err;
    // y = 841 - 10.5 - 36 = 794.5
    EXPECT_THAT(Qdf.Out, ::testing::HasSubstr("q 72.0000 0 0 36.0000 20.2500 794.5000 cm /KvOverlay0 Do Q"));
}

TEST_F(ExtrasOverlay, AltNameAndDroppedSlots) {
    Images();
    const auto F = Pages(2);
    const auto Elsewhere = Dir.Write("elsewhere/sig.jpg", MakeFixtureJpeg(150, 150, 0, 0, 255, 1, 300, 300));
    const auto NotJpeg = Dir.Write("Markup/fake.jpg", "GIF89a not a jpeg");
    // Slot 1: ALTNAME instead of FILE; slot 2: missing file; slot 4: not a
    // JPEG; slot 5: one-character name; all on page 1.
    Run(F, "[IMAGE1]\r\nFILE=red.jpg\r\nALTNAME=" + Elsewhere +
               "\r\nBUTTON=0\r\n[IMAGE2]\r\nFILE=none.jpg\r\nBUTTON=0\r\n"
               "[IMAGE4]\r\nFILE=fake.jpg\r\nBUTTON=0\r\n"
               "[IMAGE5]\r\nALTNAME=" +
               Dir.Path("x") + "\r\nBUTTON=0\r\n");
    const auto Rows = ListImages(F);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].Page, 1);
    EXPECT_EQ(Rows[0].Width, 150);
    EXPECT_TRUE(PdfIsClean(F));
}

TEST_F(ExtrasOverlay, NothingToDrawOrUnreadablePdfLeavesTheFile) {
    Images();
    const auto F = Pages(2);
    const std::string Before = KvReadAll(F);
    Ticks = 0;
    EXPECT_EQ(Run(F, ""), 0);
    EXPECT_EQ(KvReadAll(F), Before);
    EXPECT_EQ(Ticks, 2);

    const auto Broken = Dir.Write("broken.pdf", "not a PDF");
    Ticks = 0;
    EXPECT_EQ(Run(Broken, "[IMAGE]\r\nFILE=red.jpg\r\n"), 0);
    EXPECT_EQ(KvReadAll(Broken), "not a PDF");
    EXPECT_EQ(Ticks, 0);
    EXPECT_EQ(
        Place(nullptr, nullptr, F.c_str(), Dir.Path("pclgraphics.tmp").c_str(), Dir.Path("Markup/").c_str()),
        0);
    EXPECT_EQ(ImagePages(F), (std::vector<int>{1, 2}));
}

// ---- bookmarks ---------------------------------------------------------

struct TOutline {
    std::string Title;
    int Page = 0;
    std::string Dest;
};

// The top-level outline items as `qpdf --json` lists them.
std::vector<TOutline> Outlines(const std::string& Pdf) {
    const auto Run = KvRun("qpdf", {"--json", "--json-key=outlines", Pdf});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    // Each item lists "dest" (an array without nested arrays),
    // "destpageposfrom1" and "title" in this order; the fixtures have no kids.
    std::string Json; // without the blanks between tokens
    bool InString = false;
    for (size_t I = 0; I < Run.Out.size(); ++I) {
        const char C = Run.Out[I];
        if (InString && C == '\\') {
            Json += C;
            Json += Run.Out[++I];
            continue;
        }
        if (C == '"')
            InString = !InString;
        if (InString || (C != ' ' && C != '\n'))
            Json += C;
    }
    std::vector<TOutline> Items;
    for (size_t At = Json.find("\"dest\":["); At != std::string::npos; At = Json.find("\"dest\":[", At + 1)) {
        TOutline Item;
        const size_t DestEnd = Json.find(']', At);
        Item.Dest = Json.substr(At + 7, DestEnd - At - 6);
        const size_t Page = Json.find("\"destpageposfrom1\":", At) + 19;
        Item.Page = std::atoi(Json.c_str() + Page);
        const size_t Title = Json.find("\"title\":\"", At) + 9;
        Item.Title = Json.substr(Title, Json.find('"', Title) - Title);
        Items.push_back(Item);
    }
    return Items;
}

TEST_F(ExtrasLibrary, BookmarksInCallOrderOnTheirPages) {
    std::vector<TFixturePage> List = {{"P1"}, {"P2"}, {"P3", 842, 595}};
    const auto F = Dir.Write("job.pdf", MakeFixturePdf(List));
    EXPECT_EQ(OpenDoc(F.c_str()), 0);
    EXPECT_EQ(AddMark(1, 0.0, "Account 100"), 0);
    EXPECT_EQ(AddMark(1, 0.0, "Account \x80 200"), 0);
    EXPECT_EQ(AddMark(3, 0.0, "Account 300"), 0);
    EXPECT_EQ(AddMark(9, 0.0, "outside"), 0);
    EXPECT_EQ(CloseDoc(F.c_str()), 0);
    EXPECT_TRUE(PdfIsClean(F));
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"job.pdf"}));

    const auto Items = Outlines(F);
    ASSERT_EQ(Items.size(), 3u);
    EXPECT_EQ(Items[0].Title, "Account 100");
    EXPECT_EQ(Items[1].Title, "Account \xE2\x82\xAC 200");
    EXPECT_EQ(Items[2].Title, "Account 300");
    EXPECT_EQ(Items[0].Page, 1);
    EXPECT_EQ(Items[1].Page, 1);
    EXPECT_EQ(Items[2].Page, 3);
    // Position 0.0 is the top edge of the page, where a reader should land.
    EXPECT_THAT(Items[0].Dest, ::testing::HasSubstr("\"/XYZ\",null,792,null]"));
    EXPECT_THAT(Items[2].Dest, ::testing::HasSubstr("\"/XYZ\",null,595,null]"));
}

TEST_F(ExtrasLibrary, BookmarkPositionIsBelowTheTop) {
    const auto F = Pdf("job.pdf", {"P1"});
    OpenDoc(F.c_str());
    AddMark(1, 100.5, "Lower");
    CloseDoc(F.c_str());
    const auto Items = Outlines(F);
    ASSERT_EQ(Items.size(), 1u);
    EXPECT_THAT(Items[0].Dest, ::testing::HasSubstr("\"/XYZ\",null,691.5,null]"));
}

TEST_F(ExtrasLibrary, SecondRunAppendsToTheOutline) {
    const auto F = Pdf("job.pdf", {"P1", "P2"});
    OpenDoc(F.c_str());
    AddMark(2, 0.0, "one");
    CloseDoc(F.c_str());
    OpenDoc(F.c_str());
    AddMark(1, 0.0, "two");
    AddMark(2, 0.0, "three");
    CloseDoc(F.c_str());
    std::vector<std::string> Titles;
    for (const auto& I : Outlines(F))
        Titles.push_back(I.Title);
    EXPECT_THAT(Titles, ElementsAre("one", "two", "three"));
}

TEST_F(ExtrasLibrary, BookmarkRunsThatWriteNothing) {
    const auto F = Pdf("job.pdf", {"P1"});
    const std::string Before = KvReadAll(F);
    // Closing without a file discards the marks.
    OpenDoc(F.c_str());
    AddMark(1, 0.0, "dropped");
    EXPECT_EQ(CloseDoc(nullptr), 0);
    EXPECT_EQ(KvReadAll(F), Before);
    // A file that cannot be loaded leaves nothing to save.
    const auto Missing = Dir.Path("missing.pdf");
    OpenDoc(Missing.c_str());
    AddMark(1, 0.0, "dropped");
    CloseDoc(Missing.c_str());
    EXPECT_FALSE(fs::exists(Missing));
    // Out of order: marks and close without an open document.
    EXPECT_EQ(AddMark(1, 0.0, "dropped"), 0);
    EXPECT_EQ(CloseDoc(F.c_str()), 0);
    EXPECT_EQ(KvReadAll(F), Before);
    // Open then close saves the document, without outline items.
    OpenDoc(F.c_str());
    CloseDoc(F.c_str());
    EXPECT_TRUE(PdfIsClean(F));
    EXPECT_TRUE(Outlines(F).empty());
    EXPECT_THAT(PageTexts(F), ElementsAre("P1"));
}

} // namespace

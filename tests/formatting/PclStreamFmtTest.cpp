// The PCL interpreter: grid lines and columns of text runs, the pieces that
// are not text, page ranges, and the text file that is the job's PCL again.

#include "formatting/PclStreamFmt.h"

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatting/FmtStream.h"
#include "tests/support/TestSupport.h"

namespace {

const TTransBytes& Table() {
    static const TTransBytes Same = [] {
        TTransBytes T{};
        for (int I = 0; I < 256; ++I)
            T[size_t(I)] = static_cast<unsigned char>(I);
        return T;
    }();
    return Same;
}

struct TAllItems {
    TFmtStreamHeader Header;
    std::vector<TFmtStreamItem> Items;
    std::vector<std::string> Texts;
    // The first item whose text is Text, or nullptr.
    const TFmtStreamItem* Find(const std::string& Text) const {
        for (size_t I = 0; I < Texts.size(); ++I)
            if (Texts[I] == Text)
                return &Items[I];
        return nullptr;
    }
};

// Every record of the stream, also those beyond the header's last page.
TAllItems ReadAll(const std::string& Base) {
    TFmtStream S(Base, TFmtOpenMode::ReadOnly);
    TAllItems Out;
    Out.Header = S.Open().value();
    for (int64_t I = 0; I < Out.Header.ItemCount; ++I) {
        TFmtStreamItem R;
        EXPECT_TRUE(S.ReadItemAt(R, I));
        std::string T;
        if (R.TextLength > 0) {
            EXPECT_TRUE(S.ReadItemText(R, T));
        }
        Out.Items.push_back(R);
        Out.Texts.push_back(T);
    }
    return Out;
}

TAllItems Interpret(const KvTempDir& Dir, const std::string& Pcl, int First = 1, int Last = INT_MAX,
                    double Cpi = 0) {
    TPclStreamFmt Fmt(Table());
    Fmt.FSetCharsPerInch(Cpi);
    Fmt.ConvertBytes(Pcl, Dir.Path("job.lik"), First, Last);
    return ReadAll(Dir.Path("job.lik"));
}

const std::string E = "\x1B";

struct TGridCase {
    const char* Name;
    std::string Pcl;
    std::string Text; // the text item looked at
    int Line, Column;
};

TEST(PclStreamFmt, TextRunsLandOnGridLinesAndColumns) {
    const TGridCase Cases[] = {
        {"text with CR LF at the top", "Hello\r\n", "Hello\r\n", 1, 1},
        // y 6000 lies 12 lines of 500 below the top; x 3000 is ten columns of 300.
        {"positioned by dots", E + "E" + E + "*p300x600YAB" + E + "E", "AB", 13, 11},
        {"a few units lower stays on the line", E + "E" + E + "*p300x600YAB" + E + "*p900x602YCD" + E + "E",
         "CD", 13, 31},
        {"same y as an earlier line reuses its index",
         E + "E" + E + "*p300x600YAB" + E + "*p300x1200YEF" + E + "*p300x600YGH" + E + "E", "GH", 13, 11},
        {"column by HMI", E + "E" + E + "&a5CX" + E + "E", "X", 1, 6},
        {"row by VMI", E + "E" + E + "&a4R" + E + "&a2CX" + E + "E", "X", 5, 3},
        // A pitch of 0 is ignored: the column stays 300 wide.
        {"pitch 0", E + "E" + E + "(s0H" + E + "&a3CX" + E + "E", "X", 1, 4},
        {"point size and pitch", E + "E" + E + "(s0p12h10V" + E + "&a6CX" + E + "E", "X", 1, 7},
        {"VMI in 48ths", E + "E" + E + "&l4C" + E + "&a3R" + E + "&a0CX" + E + "E", "X", 4, 1},
        {"decipoints", E + "E" + E + "&a720H" + E + "&a720VX" + E + "E", "X", 7, 11},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const TAllItems S = Interpret(Dir, C.Pcl);
        const TFmtStreamItem* Item = S.Find(C.Text);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->Line, C.Line);
        EXPECT_EQ(Item->Column, C.Column);
        EXPECT_EQ(Item->FontId, PclMode::Text);
        EXPECT_EQ(Item->Page, 1);
        EXPECT_EQ(Item->X, 0);
        EXPECT_EQ(Item->Y, 0);
        EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), C.Pcl);
    }
}

TEST(PclStreamFmt, HeaderMarksPclOrigin) {
    KvTempDir Dir;
    const TAllItems S = Interpret(Dir, "Hello\r\n");
    ASSERT_EQ(S.Items.size(), 1u);
    EXPECT_EQ(S.Texts[0], "Hello\r\n");
    EXPECT_EQ(S.Header.LastPage, 1);
    EXPECT_EQ(S.Header.Orientation, -1);
    EXPECT_EQ(S.Header.PageWidth, -1);
    EXPECT_EQ(S.Header.PageLength, -1);
    EXPECT_EQ(S.Header.LeftMargin, -1);
    EXPECT_EQ(S.Header.TopMargin, -1);
    EXPECT_EQ(S.Header.Columns, 7);
    EXPECT_EQ(S.Header.Lines, 1);
    EXPECT_EQ(S.Header.CharWidth, -99);
    EXPECT_EQ(S.Header.LineHeight, -99);
    EXPECT_TRUE(S.Header.IsNoCrLf());
}

// Line feeds move one grid line each: lines 1, 2, 3, not every other line.
TEST(PclStreamFmt, LineFeedsCountOneLineEach) {
    KvTempDir Dir;
    const TAllItems S = Interpret(Dir, E + "EA\r\nB\r\n\r\nC\r\n" + E + "E");
    ASSERT_NE(S.Find("A\r\n"), nullptr);
    EXPECT_EQ(S.Find("A\r\n")->Line, 1);
    EXPECT_EQ(S.Find("B\r\n")->Line, 2);
    EXPECT_EQ(S.Find("C\r\n")->Line, 4);
}

TEST(PclStreamFmt, FiveHundredthLineFeedStartsPage) {
    KvTempDir Dir;
    const std::string Pcl = "A" + std::string(500, '\n') + "B";
    const TAllItems S = Interpret(Dir, Pcl);
    ASSERT_NE(S.Find("B"), nullptr);
    EXPECT_EQ(S.Find("B")->Page, 2);
    EXPECT_EQ(S.Find("B")->Line, 1);
    EXPECT_EQ(S.Items[S.Items.size() - 2].Page, 1); // the 500th line feed
    EXPECT_EQ(S.Header.LastPage, 2);
    EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), Pcl);
}

TEST(PclStreamFmt, PjlHeaderIsOnePieceAndEscStaysOnce) {
    KvTempDir Dir;
    const std::string Pjl = E + "%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PCL\r\n";
    const std::string Pcl = Pjl + E + "EHi\f";
    const TAllItems S = Interpret(Dir, Pcl);
    int Holding = 0;
    for (size_t I = 0; I < S.Items.size(); ++I)
        if (S.Texts[I].find("@PJL") != std::string::npos) {
            ++Holding;
            EXPECT_EQ(S.Texts[I], Pjl);
            EXPECT_EQ(S.Items[I].Line, FmtUntrackedLine);
            EXPECT_EQ(S.Items[I].Column, 1);
            EXPECT_EQ(S.Items[I].FontId, PclMode::Section);
        }
    EXPECT_EQ(Holding, 1);
    ASSERT_NE(S.Find(E + "E"), nullptr);
    EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), Pcl);
    // The trailing form feed makes no page.
    EXPECT_EQ(S.Header.LastPage, 1);
}

TEST(PclStreamFmt, HpglSectionEndsWithTheData) {
    KvTempDir Dir;
    const std::string Pcl = E + "EText\r\n" + E + "%1BIN;SP1;PU100,100;PD200,200;";
    const TAllItems S = Interpret(Dir, Pcl);
    const std::string& Last = S.Texts.back();
    EXPECT_EQ(Last, E + "%1BIN;SP1;PU100,100;PD200,200;");
    EXPECT_EQ(S.Items.back().FontId, PclMode::Section);
    EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), Pcl);
}

// Pages 3 to 5: the font and the macro of page 1 stay (as items of page 1),
// the text of pages 1 and 2 goes, reading stops at the form feed after page 5.
TEST(PclStreamFmt, PageRangeKeepsFontsAndMacros) {
    KvTempDir Dir;
    std::string Header(64, '\0');
    Header[1] = 64;
    Header[18] = 0x02; // height 0x0258 = 600
    Header[19] = 0x58;
    const std::string Font = E + "*c5D" + E + ")s64W" + Header;
    // The macro definition ends at "stop macro definition" (&f1X).
    const std::string Macro = E + "&f7Y" + E + "&f0X" + E + "&a5R" + E + "&f1X";
    const std::string Pcl = E + "E" + Font + Macro + "P1\fP2\fP3\fP4\fP5\fP6\fP7";
    const TAllItems S = Interpret(Dir, Pcl, 3, 5);
    EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), E + "E" + Font + Macro + "P3\fP4\fP5\f");
    EXPECT_EQ(S.Find(Font)->Page, 1);
    EXPECT_EQ(S.Find(Font)->FontId, PclMode::SoftFont);
    EXPECT_EQ(S.Find(Macro)->FontId, PclMode::MacroDef);
    EXPECT_EQ(S.Find("P3\f")->Page, 1);
    EXPECT_EQ(S.Find("P5\f")->Page, 3);
    EXPECT_EQ(S.Find("P5\f")->FontId, PclMode::Text);
    // The header's last page counts from the first page, like the items.
    EXPECT_EQ(S.Header.LastPage, 3);
}

TEST(PclStreamFmt, MacroEndsAtMakePermanentToo) {
    KvTempDir Dir;
    const std::string Pcl = E + "&f3Y" + E + "&f0X" + E + "*b3W\x1B\x1B\x1B" + E + "&f10X" + "Hi";
    const TAllItems S = Interpret(Dir, Pcl);
    ASSERT_NE(S.Find("Hi"), nullptr);
    EXPECT_EQ(S.Find("Hi")->FontId, PclMode::Text);
    EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), Pcl);
}

// The bytes of a pattern or symbol set definition are data: they make no
// text item, and a page holding only them is no page.
TEST(PclStreamFmt, DataOfOtherCommandsIsNoText) {
    KvTempDir Dir;
    const std::string Pcl = E + "EPage 1\f" + E + "*c4WWXYZ" + E + "(f5W\x1B&f1X";
    const TAllItems S = Interpret(Dir, Pcl);
    for (size_t I = 0; I < S.Items.size(); ++I) {
        if (S.Items[I].FontId == PclMode::Text) {
            EXPECT_EQ(S.Texts[I].find("WXYZ"), std::string::npos) << S.Texts[I];
        }
    }
    EXPECT_EQ(S.Header.LastPage, 1);
    EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), Pcl);
}

struct THostileCase {
    const char* Name;
    std::string Pcl;
};

// Values no printer would take: the stream keeps every byte, nothing hangs.
TEST(PclStreamFmt, HostileValuesAreClampedOrIgnored) {
    const THostileCase Cases[] = {
        {"huge column at HMI 1", E + "E" + E + "(s3000H" + E + "*p99999999999999999999XA"},
        {"huge relative moves",
         E + "E" + E + "&a+99999999999C" + E + "&a+99999999999C" + E + "&a-99999999999999RA"},
        {"negative counts", E + "E" + E + "*b-5W" + E + "&p-3X" + E + ")s-10W" + E + "(s-4WAB"},
        {"font header above 32 KB",
         E + "E" + E + "*c1D" + E + ")s40000W" + std::string(40000, '\x1B') + E + "(1XHi"},
        {"zero sizes", E + "E" + E + "(s0V" + E + "&l0C" + E + "&k0H" + E + "&a3R" + "A\nB"},
        {"many digits", E + "&a" + std::string(400, '9') + "." + std::string(400, '9') + "CA"},
        {"push without pop", E + "E" +
                                 [] {
                                     std::string S;
                                     for (int I = 0; I < 40; ++I)
                                         S += "\x1B&f0S";
                                     return S;
                                 }() +
                                 "A"},
        {"cut inside a sequence", E + "E" + E + "(s12"},
        {"cut inside a font header", E + ")s100W" + "abc"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const TAllItems S = Interpret(Dir, C.Pcl);
        EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), C.Pcl);
        EXPECT_LE(S.Header.Columns, PclWidestColumn);
        for (const auto& Item : S.Items)
            EXPECT_GE(Item.Column, 1);
    }
}

TEST(PclStreamFmt, HugeColumnIsCarriedClamped) {
    KvTempDir Dir;
    const TAllItems S = Interpret(Dir, E + "E" + E + "(s3000H" + E + "*p99999999999999999999XA" + E + "E");
    ASSERT_NE(S.Find("A"), nullptr);
    EXPECT_EQ(S.Find("A")->Column, 32767);
    EXPECT_EQ(S.Header.Columns, PclWidestColumn);
}

TEST(PclStreamFmt, ForcedPitchWins) {
    KvTempDir Dir;
    // 15 characters per inch: 200 per column, whatever the data says.
    const TAllItems S = Interpret(Dir, E + "E" + E + "(s10H" + E + "*p300XA" + E + "E", 1, INT_MAX, 15);
    ASSERT_NE(S.Find("A"), nullptr);
    EXPECT_EQ(S.Find("A")->Column, 16);
}

TEST(PclStreamFmt, RandomBytesComeBackWhole) {
    std::mt19937 Random(1234);
    for (int Round = 0; Round < 40; ++Round) {
        SCOPED_TRACE(Round);
        std::string Pcl(size_t(Random() % 20000), '\0');
        // Half the rounds lean on ESC and the characters that follow it.
        const char* Favoured = "\x1B&*()%-EsbWX0123456789\r\n\f";
        for (auto& C : Pcl)
            C = Round % 2 && Random() % 3 == 0 ? Favoured[Random() % 26] : char(Random());
        KvTempDir Dir;
        Interpret(Dir, Pcl);
        EXPECT_EQ(KvReadAll(Dir.Path("job.lix")), Pcl);
    }
}

TEST(PclStreamFmt, ConvertReadsSpoolFileAndSkipsNothing) {
    KvTempDir Dir;
    const std::string Pcl = E + "E" + E + "&l0O" + E + "(s0p10h12V" + "Line 1\r\nLine 2\r\n\f";
    const std::string Spool = Dir.Write("LP000001.lpr", Pcl);
    int Progress = 0;
    TPclStreamFmt Fmt(Table());
    Fmt.FSetOnProgress([&](TPclStreamFmt&) { ++Progress; });
    Fmt.Convert(Spool, "", false, false, 1, INT_MAX);
    EXPECT_EQ(KvReadAll(Dir.Path("LP000001.lix")), Pcl);
    EXPECT_EQ(ReadAll(Dir.Path("LP000001.lik")).Header.LastPage, 1);
    EXPECT_GE(Progress, 1);
    // A spool file that is not there gives no stream and no error.
    TPclStreamFmt Missing(Table());
    Missing.Convert(Dir.Path("none.lpr"), Dir.Path("none.lik"), false, false, 1, INT_MAX);
    EXPECT_EQ(KvReadAll(Dir.Path("none.lik")), "");
}

} // namespace

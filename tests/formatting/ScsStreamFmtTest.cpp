#include "formatting/ScsStreamFmt.h"

#include <gtest/gtest.h>

#include "platform/KvFile.h"
#include "settings/TransTable.h"
#include "tests/formatting/FmtTestSupport.h"
#include "tests/support/SpoolRecordGen.h"
#include "tests/support/TestSupport.h"

namespace {

const TTransBytes& Table37() {
    static TTransTable Tables(KvStagedBase().Res());
    return Tables.GetTable(37);
}

struct TRun {
    int Cpi10 = 100, Lpi10 = 60;
    bool Attributes = false;
    int PageWidth = 19008, PageLength = 15840;
    int First = 1, Last = 999999999;
};

struct TResult {
    TReadBack Stream;
    int Progress = 0;
    std::string Lix;
};

TResult Convert(std::string_view Bytes, TRun Run = {}) {
    KvTempDir Dir;
    TResult Out;
    TScsStreamFmt Fmt(Table37());
    Fmt.FSetOnProgress([&](TScsStreamFmt&) { ++Out.Progress; });
    Fmt.ConvertBytes(Bytes, Dir.Path("job.Con"), Run.Attributes, Run.Cpi10, Run.Lpi10, Run.PageWidth,
                     Run.PageLength, Run.First, Run.Last);
    Out.Stream = ReadStream(Dir.Path("job.Con"));
    Out.Lix = KvReadAll(Dir.Path("job.lix"));
    return Out;
}

// One item as the tests compare it.
struct TSeen {
    std::string Text;
    int Flags, Page, Column, X, Line, Y, CharWidth, LineHeight, FontId;
    bool operator==(const TSeen&) const = default;
};
std::ostream& operator<<(std::ostream& O, const TSeen& S) {
    return O << "{\"" << S.Text << "\" flags " << S.Flags << " page " << S.Page << " col " << S.Column
             << " x " << S.X << " line " << S.Line << " y " << S.Y << " cw " << S.CharWidth << " lh "
             << S.LineHeight << " font " << S.FontId << "}";
}
std::vector<TSeen> Seen(const TReadBack& B) {
    std::vector<TSeen> Out;
    for (size_t I = 0; I < B.Items.size(); ++I) {
        const auto& R = B.Items[I];
        Out.push_back(
            {B.Texts[I], R.Flags, R.Page, R.Column, R.X, R.Line, R.Y, R.CharWidth, R.LineHeight, R.FontId});
    }
    return Out;
}

constexpr int Bold = FmtItemBold, Under = FmtItemUnderline, EndPage = FmtItemLastOfPage,
              EndLine = FmtItemLastOfLine;

} // namespace

TEST(ScsStreamFmt, OverprintMakesBold) {
    // A B, CR, A B again, NL: one bold item "AB".
    const TResult R = Convert("\xC1\xC2"
                              "\x0D"
                              "\xC1\xC2"
                              "\x15");
    EXPECT_EQ(Seen(R.Stream),
              (std::vector<TSeen>{{"AB", Bold | EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}));
    EXPECT_EQ(R.Lix, "AB\r\n");
    const TFmtStreamHeader& H = R.Stream.Header;
    EXPECT_EQ(H.ItemCount, 1);
    EXPECT_EQ(H.LastPage, 1);
    EXPECT_EQ(H.Flags, 0);
    EXPECT_EQ(H.Orientation, 0);
    EXPECT_EQ(H.PageWidth, 0);
    EXPECT_EQ(H.Columns, 2);
    EXPECT_EQ(H.Lines, 1);
    EXPECT_EQ(H.HorizontalExtent, 288);
    EXPECT_EQ(H.VerticalExtent, 240);
    EXPECT_EQ(H.CharWidth, 0);
    EXPECT_EQ(H.LineHeight, 0);
    // Data ending without a form feed raises no page-end progress, only the final one.
    EXPECT_EQ(R.Progress, 1);
}

TEST(ScsStreamFmt, LinesBecomeRunsOfItems) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<TSeen> Items;
    };
    // clang-format off
    const Case Cases[] = {
        {"underscores under text",
         "\xC1\xC2" "\x0D" "\x6D\x6D" "\x15",  // A B, CR, _ _, NL
         {{"AB", Under | EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}},
        {"underscores struck twice",
         "\xC1\xC2" "\x0D" "\x6D\x6D" "\x0D" "\x6D\x6D" "\x15",
         {{"AB", Bold | Under | EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}},
        {"spaces stay inside a run",
         "\xC1\xC2\x40\x40\xC3\xC4" "\x15",  // A B blank blank C D
         {{"AB  CD", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}},
        {"bold then plain",
         "\xC1\xC2\xC3\xC4" "\x0D" "\xC1\xC2" "\x15",  // ABCD, CR, AB
         {{"AB", Bold, 1, 1, 0, 1, 240, 144, 240, 85},
          {"CD", EndLine | EndPage, 1, 3, 288, 1, 240, 144, 240, 85}}},
        {"two lines",
         "\xC1" "\x15" "\xC2" "\x15",
         {{"A", EndLine, 1, 1, 0, 1, 240, 144, 240, 85},
          {"B", EndLine | EndPage, 1, 1, 0, 2, 480, 144, 240, 85}}},
        {"relative move stays in the run",
         "\xC1" "\x34\xC8\x03" "\xC2" "\x15",  // A, RHPP 3, B at column 5
         {{"A   B", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}},
        {"absolute position column 230",
         "\x34\xC0\xE6" "\xC1" "\x15",
         {{"A", EndLine | EndPage, 1, 230, 32976, 1, 240, 144, 240, 85}}},
        {"absolute line",
         "\x34\xC4\x05" "\xC1" "\x15",  // AVPP line 5
         {{"A", EndLine | EndPage, 1, 1, 0, 5, 1200, 144, 240, 85}}},
        {"tab and backspace",
         "\x05" "\xC1" "\x16\x16" "\xC2" "\x15",  // HT to column 6, A, BS BS, B at 5
         {{"BA", EndLine | EndPage, 1, 5, 576, 1, 240, 144, 240, 85}}},
        {"transparent data is skipped",
         "\x03\x02\xC1\xC1" "\xC2" "\x15",
         {{"B", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}},
        {"two-byte controls skip their byte",
         "\x23\xC1" "\x2A\xC1" "\x2F\xC1" "\x39\xC1" "\xC2" "\x15",
         {{"B", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}},
        {"half line down",
         "\xC1" "\x38" "\xC2" "\x15",  // A, SBS, B (still line 1)
         {{"A", 0, 1, 1, 0, 1, 240, 144, 240, 85},
          {"B", EndLine | EndPage, 1, 2, 144, 1, 360, 144, 240, 85}}},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Seen(Convert(C.Bytes).Stream), C.Items);
    }
}

TEST(ScsStreamFmt, ABreakInARunIsFoundWhereverItLies) {
    // Runs of printable bytes are put on the line several at a time: an
    // underscore, a code without a character or a new line at every place
    // of a 24-letter run must come out as it would alone.
    const std::string Letters = "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3"
                                "\xD4\xD5\xD6\xD7\xD8\xD9\xE2\xE3\xE4\xE5\xE6\xE7"; // A to X
    const std::string Ansi = "ABCDEFGHIJKLMNOPQRSTUVWX";
    auto Item = [](std::string Text, int Flags, int Column, int Line) {
        return TSeen{std::move(Text), Flags, 1, Column, (Column - 1) * 144, Line, Line * 240, 144, 240, 85};
    };
    for (size_t At = 0; At <= Letters.size(); ++At) {
        SCOPED_TRACE(At);
        const std::string Before = Letters.substr(0, At), After = Letters.substr(At) + "\x15";
        const std::string Left = Ansi.substr(0, At), Right = Ansi.substr(At);
        const int Col = static_cast<int>(At) + 1;
        {
            SCOPED_TRACE("underscore: an underlined blank column between the two halves");
            std::vector<TSeen> Items;
            if (!Left.empty())
                Items.push_back(Item(Left, 0, 1, 1));
            Items.push_back(Item(" ", Under | (Right.empty() ? EndLine | EndPage : 0), Col, 1));
            if (!Right.empty())
                Items.push_back(Item(Right, EndLine | EndPage, Col + 1, 1));
            EXPECT_EQ(Seen(Convert(Before + "\x6D" + After).Stream), Items);
        }
        {
            SCOPED_TRACE("a code without a character: dropped, the run goes on");
            EXPECT_EQ(Seen(Convert(Before + "\xFF" + After).Stream),
                      (std::vector<TSeen>{Item(Ansi, EndLine | EndPage, 1, 1)}));
        }
        {
            SCOPED_TRACE("new line: the run ends, the rest is the next line");
            std::vector<TSeen> Items;
            if (!Left.empty())
                Items.push_back(Item(Left, EndLine, 1, 1));
            if (!Right.empty())
                Items.push_back(Item(Right, EndLine | EndPage, 1, 2));
            else
                Items.back().Flags |= EndPage;
            EXPECT_EQ(Seen(Convert(Before + "\x15" + After).Stream), Items);
        }
    }
}

TEST(ScsStreamFmt, PagesAndBlankPages) {
    // A form feed first: page 1 holds only the blank-page item.
    TResult R = Convert("\x0C"
                        "\xC1"
                        "\x15");
    EXPECT_EQ(Seen(R.Stream), (std::vector<TSeen>{{" ", EndLine | EndPage, 1, 1, 0, 1, 0, 144, 240, 85},
                                                  {"A", EndLine | EndPage, 2, 1, 0, 1, 240, 144, 240, 85}}));
    EXPECT_EQ(R.Stream.Header.LastPage, 2);
    EXPECT_EQ(R.Progress, 2); // one page end, then the header

    // Text up to the end of the data without a line end still makes its page.
    R = Convert("\xC1"
                "\x0C"
                "\xC2");
    EXPECT_EQ(Seen(R.Stream), (std::vector<TSeen>{{"A", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85},
                                                  {"B", EndLine | EndPage, 2, 1, 0, 1, 240, 144, 240, 85}}));
    EXPECT_EQ(R.Progress, 3);
}

TEST(ScsStreamFmt, PageRangeRenumbersAndStops) {
    // Pages P1 .. P5 with the range 3 to 4: host page 3 becomes page 1.
    std::string Bytes;
    for (char P : {'\xF1', '\xF2', '\xF3', '\xF4', '\xF5'})
        Bytes += std::string("\xD7") + P + "\x15" + "\x0C";
    TRun Run;
    Run.First = 3;
    Run.Last = 4;
    const TResult R = Convert(Bytes, Run);
    EXPECT_EQ(Seen(R.Stream), (std::vector<TSeen>{{"P3", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85},
                                                  {"P4", EndLine | EndPage, 2, 1, 0, 1, 240, 144, 240, 85}}));
    EXPECT_EQ(R.Stream.Header.LastPage, 2);

    // An empty host page before the range leaves no blank item on page 1.
    Run.First = 2;
    Run.Last = 2;
    EXPECT_EQ(Seen(Convert("\x0C"
                           "\xC1\x0C"
                           "\xC2\x0C",
                           Run)
                       .Stream),
              (std::vector<TSeen>{{"A", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}));
}

TEST(ScsStreamFmt, PitchAndLineSpacingControls) {
    struct Case {
        const char* Name;
        std::string Bytes;
        TSeen Item;
        uint8_t HeaderFlags;
    };
    // clang-format off
    const Case Cases[] = {
        {"SCD 12 gives 120 twips",
         std::string("\x2B\xD2\x04\x29\x00\x0C" "\xC1\xC2" "\x15", 9),
         {"AB", EndLine | EndPage, 1, 1, 0, 1, 240, 120, 240, 85},
         FmtHeaderCharWidthChanged},
        {"SCD 15 gives 96 twips",
         std::string("\x2B\xD2\x04\x29\x00\x0F" "\xC1" "\x15", 8),
         {"A", EndLine | EndPage, 1, 1, 0, 1, 240, 96, 240, 85},
         FmtHeaderCharWidthChanged},
        {"SLS 0x0168 moves y by 360 - 240",
         std::string("\x2B\xD2\x04\x15\x01\x68" "\xC1" "\x15", 8),
         {"A", EndLine | EndPage, 1, 1, 0, 1, 360, 144, 360, 85},
         FmtHeaderLineHeightChanged},
        // Line density in 1/72 inch: 9 gives 8 lines per inch (180 twips).
        {"SLD 9 is 8 lpi",
         "\x2B\xC6\x02\x09" "\xC1" "\x15",
         {"A", EndLine | EndPage, 1, 1, 0, 1, 180, 144, 180, 85},
         FmtHeaderLineHeightChanged},
        {"SLD 12 is 6 lpi",
         "\x2B\xC6\x02\x0C" "\xC1" "\x15",
         {"A", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85},
         FmtHeaderLineHeightChanged},
        {"SLD 0 is the default",
         std::string("\x2B\xC6\x02\x00" "\xC1" "\x15", 6),
         {"A", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85},
         FmtHeaderLineHeightChanged},
        {"font and width",
         std::string("\x2B\xD1\x06\x05\x00\x0B\x00\x78" "\xC1" "\x15", 10),
         {"A", EndLine | EndPage, 1, 1, 0, 1, 240, 120, 240, 11},
         FmtHeaderCharWidthChanged},
        {"left and top margin",
         std::string("\x2B\xD2\x04\x11\x01\x68" "\x2B\xD2\x04\x49\x00\xF0" "\xC1" "\x15", 14),
         {"A", EndLine | EndPage, 1, 1, 360, 1, 480, 144, 240, 85},
         0},
        {"code page is only stored",
         std::string("\x2B\xD1\x06\x01\xFF\x00\x01\x25" "\xC1" "\x15", 10),
         {"A", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85},
         0},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TResult R = Convert(C.Bytes);
        EXPECT_EQ(Seen(R.Stream), std::vector<TSeen>{C.Item});
        EXPECT_EQ(R.Stream.Header.Flags, C.HeaderFlags);
    }
}

TEST(ScsStreamFmt, PageFormatFromTheData) {
    // SPPS width 0x4A40 and length 0x3DE0.
    const TResult R = Convert("\x2B\xD2\x06\x40\x4A\x40\x3D\xE0"
                              "\xC1"
                              "\x15");
    const TFmtStreamHeader& H = R.Stream.Header;
    EXPECT_EQ(H.Flags, FmtHeaderDataPageFormat);
    EXPECT_EQ(H.PageWidth, 19008);
    EXPECT_EQ(H.PageLength, 15840);
    EXPECT_EQ(H.CharWidth, 144);
    EXPECT_EQ(H.LineHeight, 240);
    EXPECT_EQ(H.Orientation, 0);
}

TEST(ScsStreamFmt, HostAttributesGiveTheHeaderGeometry) {
    TRun Run;
    Run.Attributes = true;
    Run.Cpi10 = 150;
    Run.Lpi10 = 80;
    Run.PageWidth = 12240;
    Run.PageLength = 15840;
    const TResult R = Convert("\xC1"
                              "\x15",
                              Run);
    const TFmtStreamHeader& H = R.Stream.Header;
    EXPECT_EQ(H.Flags, FmtHeaderAttributes);
    EXPECT_EQ(H.Orientation, 2);
    EXPECT_EQ(H.PageWidth, 12240);
    EXPECT_EQ(H.PageLength, 15840);
    EXPECT_EQ(H.CharWidth, 96);
    EXPECT_EQ(H.LineHeight, 180);
    EXPECT_EQ(Seen(R.Stream), (std::vector<TSeen>{{"A", EndLine | EndPage, 1, 1, 0, 1, 180, 96, 180, 85}}));
}

TEST(ScsStreamFmt, ZeroPitchIsAnError) {
    for (auto [Cpi, Lpi] : {std::pair{0, 60}, std::pair{100, 0}}) {
        TRun Run;
        Run.Cpi10 = Cpi;
        Run.Lpi10 = Lpi;
        EXPECT_THAT([&] { Convert("\xC1\x15", Run); }, FailsWith(ErrGeneral, TextScsZeroPitch));
    }
}

TEST(ScsStreamFmt, HostileStreamsStayInBounds) {
    // A count byte of 0 or 1 ends its control sequence.
    for (char K : {'\x00', '\x01'}) {
        SCOPED_TRACE(int(K));
        const std::string Bytes = std::string("\x2B\xD2", 2) + K +
                                  "\xC1"
                                  "\x15";
        EXPECT_EQ(Seen(Convert(Bytes).Stream),
                  (std::vector<TSeen>{{"A", EndLine | EndPage, 1, 1, 0, 1, 240, 144, 240, 85}}));
    }
    // Characters beyond column 1023 are dropped.
    const TResult Long = Convert(std::string(1100, '\xC1') + "\x15");
    ASSERT_EQ(Long.Stream.Texts.size(), 1u);
    EXPECT_EQ(Long.Stream.Texts[0], std::string(1023, 'A'));
    EXPECT_EQ(Long.Stream.Header.Columns, 1023);

    // Far more tabs and lines than 16-bit fields hold.
    const TResult Tabs = Convert(std::string(20000, '\x05') + "\xC1"
                                                              "\x15");
    EXPECT_TRUE(Tabs.Stream.Items.empty());
    const TResult Lines = Convert(std::string(40000, '\x15') + "\xC1"
                                                               "\x15");
    ASSERT_EQ(Lines.Stream.Items.size(), 1u);
    EXPECT_EQ(Lines.Stream.Items[0].Line, 32767); // clamped: an untracked line
    EXPECT_EQ(Lines.Stream.Items[0].Y, 240 * 40001);

    // A width from the data above 16 bits is clamped in the item.
    const TResult Wide = Convert(std::string("\x2B\xD1\x06\x05\x00\x55\xFF\xFF"
                                             "\xC1"
                                             "\x15",
                                             10));
    ASSERT_EQ(Wide.Stream.Items.size(), 1u);
    EXPECT_EQ(Wide.Stream.Items[0].CharWidth, 32767);
    // A sequence cut short by the end of the data.
    EXPECT_NO_THROW(Convert("\xC1\x2B\xD2\x06\x40\x4A"));
}

// The spool data file as the host sends it: the attribute record, then the
// data part in segments (split here inside a line) or plain.
TEST(ScsStreamFmt, SpoolFileBehindTheAttributeRecord) {
    KvTempDir Dir;
    const std::string Record = SpoolGen::Build(Table37(), SpoolGen::TRecord{});
    struct Case {
        const char* Name;
        std::string Data;
        bool WholeFile;
    };
    const Case Cases[] = {
        {"segmented", SpoolGen::Segmented({{"\xC1\xC2\x0D", "\xC1"}, {"\xC2\x15\x0C"}}), false},
        {"plain", "\xC1\xC2\x0D\xC1\xC2\x15\x0C", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Spool = Dir.Write(std::string(C.Name) + ".lpr", Record + C.Data);
        int Progress = 0;
        TScsStreamFmt Fmt(Table37());
        Fmt.FSetOnProgress([&](TScsStreamFmt&) { ++Progress; });
        // The job's pitch 15 cpi and 8 lpi, landscape page.
        Fmt.Convert(Spool, "", true, C.WholeFile, 150, 80, 15840, 12240, 1, 999999999);
        const TReadBack Back = ReadStream(Dir.Path(std::string(C.Name) + ".lpr"));
        EXPECT_EQ(Seen(Back),
                  (std::vector<TSeen>{{"AB", Bold | EndLine | EndPage, 1, 1, 0, 1, 180, 96, 180, 85}}));
        EXPECT_EQ(Back.Header.Flags, FmtHeaderAttributes);
        EXPECT_EQ(Back.Header.Orientation, 1);
        EXPECT_EQ(Back.Header.PageWidth, 15840);
        EXPECT_EQ(Back.Header.PageLength, 12240);
        EXPECT_EQ(Back.Header.CharWidth, 96);
        EXPECT_EQ(Back.Header.LineHeight, 180);
        EXPECT_EQ(Progress, 2); // the form feed, then the header
        EXPECT_EQ(Fmt.PageCount(), 1);
    }
    // A spool file that cannot be opened gives no stream at all.
    TScsStreamFmt Fmt(Table37());
    Fmt.Convert(Dir.Path("missing.lpr"), "", false, false, 100, 60, 0, 0, 1, 999999999);
    EXPECT_FALSE(KvFileExists(Dir.Path("missing.lik")));
}

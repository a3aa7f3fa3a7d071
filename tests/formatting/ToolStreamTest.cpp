// korvel-tool stream: SCS reports of the fixture generator through the tool.

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

KvRunResult Stream(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "stream");
    return KvRunTool(Args);
}

// Runs gen_scs.py into Dir: <name>.scs and the expected <name>.asc.
void Generate(const KvTempDir& Dir) {
    const auto R = KvRun("/usr/bin/python3", {KvSourceFolder() + "/tests/support/gen_scs.py", Dir.Root()});
    ASSERT_EQ(R.Status, 0) << R.Err;
}

// The dump line of the item whose text is Text (without its index and offset).
std::string DumpedItem(const std::string& Dump, const std::string& Text) {
    const std::string Tail = " text \"" + Text + "\"\n";
    const size_t End = Dump.find(Tail);
    if (End == std::string::npos)
        return "(no item " + Text + ")";
    const size_t Start = Dump.rfind("item ", End);
    std::string Line = Dump.substr(Start, End - Start);
    Line = Line.substr(Line.find(": ") + 2);
    return Line.substr(0, Line.rfind(" offset "));
}

} // namespace

TEST(ToolStream, OverprintGivesOneBoldItem) {
    KvTempDir Dir;
    const std::string In = Dir.Write("in.scs", KvUnhex("C1 C2 0D C1 C2 15"));
    auto R = Stream({"scs", In, Dir.Path("out")});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(KvReadAll(Dir.Path("out.lix")), KvUnhex("41 42 0D 0A"));
    R = Stream({"dump", Dir.Path("out")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, KvReadAll(KvSourceFolder() + "/tests/formatting/data/overprint.dump"));
}

TEST(ToolStream, GeneratedReportsGiveTheirTextPages) {
    KvTempDir Dir;
    Generate(Dir);
    struct Case {
        const char* Name;
        const char* Language;
    };
    for (const Case& C : {Case{"report037", "37"}, Case{"report1140", "1140"}, Case{"burst037", "37"}}) {
        SCOPED_TRACE(C.Name);
        const std::string Out = Dir.Path(std::string("k_") + C.Name);
        auto R = Stream({"scs", Dir.Path(std::string(C.Name) + ".scs"), Out, "--lang", C.Language});
        ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
        R = Stream({"txt", Out});
        ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
        EXPECT_EQ(KvReadAll(Out + ".asc"), KvReadAll(Dir.Path(std::string(C.Name) + ".asc")));
    }
    // The euro sign of code page 1140 becomes 0x80 of the ANSI page.
    EXPECT_NE(KvReadAll(Dir.Path("k_report1140.asc")).find("100 \x80"), std::string::npos);
}

TEST(ToolStream, GeneratedReportItemsAndGeometry) {
    KvTempDir Dir;
    Generate(Dir);
    const std::string Out = Dir.Path("k");
    ASSERT_EQ(Stream({"scs", Dir.Path("report037.scs"), Out}).Status, 0);
    const auto R = Stream({"dump", Out});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // Page setup in the data: page size, pitch and line density changed.
    EXPECT_NE(R.Out.find("items 35\nlastpage 3\nflags 0x0E\norientation 0\npagewidth 19008\n"
                         "pagelength 15840\nleftmargin 0\ntopmargin 0\ncolumns 1023\nlines 88\n"),
              std::string::npos)
        << R.Out.substr(0, 300);
    EXPECT_NE(R.Out.find("charwidth 144\nlineheight 240\n"), std::string::npos);
    struct Case {
        std::string Text, Item;
    };
    const Case Cases[] = {
        // Struck twice: bold; the item after it on line 1 keeps last-of-line.
        {"ACME GmbH", "flags 0x01 page 1 col 1 x 0 line 1 y 240 cw 144 lh 240 font 11 len 9"},
        {"Page 1", "flags 0x08 page 1 col 100 x 14256 line 1 y 240 cw 144 lh 240 font 11 len 6"},
        // Underscores struck under the text.
        {"Customer list", "flags 0x0A page 1 col 1 x 0 line 3 y 720 cw 144 lh 240 font 11 len 13"},
        {"Total amount", "flags 0x03 page 1 col 1 x 0 line 10 y 2400 cw 144 lh 240 font 11 len 12"},
        {"2.234,25", "flags 0x09 page 1 col 60 x 8496 line 10 y 2400 cw 144 lh 240 font 11 len 8"},
        // National characters through the code-page table (CP1252 bytes).
        // (blanks without marks between the columns keep one run).
        {"M\\xFCller & S\\xF6hne" + std::string(15, ' ') + "Z\\xFCrich" + std::string(24, ' ') + "1.234,50",
         "flags 0x08 page 1 col 1 x 0 line 6 y 1440 cw 144 lh 240 font 11 len 67"},
        // The 8-lpi page: 9/72 inch a line is 180 twips.
        {"line 01 at 8 lpi", "flags 0x08 page 2 col 5 x 576 line 1 y 180 cw 144 lh 180 font 11 len 16"},
        {"line 05 at 8 lpi", "flags 0x08 page 2 col 5 x 576 line 5 y 900 cw 144 lh 180 font 11 len 16"},
        {"end of page", "flags 0x0E page 2 col 120 x 17136 line 88 y 15840 cw 144 lh 180 font 11 len 11"},
        // 15 characters per inch: 96 twips a column.
        {"far right", "flags 0x0C page 3 col 200 x 19104 line 4 y 960 cw 96 lh 240 font 11 len 9"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DumpedItem(R.Out, C.Text), C.Item) << C.Text;
}

TEST(ToolStream, FivePageReportBursts) {
    KvTempDir Dir;
    Generate(Dir);
    const std::string Base = Dir.Path("b");
    ASSERT_EQ(Stream({"scs", Dir.Path("burst037.scs"), Base}).Status, 0);
    const auto R =
        Stream({"burst", Base, "--addr", "CUSTOMER:,1,1,1,20,0,1,1", "--burst", "INVOICE:,2,2,1,20,0,1,1"});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(R.Out, "groups 2\n"
                     "group 1: pages 2 addr \"X\" burst \"A\" addrchanges 1\n"
                     "group 2: pages 3 addr \"Y\" burst \"B\" addrchanges 1\n"
                     "part 1: " +
                         Base +
                         "_001.lik pages 1-2 addr \"X\" burst \"A\" sequence 1 keychanged 1\n"
                         "part 2: " +
                         Base + "_002.lik pages 3-5 addr \"Y\" burst \"B\" sequence 2 keychanged 1\n");
    const auto Part2 = Stream({"dump", Base + "_002"});
    ASSERT_EQ(Part2.Status, 0);
    EXPECT_NE(Part2.Out.find("items 9\nlastpage 3\n"), std::string::npos) << Part2.Out;
    EXPECT_EQ(DumpedItem(Part2.Out, "Item 5"),
              "flags 0x0C page 3 col 5 x 576 line 5 y 1200 cw 144 lh 240 font 11 len 6");
}

TEST(ToolStream, ErrorsAreReported) {
    KvTempDir Dir;
    const std::string In = Dir.Write("in.scs", KvUnhex("C1 15"));
    auto R = Stream({"scs", In, Dir.Path("o"), "--cpi10", "0"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err.rfind("error 9999: Characters or lines per ten inches must be above zero.", 0), 0u)
        << R.Err;
    R = Stream({"dump", Dir.Path("missing")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err.rfind("error 9999: Formatted stream not found.", 0), 0u) << R.Err;
    R = Stream({"scs", In, Dir.Path("o"), "--lang", "4711"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err.rfind("error 2: Missing Translation table for Language: 4711", 0), 0u) << R.Err;
    R = Stream({"nosuch"});
    EXPECT_EQ(R.Status, 2);
}

// korvel-tool stream pcl and pcl2pdf: the stream text of the whole page range
// is the job's PCL byte for byte (plain, attributed and exit-program data),
// and the kit is driven through its library as the engine loads it.

#include <string>

#include <gtest/gtest.h>

#include "tests/support/PdfTestSupport.h"
#include "tests/support/SpoolRecordGen.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string E = "\x1B";
const std::string Pcl = E + "%-12345X@PJL JOB\r\n" + E + "E" + E + "&l0O" + E + "(s0p12h10V" + E + "&a2R" +
                        E + "&a4CFirst page\r\n\f" + E + "*t300R" + E + "*r1A" + E + "*b2M" + E +
                        "*b4W\x03\x1B\x1B\x1B\x1B" + E + "*rBSecond page\f" + E + "E" + E + "%-12345X";

TEST(ToolPcl, StreamTextIsTheJobsPcl) {
    SpoolGen::TRecord R;
    R.DeviceType = "*USERASCII";
    const std::string Record = SpoolGen::Build(SpoolGen::Cp37Subset(), R);
    struct TCase {
        const char* Name;
        std::string Spool;
        std::vector<std::string> Flags;
    };
    const TCase Cases[] = {
        {"plain PCL", Pcl, {}},
        {"attributed, segmented",
         Record + SpoolGen::Segmented({{Pcl.substr(0, 40), Pcl.substr(40)}}),
         {"--attributed"}},
        {"attributed, written by the exit program", Record + Pcl, {"--attributed", "--whole"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string In = Dir.Write("LP000030.lpr", C.Spool);
        std::vector<std::string> Args{"stream", "pcl", In, Dir.Path("LP000030")};
        Args.insert(Args.end(), C.Flags.begin(), C.Flags.end());
        const KvRunResult Run = KvRunTool(Args);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_EQ(Run.Out, "pages 3\nlastpage 2\n");
        EXPECT_EQ(KvRun("/usr/bin/cmp", {Dir.Path("LP000030.lix"), Dir.Write("expected.pcl", Pcl)}).Status,
                  0);
    }
}

TEST(ToolPcl, PageRangeOfTheInterpreter) {
    KvTempDir Dir;
    const std::string In = Dir.Write("r.lpr", "A\fB\fC\fD\f");
    const KvRunResult Run = KvRunTool({"stream", "pcl", In, Dir.Path("r"), "--first", "2", "--last", "3"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "pages 4\nlastpage 2\n");
    EXPECT_EQ(KvReadAll(Dir.Path("r.lix")), "B\fC\f");
}

TEST(ToolPcl, KitThroughTheTool) {
    KvTempDir Dir;
    const std::string In = Dir.Write("k.pcl", Pcl);
    const std::string Pdf = Dir.Path("k.pdf");
    const KvRunResult Run = KvRunTool({"pcl2pdf", In, Pdf, "-DIS:Subject line", "-NOPE"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "result 0\npages 2\n");
    EXPECT_EQ(Run.Err, "note: Unknown switch ignored: -NOPE\n");
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_EQ(PdfInfoField(Pdf, "Subject"), "Subject line");
    const std::string Text = PdfText(Pdf);
    EXPECT_NE(Text.find("First page"), std::string::npos);
    EXPECT_NE(Text.find("Second page"), std::string::npos);
    // A missing input is the kit's result 1, and the tool's exit status.
    EXPECT_EQ(KvRunTool({"pcl2pdf", Dir.Path("none.pcl"), Pdf}).Status, 1);
}

} // namespace

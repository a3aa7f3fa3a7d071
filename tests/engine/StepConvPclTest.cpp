#include "engine/StepConvPcl.h"

#include <gtest/gtest.h>

#include "jobs/JdescConv.h"
#include "platform/KvFile.h"
#include "tests/jobs/JdescFixture.h"

namespace {

const char* const ReceivedPcl = "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nUSER=OPS\r\nSTREAMTYPE=PCL\r\n"
                                "[WORK]\r\nSTATCODE=1C\r\n";

TEST(StepConvPcl, SwitchVectorInItsOrderWithMacroFilesOfTheMarkupFolderOnly) {
    TJobBase B;
    TJdescConv Job(B.Context, B.Con(ReceivedPcl));
    ASSERT_TRUE(Job.Locked);
    const std::string Markup = B.Context.MarkupFolder();
    B.Dir.Write("Markup/form.pcl", "\x1b" "E");
    B.Dir.Write("secret.pcl", "\x1b" "E");
    const std::string Macro = B.Dir.Write("Temp/PRT1.pcl", "\x1b" "E");

    Job.PclCommand = "-CPI:12\r\n-lt:2\r\n-LOADMACRO: form.pcl\r\n-LOADMACRO:../secret.pcl\r\n"
                     "-LOADMACRO:" + B.Dir.Path("secret.pcl") + "\r\n-LPP:66\r\n-lpi:8";
    Job.DocTitle = "T";
    Job.DocSubject = "S";
    Job.DocAuthor = "A";
    Job.DocKeywords = "K";
    Job.Compress = 5;
    Job.RasterUpper = 30;
    Job.MacroNumber = -2;
    const TStringList Switches = TStepConvPcl::BuildSwitches(Job, Macro, Markup, "Korvel 1");
    // Names with a folder part are not rewritten: the kit skips them.
    const TStringList Expected{"-lt:2",
                               "-LOAD:" + Markup + "/form.pcl",
                               "-LOADMACRO:../secret.pcl",
                               "-LOADMACRO:" + B.Dir.Path("secret.pcl"),
                               "-Q:4102",
                               "-DIT:T",
                               "-DIS:S",
                               "-DIA:A",
                               "-DIC:Korvel 1",
                               "-DIK:K",
                               "-CSIZE",
                               "-RU:30",
                               "-LOAD:" + Macro};
    EXPECT_EQ(Switches, Expected);
    EXPECT_EQ(Job.MacroFile, Macro);

    // Compression levels; a job that asks for no macro loads none.
    struct TCase {
        int Compress;
        int MacroNumber;
        const char* Compression;
        bool Loads;
    };
    for (const TCase& C : {TCase{0, -1, "-CNONE", true}, TCase{3, -9, "-CSPEED", false},
                           TCase{1, 0, "-CSPEED", true}}) {
        Job.PclCommand.clear();
        Job.MacroFile.clear();
        Job.Compress = C.Compress;
        Job.MacroNumber = C.MacroNumber;
        const TStringList S = TStepConvPcl::BuildSwitches(Job, Macro, Markup, "");
        ASSERT_GE(S.size(), 7u);
        EXPECT_EQ(S[6], C.Compression) << C.Compress;
        EXPECT_EQ(S.back() == "-LOAD:" + Macro, C.Loads) << C.MacroNumber;
        EXPECT_EQ(Job.MacroFile, C.Loads ? Macro : "") << C.MacroNumber;
    }
}

TEST(StepConvPcl, MacroDataIsReplacedOrAppendedBehindAReset) {
    KvTempDir Dir;
    const std::string Macro = Dir.Path("PRT1.pcl");
    const std::string First = Dir.Write("LP000001.lpr", "\x1b" "E\x1b&f1YONE");
    const std::string Second = Dir.Write("LP000002.lpr", "TWO");

    ASSERT_TRUE(TStepConvPcl::StorePclMacro(First, Macro, true));
    const std::string One = std::string("\x1b" "E") + std::string(2, '\0') + "\x1b&f1YONE";
    EXPECT_EQ(KvReadAll(Macro), One);
    ASSERT_TRUE(TStepConvPcl::AppendPclMacro(Second, Macro));
    EXPECT_EQ(KvReadAll(Macro), "\x1b" "E" + One + "TWO");
    ASSERT_TRUE(TStepConvPcl::StorePclMacro(Second, Macro, true));
    EXPECT_EQ(KvReadAll(Macro), "\x1b" "ETWO");
    EXPECT_FALSE(KvFileExists(Dir.Path("LP000002.pcw")));

    // An input that cannot be read leaves the macro file as it was.
    EXPECT_FALSE(TStepConvPcl::AppendPclMacro(Dir.Path("none.lpr"), Macro));
    EXPECT_EQ(KvReadAll(Macro), "\x1b" "ETWO");
}

}  // namespace

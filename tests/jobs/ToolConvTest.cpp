// korvel-tool conv and expand over a base folder with settings and markups.

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

struct TBase {
    KvTempDir Dir;
    TBase() {
        Dir.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n[PDF]\r\nSPECIALNAME=settings\r\n"
                                "TITLE=Settings title\r\n[PRINT]\r\nCOPIES=2\r\n");
        Dir.Write("Markup/CHK.mku", "[PDF]\r\nSPECIALNAME=%SST(&J 3 4)\r\nPAGELENGTH=595.44\r\n"
                                    "[PRINT]\r\nCOPIES=1\r\n[SMTP]\r\nDEFAULTADDRESS=ops@example.com\r\n");
    }
    std::string Con(std::string_view Job, std::string_view Lpd, std::string_view Rest = {}) {
        return Dir.Write("Queue/Lpd/" + std::string(Job) + ".Con",
                         "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\n" + std::string(Lpd) +
                             "[WORK]\r\nSTATCODE=1C\r\n" + std::string(Rest));
    }
};

} // namespace

TEST(ToolConv, MarkupInForce) {
    TBase B;
    const std::string Con = B.Con("LP000123", "EDM=CHK\r\n");
    const std::string Before = KvReadAll(Con);
    const auto R = KvRunTool({"conv", Con});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(KvOutputField(R.Out, "Markup"), "CHK");
    EXPECT_EQ(KvOutputField(R.Out, "MarkupValid"), "1");
    EXPECT_EQ(KvOutputField(R.Out, "MarkupKey"), "CHK");
    EXPECT_EQ(KvOutputField(R.Out, "DocName"), "0001");
    EXPECT_EQ(KvOutputField(R.Out, "DocTitle"), "Settings title");
    EXPECT_EQ(KvOutputField(R.Out, "PageLength"), "595.44");
    EXPECT_EQ(KvOutputField(R.Out, "PrintCopies"), "0");
    EXPECT_EQ(KvOutputField(R.Out, "DefaultAddress"), "ops@example.com");
    // The job itself is left as it was, and not locked.
    EXPECT_EQ(KvReadAll(Con), Before);
    EXPECT_EQ(KvReadAll(B.Dir.Path("Temp/Lock/LP000123.lck")), "");
}

TEST(ToolConv, GeometryFromTheFormattedStream) {
    TBase B;
    const std::string Con = B.Con("LP000126", "");
    // Header with geometry, landscape, 80 columns, 144 x 240 twips pitch.
    std::string Header(96, '\0');
    Header[8] = 1;
    Header[9] = 1;
    Header[29] = 80;
    Header[45] = static_cast<char>(144);
    Header[49] = static_cast<char>(240);
    B.Dir.Write("Queue/Lpd/LP000126.lik", Header + "pages");
    const auto R = KvRunTool({"conv", Con});
    ASSERT_EQ(R.Status, 0) << R.Out;
    EXPECT_EQ(KvOutputField(R.Out, "PageLength"), "792");
    EXPECT_EQ(KvOutputField(R.Out, "PageWidth"), "950.4");
    EXPECT_EQ(KvOutputField(R.Out, "CharWidth"), "144");
    EXPECT_EQ(KvOutputField(R.Out, "LineHeight"), "240");
    B.Dir.Write("Queue/Lpd/LP000126.lik", "short");
    const auto Short = KvRunTool({"conv", Con});
    EXPECT_NE(Short.Status, 0);
    EXPECT_NE(Short.Err.find("Formatted stream record is too short."), std::string::npos) << Short.Err;
}

// The effective settings of a job whose markup is not there would lack
// what the markup gives it: the job is refused with the reason, the markup
// named by the job or by its queue.
TEST(ToolConv, AJobWhoseMarkupIsNotThereIsRefused) {
    TBase B;
    const struct {
        const char* Lpd;
        const char* Said;
    } Cases[] = {
        {"EDM=NOPE\r\n", "Markup NOPE not found (no file "},
        {"EDM=../CHK\r\n", "Markup ../CHK refused: a markup's name is the bare name of a file in "},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Lpd);
        const std::string Con = B.Con("LP000124", C.Lpd);
        const std::string Before = KvReadAll(Con);
        const auto R = KvRunTool({"conv", Con});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_NE(R.Err.find(C.Said), std::string::npos) << R.Err;
        EXPECT_EQ(KvReadAll(Con), Before);
    }
    const auto Queued = KvRunTool(
        {"conv", B.Dir.Write("Queue/Lpd/LP000127.Con", "[LPD]\r\nQUEUE=NOPE:x\r\nFILE=QSYSPRT\r\n[WORK]\r\n"
                                                       "STATCODE=1C\r\n")});
    EXPECT_EQ(Queued.Status, 1);
    EXPECT_NE(
        Queued.Err.find("Markup NOPE of queue NOPE:x not found (no file " + B.Dir.Path("Markup/NOPE.mku")),
        std::string::npos)
        << Queued.Err;
}

TEST(ToolConv, ScriptResultsOnRequest) {
    TBase B;
    const std::string Con = B.Con("LP000125", "",
                                  "[LUA]\r\nMARKUP=CHK\r\nDOCTITLE=From script\r\n"
                                  "DOCENCRYPTMASTER=secret\r\n");
    const auto Plain = KvRunTool({"conv", Con});
    ASSERT_EQ(Plain.Status, 0) << Plain.Err;
    EXPECT_EQ(KvOutputField(Plain.Out, "Markup"), "");
    const auto Applied = KvRunTool({"conv", Con, "--apply-script"});
    ASSERT_EQ(Applied.Status, 0) << Applied.Err;
    EXPECT_EQ(KvOutputField(Applied.Out, "Markup"), "CHK");
    EXPECT_EQ(KvOutputField(Applied.Out, "DocName"), "0001");
    EXPECT_EQ(KvOutputField(Applied.Out, "DocTitle"), "From script");
    EXPECT_EQ(KvOutputField(Applied.Out, "EncryptMaster"), "(set)");
    EXPECT_EQ(Applied.Out.find("secret"), std::string::npos);
}

TEST(ToolConv, ExpandInBothForms) {
    TBase B;
    const std::string Con =
        B.Con("LP000123", "USER=ops/eu\r\nDATEL=Monday\r\nDATEN=20260302\r\n", "[OTHER]\r\n");
    B.Dir.Write("Korvel.ini", "[SMTP]\r\nSERVER=x\r\n[OTHER]\r\nNOTINATTR=2F\r\nREPINATTR=5F\r\n");
    const auto File = KvRunTool({"expand", Con, "%SST(&J 3 4) &D &U &&"});
    ASSERT_EQ(File.Status, 0) << File.Err;
    EXPECT_EQ(File.Out, "0001 20260302 ops_eu &\n");
    const auto Shown = KvRunTool({"expand", Con, "&D &U", "--display"});
    EXPECT_EQ(Shown.Out, "Monday ops/eu\n");
    const auto Based = KvRunTool({"expand", Con, "&J", "--base", B.Dir.Root()});
    EXPECT_EQ(Based.Out, "LP000123\n");
}

TEST(ToolConv, Errors) {
    TBase B;
    EXPECT_NE(KvRunTool({"conv"}).Status, 0);
    EXPECT_NE(KvRunTool({"expand", B.Con("LP000123", "")}).Status, 0);
    const auto Missing = KvRunTool({"conv", B.Dir.Path("Queue/Lpd/LP999999.Con")});
    EXPECT_NE(Missing.Status, 0);
    EXPECT_NE(Missing.Err.find("Control file not found"), std::string::npos) << Missing.Err;
}

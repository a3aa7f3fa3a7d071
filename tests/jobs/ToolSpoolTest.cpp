// korvel-tool spool over crafted spool data files.

#include <gtest/gtest.h>

#include <random>

#include "settings/TransTable.h"
#include "tests/support/SpoolRecordGen.h"
#include "tests/support/TestSupport.h"

namespace {

// The project's own table of host code page 37.
const TTransBytes& Cp37() {
    static TTransTable Tables(KvStagedBase().Res());
    return Tables.GetTable(37);
}

const std::string Os400Head = "DATESHORT=20240315093012\n"
                              "DATELONG=Friday, March 15, 2024 09:30:12\n"
                              "JOBNAME=QPADEV0001\n"
                              "JOBUSER=JSMITH\n"
                              "JOBUSCT=ACCT01\n"
                              "JOBNBR=123456\n";
// The attributes of the spooled file of the invoices, as the dump writes them.
const std::string InvoiceFile = "DEVTYPE=*SCS\n"
                                "PGMNAME=INVPGM\n"
                                "FILENAME=QSYSPRT\n"
                                "FILENBR=7\n"
                                "FORMTYPE=*STD\n"
                                "USERDATA=INVOICE\n"
                                "PRINTTEXT=Monthly invoices\n"
                                "PAGES=12\n";

TEST(ToolSpool, AttributedFiles) {
    struct Case {
        const char* Name;
        SpoolGen::TRecord Record;
        std::string DataPart;
        bool Raw;
        std::string Out;
    };
    std::vector<Case> Cases;
    {
        SpoolGen::TRecord F;
        F.UserDefinedData = "EDC=1 EMA=a@b.de";
        Cases.push_back({"SCS, segmented data part", F, SpoolGen::Segmented({{"\x2B\xD2\x04\xF1", "\xC1"}}),
                         false,
                         "STREAMTYPE=EBC400\n" + Os400Head + InvoiceFile +
                             "RANGESTR=1\n"
                             "RANGEEND=12\n"
                             "ORIENT=1\n"
                             "CPTENI=100\n"
                             "LPTENI=60\n"
                             "PAGEX=19008\n"
                             "PAGEY=15840\n"
                             "USERDEFINEDDATA=1\n"});
    }
    {
        // A4 portrait in centimetres, pages 3 to 20 of 12, no user data,
        // a program name of blanks, a packed sign of 0xC (positive).
        SpoolGen::TRecord F;
        F.MeasureMethod = "*UOM";
        F.UnitOfMeasure = "*CM";
        F.PageLength = "2970000";
        F.PageWidth = "2100000";
        F.PageLengthSign = 0xC;
        F.StartPage = 3;
        F.EndPage = 20;
        F.UserData = "";
        F.ProgramName = "";
        F.DateTime = "0991231235959";
        Cases.push_back({"SCS in centimetres, plain data part", F, "\x2B\xD2", false,
                         "STREAMTYPE=EBC400\n"
                         "DATESHORT=19991231235959\n"
                         "DATELONG=Friday, December 31, 1999 23:59:59\n"
                         "JOBNAME=QPADEV0001\n"
                         "JOBUSER=JSMITH\n"
                         "JOBUSCT=ACCT01\n"
                         "JOBNBR=123456\n"
                         "DEVTYPE=*SCS\n"
                         "PGMNAME=QSYSPRT\n"
                         "FILENAME=QSYSPRT\n"
                         "FILENBR=7\n"
                         "FORMTYPE=*STD\n"
                         "USERDATA=BlankUserData\n"
                         "PRINTTEXT=Monthly invoices\n"
                         "PAGES=12\n"
                         "RANGESTR=3\n"
                         "RANGEEND=12\n"
                         "ORIENT=2\n"
                         "CPTENI=100\n"
                         "LPTENI=60\n"
                         "PAGEX=11905\n"
                         "PAGEY=16837\n"});
    }
    {
        SpoolGen::TRecord F;
        F.DeviceType = "*SCS";
        F.ScsAsPclFlag = "Y";
        F.UserObject = "*KORVEL";
        F.StartPage = -1;
        F.EndPage = 5;
        Cases.push_back({"SCS made PCL by the exit program, raw port", F,
                         "\x1B"
                         "E",
                         true,
                         "STREAMTYPE=PCL400\n" + Os400Head + InvoiceFile +
                             "RANGESTR=5\n"
                             "RANGEEND=5\n"
                             "EXITPGM=1\n"});
    }
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir.Write("job.lpr", SpoolGen::Build(Cp37(), C.Record) + C.DataPart);
        std::vector<std::string> Args = {"spool", Path};
        if (C.Raw)
            Args.push_back("--raw");
        const auto R = KvRunTool(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, C.Out);
    }
}

TEST(ToolSpool, PlainTypesAndErrors) {
    KvTempDir Dir;
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Raw;
        int Status;
        std::string Out;
    };
    SpoolGen::TRecord BlankDate;
    BlankDate.DateTime = "";
    const Case Cases[] = {
        {"SCS", std::string("\0\x2B\xD2\x04", 4), false, 0, "STREAMTYPE=EBCDIC\n"},
        {"SCS text with a leading 0x40", "\x40\x40\xC1", false, 0, "STREAMTYPE=EBCDIC\n"},
        {"ASCII text", "Hello\r\n", false, 0, "STREAMTYPE=UNKNOWN\n"},
        {"text on raw port", "  Hello", true, 0, "STREAMTYPE=PCL\n"},
        {"PDF", "%PDF-1.4\n", false, 0, "STREAMTYPE=PDF\n"},
        {"record with a blank date", SpoolGen::Build(Cp37(), BlankDate), false, 1, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::string> Args = {"spool", Dir.Write("x.lpr", C.Bytes)};
        if (C.Raw)
            Args.push_back("--raw");
        const auto R = KvRunTool(Args);
        EXPECT_EQ(R.Status, C.Status);
        if (C.Status == 0) {
            EXPECT_EQ(R.Out, C.Out);
        } else {
            const std::string All = R.Out + R.Err;
            EXPECT_EQ(All.find("STREAMTYPE"), std::string::npos);
            EXPECT_NE(All.find("error 999: Cannot decode the spooled-file attributes"), std::string::npos)
                << All;
        }
    }
}

TEST(ToolSpool, HostileFilesAreTypedWithoutHanging) {
    KvTempDir Dir;
    std::mt19937 Random(4711);
    std::string Noise(1 << 20, '\0');
    for (auto& C : Noise)
        C = static_cast<char>(Random());
    Noise[0] = static_cast<char>(0x8F); // no printable first byte, no record
    EXPECT_EQ(KvRunTool({"spool", Dir.Write("noise.lpr", Noise)}).Out, "STREAMTYPE=UNKNOWN\n");

    // A TIFF whose only directory names itself as the next one.
    const std::string Loop = std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string(12, '\x01') + std::string("\0\0\0\x08", 4);
    EXPECT_EQ(KvRunTool({"spool", Dir.Write("loop.tif", Loop)}).Out, "STREAMTYPE=TIFF\n");
}

} // namespace

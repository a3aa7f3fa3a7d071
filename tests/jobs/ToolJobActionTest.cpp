// korvel-tool job allowed and job action on a base folder, checked by
// reading the job's files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/KvFile.h"
#include "tests/support/TestSupport.h"

namespace {

struct TBase {
    KvTempDir Dir;
    TBase() {
        Dir.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\nFROMADDRESS=korvel@example.com\r\n");
        for (const char* Folder : {"Lpd", "Work", "Mail", "Hold", "Final"})
            Dir.Write(std::string("Queue/") + Folder + "/.keep", "");
    }
    std::string Job(std::string_view Folder, std::string_view Job, std::string_view Status) {
        const std::string Base = "Queue/" + std::string(Folder) + "/" + std::string(Job);
        Dir.Write(Base + ".lpr", std::string("spool\0data", 10));
        return Dir.Write(Base + ".Con",
                         "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=" +
                             std::string(Status) + "\r\n[SENT]\r\nTOADDR01=a@example.com\r\n");
    }
    bool Has(const std::string& Rel) const { return KvFileExists(Dir.Path(Rel)); }
};

} // namespace

TEST(ToolJobAction, AllowedActions) {
    struct Case {
        const char* Status;
        const char* Out;
    };
    for (const Case& C :
         {Case{"1M", "0 1 3 4 7 8 9 10\n"}, Case{"1C", "7 8 9 10\n"}, Case{"9X", "5 7 8 9 10\n"}}) {
        const auto R = KvRunTool({"job", "allowed", C.Status});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, C.Out) << C.Status;
    }
}

TEST(ToolJobAction, HoldAndItsLock) {
    TBase B;
    const std::string Con = B.Job("Mail", "LP000100", "1M");
    B.Dir.Write("Temp/Lock/LP000100.lck", "");
    const auto Refused = KvRunTool({"job", "action", Con, "3"});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_NE(Refused.Out.find("LP000100"), std::string::npos) << Refused.Out;
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_NE(KvReadAll(Con).find("STATCODE=1M"), std::string::npos);

    KvDeleteFile(B.Dir.Path("Temp/Lock/LP000100.lck"));
    const auto R = KvRunTool({"job", "action", Con, "hold"}); // by name, as the usage lists it
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_NE(R.Out.find("\r\n2M\r\n/Queue/Hold/LP000100.Con\r\n"), std::string::npos) << R.Out;
    EXPECT_FALSE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_TRUE(B.Has("Queue/Hold/LP000100.lpr"));
    EXPECT_NE(KvReadAll(B.Dir.Path("Queue/Hold/LP000100.Con")).find("STATCODE=2M\r\n"), std::string::npos);
    EXPECT_FALSE(B.Has("Temp/Lock/LP000100.lck"));
}

TEST(ToolJobAction, Reprint) {
    TBase B;
    const std::string Con = B.Job("Final", "LP000101", "3M");
    const auto Bad = KvRunTool({"job", "action", Con, "6", "--new-job", "../x"});
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_FALSE(B.Has("Queue/x.Con"));
    EXPECT_FALSE(B.Has("Queue/Lpd/../x.Tmp"));

    const auto R = KvRunTool({"job", "action", Con, "6", "--new-job", "LP000200"});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    const std::string Text = KvReadAll(B.Dir.Path("Queue/Lpd/LP000200.Con"));
    EXPECT_EQ(Text.substr(0, Text.find("DATEL=")),
              "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nENDLPDSECTION=1\r\n");
    EXPECT_NE(Text.find("[WORK]\r\nSTATCODE=1C\r\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("TOADDR01"), std::string::npos);
    EXPECT_EQ(KvReadAll(B.Dir.Path("Queue/Lpd/LP000200.lpr")), std::string("spool\0data", 10));
}

// The usage names every action; a name that is none is refused by name.
TEST(ToolJobAction, UsageNamesTheActions) {
    for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
             {"job", "action", "--help"}, {"job", "--help"}, {"job", "action", "LP000100.Con", "-h"}}) {
        const auto R = KvRunTool(Args);
        EXPECT_EQ(R.Status, 0) << Args.back() << R.Err;
        for (const char* Name : {"send", "resume", "hold", "cancel", "delete", "reprint"})
            EXPECT_NE(R.Out.find(Name), std::string::npos) << Name << "\n" << R.Out;
    }
    TBase B;
    const std::string Con = B.Job("Mail", "LP000100", "1M");
    const auto Unknown = KvRunTool({"job", "action", Con, "frobnicate"});
    EXPECT_EQ(Unknown.Status, 2);
    EXPECT_NE(Unknown.Err.find("no such action: 'frobnicate'"), std::string::npos) << Unknown.Err;
    EXPECT_NE(Unknown.Err.find("send, resume, hold, cancel, delete or reprint"), std::string::npos)
        << Unknown.Err;
    EXPECT_NE(KvReadAll(Con).find("STATCODE=1M"), std::string::npos);
}

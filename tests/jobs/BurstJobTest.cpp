#include "jobs/JdescConv.h"

#include <gtest/gtest.h>

#include "jobs/JobControl.h"
#include "platform/KvFile.h"
#include "tests/support/JdescFixture.h"

namespace {

// A parent after its conversion: received part, then everything else.
constexpr std::string_view ParentText =
    "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nEDM=INV\r\nEMS=old\r\nDATEN=20200101000000\r\n"
    "STREAMTYPE=EBCDIC\r\n[OS400]\r\nJOBNAME=QPRT\r\nENDLPDSECTION=1\r\n"
    "[WORK]\r\nSTATCODE=3C\r\nJOBID=0123456789abcdef0123456789abcdef\r\n[ERROR]\r\nCODE=9999\r\n"
    "[LUA]\r\nRUN=1\r\n";

// A job's identity: 32 hexadecimal digits, none the parent's.
void ExpectNewIdentity(const std::string& Id) {
    EXPECT_EQ(Id.size(), 32u) << Id;
    EXPECT_EQ(Id.find_first_not_of("0123456789abcdef"), std::string::npos) << Id;
    EXPECT_NE(Id, "0123456789abcdef0123456789abcdef");
}

TStringList LinesOf(const std::string& Path) {
    TStringList Out;
    const std::string Text = KvReadAll(Path);
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t End = Text.find("\r\n", Start);
        Out.push_back(Text.substr(Start, End - Start));
        Start = End + 2;
    }
    return Out;
}

struct TBurst : TJobBase {
    TBurst() : TJobBase("[SMTP]\r\nSERVER=m\r\n[OTHER]\r\nDTFORMNUMBER=yyyy\r\n") {}
    std::unique_ptr<TJdescConv> Parent(std::string_view Text = ParentText,
                                       std::string_view Job = "LP000200") {
        auto J = Described<TJdescConv>(Context, Con(Text, Job));
        EXPECT_TRUE(J->Locked);
        return J;
    }
};

} // namespace

TEST(BurstJob, PartKeepsTheReceivedPartOnly) {
    TBurst B;
    auto P = B.Parent();
    P->AddrBook = "BOOK";
    P->HoldNoAddr = 1;
    P->MailPerCode = true;
    const std::string New = B.Dir.Path("Queue/Lpd/LP000201");
    TJdescConv::CreateBurstJob(*P, New, "4711", "North", 3, true, 5, 7);
    const TStringList Lines = LinesOf(New + ".Con");
    const TStringList Expected{
        "[LPD]", "QUEUE=PRT1", "FILE=QSYSPRT", "EDM=INV", "EMS=old", "DATEN=" + Lines[5].substr(6),
        // The parent's description wrote its file anew, a blank line between sections.
        "STREAMTYPE=EBCDIC", "", "[OS400]", "JOBNAME=QPRT", "ENDLPDSECTION=1", "", "[ANALYSIS]", "", "[WORK]",
        "STATCODE=1C", "JOBID=" + Lines[16].substr(6), "", "[BURST]", "ADDRBOOK=BOOK", "HOLDNOADDR=1",
        "ADDRCODSET=1", "CODE=4711", "BRST=North", "SEQUENCE=3", "MAILPERCODE=1", "ENDCODE=1", "BEGPAGE=5",
        "ENDPAGE=7", "FROMJOB=LP000200", "", "[PAGE]", "", "[STORE]", "", "[SENT]"};
    EXPECT_EQ(Lines, Expected);
    EXPECT_NE(Lines[5], "DATEN=20200101000000");
    ExpectNewIdentity(Lines[16].substr(6));
    // The parent is not changed.
    EXPECT_NE(KvReadAll(B.Dir.Path("Queue/Lpd/LP000200.Con")).find("[LUA]"), std::string::npos);
}

TEST(BurstJob, PageTextsStayOnOneLine) {
    TBurst B;
    auto P = B.Parent();
    const std::string New = B.Dir.Path("Queue/Lpd/LP000201");
    TJdescConv::CreateBurstJob(*P, New, "47\r\n[WORK]", "x\ny", 1, false, 1, 1);
    const TPinFile F(New + ".Con");
    EXPECT_EQ(F.ReadString("BURST", "CODE", ""), "47  [WORK]");
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "1C");
}

TEST(BurstJob, ParentWithoutReceivedPartGivesOnlyNewLines) {
    TBurst B;
    auto P = B.Parent("[WORK]\r\nSTATCODE=3C\r\n");
    const std::string New = B.Dir.Path("Queue/Lpd/LP000201");
    TJdescConv::CreateBurstJob(*P, New, "1", "", 1, true, 1, 2);
    const TStringList Lines = LinesOf(New + ".Con");
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].substr(0, 6), "DATEN=");
    EXPECT_EQ(Lines[2], "[ANALYSIS]");
}

TEST(BurstJob, DuplicateTagsAndPages) {
    struct TCase {
        const char* Tags;
        TStringList Lpd;
    };
    const TCase Cases[] = {
        {"EDK=Invoice EMS=Monthly report",
         {"QUEUE=PRT1", "FILE=QSYSPRT", "EMS=Monthly report", "EDK=Invoice", "STREAMTYPE=EBCDIC"}},
        {"EMB=x=y EMS=z", {"QUEUE=PRT1", "FILE=QSYSPRT", "EMS=old", "EMB=x=y EMS=z", "STREAMTYPE=EBCDIC"}},
        {"EMS= EMT=", {"QUEUE=PRT1", "FILE=QSYSPRT", "EMT=", "STREAMTYPE=EBCDIC"}},
        {"", {"QUEUE=PRT1", "FILE=QSYSPRT", "EMS=old", "STREAMTYPE=EBCDIC"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Tags);
        TBurst B;
        auto P = B.Parent();
        const std::string New = B.Dir.Path("Queue/Lpd/LP000202");
        P->CreateDuplicateJob(New, C.Tags, 2, 1, 10);
        TStringList Lines = LinesOf(New + ".Con");
        // The [LPD] lines without DATEN.
        TStringList Lpd;
        for (size_t I = 1; I < Lines.size() && Lines[I] != "[OS400]"; ++I)
            if (!Lines[I].empty() && Lines[I].substr(0, 6) != "DATEN=")
                Lpd.push_back(Lines[I]);
        EXPECT_EQ(Lpd, C.Lpd);
        const TPinFile F(New + ".Con");
        EXPECT_EQ(F.ReadString("BURST", "BEGPAGE", ""), "1");
        EXPECT_EQ(F.ReadString("BURST", "ENDPAGE", ""), "10");
        EXPECT_EQ(F.ReadString("BURST", "DUPLICATE", ""), "2");
        EXPECT_EQ(F.ReadString("BURST", "FROMJOB", ""), "LP000200");
        EXPECT_FALSE(F.ValueExists("BURST", "ADDRBOOK"));
        EXPECT_FALSE(F.ValueExists("LPD", "EDM"));
    }
}

TEST(BurstJob, DuplicatesTakeNewJobNames) {
    TBurst B;
    B.Dir.Write("Queue/Lpd/LP000200.lpr", "spool data");
    auto P = B.Parent();
    P->CloneTags = std::make_unique<TStringList>(TStringList{"EDK=A", "EDK=B"});
    P->PageCount = 4;
    int Next = 300;
    const int Made =
        P->CreateDuplicates([&] { return B.Dir.Path("Queue/Lpd/LP000" + std::to_string(Next++)); });
    EXPECT_EQ(Made, 2);
    EXPECT_EQ(P->ErrorCode, 0);
    EXPECT_EQ(KvReadAll(B.Dir.Path("Queue/Lpd/LP000301.lpr")), "spool data");
    const TPinFile F(B.Dir.Path("Queue/Lpd/LP000301.Con"));
    EXPECT_EQ(F.ReadString("LPD", "EDK", ""), "B");
    // Each duplicate is a job of its own.
    const std::string First = TPinFile(B.Dir.Path("Queue/Lpd/LP000300.Con")).ReadString("WORK", "JOBID", "");
    ExpectNewIdentity(First);
    ExpectNewIdentity(F.ReadString("WORK", "JOBID", ""));
    EXPECT_NE(F.ReadString("WORK", "JOBID", ""), First);
    EXPECT_EQ(F.ReadString("BURST", "DUPLICATE", ""), "2");
    EXPECT_EQ(F.ReadString("BURST", "ENDPAGE", ""), "4");

    // No free job number: the job gets the duplicate error, nothing is made.
    auto Q = B.Parent(ParentText, "LP000201");
    Q->CloneTags = std::make_unique<TStringList>(TStringList{"EDK=A"});
    EXPECT_EQ(Q->CreateDuplicates([&] { return B.Dir.Path("Queue/Lpd/"); }), 0);
    EXPECT_EQ(Q->ErrorCode, ErrDuplicateFailed);
    EXPECT_EQ(Q->ErrorText, "Could not duplicate job.");
}

TEST(BurstJob, BoolToIntText) {
    EXPECT_EQ(BoolToIntText(true), "1");
    EXPECT_EQ(BoolToIntText(false), "0");
}

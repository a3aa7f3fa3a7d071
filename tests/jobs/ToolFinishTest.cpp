// korvel-tool finish, keepdesc and maildesc over a base folder with settings
// and markups.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "tests/support/TestSupport.h"

namespace {

struct TBase {
    KvTempDir Dir;
    explicit TBase(std::string_view Settings = {}) {
        Dir.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\nFROMADDRESS=korvel@example.com\r\n" +
                                    std::string(Settings));
    }
    std::string Received(std::string_view Job, std::string_view Lpd = {}) {
        Dir.Write("Queue/Lpd/" + std::string(Job) + ".pdf", "%PDF-1.4 test");
        return Dir.Write("Queue/Lpd/" + std::string(Job) + ".Con",
                         "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\n" + std::string(Lpd) +
                             "STREAMTYPE=EBCDIC\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=1C\r\n");
    }
};

} // namespace

TEST(ToolFinish, KeepFolderFromTheMarkup) {
    TBase B;
    B.Dir.Write("Markup/CHK.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*/chk//sub/\r\n[KEEP]\r\nGENERATIONS=5\r\n");
    const auto R = KvRunTool({"finish", B.Received("LP000123", "EDM=CHK\r\n")});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(KvOutputField(R.Out, "Folder"), KvBaseFolder(B.Dir.Root()).QueueWork());
    EXPECT_EQ(KvOutputField(R.Out, "StatCode"), "1K");
    EXPECT_EQ(KvOutputField(R.Out, "AddressType"), "100");

    const std::string Con = B.Dir.Path("Queue/Work/LP000123.Con");
    const std::string Before = KvReadAll(Con);
    const auto K = KvRunTool({"keepdesc", Con});
    ASSERT_EQ(K.Status, 0) << K.Out << K.Err;
    EXPECT_EQ(KvOutputField(K.Out, "StoreFolder"), KvBaseFolder(B.Dir.Root()).Keep() + "/chk/sub");
    EXPECT_EQ(KvOutputField(K.Out, "Generations"), "5");
    EXPECT_EQ(KvOutputField(K.Out, "OutputFiles"), "LP000123.pdf");
    // The job itself is left as it was.
    EXPECT_EQ(KvReadAll(Con), Before);
}

TEST(ToolFinish, SetNameLeavingTheBaseFailsTheJob) {
    TBase B("DEFAULTADDRESS=*SET*../../../tmp/victim\r\n");
    const auto R = KvRunTool({"finish", B.Received("LP000124")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(KvOutputField(R.Out, "Folder"), KvBaseFolder(B.Dir.Root()).QueueFinal());
    EXPECT_EQ(KvOutputField(R.Out, "StatCode"), "0C");
    EXPECT_EQ(KvOutputField(R.Out, "ErrorCode"), "9999");
    const std::string Con = B.Dir.Path("Queue/Final/LP000124.Con");
    EXPECT_NE(KvReadAll(Con).find("TXT01=Store folder leaves its base folder: "), std::string::npos);
    EXPECT_FALSE(KvFolderExists(B.Dir.Root() + "/../../tmp/victim"));
    EXPECT_FALSE(KvFolderExists("/tmp/victim"));

    // A job edited by hand in the work queue is refused by the keep step too.
    const std::string Work =
        B.Dir.Write("Queue/Work/LP000125.Con",
                    "[WORK]\r\nSTATCODE=1K\r\n[STORE]\r\nMAIN=*SET*../../../tmp/victim\r\nTYPE=102\r\n");
    const auto K = KvRunTool({"keepdesc", Work});
    EXPECT_NE(K.Status, 0);
    EXPECT_NE(K.Err.find("error 9999: Store folder leaves its base folder: "), std::string::npos)
        << K.Out << K.Err;
}

TEST(ToolFinish, NetworkPathFileDestinationFailsTheJob) {
    TBase B("DEFAULTADDRESS=\\\\server\\share\\out\r\n");
    const auto R = KvRunTool({"finish", B.Received("LP000126")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(KvOutputField(R.Out, "ErrorText"),
              "Windows network paths cannot be used as store folders on this system: //server/share/out");
}

TEST(ToolFinish, MailJobAndItsMailDescription) {
    TBase B("DEFAULTADDRESS=one@example.com;TO:two@example.com;cc:three@example.com\r\n"
            "[MAIL]\r\nSUBJECT=Report &J\r\n");
    const auto R = KvRunTool({"finish", B.Received("LP000127")});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(KvOutputField(R.Out, "Folder"), KvBaseFolder(B.Dir.Root()).QueueMail());
    EXPECT_EQ(KvOutputField(R.Out, "StatCode"), "1M");
    const auto M = KvRunTool({"maildesc", B.Dir.Path("Queue/Mail/LP000127.Con")});
    ASSERT_EQ(M.Status, 0) << M.Out << M.Err;
    EXPECT_EQ(KvOutputField(M.Out, "MailSubject"), "Report LP000127");
    EXPECT_EQ(KvOutputField(M.Out, "Attachment"), KvBaseFolder(B.Dir.Root()).QueueMail() + "/LP000127.pdf");
    EXPECT_EQ(KvOutputField(M.Out, "IsReceivedJob"), "1");
    EXPECT_NE(KvOutputField(M.Out, "To"), "<missing>");
}

// maildesc shows a fax job's mail from files it prepares in a scratch folder
// of its own: the base's Temp/Mail, where the service prepares the fax job it
// is sending, is left as it was, and nothing of the tool's run stays behind.
TEST(ToolFinish, MaildescOfAFaxJobLeavesTheBasesFaxFilesAlone) {
    TBase B;
    B.Dir.Write("Markup/ONLINEFAX/Sales/Account.cfg", "Owner:Anna\r\nJob:1\r\n");
    B.Dir.Write(
        "Markup/ONLINEFAX/Sales/Control.cfg",
        "Online Fax Email Server:fax@example.com\r\nSender Name:Anna\r\nSender Email:a@example.com\r\n");
    B.Dir.Write("Markup/ONLINEFAX/Sales/STDCOVER.GCT", "CONFIDENTIAL\r\n");
    B.Dir.Write("Queue/Mail/LP000140.pdf", "%PDF-1.4 test");
    const std::string Con = B.Dir.Write("Queue/Mail/LP000140.Con",
                                        "[LPD]\r\nQUEUE=ONLINEFAX:x\r\nEGD=Sales\r\n[WORK]\r\nSTATCODE=1M\r\n"
                                        "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=+4930111\r\n");
    // The fax job the service is sending meanwhile, with its own files.
    const std::string Sending = B.Dir.Write("Temp/Mail/LP000139/RoutingSlip.txt", "Job Owner: Bert\r\n");

    const auto M = KvRunTool({"maildesc", Con});
    ASSERT_EQ(M.Status, 0) << M.Out << M.Err;
    EXPECT_EQ(KvOutputField(M.Out, "To"), "fax@example.com");
    EXPECT_EQ(KvOutputField(M.Out, "FaxError"), "");
    EXPECT_NE(M.Out.find("RoutingSlip.txt"), std::string::npos) << M.Out;
    EXPECT_EQ(KvReadAll(Sending), "Job Owner: Bert\r\n");
    std::vector<std::string> Left;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(B.Dir.Path("Temp/Mail")))
        Left.push_back(Entry.path().string());
    EXPECT_EQ(Left, (std::vector<std::string>{B.Dir.Path("Temp/Mail/LP000139"), Sending}));
    // The tool's scratch folder went with it.
    for (const auto& Line : KvSplitLines(M.Out)) {
        if (Line.starts_with("Attachment=")) {
            EXPECT_FALSE(KvFileExists(Line.substr(11))) << Line;
        }
    }
}

// A job that has ended is read, never sent on again: finish leaves a job in
// Queue/Final as it is and says so; --rerun finishes it again on purpose.
TEST(ToolFinish, AnEndedJobIsLeftAsItIsUnlessRerunIsAsked) {
    TBase B("DEFAULTADDRESS=alice@example.com\r\n");
    B.Dir.Write("Queue/Final/LP000130.pdf", "%PDF-1.4 test");
    const std::string Con =
        B.Dir.Write("Queue/Final/LP000130.Con",
                    "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nSTREAMTYPE=EBCDIC\r\n"
                    "ENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=1S\r\n[SENT]\r\nTO=alice@example.com\r\n");
    const std::string Before = KvReadAll(Con);

    const auto Refused = KvRunTool({"finish", Con});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_NE(Refused.Err.find("has ended (it is in Queue/Final); nothing was changed"), std::string::npos)
        << Refused.Err;
    EXPECT_NE(Refused.Err.find("--rerun"), std::string::npos) << Refused.Err;
    EXPECT_EQ(KvReadAll(Con), Before);
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Mail/LP000130.Con")));
    // The usage names the option.
    EXPECT_NE(KvRunTool({"finish"}).Err.find("--rerun"), std::string::npos);

    const auto Rerun = KvRunTool({"finish", Con, "--rerun"});
    EXPECT_EQ(Rerun.Status, 0) << Rerun.Out << Rerun.Err;
    EXPECT_NE(KvOutputField(Rerun.Out, "Folder"), KvBaseFolder(B.Dir.Root()).QueueFinal()) << Rerun.Out;
    EXPECT_FALSE(KvFileExists(Con));
}

// A job whose conversion failed has no documents to finish: finish names
// its error and changes nothing, --rerun or not.
TEST(ToolFinish, AFailedConversionIsNotFinished) {
    TBase B("DEFAULTADDRESS=alice@example.com\r\n");
    const std::string Con =
        B.Dir.Write("Queue/Final/LP000131.Con",
                    "[LPD]\r\nQUEUE=SIGNED\r\nFILE=QSYSPRT\r\nSTREAMTYPE=EBCDIC\r\n"
                    "ENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=0C\r\n[ERROR]\r\nTYPE=CVT\r\n"
                    "CODE=702\r\nTXT01=Cannot sign the PDF - Certificate store 3 is empty\r\n");
    const std::string Before = KvReadAll(Con);
    for (const bool Rerun : {false, true}) {
        SCOPED_TRACE(Rerun);
        const auto R = Rerun ? KvRunTool({"finish", Con, "--rerun"}) : KvRunTool({"finish", Con});
        EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
        EXPECT_NE(
            R.Err.find("failed: CVT (702) Cannot sign the PDF - Certificate store 3 is empty; it has no "
                       "converted documents to finish, and nothing was changed"),
            std::string::npos)
            << R.Err;
        EXPECT_EQ(KvReadAll(Con), Before);
        EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Mail/LP000131.Con")));
    }
}

// A control file that lies in no base folder (none two levels above it
// holds Korvel.ini) is refused by the tools that describe it: they would
// take its lock, and make queue folders, in a folder that is no base.
// Named with --base, the job's base is used.
TEST(ToolFinish, AControlFileInNoBaseFolderMakesNothing) {
    KvTempDir Dir;
    const std::string Con =
        Dir.Write("exports/mail/LP000150.Con",
                  "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nENDLPDSECTION=1\r\n[WORK]\r\n"
                  "STATCODE=1M\r\n[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    const std::vector<std::string> Before = {"exports"};
    ASSERT_EQ(KvListSubfolders(Dir.Root()), Before);
    for (const char* Command : {"maildesc", "keepdesc", "finish", "conv"}) {
        SCOPED_TRACE(Command);
        const KvRunResult R = KvRunTool({Command, Con});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_NE(R.Err.find("lies in no base folder"), std::string::npos) << R.Err;
        EXPECT_EQ(KvListSubfolders(Dir.Root()), Before);
        EXPECT_EQ(KvListSubfolders(Dir.Path("exports")), std::vector<std::string>{"mail"});
    }
    TBase B;
    const KvRunResult Based = KvRunTool({"maildesc", Con, "--base", B.Dir.Root()});
    EXPECT_EQ(Based.Status, 0) << Based.Err;
    EXPECT_EQ(KvOutputField(Based.Out, "To"), "a@example.com");
    EXPECT_EQ(KvListSubfolders(Dir.Root()), Before);
}

// A job whose documents went when it ended ([GENERAL] KEEPATT=0) is not
// finished again: it would be kept or mailed without them.
TEST(ToolFinish, AnEndedJobWithoutItsDocumentsIsNotRerun) {
    TBase B("DEFAULTADDRESS=*KEEP*Reports\r\n");
    const std::string Con = B.Dir.Write(
        "Queue/Final/LP000132.Con",
        "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nSTREAMTYPE=EBCDIC\r\nENDLPDSECTION=1\r\n[WORK]\r\n"
        "STATCODE=3K\r\n[STORE]\r\nTYPE=100\r\nSAVED01=LP000132.pdf\r\nEXISTS=1\r\n");
    const std::string Before = KvReadAll(Con);
    const auto R = KvRunTool({"finish", Con, "--rerun"});
    EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
    EXPECT_NE(R.Err.find("has no documents left to keep or mail again (they were deleted when it ended); "
                         "nothing was changed"),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(KvReadAll(Con), Before);
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Work/LP000132.Con")));
}

namespace {

// A job kept into the folder its markup ARCHIVE names (3K, in Queue/Final),
// with its document and the page count its conversion gave it.
struct TKeptJob {
    TBase B;
    std::string Con;
    TKeptJob() {
        B.Dir.Write("Markup/ARCHIVE.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Archive\r\n");
        B.Dir.Write("Queue/Final/LP000133.pdf", "%PDF-1.4 test");
        Con = B.Dir.Write("Queue/Final/LP000133.Con",
                          "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nEDM=ARCHIVE\r\nSTREAMTYPE=EBCDIC\r\n"
                          "ENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=3K\r\n[PAGE]\r\nDOCNAME=LP000133\r\n"
                          "FILE01=LP000133.pdf\r\nPAGES=3\r\nMARKUP=ARCHIVE\r\nEXISTS=1\r\n[STORE]\r\n"
                          "TYPE=100\r\nSAVED01=LP000133.pdf\r\nEXISTS=1\r\n");
    }
};

} // namespace

// A kept job is finished again with the markup it names, or not at all:
// without it the job would go on to no destination and report success.
// Its files stay as they were, byte for byte.
TEST(ToolFinish, ARerunWhoseMarkupIsNotReadChangesNothing) {
    using namespace std::literals;
    struct TCase {
        const char* Name;
        std::string_view Markup; // what lies at Markup/ARCHIVE.mku; empty: moved away
        const char* Said;
    };
    const TCase Cases[] = {
        {"moved away", {}, "cannot be finished: Markup ARCHIVE not found (no file "},
        {"saved as UTF-16", "\xFF\xFE[\0S\0M\0T\0P\0]\0"sv,
         "cannot be finished: Markup ARCHIVE is no settings text ("},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TKeptJob J;
        const std::string Markup = J.B.Dir.Path("Markup/ARCHIVE.mku");
        if (!C.Markup.empty())
            J.B.Dir.Write("Markup/ARCHIVE.mku", C.Markup);
        else
            std::filesystem::rename(Markup, J.B.Dir.Path("ARCHIVE.mku"));
        const std::string Before = KvReadAll(J.Con);
        const auto R = KvRunTool({"finish", J.Con, "--rerun"});
        EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
        EXPECT_NE(R.Err.find(C.Said), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find(Markup), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find("Nothing was changed."), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(KvReadAll(J.Con), Before);
        EXPECT_FALSE(KvFileExists(J.B.Dir.Path("Queue/Final/LP000133.Log")));
        EXPECT_FALSE(KvFileExists(J.B.Dir.Path("Queue/Work/LP000133.Con")));
    }
}

// A rerun keeps the job's pages: the count its conversion gave it stays in
// the control file.
TEST(ToolFinish, ARerunKeepsThePageCount) {
    TKeptJob J;
    const auto R = KvRunTool({"finish", J.Con, "--rerun"});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(KvOutputField(R.Out, "DefaultAddress"), "*KEEP*Archive");
    const TPinFile Finished(KvOutputField(R.Out, "ConPath"));
    EXPECT_EQ(Finished.ReadInteger("PAGE", "PAGES", 0), 3);
}

#include "jobs/JdescConv.h"

#include <functional>

#include <gtest/gtest.h>

#include "jobs/JdescKeep.h"
#include "jobs/JobControl.h"
#include "jobs/JobLock.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/Addresses.h"
#include "tests/support/JdescFixture.h"

namespace {

std::string Received(std::string_view Rest = {}) {
    return "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nSTREAMTYPE=EBCDIC\r\nENDLPDSECTION=1\r\n"
           "[WORK]\r\nSTATCODE=1C\r\n" +
           std::string(Rest);
}

struct TResults : TJobBase {
    explicit TResults(std::string_view Settings = "[SMTP]\r\nSERVER=m\r\n[PDF]\r\nKEEPPDF=1\r\n")
        : TJobBase(Settings) {
        Context.CreateFolders();
    }
    std::unique_ptr<TJdescConv> Job(std::string_view Rest = {}) {
        Dir.Write("Queue/Lpd/LP000123.pdf", "%PDF-1.4 x");
        auto J = Described<TJdescConv>(Context, Con(Received(Rest)));
        EXPECT_TRUE(J->Locked);
        return J;
    }
    // The receiver's files beside a job received over LPD (its queue's
    // control lines and its receipt); the path of the job's lock.
    std::string ReceivedOverLpd() const {
        Dir.Write("Queue/Lpd/LP000123.Tmp", "HOST\nPQSYSPRT\n");
        Dir.Write("Queue/Lpd/LP000123.Rcv", "receipt");
        return TJobLock::FilePath(Context, "LP000123");
    }
    TPinFile In(std::string_view Folder) const {
        return TPinFile(Dir.Path(std::string(Folder) + "/LP000123.Con"));
    }
};

} // namespace

TEST(ConvResults, SkippedBurstEndsWithOnlyWasBurst) {
    TResults B;
    auto J = B.Job("[BURST]\r\nMAILPERCODE=1\r\n[SENT]\r\nHOLD=1\r\n[STORE]\r\nMAIN=x\r\n");
    J->SkipAfterBurst = true;
    J->Encrypt.Master = "secret";
    J->AddressType = DEST_MAIL;
    J->WriteConversionResults(true);
    const TPinFile F = B.In("Queue/Final");
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "3C");
    EXPECT_EQ(F.ReadSection("BURST"), TStringList{"WASBURST"});
    EXPECT_FALSE(F.SectionExists("ENCRYPT"));
    EXPECT_FALSE(F.SectionExists("STORE"));
    EXPECT_FALSE(F.SectionExists("SENT"));
    EXPECT_EQ(F.ReadString("WORK", "DEBUG", ""), "5");
}

TEST(ConvResults, MacroJobRecordsItsMacroFile) {
    TResults B;
    auto J = B.Job();
    J->MacroNumber = 1;
    J->MacroFile = KvBaseFolder(B.Dir.Root()).InMarkup("Forms.pcl");
    J->WriteConversionResults(false);
    const TPinFile F = B.In("Queue/Final");
    EXPECT_EQ(F.ReadString("STORE", "MAIN", ""), KvBaseFolder(B.Dir.Root()).Markup());
    EXPECT_EQ(F.ReadString("STORE", "SAVED01", ""), "Forms.pcl");
    EXPECT_EQ(F.ReadString("STORE", "EXISTS", ""), "1");
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "3C");
}

TEST(ConvResults, KeepWithHeldNotification) {
    TResults B;
    auto J = B.Job();
    J->DefaultAddress = "*KEEP*\\Sales";
    J->AddressType = DEST_KEEP;
    J->NotifyAddress = "ops@example.com";
    J->AddrSubType = DEST_MAIL;
    J->Mail.Hold = true;
    J->Mail.Subject = "Job &J";
    J->WriteConversionResults(false);
    const TPinFile F = B.In("Queue/Work");
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "2N");
    EXPECT_EQ(F.ReadString("STORE", "MAIN", ""), "*KEEP*\\Sales");
    EXPECT_EQ(F.ReadString("STORE", "TYPE", ""), "100");
    EXPECT_EQ(F.ReadString("SENT", "TOADDR01", ""), "ops@example.com");
    EXPECT_EQ(F.ReadString("SENT", "MAILSUBJECT", ""), "Job &J");
    EXPECT_EQ(F.ReadString("PAGE", "FILE01", ""), "LP000123.pdf");
    EXPECT_EQ(F.ReadString("PAGE", "SIZE01", ""), "10");
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Work/LP000123.pdf")));
    EXPECT_EQ(J->OutputFiles, "LP000123.pdf");
}

TEST(ConvResults, MailTextsNameTheAttachmentsAsSent) {
    for (const bool Zip : {true, false}) {
        SCOPED_TRACE(Zip);
        TResults B("[SMTP]\r\nSERVER=m\r\n[PDF]\r\nKEEPPDF=1\r\nKEEPASCII=1\r\n");
        B.Dir.Write("Queue/Lpd/LP000123.txt", "text");
        if (Zip)
            B.Dir.Write("Queue/Lpd/LP000123.zip", "zip");
        auto J = B.Job();
        J->DefaultAddress = "ops@example.com";
        J->AddressType = DEST_MAIL;
        J->DocName = "Invoice";
        J->CreateZip = Zip;
        J->Mail.Subject = "Files: &N";
        J->WriteConversionResults(false);
        const TPinFile F = B.In("Queue/Mail");
        EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "1M");
        EXPECT_EQ(F.ReadString("SENT", "MAILSUBJECT", ""),
                  Zip ? "Files: Invoice.zip" : "Files: Invoice.pdf,Invoice.txt");
    }
}

TEST(ConvResults, JobWithoutDestination) {
    for (const bool HoldNoDestination : {true, false}) {
        SCOPED_TRACE(HoldNoDestination);
        TResults B;
        auto J = B.Job();
        J->AddressType = DEST_NONE;
        J->Mail.Hold = true;
        J->HoldNoDestination = HoldNoDestination;
        J->WriteConversionResults(false);
        const TPinFile F = B.In(HoldNoDestination ? "Queue/Hold" : "Queue/Final");
        EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), HoldNoDestination ? "2M" : "3C");
        EXPECT_EQ(F.ReadString("SENT", "ADDRESSTYPE", ""), HoldNoDestination ? "110" : "0");
        EXPECT_FALSE(F.ValueExists("SENT", "TOADDR01"));
    }
}

TEST(ConvResults, RefusedFoldersFailBeforeAnythingMoves) {
    struct TCase {
        const char* Name;
        const char* Dest;
        int Kind;
        const char* UserLog;
    };
    const TCase Cases[] = {
        {"set leaving the base", "*SET*../../../tmp/victim", DEST_SET, ""},
        {"network path", "\\\\server\\share\\x", DEST_FILE, ""},
        {"file folder not allowed", "/any/folder", DEST_FILE, ""},
        {"user log leaving its folder", "ops@example.com", DEST_MAIL, "/tmp/../etc/log"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TResults B;
        auto J = B.Job();
        J->DefaultAddress = C.Dest;
        J->AddressType = C.Kind;
        J->UserLogName = C.UserLog;
        try {
            J->WriteConversionResults(false);
            ADD_FAILURE() << "accepted";
        } catch (const KvError& E) {
            EXPECT_EQ(E.Code(), ErrStoreFolderRefused);
        }
        EXPECT_EQ(J->UserLogName, "");
        EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Lpd/LP000123.Con")));
        EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Lpd/LP000123.pdf")));
        EXPECT_FALSE(B.In("Queue/Lpd").SectionExists("STORE"));
    }
}

// A received job's LPD data (.Tmp and .Rcv) stay beside its control file
// while it is converted, so that the start-up recovery can describe it again
// from them after a crash; they go once the control file has been written
// synced, with the results or with the failure, and never travel with the job.
TEST(ConvResults, ReceivedDataStayUntilTheControlFileIsSynced) {
    struct TCase {
        const char* Name;
        bool Received; // the job has its receipt beside it
        bool Fails;
    };
    const TCase Cases[] = {
        {"converted", true, false},
        {"failed", true, true},
        {"not received over LPD", false, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TResults B;
        B.Dir.Write("Queue/Lpd/LP000123.Tmp", "HOST\nPQSYSPRT\n");
        if (C.Received)
            B.Dir.Write("Queue/Lpd/LP000123.Rcv", "receipt");
        auto J = B.Job();
        EXPECT_EQ(B.Has("Queue/Lpd/LP000123.Tmp"), C.Received);
        EXPECT_EQ(B.Has("Queue/Lpd/LP000123.Rcv"), C.Received);
        // A received job's begun conversion is counted in its lock file.
        EXPECT_EQ(B.In("Queue/Lpd").ReadString("WORK", "DEBUG", ""), C.Received ? "" : "1");
        if (C.Fails) {
            J->ErrorCode = 9999;
            J->ErrorText = "failed";
            J->WriteStepStatus();
            ASSERT_TRUE(J->MoveToFolder(B.Context.Base().QueueFinal()).Ok());
        } else {
            J->WriteConversionResults(false);
        }
        for (const char* Folder : {"Queue/Lpd", "Queue/Final"}) {
            SCOPED_TRACE(Folder);
            EXPECT_FALSE(B.Has(std::string(Folder) + "/LP000123.Tmp"));
            EXPECT_FALSE(B.Has(std::string(Folder) + "/LP000123.Rcv"));
        }
        EXPECT_TRUE(B.Has("Queue/Final/LP000123.Con"));
    }
}

TEST(ConvResults, AReceivedJobsBegunConversionIsCountedInItsLockUntilTheJobEnds) {
    struct TCase {
        const char* Name;
        std::function<void(TJdescConv&)> End; // what happens to the job before its description goes
        const char* Folder;                   // where the control file is then
        const char* Debug;                    // its [WORK] DEBUG and CONVSTARTS then
        const char* Starts;
        const char* StartsWritten; // CONVSTARTS while the description still lives (what a copy holds)
    };
    const TCase Cases[] = {
        {"results written", [](TJdescConv& J) { J.WriteConversionResults(false); }, "Queue/Final", "5", "",
         ""},
        {"held back", [](TJdescConv& J) { J.ForgetAttempt(); }, "Queue/Lpd", "1", "", ""},
        {"left in its queue", [](TJdescConv&) {}, "Queue/Lpd", "1", "1", ""},
        {"failed",
         [](TJdescConv& J) {
             J.ErrorCode = 9999;
             J.ErrorText = "failed";
             J.WriteStepStatus();
         },
         "Queue/Lpd", "1", "1", "1"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TResults B;
        const std::string Lock = B.ReceivedOverLpd();
        {
            auto J = B.Job();
            EXPECT_EQ(J->Interruptions, 0);
            EXPECT_EQ(KvReadFile(Lock).value_or("(none)"), "CONVSTARTS=1\r\n");
            const TPinFile Kept = B.In("Queue/Lpd");
            EXPECT_FALSE(Kept.ValueExists("WORK", "DEBUG"));
            EXPECT_FALSE(Kept.ValueExists("WORK", "CONVSTARTS"));
            C.End(*J);
            EXPECT_EQ(B.In(C.Folder).ReadString("WORK", "CONVSTARTS", ""), C.StartsWritten);
        }
        EXPECT_FALSE(KvFileExists(Lock));
        const TPinFile F = B.In(C.Folder);
        EXPECT_EQ(F.ReadString("WORK", "DEBUG", ""), C.Debug);
        EXPECT_EQ(F.ReadString("WORK", "CONVSTARTS", ""), C.Starts);
    }
}

// A job held back for disk space keeps its lock while it waits, and a
// converted job keeps it while its results are written beside the next
// job's conversion: a crash then is not one in the job's conversion and
// must not count against it, whether the job is fresh (its count only in
// the lock) or was interrupted once before (its control file written at
// the start).
TEST(ConvResults, AStartGivenUpOrAConversionEndedLeavesNoCountForACrashToFind) {
    struct TCase {
        const char* Name;
        const char* Before; // the control file's [WORK] keys beyond STATCODE
        std::function<void(TJdescConv&)> End;
        const char* Starts; // CONVSTARTS after the crash
    };
    const TCase Cases[] = {
        {"fresh job held back", "", [](TJdescConv& J) { J.ForgetAttempt(); }, ""},
        {"fresh job converted", "", [](TJdescConv& J) { J.ConversionEnded(); }, ""},
        {"job interrupted before, held back", "DEBUG=1\r\nCONVSTARTS=1\r\n",
         [](TJdescConv& J) { J.ForgetAttempt(); }, "1"},
        {"job interrupted before, converted", "DEBUG=1\r\nCONVSTARTS=1\r\n",
         [](TJdescConv& J) { J.ConversionEnded(); }, "1"},
        // The crash in the conversion itself counts.
        {"job interrupted before, in its conversion", "DEBUG=1\r\nCONVSTARTS=1\r\n", [](TJdescConv&) {}, "2"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TResults B;
        const std::string Lock = B.ReceivedOverLpd();
        auto J = B.Job(C.Before);
        C.End(*J);
        // The crash: the lock file and the control file stay as they are
        // for the next start, which folds what the lock noted.
        const std::string Noted = KvReadFile(Lock).value_or("");
        const std::string Control = KvReadFile(B.Dir.Path("Queue/Lpd/LP000123.Con")).value_or("");
        J.reset();
        KvWriteFile(Lock, Noted);
        KvWriteFile(B.Dir.Path("Queue/Lpd/LP000123.Con"), Control);
        TJdescConv::FoldStartNotes(B.Context.Base().TempLock(), B.Context.Base().QueueLpd());
        EXPECT_EQ(B.In("Queue/Lpd").ReadString("WORK", "CONVSTARTS", ""), C.Starts);
    }
}

TEST(ConvResults, CountsInTheLocksACrashLeftAreWrittenToTheControlFilesAtTheStart) {
    struct TCase {
        const char* Name;
        const char* Note; // the lock file's text; nullptr: no lock file
        const char* Work; // the control file's text; nullptr: no control file
        const char* Debug;
        const char* Starts;
    };
    const TCase Cases[] = {
        {"fresh job", "CONVSTARTS=1\r\n", "[WORK]\r\nSTATCODE=1C\r\n", "1", "1"},
        {"second start", "CONVSTARTS=2\r\n", "[WORK]\r\nSTATCODE=1C\r\n", "1", "2"},
        {"script applied", "CONVSTARTS=1\r\n", "[WORK]\r\nSTATCODE=1C\r\nDEBUG=2\r\n", "2", "1"},
        {"results written", "CONVSTARTS=1\r\n", "[WORK]\r\nSTATCODE=2C\r\nDEBUG=5\r\n", "5", ""},
        {"lock of another kind", "", "[WORK]\r\nSTATCODE=1C\r\n", "", ""},
        {"no lock", nullptr, "[WORK]\r\nSTATCODE=1C\r\n", "", ""},
        {"no control file", "CONVSTARTS=1\r\n", nullptr, "", ""},
        // Left to the listener's recovery, which describes the job anew.
        {"control file emptied by a power loss", "CONVSTARTS=1\r\n", "", "", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TResults B;
        if (C.Note)
            KvWriteFile(TJobLock::FilePath(B.Context, "LP000123"), C.Note);
        if (C.Work)
            B.Dir.Write("Queue/Lpd/LP000123.Con", C.Work);
        TJdescConv::FoldStartNotes(B.Context.Base().TempLock(), B.Context.Base().QueueLpd());
        EXPECT_EQ(B.Has("Queue/Lpd/LP000123.Con"), C.Work != nullptr);
        const TPinFile F = B.In("Queue/Lpd");
        EXPECT_EQ(F.ReadString("WORK", "DEBUG", ""), C.Debug);
        EXPECT_EQ(F.ReadString("WORK", "CONVSTARTS", ""), C.Starts);
    }
}

// A job whose move on was cut short after its results were written is
// converted again: it waits for the conversion once more, so that a failure
// now is one of the conversion, whatever stage its results had named.
TEST(ConvResults, AJobConvertedAgainWaitsForTheConversionWhateverItsResultsNamed) {
    for (const char* Stat : {"1K", "2M", "1N", "3C"}) {
        SCOPED_TRACE(Stat);
        TResults B;
        B.Dir.Write("Queue/Lpd/LP000123.pdf", "%PDF-1.4 x");
        B.Con("[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nSTREAMTYPE=EBCDIC\r\nENDLPDSECTION=1\r\n[WORK]"
              "\r\nSTATCODE=" +
              std::string(Stat) + "\r\nDEBUG=5\r\n[PAGE]\r\nFILE01=LP000123.pdf\r\n");
        auto J = Described<TJdescConv>(B.Context, B.Dir.Path("Queue/Lpd/LP000123.Con"));
        ASSERT_TRUE(J->Locked);
        EXPECT_EQ(B.In("Queue/Lpd").ReadString("WORK", "STATCODE", ""), "1C");
        J->ErrorCode = 9999;
        J->ErrorText = "failed";
        J->WriteStepStatus();
        EXPECT_EQ(B.In("Queue/Lpd").ReadString("WORK", "STATCODE", ""), "0C");
    }
}

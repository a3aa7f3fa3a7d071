/*
 * Tests the write side of a job description. TWriteJob describes a control file made by the
 * fixture's Con and keeps the TJdescWrite that locked it. Each test sets fields on that
 * description, calls one of its writers (WriteStepStatus, WriteCompletion, UpdateControlFile,
 * CopyControlFile) and reads the control file back through TJobBase::Read to check the keys.
 * Settings given to TJobBase's constructor or to Use are the defaults a description starts from. A
 * description holds the job's lock for as long as it lives, so tests that describe the same file
 * twice close each TWriteJob in its own braces first.
 */
#include "jobs/JdescWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/CryptBase.h"
#include "tests/support/JdescFixture.h"

namespace {

// A write-side description that has taken its job.
struct TWriteJob {
    // Declared before Job: members are built in declaration order, so Owned already holds the
    // description when Job binds to *Owned, and tests can write W.Job.Field.
    std::unique_ptr<TJdescWrite> Owned;
    TJdescWrite& Job;
    // ErrTypeCvt is the error type the description records;
    // FailureRecordMarksTheWaitingStageFailed reads it back as TYPE=CVT.
    TWriteJob(TJobBase& Base, const std::string& ConPath)
        : Owned(Described<TJdescWrite>(Base.Context, ConPath, ErrTypeCvt)), Job(*Owned) {}
};

// Gives the stored form of a password as TCryptBase makes it, so settings and control files can
// carry it; the tests then expect the plain text back in ZipPassword or Encrypt.Master.
std::string Scrambled(std::string_view Plain) {
    TCryptBase C;
    C.FSetPlain(Plain);
    return C.Crypt();
}

} // namespace

TEST(JdescWrite, FailureRecordMarksTheWaitingStageFailed) {
    TJobBase B;
    TWriteJob W(B, B.Con("[WORK]\r\nSTATCODE=1C\r\n"));
    // The description took the job's lock when it was made, before any write.
    ASSERT_TRUE(W.Job.Locked);
    W.Job.ErrorCode = 9980;
    W.Job.ErrorText = "PDF data-streams are not supported.";
    // With ErrorCode set, the step status is written as a failure record: the [ERROR] section plus
    // the changed STATCODE.
    W.Job.WriteStepStatus();
    const TPinFile F = B.Read();
    // The waiting status 1C turns into 0C: the letter of the stage is kept and the leading digit
    // becomes 0.
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "0C");
    EXPECT_EQ(F.ReadString("ERROR", "TYPE", ""), "CVT");
    EXPECT_EQ(F.ReadString("ERROR", "CODE", ""), "9980");
    EXPECT_EQ(F.ReadString("ERROR", "TXT01", ""), "PDF data-streams are not supported.");
    // A failure stamps COMPLETED but not COMPLETEDN; WriteCompletion, tested below, writes both.
    EXPECT_FALSE(F.ReadString("WORK", "COMPLETED", "").empty());
    EXPECT_FALSE(F.ValueExists("WORK", "COMPLETEDN"));
    // The in-memory StatCode follows what was written to the file.
    EXPECT_EQ(W.Job.StatCode, "0C");
}

TEST(JdescWrite, FailureRecordWithoutStatusGivesReceiveFailed) {
    // Neither a missing STATCODE key nor an empty one names a stage, and both give 0R.
    for (const char* Con : {"[WORK]\r\nDEBUG=1\r\n", "[WORK]\r\nSTATCODE=\r\n"}) {
        SCOPED_TRACE(Con);
        TJobBase B;
        TWriteJob W(B, B.Con(Con));
        W.Job.WriteStepStatus();
        EXPECT_EQ(B.Read().ReadString("WORK", "STATCODE", ""), "0R");
    }
}

TEST(JdescWrite, ErrorTextLinesReplaceEarlierOnes) {
    TJobBase B;
    const std::string Con = B.Con("[WORK]\r\nSTATCODE=1K\r\n");
    {
        TWriteJob W(B, Con);
        // A CR LF in ErrorText splits it into TXT01 and TXT02.
        W.Job.ErrorText = "first line\r\nsecond line";
        W.Job.WriteStepStatus();
    }
    EXPECT_EQ(B.Read().ReadString("ERROR", "TXT02", ""), "second line");
    {
        TWriteJob W(B, Con);
        W.Job.ErrorText = "only line";
        W.Job.WriteStepStatus();
    }
    const TPinFile F = B.Read();
    EXPECT_EQ(F.ReadString("ERROR", "TXT01", ""), "only line");
    // The second, one-line write removes the TXT02 left by the first, so no stale line outlives a
    // shorter text.
    EXPECT_FALSE(F.ValueExists("ERROR", "TXT02"));
    // After both writes the status reads 0K: 1K turned into 0K by the first failure record and
    // stays 0K on the second.
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "0K");
}

TEST(JdescWrite, ControlFileReadsAsItStandsOnTheDisk) {
    TJobBase B;
    const std::string Con = B.Con("[WORK]\r\nSTATCODE=1C\r\n");
    TWriteJob W(B, Con);
    // ReadControlFile returns the file's current content on every call; the checks below change
    // the file in three ways and expect each change to be read.
    EXPECT_EQ(W.Job.ReadControlFile().ReadString("WORK", "STATCODE", ""), "1C");
    TPinFile Mine = W.Job.ReadControlFile();
    Mine.WriteString("WORK", "STATCODE", "2C");
    // UpdateControlFile writes the whole of Mine back to the path.
    W.Job.UpdateControlFile(Mine, KvWriteSync::File);
    EXPECT_EQ(B.Read().ReadString("WORK", "STATCODE", ""), "2C");
    EXPECT_EQ(W.Job.ReadControlFile().ReadString("WORK", "STATCODE", ""), "2C");
    // Another writer (a script, another program), with a text of the same
    // length and one in place of the file: what it wrote is what is read.
    KvWriteFile(Con, "[WORK]\r\nSTATCODE=3C\r\n", KvWriteSync::File);
    // The outside text has the same length as the 2C text, so only its content tells the two
    // apart, and 3C is expected.
    EXPECT_EQ(W.Job.ReadControlFile().ReadString("WORK", "STATCODE", ""), "3C");
    // Mine still holds 2C; it is written over the outside change before the file is replaced
    // below.
    W.Job.UpdateControlFile(Mine, KvWriteSync::File);
    // KvOverwriteFile puts a longer text in place of the file, and the next read sees it.
    KvOverwriteFile(Con, "[WORK]\r\nSTATCODE=4C\r\nX=1\r\n");
    EXPECT_EQ(W.Job.ReadControlFile().ReadString("WORK", "STATCODE", ""), "4C");
}

TEST(JdescWrite, ScriptOutputReachesLuaPrintOnlyWhenThereIsSome) {
    TJobBase B;
    const std::string Con = B.Con("[WORK]\r\nSTATCODE=1C\r\n[LUA]\r\nPRINT01=old\r\n");
    {
        TWriteJob W(B, Con);
        // No script output was added, so the existing PRINT01 is left as it was.
        W.Job.WriteStepStatus();
    }
    EXPECT_EQ(B.Read().ReadString("LUA", "PRINT01", ""), "old");
    {
        TWriteJob W(B, Con);
        // Two lines of output become PRINT01 and PRINT02, replacing the earlier PRINT01.
        W.Job.AddScriptOutput("one\r\ntwo");
        W.Job.WriteStepStatus();
    }
    EXPECT_EQ(B.Read().ReadString("LUA", "PRINT01", ""), "one");
    EXPECT_EQ(B.Read().ReadString("LUA", "PRINT02", ""), "two");
}

TEST(JdescWrite, CompletionErasesAnEarlierFailure) {
    TJobBase B;
    TWriteJob W(B, B.Con("[WORK]\r\nSTATCODE=0C\r\n[ERROR]\r\nTYPE=CVT\r\nCODE=600\r\n"));
    // F is loaded from the control file, and the checks read F after the call, so they cover what
    // WriteCompletion puts into F.
    TPinFile F(W.Job.ConPath);
    // StatKeepWaiting is written as STATCODE 1K by WriteCompletion, as the check below expects.
    W.Job.StatCode = std::string(StatKeepWaiting);
    W.Job.WriteCompletion(F);
    // Completion removes the whole [ERROR] section left by the earlier failure.
    EXPECT_FALSE(F.SectionExists("ERROR"));
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "1K");
    EXPECT_FALSE(F.ReadString("WORK", "COMPLETED", "").empty());
    EXPECT_FALSE(F.ReadString("WORK", "COMPLETEDN", "").empty());
}

TEST(JdescWrite, ScriptOutputKeepsEveryLine) {
    TJobBase B;
    TWriteJob W(B, B.Con("[WORK]\r\n"));
    // Empty output adds no line at all, not even an empty one.
    W.Job.AddScriptOutput("");
    EXPECT_TRUE(W.Job.ScriptOutput.empty());
    // CR LF, a lone CR and a lone LF each end a line, and an empty line between two breaks is
    // kept: this text gives a, "", b, c, d.
    W.Job.AddScriptOutput("a\r\n\r\nb\rc\nd");
    EXPECT_EQ(W.Job.ScriptOutput, (TStringList{"a", "", "b", "c", "d"}));
}

TEST(JdescWrite, UserLogCopy) {
    TJobBase B;
    TWriteJob W(B, B.Con("[WORK]\r\nSTATCODE=3C\r\n"));
    // With UserLogName empty CopyControlFile does nothing.
    W.Job.CopyControlFile(); // no name: nothing
    W.Job.UserLogName = B.Dir.Path("missing/folder/copy.Con");
    // The folder does not exist, and the copy creates no folders.
    W.Job.CopyControlFile(); // fails silently
    EXPECT_FALSE(KvFileExists(W.Job.UserLogName));
    // Its folder is a store folder: below a folder allowed for file
    // destinations (Keep/ without FILEROOTS), reached without a link.
    W.Job.UserLogName = B.Dir.Path("Keep/copy.Con");
    // An older file of that name is replaced by a full copy of the control file.
    B.Dir.Write("Keep/copy.Con", "older");
    W.Job.CopyControlFile();
    EXPECT_EQ(KvReadAll(W.Job.UserLogName), "[WORK]\r\nSTATCODE=3C\r\n");
    // The base folder itself is not below Keep/, so nothing is written there.
    W.Job.UserLogName = B.Dir.Path("copy.Con");
    W.Job.CopyControlFile();
    EXPECT_FALSE(KvFileExists(W.Job.UserLogName));
    KvCreateFolders(B.Dir.Path("Elsewhere"));
    // Keep/logs is a link to Elsewhere; a path that passes through it is refused, and Elsewhere
    // stays empty.
    std::filesystem::create_directory_symlink(B.Dir.Path("Elsewhere"), B.Dir.Path("Keep/logs"));
    W.Job.UserLogName = B.Dir.Path("Keep/logs/copy.Con");
    W.Job.CopyControlFile();
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Elsewhere/copy.Con")));
}

// A user log below an allowed root in a user's own folder is written while
// the user leaves its path alone; once the user puts a link in place of a
// folder on the way, nothing is written where it leads, and the job's log
// names the link.
TEST(JdescWrite, AUserLogBelowASwappedRootWritesNothingOutside) {
    // Handing folders to another account with chown needs root, so other users skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a folder to another account";
    TJobBase B;
    const std::string Home = B.Dir.Path("home");
    KvCreateFolders(Home + "/x/Logs");
    KvCreateFolders(B.Dir.Path("Elsewhere/Logs"));
    // Home and Home/x go to another account, as a user's own folders would.
    for (const std::string& Folder : {Home, Home + "/x"}) {
        ASSERT_EQ(::chown(Folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
    }
    // FILEROOTS makes Home/x/Logs the allowed root for file destinations.
    B.Use("[KEEP]\r\nFILEROOTS=" + Home + "/x/Logs\r\n");
    TWriteJob W(B, B.Con("[WORK]\r\nSTATCODE=3C\r\n"));
    W.Job.UserLogName = Home + "/x/Logs/copy.Con";
    W.Job.CopyControlFile();
    EXPECT_EQ(KvReadAll(Home + "/x/Logs/copy.Con"), "[WORK]\r\nSTATCODE=3C\r\n");

    // The user's folder on the way to the root is swapped for a link to Elsewhere.
    std::filesystem::rename(Home + "/x", Home + "/x.old");
    std::filesystem::create_directory_symlink(B.Dir.Path("Elsewhere"), Home + "/x");
    // lchown changes the owner of the link itself, not of the folder it points to, so the link
    // belongs to the other account.
    ASSERT_EQ(::lchown((Home + "/x").c_str(), 65534, 65534), 0);
    W.Job.CopyControlFile();
    EXPECT_TRUE(std::filesystem::is_empty(B.Dir.Path("Elsewhere/Logs")));
    // The refusal goes into the job's own log, found through TJobFiles from the control file path;
    // it names the user log, the folder, and the link with its owner.
    const std::string Log = KvReadAll(TJobFiles(W.Job.ConPath).Log());
    EXPECT_NE(Log.find("The user log " + Home + "/x/Logs/copy.Con is not written: " + Home +
                       "/x/Logs: " + Home + "/x is a link that belongs to the account nobody"),
              std::string::npos)
        << Log;
}

TEST(JdescWrite, DefaultsComeFromTheSettingsInForce) {
    // The settings passed here are the settings in force, and a fresh description takes its
    // defaults from them; the ZIP password is given in its stored form.
    TJobBase B("[PDF]\r\nTITLE=Sales\r\nSPECIALNAME=&J\r\nKEEPPDF=1\r\n[SIGN]\r\nSIGNING=1\r\nAUTHOR=Ops\r\n"
               "[ZIP]\r\nREQUIRED=1\r\nPASSWORD=" +
               Scrambled("zz9") + "\r\n[LPD]\r\nLOG=1\r\n");
    TWriteJob W(B, B.Con("[WORK]\r\n"));
    EXPECT_EQ(W.Job.DocTitle, "Sales");
    EXPECT_EQ(W.Job.DocName, "&J");
    EXPECT_TRUE(W.Job.CreatePdf);
    EXPECT_TRUE(W.Job.SigningEnabled);
    EXPECT_EQ(W.Job.Sign.Author, "Ops");
    EXPECT_TRUE(W.Job.CreateZip);
    EXPECT_EQ(W.Job.ZipPassword, "zz9");
    EXPECT_TRUE(W.Job.KeepSpoolData);
    // Scale is 1 although no settings key gives it.
    EXPECT_EQ(W.Job.Sign.Scale, 1.0f);
    // IsSignRequested needs both SigningEnabled and a nonzero Sign.Store: store 0 gives false,
    // store 2 true, then turning signing off gives false.
    EXPECT_FALSE(W.Job.IsSignRequested()); // no store chosen for the job
    W.Job.Sign.Store = 2;
    EXPECT_TRUE(W.Job.IsSignRequested());
    W.Job.SigningEnabled = false;
    EXPECT_FALSE(W.Job.IsSignRequested());
}

TEST(JdescWrite, DocumentKeysMissingInTheFileAreEmpty) {
    TJobBase B("[PDF]\r\nTITLE=Sales\r\n");
    // The [PAGE] keys as written: CREATPDF is the key name the reader looks for, and the password
    // comes in its stored form.
    TWriteJob W(B, B.Con("[PAGE]\r\nSUBJECT=Q3\r\nZIPPASSWORD=" + Scrambled("pw") + "\r\nCREATPDF=1\r\n"));
    W.Job.ReadDocSection(B.Read());
    // The settings' TITLE does not survive: a document key missing from the control file becomes
    // empty.
    EXPECT_EQ(W.Job.DocTitle, "");
    EXPECT_EQ(W.Job.DocSubject, "Q3");
    EXPECT_EQ(W.Job.ZipPassword, "pw");
    EXPECT_TRUE(W.Job.CreatePdf);
    EXPECT_EQ(W.Job.Compress, 0);
}

TEST(JdescWrite, SecurityKeysAndTheCrossedSignaturePosition) {
    TJobBase B("[SIGN]\r\nAUTHOR=Ops\r\nCONTACT=desk\r\n");
    TWriteJob W(B, B.Con("[ENCRYPT]\r\nMASTER=" + Scrambled("boss") +
                         "\r\nCOPY=0\r\n[SIGN]\r\nSIGNING=3\r\nCONTACT=me\r\nTOP=100\r\nLEFT=200\r\n"));
    // Unlike ReadDocSection, a [SIGN] key missing here keeps its settings value, as AUTHOR shows
    // below.
    W.Job.ReadSecuritySections(B.Read());
    EXPECT_EQ(W.Job.Encrypt.Master, "boss");
    EXPECT_EQ(W.Job.Encrypt.User, "");
    // With no PRINT key printing stays allowed, while COPY=0 forbids copying.
    EXPECT_TRUE(W.Job.Encrypt.AllowPrint);
    EXPECT_FALSE(W.Job.Encrypt.AllowCopy);
    EXPECT_EQ(W.Job.Encrypt.MaxPages, 1000000);
    // SIGNING=3 selects certificate store 3.
    EXPECT_EQ(W.Job.Sign.Store, 3);
    EXPECT_EQ(W.Job.Sign.Author, "Ops"); // kept from the settings
    EXPECT_EQ(W.Job.Sign.Contact, "me");
    // The control file's TOP goes to Sign.Left and its LEFT to Sign.Top.
    EXPECT_EQ(W.Job.Sign.Left, 100);
    EXPECT_EQ(W.Job.Sign.Top, 200);
    EXPECT_EQ(W.Job.Sign.Scale, 1.0f);
}

TEST(JdescWrite, MissingControlFileAndSecondDescription) {
    TJobBase B;
    {
        // Describe on a path with no control file fails with NoControlData, error code 999 and the
        // text No control data.
        const auto Missing =
            TJdescWrite::Describe(B.Context, B.Dir.Path("Queue/Lpd/LP000999.Con"), ErrTypeCvt);
        EXPECT_FALSE(Missing);
        EXPECT_EQ(Missing.Fault(), TDescribeFault::NoControlData);
        EXPECT_EQ(Missing.Error().Code(), 999);
        EXPECT_EQ(Missing.Error().Text(), "No control data");
    }
    const std::string Con = B.Con("[WORK]\r\n");
    TWriteJob First(B, Con);
    ASSERT_TRUE(First.Job.Locked);
    {
        // While First holds the lock, a second Describe of the same file fails as InUse.
        const auto Second = TJdescWrite::Describe(B.Context, Con, ErrTypeCvt);
        EXPECT_FALSE(Second);
        EXPECT_EQ(Second.Fault(), TDescribeFault::InUse);
    }
    // The second one's end did not release the first one's lock.
    EXPECT_TRUE(KvFileExists(First.Job.LockPath()));
    // The lock is still held, so a third Describe fails too.
    EXPECT_FALSE(TJdescWrite::Describe(B.Context, Con, ErrTypeCvt));
}

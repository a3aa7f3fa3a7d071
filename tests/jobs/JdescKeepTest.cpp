#include "jobs/JdescKeep.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/JobControl.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/Addresses.h"
#include "settings/TextLines.h"
#include "tests/support/HungMount.h"
#include "tests/support/JdescFixture.h"

namespace {

// A converted job waiting in Queue/Work with a [STORE] section.
std::string Converted(std::string_view Main, int Type, std::string_view Rest = {}) {
    return "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=1K\r\n"
           "[PAGE]\r\nFILE01=LP000123.pdf\r\n[STORE]\r\nMAIN=" +
           std::string(Main) + "\r\nTYPE=" + std::to_string(Type) + "\r\n" + std::string(Rest);
}

std::string WorkCon(TJobBase& B, std::string_view Text, std::string_view Job = "LP000123") {
    B.Context.CreateFolders();
    return B.Dir.Write("Queue/Work/" + std::string(Job) + ".Con", Text);
}

} // namespace

TEST(JdescKeep, NormalizeFolderPath) {
    struct TCase {
        const char* In;
        const char* Out;
    };
    const TCase Cases[] = {
        {"/srv/Keep//sales/2024/", "/srv/Keep/sales/2024"},
        {"/srv/Keep/ a /b", "/srv/Keep/a /b"}, // a blank before the separator stays
        {"/srv/./Keep/", "/srv/Keep"},
        {"rel//x", "rel/x"},
        {"///", "/"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(TJdescKeep::NormalizeFolderPath(C.In), C.Out);
    }
}

TEST(JdescKeep, StoreFolderResolution) {
    const std::string Base = "/srv/base";
    // File destinations allowed below /archive, /out, /keep and the base folder's Export/.
    const TStorePlaces Places(Base, "/archive, /out/,Export,/keep");
    struct TCase {
        const char* Main;
        int Kind;
        std::string Out;
    };
    const TCase Cases[] = {
        {"*KEEP*\\Sales", DEST_KEEP, KvBaseFolder(Base).Keep() + "/Sales"},
        {"\\\\KEEP\\Sales", DEST_KEEP, KvBaseFolder(Base).Keep() + "/Sales"},
        {"\\KEEP\\Sales", DEST_KEEP, KvBaseFolder(Base).Keep() + "/Sales"},
        {"*keep*/sales//2024/", DEST_KEEP, KvBaseFolder(Base).Keep() + "/sales/2024"},
        {"/archive/x", DEST_KEEP, "/archive/x"},
        {"/out//a/", DEST_FILE, "/out/a"},
        {"/out", DEST_FILE, "/out"},
        {"\\srv\\base\\Export\\x", DEST_FILE, Base + "/Export/x"},
        {"/keep/a", DEST_KEEP, "/keep/a"},
        {"*SET*", DEST_SET, KvBaseFolder(Base).QueueHold() + "/Default"},
        {"*SET*/", DEST_SET, KvBaseFolder(Base).QueueHold() + "/Default"},
        {"*SET*.", DEST_SET, KvBaseFolder(Base).QueueHold() + "/Default"},
        {"*MERGE*Monthly", DEST_MERGE, KvBaseFolder(Base).QueueHold() + "/Monthly"},
        {"*SET*~LP000100_4", DEST_SET, KvBaseFolder(Base).QueueHold() + "/~LP000100_4"},
        {"whatever", DEST_MAIL, "whatever"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Main);
        EXPECT_EQ(TJdescKeep::ResolveStorePath(Places, C.Kind, C.Main), C.Out);
    }
    // Without FILEROOTS file destinations go to Keep/ alone.
    EXPECT_EQ(TJdescKeep::ResolveStorePath(TStorePlaces(Base), DEST_FILE, "/srv/base/Keep/x"),
              KvBaseFolder(Base).Keep() + "/x");
    // A base folder written loosely still holds its sets.
    EXPECT_EQ(TJdescKeep::ResolveStorePath(TStorePlaces("/srv//base/"), DEST_SET, "*SET*a"),
              "/srv/base/Queue/Hold/a");
}

TEST(JdescKeep, StoreFoldersThatLeaveTheirPlaceAreRefused) {
    struct TCase {
        const char* Main;
        int Kind;
        std::string_view Text;
    };
    const TCase Cases[] = {
        {"*SET*../../../tmp/victim", DEST_SET, TextFolderOutsideBase},
        {"*MERGE*a/../../x", DEST_MERGE, TextFolderOutsideBase},
        {"*KEEP*../etc", DEST_KEEP, TextFolderOutsideBase},
        {"/out/../etc", DEST_FILE, TextFolderOutsideBase},
        {"\\\\server\\share\\a", DEST_FILE, TextNetworkPath},
        {"C:/out/", DEST_FILE, TextDrivePath},
        {"out/a", DEST_FILE, TextRelativePath},
        {"/etc", DEST_SET, TextSetOutsideHold}, // a set without its prefix
        // Without FILEROOTS only Keep/ takes file destinations: a host's EMA
        // or queue tag can name no other folder the service may write.
        {"/any/folder", DEST_FILE, TextFolderNotAllowed},
        {"/srv/base/Queue/Work", DEST_FILE, TextFolderNotAllowed},
        {"/srv/base/Keeping", DEST_FILE, TextFolderNotAllowed},
        {"/archive/x", DEST_KEEP, TextFolderNotAllowed}, // a keep folder given as a path
        {"/keep/x", DEST_KEEP, TextFolderNotAllowed},    // only "\KEEP\" spells the keep folder
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Main);
        try {
            TJdescKeep::ResolveStorePath(TStorePlaces("/srv/base"), C.Kind, C.Main);
            ADD_FAILURE() << "accepted";
        } catch (const KvError& E) {
            EXPECT_EQ(E.Code(), ErrStoreFolderRefused);
            EXPECT_EQ(E.Text().substr(0, C.Text.size()), C.Text) << E.Text();
        }
    }
    EXPECT_THROW(TJdescKeep::CheckUserLogPath("/logs/../etc/passwd"), KvError);
    EXPECT_NO_THROW(TJdescKeep::CheckUserLogPath("/logs/a..b/job.log"));
}

// Destination texts and allowed roots beyond ASCII are Windows-1252 texts
// (or a sender's UTF-8); the folders they name are named in UTF-8, a base
// folder given in UTF-8 stays as given, and a folder an earlier version
// made in Windows-1252 bytes still lies in its allowed root.
TEST(JdescKeep, StoreFoldersBeyondAscii) {
    const std::string Base = "/srv/k\xC3\xB6rvel"; // given on a command line, in UTF-8
    const TStorePlaces Places(Base, "/srv/B\xFC"
                                    "ro");
    const KvBaseFolder Layout(Base);
    struct TCase {
        const char* Main;
        int Kind;
        std::string Out;
    };
    const TCase Cases[] = {
        {"*KEEP*Kunden/M\xFC"
         "ller",
         DEST_KEEP,
         Layout.Keep() + "/Kunden/M\xC3\xBC"
                         "ller"},
        {"/srv/B\xFC"
         "ro/anna",
         DEST_FILE,
         "/srv/B\xC3\xBC"
         "ro/anna"},
        {"/srv/B\xC3\xBC"
         "ro/anna",
         DEST_FILE,
         "/srv/B\xC3\xBC"
         "ro/anna"}, // sent in UTF-8
        {"*MERGE*J\xE4ger", DEST_MERGE, Layout.QueueHold() + "/J\xC3\xA4ger"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Main);
        EXPECT_EQ(TJdescKeep::ResolveStorePath(Places, C.Kind, C.Main), C.Out);
    }
    // The allowed root as the folder names it, in either form.
    EXPECT_EQ(Places.RootOf(DEST_FILE, "/srv/B\xFCro/anna"), "/srv/B\xFCro");
    EXPECT_EQ(Places.RootOf(DEST_FILE, "/srv/B\xC3\xBCro/anna"), "/srv/B\xC3\xBCro");
    EXPECT_EQ(Places.RootOf(DEST_FILE, "/srv/Buero/anna"), "");

    // A folder that is there under the Windows-1252 bytes of its name alone
    // is found so; where both are, the UTF-8 one.
    KvTempDir Dir;
    const TStorePlaces Here(Dir.Path("base"), Dir.Path("B\xFCro"));
    KvCreateFolders(Dir.Path("B\xFCro/anna"));
    EXPECT_EQ(Here.Found(DEST_FILE, Dir.Path("B\xC3\xBCro/anna")), Dir.Path("B\xFCro/anna"));
    KvCreateFolders(Dir.Path("base/Keep/Kunden/M\xFCller"));
    const std::string Keep = KvBaseFolder(Dir.Path("base")).Keep();
    EXPECT_EQ(Here.Found(DEST_KEEP, TJdescKeep::ResolveStorePath(Here, DEST_KEEP, "*KEEP*Kunden/M\xFCller")),
              Keep + "/Kunden/M\xFCller");
    KvCreateFolders(Dir.Path("B\xC3\xBCro/anna"));
    EXPECT_EQ(Here.Found(DEST_FILE, Dir.Path("B\xC3\xBCro/anna")), Dir.Path("B\xC3\xBCro/anna"));
    // The root folder allowed as a whole: every level is the folder's own.
    const TStorePlaces Everywhere(Dir.Path("base"), "/");
    EXPECT_EQ(Everywhere.RootOf(DEST_FILE, Dir.Path("B\xFCro/anna")), "/");
    EXPECT_EQ(Everywhere.Found(DEST_FILE, Dir.Path("B\xC3\xBCro/anna")), Dir.Path("B\xC3\xBCro/anna"));
    EXPECT_EQ(Everywhere.Found(DEST_FILE, "/"), "/");
}

// Resolving and checking a store folder never looks at a folder: an allowed
// root on a mount that does not answer holds up no job that keeps elsewhere.
TEST(JdescKeep, AnAllowedRootThatDoesNotAnswerHoldsUpNoOtherJob) {
    KvTempDir Dir;
    const std::string Hung = Dir.Path("nfs");
    THungMount Mount(Hung);
    if (!Mount.Active())
        GTEST_SKIP() << "the mount that does not answer needs root and /dev/fuse";
    std::atomic<bool> Done{false};
    std::string Resolved, Found;
    std::thread Job([&] {
        const TStorePlaces Places(Dir.Path("base"), Hung + "/B\xFCro, " + Dir.Path("out"));
        Resolved = TJdescKeep::ResolveStorePath(Places, DEST_FILE, Dir.Path("out/M\xFCller"));
        Found = Places.Found(DEST_FILE, Resolved);
        TJdescKeep::CheckStoreFolder(Places, DEST_KEEP, KvBaseFolder(Dir.Path("base")).Keep() + "/x");
        Done = true;
    });
    EXPECT_TRUE(KvWaitUntil([&] { return Done.load(); }, [&] { return THungMount::Waits(::getpid()); }));
    EXPECT_TRUE(Done.load()) << "the job waits on the mount";
    Job.join();
    EXPECT_EQ(Resolved, Dir.Path("out/M\xC3\xBCller"));
    EXPECT_EQ(Found, Resolved);
}

TEST(JdescKeep, FirstVisitResolvesAndWritesTheFolder) {
    TJobBase B;
    WorkCon(B, Converted("*KEEP*/chk//sub/", DEST_KEEP, "GENERATIONS=5\r\n"));
    {
        const auto J = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000123.Con"));
        ASSERT_TRUE(J->Locked);
        EXPECT_EQ(J->ErrorCode, 0);
        EXPECT_EQ(J->StoreMain, KvBaseFolder(B.Dir.Root()).Keep() + "/chk/sub");
        EXPECT_EQ(J->Generations, 5);
    }
    TPinFile F(B.Dir.Path("Queue/Work/LP000123.Con"));
    EXPECT_EQ(F.ReadString("STORE", "MAIN", ""), KvBaseFolder(B.Dir.Root()).Keep() + "/chk/sub");

    // A job whose results exist keeps its folder, checked again.
    WorkCon(B, Converted(KvBaseFolder(B.Dir.Root()).Keep() + "/before", DEST_KEEP, "EXISTS=1\r\n"),
            "LP000124");
    const auto Again = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000124.Con"));
    EXPECT_EQ(Again->StoreMain, KvBaseFolder(B.Dir.Root()).Keep() + "/before");
    WorkCon(B, Converted("/tmp/../etc", DEST_SET, "EXISTS=1\r\n"), "LP000125");
    const auto Edited = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000125.Con"));
    EXPECT_EQ(Edited->ErrorCode, ErrStoreFolderRefused);
    EXPECT_EQ(Edited->StoreMain, "");
}

TEST(JdescKeep, RefusedSetTouchesNothingAndLeavesNoFolder) {
    TJobBase B;
    const std::string Con =
        WorkCon(B, Converted("*SET*../../../tmp/victim", DEST_SET, "[PAGE]\r\nUSERLOGNAME=/tmp/x.log\r\n"));
    const auto J = Described<TJdescKeep>(B.Context, Con);
    ASSERT_TRUE(J->Locked);
    EXPECT_EQ(J->ErrorCode, ErrStoreFolderRefused);
    EXPECT_NE(J->ErrorText.find("Store folder leaves its base folder: "), std::string::npos);
    EXPECT_EQ(J->StoreMain, "");
    // [STORE] MAIN keeps the destination text: nothing resolved was recorded.
    EXPECT_EQ(TPinFile(Con).ReadString("STORE", "MAIN", ""), "*SET*../../../tmp/victim");
}

TEST(JdescKeep, UserLogPathWithParentIsRefused) {
    TJobBase B;
    const std::string Con =
        WorkCon(B, "[WORK]\r\nSTATCODE=1K\r\n[PAGE]\r\nUSERLOGNAME=/logs/../../etc/x\r\n[STORE]\r\n"
                   "MAIN=*KEEP*a\r\nTYPE=100\r\n");
    const auto J = Described<TJdescKeep>(B.Context, Con);
    EXPECT_EQ(J->ErrorCode, ErrStoreFolderRefused);
    EXPECT_EQ(J->UserLogName, "");
}

TEST(JdescKeep, SetsFileCollectsEveryJobsLines) {
    TJobBase B;
    const std::string Folder = KvBaseFolder(B.Dir.Root()).QueueHold() + "/Monthly";
    KvCreateFolders(Folder);
    WorkCon(B, Converted("*SET*Monthly", DEST_SET), "LP000001");
    WorkCon(B, Converted("*SET*Monthly", DEST_SET), "LP000002");
    {
        const auto J1 = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000001.Con"));
        EXPECT_TRUE(J1->SetStoredFiles({"a.pdf", "a.txt"}, J1->StoreMain));
    }
    {
        const auto J2 = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000002.Con"));
        EXPECT_TRUE(J2->SetStoredFiles({"b.pdf"}, J2->StoreMain));
    }
    EXPECT_EQ(KvReadAll(Folder + "/Sets.set"), "LP000001 a.pdf\r\nLP000001 a.txt\r\nLP000002 b.pdf\r\n");
    // A folder that cannot be written is skipped; the results still go on.
    const auto J3 = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000001.Con"));
    EXPECT_FALSE(J3->AppendToSetsFile({"c.pdf"}, B.Dir.Root() + "/missing"));
    EXPECT_TRUE(J3->SetStoredFiles({"c.pdf"}, B.Dir.Root() + "/missing"));
}

TEST(JdescKeep, TwoProcessesAppendingAtOnceKeepBothLines) {
    TJobBase B;
    const std::string Folder = KvBaseFolder(B.Dir.Root()).QueueHold() + "/Both";
    KvCreateFolders(Folder);
    const std::string Path = Folder + "/Sets.set";
    constexpr int Rounds = 300;
    // Long names make a torn or truncated write visible.
    const std::string NameA(200, 'a'), NameB(200, 'b');
    WorkCon(B, Converted("*SET*Both", DEST_SET), "LP000001");
    WorkCon(B, Converted("*SET*Both", DEST_SET), "LP000002");
    pid_t Children[2];
    for (int C = 0; C < 2; ++C) {
        Children[C] = ::fork();
        ASSERT_GE(Children[C], 0);
        if (Children[C] == 0) {
            TEngineContext Ctx(B.Dir.Root());
            const std::string Con =
                B.Dir.Path(C == 0 ? "Queue/Work/LP000001.Con" : "Queue/Work/LP000002.Con");
            const auto J = TJdescKeep::Describe(Ctx, Con);
            bool Ok = static_cast<bool>(J);
            for (int I = 0; I < Rounds && Ok; ++I)
                Ok = J->AppendToSetsFile({C == 0 ? NameA : NameB, "x.pdf"}, Folder);
            ::_exit(Ok ? 0 : 1);
        }
    }
    for (const pid_t P : Children) {
        int Status = 0;
        ASSERT_EQ(::waitpid(P, &Status, 0), P);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    const std::string Text = KvReadAll(Path);
    const std::string LineA = "LP000001 " + NameA + "\r\n", LineB = "LP000002 " + NameB + "\r\n";
    size_t CountA = 0, CountB = 0, At = 0;
    // Every line is whole, and each job's two lines stand together.
    while (At < Text.size()) {
        if (Text.compare(At, LineA.size(), LineA) == 0) {
            ++CountA;
            At += LineA.size();
            ASSERT_EQ(Text.compare(At, 16, "LP000001 x.pdf\r\n"), 0) << "at " << At;
            At += 16;
        } else if (Text.compare(At, LineB.size(), LineB) == 0) {
            ++CountB;
            At += LineB.size();
            ASSERT_EQ(Text.compare(At, 16, "LP000002 x.pdf\r\n"), 0) << "at " << At;
            At += 16;
        } else {
            FAIL() << "broken line at " << At;
        }
    }
    EXPECT_EQ(CountA, static_cast<size_t>(Rounds));
    EXPECT_EQ(CountB, static_cast<size_t>(Rounds));
}

TEST(JdescKeep, MailedSetCopiesAtMost99SetsLines) {
    TJobBase B("[SMTP]\r\nSERVER=m\r\n");
    const std::string Folder = KvBaseFolder(B.Dir.Root()).QueueHold() + "/Big";
    std::string Sets;
    for (int I = 1; I <= 120; ++I)
        Sets += "LP000001 f" + std::to_string(I) + ".pdf\r\n";
    B.Dir.Write("Queue/Hold/Big/Sets.set", Sets);
    B.Dir.Write("Queue/Hold/Big/f1.pdf", "x");
    const std::string Con = WorkCon(
        B, Converted("*SET*Big", DEST_SET,
                     "[SENT]\r\nADDRSUBTYPE=110\r\nMAILSUBJECT=Files &N\r\nTOADDR01=a@example.com\r\n"));
    const auto J = Described<TJdescKeep>(B.Context, Con);
    ASSERT_TRUE(J->Locked);
    J->SetStoredFiles({}, J->StoreMain);
    J->WriteKeepResults();
    TPinFile F(B.Dir.Path("Queue/Mail/LP000123.Con"));
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "1M");
    EXPECT_EQ(F.ReadString("SENT", "ADDRESSTYPE", ""), "102");
    EXPECT_EQ(F.ReadString("SENT", "SETDIRECTORY", ""), Folder);
    EXPECT_EQ(F.ReadString("SETS", "JOB01", ""), "LP000001 f1.pdf");
    EXPECT_EQ(F.ReadString("SETS", "JOB99", ""), "LP000001 f99.pdf");
    EXPECT_FALSE(F.ValueExists("SETS", "JOB100"));
    EXPECT_EQ(F.ReadString("STORE", "EXISTS", ""), "1");
}

TEST(JdescKeep, StatusAndNextQueueOfKeptJobs) {
    struct TCase {
        const char* Name;
        const char* Sent;
        const char* Stat;
        const char* Folder;
    };
    const TCase Cases[] = {
        {"mail with attachments", "ADDRSUBTYPE=110\r\nALSOATTACH=1\r\n", "1M", "Queue/Mail"},
        {"notification", "ADDRSUBTYPE=110\r\n", "1N", "Queue/Mail"},
        {"held mail", "ADDRSUBTYPE=110\r\nALSOATTACH=1\r\nHOLD=1\r\n", "2M", "Queue/Hold"},
        {"held notification", "ADDRSUBTYPE=110\r\nHOLD=1\r\n", "2N", "Queue/Hold"},
        {"no mail", "", "3K", "Queue/Final"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJobBase B("[SMTP]\r\nSERVER=m\r\n[GENERAL]\r\nKEEPATT=0\r\n[LPD]\r\nLOG=0\r\n");
        B.Dir.Write("Queue/Work/LP000123.pdf", "pdf");
        B.Dir.Write("Queue/Work/LP000123.lpr", "spool");
        const std::string Con =
            WorkCon(B, Converted("*KEEP*a", DEST_KEEP, "[SENT]\r\n" + std::string(C.Sent)));
        const auto J = Described<TJdescKeep>(B.Context, Con);
        ASSERT_TRUE(J->Locked);
        J->SetStoredFiles({"LP000123.pdf"}, J->StoreMain);
        J->WriteKeepResults();
        const std::string Moved = B.Dir.Path(std::string(C.Folder) + "/LP000123.Con");
        ASSERT_TRUE(KvFileExists(Moved));
        EXPECT_EQ(TPinFile(Moved).ReadString("WORK", "STATCODE", ""), C.Stat);
        EXPECT_EQ(TPinFile(Moved).ReadString("STORE", "SAVED01", ""), "LP000123.pdf");
        EXPECT_EQ(J->OutputFiles, "LP000123.pdf");
        if (std::string(C.Stat) == "3K") {
            // A finished job loses its outputs and spool data (KEEPATT and LOG off).
            EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Final/LP000123.pdf")));
            EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Final/LP000123.lpr")));
            EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Work/LP000123.lpr")));
        }
    }
}

// A notification mail never goes out empty: one whose markup, settings, tags
// and script gave it no subject and no text says what was stored; texts
// that were given stay as they are.
TEST(JdescKeep, ANotificationWithoutTextsSaysWhatWasStored) {
    struct TCase {
        const char* Name;
        const char* Sent;
        const char* Subject;
        const char* Body;
    };
    const TCase Cases[] = {
        {"no texts", "ADDRSUBTYPE=110\r\n", "Stored: LP000123.pdf",
         "Job LP000123 (QSYSPRT from alice) was stored as LP000123.pdf."},
        {"no texts, attached", "ADDRSUBTYPE=110\r\nALSOATTACH=1\r\n", "Stored: LP000123.pdf",
         "Job LP000123 (QSYSPRT from alice) was stored as LP000123.pdf.\r\nThe stored files are attached."},
        {"a subject given", "ADDRSUBTYPE=110\r\nMAILSUBJECT=Kept &N\r\n", "Kept LP000123.pdf", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJobBase B("[SMTP]\r\nSERVER=m\r\n[GENERAL]\r\nKEEPATT=0\r\n[LPD]\r\nLOG=0\r\n");
        B.Dir.Write("Queue/Work/LP000123.pdf", "pdf");
        std::string Text = Converted("*KEEP*a", DEST_KEEP, "[SENT]\r\n" + std::string(C.Sent));
        Text.replace(Text.find("FILE=QSYSPRT\r\n"), 14, "FILE=QSYSPRT\r\nUSER=alice\r\n");
        const auto J = Described<TJdescKeep>(B.Context, WorkCon(B, Text));
        ASSERT_TRUE(J->Locked);
        J->SetStoredFiles({"LP000123.pdf"}, J->StoreMain);
        J->WriteKeepResults();
        const TPinFile Moved(B.Dir.Path("Queue/Mail/LP000123.Con"));
        EXPECT_EQ(Moved.ReadString("SENT", "MAILSUBJECT", ""), C.Subject);
        TStringList Body;
        Moved.ReadLines(Body, "SENT", "MAILBODY", true);
        EXPECT_EQ(KvJoinLines(Body, "\r\n"), C.Body);
    }
}

// The sets file is reached as the set folder is, never through a link.
TEST(JdescKeep, SetsFileIsNeverWrittenThroughALink) {
    TJobBase B;
    const std::string Outside = B.Dir.Path("Outside");
    KvCreateFolders(Outside);
    WorkCon(B, Converted("*SET*Monthly", DEST_SET), "LP000001");
    std::filesystem::create_directory_symlink(Outside, KvBaseFolder(B.Dir.Root()).QueueHold() + "/Monthly");
    const auto Job = Described<TJdescKeep>(B.Context, B.Dir.Path("Queue/Work/LP000001.Con"));
    EXPECT_FALSE(Job->AppendToSetsFile({"a.pdf"}, Job->StoreMain));
    EXPECT_FALSE(KvFileExists(Outside + "/Sets.set"));
}

// Each base has an identity of its own that stays, from the first asking
// on (a base that has not stopped once has no Admin/ yet); a base folder
// copied elsewhere with its Admin/ makes a new one rather than share it.
TEST(JdescKeep, BaseIdentity) {
    KvTempDir A, B;
    bool Stored = false;
    const std::string IdA = TStorePlaces::BaseIdentity(KvBaseFolder(A.Root()), &Stored);
    EXPECT_TRUE(Stored);
    EXPECT_EQ(IdA.size(), 32u);
    EXPECT_TRUE(KvFileExists(A.Path("Admin/Identity.txt")));
    EXPECT_EQ(TStorePlaces::BaseIdentity(KvBaseFolder(A.Root())), IdA);
    const std::string IdB = TStorePlaces::BaseIdentity(KvBaseFolder(B.Root()));
    EXPECT_NE(IdB, IdA);
    KvCreateFolders(B.Path("Admin"));
    KvWriteFile(B.Path("Admin/Identity.txt"), *KvReadFile(A.Path("Admin/Identity.txt")));
    const std::string Copied = TStorePlaces::BaseIdentity(KvBaseFolder(B.Root()));
    EXPECT_NE(Copied, IdA);
    EXPECT_EQ(TStorePlaces::BaseIdentity(KvBaseFolder(B.Root())), Copied);
}

// Programs of one base that ask for its identity at its first start, at
// once (the service and a korvel-tool run), all get the same, the one that
// stays: the first made is never overwritten by another.
TEST(JdescKeep, BaseIdentityAskedAtOnceIsOne) {
    for (int Round = 0; Round < 20; ++Round) {
        KvTempDir Base;
        constexpr int Askers = 6;
        std::vector<std::string> Ids(Askers);
        std::latch Ready(Askers);
        std::vector<std::thread> Threads;
        for (int I = 0; I < Askers; ++I)
            Threads.emplace_back([&, I] {
                Ready.arrive_and_wait();
                Ids[I] = TStorePlaces::BaseIdentity(KvBaseFolder(Base.Root()));
            });
        for (auto& T : Threads)
            T.join();
        const std::string Stays = TStorePlaces::BaseIdentity(KvBaseFolder(Base.Root()));
        for (const std::string& Id : Ids)
            ASSERT_EQ(Id, Stays) << "round " << Round;
    }
}

// The identities the marks of a job's copies name are in its control file
// before anything is stored: a job received before jobs had identities gets
// one, each keep one of its own, and a keep taken up again after a stop
// finds the same. The keep's identity goes with the keep results; a job
// whose results were written is kept already, and is moved on as kept.
TEST(JdescKeep, IdentitiesOfTheJobAndTheKeep) {
    TJobBase B("[SMTP]\r\nSERVER=m\r\n");
    B.Dir.Write("Queue/Work/LP000123.pdf", "pdf");
    const std::string Con = WorkCon(B, Converted("*KEEP*a", DEST_KEEP));
    const auto Hex = [](const std::string& Text, size_t Size) {
        return Text.size() == Size && Text.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    std::string JobId, KeepId;
    {
        const auto J = Described<TJdescKeep>(B.Context, Con);
        ASSERT_TRUE(J->Locked);
        EXPECT_FALSE(J->KeptAlready);
        EXPECT_TRUE(Hex(J->JobId, 32)) << J->JobId;
        EXPECT_TRUE(Hex(J->KeepId, 16)) << J->KeepId;
        JobId = J->JobId;
        KeepId = J->KeepId;
    }
    const TPinFile Written(Con);
    EXPECT_EQ(Written.ReadString("WORK", "JOBID", ""), JobId);
    EXPECT_EQ(Written.ReadString("STORE", "KEEPID", ""), KeepId);
    {
        const auto Again = Described<TJdescKeep>(B.Context, Con);
        EXPECT_EQ(Again->JobId, JobId);
        EXPECT_EQ(Again->KeepId, KeepId);
        Again->SetStoredFiles({"LP000123.pdf"}, Again->StoreMain);
        Again->WriteKeepResults();
    }
    const TPinFile Kept(B.Dir.Path("Queue/Final/LP000123.Con"));
    EXPECT_EQ(Kept.ReadString("WORK", "JOBID", ""), JobId);
    EXPECT_FALSE(Kept.ValueExists("STORE", "KEEPID"));

    // Kept, and stopped before it was moved on: it goes on, as kept.
    const std::string Stopped =
        WorkCon(B,
                Converted(KvBaseFolder(B.Dir.Root()).Keep() + "/a", DEST_KEEP,
                          "EXISTS=1\r\nSAVED01=a.pdf\r\n[SENT]\r\nADDRSUBTYPE=110\r\n"),
                "LP000124");
    const auto J = Described<TJdescKeep>(B.Context, Stopped);
    EXPECT_EQ(J->ErrorCode, 0);
    EXPECT_TRUE(J->KeptAlready);
    EXPECT_FALSE(TPinFile(Stopped).ValueExists("STORE", "KEEPID"));
    J->MoveKeptJobOn();
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Mail/LP000124.Con")));
    EXPECT_EQ(J->OutputFiles, "a.pdf");
}

// What is kept is never lost: korvel-enginehost keeps received reports into
// a Keep/ that already holds files of the same names (a job of another base,
// or of this one before its job numbers started again), and a base whose
// Keep/ alone was restored names its new jobs after the ones it keeps.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestSupport.h"

namespace {

// A file that no conversion makes: what an older job left in Keep/.
const std::string Older = "%PDF-1.4 an older job's document";

// The job number of a job name "LPnnnnnn".
int NumberOf(const std::string& Job) { return std::stoi(Job.substr(2)); }

} // namespace

// The job's PDF goes where an older file of its name lies: the older file
// stays, under a numbered name, and the job's log says where it went.
TEST(KeptFilesHost, AnOlderFileOfTheNameIsKeptNumbered) {
    TConvBase B;
    const std::string Reports = B.Path("Keep/Reports");
    KvCreateFolders(Reports);
    KvWriteFile(Reports + "/LP000000.pdf", Older);
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Job = B.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP[0-9]{6})$");
    ASSERT_EQ(Job, "LP000000") << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    EXPECT_EQ(KvReadAll(Reports + "/LP000000_1.pdf"), Older);
    EXPECT_EQ(KvRun("qpdf", {"--check", Reports + "/LP000000.pdf"}).Status, 0);
    const std::string Log = KvReadAll(B.Path("Queue/Final/LP000000.Log"));
    EXPECT_NE(Log.find(Reports + "/LP000000.pdf was not kept by this job: it is kept as LP000000_1.pdf, and "
                                 "this job's copy takes its name.\r\n"),
              std::string::npos)
        << Log;
}

// A base whose queues are gone and whose Keep/ is restored (from a base
// that stopped, or from a copy taken while it ran) names its next job after
// every job it keeps, and no kept file is replaced.
TEST(KeptFilesHost, JobNumbersGoOnAfterKeepAloneIsRestored) {
    for (const int Signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(Signal == SIGTERM ? "stopped" : "killed");
        TConvBase Old;
        std::string Last;
        {
            THost Host(Old.Path(""), Old.Dir.Path("out.txt"));
            ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
            for (int I = 0; I < 3; ++I) {
                Old.Send("KEEPRPT:A", Old.Report("report037"));
                ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", static_cast<size_t>(I + 1))) << Host.Output();
            }
            Last = Host.Matches("^120 0 (LP[0-9]{6})$").back();
            const int Status = Host.Finish(Signal);
            if (Signal == SIGTERM) {
                EXPECT_EQ(Status, 0);
            }
        }
        TConvBase Restored;
        std::filesystem::copy(Old.Path("Keep"), Restored.Path("Keep"),
                              std::filesystem::copy_options::recursive);
        const auto Kept = KvListFolderFiles(Restored.Path("Keep/Reports"));
        ASSERT_EQ(Kept.size(), 3u);

        THost Host(Restored.Path(""), Restored.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const std::string Job = Restored.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP[0-9]{6})$");
        ASSERT_FALSE(Job.empty()) << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
        EXPECT_GT(NumberOf(Job), NumberOf(Last));
        for (const std::string& Name : Kept)
            EXPECT_EQ(KvReadAll(Restored.Path("Keep/Reports/" + Name)),
                      KvReadAll(Old.Path("Keep/Reports/" + Name)))
                << Name;
        EXPECT_EQ(KvListFolderFiles(Restored.Path("Keep/Reports")).size(), 4u);
    }
}

// A folder a user may change, below an allowed root or below Keep/, that was
// replaced with a link to a folder elsewhere is never stored through: the
// job fails with the link named, and the folder it points at keeps what it
// held.
TEST(KeptFilesHost, ALinkOnTheWayToTheStoreFolderFailsTheJob) {
    for (const bool InKeep : {false, true}) {
        SCOPED_TRACE(InKeep ? "keep folder below Keep/" : "user folder below a file root");
        KvTempDir Outside;
        Outside.Write("report1.pdf", Older);
        const std::string Roots = Outside.Root() + "-roots";
        KvCreateFolders(Roots);
        TConvBase B("[KEEP]\r\nFILEROOTS=" + Roots + "\r\n");
        B.Dir.Write("base/Markup/USERS.mku",
                    "[SMTP]\r\nDEFAULTADDRESS=" + Roots +
                        "/alice\r\n[KEEP]\r\nCREATEFOLDERS=1\r\n[PDF]\r\nSPECIALNAME=report1\r\n");
        B.Dir.Write("base/Markup/KEEPRPT.mku",
                    "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n[PDF]\r\nSPECIALNAME=report1\r\n");
        const std::string Link = InKeep ? B.Path("Keep/Reports") : Roots + "/alice";
        KvCreateFolders(B.Path("Keep"));
        std::filesystem::create_directory_symlink(Outside.Root(), Link);
        THost Host(B.Path(""), B.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        // The keep step's end: its event, its code and the job.
        const std::string End =
            B.SendAndWait(Host, InKeep ? "KEEPRPT:A" : "USERS:A", "report037", "^(1(19|20) [0-9]+ LP000000)");
        const std::string Out = Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
        std::filesystem::remove_all(Roots);
        EXPECT_EQ(End, "119 9991 LP000000") << Out;
        EXPECT_NE(Out.find(Link + " is a symbolic link"), std::string::npos) << Out;
        EXPECT_EQ(KvListFolderFiles(Outside.Root()), std::vector<std::string>{"report1.pdf"});
        EXPECT_TRUE(KvReadAll(Outside.Path("report1.pdf")) == Older) << Outside.Path("report1.pdf");
    }
}

// Documents C11 and C12 are kept into one folder, then document C1 twice,
// with the generation rule's empty prefix and one generation: C11.pdf and
// C12.pdf, which that rule alone would take for C1's generations, keep
// their documents, and the job's log says where C1's generation went.
TEST(KeptFilesHost, AnotherDocumentsFileIsNoGeneration) {
    TConvBase B;
    for (const std::string Doc : {"C1", "C11", "C12"})
        B.Dir.Write("base/Markup/" + Doc + ".mku",
                    "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Statements\r\n[PDF]\r\nSPECIALNAME=" + Doc +
                        "\r\n[KEEP]\r\nGENERATIONS=1\r\n");
    const std::string Folder = B.Path("Keep/Statements");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_EQ(B.SendAndWait(Host, "C11:A", "report1140", "^120 0 (LP000000)$"), "LP000000") << Host.Output();
    EXPECT_EQ(B.SendAndWait(Host, "C12:A", "report1140", "^120 0 (LP000001)$"), "LP000001") << Host.Output();
    const std::string C11 = KvReadAll(Folder + "/C11.pdf");
    const std::string C12 = KvReadAll(Folder + "/C12.pdf");
    EXPECT_EQ(B.SendAndWait(Host, "C1:A", "report037", "^120 0 (LP000002)$"), "LP000002") << Host.Output();
    const std::string C1 = KvReadAll(Folder + "/C1.pdf");
    EXPECT_EQ(B.SendAndWait(Host, "C1:A", "report037", "^120 0 (LP000003)$"), "LP000003") << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_TRUE(KvReadAll(Folder + "/C11.pdf") == C11) << Folder + "/C11.pdf";
    EXPECT_TRUE(KvReadAll(Folder + "/C12.pdf") == C12) << Folder + "/C12.pdf";
    EXPECT_TRUE(KvReadAll(Folder + "/C1_1.pdf") == C1) << Folder + "/C1_1.pdf";
    EXPECT_EQ(KvListFolderFiles(Folder).size(), 4u);
    const std::string Log = KvReadAll(B.Path("Queue/Final/LP000003.Log"));
    EXPECT_NE(Log.find("Generation " + Folder + "/C1.pdf of C1 cannot be renamed C11.pdf"), std::string::npos)
        << Log;
}

// Two bases that number their jobs alike keep into one allowed folder; the
// first base's job is then finished again (korvel-tool finish --rerun),
// after that base's first stop: it replaces its own copy, which the second
// base's job set aside, and the second base's document stays.
TEST(KeptFilesHost, ARerunInASharedFolderReplacesOnlyItsOwnCopy) {
    KvTempDir Shared;
    const std::string Root = Shared.Path("archive");
    KvCreateFolders(Root);
    TConvBase A("[KEEP]\r\nFILEROOTS=" + Root + "\r\n");
    TConvBase B("[KEEP]\r\nFILEROOTS=" + Root + "\r\n");
    for (TConvBase* Base : {&A, &B})
        Base->Dir.Write("base/Markup/SHARED.mku", "[SMTP]\r\nDEFAULTADDRESS=" + Root + "\r\n");
    const auto Keep = [](TConvBase& Base, const std::string& Report) {
        THost Host(Base.Path(""), Base.Dir.Path("out.txt"));
        EXPECT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        EXPECT_EQ(Base.SendAndWait(Host, "SHARED:A", Report, "^120 0 (LP000000)$"), "LP000000")
            << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
    };
    Keep(A, "report037");
    // The base's first clean stop as the service makes it: Admin/ holds its
    // statistics from then on. The base is the same base before and after.
    KvCreateFolders(A.Path("Admin"));
    Keep(B, "report1140");
    const std::string Theirs = KvReadAll(Root + "/LP000000.pdf");
    ASSERT_EQ(KvListFolderFiles(Root).size(), 2u);

    const KvRunResult Rerun =
        KvRunTool({"finish", A.Path("Queue/Final/LP000000.Con"), "--rerun", "--base", A.Path("")});
    ASSERT_EQ(Rerun.Status, 0) << Rerun.Out << Rerun.Err;
    THost Host(A.Path(""), A.Dir.Path("out2.txt"));
    ASSERT_TRUE(Host.WaitForCount("120 0 LP000000", 1)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_TRUE(KvReadAll(Root + "/LP000000.pdf") == Theirs) << Root + "/LP000000.pdf";
    EXPECT_EQ(KvListFolderFiles(Root).size(), 2u);
    EXPECT_EQ(KvRun("qpdf", {"--check", Root + "/LP000000_1.pdf"}).Status, 0);
}

// Keep/, Queue/ and an allowed root of the base may be links to folders the
// service trusts (an archive moved to another disk, a Keep/ two bases
// share): the job is kept where the link leads.
TEST(KeptFilesHost, KeepQueueAndAnAllowedRootMayBeLinks) {
    struct TLinkCase {
        const char* Name;
        std::string Link;   // the folder of the base that is a link to the same name on the other disk
        std::string Queue;  // where the job is sent
        std::string Stored; // where its document lies on the other disk
    };
    const TLinkCase Cases[] = {
        {"Keep/", "Keep", "KEEPRPT:A", "Keep/Reports/LP000000.pdf"},
        {"Queue/, with a set folder", "Queue", "MONTHLY:A", "Queue/Hold/Monthly/LP000000.pdf"},
        {"an allowed root", "Archive", "ARCHIVE:A", "Archive/LP000000.pdf"},
    };
    for (const TLinkCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Disk;
        TConvBase B("[KEEP]\r\nFILEROOTS=Archive\r\n");
        B.Dir.Write("base/Markup/MONTHLY.mku", "[SMTP]\r\nDEFAULTADDRESS=*SET*Monthly\r\n");
        B.Dir.Write("base/Markup/ARCHIVE.mku", "[SMTP]\r\nDEFAULTADDRESS=" + B.Path("Archive") + "\r\n");
        KvCreateFolders(Disk.Path(C.Link));
        std::filesystem::create_directory_symlink(Disk.Path(C.Link), B.Path(C.Link));
        THost Host(B.Path(""), B.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        EXPECT_EQ(B.SendAndWait(Host, C.Queue, "report037", "^(1(19|20) [0-9]+ LP000000)"), "120 0 LP000000")
            << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
        EXPECT_EQ(KvRun("qpdf", {"--check", Disk.Path(C.Stored)}).Status, 0) << Disk.Path(C.Stored);
    }
}

// Job numbers come round (past 999999, or start again once Queue/ and the
// mark Keep/.JobNumbers are lost): the new LP000000 and LP000001 are other
// jobs than the kept ones of those numbers, whose documents stay, numbered.
TEST(KeptFilesHost, JobNumbersThatComeRoundKeepTheOlderDocuments) {
    TConvBase B;
    const std::string Reports = B.Path("Keep/Reports");
    {
        THost Host(B.Path(""), B.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        EXPECT_EQ(B.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP000000)$"), "LP000000");
        EXPECT_EQ(B.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP000001)$"), "LP000001");
        EXPECT_EQ(Host.Stop(), 0);
    }
    const std::string Older0 = KvReadAll(Reports + "/LP000000.pdf");
    const std::string Older1 = KvReadAll(Reports + "/LP000001.pdf");
    // The purge took the two jobs' queue files; the numbers go on at the top.
    for (const std::string& Name : KvListFolderFiles(B.Path("Queue/Final")))
        std::filesystem::remove(B.Path("Queue/Final/" + Name));
    B.Dir.Write("base/Keep/.JobNumbers", "999999\n");

    THost Host(B.Path(""), B.Dir.Path("out2.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    for (const std::string Job : {"LP999999", "LP000000", "LP000001"})
        EXPECT_EQ(B.SendAndWait(Host, "KEEPRPT:A", "report1140", "^120 0 (" + Job + ")$"), Job)
            << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_TRUE(KvReadAll(Reports + "/LP000000_1.pdf") == Older0);
    EXPECT_TRUE(KvReadAll(Reports + "/LP000001_1.pdf") == Older1);
    for (const char* Kept : {"LP999999.pdf", "LP000000.pdf", "LP000001.pdf"})
        EXPECT_EQ(KvRun("qpdf", {"--check", Reports + "/" + Kept}).Status, 0) << Kept;
    EXPECT_TRUE(KvReadAll(Reports + "/LP000000.pdf") != Older0);
    EXPECT_EQ(KvListFolderFiles(Reports).size(), 5u);
}

// The service stopped after a job's keep results were written and before
// the job was moved on: at the next start it is moved on, and its document,
// kept under a document name, is kept once, with no generation of itself.
TEST(KeptFilesHost, AJobKeptBeforeTheServiceStoppedIsKeptOnce) {
    TConvBase B;
    B.Dir.Write("base/Markup/DOC.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Docs\r\n[PDF]\r\nSPECIALNAME=report\r\n");
    {
        THost Host(B.Path(""), B.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        EXPECT_EQ(B.SendAndWait(Host, "DOC:A", "report037", "^120 0 (LP000000)$"), "LP000000");
        EXPECT_EQ(Host.Stop(), 0);
    }
    // Where the job stood when the service stopped: in Queue/Work, kept.
    for (const std::string& Name : KvListFolderFiles(B.Path("Queue/Final")))
        std::filesystem::rename(B.Path("Queue/Final/" + Name), B.Path("Queue/Work/" + Name));
    THost Host(B.Path(""), B.Dir.Path("out2.txt"));
    ASSERT_TRUE(Host.WaitForCount("120 0 LP000000", 1)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_EQ(KvListFolderFiles(B.Path("Keep/Docs")), std::vector<std::string>{"report.pdf"});
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/LP000000.Con")));
    const std::string Log = KvReadAll(B.Path("Queue/Final/LP000000.Log"));
    EXPECT_NE(Log.find("The job was kept into " + B.Path("Keep/Docs") +
                       " before the service stopped; it is moved on, not kept again."),
              std::string::npos)
        << Log;
}

// An allowed root inside a user's own folder serves while that user leaves
// its path alone. Once the user moves a folder on the way aside and puts a
// link in its place, leading to the base's own archive, a job to that root
// (here with one generation of its document, and a user log there) fails
// with 9991 naming the link: the archived statement of the same name stays
// as it was, and nothing is written where the link leads.
TEST(KeptFilesHost, ALinkAUserPutsAboveAnAllowedRootFailsTheJob) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    const TTestAccount Bob("kvbob" + Suffix, "");
    if (!Bob.Made())
        GTEST_SKIP() << "no test account can be made here (the test needs root)";
    KvTempDir Users;
    const std::string Home = Users.Path("bobhome");
    const std::string Root = Home + "/x/Archive";
    TConvBase B("[KEEP]\r\nFILEROOTS=" + Root + "\r\n");
    // The user may pass through to its home, and to the base's archive.
    for (const std::string& Folder : {Users.Root(), B.Dir.Root()})
        ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
    // The user's home and the folder in it are the user's; the allowed root
    // is the administrator's, as the guide has it made.
    KvCreateFolders(Root);
    for (const std::string& Folder : {Home, Home + "/x"}) {
        ASSERT_EQ(::chown(Folder.c_str(), Bob.Uid(), Bob.Gid()), 0);
        ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
    }
    // The base keeps statement C1 in Keep/Archive; the user's queue keeps
    // document C1 into the allowed root, one generation, and a user log.
    B.Dir.Write("base/Markup/STATEMENT.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Archive\r\n[PDF]\r\nSPECIALNAME=C1\r\n");
    B.Dir.Write("base/Markup/USERS.mku",
                "[SMTP]\r\nDEFAULTADDRESS=" + Root +
                    "\r\n[PDF]\r\nSPECIALNAME=C1\r\n[KEEP]\r\nGENERATIONS=1\r\nCREATEFOLDERS=1\r\n"
                    "[OTHER]\r\nUSERLOGNAME=" +
                    Root + "/&J.Con\r\n");
    const std::string Archive = B.Path("Keep/Archive");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_EQ(B.SendAndWait(Host, "STATEMENT:A", "report037", "^(1(19|20) [0-9]+ LP000000)"),
              "120 0 LP000000")
        << Host.Output();
    // While the user leaves the path alone, the root serves.
    EXPECT_EQ(B.SendAndWait(Host, "USERS:A", "report1140", "^(1(19|20) [0-9]+ LP000001)"), "120 0 LP000001")
        << Host.Output();
    EXPECT_TRUE(KvFileExists(Root + "/C1.pdf"));
    EXPECT_TRUE(KvFileExists(Root + "/LP000001.Con"));
    const std::string Statement = KvReadAll(Archive + "/C1.pdf");

    // The user, once, without any race.
    const std::vector<std::string> Swap = {"sh", "-c", "cd \"$0\" && mv x x.old && ln -s \"$1\" x", Home,
                                           B.Path("Keep")};
    std::vector<std::string> Args = Bob.AsAccount();
    Args.insert(Args.end(), Swap.begin(), Swap.end());
    const KvRunResult Swapped = KvRun("setpriv", Args);
    ASSERT_EQ(Swapped.Status, 0) << Swapped.Err;

    const std::string End = B.SendAndWait(Host, "USERS:A", "report1140", "^(1(19|20) [0-9]+ LP000002)");
    const std::string Out = Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_EQ(End, "119 9991 LP000002") << Out;
    EXPECT_NE(Out.find(Home + "/x is a link that belongs to the account " + Bob.Name()), std::string::npos)
        << Out;
    EXPECT_EQ(KvListFolderFiles(Archive), std::vector<std::string>{"C1.pdf"});
    EXPECT_TRUE(KvReadAll(Archive + "/C1.pdf") == Statement) << Archive + "/C1.pdf";
}

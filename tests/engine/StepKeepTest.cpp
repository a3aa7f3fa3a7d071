#include "engine/steps/StepKeep.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "platform/KvXattr.h"
#include "settings/Addresses.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> SortedFiles(const std::string& Folder) {
    auto Names = KvListFolderFiles(Folder);
    std::sort(Names.begin(), Names.end());
    return Names;
}

// The mark an earlier job of base "base" gave its copy of document Doc.
std::string EarlierMark(const std::string& Doc) { return "base/LP000000.0a0a.k0/" + Doc; }

// The mark Mark (in either form) names document Doc of the base "base".
bool MarkedFor(const std::optional<std::string>& Mark, const std::string& Doc) {
    const auto Read = Mark ? TKeepMark::Read(*Mark) : std::nullopt;
    return Read && Read->SameDocument(*TKeepMark::Read(EarlierMark(Doc)));
}

// A store folder with the given files (each holds its own name, unmarked)
// and one job file to keep, <job>.pdf holding "new".
struct TKeepFixture {
    KvTempDir Dir;
    std::string Store;
    std::string JobPdf;
    explicit TKeepFixture(const std::vector<std::string>& Existing) {
        Store = Dir.Path("Keep/Reports");
        KvCreateFolders(Store);
        for (const auto& Name : Existing)
            Dir.Write("Keep/Reports/" + Name, Name);
        KvCreateFolders(Dir.Path("Queue/Work"));
        JobPdf = Dir.Write("Queue/Work/LP000001.pdf", "new");
    }
    // Gives the file Name of the store folder the mark Mark.
    void Mark(const std::string& Name, const std::string& Mark) const {
        ASSERT_TRUE(KvSetUserAttribute(Store + "/" + Name, KvKeptMark, Mark).Ok()) << Name;
    }
    std::optional<std::string> MarkOf(const std::string& Name) const {
        return KvGetUserAttribute(Store + "/" + Name, KvKeptMark);
    }
    TKeepRequest Request() const {
        TKeepRequest R;
        R.StoreType = DEST_KEEP;
        R.Main = Store;
        R.Root = Dir.Path("Keep");
        R.DocName = "Report";
        R.GenPrefix = "_";
        R.Files = {JobPdf};
        R.BaseId = "base";
        R.JobName = "LP000001";
        R.JobId = "job1";
        R.KeepId = "keep1";
        return R;
    }
};

struct GenerationCase {
    const char* Name;
    std::vector<std::string> Existing; // copies of Report kept before, marked for it
    bool RenameLatest;
    int Generations;
    int StoreType;
    std::string NewCopy;                                    // the file that holds "new"
    std::vector<std::string> After;                         // the folder afterwards
    std::vector<std::pair<std::string, std::string>> Moved; // file -> old content
};

// clang-format off
const GenerationCase GenerationCases[] = {
    {"no files yet", {}, true, 999, DEST_KEEP, "Report.pdf", {"Report.pdf"}, {}},
    {"rename latest numbers the new copy", {"Report.pdf", "Report_1.pdf"}, true, 999, DEST_KEEP,
     "Report_2.pdf", {"Report.pdf", "Report_1.pdf", "Report_2.pdf"},
     {{"Report.pdf", "Report.pdf"}, {"Report_1.pdf", "Report_1.pdf"}}},
    {"rename latest at the limit replaces the newest",
     {"Report.pdf", "Report_1.pdf", "Report_2.pdf"}, true, 2, DEST_KEEP, "Report_2.pdf",
     {"Report.pdf", "Report_1.pdf", "Report_2.pdf"},
     {{"Report.pdf", "Report.pdf"}, {"Report_1.pdf", "Report_1.pdf"}}},
    {"shift moves every generation up", {"Report.pdf", "Report_1.pdf", "Report_2.pdf"}, false, 2,
     DEST_KEEP, "Report.pdf", {"Report.pdf", "Report_1.pdf", "Report_2.pdf"},
     {{"Report_1.pdf", "Report.pdf"}, {"Report_2.pdf", "Report_1.pdf"}}},
    {"shift stops below a gap", {"Report.pdf", "Report_1.pdf", "Report_5.pdf"}, false, 999,
     DEST_KEEP, "Report.pdf", {"Report.pdf", "Report_1.pdf", "Report_2.pdf", "Report_5.pdf"},
     {{"Report_1.pdf", "Report.pdf"}, {"Report_2.pdf", "Report_1.pdf"}, {"Report_5.pdf", "Report_5.pdf"}}},
    {"a set always numbers the newest copy", {"Report.pdf"}, false, 1, DEST_SET, "Report_1.pdf",
     {"Report.pdf", "Report_1.pdf"}, {{"Report.pdf", "Report.pdf"}}},
    {"digits without prefix count", {"Report.pdf", "Report2023.pdf"}, true, 99999, DEST_KEEP, "Report_2024.pdf",
     {"Report.pdf", "Report2023.pdf", "Report_2024.pdf"}, {}},
    {"a copy set aside counts", {"Report.pdf", "Report_1.pdf", "Report_1_1.pdf"}, true, 2,
     DEST_KEEP, "Report_2.pdf", {"Report.pdf", "Report_1.pdf", "Report_2.pdf"},
     {{"Report.pdf", "Report.pdf"}, {"Report_1.pdf", "Report_1.pdf"}}},
};
// clang-format on

TEST(StepKeep, Generations) {
    for (const auto& C : GenerationCases) {
        SCOPED_TRACE(C.Name);
        TKeepFixture F(C.Existing);
        for (const auto& Name : C.Existing)
            F.Mark(Name, EarlierMark("Report"));
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.RenameLatest = C.RenameLatest;
        R.Generations = C.Generations;
        R.StoreType = C.StoreType;
        EXPECT_EQ(Step.KeepJob(R).Stored, std::vector<std::string>{C.NewCopy});
        EXPECT_EQ(SortedFiles(F.Store), C.After);
        EXPECT_EQ(KvReadAll(F.Store + "/" + C.NewCopy), "new");
        for (const auto& [File, Content] : C.Moved)
            EXPECT_EQ(KvReadAll(F.Store + "/" + File), Content) << File;
    }
}

TEST(StepKeep, GenerationNames) {
    KvTempDir Dir;
    const KvStoreFolder Folder = KvStoreFolder::Open(Dir.Root(), Dir.Root(), Dir.Root(), false);
    TListKeep List(Folder, "Report", "_");
    struct NameCase {
        const char* Name;
        int Generation;
    };
    const NameCase Cases[] = {
        {"Report_1", 1},         {"Report2023", 2023}, {"Report_10000", 10000},
        {"Report_10001", 10001}, {"Report_", 10001},   {"Report_x1", 10001},
        {"report_1", 10001},     {"Repo", 10001},      {"Report_99999999999999", 10001},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(List.ParseGeneration(C.Name), C.Generation) << C.Name;
    // Names a copy can have: a generation's, or one set aside after it.
    const std::pair<const char*, bool> Copies[] = {
        {"Report", true},       {"Report_3", true},  {"Report_3_1", true},  {"Report_1", true},
        {"Report7_2", true},    {"Report_", false},  {"Report_old", false}, {"Report_old1", false},
        {"Report_3-v1", false}, {"report_1", false},
    };
    for (const auto& [Name, Copy] : Copies)
        EXPECT_EQ(List.MayBeCopy(Name), Copy) << Name;
}

// Document "Bericht-Müller": its name as a text (Windows-1252), and as the
// file system names it (UTF-8). An earlier version named its copies by the
// text's own bytes; their marks name the document as the text.
const std::string DocAnsi = "Bericht-M\xFC"
                            "ller";
const std::string DocUtf8 = "Bericht-M\xC3\xBC"
                            "ller";

struct TEarlierNamesCase {
    const char* Name;
    bool RenameLatest;
    std::vector<std::string> Marked;   // copies of the document kept before, marked for it
    std::vector<std::string> Unmarked; // files of its names that are nobody's
    std::string NewCopy;
    std::vector<std::string> After;
    std::vector<std::pair<std::string, std::string>> Moved; // file -> old content
    std::string Log;                                        // the first line of the job's log
};

// Copies kept under names an earlier version gave in Windows-1252 bytes are
// the document's generations as copies named in UTF-8 are: the names are
// compared as one, GENERATIONS counts them all and deletes or moves the
// right ones, a file of such a name without a mark stays, the new copy and
// every copy moved are named in UTF-8, and the log names them as texts.
TEST(StepKeep, CopiesAnEarlierBuildNamedInWindows1252AreGenerations) {
    const std::string A = DocAnsi, U = DocUtf8;
    // clang-format off
    const TEarlierNamesCase Cases[] = {
        {"rename latest at the limit", true,
         {A + ".pdf", A + "_1.pdf", A + "_2.pdf"}, {A + "_9.pdf"}, U + "_2.pdf",
         {U + "_2.pdf", A + ".pdf", A + "_1.pdf", A + "_9.pdf"},
         {{A + ".pdf", A + ".pdf"}, {A + "_1.pdf", A + "_1.pdf"}, {A + "_9.pdf", A + "_9.pdf"}},
         "/" + A + "_2.pdf of " + A + " is deleted: at most 2 generations are kept."},
        {"shift, a copy of each naming", false,
         {A + ".pdf", A + "_1.pdf", U + "_2.pdf"}, {A + "_9.pdf"}, U + ".pdf",
         {U + ".pdf", U + "_1.pdf", U + "_2.pdf", A + "_9.pdf"},
         {{U + "_1.pdf", A + ".pdf"}, {U + "_2.pdf", A + "_1.pdf"}},
         "/" + A + "_2.pdf of " + A + " is deleted: at most 2 generations are kept."},
    };
    // clang-format on
    for (const TEarlierNamesCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::string> Existing = C.Marked;
        Existing.insert(Existing.end(), C.Unmarked.begin(), C.Unmarked.end());
        TKeepFixture F(Existing);
        for (const std::string& Name : C.Marked)
            F.Mark(Name, EarlierMark(DocAnsi));
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.DocName = DocAnsi;
        R.RenameLatest = C.RenameLatest;
        R.Generations = 2;
        const TKeepResult Kept = Step.KeepJob(R);
        EXPECT_EQ(Kept.Stored, std::vector<std::string>{C.NewCopy});
        EXPECT_EQ(SortedFiles(F.Store), C.After);
        EXPECT_EQ(KvReadAll(F.Store + "/" + C.NewCopy), "new");
        for (const auto& [File, Content] : C.Moved)
            EXPECT_EQ(KvReadAll(F.Store + "/" + File), Content) << File;
        ASSERT_FALSE(Kept.Log.empty());
        EXPECT_EQ(Kept.Log[0], "Generation " + F.Store + C.Log);
    }
}

// A generation prefix beyond ASCII (a text, "§" here) stands in the names
// of the copies, and of a file set aside, in UTF-8; the log names them as
// texts.
TEST(StepKeep, AGenerationPrefixBeyondAsciiIsNamedInUtf8) {
    TKeepFixture F({"Report.pdf"});
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    R.GenPrefix = "\xA7";
    const TKeepResult First = Step.KeepJob(R);
    EXPECT_EQ(First.Stored, std::vector<std::string>{"Report.pdf"});
    EXPECT_EQ(KvReadAll(F.Store + "/Report\xC2\xA7"
                                  "1.pdf"),
              "Report.pdf");
    ASSERT_EQ(First.Log.size(), 1u);
    EXPECT_EQ(First.Log[0], F.Store + "/Report.pdf was not kept by this job: it is kept as Report\xA7"
                                      "1.pdf, and this job's copy takes its name.");
    // The next copy is numbered after it, the set-aside file being no
    // generation.
    R.JobName = "LP000002";
    R.KeepId = "keep2";
    EXPECT_EQ(Step.KeepJob(R).Stored, std::vector<std::string>{"Report\xC2\xA7"
                                                               "2.pdf"});
    EXPECT_EQ(SortedFiles(F.Store).size(), 3u);
}

// Without a document name a copy keeps the job file's name. A file of that
// name the job did not keep itself (unmarked, or marked for another job: of
// another base, or of this one before its numbers came round) is kept under
// the first free numbered name and the log is told; the job's own earlier
// copy (this base, this job's identity) is replaced.
TEST(StepKeep, ACopyTakesTheNameOfNoFileAnotherJobKept) {
    struct TakenCase {
        const char* Name;
        std::vector<std::string> Existing;
        std::string ExistingMark; // of LP000001.pdf; empty: none
        std::string GenPrefix;
        std::vector<std::string> After; // the folder afterwards; LP000001.pdf holds "new"
        std::string Older;              // where the older LP000001.pdf is now; empty: replaced
    };
    // clang-format off
    const TakenCase Cases[] = {
        {"a file without a mark is numbered", {"LP000001.pdf"}, "", "",
         {"LP000001.pdf", "LP000001_1.pdf"}, "LP000001_1.pdf"},
        {"numbered names taken are passed over", {"LP000001.pdf", "LP000001_1.pdf"}, "", "",
         {"LP000001.pdf", "LP000001_1.pdf", "LP000001_2.pdf"}, "LP000001_2.pdf"},
        {"the generation prefix numbers it", {"LP000001.pdf"}, "", "-v",
         {"LP000001-v1.pdf", "LP000001.pdf"}, "LP000001-v1.pdf"},
        {"an earlier job of the number", {"LP000001.pdf"}, "base/LP000001.job0.k0/", "",
         {"LP000001.pdf", "LP000001_1.pdf"}, "LP000001_1.pdf"},
        {"a mark that names the number alone", {"LP000001.pdf"}, "base/LP000001/", "",
         {"LP000001.pdf", "LP000001_1.pdf"}, "LP000001_1.pdf"},
        {"the job of another base", {"LP000001.pdf"}, "other/LP000001.job1.k0/", "",
         {"LP000001.pdf", "LP000001_1.pdf"}, "LP000001_1.pdf"},
        {"the job's own earlier copy is replaced", {"LP000001.pdf"}, "base/LP000001.job1.k0/", "",
         {"LP000001.pdf"}, ""},
        {"a free name is simply taken", {"LP000002.pdf"}, "", "",
         {"LP000001.pdf", "LP000002.pdf"}, ""},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TKeepFixture F(C.Existing);
        if (!C.ExistingMark.empty())
            F.Mark("LP000001.pdf", C.ExistingMark);
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.DocName.clear();
        R.GenPrefix = C.GenPrefix;
        const TKeepResult Kept = Step.KeepJob(R);
        EXPECT_EQ(Kept.Stored, std::vector<std::string>{"LP000001.pdf"});
        EXPECT_EQ(SortedFiles(F.Store), C.After);
        EXPECT_EQ(KvReadAll(F.Store + "/LP000001.pdf"), "new");
        // The copy's mark names this base, job and keep, and no document,
        // in 30 bytes.
        const auto Mark = F.MarkOf("LP000001.pdf");
        ASSERT_TRUE(Mark);
        EXPECT_LE(Mark->size(), 30u) << *Mark;
        EXPECT_EQ(TKeepMark::Read(*Mark), TKeepMark::Read("base/LP000001.job1.keep1/")) << *Mark;
        if (C.Older.empty()) {
            EXPECT_THAT(Kept.Log, testing::Not(testing::Contains(testing::HasSubstr("was not kept"))));
            continue;
        }
        EXPECT_EQ(KvReadAll(F.Store + "/" + C.Older), "LP000001.pdf");
        EXPECT_EQ(Kept.Log, std::vector<std::string>{F.Store +
                                                     "/LP000001.pdf was not kept by this job: it "
                                                     "is kept as " +
                                                     C.Older + ", and this job's copy takes its name."});
    }
}

// A link or a pipe put where a copy goes is set aside like a file, never
// written through or waited on.
TEST(StepKeep, ALinkOrPipeWhereACopyGoesIsSetAside) {
    for (const bool Pipe : {true, false}) {
        SCOPED_TRACE(Pipe ? "pipe" : "link");
        TKeepFixture F({});
        const std::string Victim = F.Dir.Write("victim", "victim");
        const std::string Target = F.Store + "/LP000001.pdf";
        if (Pipe)
            ASSERT_EQ(KvRun("mkfifo", {Target}).Status, 0);
        else
            std::filesystem::create_symlink(Victim, Target);
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.DocName.clear();
        const TKeepResult Kept = Step.KeepJob(R);
        EXPECT_EQ(Kept.Log.size(), 1u);
        EXPECT_EQ(KvReadAll(Target), "new");
        EXPECT_EQ(KvReadAll(Victim), "victim");
        const auto Aside = std::filesystem::symlink_status(F.Store + "/LP000001_1.pdf").type();
        EXPECT_EQ(Aside, Pipe ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    }
}

// A store folder is reached without following a link: a user folder below
// an allowed root, or a keep folder below Keep/, that a user replaced with a
// link to a folder elsewhere fails the job, the link named, and what it
// points at stays as it was.
TEST(StepKeep, ALinkOnTheWayToTheStoreFolderFailsTheJob) {
    struct LinkCase {
        const char* Name;
        int StoreType;
        bool CreateFolders;
        std::string Root; // below the fixture's folder
        std::string Main; // the store folder, below the fixture's folder
        std::string Link; // the level that is a link to Outside
        int Code;
    };
    // clang-format off
    const LinkCase Cases[] = {
        {"user folder below a file root", DEST_FILE, true, "Roots", "Roots/alice", "Roots/alice", 9991},
        {"a level further down", DEST_FILE, true, "Roots", "Roots/alice/2024/q1", "Roots/alice/2024", 9991},
        {"without creating folders", DEST_FILE, false, "Roots", "Roots/alice", "Roots/alice", 9992},
        {"keep folder below Keep/", DEST_KEEP, true, "Keep", "Keep/Sales", "Keep/Sales", 9991},
        {"a level between the start and the root", DEST_KEEP, true, "Keep", "Keep/Sales", "Keep", 9991},
        {"set folder", DEST_SET, true, "Queue/Hold", "Queue/Hold/Monthly", "Queue/Hold/Monthly", 9991},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TKeepFixture F({});
        const std::string Outside = F.Dir.Path("Outside");
        KvCreateFolders(Outside);
        F.Dir.Write("Outside/report1.pdf", "theirs");
        KvCreateFolders(F.Dir.Path(C.Root));
        std::filesystem::remove_all(F.Dir.Path(C.Link));
        KvCreateFolders(KvFolderOf(F.Dir.Path(C.Link)));
        std::filesystem::create_directory_symlink(Outside, F.Dir.Path(C.Link));
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.StoreType = C.StoreType;
        R.CreateFolders = C.CreateFolders;
        R.Start = F.Dir.Root();
        R.Root = F.Dir.Path(C.Root);
        R.Main = F.Dir.Path(C.Main);
        R.DocName = "report";
        R.GenPrefix.clear();
        R.BaseId = "base";
        R.JobName = "LP000001";
        EXPECT_THAT(
            [&] { Step.KeepJob(R); },
            FailsWith(C.Code, F.Dir.Path(C.Link) +
                                  " is a symbolic link, which a store folder is never reached through"));
        EXPECT_EQ(SortedFiles(Outside), std::vector<std::string>{"report1.pdf"});
        EXPECT_EQ(KvReadAll(Outside + "/report1.pdf"), "theirs");
        EXPECT_TRUE(KvListSubfolders(Outside).empty());
    }
}

// A store folder whose start outsiders could change is refused before
// anything is tried there: the job's text is the reason, with the mend,
// and no system error in front of it.
TEST(StepKeep, AnUntrustedStartFailsTheJobWithItsReasonFirst) {
    const struct {
        const char* Name;
        bool CreateFolders;
        int Code;
    } Cases[] = {
        {"creating the levels", true, ErrKeepCreateFolder},
        {"without creating them", false, ErrKeepFolderNotWritable},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TKeepFixture F({});
        const std::string Root = F.Dir.Path("Roots");
        KvCreateFolders(Root + "/alice");
        ASSERT_EQ(::chmod(Root.c_str(), 0777), 0);
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.StoreType = DEST_FILE;
        R.CreateFolders = C.CreateFolders;
        R.Root = Root;
        R.Main = Root + "/alice";
        EXPECT_THAT([&] { Step.KeepJob(R); },
                    FailsWith(C.Code, Root +
                                          " may be written by every account (mode 0777): any account could "
                                          "change where kept documents go. No document is kept there until "
                                          "that is mended: chmod o-w " +
                                          Root));
        EXPECT_TRUE(SortedFiles(Root + "/alice").empty());
    }
}

// Keeping document C1 twice beside the documents C11 and C12, which the
// generation rule without a prefix would take for C1's generations 11 and
// 12: their marks name their own documents, so both keep what they hold,
// and the log says where C1's generation went.
TEST(StepKeep, AnotherDocumentsFileIsNoGeneration) {
    for (const bool RenameLatest : {false, true}) {
        SCOPED_TRACE(RenameLatest ? "rename latest" : "shift");
        TKeepFixture F({});
        TStepKeep Step(F.Dir.Root());
        const auto Keep = [&](const std::string& Job, const std::string& Doc, const std::string& Text) {
            TKeepRequest R = F.Request();
            R.BaseId = "base";
            R.JobName = Job;
            R.DocName = Doc;
            R.GenPrefix.clear();
            R.Generations = 1;
            R.RenameLatest = RenameLatest;
            R.Files = {F.Dir.Write("Queue/Work/" + Job + ".pdf", Text)};
            return Step.KeepJob(R);
        };
        Keep("LP000001", "C11", "statement C11");
        Keep("LP000002", "C12", "statement C12");
        Keep("LP000003", "C1", "C1 first");
        const TKeepResult Second = Keep("LP000004", "C1", "C1 second");
        EXPECT_EQ(KvReadAll(F.Store + "/C11.pdf"), "statement C11");
        EXPECT_EQ(KvReadAll(F.Store + "/C12.pdf"), "statement C12");
        ASSERT_EQ(Second.Log.size(), 1u);
        if (RenameLatest) {
            // The first copy stays; the new one takes the next free number.
            EXPECT_EQ(Second.Stored, std::vector<std::string>{"C13.pdf"});
            EXPECT_EQ(KvReadAll(F.Store + "/C1.pdf"), "C1 first");
            EXPECT_EQ(KvReadAll(F.Store + "/C13.pdf"), "C1 second");
            EXPECT_EQ(Second.Log[0], F.Store +
                                         "/C11.* is no generation of C1: the new copy takes the next free "
                                         "number, C13.");
        } else {
            // The first copy cannot become C11.pdf and is kept under a free name.
            EXPECT_EQ(Second.Stored, std::vector<std::string>{"C1.pdf"});
            EXPECT_EQ(KvReadAll(F.Store + "/C1.pdf"), "C1 second");
            EXPECT_EQ(KvReadAll(F.Store + "/C1_1.pdf"), "C1 first");
            EXPECT_EQ(Second.Log[0], "Generation " + F.Store +
                                         "/C1.pdf of C1 cannot be renamed C11.pdf, a name a file that is no "
                                         "generation of C1 has: it is kept as C1_1.pdf.");
        }
        EXPECT_EQ(SortedFiles(F.Store).size(), 4u);
    }
}

// An archive restored with cp -r (or kept before marks, or by another
// program) holds files without marks: C11, C12 and a user's C13.txt beside
// document C1 are nobody's generations, so keeping C1 twice with one
// generation, with or without the guide's prefix, in either numbering,
// leaves them as they were.
TEST(StepKeep, FilesWithoutAMarkAreNeverDeletedOrReplaced) {
    for (const std::string Prefix : {"", "-v"})
        for (const bool RenameLatest : {false, true}) {
            SCOPED_TRACE("prefix '" + Prefix + (RenameLatest ? "', rename latest" : "', shift"));
            TKeepFixture F({});
            TStepKeep Step(F.Dir.Root());
            const auto Keep = [&](const std::string& Folder, const std::string& Job, const std::string& Doc) {
                TKeepRequest R = F.Request();
                R.Main = F.Dir.Path("Keep/" + Folder);
                R.JobName = Job;
                R.DocName = Doc;
                R.GenPrefix = Prefix;
                R.Generations = 1;
                R.RenameLatest = RenameLatest;
                R.Files = {F.Dir.Write("Queue/Work/" + Job + ".pdf", Doc + " of " + Job)};
                return Step.KeepJob(R);
            };
            Keep("Old", "LP000001", "C11");
            Keep("Old", "LP000002", "C12");
            std::filesystem::remove_all(F.Store);
            const KvRunResult Copied = KvRun("cp", {"-r", F.Dir.Path("Keep/Old"), F.Store});
            ASSERT_EQ(Copied.Status, 0) << Copied.Err;
            ASSERT_EQ(F.MarkOf("C11.pdf"), std::nullopt);
            F.Dir.Write("Keep/Reports/C13.txt", "the user's own");
            Keep("Reports", "LP000003", "C1");
            Keep("Reports", "LP000004", "C1");
            EXPECT_EQ(KvReadAll(F.Store + "/C11.pdf"), "C11 of LP000001");
            EXPECT_EQ(KvReadAll(F.Store + "/C12.pdf"), "C12 of LP000002");
            EXPECT_EQ(KvReadAll(F.Store + "/C13.txt"), "the user's own");
            EXPECT_EQ(SortedFiles(F.Store).size(), 5u);
        }
}

// Only this base's marks count, and only on files the service trusts: a
// mark names its base in the open, and any account may write the mark of
// a file of its own. Report.pdf and Report_1.pdf marked by a made-up base,
// or marked as this base's own on a file of another account or one every
// account may write, are no generations: keeping Report with one
// generation deletes neither. Marks this base's earlier build made on its
// own files still count.
TEST(StepKeep, OnlyThisBasesMarksOnFilesItTrustsCountAsGenerations) {
    struct TCase {
        const char* Name;
        std::string Mark;
        unsigned Owner; // 0: root
        unsigned Mode;
        bool Counted;
    };
    const TCase Cases[] = {
        {"a made-up base's mark of an earlier build", "other/LP000000.0a0a.k0/Report", 0, 0660, false},
        {"a made-up base's mark", TKeepMark::Of("other", "LP000000", "0a0a", "k0", "Report").Text(), 0, 0660,
         false},
        {"this base's mark on another account's file", EarlierMark("Report"), 65534, 0660, false},
        {"this base's mark on a file every account may write", EarlierMark("Report"), 0, 0666, false},
        {"this base's mark of an earlier build", EarlierMark("Report"), 0, 0660, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Owner != 0 && ::geteuid() != 0)
            continue; // only root gives a file to another account
        TKeepFixture F({"Report.pdf", "Report_1.pdf"});
        for (const std::string Name : {"Report.pdf", "Report_1.pdf"}) {
            F.Mark(Name, C.Mark);
            ASSERT_EQ(::chown((F.Store + "/" + Name).c_str(), C.Owner, C.Owner), 0);
            ASSERT_EQ(::chmod((F.Store + "/" + Name).c_str(), C.Mode), 0);
        }
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.RenameLatest = false;
        R.Generations = 1;
        Step.KeepJob(R);
        EXPECT_EQ(KvReadAll(F.Store + "/Report.pdf"), "new");
        std::vector<std::string> Kept;
        for (const std::string& Name : SortedFiles(F.Store))
            Kept.push_back(KvReadAll(F.Store + "/" + Name));
        std::sort(Kept.begin(), Kept.end());
        if (C.Counted) {
            // The shift: Report_1.pdf goes, Report.pdf becomes it.
            EXPECT_EQ(Kept, (std::vector<std::string>{"Report.pdf", "new"}));
        } else {
            EXPECT_EQ(Kept, (std::vector<std::string>{"Report.pdf", "Report_1.pdf", "new"}));
        }
    }
}

// GENERATIONS bounds every copy marked for the document, those kept under
// numbered names because another document's file had the generation's name
// too: five keeps of C1 beside C11 with one generation leave two copies of
// C1, the newest two.
TEST(StepKeep, GenerationsBoundEveryCopyOfTheDocument) {
    for (const bool RenameLatest : {false, true}) {
        SCOPED_TRACE(RenameLatest ? "rename latest" : "shift");
        TKeepFixture F({});
        TStepKeep Step(F.Dir.Root());
        const auto Keep = [&](const std::string& Job, const std::string& Doc) {
            TKeepRequest R = F.Request();
            R.JobName = Job;
            R.DocName = Doc;
            R.GenPrefix.clear();
            R.Generations = 1;
            R.RenameLatest = RenameLatest;
            R.Files = {F.Dir.Write("Queue/Work/" + Job + ".pdf", Job)};
            return Step.KeepJob(R);
        };
        Keep("LP000010", "C11");
        for (int Job = 1; Job <= 5; ++Job) {
            Keep("LP00000" + std::to_string(Job), "C1");
            std::vector<std::string> Copies;
            for (const std::string& Name : SortedFiles(F.Store))
                if (MarkedFor(F.MarkOf(Name), "C1"))
                    Copies.push_back(KvReadAll(F.Store + "/" + Name));
            std::sort(Copies.begin(), Copies.end());
            EXPECT_EQ(Copies.size(), static_cast<size_t>(std::min(Job, 2))) << Job;
            EXPECT_EQ(Copies.back(), "LP00000" + std::to_string(Job));
        }
        EXPECT_EQ(KvReadAll(F.Store + "/C11.pdf"), "LP000010");
        EXPECT_EQ(SortedFiles(F.Store).size(), 3u);
    }
}

// A store folder on a file system that keeps no user attributes (ramfs here;
// vfat and many network mounts alike) holds no marks: no file there counts
// as a generation or is replaced, so nothing is deleted, and the first keep
// into it says so, once.
TEST(StepKeep, AFolderWithoutUserAttributesIsNeverPruned) {
    TKeepFixture F({});
    KV_ENVIRONMENT_SKIP(::mount("ramfs", F.Store.c_str(), "ramfs", 0, "mode=0770") == 0
                            ? ""
                            : "no ramfs can be mounted here");
    struct TUnmount {
        std::string Folder;
        ~TUnmount() { ::umount2(Folder.c_str(), MNT_DETACH); }
    } Unmount{F.Store};
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    R.Generations = 0;
    std::vector<std::string> Said;
    for (int Job = 1; Job <= 3; ++Job) {
        R.JobName = "LP00000" + std::to_string(Job);
        R.KeepId = "keep" + std::to_string(Job);
        R.Files = {F.Dir.Write("Queue/Work/" + R.JobName + ".pdf", R.JobName)};
        for (const std::string& Line : Step.KeepJob(R).Log)
            if (Line.find("keeps no user attributes") != std::string::npos)
                Said.push_back(Line);
    }
    EXPECT_EQ(SortedFiles(F.Store).size(), 3u);
    EXPECT_EQ(Said, std::vector<std::string>{fmt::format(TextKeepUnmarked, F.Store)});
}

// A kept file's mark lives in its inode on ext4 made with the defaults
// (256-byte inodes): a kept 22 KB PDF takes the blocks an unmarked copy
// takes, with no block more for its attributes.
TEST(StepKeep, AMarkLivesInTheInodeOnExt4) {
    TKeepFixture F({});
    const std::string Image = F.Dir.Path("ext4.img");
    {
        std::ofstream Out(Image, std::ios::binary);
        Out.seekp(64 * 1024 * 1024 - 1);
        Out.put('\0');
    }
    if (::geteuid() != 0 || KvRun("mke2fs", {"-q", "-F", "-t", "ext4", "-b", "4096", Image}).Status != 0 ||
        KvRun("mount", {"-o", "loop", Image, F.Store}).Status != 0)
        GTEST_SKIP() << "no ext4 file system can be made and mounted here";
    struct TUnmount {
        std::string Folder;
        ~TUnmount() { ::umount2(Folder.c_str(), MNT_DETACH); }
    } Unmount{F.Store};
    const std::string Pdf(22 * 1024, 'x');
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    // The identities as the service makes them.
    R.BaseId = NewJobIdentity();
    R.JobId = NewJobIdentity();
    R.KeepId = NewJobIdentity(8);
    R.DocName = "Statement of account";
    R.Files = {F.Dir.Write("Queue/Work/LP000001.pdf", Pdf)};
    ASSERT_EQ(Step.KeepJob(R).Stored, std::vector<std::string>{"Statement of account.pdf"});
    ASSERT_TRUE(F.MarkOf("Statement of account.pdf"));
    KvWriteFile(F.Store + "/unmarked.pdf", Pdf);
    ::sync();
    struct stat Kept {
    }, Unmarked{};
    ASSERT_EQ(::stat((F.Store + "/Statement of account.pdf").c_str(), &Kept), 0);
    ASSERT_EQ(::stat((F.Store + "/unmarked.pdf").c_str(), &Unmarked), 0);
    EXPECT_EQ(Kept.st_blocks, Unmarked.st_blocks);
}

// Every rename and deletion of a generation is a line of the job's log.
TEST(StepKeep, GenerationsAreLogged) {
    TKeepFixture F({"Report.pdf", "Report_1.pdf"});
    F.Mark("Report.pdf", EarlierMark("Report"));
    F.Mark("Report_1.pdf", EarlierMark("Report"));
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    R.RenameLatest = false;
    R.Generations = 1;
    const TKeepResult Kept = Step.KeepJob(R);
    EXPECT_EQ(Kept.Log, (std::vector<std::string>{
                            "Generation " + F.Store +
                                "/Report_1.pdf of Report is deleted: at most 1 generations are kept.",
                            "Generation " + F.Store + "/Report.pdf of Report is renamed Report_1.pdf.",
                        }));
    EXPECT_EQ(KvReadAll(F.Store + "/Report_1.pdf"), "Report.pdf");
}

// A job's own earlier copy is the file marked for its base and job, not a
// file of its name: two bases that number their jobs alike keep into one
// folder, and the first base's job is finished again (a keep of its own).
TEST(StepKeep, OnlyTheJobsOwnCopyIsReplaced) {
    TKeepFixture F({});
    TStepKeep Step(F.Dir.Root());
    const auto Keep = [&](const std::string& Base, const std::string& Text, const std::string& KeepId) {
        TKeepRequest R = F.Request();
        R.DocName.clear();
        R.BaseId = Base;
        R.JobName = "LP000000";
        R.KeepId = KeepId;
        R.Files = {F.Dir.Write("Queue/Work/LP000000.pdf", Text)};
        return Step.KeepJob(R);
    };
    Keep("A", "A first", "k1");
    Keep("B", "B first", "k1");
    EXPECT_EQ(KvReadAll(F.Store + "/LP000000.pdf"), "B first");
    EXPECT_EQ(KvReadAll(F.Store + "/LP000000_1.pdf"), "A first");
    // Base A's job again: its copy was set aside by base B's job.
    const TKeepResult Again = Keep("A", "A again", "k2");
    EXPECT_EQ(Again.Stored, std::vector<std::string>{"LP000000_1.pdf"});
    EXPECT_EQ(KvReadAll(F.Store + "/LP000000.pdf"), "B first");
    EXPECT_EQ(KvReadAll(F.Store + "/LP000000_1.pdf"), "A again");
    EXPECT_EQ(SortedFiles(F.Store).size(), 2u);
}

// A keep the service was stopped in (kill -9) is taken up again with the
// keep's identity from the control file: the copy it made is found and
// taken, no generation is made of it, and the temporary copy it left goes.
// A job finished again keeps anew (a new keep identity) and makes a new
// generation.
TEST(StepKeep, AKeepTakenUpAgainKeepsOnce) {
    TKeepFixture F({});
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    R.Files = {F.JobPdf, F.Dir.Write("Queue/Work/LP000001.txt", "text")};
    EXPECT_EQ(Step.KeepJob(R).Stored, (std::vector<std::string>{"Report.pdf", "Report.txt"}));
    // What a kill in the middle of the second file's copy leaves.
    F.Dir.Write("Keep/Reports/.~kvkeep1.1.tmp", "te");
    for (int Run = 0; Run < 2; ++Run)
        EXPECT_EQ(Step.KeepJob(R).Stored, (std::vector<std::string>{"Report.pdf", "Report.txt"}));
    EXPECT_EQ(SortedFiles(F.Store), (std::vector<std::string>{"Report.pdf", "Report.txt"}));
    EXPECT_EQ(KvReadAll(F.Store + "/Report.txt"), "text");

    R.KeepId = "keep2";
    EXPECT_EQ(Step.KeepJob(R).Stored, (std::vector<std::string>{"Report_1.pdf", "Report_1.txt"}));
    EXPECT_EQ(SortedFiles(F.Store).size(), 4u);
}

TEST(StepKeep, CreatesMissingLevels) {
    TKeepFixture F({});
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    R.Main = F.Dir.Path("Keep/a/b/c");
    Step.KeepJob(R);
    EXPECT_EQ(KvReadAll(R.Main + "/Report.pdf"), "new");
}

TEST(StepKeep, TagValuesNeverLeaveTheStoreFolder) {
    TKeepFixture F({});
    TStepKeep Step(F.Dir.Root());
    TKeepRequest R = F.Request();
    R.DocName = "../../evil";
    EXPECT_EQ(Step.KeepJob(R).Stored, std::vector<std::string>{".._.._evil.pdf"});
    EXPECT_EQ(KvReadAll(F.Store + "/.._.._evil.pdf"), "new");

    R = F.Request();
    R.Main = F.Store + "/../../outside";
    EXPECT_THAT([&] { Step.KeepJob(R); },
                FailsWith(ErrKeepCreateFolder, testing::StartsWith(TextKeepCreateFolder)));
    EXPECT_FALSE(KvFolderExists(F.Dir.Path("outside")));
}

TEST(StepKeep, FoldersAreCreatedOnlyBelowTheirRoot) {
    TKeepFixture F({});
    TStepKeep Step(F.Dir.Root());
    // A folder outside its root is refused before anything is created.
    TKeepRequest R = F.Request();
    R.StoreType = DEST_FILE;
    R.Main = F.Dir.Path("Elsewhere/a");
    EXPECT_THAT([&] { Step.KeepJob(R); },
                FailsWith(ErrKeepCreateFolder, testing::StartsWith(TextKeepCreateFolder + R.Main)));
    EXPECT_FALSE(KvFolderExists(F.Dir.Path("Elsewhere")));
    // CREATEFOLDERS makes the levels below an allowed root, never the root itself.
    R.Root = F.Dir.Path("Out");
    R.Main = R.Root + "/a/b";
    EXPECT_THAT([&] { Step.KeepJob(R); },
                FailsWith(ErrKeepCreateFolder, testing::StartsWith(TextKeepCreateFolder + R.Main)));
    EXPECT_FALSE(KvFolderExists(R.Root));
    KvCreateFolders(R.Root);
    Step.KeepJob(R);
    EXPECT_EQ(KvReadAll(R.Main + "/Report.pdf"), "new");
}

TEST(StepKeep, Errors) {
    TKeepFixture F({});
    TStepKeep Step(F.Dir.Root());

    TKeepRequest R = F.Request();
    R.StoreType = 0;
    EXPECT_THAT([&] { Step.KeepJob(R); }, FailsWith(999, "Unexpected Status"));

    // A file stands where a folder level is wanted.
    F.Dir.Write("Blocked", "x");
    R = F.Request();
    R.Main = F.Dir.Path("Blocked/sub");
    R.Root = F.Dir.Root();
    EXPECT_THAT([&] { Step.KeepJob(R); },
                FailsWith(9991, testing::StartsWith("Could not create directory: " + R.Main + " \r\n(")));

    // A file destination without CREATEFOLDERS finds no folder.
    R = F.Request();
    R.StoreType = DEST_FILE;
    R.CreateFolders = false;
    R.Main = F.Dir.Path("Missing");
    R.Root = F.Dir.Root();
    EXPECT_THAT([&] { Step.KeepJob(R); }, FailsWith(9992, "Could not copy files to directory: " + R.Main +
                                                              " \r\n(2) - No such file or directory"));

    // The job's file is gone.
    R = F.Request();
    R.Files = {F.Dir.Path("Queue/Work/LP000001.rtf")};
    EXPECT_THAT([&] { Step.KeepJob(R); },
                FailsWith(9995, "Could not copy to file: " + F.Store +
                                    "/Report.rtf \r\n(2) - No such file or directory"));

    // A document name longer than a file name may be is named as the cause,
    // not the disk.
    R = F.Request();
    R.DocName = std::string(252, 'R');
    const std::string Long = F.Store + "/" + R.DocName + ".pdf";
    EXPECT_THAT(
        [&] { Step.KeepJob(R); },
        FailsWith(9995, "Could not copy to file: " + Long +
                            ": its name is 256 bytes long, longer than the file system of the folder "
                            "takes (255 bytes on most); a shorter document name is needed. \r\n(36) - "
                            "File name too long"));
}

} // namespace

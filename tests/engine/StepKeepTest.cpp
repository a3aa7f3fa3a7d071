#include "engine/steps/StepKeep.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/Addresses.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> SortedFiles(const std::string& Folder) {
    auto Names = KvListFolderFiles(Folder);
    std::sort(Names.begin(), Names.end());
    return Names;
}

// A store folder with the given files (each holds its own name) and one job
// file to keep, <job>.pdf holding "new".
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
    TKeepRequest Request() const {
        TKeepRequest R;
        R.StoreType = DEST_KEEP;
        R.Main = Store;
        R.Root = Dir.Path("Keep");
        R.DocName = "Report";
        R.GenPrefix = "_";
        R.Files = {JobPdf};
        return R;
    }
};

struct GenerationCase {
    const char* Name;
    std::vector<std::string> Existing;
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
    {"digits without prefix count, other case does not",
     {"Report.pdf", "Report2023.pdf", "report_1.pdf"}, true, 99999, DEST_KEEP, "Report_2024.pdf",
     {"Report.pdf", "Report2023.pdf", "Report_2024.pdf", "report_1.pdf"},
     {{"report_1.pdf", "report_1.pdf"}}},
};
// clang-format on

TEST(StepKeep, Generations) {
    for (const auto& C : GenerationCases) {
        SCOPED_TRACE(C.Name);
        TKeepFixture F(C.Existing);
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
    TListKeep List(Dir.Root(), "Report", "_");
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
}

// Without a document name a copy keeps the job file's name. A file of that
// name the job did not keep itself (a job of another base, or of this one
// before its numbers started again) is kept under the first free numbered
// name and the log is told; the job's own earlier copy is replaced.
TEST(StepKeep, ACopyTakesTheNameOfNoFileAnotherJobKept) {
    struct TakenCase {
        const char* Name;
        std::vector<std::string> Existing;
        std::vector<std::string> KeptBefore;
        std::string GenPrefix;
        std::vector<std::string> After; // the folder afterwards; LP000001.pdf holds "new"
        std::string Older;              // where the older LP000001.pdf is now; empty: replaced
    };
    // clang-format off
    const TakenCase Cases[] = {
        {"the older file is numbered", {"LP000001.pdf"}, {}, "",
         {"LP000001.pdf", "LP000001_1.pdf"}, "LP000001_1.pdf"},
        {"numbered names taken are passed over", {"LP000001.pdf", "LP000001_1.pdf"}, {}, "",
         {"LP000001.pdf", "LP000001_1.pdf", "LP000001_2.pdf"}, "LP000001_2.pdf"},
        {"the generation prefix numbers it", {"LP000001.pdf"}, {}, "-v",
         {"LP000001-v1.pdf", "LP000001.pdf"}, "LP000001-v1.pdf"},
        {"another name the job kept is no claim", {"LP000001.pdf"}, {"LP000001.txt"}, "",
         {"LP000001.pdf", "LP000001_1.pdf"}, "LP000001_1.pdf"},
        {"the job's own earlier copy is replaced", {"LP000001.pdf"}, {"LP000001.pdf"}, "",
         {"LP000001.pdf"}, ""},
        {"a free name is simply taken", {"LP000002.pdf"}, {}, "",
         {"LP000001.pdf", "LP000002.pdf"}, ""},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TKeepFixture F(C.Existing);
        TStepKeep Step(F.Dir.Root());
        TKeepRequest R = F.Request();
        R.DocName.clear();
        R.GenPrefix = C.GenPrefix;
        R.KeptBefore = C.KeptBefore;
        const TKeepResult Kept = Step.KeepJob(R);
        EXPECT_EQ(Kept.Stored, std::vector<std::string>{"LP000001.pdf"});
        EXPECT_EQ(SortedFiles(F.Store), C.After);
        EXPECT_EQ(KvReadAll(F.Store + "/LP000001.pdf"), "new");
        if (C.Older.empty()) {
            EXPECT_TRUE(Kept.SetAside.empty());
            continue;
        }
        EXPECT_EQ(KvReadAll(F.Store + "/" + C.Older), "LP000001.pdf");
        EXPECT_EQ(Kept.SetAside, std::vector<std::string>{F.Store +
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
        EXPECT_EQ(Kept.SetAside.size(), 1u);
        EXPECT_EQ(KvReadAll(Target), "new");
        EXPECT_EQ(KvReadAll(Victim), "victim");
        const auto Aside = std::filesystem::symlink_status(F.Store + "/LP000001_1.pdf").type();
        EXPECT_EQ(Aside, Pipe ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    }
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

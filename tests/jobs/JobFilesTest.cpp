/*
 * Tests how TJdescBase finds, lists, moves, renames and deletes the files of one job, and the
 * naming rules in TJobFiles and the job-name helpers. A job is a set of files in one folder that
 * share a base name such as LP000123 and differ by extension. The settings in force give the work
 * and output extensions, so TBase sets settings before anything is listed; without settings
 * nothing is listed. A move takes each file and the control file last. A census (TFileCensus) and
 * the known-outputs mode (KnowOutputs, NoteOutputMade, NoteWorkFile, ForgetOutputs) let listings
 * use what the description recorded instead of the folder, and the tests check that deletions and
 * moves through the description keep that record right.
 */
#include "jobs/JdescBase.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "jobs/EngineContext.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "settings/IniDesc.h"
#include "tests/support/TestSupport.h"

namespace {

// A base folder with the delivered settings in force.
struct TBase {
    KvTempDir Dir;
    TEngineContext Context{Dir.Root()};
    // Only [SMTP] is given, yet the delivered extension lists are in force, as
    // SettingsNameTheSameFiles checks.
    explicit TBase(std::string_view Settings = "[SMTP]\r\nSERVER=mail\r\n") {
        Context.FSetCurrentIniDesc(
            std::make_shared<TIniDesc>(TIniDesc::FromPinFile(TPinFile::FromText(Settings))));
    }
    // Creates the job's files in Folder, the control file last.
    std::string Job(std::string_view Folder, std::initializer_list<std::string_view> Exts) {
        std::string Con;
        // Each file holds its own extension as text, so a move can be checked by content (.pdf
        // below); callers list .Con last so the control file is written last.
        for (const auto Ext : Exts) {
            const std::string Path =
                Dir.Write(std::string(Folder) + "/LP000123" + std::string(Ext), std::string(Ext));
            if (Ext == ".Con")
                Con = Path;
        }
        // Without .Con in Exts the control file is not created, but its path is still returned.
        return Con.empty() ? Dir.Path(std::string(Folder) + "/LP000123.Con") : Con;
    }
    std::string In(std::string_view Folder, std::string_view Name) const {
        return Dir.Path(std::string(Folder) + "/" + std::string(Name));
    }
};

// File names only, so the expected lists do not depend on the temporary folder.
TStringList Names(const TStringList& Paths) {
    TStringList Out;
    for (const auto& P : Paths)
        Out.push_back(KvFileNameOf(P));
    return Out;
}

} // namespace

TEST(JobFiles, ListsByExtension) {
    TBase B;
    const std::string Con =
        B.Job("Queue/Work", {".zip", ".pdf", ".txt", ".lpr", ".Log", ".lik", ".lix", ".Con", ".doc", ".PDF"});
    TJdescBase Job(B.Context, Con);
    // The stale entry shows the list is replaced, not appended to.
    TStringList List{"stale"};
    EXPECT_TRUE(Job.ListWorkFiles(List, Con));
    // Work files come in the order of the settings' WorkExtensions, skipping those that do not
    // exist; .PDF, .doc and .zip are not work extensions.
    EXPECT_EQ(Names(List),
              (TStringList{"LP000123.lpr", "LP000123.Log", "LP000123.lik", "LP000123.lix", "LP000123.Con"}));
    // .PDF does not match the output extension .pdf and is not listed.
    EXPECT_TRUE(Job.ListOutputFiles(List, Con));
    EXPECT_EQ(Names(List), (TStringList{"LP000123.pdf", "LP000123.txt", "LP000123.zip"}));
    // AttachExt is a comma-separated list and may quote its entries; .doc is added, and .zip,
    // already an output extension, still appears once.
    Job.AttachExt = ".doc, \".zip\"";
    Job.ListOutputFiles(List, Con);
    EXPECT_EQ(Names(List), (TStringList{"LP000123.doc", "LP000123.pdf", "LP000123.txt", "LP000123.zip"}));
    EXPECT_TRUE(Job.ListStreamFiles(List, Con));
    EXPECT_EQ(Names(List), (TStringList{"LP000123.lik", "LP000123.lix"}));
}

TEST(JobFiles, NothingListedBeforeSettings) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    const std::string Con = Dir.Write("LP000123.Con", "x");
    Dir.Write("LP000123.pdf", "x");
    TJdescBase Job(Context, Con);
    TStringList List;
    // With no settings in force there are no extensions to list by, so both lists fail even though
    // the files exist.
    EXPECT_FALSE(Job.ListWorkFiles(List, Con));
    EXPECT_FALSE(Job.ListOutputFiles(List, Con));
}

TEST(JobFiles, Attachments) {
    struct Case {
        const char* Name;
        bool CreatePdf, Special;
        TStringList Want;
    };
    // An existing zip is sent alone; a special queue sends the pdf only when CreatePdf is set; an
    // empty result makes ListAttachments return false.
    const Case Cases[] = {
        {"zip goes alone", true, false, {"LP000123.zip"}},
        {"special queue sends the pdf", true, true, {"LP000123.pdf"}},
        {"special queue without pdf", false, true, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBase B;
        const std::string Con = B.Job("Queue/Work", {".pdf", ".txt", ".zip", ".Con"});
        TJdescBase Job(B.Context, Con);
        Job.CreatePdf = C.CreatePdf;
        Job.SpecialQueue = C.Special;
        TStringList List;
        EXPECT_EQ(Job.ListAttachments(List, Con), !C.Want.empty());
        EXPECT_EQ(Names(List), C.Want);
    }
    TBase B;
    const std::string Con = B.Job("Queue/Work", {".pdf", ".txt", ".Con"});
    TJdescBase Job(B.Context, Con);
    TStringList List;
    Job.ListAttachments(List, Con);
    // No zip and CreatePdf not set: the text output is attached alone.
    EXPECT_EQ(Names(List), (TStringList{"LP000123.txt"})); // pdf not asked for
}

TEST(JobFiles, FolderFilesSkipSetsFiles) {
    TBase B;
    B.Dir.Write("Set/a.pdf", "");
    B.Dir.Write("Set/Sets.set", "");
    B.Dir.Write("Set/b.SET", "");
    B.Dir.Write("Set/Sub/c.pdf", "");
    TStringList List{"kept"};
    // ListFolderFiles appends to the list and does not go into Sub; the file named in lower-case
    // .set is skipped while b.SET is listed.
    EXPECT_TRUE(TJdescBase::ListFolderFiles(List, B.Dir.Path("Set")));
    // The folder gives no fixed order, so everything after the kept entry is sorted before the
    // check.
    std::sort(List.begin() + 1, List.end());
    EXPECT_EQ(List, (TStringList{"kept", B.Dir.Path("Set/a.pdf"), B.Dir.Path("Set/b.SET")}));
}

TEST(JobFiles, MoveToFolderMovesTheControlFileLast) {
    TBase B;
    const std::string Con = B.Job("Queue/Lpd", {".pdf", ".lpr", ".Log", ".Con"});
    KvCreateFolders(B.Dir.Path("Queue/Work"));
    // A file of the same name already in the target folder is replaced; the content check below
    // shows the job's pdf won.
    B.Dir.Write("Queue/Work/LP000123.pdf", "older"); // replaced
    TJdescBase Job(B.Context, Con);
    // On success ConPath points into the new folder and JobName stays the base name.
    EXPECT_TRUE(Job.MoveToFolder(B.Context.Base().QueueWork()).Ok());
    EXPECT_EQ(Job.ConPath, B.In("Queue/Work", "LP000123.Con"));
    EXPECT_EQ(Job.JobName, "LP000123");
    for (const char* Name : {"LP000123.pdf", "LP000123.lpr", "LP000123.Log", "LP000123.Con"}) {
        EXPECT_TRUE(KvFileExists(B.In("Queue/Work", Name))) << Name;
        EXPECT_FALSE(KvFileExists(B.In("Queue/Lpd", Name))) << Name;
    }
    EXPECT_EQ(KvReadAll(B.In("Queue/Work", "LP000123.pdf")), ".pdf");
}

// The settings are read again (SIGHUP, a monitor's command) while jobs move
// from queue to queue: every move still finds the job's files, and its
// control file, by the extensions in force, old or new.
TEST(JobFiles, AMoveFindsTheJobsFilesWhileTheSettingsAreReadAgain) {
    TBase B;
    B.Context.CreateFolders();
    const std::string Work = B.Context.Base().QueueWork();
    const std::string Final = B.Context.Base().QueueFinal();
    TJdescBase Job(B.Context, B.Job("Queue/Work", {".lpr", ".Log", ".pdf", ".Con"}));
    // The same settings are applied over and over on another thread while the moves run; Desc is
    // taken once, so each pass puts settings with the same extensions in force again.
    const auto Desc = B.Context.CurrentIniDesc();
    std::atomic<bool> Done{false};
    std::thread Rereads([&] {
        while (!Done)
            JdescApplySettings(B.Context, *Desc);
    });
    int Failed = 0;
    // Moves alternate between Final and Work, and the loop stops at the first failure.
    for (int Move = 0; Move < 20000 && Failed == 0; ++Move)
        Failed += Job.MoveToFolder(Move % 2 == 0 ? Final : Work).Ok() ? 0 : 1;
    Done = true;
    Rereads.join();
    EXPECT_EQ(Failed, 0);
    // The job's four files sit in one of the two folders, none lost and none doubled.
    EXPECT_EQ(KvListFolderFiles(Work).size() + KvListFolderFiles(Final).size(), 4u);
}

TEST(JobFiles, FailedMoveLeavesTheJobWhereItIs) {
    TBase B;
    const std::string Con = B.Job("Queue/Lpd", {".pdf", ".txt", ".lpr", ".Con"});
    // A folder in the way of the text output: its move fails.
    KvCreateFolders(B.Dir.Path("Queue/Work/LP000123.txt"));
    B.Dir.Write("Queue/Work/LP000123.txt/x", "");
    TJdescBase Job(B.Context, Con);
    EXPECT_FALSE(Job.MoveToFolder(B.Context.Base().QueueWork()).Ok());
    EXPECT_EQ(Job.ConPath, Con);
    // The pdf had already moved when the text output failed; the files after it, the spool data
    // and the control file, stay in Lpd, and ConPath is unchanged.
    EXPECT_TRUE(KvFileExists(B.In("Queue/Work", "LP000123.pdf"))); // moved before the failure
    EXPECT_TRUE(KvFileExists(B.In("Queue/Lpd", "LP000123.lpr")));
    EXPECT_TRUE(KvFileExists(Con));
}

TEST(JobFiles, ACensusKeepsUpWithTheDescriptionsOwnChanges) {
    TBase B;
    const std::string Con = B.Job("Queue/Lpd", {".pdf", ".txt", ".Tmp", ".lik", ".lpr", ".Con"});
    // A folder in the way of the text output: its move fails.
    KvCreateFolders(B.Dir.Path("Queue/Work/LP000123.txt"));
    B.Dir.Write("Queue/Work/LP000123.txt/x", "");
    TJdescBase Job(B.Context, Con);
    TStringList List;
    {
        // For the census's lifetime the lists are answered from what it recorded, and the
        // description's own deletions and moves must keep that record current.
        const TJdescBase::TFileCensus Census(Job);
        Job.ListOutputFiles(List, Con);
        EXPECT_EQ(Names(List), (TStringList{"LP000123.pdf", "LP000123.txt"}));
        Job.DeleteJobFile(B.In("Queue/Lpd", "LP000123.Tmp"));
        Job.DeleteStreamFiles();
        Job.ListWorkFiles(List, Con);
        // The .Tmp and stream files deleted through the description are gone from the census too.
        EXPECT_EQ(Names(List), (TStringList{"LP000123.lpr", "LP000123.Con"}));

        // Some files moved, some not: what is where is looked at again.
        EXPECT_FALSE(Job.MoveToFolder(B.Context.Base().QueueWork()).Ok());
        Job.ListOutputFiles(List, Con);
        EXPECT_EQ(Names(List), TStringList{"LP000123.txt"});
        std::filesystem::remove_all(B.Dir.Path("Queue/Work/LP000123.txt"));

        // With the folder gone the move succeeds, and the lists follow the files to Work.
        ASSERT_TRUE(Job.MoveToFolder(B.Context.Base().QueueWork()).Ok());
        Job.ListWorkFiles(List, Job.ConPath);
        EXPECT_EQ(Names(List), (TStringList{"LP000123.lpr", "LP000123.Con"}));
        Job.ListOutputFiles(List, Job.ConPath);
        EXPECT_EQ(Names(List), (TStringList{"LP000123.pdf", "LP000123.txt"}));
        // At the old control file path nothing is left, and both lists fail.
        EXPECT_FALSE(Job.ListWorkFiles(List, Con));
        EXPECT_FALSE(Job.ListOutputFiles(List, Con));
    }
    // The deletions made inside the census really removed the files.
    EXPECT_FALSE(KvFileExists(B.In("Queue/Lpd", "LP000123.Tmp")));
    EXPECT_FALSE(KvFileExists(B.In("Queue/Lpd", "LP000123.lik")));
    // Without a census every list asks the folder: a file made since is seen.
    B.Dir.Write("Queue/Work/LP000123.rtf", "x");
    Job.ListOutputFiles(List, Job.ConPath);
    EXPECT_EQ(Names(List), (TStringList{"LP000123.pdf", "LP000123.rtf", "LP000123.txt"}));
}

// From KnowOutputs on, the outputs are those the conversion's writers noted:
// a file of an output name nobody noted is not looked for, a noted one is
// looked at (it may not have been made), and once a script or program ran
// (ForgetOutputs) or the job moved, every name is looked at again. An output
// extension that names one of the receiver's files is always looked at.
TEST(JobFiles, KnownOutputsAreTheNotedOnes) {
    // USEREXTENSIONS makes .Rcv and .xyz output extensions; .Rcv also names a file the receiver
    // made.
    TBase B("[SMTP]\r\nSERVER=mail\r\n[OTHER]\r\nUSEREXTENSIONS=.Rcv,.xyz\r\n");
    const std::string Con = B.Job("Queue/Lpd", {".lpr", ".Rcv", ".Con"});
    TJdescBase Job(B.Context, Con);
    TStringList List;
    // From here on outputs are known: only noted names and the receiver's files are looked at.
    Job.KnowOutputs();
    B.Dir.Write("Queue/Lpd/LP000123.pdf", "pdf");
    B.Dir.Write("Queue/Lpd/LP000123.xyz", "made behind the conversion's back");
    Job.NoteOutputMade(B.In("Queue/Lpd", "LP000123.pdf"));
    Job.NoteOutputMade(B.In("Queue/Lpd", "LP000123.rtf")); // its writer failed to make it
    // txt was never noted, so it counts as absent without a look; the noted pdf does not.
    EXPECT_TRUE(Job.OutputKnownAbsent(B.In("Queue/Lpd", "LP000123.txt")));
    EXPECT_FALSE(Job.OutputKnownAbsent(B.In("Queue/Lpd", "LP000123.pdf")));
    EXPECT_TRUE(Job.ListOutputFiles(List, Con));
    // rtf was noted but not made and xyz was made but not noted, so neither is listed.
    EXPECT_EQ(Names(List), (TStringList{"LP000123.Rcv", "LP000123.pdf"}));

    // After ForgetOutputs every output name is looked at again, and xyz is found.
    Job.ForgetOutputs();
    EXPECT_FALSE(Job.OutputKnownAbsent(B.In("Queue/Lpd", "LP000123.txt")));
    Job.ListOutputFiles(List, Con);
    EXPECT_EQ(Names(List), (TStringList{"LP000123.Rcv", "LP000123.pdf", "LP000123.xyz"}));

    std::filesystem::remove(B.In("Queue/Lpd", "LP000123.xyz"));
    Job.KnowOutputs();
    Job.NoteOutputMade(B.In("Queue/Lpd", "LP000123.pdf"));
    KvCreateFolders(B.Dir.Path("Queue/Work"));
    // The move ends the known mode, so a file made after it is listed.
    ASSERT_TRUE(Job.MoveToFolder(B.Context.Base().QueueWork()).Ok());
    B.Dir.Write("Queue/Work/LP000123.xyz", "made after the move");
    Job.ListOutputFiles(List, Job.ConPath);
    EXPECT_EQ(Names(List), (TStringList{"LP000123.Rcv", "LP000123.pdf", "LP000123.xyz"}));
}

// While outputs are known, a work file the conversion read is there and one
// it knows nobody made is not, without a look; the pass that makes it, and
// a deletion through the description, make it looked at again.
TEST(JobFiles, KnownWorkFilesAreNotLookedFor) {
    TBase B;
    const std::string Con = B.Job("Queue/Lpd", {".lpr", ".Log", ".Con"});
    const std::string Lpr = B.In("Queue/Lpd", "LP000123.lpr");
    const std::string Flt = B.In("Queue/Lpd", "LP000123.flt");
    TJdescBase Job(B.Context, Con);
    TStringList List;
    // Before KnowOutputs a note is not kept, so the flt file written next is found.
    Job.NoteWorkFile(Flt, false); // outputs not known yet: nothing is kept
    B.Dir.Write("Queue/Lpd/LP000123.flt", "fields");
    Job.ListWorkFiles(List, Con);
    EXPECT_EQ(Names(List), (TStringList{"LP000123.lpr", "LP000123.Log", "LP000123.flt", "LP000123.Con"}));

    std::filesystem::remove(Flt);
    Job.KnowOutputs();
    // Noted with false, flt is taken as absent, and Lpr, noted with true, as present, with no look
    // at the folder.
    Job.NoteWorkFile(Flt, false);
    Job.NoteWorkFile(Lpr, true);
    B.Dir.Write("Queue/Lpd/LP000123.flt", "made behind the conversion's back");
    Job.ListWorkFiles(List, Con);
    // flt was written after it was noted absent and is not listed.
    EXPECT_EQ(Names(List), (TStringList{"LP000123.lpr", "LP000123.Log", "LP000123.Con"}));
    // Noting flt as made, and deleting lpr through the description, make both looked at again: flt
    // is found and lpr is gone.
    Job.NoteOutputMade(Flt);
    Job.DeleteJobFile(Lpr);
    Job.ListWorkFiles(List, Con);
    EXPECT_EQ(Names(List), (TStringList{"LP000123.Log", "LP000123.flt", "LP000123.Con"}));
}

// A move that fails is the job's error, named with the job and the folder;
// the job keeps its files where they were, and nothing else is told.
TEST(JobFiles, AFailedMoveToTheNextQueueIsTheJobsError) {
    TBase B;
    const std::string Con = B.Job("Queue/Lpd", {".lpr", ".Con"});
    TJdescBase Job(B.Context, Con);
    // Queue/Missing does not exist: the move fails, ErrorCode is 7777 and the text names the job
    // and the folder, while the job stays in Lpd.
    EXPECT_FALSE(Job.MoveToNextQueue(B.Dir.Path("Queue/Missing")));
    EXPECT_EQ(Job.ErrorCode, 7777);
    EXPECT_NE(Job.ErrorText.find("LP000123"), std::string::npos);
    EXPECT_NE(Job.ErrorText.find("Queue/Missing"), std::string::npos);
    EXPECT_EQ(Job.ConPath, Con);
    EXPECT_TRUE(KvFileExists(Con));
    EXPECT_TRUE(KvFileExists(KvChangeExtension(Con, ".lpr")));

    // Moving into the folder the job is already in succeeds.
    EXPECT_TRUE(Job.MoveToNextQueue(B.Dir.Path("Queue/Lpd")));

    // A job whose files are gone (another owner moved them) fails to move
    // with the reason.
    TJdescBase Gone(B.Context, B.Dir.Path("Queue/Lpd/LP000124.Con"));
    // LP000124 has no files at all, so its move fails with the same code and its own name.
    EXPECT_FALSE(Gone.MoveToNextQueue(B.Dir.Path("Queue/Final")));
    EXPECT_EQ(Gone.ErrorCode, 7777);
    EXPECT_NE(Gone.ErrorText.find("LP000124"), std::string::npos);
}

TEST(JobFiles, RenameOutputFiles) {
    TBase B;
    const std::string Con = B.Job("Queue/Work", {".pdf", ".txt", ".Con"});
    B.Dir.Write("Queue/Work/Invoice_4711.pdf", "older");
    TJdescBase Job(B.Context, Con);
    TStringList List;
    Job.ListOutputFiles(List, Con);
    // The blank becomes an underscore, and the older Invoice_4711.pdf is replaced, as its content
    // shows.
    EXPECT_TRUE(TJdescBase::RenameOutputFiles(List, "Invoice 4711", true).Ok());
    EXPECT_EQ(List,
              (TStringList{B.In("Queue/Work", "Invoice_4711.pdf"), B.In("Queue/Work", "Invoice_4711.txt")}));
    EXPECT_EQ(KvReadAll(B.In("Queue/Work", "Invoice_4711.pdf")), ".pdf");
    EXPECT_FALSE(KvFileExists(B.In("Queue/Work", "LP000123.pdf")));

    // A base name that is not a bare name never leaves the job's folder.
    for (const char* Bad : {"../Invoice", "a/b", "..", ""}) {
        SCOPED_TRACE(Bad);
        TStringList Same = List;
        EXPECT_FALSE(TJdescBase::RenameOutputFiles(Same, Bad, false).Ok());
        EXPECT_EQ(Same, List);
    }
}

TEST(JobFiles, DeleteByKind) {
    TBase B;
    const std::string Con = B.Job("Queue/Final", {".pdf", ".lik", ".lix", ".lpr", ".Con"});
    TJdescBase Job(B.Context, Con);
    Job.DeleteStreamFiles();
    // Each delete removes only its own kind: stream files first, while the spool data stays.
    EXPECT_FALSE(KvFileExists(B.In("Queue/Final", "LP000123.lik")));
    EXPECT_TRUE(KvFileExists(B.In("Queue/Final", "LP000123.lpr")));
    Job.DeleteOutputFiles();
    EXPECT_FALSE(KvFileExists(B.In("Queue/Final", "LP000123.pdf")));
    Job.DeleteWorkFiles();
    // Deleting the work files removes the control file as well.
    EXPECT_FALSE(KvFileExists(Con));
    EXPECT_FALSE(KvFileExists(B.In("Queue/Final", "LP000123.lpr")));
    // A file that does not exist reports size 0.
    EXPECT_EQ(TJdescBase::GetFileSize(Con), 0);
}

TEST(JobFiles, LeftoversOfCutWritesAreKnownByName) {
    // Leftovers, judging by the cases: a name followed by .~ and two numbers, a .kvcopy suffix, a
    // .~lock. name ending in #, and a hidden name followed by number-number and .tmp. A plain
    // .tmp, a hidden .tmp without that number pair, a pair with a letter, or a pair with no name
    // in front is not a leftover.
    const struct {
        std::string_view Name;
        bool Leftover;
    } Cases[] = {
        {"LP000123.Con.~4242.1", true},
        {"LP000123.pdf.kvcopy", true},
        {".~lock.LP000123.xls#", true},
        // A stored workbook hidden beside the job: the whole report's data.
        {".LP000123.xls.3141592653-0.tmp", true},
        {".LP000123.xlsx.7-12.tmp", true},
        {"LP000123.tmp", false},
        {"LP000123.xls", false},
        {"LP000123.Con", false},
        {".LP000123.xls.tmp", false},
        {".LP000123.xls.12-x.tmp", false},
        {".12-3.tmp", false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TJobFiles::IsWriteLeftover(C.Name), C.Leftover) << C.Name;
}

TEST(JobFiles, NamesEveryFileOfTheJob) {
    // Any file of the job names them all; so do its folder and its name.
    const TJobFiles Files("/base/Queue/Work/LP000123.lpr");
    EXPECT_EQ(TJobFiles("/base/Queue/Work", "LP000123").Control(), Files.Control());
    EXPECT_EQ(TJobFiles("/base/Queue/Work/LP000123").Control(), Files.Control());
    const struct {
        std::string Got;
        const char* Want;
    } Cases[] = {
        {Files.Control(), "/base/Queue/Work/LP000123.Con"},
        {Files.ControlData(), "/base/Queue/Work/LP000123.Tmp"},
        {Files.SpoolData(), "/base/Queue/Work/LP000123.lpr"},
        {Files.Receipt(), "/base/Queue/Work/LP000123.Rcv"},
        {Files.Log(), "/base/Queue/Work/LP000123.Log"},
        {Files.Stream(), "/base/Queue/Work/LP000123.lik"},
        {Files.StreamText(), "/base/Queue/Work/LP000123.lix"},
        {Files.BurstFile(), "/base/Queue/Work/LP000123.flt"},
        {Files.Unreadable(), "/base/Queue/Work/LP000123.Bad"},
        {Files.Pdf(), "/base/Queue/Work/LP000123.pdf"},
        {Files.Rtf(), "/base/Queue/Work/LP000123.rtf"},
        {Files.Text(false), "/base/Queue/Work/LP000123.asc"},
        {Files.Text(true), "/base/Queue/Work/LP000123.txt"},
        {Files.Workbook(), "/base/Queue/Work/LP000123.xls"},
        {Files.Zip(), "/base/Queue/Work/LP000123.zip"},
        {Files.Tiff(), "/base/Queue/Work/LP000123.tif"},
        {JobLogPath("/base/Queue/Work/LP000123.Con"), "/base/Queue/Work/LP000123.Log"},
        // A dot in a folder's name begins no extension.
        {TJobFiles("/base/Queue.1/LP000123").Pdf(), "/base/Queue.1/LP000123.pdf"},
        {TJobFiles("/base/Temp/Lock", "LP000123").LockFile(), "/base/Temp/Lock/LP000123.lck"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(C.Got, C.Want);
}

TEST(JobFiles, JobNames) {
    // A job name is LP or LX followed by exactly six digits, in upper case and with nothing after
    // them; LX names count as jobs but are reports, not received jobs. JobNumberOf gives the six
    // digits as a number, and -1 for any other name.
    const struct {
        std::string_view Name;
        bool Job, Received, Report;
        int Number;
    } Cases[] = {
        {"LP000000", true, true, false, 0},
        {"LP123456", true, true, false, 123456},
        {"LP999999", true, true, false, 999999},
        // The mail of an error report about job 123.
        {"LX000123", true, false, true, 123},
        {"", false, false, false, -1},
        {"LP", false, false, false, -1},
        {"LP12345", false, false, false, -1},
        {"LP0000001", false, false, false, -1},
        {"LP12345X", false, false, false, -1},
        {"LPABCDEF", false, false, false, -1},
        {"LP 12345", false, false, false, -1},
        {"LP-12345", false, false, false, -1},
        {"lp000123", false, false, false, -1},
        {"Lp000123", false, false, false, -1},
        {"LA000123", false, false, false, -1},
        {"LP000123.Con", false, false, false, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(IsJobName(C.Name), C.Job);
        EXPECT_EQ(IsReceivedJobName(C.Name), C.Received);
        EXPECT_EQ(IsReportJobName(C.Name), C.Report);
        EXPECT_EQ(JobNumberOf(C.Name), C.Number);
    }
    // Received names pad the number to six digits; a report name puts LX in place of LP.
    EXPECT_EQ(ReceivedJobName(0), "LP000000");
    EXPECT_EQ(ReceivedJobName(4711), "LP004711");
    EXPECT_EQ(ReceivedJobName(999999), "LP999999");
    EXPECT_EQ(ReportJobName("LP004711"), "LX004711");
}

TEST(JobFiles, TheJobOfAFileName) {
    // JobOfFileName takes the part before the first dot when that part is a job name, and gives an
    // empty result otherwise; a control file needs .Con exactly, so .con and a leftover's longer
    // suffix are not control files.
    const struct {
        std::string_view Name;
        std::string_view Job;
        bool Control;
    } Cases[] = {
        {"LP000123.Con", "LP000123", true},
        {"LX000123.Con", "LX000123", true},
        {"LP000123.pdf", "LP000123", false},
        {"LP000123.tar.gz", "LP000123", false},
        {"LP000123", "LP000123", false},
        {"LP000123.con", "LP000123", false},
        {"LP000123.Con.~4242.1", "LP000123", false},
        {"LP000123_001.lik", "", false},
        {"LP0001234.Con", "", false},
        {"LPABCDEF.Con", "", false},
        {"lp000123.Con", "", false},
        {".LP000123.Con", "", false},
        {"Sets.set", "", false},
        {"", "", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(JobOfFileName(C.Name), C.Job);
        EXPECT_EQ(IsControlFileName(C.Name), C.Control);
    }
}

// Jobs are numbered as they come, rising, and the numbers go on at 0 after
// 999999: a queue's jobs come in the order of their numbers counted on
// from the widest gap between them.
TEST(JobFiles, JobsAreSortedInTheOrderTheyCame) {
    using TNames = std::vector<std::string>;
    // Worked case: for 1, 999998, 0 and 999999 the widest gap, counting on past 999999 to 0, runs
    // from 1 to 999998, so the order starts at 999998. For 100000, 400000 and 700000 the wrap from
    // 700000 to 100000 (400000) is wider than the 300000 gaps, so 100000 comes first. At the same
    // number LP comes before LX, a job's files sort by name, and names of no job go last.
    const struct {
        const char* Name;
        TNames In, Out;
    } Cases[] = {
        {"as a folder lists them",
         {"LP000000.Con", "LP000004.Con", "LP000001.Con", "LP000003.Con", "LP000002.Con"},
         {"LP000000.Con", "LP000001.Con", "LP000002.Con", "LP000003.Con", "LP000004.Con"}},
        {"across 999999",
         {"LP000001.Con", "LP999998.Con", "LP000000.Con", "LP999999.Con"},
         {"LP999998.Con", "LP999999.Con", "LP000000.Con", "LP000001.Con"}},
        {"numbers spread wide",
         {"LP700000.Con", "LP100000.Con", "LP400000.Con"},
         {"LP100000.Con", "LP400000.Con", "LP700000.Con"}},
        // An error report's mail carries the number of its job.
        {"report after its job",
         {"LX000007.Con", "LP000008.Con", "LP000007.Con", "LP000006.Con"},
         {"LP000006.Con", "LP000007.Con", "LX000007.Con", "LP000008.Con"}},
        {"one job's files by name",
         {"LP000002.pdf", "LP000001.lpr", "LP000002.Con", "LP000001.Con"},
         {"LP000001.Con", "LP000001.lpr", "LP000002.Con", "LP000002.pdf"}},
        {"names of no job last",
         {"Sets.set", "LP000003.Con", "LP000001.Con"},
         {"LP000001.Con", "LP000003.Con", "Sets.set"}},
        {"one job", {"LP123456.Con"}, {"LP123456.Con"}},
        {"none", {}, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TNames Names = C.In;
        SortInArrivalOrder(Names);
        EXPECT_EQ(Names, C.Out);
    }
}

TEST(JobFiles, OwnExtensionsAreNeverOutputs) {
    // The upper-case .CON counts as well, so case does not matter here; an empty extension is not
    // an own extension.
    for (const std::string_view Ext :
         {".Con", ".Tmp", ".lpr", ".Log", ".lik", ".lix", ".flt", ".lck", ".set", ".CON"})
        EXPECT_TRUE(TJobFiles::IsOwnExtension(Ext)) << Ext;
    for (const std::string_view Ext : {".pdf", ".zip", ".rtf", ".asc", ".txt", ".xls", ".tif", ".doc", ""})
        EXPECT_FALSE(TJobFiles::IsOwnExtension(Ext)) << Ext;
}

TEST(JobFiles, SettingsNameTheSameFiles) {
    // The delivered settings list the job's work and output files by
    // extension.
    TBase B;
    const auto Settings = B.Context.JdescUnit().Settings();
    // The delivered work extensions, in this order, which is also the order ListWorkFiles lists
    // files in.
    EXPECT_EQ(Settings->WorkExtensions,
              (TStringList{std::string(TJobFiles::ExtTmp), std::string(TJobFiles::ExtLpr),
                           std::string(TJobFiles::ExtLog), std::string(TJobFiles::ExtLik),
                           std::string(TJobFiles::ExtLix), std::string(TJobFiles::ExtFlt),
                           std::string(TJobFiles::ExtCon)}));
    // The delivered output extensions, in this order, which ListOutputFiles follows.
    EXPECT_EQ(Settings->OutputExtensions,
              (TStringList{std::string(TJobFiles::ExtPdf), std::string(TJobFiles::ExtRtf),
                           std::string(TJobFiles::ExtAsc), std::string(TJobFiles::ExtTxt),
                           std::string(TJobFiles::ExtXls), std::string(TJobFiles::ExtXlsx),
                           std::string(TJobFiles::ExtTif), std::string(TJobFiles::ExtZip)}));
}

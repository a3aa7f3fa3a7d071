#pragma once
// TStepKeep: the keep step, which stores archive copies of converted jobs.
//
// It drains Queue/Work: for each job it makes sure the store folder exists
// and takes new files, makes room among the earlier generations of the same
// document (TListKeep), copies the job's output files into the folder,
// records what was stored and hands the job on. A failed job goes to
// Queue/Final with its error; the next job is taken.
//
// The store folder is reached from its start (Keep/, Queue/ or the allowed
// root, as the administrator made it, a link to a trusted folder included)
// one level at a time, never through a symbolic link below it
// (KvStoreFolder): a link on the way fails the job with 9991 (where the step
// creates the folder) or 9992, naming the link, and what it points at is
// never touched. Every list, rename, delete and copy works on the folder so
// opened. A job whose keep results were written before it could be moved
// on (the service stopped in between) is moved on, never kept twice.
//
// Each stored file carries a mark of the base, the job and the document it
// was stored for (KvKeptMark, in the form of KeepMarkOf). The job is named
// by its identity, given once when the job is made and never again, so a
// job whose number came round again, or a base whose numbers started again,
// names another job. The step deletes, replaces or counts as a generation
// only files this base marked: a file marked for another document, or by
// another base, is no generation of this one, and a file without a mark
// (kept before marks, restored without its attributes, or on a file system
// that keeps none), or whose mark is not read (a file of an account the
// service does not trust, which could have written any mark) is nobody's:
// it is never deleted or replaced, whatever its name. A rename never
// replaces a file: a generation whose new name is taken is kept under a
// free numbered name, and still counts: GENERATIONS bounds every copy
// marked for the document. Every rename and deletion is a line of the
// job's log.
//
// A copy never replaces a file another job kept: job numbers start again
// when a base folder loses its queues, and several bases or programs may
// keep into one folder, so a name that is taken may belong to anyone. Such
// an older file is kept under a numbered name (the copy's name, the
// generation prefix or "_", a number) and the job's log says so. Only the
// job's own earlier copy is replaced: without a document name the file
// marked for this base and this job (finished again), and with one the
// copy this very keep made before it was cut short (its keep identity,
// which the control file holds until the keep results are written); a job
// finished again with a document name makes a new generation, as any keep
// of the document does. A mark is read once a file (TKeepMarks), and again
// before the file is deleted or replaced on its word.
//
// The archive work itself (KeepJob) works on a TKeepRequest, the values the
// job description gives, so it can be driven without a control file.
//
// A store folder may lie on a disk or network file system that stops
// answering, where every call waits until it comes back. So the store work
// of a job (KeepJob, and the look at the disk of a store that failed) runs
// on a thread of the engine's store lanes (KvStoreLanes), unless its folder
// is reached from the base folder with neither a link nor a mount point on
// the way (KvStoreFolder::OpenAtHome): such a folder lies where the
// worker's own queues lie, and the worker keeps into it itself, without a
// walk from / or a thread of the lanes. Otherwise the worker
// waits for it KvStoreLanes::AnswerWait at most, a stop cutting the wait
// short. A store that has not ended by then goes on there: the job waits in
// Queue/Work, its lock held, its log saying why, and the jobs kept elsewhere
// go on. A job whose store folder lies where a store under way holds (the
// same folder, or the same network disk) waits behind it without a thread of
// its own and without its lock, and so does every later job of that folder
// in the same pass: the jobs of one folder are kept in the order they came.
// A store that ends is taken up by the next pass, which writes the job's
// results or its failure as if it had ended at once. The engine stops
// without the stores under way (a job's log says its store had not ended,
// and the next start takes the job up again); the engine's end keeps the
// step for them (EngineGoes), and the end of the process ends them.
//
// Threads: one worker at a time (the step mutex of TStepBase); KeepJob also
// on a thread of the store lanes, one job at a time per store folder. Bad input:
// a store folder with a ".." level, a relative path, or one outside its
// allowed root folder (which must exist) is refused with 9991;
// a document name is used as a bare file name (separators replaced), so a
// tag value can never place a copy outside the store folder. Store folders
// may be shared with other programs; no lock is taken on them.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/steps/StepBase.h"
#include "platform/KvStoreFolder.h"
#include "platform/KvStoreLanes.h"

class TJdescKeep;

// Keep errors and their texts (a system error part follows each).
inline constexpr int ErrKeepUnexpected = 999;
inline constexpr int ErrKeepCreateFolder = 9991;
inline constexpr int ErrKeepFolderNotWritable = 9992;
inline constexpr int ErrKeepDeleteFile = 9993;
inline constexpr int ErrKeepRenameFile = 9994;
inline constexpr int ErrKeepCopyFile = 9995;
inline constexpr const char* TextKeepUnexpected = "Unexpected Status";
inline constexpr const char* TextKeepCreateFolder = "Could not create directory: ";
inline constexpr const char* TextKeepFolderNotWritable = "Could not copy files to directory: ";
inline constexpr const char* TextKeepDeleteFile = "Could not delete file: ";
inline constexpr const char* TextKeepRenameFile = "Could not rename file: ";
inline constexpr const char* TextKeepCopyFile = "Could not copy to file: ";
inline constexpr const char* TextKeepErrorReport = "KEEP Error: ";
// The log line of an older file set aside: its folder, its name, the name it has now.
inline constexpr const char* TextKeepSetAside =
    "{0}/{1} was not kept by this job: it is kept as {2}, and this job's copy takes its name.";
// The log lines of the generations of a document: folder, old name, new
// name (or the limit), document.
inline constexpr const char* TextKeepGenerationRenamed = "Generation {0}/{1} of {3} is renamed {2}.";
inline constexpr const char* TextKeepGenerationDeleted =
    "Generation {0}/{1} of {3} is deleted: at most {2} generations are kept.";
inline constexpr const char* TextKeepGenerationBlocked =
    "Generation {0}/{1} of {3} cannot be renamed {2}, a name a file that is no generation of {3} has: it is "
    "kept as {4}.";
inline constexpr const char* TextKeepNameTaken =
    "{0}/{1} is no generation of {3}: the new copy takes the next free number, {2}.";
inline constexpr const char* TextKeepOwnCopy = "{0}/{1}, this job's earlier copy, is replaced.";
inline constexpr const char* TextKeepUnmarked =
    "{0} keeps no user attributes: the files stored there carry no mark of their base, job and document, so "
    "none of them counts as a generation or is replaced: an earlier copy keeps a numbered name, and none is "
    "deleted.";
// The log lines of a job whose store has not ended within the wait for it:
// the folder, the seconds; of one the engine stopped without: the folder.
inline constexpr const char* TextKeepNotEnded =
    "The keep into {0} has not ended after {1} seconds (a disk or network file system that is slow or does "
    "not answer?): the job waits for it, and the jobs kept elsewhere go on.";
inline constexpr const char* TextKeepStoppedWithout =
    "The engine stopped while the keep into {0} had not ended: the job stays in the keep queue and is taken "
    "up again when the engine starts.";
// The log line of a job whose keep results were written before it could be
// moved on: the folder.
inline constexpr const char* TextKeepDoneBefore =
    "The job was kept into {0} before the service stopped; it is moved on, not kept again.";

// Set and merge destinations always number the newest copy, at most this many.
inline constexpr int KeepSetGenerations = 99;
// A name whose number is above this is no generation.
inline constexpr int KeepNoGeneration = 10001;
// What stands between a set-aside file's name and its number where the job
// gives no generation prefix.
inline constexpr const char* KeepSetAsideSeparator = "_";
// New name of a planned entry that is to be deleted.
inline constexpr const char* KeepDeleteMark = "*";

// What the keep step needs of a job.
struct TKeepRequest {
    int StoreType = 0; // DEST_KEEP, DEST_FILE, DEST_SET, DEST_MERGE; 0 none
    std::string Main;  // the store folder
    // The allowed folder Main lies in or below (TStorePlaces::RootOf):
    // missing levels are created below it, never above.
    std::string Root;
    // The folder Root is reached from (TStorePlaces::StartOf), no link
    // followed below it; empty: Root itself.
    std::string Start;
    // The base folder, as the places name it; empty where the job names
    // none (the store then always runs on the store lanes).
    std::string Home;
    // Whose copies the job stores: the base's identity
    // (TStorePlaces::BaseIdentity), the job's name and identity, and the
    // identity of this keep (TJdescKeep). Without a base identity the copies
    // carry no mark.
    std::string BaseId;
    std::string JobName;
    std::string JobId;
    std::string KeepId;
    bool CreateFolders = true;
    bool RenameLatest = true;
    int Generations = 999;
    std::string GenPrefix;
    std::string DocName;
    bool PropSet = false;
    bool AlsoAttach = false;
    std::vector<std::string> Files; // output files to store, full paths
    // Document summary texts.
    std::string Title, Subject, Author, Keywords;
};

// What the keep step did with one job.
struct TKeepResult {
    std::vector<std::string> Stored; // the names stored, without folder, as the file system has them
    // For the job's log: what happened to files that were there before (a
    // generation renamed or deleted, an older file of another job set aside,
    // the job's own earlier copy replaced).
    std::vector<std::string> Log;
};

// The mark a stored file carries, KeepMarkOf's text: "2:" and 28
// characters of base64url holding, in 21 bytes, digests of the base's
// identity, the job's name and identity, the keep's identity and the
// document (all zero without a document name), so that it fits beside the
// file's other data in an ext4 inode of the default size. Marks kept by earlier builds,
// "<base>/<job>.<job identity>.<keep identity>/<document>", are read as
// the same digests of their parts. A mark proves nothing by its text: any
// account may write the attribute of a file of its own, so only the mark
// of a file the service trusts is read (KvStoreFolder::MarkOf).
struct TKeepMark {
    std::string Base, Job, Keep, Document; // the digests; Job and Keep empty where none was named

    // The mark of a copy of DocName that the keep KeepId of the job JobName
    // of identity JobId of the base BaseId stores.
    static TKeepMark Of(std::string_view BaseId, std::string_view JobName, std::string_view JobId,
                        std::string_view KeepId, std::string_view DocName);
    // A mark's text in either form; nullopt for a text that is none.
    static std::optional<TKeepMark> Read(std::string_view Text);
    std::string Text() const;

    // The base marked it for a document (Named), or without one.
    bool Named() const;
    // Both name the same base.
    bool SameBase(const TKeepMark& Other) const { return Base == Other.Base; }
    // A copy of the same document of the same base.
    bool SameDocument(const TKeepMark& Other) const { return SameBase(Other) && Document == Other.Document; }
    // A copy of the same job of the same base (one that names a job's
    // identity: a mark made before jobs had identities names only a
    // number, which another job may carry).
    bool SameJob(const TKeepMark& Other) const { return SameBase(Other) && !Job.empty() && Job == Other.Job; }
    bool operator==(const TKeepMark&) const = default;
};

// KeepMarkOf's text of TKeepMark::Of.
std::string KeepMarkOf(std::string_view BaseId, std::string_view JobName, std::string_view JobId,
                       std::string_view KeepId, std::string_view DocName);

// What the step knows of the marks in the folders it keeps into, so that a
// keep beside many earlier copies does not ask each for its mark again: a
// mark read once is taken again while its name leads to the same inode.
// Marks change through the step (a new copy, a rename, a deletion), which
// tells this; a mark changed by hand meanwhile is read anew before the step
// deletes or replaces its file. Past MaxKnown files it starts afresh. Any
// thread.
class TKeepMarks {
public:
    static constexpr size_t MaxKnown = 200000;
    // The mark of Entry, a file of Folder (nullopt: it has none).
    std::optional<std::string> Of(const KvStoreFolder& Folder, const KvFolderId& Id,
                                  const KvStoreEntry& Entry);
    // Name of folder Id is now the inode Inode, marked Mark.
    void Stored(const KvFolderId& Id, const std::string& Name, uint64_t Inode,
                std::optional<std::string> Mark);
    // From was renamed To.
    void Moved(const KvFolderId& Id, const std::string& From, const std::string& To);
    // Name was deleted.
    void Forget(const KvFolderId& Id, const std::string& Name);

private:
    struct TKnown {
        uint64_t Inode = 0;
        std::optional<std::string> Mark;
    };
    using TFolderKey = std::pair<uint64_t, uint64_t>;
    std::mutex FGuard;
    std::map<TFolderKey, std::unordered_map<std::string, TKnown>> FFolders;
    size_t FCount = 0;
};

// One stored file of a document in the store folder.
struct TKeepEntry {
    std::string OldName; // file name with extension
    std::string NewName; // equal to OldName when it stays, "*" when deleted
    int Generation = 0;
};

// The copies of one document in a store folder: its generations, and its
// copies kept under other names (set aside where a generation's name was
// taken).
class TListKeep {
public:
    // The mark of a file of the folder, as the step knows it.
    using TMarkOf = std::function<std::optional<std::string>(const KvStoreEntry& Entry)>;
    // Scans Folder for the files whose names a copy of DocName can have
    // (MayBeCopy) and whose marks name DocName of the base OwnMark names: a
    // file marked for another document or by another base, or unmarked, is
    // none of its copies; one marked OwnMark is the copy this keep made
    // before it was cut short (OwnCopy). MarkOf: the marks as the step knows
    // them; without it, each read from the folder. Without OwnMark no file
    // is a copy. DocName and Prefix are texts; names are compared in the file
    // system's form (settings/TextPaths.h), so a copy an earlier version
    // named by their Windows-1252 bytes is a copy too. The old and new names
    // of the list are the file system's.
    TListKeep(const KvStoreFolder& Folder, std::string DocName, std::string Prefix,
              std::optional<TKeepMark> OwnMark = std::nullopt, TMarkOf MarkOf = {});
    // Plans renames and deletions of the generations; sets NewName.
    void Plan(bool RenameLatest, int Generations);

    size_t Count() const { return FItems.size(); }
    std::string OldName(size_t Index) const;
    std::string NewName(size_t Index) const;
    // The name, without extension, of the new copy.
    const std::string& NewName() const { return FNewName; }
    // The name, without extension, of the copy this keep made before it
    // was cut short; empty when there is none.
    const std::string& OwnCopy() const { return FOwnCopy; }
    // The document's copies under names that are no generation, which the
    // plan leaves as they are.
    const std::vector<std::string>& Aside() const { return FAside; }
    // Rename-latest mode: while Taken answers true for the new name, the
    // next number is taken; false when none below the limit of numbers is free.
    bool SkipTakenNames(const std::function<bool(const std::string& Stem)>& Taken);
    // Of the document's copies Kept (file names; the files of one copy
    // share their name without extension), those to delete so that at most
    // Generations copies stay beside the new one: first copies under names
    // that are no generation, the oldest first (ModifiedAt), then the
    // generations from the highest number down.
    std::vector<std::string>
    Excess(const std::vector<std::string>& Kept, int Generations,
           const std::function<std::optional<int64_t>(const std::string&)>& ModifiedAt) const;

    // Generation of a name without extension (in the file system's form),
    // or KeepNoGeneration.
    int ParseGeneration(std::string_view Name) const;
    // A name without extension a copy of the document can have: a
    // generation's, or one set aside after it (the generation's name, the
    // generation prefix or "_", a number).
    bool MayBeCopy(std::string_view Name) const;

private:
    void Scan(const TMarkOf& MarkOf);
    void PlanRenameLatest(int Generations);
    void PlanShift(int Generations);

    const KvStoreFolder& FFolder;
    std::string FDocName;
    std::string FPrefix;
    std::optional<TKeepMark> FOwnMark;
    std::string FNewName;
    std::string FOwnCopy;
    bool FRenameLatest = true;
    std::vector<TKeepEntry> FItems;
    std::vector<std::string> FAside;
};

class TStepKeep : public TStepBase {
public:
    explicit TStepKeep(std::string BaseDir, int Id = 2);
    ~TStepKeep() override;

    bool ProcessJob(const std::string& ConPath) override;
    // A stop while stores are under way: each of their jobs' logs says so.
    void AfterRun() override;
    bool EngineGoes() override;

    // The archive work of one job. A failure throws KvError with the keep
    // step's code and text.
    TKeepResult KeepJob(const TKeepRequest& Job);

    // Reaches Folder below Root from Start, creating every missing level
    // below Root (9991 on failure, a link on the way included).
    static KvStoreFolder CreateFolders(const std::string& Folder, const std::string& Root,
                                       const std::string& Start = {});
    // Reaches Folder the same way, creating nothing, and checks that it takes
    // a new file (9992 on failure, a link on the way included). Tag names
    // the probe where it needs a name (KvStoreFolder::ProbeWriting).
    static KvStoreFolder CheckFolder(const std::string& Folder, const std::string& Root,
                                     const std::string& Start = {}, std::string_view Tag = {});
    static void CheckFolder(const KvStoreFolder& Folder, std::string_view Tag = {});
    // Length of the root of an absolute path ("/"); 0 for a path without one.
    static size_t SplitRoot(const std::string& Path);
    // Text + " " CR LF "(" + number + ") - " + the system's message.
    static std::string AddWinError(std::string_view Text, int Error);

protected:
    // A store that meets a full disk holds the job in Queue/Work, as the
    // conversion holds its jobs: it steps aside until the store folder's
    // disk has room for the job's files, while the jobs behind it go on. One
    // whose files need more than that whole disk, or that has waited
    // SpaceWaitLimit, fails with the reason.
    TJobEnd JobEndOf(TJdescWrite& Job, const KvError& Error) override;
    void ScanQueue() override;
    // A job whose store is under way, or that waits behind one.
    bool JobWaits(const std::string& ConPath) override;
    // Read on a thread of the store lanes; -1 while the disk does not answer.
    int64_t FreeBytesFor(const std::string& Folder, int64_t Need) const override;

private:
    // What the store of one job came to, written on a thread of the store
    // lanes and read by the worker once the run has ended.
    struct TStoreOutcome {
        std::optional<TKeepResult> Kept;
        std::exception_ptr Error;
        // For a store that failed: the folder whose disk it needed (the store
        // folder, else the allowed folder it is made in), whether that disk
        // is full and how large it is (-1: unknown).
        std::string SpaceFolder;
        bool DiskFull = false;
        int64_t DiskSize = -1;
        // That look was taken (a store kept by the worker itself takes none).
        bool Looked = false;
        // The worker went on without the store: its end asks for a pass.
        std::atomic<bool> Parked{false};
    };
    // A job whose store had not ended when the worker went on: its
    // description, which holds its lock, and its store.
    struct TParked {
        std::unique_ptr<TJdescKeep> Job;
        std::shared_ptr<KvStoreRun> Run;
        std::shared_ptr<TStoreOutcome> Outcome;
        bool StopSaid = false;
    };
    // KeepJob into the folder Opened, where the worker opened it, else
    // into the folder it reaches.
    TKeepResult KeepInto(const TKeepRequest& Job, std::optional<KvStoreFolder> Opened);
    // The store work of a job, as it runs on a thread of the store lanes.
    void Store(const TKeepRequest& Job, TStoreOutcome& Outcome);
    // Starts the store of the described Job and waits for it: true once it
    // has ended (Outcome holds what it came to); false when the job waits,
    // behind a store under way (Job freed, its lock given back) or for its
    // own, which goes on (Job parked).
    bool StartStore(std::unique_ptr<TJdescKeep>& Job, const std::shared_ptr<TStoreOutcome>& Outcome);
    // The store folder of a request, as the store lanes hold it.
    static std::string StoreFolderOf(const TKeepRequest& Job);
    // Folder lies where a store under way holds, or where a job of this pass
    // waits behind one.
    bool WaitsBehind(const std::string& Folder) const;
    void HoldInPass(const std::string& Folder);
    // The ticks of KeepJob, which also runs on the store lanes: none once
    // the engine has gone.
    void Tick();

    // Makes room among the document's copies (TListKeep) and returns the
    // name, without extension, of the new copy.
    std::string MakeRoom(const TKeepRequest& Job, const KvStoreFolder& Folder, const std::string& DocName,
                         const std::optional<TKeepMark>& Mark, TKeepResult& Result);
    // Deletes Name, a copy of the document of Mark, unless its mark, read
    // again, no longer names that document of this base: whether it was
    // deleted.
    bool DeleteCopy(const KvStoreFolder& Folder, const std::string& Name,
                    const std::optional<TKeepMark>& Mark);
    // The job's file File (the Index-th) stored as Name in Folder, marked
    // Mark: the job's own earlier copy replaced, a file of another job set
    // aside.
    std::string StoreFile(const TKeepRequest& Job, const KvStoreFolder& Folder, const std::string& File,
                          size_t Index, std::string Name, const std::optional<TKeepMark>& Mark,
                          TKeepResult& Result, bool& Unmarked);
    // Gives what has the name Name a free numbered name (the rename never
    // replaces) and returns that name.
    std::string NumberOlderFile(const KvStoreFolder& Folder, const std::string& Name,
                                const std::string& Separator);
    // The base's identity, made on first use.
    std::string FBaseId;
    TKeepMarks FMarks;
    // The folders said to keep no user attributes, each said once.
    std::mutex FUnmarkedGuard;
    std::set<std::pair<uint64_t, uint64_t>> FUnmarkedSaid;
    // The worker's: the jobs whose stores are under way or ended unread, by
    // their control files; the jobs that wait behind a store under way, with
    // their store folders; the folders the jobs of this pass wait for; the
    // outcome of the job in RunJob (for JobEndOf).
    std::map<std::string, TParked> FParked;
    std::map<std::string, std::string> FBehind;
    std::vector<std::string> FPassHeld;
    const TStoreOutcome* FOutcome = nullptr;
    // Set once the engine has gone, under FGoneGuard held exclusively: a
    // store that comes back after that sends no tick.
    std::shared_mutex FGoneGuard;
    bool FGone = false;
};

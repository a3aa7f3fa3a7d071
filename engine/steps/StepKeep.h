#pragma once
// TStepKeep: the keep step, which stores archive copies of converted jobs.
//
// It drains Queue/Work: for each job it makes sure the store folder exists
// and takes new files, makes room among the earlier generations of the same
// document (TListKeep), copies the job's output files into the folder,
// records what was stored and hands the job on. A failed job goes to
// Queue/Final with its error; the next job is taken.
//
// A copy never replaces a file another job kept: job numbers start again
// when a base folder loses its queues, and several bases or programs may
// keep into one folder, so a name that is taken may belong to anyone. Such
// an older file is kept under a numbered name (the copy's name, the
// generation prefix or "_", a number) and the job's log says so. Only the
// job's own copies of an earlier keep (a job finished again) are replaced.
//
// The archive work itself (KeepJob) works on a TKeepRequest, the values the
// job description gives, so it can be driven without a control file.
// Threads: one worker at a time (the step mutex of TStepBase). Bad input:
// a store folder with a ".." level, a relative path, or one outside its
// allowed root folder (which must exist) is refused with 9991;
// a document name is used as a bare file name (separators replaced), so a
// tag value can never place a copy outside the store folder. Store folders
// may be shared with other programs; no lock is taken on them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/steps/StepBase.h"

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
    bool CreateFolders = true;
    bool RenameLatest = true;
    int Generations = 999;
    std::string GenPrefix;
    std::string DocName;
    bool PropSet = false;
    bool AlsoAttach = false;
    std::vector<std::string> Files; // output files to store, full paths
    // The names this job stored at an earlier keep ([STORE] SAVED): its own
    // copies, which it may replace.
    std::vector<std::string> KeptBefore;
    // Document summary texts.
    std::string Title, Subject, Author, Keywords;
};

// What the keep step did with one job.
struct TKeepResult {
    std::vector<std::string> Stored; // the names stored, without folder
    // For the job's log: each older file of another job that stood where a
    // copy went, and the numbered name it has now.
    std::vector<std::string> SetAside;
};

// One stored file of a document in the store folder.
struct TKeepEntry {
    std::string OldName; // file name with extension
    std::string NewName; // equal to OldName when it stays, "*" when deleted
    int Generation = 0;
};

// The generations of one document in a store folder.
class TListKeep {
public:
    // Scans Folder for DocName*.* (case ignored by the search, compared exactly).
    TListKeep(std::string Folder, std::string DocName, std::string Prefix);
    // Plans renames and deletions; sets NewName.
    void Plan(bool RenameLatest, int Generations);

    size_t Count() const { return FItems.size(); }
    std::string OldName(size_t Index) const;
    std::string NewName(size_t Index) const;
    // The name, without extension, of the new copy.
    const std::string& NewName() const { return FNewName; }

    // Generation of a name without extension, or KeepNoGeneration.
    int ParseGeneration(std::string_view Name) const;

private:
    void Scan();
    void PlanRenameLatest(int Generations);
    void PlanShift(int Generations);

    std::string FFolder;
    std::string FDocName;
    std::string FPrefix;
    std::string FNewName;
    std::vector<TKeepEntry> FItems;
};

class TStepKeep : public TStepBase {
public:
    explicit TStepKeep(std::string BaseDir, int Id = 2);

    bool ProcessJob(const std::string& ConPath) override;
    void AfterRun() override {}

    // The archive work of one job. A failure throws KvError with the keep
    // step's code and text.
    TKeepResult KeepJob(const TKeepRequest& Job);

    // Creates every missing level of Folder (9991 on failure).
    static void CreateFolders(const std::string& Folder, const std::string& Root);
    // Folder exists and takes a new file (9992 on failure).
    static void CheckFolder(const std::string& Folder);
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
};

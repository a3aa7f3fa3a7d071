#pragma once
// TJdescKeep: a converted job as the keep step sees it.
//
// The job's control file lies in Queue/Work and its outputs are to be stored
// in an archive folder: a keep folder below Keep/, an outside file folder,
// or the collecting folder of a set or a merge below Queue/Hold/. The first
// time the job reaches the step the description turns the destination text
// into that folder ([STORE] MAIN); it records the names the step stored,
// extends the folder's sets file Sets.set for a set or merge, writes the
// keep results and mail texts, and moves the job on to the mail, hold or
// final queue. Copying the files (generations, merging) is the step's.
//
// Store folders are built from texts that hosts, markups and scripts give,
// so a resolved folder never holds a ".." component, keep folders stay below
// Keep/, set and merge folders strictly below Queue/Hold/ (the mail step
// deletes a set folder whole after mailing it), and a file folder is an
// absolute Linux path in or below one of the folders the administrator
// allows for file destinations (TStorePlaces): a Windows network path
// (\\server\share) or drive path has no meaning here. A folder that breaks
// these rules, or a user log path with a ".." component, refuses the job:
// the described job has ErrorCode/ErrorText set (ErrStoreFolderRefused),
// StoreMain and UserLogName left empty, and the step must fail the job
// without storing anything.
//
// A resolved store folder is a path, the file system's bytes
// (settings/TextPaths.h): the base folder as given, the levels the text
// named in UTF-8 (or as an earlier version named them, where only that
// folder is there), and is kept so in [STORE] MAIN. Store folders and the
// allowed roots of the settings are compared in the file system's form,
// without a look at the folders, so a check never waits on a mount that
// does not answer.
//
// Ownership and threads: one keep worker uses a description at a time, while
// it holds the job lock. The sets file is shared by every job of the folder
// and by other processes: it is appended to and read under its flock.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/JdescWrite.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvStoreFolder.h"
#include "platform/KvTrustedFiles.h"

// The file below Admin/ that holds the base's identity (TStorePlaces::BaseIdentity).
inline constexpr std::string_view BaseIdentityFileName = "Identity.txt";
// The sets file of a set or merge folder: "<job> <file>" lines.
inline constexpr std::string_view SetsFileName = "Sets.set";
// The set of a "*SET*" or "*MERGE*" destination that names none.
inline constexpr std::string_view DefaultSetName = "Default";

// The texts of a notification mail for which neither the markup, the
// settings, the tags nor the script give a subject or a text: what was
// stored, for which job, and the links or the attachments where it has them.
inline constexpr std::string_view DefaultNotifySubject = "Stored: &N";
inline constexpr std::string_view DefaultNotifyBody = "Job &J (&F from &U) was stored as &N.";
inline constexpr std::string_view DefaultNotifyLinks = "&R";
inline constexpr std::string_view DefaultNotifyAttached = "The stored files are attached.";

// A store folder or user log path that would leave its place.
inline constexpr int ErrStoreFolderRefused = 9999;
inline constexpr std::string_view TextFolderOutsideBase = "Store folder leaves its base folder: ";
inline constexpr std::string_view TextNetworkPath =
    "Windows network paths cannot be used as store folders on this system: ";
inline constexpr std::string_view TextDrivePath =
    "Windows drive paths cannot be used as store folders on this system: ";
inline constexpr std::string_view TextRelativePath = "Store folder is not an absolute path: ";
inline constexpr std::string_view TextSetOutsideHold = "Set folder is not below Queue/Hold: ";
inline constexpr std::string_view TextFolderNotAllowed =
    "Store folder is not below a folder allowed for file destinations ([KEEP] FILEROOTS): ";
inline constexpr std::string_view TextUserLogOutside = "User log path leaves its folder: ";
inline constexpr std::string_view TextUserLogNotAllowed =
    "The user log is not written: its folder is not below a folder allowed for file destinations ([KEEP] "
    "FILEROOTS): ";

// Where a job's output may be stored: the keep folder Keep/ and the set
// folders below Queue/Hold/ of the base folder, and the folders the
// administrator allows for file destinations ([KEEP] FILEROOTS, a comma list
// of absolute folders or folders relative to the base folder; without any,
// Keep/ alone). A host names file destinations in control files and queue
// names, so a job can never write into a folder the service may write but
// nobody meant to give it. A value type; any thread.
class TStorePlaces {
public:
    // Its folders are reached as Accounts trust them (KvTrustedFolder).
    explicit TStorePlaces(std::string_view Base, std::string_view FileRoots = {},
                          const KvTrustedAccounts& Accounts = KvTrustedAccounts::OfProcess());
    // The places of the engine's base folder and settings in force, reached
    // as the context's accounts trust them.
    static TStorePlaces Of(const TEngineContext& Context);

    const KvBaseFolder& Layout() const { return FLayout; }
    const std::vector<std::string>& FileRoots() const { return FFileRoots; }
    // The allowed folder a resolved store folder of Kind lies in or below
    // (Queue/Hold/ only strictly below), as Folder's own leading levels;
    // empty when it lies in none. Compared in the file system's form
    // (KvFsPrefixOf), without a look at any folder.
    std::string RootOf(int32_t Kind, std::string_view Folder) const;
    // A resolved store folder of Kind as the file system has it: the levels
    // of an allowed root and below it each named in UTF-8, or in the
    // Windows-1252 bytes an earlier version named it by where only that
    // folder is there (KvFsPath); the base's own folders as the base was
    // given. Folder as it is when it lies in no allowed folder.
    std::string Found(int32_t Kind, std::string_view Folder) const;
    // The folder a store folder below Root is reached from, no link followed
    // below it (KvStoreFolder): the folder the administrator made, which may
    // be a link to a folder the service trusts: Keep/ itself, Queue/ above
    // the set folders, an allowed root as named.
    std::string StartOf(std::string_view Root) const;
    // Opens the resolved store folder Folder of Kind (KvStoreFolder::Open).
    // Throws KvStoreFolderRefused, KvError when it lies in no allowed folder.
    KvStoreFolder Open(int32_t Kind, std::string_view Folder, bool Create) const;

    // The identity of the base folder Base, which the marks of the files its
    // jobs keep name, so that two bases keeping into one folder tell their
    // copies apart. A random text made once, at the engine's first start
    // (Admin/ is made for it where it is missing), and kept in the base's
    // Admin/Identity.txt beside the base folder's inode: a base folder copied
    // or restored elsewhere (another inode) makes an identity of its own, so
    // no two bases ever share one; the copies kept before a restore are then
    // only no longer known for the job's own, which loses nothing. Where the
    // file cannot be written, the base folder's device and inode (Stored
    // false then).
    static std::string BaseIdentity(const KvBaseFolder& Base, bool* Stored = nullptr);

private:
    KvBaseFolder FLayout;
    std::vector<std::string> FFileRoots;
    KvTrustedAccounts FAccounts;
};

class TJdescKeep : public TJdescWrite {
public:
    // Takes the job lock and, when it got it, reads the job and resolves its
    // store folder on the first visit. A described job with ErrorCode != 0
    // is refused (see above).
    static TDescribed<TJdescKeep> Describe(TEngineContext& Context, std::string ConPath);
    ~TJdescKeep() override;

    // Files: names (without folder) the keep step just stored in Folder, in
    // storing order, as the file system has them. OutputFiles becomes their
    // CR LF text, as texts (KvTextOfFs); a set or merge appends them to its
    // sets file so. Always true.
    bool SetStoredFiles(const TStringList& Files, std::string_view Folder);
    // Writes [STORE], the mail texts and the status, then moves the job on.
    void WriteKeepResults();
    // Moves on a job whose keep results were written before (KeptAlready).
    void MoveKeptJobOn();
    // The subject and text, tags not yet expanded, of a mail about a kept
    // job for which nobody gave any: what was stored, for which job, and
    // the links (Links) or the attachments (Attached) where it has them.
    static std::pair<std::string, std::string> StoredMailTexts(bool Links, bool Attached);

    // Resolves [STORE] MAIN of File on the first visit and writes it back.
    // Throws KvError (ErrStoreFolderRefused) for a refused folder.
    void ResolveStoreFolder(TPinFile& File);
    // Parts trimmed of blanks and control characters, empty parts, "." parts
    // and doubled or trailing separators dropped; an absolute path stays
    // absolute.
    static std::string NormalizeFolderPath(std::string_view Path);
    // The store folder of a [STORE] MAIN text of Kind below Base (kinds
    // other than 100 to 103 give Main unchanged), the levels the text names
    // in UTF-8 (KvFsName); a folder resolved before stays as it is. Looks
    // at no folder (Found does). Throws KvError for a folder that would
    // leave its place.
    static std::string ResolveStorePath(const TStorePlaces& Places, int32_t Kind, std::string_view Main);
    // Throws KvError when an already resolved folder of Kind breaks the rules.
    static void CheckStoreFolder(const TStorePlaces& Places, int32_t Kind, std::string_view Folder);
    // Throws KvError when a user log path holds a ".." component.
    static void CheckUserLogPath(std::string_view Path);

    // Appends "<job> <file>" CR LF per entry to <Folder>/Sets.set under its
    // lock; false when it can be neither opened nor created.
    bool AppendToSetsFile(const TStringList& Files, std::string_view Folder);
    // [SETS] JOB01..JOB99 of File from <Folder>/Sets.set; false when it
    // cannot be opened.
    bool ReadSetsFile(TPinFile& File, std::string_view Folder);
    using TJdescBase::MoveToNextQueue;
    void MoveToNextQueue();

    // The job's identity ([WORK] JOBID) and the identity of this keep
    // ([STORE] KEEPID), which the marks of its copies name. A job received
    // before jobs had identities is given one here, and a keep that begins
    // its own, both written into the control file before anything is
    // stored; a keep taken up again after a stop finds its own there.
    std::string JobId;
    std::string KeepId;
    // The keep results were written ([STORE] EXISTS): the job was kept and
    // the service stopped before it was moved on.
    bool KeptAlready = false;

protected:
    TJdescKeep(TEngineContext& Context, std::string ConPath);
    void Build() override;
};

#pragma once
// Files of Korvel's own: reading, writing, questions and moves.
//
// One error rule for every function here: a question about a file (exists,
// size, age) never throws, and a file that is missing or cannot be asked
// about gives the neutral answer it names. An action (read, write, move,
// copy, delete) throws KvError with the errno and its text when it fails;
// the only ordinary outcome it reports instead is the one it names (a file
// to read that does not exist, a file to delete that is gone already).
// KvDeleteFileQuietly is the tidy-up form for files whose removal does not
// matter to the caller, and never throws.
//
// Files that several programs or accounts use are group-shared: created 0660
// (folders 02770, see KvFolder.h), never world-writable. Writes go to a
// temporary file in the same folder that is renamed over the target, so a
// reader in another process never sees half a file; a durable write also
// syncs the file and its folder before it returns, for data a client is told
// is safe.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KvError.h"

// The whole file, or nullopt when it does not exist.
std::optional<std::string> KvReadFile(const std::string& Path);

// For a program's main, before any thread exists: sets the umask 007 that
// leaves the group-shared mode 0660 of new files whole, and promises to keep
// it. New files then need no mode change after their creation; without the
// promise each new file gets 0660 set on it, whatever the umask.
void KvKeepSharedUmask();

// The same promise, taken up by a library that has its own copy of this
// layer (the engine library beside its host) and so never sees its host's
// KvKeepSharedUmask: kept when the process's umask leaves 0660 whole. Called
// once, when the library is set up by a host that keeps the shared umask.
void KvAdoptSharedUmask();

// Gives Fd, a file this process has just created with mode 0660, that mode
// where the umask may have taken part of it away.
void KvShareNewFile(int Fd);

// The name a new version of Path is written under beside it until it takes
// Path's name: "<Path>.~<pid>.<n>", unique in this process. A crash can leave
// one behind; the start-up recovery knows them for leftovers.
std::string KvTemporaryName(const std::string& Path);

// A new file that takes its name only once its bytes are on the disk, for
// a file whose name tells a crash recovery that other files are whole: a
// file system may put a name on the disk before bytes written earlier. The
// file is written while it has no name (or, where the file system cannot
// make such a file, under KvTemporaryName(Path)); the caller syncs it with
// KvGroupSync::SyncFiles and then names it. One never named is gone with the
// object. Methods throw KvError.
class KvUnnamedFile {
public:
    // A file in Path's folder holding Bytes, group-shared.
    KvUnnamedFile(std::string Path, std::string_view Bytes);
    ~KvUnnamedFile();
    KvUnnamedFile(const KvUnnamedFile&) = delete;
    KvUnnamedFile& operator=(const KvUnnamedFile&) = delete;

    const std::string& Path() const { return FPath; }
    int Fd() const { return FFd; }
    // Gives it the name Path, which must not exist; the folder is not synced.
    void Name();

private:
    std::string FPath;
    std::string FTemp; // the temporary name, where it has one
    int FFd = -1;
    bool FNamed = false;
};

// How far a replacing write goes before it returns: the new bytes under a
// temporary name renamed over Path (a reader sees the old file or the new
// one), also synced before the rename (a crash leaves the old file or the
// new one, never half of one), or also with the rename synced (the new file
// survives a crash once the call returns).
enum class KvWriteSync { Rename, File, FileAndFolder };
// Whose the file a write leaves is. Writer: the writing account's, in the
// group a new file gets in its folder (a program's own files: a job's
// files, its state). Kept: the file's as it was, for a file of a base folder
// that administrators edit for the service (the settings, a markup, an
// address book): the new version of a file that is there takes its group
// and mode, and its owner where the writer runs as root, so an edit by a
// member of the service's group leaves the service the file it could read;
// a new file takes its folder's group, 0660, as the files of the
// group-shared folders have it. A group the writer cannot give (it is no
// member of it) fails the write with EPERM, and the file stays as it was.
enum class KvFileOwner { Writer, Kept };
// Replaces Path with Bytes: temporary file, sync, rename.
void KvWriteFile(const std::string& Path, std::string_view Bytes, KvWriteSync Sync = KvWriteSync::File,
                 KvFileOwner Owner = KvFileOwner::Writer);
// KvWriteFile for a file an administrator adds to the installation, which
// every account reads (a code-page table in Res/): mode 0666 less the
// caller's umask, as an installer writes, never the group-shared 0660.
void KvWriteReadableFile(const std::string& Path, std::string_view Bytes);
inline void KvWriteFileDurably(const std::string& Path, std::string_view Bytes) {
    KvWriteFile(Path, Bytes, KvWriteSync::FileAndFolder);
}
// KvWriteFile with KvWriteSync::Rename for a Path that is normally not there
// yet: the whole file takes that name at once, unlooked for, and only a name
// that is there already costs a temporary name and the rename over it.
void KvWriteNewFile(const std::string& Path, std::string_view Bytes);
// KvWriteFile for a Path that a file has (one just read): the temporary name
// and the rename over it, with no look whether the name is free first.
void KvReplaceFile(const std::string& Path, std::string_view Bytes, KvWriteSync Sync);

// Creates Path with Bytes, durably and complete or not at all, unless Path
// exists: false when it was there already (another writer was first), and
// Path is then left as it is. Throws KvError on failure.
bool KvCreateFileOnce(const std::string& Path, std::string_view Bytes);

// Writes Bytes over the start of Path and cuts the file to their size, in
// place: no temporary file, no rename, the file keeps its disk blocks, which
// spares the file system's allocation and freeing. For a file that no reader
// looks at yet (a reader may see it half written). Creates a missing Path.
// On failure the file may hold part of Bytes.
void KvOverwriteFile(const std::string& Path, std::string_view Bytes);

// Opens or creates Path group-shared and closes it; with Replace an existing
// file is emptied first, otherwise its contents stay.
void KvCreateSharedFile(const std::string& Path, bool Replace);
// The same for a file whose creation may fail without harm: false when it did.
bool KvCreateSharedFileQuietly(const std::string& Path, bool Replace) noexcept;

// Moves Source to Target, replacing an existing Target in one step, so a
// reader of the target folder never sees the file missing or half there.
void KvMoveFile(const std::string& Source, const std::string& Target);

// Copies Source to Target; the copy is written beside Target and renamed
// onto it, so Target is never seen half written. Replace off: an existing
// Target stays and the copy fails with EEXIST. The copy carries Source's
// user attributes.
void KvCopyFile(const std::string& Source, const std::string& Target, bool Replace = true);

// Opens Path for reading (close-on-exec, blocking reads) where it is a
// regular file, a link counting as what it leads to; the open never waits on
// a FIFO or device. Throws KvError: "Cannot open" and the cause, or Refusal
// with EISDIR (a folder) or EINVAL (anything else) where it is no file.
int KvOpenRegularFile(const std::string& Path, std::string_view Refusal);

// Moves Source to Target, also onto another file system (copied there, then
// Source deleted). Replace off: an existing Target stays and the move fails
// with EEXIST.
void KvMoveFileAnywhere(const std::string& Source, const std::string& Target, bool Replace);

// Deletes Path; a file that is not there is no failure.
void KvDeleteFile(const std::string& Path);
// Deletes Path if it can; the outcome is not reported.
void KvDeleteFileQuietly(const std::string& Path) noexcept;

// Path exists and is a regular file.
bool KvFileExists(const std::string& Path);

// What stands at a path, a link counting as what it leads to: nothing, a
// regular file, a folder, or something else (a named pipe, a socket, a
// device), which an open may wait on for good.
enum class KvEntryKind { None, File, Folder, Other };
KvEntryKind KvEntryKindOf(const std::string& Path);

// The size of Fd when it is an open regular file; nullopt for anything else.
std::optional<int64_t> KvRegularFileSize(int Fd);

// Size in bytes of a regular file; 0 when it is missing or no regular file.
int64_t KvFileSize(const std::string& Path);

// DOS date-time of the file's last change in local time; -1 when the file is missing.
int32_t KvFileAge(const std::string& Path);

// What tells one version of a file from the next: the time of its last change
// (to the nanosecond), its size and its inode. A file replaced by another
// (written beside it and renamed into place) differs even within one second.
struct KvFileStamp {
    bool Exists = false;
    int64_t ModifiedNs = 0;
    int64_t Size = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const KvFileStamp&) const = default;
};
// The stamp of a regular file; Exists false when Path is missing or no file.
KvFileStamp KvFileStampOf(const std::string& Path);

// Makes the entry of a new or renamed Path durable (syncs its folder);
// nothing is reported.
void KvSyncFolderOf(const std::string& Path) noexcept;

// Gives a file this process owns group read and write (0660), whatever the
// umask was when it was created. Other files, and a symbolic link with what
// it points at, are left alone; nothing is reported.
void KvShareFileWithGroup(const std::string& Path) noexcept;

// ---- A job's files
//
// The files of a job in a queue folder (its control file, spool data, log,
// formatted stream and results) and a job's lock file in Temp/Lock are the
// service's own, yet every account of the base folder's group may change the
// entries of those folders: it could put a symbolic link to another's file, a
// FIFO or a device in a job file's place. The opens below never follow a
// symbolic link at the end of the path and never wait for a FIFO's other end
// or a device; they take only a regular file of this account, or of the
// account or group its folder belongs to (a monitor run by another account
// of the group writes a job's files as that account, in the group the folder
// gives them). Anything else is refused with KvRefusedFile, which names what
// lies there, and is left as it is, its target too. Modes are set through
// the descriptor, never the name. Renames and deletions need no such care:
// they move or remove the entry itself, never what a link points at.

// A job's file that is not a regular file of the service's own: the text
// names the file and what it is ("LP000001.lpr is a symbolic link ..."), the
// place the whole path; the errno says it for a caller that words failures
// by errno (ELOOP a link, EISDIR a folder, EPERM a file of another account,
// ENXIO a FIFO, device or socket).
class KvRefusedFile : public KvError {
public:
    KvRefusedFile(const std::string& Path, std::string_view What, int Errno);
};

// How a job's file is opened: read; read and written in place; the same,
// created (group-shared) when missing; or appended to, created when missing.
enum class KvJobAccess { Read, ReadWrite, OpenOrCreate, Append };
// Opens the job file Path: the descriptor (close-on-exec), or -1 with errno
// when it cannot be opened (ENOENT: it is missing). Throws KvRefusedFile.
int KvOpenJobFile(const std::string& Path, KvJobAccess Access);
// Creates Path as a new, empty job file, group-shared, read and written (or
// written only): the descriptor, or -1 with errno. An existing job file of
// the service's own is emptied; anything else there is refused
// (KvRefusedFile), never emptied or replaced. A new file's inode is made
// before its name is added, outside the lock that every change in the folder
// takes: where making an inode is slow (ext4 without a journal passes over
// each inode deleted in the last minutes), other threads creating, renaming
// and deleting files in a busy queue folder do not wait for it.
int KvCreateJobFile(const std::string& Path, bool Read = true);
// The same as a stdio stream, opened "wb" (or "w+b" with Read), for a writer
// that words its failures itself: nullptr with errno when it cannot be
// created, what is refused in its place included.
std::FILE* KvCreateStdFile(const std::string& Path, bool Read = false);
// The job file Path as a stdio stream opened "rb", for a library that reads
// a stream; nullptr with errno when it cannot be opened. Throws
// KvRefusedFile.
std::FILE* KvOpenJobStdFile(const std::string& Path);
// Throws KvRefusedFile when something else than a job file of the service's
// own lies at Path, for a check before a file is handed to readers that
// would not say so; a missing file passes, as does one that cannot be opened
// (its reader tells).
void KvCheckJobFile(const std::string& Path);
// The whole job file Path; nullopt when it is missing. Throws KvError when it
// cannot be read, KvRefusedFile as KvOpenJobFile.
std::optional<std::string> KvReadJobFile(const std::string& Path);
// Copies the job file Source to Target as KvCopyFile does, Source opened as
// a job's file.
void KvCopyJobFile(const std::string& Source, const std::string& Target, bool Replace = true);

// "<name> v<version>" from the version marker compiled into a program file;
// "Korvel v???" when the file has none (or does not exist), "" when it
// cannot be read.
std::string KvFileVersionText(const std::string& Path);

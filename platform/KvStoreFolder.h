#pragma once
// KvStoreFolder: an archive folder the keep step stores into, held open.
//
// A store folder (a keep folder below Keep/, a file folder below an allowed
// root, a set or merge folder below Queue/Hold/) lies where every account of
// the base folder's group, and often users outside it, may change entries.
// A symbolic link put in place of one of its levels would lead a service that
// runs as root into any folder of the machine. So the folder is reached from
// its start (a folder the administrator named: Keep/, Queue/, an allowed
// root), one level at a time, each level opened without following a link
// and created there where it is missing; every list, rename, delete and copy
// then works on the folder's descriptor, never on its path again. A link, or
// anything that is no folder, on the way is refused with
// KvStoreFolderRefused naming that level; what it points at is never
// touched. The start itself is reached as every folder the service writes
// into is (KvTrustedFolder): it may be a link (an archive moved to another
// disk, a Keep/ two bases share) or lie below one, where the link and the
// folder holding it are the installation's, and the folder it is must be
// one the service trusts (root's, the service's or a member's of its
// group, written by no one outside that group, no folder every account
// shares), else it is refused too, and nothing there is touched.
//
// Files the keep step stores carry a mark, the user attribute KvKeptMark,
// which names the base, the job and the document they were stored for; a
// file system that keeps no user attributes stores the files unmarked. A
// mark is read only on a file the service trusts as it trusts its
// settings: any account may write the attribute of a file of its own.
// Nothing the folder does leaves a file behind when the process is killed
// in its middle that a later keep does not clear: a probe for writing is
// nameless, and a copy's temporary name is the caller's (TempTag), which
// the caller uses again when it takes the work up.
//
// A value that owns its descriptor (moved, never copied); any thread, one at
// a time. Names given to the methods are bare file names of the folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KvError.h"
#include "platform/KvTrustedFiles.h"

// The device and inode of the folder Path (links followed), which tell one
// folder from every other of the machine; nullopt when it is no folder or
// cannot be asked about.
struct KvFolderId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
};
std::optional<KvFolderId> KvFolderIdOf(const std::string& Path);

// The user attribute that marks a stored file (its form is the keep
// step's: KeepMarkOf).
inline constexpr std::string_view KvKeptMark = "user.korvel.kept";

// A regular file of a store folder as a listing finds it: its name and the
// inode that name leads to.
struct KvStoreEntry {
    std::string Name;
    uint64_t Inode = 0;
};

// A level of a store folder that is a symbolic link or no folder (the errno
// ELOOP or ENOTDIR), or that is missing or cannot be opened or made (its
// errno). Level() is the path of that level.
class KvStoreFolderRefused : public KvError {
public:
    KvStoreFolderRefused(std::string Level, int Errno);
    // A start that is a link to a folder the service does not trust
    // (EPERM); Text says why and how it is mended.
    KvStoreFolderRefused(std::string Level, std::string Text);
    const std::string& Level() const { return FLevel; }
    // The level is a symbolic link.
    bool IsLink() const { return Errno() == ELOOP; }
    // The text names the level and why it is refused (a link, no folder,
    // an untrusted folder a start leads to).
    bool NamesLevel() const { return FNamesLevel; }
    // The level was refused for what it is, a link or a start outsiders
    // could change, and nothing was tried there: the text is the reason.
    bool IsRefusal() const { return IsLink() || (FNamesLevel && Errno() == EPERM); }

private:
    std::string FLevel;
    bool FNamesLevel = false;
};

class KvStoreFolder {
public:
    // Opens Folder, which is Root or lies below it, with Root at or below
    // Start. Start is reached by KvTrustedFolder's walk, as Accounts trust
    // it; each level after it is opened without following a link. With
    // Create, missing levels below Root (never Root itself or above) are
    // made, group-shared. Throws KvStoreFolderRefused.
    static KvStoreFolder Open(const std::string& Start, const std::string& Root, const std::string& Folder,
                              bool Create,
                              const KvTrustedAccounts& Accounts = KvTrustedAccounts::OfProcess());
    // Opens Folder as Open does, where that takes no step beyond the file
    // system of Home, a folder the caller's own work reaches anyway (the
    // base folder): Start lies below Home, and Start and each level down to
    // Folder are reached from Home with neither a symbolic link nor a mount
    // point on the way, so no call here waits where a call in Home would
    // not, and nothing is walked from /. Start must pass the rule as Open's
    // walk judges it, and Folder must be there. Where any of this does not
    // hold: nullopt, and Open goes the whole way and says why it refuses.
    static std::optional<KvStoreFolder>
    OpenAtHome(const std::string& Home, const std::string& Start, const std::string& Root,
               const std::string& Folder, const KvTrustedAccounts& Accounts = KvTrustedAccounts::OfProcess());
    KvStoreFolder(KvStoreFolder&& Other) noexcept;
    KvStoreFolder& operator=(KvStoreFolder&& Other) noexcept;
    KvStoreFolder(const KvStoreFolder&) = delete;
    KvStoreFolder& operator=(const KvStoreFolder&) = delete;
    ~KvStoreFolder();

    // The folder's path, for texts.
    const std::string& Path() const { return FPath; }
    // The device and inode of the open folder.
    const KvFolderId& Id() const { return FId; }
    // Path + "/" + Name, for texts.
    std::string PathOf(std::string_view Name) const;
    // A path that reaches Name through the open folder (through /proc), for
    // a library that takes a path; the folder's own path where the system
    // has no /proc.
    std::string PathThrough(std::string_view Name) const;

    // A new file can be made in the folder: success or the errno. The probe
    // has no name where the file system makes nameless files; elsewhere it
    // is named "xxx" + Tag + ".tmp" (a leftover of that name, which a kill
    // in the middle of an earlier probe with that Tag left, is removed),
    // without a Tag after the process and a count.
    KvSysResult ProbeWriting(std::string_view Tag = {}) const;
    // Names of the regular files of the folder (links left out).
    std::vector<std::string> ListFiles() const;
    // The regular files whose names begin with Prefix (exactly), with the
    // inode each name leads to: one reading of the folder, no call per file.
    std::vector<KvStoreEntry> Entries(std::string_view Prefix = {}) const;
    // The same for the names that begin with any of Prefixes, in the one
    // reading.
    std::vector<KvStoreEntry> Entries(const std::vector<std::string>& Prefixes) const;
    // When the regular file Name was last written (nanoseconds since 1970);
    // nullopt when it is gone or no regular file.
    std::optional<int64_t> ModifiedAt(std::string_view Name) const;
    // Something (a file, a link, a pipe, ...) has the name Name.
    bool Has(std::string_view Name) const;
    // The mark of the regular file Name; nullopt when it has none, is no
    // regular file, or is a file the service does not trust (KvTrustOfOpen:
    // another account's, or one an account outside the service's group may
    // write): any account may write the attribute of such a file.
    std::optional<std::string> MarkOf(std::string_view Name) const;

    // Renames Old to New unless New is taken (EEXIST then): success or the errno.
    KvSysResult Rename(std::string_view Old, std::string_view New) const;
    // Deletes the entry Name (a link itself, never what it points at).
    KvSysResult Delete(std::string_view Name) const;

    // How a copy is stored.
    struct CopyOptions {
        // Replace what stands at the name (else an existing name fails with
        // EEXIST, and what stands there stays).
        bool Replace = false;
        // The mark the copy gets; none when empty.
        std::string Mark;
        // Called with a path of the copy (PathThrough of its temporary
        // name) before it takes its name, to write more on it.
        std::function<void(const std::string& CopyPath)> BeforeNaming;
        // The copy's temporary name is ".~kv" + TempTag + ".tmp", and a file
        // of that name is a leftover of the same copy cut short, which is
        // removed; without a TempTag the name is made of the process and a
        // count. A TempTag names one copy of one caller, never another's.
        std::string TempTag;
    };
    // What a copy could not carry, and what it is.
    struct CopyOutcome {
        bool Marked = false; // the mark was set (false: the file system keeps none)
        uint64_t Inode = 0;  // the copy's inode
    };
    // Copies the job file Source (opened as KvOpenJobFile opens it) into
    // the folder as Name: the bytes and user attributes go to a new file
    // beside it, which then takes the name in one step. Throws KvError with
    // the errno, KvRefusedFile for what lies in Source's place.
    CopyOutcome CopyIn(const std::string& Source, std::string_view Name, const CopyOptions& Options) const;

private:
    KvStoreFolder(int Fd, std::string Path);
    int FFd = -1;
    std::string FPath;
    KvFolderId FId;
};

#include "platform/KvFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "platform/KvClock.h"
#include "platform/KvDiskSync.h"
#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFolder.h"
#include "platform/KvFreeLater.h"
#include "platform/KvPath.h"
#include "platform/KvVersion.h"
#include "platform/KvXattr.h"

namespace {

std::string_view TrimText(std::string_view Text) {
    while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32)
        Text.remove_prefix(1);
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32)
        Text.remove_suffix(1);
    return Text;
}

// The marker's value for Key ("OriginalFileName"), or empty.
std::string MarkerValue(std::string_view Marker, std::string_view Key) {
    const std::string Needle = "\x01" + std::string(Key) + "=";
    const size_t At = Marker.find(Needle);
    if (At == std::string_view::npos)
        return {};
    const size_t Start = At + Needle.size();
    const size_t End = Marker.find('\x01', Start);
    return std::string(Marker.substr(Start, End == std::string_view::npos ? End : End - Start));
}

struct FdCloser {
    int Fd;
    ~FdCloser() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// The whole file open as Fd (named Path in errors); nullopt where the open
// gave -1 for a missing file, and its failure thrown for any other.
std::optional<std::string> ReadOpened(int Fd, const std::string& Path) {
    if (Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw KvError::FromErrno("Cannot open", Path, errno);
    }
    FdCloser Closer{Fd};
    return KvReadWhole(Fd, Path);
}

} // namespace

std::string KvReadWhole(int Fd, const std::string& Path) {
    // Sized by the file, one byte over to see its end; a file that grows
    // meanwhile is read on to its end. The kernel's own files (/proc) say
    // they are empty and are read as a file of unknown size.
    struct stat St;
    const bool Sized = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0;
    std::string Out((Sized ? static_cast<size_t>(St.st_size) : 65535) + 1, '\0');
    // A read of a regular file that gives less than asked has met its end.
    size_t Got = 0;
    for (;;) {
        const ssize_t N = ::pread(Fd, Out.data() + Got, Out.size() - Got, static_cast<off_t>(Got));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            throw KvError::FromErrno("Cannot read", Path, errno);
        }
        Got += static_cast<size_t>(N);
        if (N == 0 || (Sized && Got < Out.size()))
            break;
        if (Got == Out.size())
            Out.resize(Out.size() * 2);
    }
    Out.resize(Got);
    return Out;
}

namespace {

// A new file in Folder that has no name yet (nothing is left of it if the
// writer dies), or -1 where the file system cannot make one. The inode is
// made without the folder's lock; only the name given afterwards waits for
// other changes in the folder.
int OpenUnnamed(const std::string& Folder, int Access, unsigned Mode) {
    return KvOpenRetrying(Folder.empty() ? "." : Folder, O_TMPFILE | Access, Mode);
}

// Gives the unnamed file Fd the name Path (which must not exist).
KvSysResult NameUnnamed(int Fd, const std::string& Path) {
    const std::string Self = fmt::format("/proc/self/fd/{}", Fd);
    if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return KvSysResult::Failed(errno);
    return {};
}

// Who a new file is for: the group-shared files of a base folder, or the
// files of an installation, readable as the umask allows.
enum class TNewMode { Shared, Umask };

// The owner, group and mode the new version of a file takes where the
// file's own are kept (KvFileOwner::Kept); -1 leaves the writer's.
struct TOwnership {
    uid_t Uid = static_cast<uid_t>(-1);
    gid_t Gid = static_cast<gid_t>(-1);
    mode_t Mode = 0660;
    // Of a file that is there, whose group must be kept; else of its folder,
    // whose group a new file takes where the writer may give it.
    bool Existing = false;
};

// What the new version of Path keeps: the file's own where one is there (a
// link counting as what it leads to), the owner only for a writer that may
// give it (root); else its folder's group.
TOwnership OwnershipFor(const std::string& Path) {
    TOwnership Own;
    struct stat St;
    if (::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode)) {
        Own.Existing = true;
        if (::geteuid() == 0)
            Own.Uid = St.st_uid;
        Own.Gid = St.st_gid;
        // The permission bits alone: a rewritten file never runs as its owner.
        Own.Mode = St.st_mode & 0777;
    } else if (const std::string Folder = KvFolderOf(Path);
               ::stat(Folder.empty() ? "." : Folder.c_str(), &St) == 0) {
        Own.Gid = St.st_gid;
    }
    return Own;
}

// A group's name, or its number where it has none.
std::string GroupName(gid_t Gid) {
    char Buffer[4096];
    struct group Entry;
    struct group* Found = nullptr;
    if (::getgrgid_r(Gid, &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found)
        return Found->gr_name;
    return std::to_string(Gid);
}

// Gives Fd, a new version of Path that this process made, the ownership Own.
void GiveOwnership(int Fd, const std::string& Path, const TOwnership& Own) {
    struct stat St;
    if (::fstat(Fd, &St) != 0)
        throw KvError::FromErrno("Cannot read", Path, errno);
    const uid_t Uid = Own.Uid == St.st_uid ? static_cast<uid_t>(-1) : Own.Uid;
    const gid_t Gid = Own.Gid == St.st_gid ? static_cast<gid_t>(-1) : Own.Gid;
    if ((Uid != static_cast<uid_t>(-1) || Gid != static_cast<gid_t>(-1)) && ::fchown(Fd, Uid, Gid) != 0 &&
        Own.Existing)
        throw KvError(ErrGeneral,
                      fmt::format("Cannot keep the file's group {}: this account is no member of it, so the "
                                  "file was left as it was",
                                  GroupName(Own.Gid)),
                      Path, errno);
    // After the owner: a change of owner may take bits away.
    if (::fchmod(Fd, Own.Mode) != 0)
        throw KvError::FromErrno("Cannot write", Path, errno);
}

// Writes Bytes to Fd, a new file for Path, group-shared whatever the
// caller's umask (the service, the monitor and the interactive program run
// under different accounts), or with the mode the umask left it; with Keep,
// owned as Keep says.
void WriteNew(int Fd, const std::string& Path, std::string_view Bytes, TNewMode Mode = TNewMode::Shared,
              const TOwnership* Keep = nullptr) {
    if (Keep)
        GiveOwnership(Fd, Path, *Keep);
    else if (Mode == TNewMode::Shared)
        KvShareNewFile(Fd);
    KvWriteAllAt(Fd, Path, 0, Bytes);
}

unsigned CreateMode(TNewMode Mode) { return Mode == TNewMode::Shared ? 0660 : 0666; }

// Syncs Fd, the file named Temp, once it has its name, so that the name's
// count is on the disk with the bytes; on failure Temp goes.
void SyncNamed(int Fd, const std::string& Temp, const std::string& Path) {
    if (::fsync(Fd) == 0)
        return;
    const int Err = errno;
    ::unlink(Temp.c_str());
    throw KvError::FromErrno("Cannot sync", Path, Err);
}

// Writes Bytes to a new file beside Path (synced when Sync is set) and
// returns its name; the caller puts it in place. The file gets that name
// only once it is whole, where the file system allows. Unsynced, the whole
// file takes the name Path itself when nothing has it yet, and Path is
// returned: one change in the folder where a rename would make two. (A synced
// file keeps its temporary name until the sync: its name must never point at
// bytes that a crash could still lose.)
// What the writer knows of Path's name before it writes: nothing, that it is
// normally free, or that a file has it.
enum class TNameHint { Unknown, Free, Taken };

std::string WriteTemporary(const std::string& Path, std::string_view Bytes, bool Sync,
                           TNameHint Hint = TNameHint::Unknown, TNewMode Mode = TNewMode::Shared,
                           const TOwnership* Keep = nullptr) {
    const std::string Temp = KvTemporaryName(Path);
    if (const int Fd = OpenUnnamed(KvFolderOf(Path), O_WRONLY | O_CLOEXEC, CreateMode(Mode)); Fd >= 0) {
        FdCloser Closer{Fd};
        WriteNew(Fd, Path, Bytes, Mode, Keep);
        // A name the folder has already is seen without its lock; only a
        // new one is tried, as the attempt itself would lock the folder. A
        // writer that expects no file there tries the name at once: a name
        // that is there refuses it, and the temporary name follows. One that
        // knows the name is taken goes to the temporary name at once.
        struct stat St;
        const bool TryName = Hint == TNameHint::Free || (Hint == TNameHint::Unknown &&
                                                         ::lstat(Path.c_str(), &St) != 0 && errno == ENOENT);
        if (!Sync && TryName && NameUnnamed(Fd, Path).Ok())
            return Path;
        if (NameUnnamed(Fd, Temp).Ok()) {
            if (Sync)
                SyncNamed(Fd, Temp, Path);
            return Temp;
        }
        // No name can be given to it (no /proc): written again, named.
    }
    // A leftover of a process that had this id is removed; what another
    // account put there since is never written through.
    ::unlink(Temp.c_str());
    const int Fd =
        ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CreateMode(Mode));
    if (Fd < 0)
        throw KvError::FromErrno("Cannot create", Path, errno);
    FdCloser Closer{Fd};
    try {
        WriteNew(Fd, Path, Bytes, Mode, Keep);
    } catch (...) {
        ::unlink(Temp.c_str());
        throw;
    }
    if (Sync)
        SyncNamed(Fd, Temp, Path);
    return Temp;
}

// Set once by KvKeepSharedUmask or KvAdoptSharedUmask, before any thread
// exists that creates files.
std::atomic<bool> UmaskKept{false};

// The process's id, asked once: a child made by fork() asks again, or its
// temporary names would be its parent's.
std::atomic<pid_t> OwnPid{0};

void ForgetOwnPid() { OwnPid = 0; }

pid_t OwnProcessId() {
    static const bool Registered = ::pthread_atfork(nullptr, nullptr, ForgetOwnPid) == 0;
    pid_t Pid = OwnPid.load(std::memory_order_relaxed);
    if (Pid == 0 || !Registered) {
        Pid = ::getpid();
        OwnPid.store(Pid, std::memory_order_relaxed);
    }
    return Pid;
}

} // namespace

void KvKeepSharedUmask() {
    ::umask(007);
    UmaskKept = true;
}

void KvAdoptSharedUmask() {
    if (UmaskKept)
        return;
    const std::optional<std::string> Status = KvReadFile("/proc/self/status");
    const size_t At = Status ? Status->find("\nUmask:") : std::string::npos;
    if (At == std::string::npos)
        return;
    const unsigned long Mask = std::strtoul(Status->c_str() + At + 7, nullptr, 8);
    UmaskKept = (Mask & 0660) == 0;
}

void KvShareNewFile(int Fd) {
    if (!UmaskKept)
        ::fchmod(Fd, 0660);
}

std::string KvTemporaryName(const std::string& Path) {
    static std::atomic<unsigned> Counter{0};
    return fmt::format("{}.~{}.{}", Path, OwnProcessId(), Counter++);
}

std::optional<std::string> KvReadFile(const std::string& Path) {
    return ReadOpened(::open(Path.c_str(), O_RDONLY | O_CLOEXEC), Path);
}

namespace {

// Writes Bytes under Path as KvWriteFile does, with what the caller knows of
// the name.
void WriteFileNamed(const std::string& Path, std::string_view Bytes, KvWriteSync Sync, TNameHint Hint,
                    TNewMode Mode = TNewMode::Shared, KvFileOwner Owner = KvFileOwner::Writer) {
    const TOwnership Keep = Owner == KvFileOwner::Kept ? OwnershipFor(Path) : TOwnership();
    const std::string Written = WriteTemporary(Path, Bytes, Sync != KvWriteSync::Rename, Hint, Mode,
                                               Owner == KvFileOwner::Kept ? &Keep : nullptr);
    // A file that was not there has its name already.
    if (Written != Path) {
        if (const KvSysResult Renamed = KvFreeLater::RenameOver(Written, Path); !Renamed.Ok()) {
            ::unlink(Written.c_str());
            throw KvError::FromErrno("Cannot replace", Path, Renamed.Errno());
        }
    }
    if (Sync == KvWriteSync::FileAndFolder)
        KvSyncFolderOf(Path);
}

} // namespace

void KvWriteFile(const std::string& Path, std::string_view Bytes, KvWriteSync Sync, KvFileOwner Owner) {
    WriteFileNamed(Path, Bytes, Sync, TNameHint::Unknown, TNewMode::Shared, Owner);
}

void KvWriteReadableFile(const std::string& Path, std::string_view Bytes) {
    WriteFileNamed(Path, Bytes, KvWriteSync::File, TNameHint::Unknown, TNewMode::Umask);
}

void KvWriteNewFile(const std::string& Path, std::string_view Bytes) {
    WriteFileNamed(Path, Bytes, KvWriteSync::Rename, TNameHint::Free);
}

void KvReplaceFile(const std::string& Path, std::string_view Bytes, KvWriteSync Sync) {
    WriteFileNamed(Path, Bytes, Sync, TNameHint::Taken);
}

std::FILE* KvCreateStdFile(const std::string& Path, bool Read) {
    int Fd = -1;
    try {
        Fd = KvCreateJobFile(Path, Read);
    } catch (const KvRefusedFile& Refusal) {
        errno = Refusal.Errno();
    }
    if (Fd < 0)
        return nullptr;
    std::FILE* File = ::fdopen(Fd, Read ? "w+b" : "wb");
    if (!File) {
        const int Err = errno;
        ::close(Fd);
        errno = Err;
    }
    return File;
}

std::FILE* KvOpenJobStdFile(const std::string& Path) {
    const int Fd = KvOpenJobFile(Path, KvJobAccess::Read);
    if (Fd < 0)
        return nullptr;
    std::FILE* File = ::fdopen(Fd, "rb");
    if (!File) {
        const int Err = errno;
        ::close(Fd);
        errno = Err;
    }
    return File;
}

bool KvCreateFileOnce(const std::string& Path, std::string_view Bytes) {
    const std::string Temp = WriteTemporary(Path, Bytes, true);
    // link() never replaces: of two writers racing, exactly one file wins
    // and both see the same one afterwards.
    const int Linked = ::link(Temp.c_str(), Path.c_str()) == 0 ? 0 : errno;
    ::unlink(Temp.c_str());
    if (Linked == EEXIST)
        return false;
    if (Linked != 0)
        throw KvError::FromErrno("Cannot create", Path, Linked);
    KvSyncFolderOf(Path);
    return true;
}

void KvOverwriteFile(const std::string& Path, std::string_view Bytes) {
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    FdCloser Closer{Fd};
    ::fchmod(Fd, 0660);
    KvWriteAllAt(Fd, Path, 0, Bytes);
    if (::ftruncate(Fd, static_cast<off_t>(Bytes.size())) != 0)
        throw KvError::FromErrno("Cannot write", Path, errno);
}

void KvCreateSharedFile(const std::string& Path, bool Replace) {
    if (Replace)
        ::unlink(Path.c_str());
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot create", Path, errno);
    ::close(Fd);
}

void KvMoveFile(const std::string& Source, const std::string& Target) {
    if (::rename(Source.c_str(), Target.c_str()) == 0)
        return;
    if (errno != EXDEV)
        throw KvError::FromErrno("Cannot move " + Source + " to", Target, errno);
    // Another file system: the copy is on the disk under its name before the
    // source goes, so a crash leaves the file in one place or both.
    KvCopyFile(Source, Target, true);
    KvSyncFile(Target);
    KvSyncFolderOf(Target);
    if (::unlink(Source.c_str()) != 0 && errno != ENOENT)
        throw KvError::FromErrno("Cannot move " + Source + " to", Target, errno);
}

namespace {

// Renames Source to Target unless Target exists (EEXIST then). A file system
// without the kernel's no-replace rename gets a hard link and an unlink,
// which fail the same way.
KvSysResult RenameNoReplace(const std::string& Source, const std::string& Target) {
    if (::renameat2(AT_FDCWD, Source.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return KvSysResult::Failed(errno);
    if (::link(Source.c_str(), Target.c_str()) != 0)
        return KvSysResult::Failed(errno);
    ::unlink(Source.c_str());
    return {};
}

KvSysResult Rename(const std::string& Source, const std::string& Target, bool Replace) {
    if (!Replace)
        return RenameNoReplace(Source, Target);
    if (::rename(Source.c_str(), Target.c_str()) != 0)
        return KvSysResult::Failed(errno);
    return {};
}

} // namespace

KvUnnamedFile::KvUnnamedFile(std::string Path, std::string_view Bytes) : FPath(std::move(Path)) {
    // Naming a file without a name goes through /proc.
    static const bool CanName = ::access("/proc/self/fd", F_OK) == 0;
    if (CanName)
        FFd = OpenUnnamed(KvFolderOf(FPath), O_WRONLY | O_CLOEXEC, 0660);
    if (FFd < 0) {
        FTemp = KvTemporaryName(FPath);
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (FFd < 0)
            throw KvError::FromErrno("Cannot create", FPath, errno);
    }
    try {
        WriteNew(FFd, FPath, Bytes);
    } catch (...) {
        ::close(FFd);
        if (!FTemp.empty())
            ::unlink(FTemp.c_str());
        throw;
    }
}

KvUnnamedFile::~KvUnnamedFile() {
    ::close(FFd);
    if (!FNamed && !FTemp.empty())
        ::unlink(FTemp.c_str());
}

void KvUnnamedFile::Name() {
    const KvSysResult Named = FTemp.empty() ? NameUnnamed(FFd, FPath) : RenameNoReplace(FTemp, FPath);
    if (!Named.Ok())
        throw KvError::FromErrno("Cannot create", FPath, Named.Errno());
    FNamed = true;
}

namespace {

// Copies the open file In (named Source) to Target through a new file beside
// it, renamed onto Target; In is closed.
void CopyOpened(int In, const std::string& Source, const std::string& Target, bool Replace) {
    FdCloser InCloser{In};
    // The copy's name is known beforehand: whatever lies there (a copy a
    // crash left, or a link put there) is removed, never written through.
    const std::string Temp = Target + ".kvcopy";
    ::unlink(Temp.c_str());
    const int Out = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (Out < 0)
        throw KvError::FromErrno("Cannot create", Temp, errno);
    KvShareNewFile(Out);
    try {
        {
            FdCloser OutCloser{Out};
            char Buffer[65536];
            for (uint64_t At = 0;;) {
                const size_t Got = KvReadAllAt(In, Source, At, Buffer, sizeof Buffer);
                KvWriteAllAt(Out, Target, At, std::string_view(Buffer, Got));
                At += Got;
                if (Got < sizeof Buffer)
                    break;
            }
            OutCloser.Fd = -1;
            if (::close(Out) != 0)
                throw KvError::FromErrno("Cannot write", Target, errno);
        }
        // A copy keeps the file's user attributes (its document summary), as
        // a copy does on the desktop.
        KvCopyUserAttributes(Source, Temp);
        if (const KvSysResult Renamed = Rename(Temp, Target, Replace); !Renamed.Ok())
            throw KvError::FromErrno(Replace ? "Cannot replace" : "Cannot create", Target, Renamed.Errno());
    } catch (...) {
        ::unlink(Temp.c_str());
        throw;
    }
}

} // namespace

int KvOpenRegularFile(const std::string& Path, std::string_view Refusal) {
    // A FIFO or device would hold the open (a FIFO nobody writes) or the
    // reads without end: only a regular file is taken, and its open never
    // waits.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    struct stat St {};
    const bool Known = ::fstat(Fd, &St) == 0;
    if (!Known || !S_ISREG(St.st_mode)) {
        const int Error = !Known ? errno : S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
        ::close(Fd);
        throw KvError::FromErrno(Refusal, Path, Error);
    }
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    return Fd;
}

void KvCopyFile(const std::string& Source, const std::string& Target, bool Replace) {
    CopyOpened(KvOpenRegularFile(Source, "Cannot copy what is no regular file:"), Source, Target, Replace);
}

void KvCopyJobFile(const std::string& Source, const std::string& Target, bool Replace) {
    const int In = KvOpenJobFile(Source, KvJobAccess::Read);
    if (In < 0)
        throw KvError::FromErrno("Cannot open", Source, errno);
    CopyOpened(In, Source, Target, Replace);
}

void KvMoveFileAnywhere(const std::string& Source, const std::string& Target, bool Replace) {
    const KvSysResult Renamed = Rename(Source, Target, Replace);
    if (Renamed.Ok())
        return;
    if (Renamed.Errno() != EXDEV)
        throw KvError::FromErrno("Cannot move " + Source + " to", Target, Renamed.Errno());
    KvCopyFile(Source, Target, Replace);
    KvDeleteFile(Source);
}

void KvDeleteFile(const std::string& Path) {
    if (const KvSysResult Deleted = KvFreeLater::Unlink(Path); !Deleted.Ok() && Deleted.Errno() != ENOENT)
        throw KvError::FromErrno("Cannot delete", Path, Deleted.Errno());
}

void KvDeleteFileQuietly(const std::string& Path) noexcept { static_cast<void>(KvFreeLater::Unlink(Path)); }

bool KvFileExists(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

KvEntryKind KvEntryKindOf(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0)
        return KvEntryKind::None;
    if (S_ISREG(St.st_mode))
        return KvEntryKind::File;
    return S_ISDIR(St.st_mode) ? KvEntryKind::Folder : KvEntryKind::Other;
}

std::optional<int64_t> KvRegularFileSize(int Fd) {
    struct stat St;
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode))
        return std::nullopt;
    return static_cast<int64_t>(St.st_size);
}

int64_t KvFileSize(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) ? static_cast<int64_t>(St.st_size) : 0;
}

KvFileStamp KvFileStampOf(const std::string& Path) {
    KvFileStamp Stamp;
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return Stamp;
    Stamp.Exists = true;
    Stamp.ModifiedNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    Stamp.Size = static_cast<int64_t>(St.st_size);
    Stamp.Device = static_cast<uint64_t>(St.st_dev);
    Stamp.Inode = static_cast<uint64_t>(St.st_ino);
    return Stamp;
}

int32_t KvFileAge(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return -1;
    return KvDosDateTime(KvLocalTime(static_cast<int64_t>(St.st_mtime)));
}

void KvSyncFolderOf(const std::string& Path) noexcept {
    const int Dir = ::open(KvFolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir >= 0) {
        ::fsync(Dir);
        ::close(Dir);
    }
}

namespace {

// Gives the regular file Fd of this account the group-shared mode that
// another umask may have narrowed.
void ShareOwnFile(int Fd) {
    struct stat St;
    if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == ::geteuid() &&
        (St.st_mode & 0777) != 0660)
        ::fchmod(Fd, 0660);
}

// The errno that says best why an entry of mode Mode is no job file.
int RefusalErrno(mode_t Mode) {
    if (S_ISLNK(Mode))
        return ELOOP;
    if (S_ISDIR(Mode))
        return EISDIR;
    if (S_ISREG(Mode))
        return EPERM; // another account's
    return ENXIO;
}

// What an entry of mode Mode is, where a job's file was looked for.
std::string_view EntryKind(mode_t Mode) {
    if (S_ISLNK(Mode))
        return "a symbolic link";
    if (S_ISFIFO(Mode))
        return "a FIFO";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "a device";
    if (S_ISSOCK(Mode))
        return "a socket";
    if (S_ISDIR(Mode))
        return "a folder";
    return "no regular file";
}

// Refuses the entry at Path that an open met instead of a job's file: a
// link (ELOOP under O_NOFOLLOW), a FIFO or socket that cannot be opened
// without waiting (ENXIO), a folder opened for writing (EISDIR), a device
// on a mount without devices (EACCES). The failures of a regular file, and
// a missing one, are left to the caller.
void RefuseUnopened(const std::string& Path, int Err) {
    struct stat St;
    if (Err != ENOENT && Err != ENOTDIR && ::lstat(Path.c_str(), &St) == 0 && !S_ISREG(St.st_mode))
        throw KvRefusedFile(Path, EntryKind(St.st_mode), RefusalErrno(St.st_mode));
}

// Takes Fd, just opened at Path, when it is a job file of the service's own
// (see KvFile.h); else closes it and refuses it. The open's O_NONBLOCK stays:
// it changes nothing for a regular file's reads and writes.
int TakeJobFile(int Fd, const std::string& Path) {
    struct stat St;
    if (::fstat(Fd, &St) != 0) {
        const int Err = errno;
        ::close(Fd);
        errno = Err;
        return -1;
    }
    std::string Refusal;
    if (!S_ISREG(St.st_mode)) {
        Refusal = EntryKind(St.st_mode);
    } else if (St.st_uid != ::geteuid()) {
        struct stat Folder;
        const bool OfFolder = ::stat(KvFolderOf(Path).c_str(), &Folder) == 0 &&
                              (St.st_uid == Folder.st_uid || St.st_gid == Folder.st_gid);
        if (!OfFolder)
            Refusal = fmt::format("a file of another account (user {}, group {})", St.st_uid, St.st_gid);
    }
    if (!Refusal.empty()) {
        ::close(Fd);
        throw KvRefusedFile(Path, Refusal, RefusalErrno(St.st_mode));
    }
    return Fd;
}

// Opens the job file Path with Flags (an access mode and O_APPEND, O_CREAT
// as wanted), never through a link and never waiting.
int OpenJobFile(const std::string& Path, int Flags) {
    const int Fd = KvOpenRetrying(Path, Flags | O_NOFOLLOW | O_NONBLOCK, 0660);
    if (Fd < 0) {
        const int Err = errno;
        RefuseUnopened(Path, Err);
        errno = Err;
        return -1;
    }
    return TakeJobFile(Fd, Path);
}

} // namespace

void KvShareFileWithGroup(const std::string& Path) noexcept {
    // Through the descriptor of the entry itself: a link put in the file's
    // place keeps what it points at as it was.
    const int Fd = KvOpenRetrying(Path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (Fd < 0)
        return;
    ShareOwnFile(Fd);
    ::close(Fd);
}

KvRefusedFile::KvRefusedFile(const std::string& Path, std::string_view What, int Errno)
    : KvError(ErrGeneral,
              fmt::format("{} is {}, not a file of the job: it is neither read nor changed.",
                          KvFileNameOf(Path), What),
              Path, Errno) {}

int KvOpenJobFile(const std::string& Path, KvJobAccess Access) {
    switch (Access) {
    case KvJobAccess::Read: return OpenJobFile(Path, O_RDONLY);
    case KvJobAccess::ReadWrite: return OpenJobFile(Path, O_RDWR);
    case KvJobAccess::OpenOrCreate:
    case KvJobAccess::Append: break;
    }
    const int Fd =
        OpenJobFile(Path, Access == KvJobAccess::Append ? O_WRONLY | O_APPEND | O_CREAT : O_RDWR | O_CREAT);
    if (Fd >= 0)
        ShareOwnFile(Fd);
    return Fd;
}

int KvCreateJobFile(const std::string& Path, bool Read) {
    const int Access = Read ? O_RDWR : O_WRONLY;
    // The usual case, a name not there yet, is one new file.
    if (const int Fd = OpenUnnamed(KvFolderOf(Path), Access, 0660); Fd >= 0) {
        if (NameUnnamed(Fd, Path).Ok()) {
            KvShareNewFile(Fd);
            return Fd;
        }
        ::close(Fd);
    }
    if (const int Fd = KvOpenRetrying(Path, Access | O_CREAT | O_EXCL | O_NOFOLLOW, 0660); Fd >= 0) {
        KvShareNewFile(Fd);
        return Fd;
    }
    if (errno != EEXIST)
        return -1;
    // A name there already is emptied only where it is a job file of ours
    // (made anew where it went meanwhile).
    const int Fd = OpenJobFile(Path, Access | O_CREAT);
    if (Fd < 0)
        return -1;
    if (::ftruncate(Fd, 0) != 0) {
        const int Err = errno;
        ::close(Fd);
        errno = Err;
        return -1;
    }
    ShareOwnFile(Fd);
    return Fd;
}

void KvCheckJobFile(const std::string& Path) {
    if (const int Fd = KvOpenJobFile(Path, KvJobAccess::Read); Fd >= 0)
        ::close(Fd);
}

std::optional<std::string> KvReadJobFile(const std::string& Path) {
    return ReadOpened(KvOpenJobFile(Path, KvJobAccess::Read), Path);
}

bool KvCreateSharedFileQuietly(const std::string& Path, bool Replace) noexcept {
    try {
        KvCreateSharedFile(Path, Replace);
        return true;
    } catch (const KvError&) {
        return false;
    }
}

std::string KvFileVersionText(const std::string& Path) {
    // The file is mapped rather than read: the marker sits somewhere in a
    // library of tens of megabytes, and the service asks at every start.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? "Korvel v???" : "";
    struct stat St;
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        ::close(Fd);
        return {};
    }
    const size_t Size = static_cast<size_t>(St.st_size);
    void* Map = Size > 0 ? ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0) : MAP_FAILED;
    ::close(Fd);
    if (Size > 0 && Map == MAP_FAILED)
        return {};
    std::string Marker;
    if (Map != MAP_FAILED) {
        constexpr std::string_view Prefix = KV_VERSION_MARKER_PREFIX;
        const auto* Bytes = static_cast<const char*>(Map);
        // The marker ends at the NUL that terminates it in the binary. A
        // library linked with this code also holds the prefix alone, as the
        // text searched for here: only a marker with values counts.
        const char* From = Bytes;
        while (const void* Hit = ::memmem(From, Size - size_t(From - Bytes), Prefix.data(), Prefix.size())) {
            const auto* Start = static_cast<const char*>(Hit);
            const void* Nul = std::memchr(Start, '\0', Size - size_t(Start - Bytes));
            const std::string_view Found(
                Start, size_t((Nul ? static_cast<const char*>(Nul) : Bytes + Size) - Start));
            if (Found.find('=') != std::string_view::npos) {
                Marker.assign(Found);
                break;
            }
            From = Start + Prefix.size();
        }
        ::munmap(Map, Size);
    }
    if (Marker.empty())
        return "Korvel v???";

    std::string Name = MarkerValue(Marker, "OriginalFileName");
    if (Name.empty())
        Name = KvFileNameOf(Path);
    Name = KvChangeExtension(TrimText(Name), "");
    return Name + " v" + std::string(TrimText(MarkerValue(Marker, "FileVersion")));
}

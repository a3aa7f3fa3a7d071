/*
 * Answers questions about files (size, age, stamp, the regular files of a folder) with a neutral
 * value when the file is missing, and performs moves, copies, deletions and folder creation that
 * report an errno, 0 on success, instead of throwing. KvCopyFile writes the copy under a temporary
 * name beside Target and puts it in place through Rename, which picks a plain rename or
 * RenameNoReplace. KvMoveFileAnywhere tries that rename first and only on EXDEV falls back to
 * KvCopyFile followed by KvDeleteFile of Source.
 */
#include "platform/KvFileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KvClock.h"
#include "platform/KvXattr.h"

// 0 stands both for an empty file and for one that is missing, cannot be opened or is no regular
// file, so callers cannot tell these apart by the result.
int64_t KvFileSize(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return 0;
    struct stat St;
    const bool Ok = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
    ::close(Fd);
    return Ok ? static_cast<int64_t>(St.st_size) : 0;
}

int32_t KvFileAge(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return -1;
    return KvDosDateTime(KvLocalTime(static_cast<int64_t>(St.st_mtime)));
}

KvFileStamp KvFileStampOf(const std::string& Path) {
    KvFileStamp Stamp;
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return Stamp;
    Stamp.Exists = true;
    // Seconds and nanoseconds become one count: 5 s and 250 ns give 5000000250.
    Stamp.ModifiedNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    Stamp.Size = static_cast<int64_t>(St.st_size);
    Stamp.Device = static_cast<uint64_t>(St.st_dev);
    Stamp.Inode = static_cast<uint64_t>(St.st_ino);
    return Stamp;
}

// stat follows symbolic links, so a link to a regular file is listed by its own name; a folder
// that cannot be opened gives an empty list, and names come in readdir's order, not sorted.
std::vector<std::string> KvListFolderFiles(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* Dir = ::opendir(Folder.c_str());
    if (!Dir)
        return Names;
    while (const dirent* Entry = ::readdir(Dir)) {
        const std::string Name = Entry->d_name;
        if (Name == "." || Name == "..")
            continue;
        struct stat St;
        if (::stat((Folder + "/" + Name).c_str(), &St) == 0 && S_ISREG(St.st_mode))
            Names.push_back(Name);
    }
    ::closedir(Dir);
    return Names;
}

int KvMoveFile(const std::string& Source, const std::string& Target) {
    // rename() replaces an existing target in one step, so a reader of the
    // target folder never sees the job's file missing or half there.
    return ::rename(Source.c_str(), Target.c_str()) == 0 ? 0 : errno;
}

int KvDeleteFile(const std::string& Path) { return ::unlink(Path.c_str()) == 0 ? 0 : errno; }

namespace {

// Renames Source to Target unless Target exists (EEXIST then). A file system
// without the kernel's no-replace rename gets a hard link and an unlink,
// which fail the same way.
int RenameNoReplace(const std::string& Source, const std::string& Target) {
    // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; link then fails
    // with EEXIST where Target exists, which keeps the same rule.
    if (::renameat2(AT_FDCWD, Source.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(Source.c_str(), Target.c_str()) != 0)
        return errno;
    ::unlink(Source.c_str());
    return 0;
}

int Rename(const std::string& Source, const std::string& Target, bool Replace) {
    if (!Replace)
        return RenameNoReplace(Source, Target);
    return ::rename(Source.c_str(), Target.c_str()) == 0 ? 0 : errno;
}

} // namespace

int KvCopyFile(const std::string& Source, const std::string& Target, bool Replace) {
    const int In = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    if (In < 0)
        return errno;
    // The temporary name lies in Target's folder, so the final rename stays within one file
    // system.
    const std::string Temp = Target + ".kvcopy";
    // Mode 0660 is cut by the umask here; KvShareFileWithGroup after the rename gives the file
    // 0660 again.
    const int Out = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (Out < 0) {
        const int Error = errno;
        ::close(In);
        return Error;
    }
    int Error = 0;
    char Buffer[65536];
    // Reads up to 64 KiB at a time, retries on EINTR, and the inner loop writes until a short
    // write is finished; the first errno is kept and ends both loops.
    for (;;) {
        const ssize_t Got = ::read(In, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0) {
            Error = errno;
            break;
        }
        if (Got == 0)
            break;
        ssize_t Done = 0;
        while (Done < Got) {
            const ssize_t Put = ::write(Out, Buffer + Done, static_cast<size_t>(Got - Done));
            if (Put < 0 && errno == EINTR)
                continue;
            if (Put < 0) {
                Error = errno;
                break;
            }
            Done += Put;
        }
        if (Error != 0)
            break;
    }
    ::close(In);
    // A failed close is counted only where no earlier error was kept.
    if (::close(Out) != 0 && Error == 0)
        Error = errno;
    // A copy keeps the file's user attributes (its document summary), as a
    // copy does on the desktop.
    if (Error == 0)
        KvCopyUserAttributes(Source, Temp);
    if (Error == 0)
        Error = Rename(Temp, Target, Replace);
    // On any failure the temporary copy is removed and Target is left as it was, since the rename
    // either did not run or failed.
    if (Error != 0)
        ::unlink(Temp.c_str());
    else
        KvShareFileWithGroup(Target);
    return Error;
}

int KvMoveFileAnywhere(const std::string& Source, const std::string& Target, bool Replace) {
    const int Error = Rename(Source, Target, Replace);
    // Any outcome but EXDEV, success included, is returned as it is; Source is deleted only after
    // a copy that succeeded, so a failed copy leaves Source in place.
    if (Error != EXDEV)
        return Error;
    if (const int Copied = KvCopyFile(Source, Target, Replace); Copied != 0)
        return Copied;
    return KvDeleteFile(Source);
}

int KvCreateFolder(const std::string& Path) {
    if (::mkdir(Path.c_str(), 02770) != 0)
        return errno;
    // mkdir is cut by the umask; the set-group bit keeps new files in the group.
    ::chmod(Path.c_str(), 02770);
    return 0;
}

bool KvIsFolder(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

void KvShareFileWithGroup(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == ::geteuid() &&
        (St.st_mode & 0777) != 0660)
        ::chmod(Path.c_str(), 0660);
}

std::string KvErrnoText(int Errno) { return std::strerror(Errno); }

/*
 * Answers questions about folders and creates them, through POSIX calls: stat for existence,
 * readdir for listings, a throwaway mkstemp file for writability, statvfs for space, and statfs
 * with uname for the system description. Questions give a neutral value on failure, while
 * KvCreateFolder throws KvError; KvMakeWritableFolder turns that back into an errno result, and
 * KvCreateFolderQuietly drops it. KvCreateFolders walks up through KvFolderOf and creates the
 * levels from the top down.
 */
#include "platform/KvFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"

namespace {

const char* FileSystemName(long Type) {
    switch (static_cast<unsigned long>(Type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlay";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    case 0xFE534D42: return "smb2";
    case 0x65735546: return "fuse";
    case 0x2FC12FC1: return "zfs";
    case 0x4D44: return "vfat";
    default: return nullptr;
    }
}

} // namespace

bool KvFolderExists(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool KvSameFolder(const std::string& A, const std::string& B) {
    const auto Resolved = [](const std::string& Path) {
        const std::filesystem::path Given(Path.empty() ? std::string(".") : Path);
        std::error_code Ec;
        const auto Full = std::filesystem::weakly_canonical(Given, Ec);
        // When weakly_canonical fails, the path as given is used, so a path that cannot be
        // resolved is still compared after lexical normalization. Dropping the final separator
        // makes "q/" and "q" equal.
        return KvWithoutFinalSeparator((Ec ? Given : Full).lexically_normal().string());
    };
    return Resolved(A) == Resolved(B);
}

namespace {

// Names of the entries of Folder of one kind: regular files or folders
// (a link counts as what it leads to).
std::vector<std::string> ListFolder(const std::string& Folder, bool Folders) {
    std::vector<std::string> Names;
    DIR* Dir = ::opendir(Folder.c_str());
    if (!Dir)
        return Names;
    while (const dirent* Entry = ::readdir(Dir)) {
        const std::string Name = Entry->d_name;
        if (Name == "." || Name == "..")
            continue;
        // The entry's type comes with its name on most file systems; only a
        // link or an unknown type costs a stat (a queue holds thousands).
        bool Wanted = Entry->d_type == (Folders ? DT_DIR : DT_REG);
        // A link's d_type says nothing of its target, and DT_UNKNOWN says nothing at all, so only
        // these cases stat the full path. A broken link fails stat and is left out.
        if (Entry->d_type == DT_UNKNOWN || Entry->d_type == DT_LNK) {
            struct stat St;
            Wanted = ::stat((Folder + "/" + Name).c_str(), &St) == 0 &&
                     (Folders ? S_ISDIR(St.st_mode) : S_ISREG(St.st_mode));
        }
        if (Wanted)
            Names.push_back(Name);
    }
    ::closedir(Dir);
    return Names;
}

} // namespace

std::vector<std::string> KvListFolderFiles(const std::string& Folder) { return ListFolder(Folder, false); }

std::vector<std::string> KvListSubfolders(const std::string& Folder) { return ListFolder(Folder, true); }

namespace {

KvSysResult ProbeWriting(const std::string& Folder) {
    // mkstemp replaces the six X's with a unique name and creates the file, so the probe never
    // touches an existing file. Its errno (EROFS, EACCES) is the answer.
    std::string Template = Folder + "/tstXXXXXX";
    const int Fd = ::mkstemp(Template.data());
    if (Fd < 0)
        return KvSysResult::Failed(errno);
    ::close(Fd);
    ::unlink(Template.c_str());
    return {};
}

} // namespace

bool KvFolderWritable(const std::string& Folder) { return ProbeWriting(Folder).Ok(); }

KvSysResult KvMakeWritableFolder(const std::string& Folder) {
    try {
        // KvCreateFolder treats an existing folder as success, so only a real failure reaches the
        // catch and becomes an errno result.
        KvCreateFolder(Folder);
    } catch (const KvError& E) {
        return KvSysResult::Failed(E.Errno());
    }
    return ProbeWriting(Folder);
}

void KvCreateFolder(const std::string& Path) {
    if (::mkdir(Path.c_str(), 02770) != 0) {
        const int Err = errno;
        // EEXIST is accepted only when the existing entry is a folder; a regular file of that name
        // still throws.
        if (Err == EEXIST && KvFolderExists(Path))
            return;
        throw KvError::FromErrno("Cannot create folder", Path, Err);
    }
    // mkdir applies the umask; the set-group bit and group access are what
    // sharing needs, whatever the caller's umask.
    ::chmod(Path.c_str(), 02770);
}

void KvCreateFolders(const std::string& Path) {
    if (Path.empty() || KvFolderExists(Path))
        return;
    const std::string Parent = KvFolderOf(Path);
    // The recursion stops at the top of a relative or absolute path, or where KvFolderOf cannot
    // shorten Path further, so it cannot loop.
    if (Parent != Path && Parent != "." && Parent != "/")
        KvCreateFolders(Parent);
    KvCreateFolder(Path);
}

int64_t KvFreeDiskBytes(const std::string& Folder) {
    struct statvfs Fs {};
    if (::statvfs(Folder.c_str(), &Fs) != 0)
        return -1;
    // Only blocks an unprivileged writer may use are counted, times the fragment size: 1000
    // available blocks of 4096 bytes give 4096000.
    return static_cast<int64_t>(Fs.f_bavail) * static_cast<int64_t>(Fs.f_frsize);
}

int64_t KvDiskSizeBytes(const std::string& Folder) {
    struct statvfs Fs {};
    if (::statvfs(Folder.c_str(), &Fs) != 0)
        return -1;
    return static_cast<int64_t>(Fs.f_blocks) * static_cast<int64_t>(Fs.f_frsize);
}

bool KvIsDiskFull(int Errno) { return Errno == ENOSPC || Errno == EDQUOT; }

void KvCreateFolderQuietly(const std::string& Path) noexcept {
    KvIgnoreFailure("reported by the first use of the folder, where it matters",
                    [&] { KvCreateFolder(Path); });
}

std::string KvOsVersionText() {
    std::string FsPart = " - ??";
    struct statfs Fs;
    if (::statfs("/", &Fs) == 0 || ::statfs(".", &Fs) == 0) {
        char Cwd[4096];
        // The current folder's file system replaces the first reading when the folder can be
        // named; otherwise the reading of "/" or "." stands.
        if (::getcwd(Cwd, sizeof Cwd))
            ::statfs(Cwd, &Fs);
        const char* Name = FileSystemName(static_cast<long>(Fs.f_type));
        FsPart = std::string(" - ") + (Name ? Name : "??");
    }
    struct utsname Uts;
    if (::uname(&Uts) != 0)
        return "??" + FsPart;
    // No name may begin with "NT4" or "Win": those mark the old systems on
    // which document summaries are not written.
    std::string Release = Uts.release;
    // Only the release text before the first dash is kept: "6.1.0-13-amd64" becomes "6.1.0".
    if (const size_t Dash = Release.find('-'); Dash != std::string::npos)
        Release.resize(Dash);
    return std::string(Uts.sysname) + " " + Release + FsPart;
}

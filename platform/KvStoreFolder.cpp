#include "platform/KvStoreFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "platform/KvFdIo_p.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"

namespace {

// The levels of Path after Prefix ("/a/b" after "/a" gives {"b"}); Path is
// Prefix or lies below it.
std::vector<std::string> LevelsBelow(const std::string& Path, const std::string& Prefix) {
    std::vector<std::string> Levels;
    if (Path.size() <= Prefix.size())
        return Levels;
    size_t Start = Prefix.size();
    while (Start < Path.size()) {
        while (Start < Path.size() && Path[Start] == '/')
            ++Start;
        size_t End = Path.find('/', Start);
        if (End == std::string::npos)
            End = Path.size();
        if (End > Start)
            Levels.push_back(Path.substr(Start, End - Start));
        Start = End;
    }
    return Levels;
}

bool InOrBelow(const std::string& Path, const std::string& Folder) {
    if (Folder == "/")
        return !Path.empty() && Path[0] == '/';
    return Path == Folder || KvIsBelow(Path, Folder);
}

// Why the level Name of the open folder Fd could not be opened as a folder:
// a link (ELOOP), something else (ENOTDIR), or Errno as it came.
int WhyNoFolder(int Fd, const std::string& Name, int Errno) {
    struct stat St;
    if (::fstatat(Fd, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return Errno;
    if (S_ISLNK(St.st_mode))
        return ELOOP;
    if (!S_ISDIR(St.st_mode))
        return ENOTDIR;
    return Errno;
}

int OpenLevel(int Fd, const std::string& Name) {
    int Level;
    do
        Level = ::openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (Level < 0 && errno == EINTR);
    return Level;
}

bool HasProcFolders() {
    static const bool Has = ::access("/proc/self/fd", F_OK) == 0;
    return Has;
}

// Gives the open file Out the user attributes of the open file In (its
// document summary), best effort.
void CopyUserAttributes(int In, int Out) {
    std::string Names(4096, '\0');
    ssize_t Got = ::flistxattr(In, Names.data(), Names.size());
    if (Got < 0 && errno == ERANGE) {
        const ssize_t Size = ::flistxattr(In, nullptr, 0);
        if (Size <= 0)
            return;
        Names.assign(static_cast<size_t>(Size), '\0');
        Got = ::flistxattr(In, Names.data(), Names.size());
    }
    if (Got <= 0)
        return;
    Names.resize(static_cast<size_t>(Got));
    for (size_t At = 0; At < Names.size();) {
        const std::string Name = Names.c_str() + At;
        At += Name.size() + 1;
        if (Name.rfind("user.", 0) != 0 || Name == KvKeptMark)
            continue;
        const ssize_t Size = ::fgetxattr(In, Name.c_str(), nullptr, 0);
        if (Size < 0)
            continue;
        std::string Value(static_cast<size_t>(Size), '\0');
        const ssize_t Read = ::fgetxattr(In, Name.c_str(), Value.data(), Value.size());
        if (Read < 0)
            continue;
        static_cast<void>(::fsetxattr(Out, Name.c_str(), Value.data(), static_cast<size_t>(Read), 0));
    }
}

struct FdOwner {
    int Fd = -1;
    ~FdOwner() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

std::optional<KvFolderId> KvFolderIdOf(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
        return std::nullopt;
    return KvFolderId{static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

KvStoreFolderRefused::KvStoreFolderRefused(std::string Level, int Errno)
    : KvError(ErrGeneral,
              Errno == ELOOP ? Level + " is a symbolic link, which a store folder is never reached through"
              : Errno == ENOTDIR ? Level + " is not a folder"
                                 : fmt::format("{}: {}", Level, KvErrnoText(Errno)),
              {}, Errno),
      FLevel(std::move(Level)), FNamesLevel(Errno == ELOOP || Errno == ENOTDIR) {}

KvStoreFolderRefused::KvStoreFolderRefused(std::string Level, std::string Text)
    : KvError(ErrGeneral, std::move(Text), {}, EPERM), FLevel(std::move(Level)), FNamesLevel(true) {}

namespace {

// The text for a start the walk refused: the start, the entry at fault
// (a link on the way, the folder that holds it, the folder the start
// leads to), why, and the mend.
std::string UntrustedStartText(const std::string& Start, const KvTrust& Trust) {
    std::string Named = Start;
    if (Trust.Path != Start) {
        // Only the wording asks whether the start is a link: the walk
        // judged what it found.
        struct stat St;
        const bool Link = ::lstat(Start.c_str(), &St) == 0 && S_ISLNK(St.st_mode);
        Named = Link ? fmt::format("{} is a symbolic link to {}, which", Start, Trust.Path)
                     : fmt::format("{}: {}", Start, Trust.Path);
    }
    return fmt::format("{} {}: {} could change where kept documents go. No document is kept there until "
                       "that is mended: {}",
                       Named, Trust.Fault, Trust.Outside, Trust.Mend);
}

} // namespace

KvStoreFolder KvStoreFolder::Open(const std::string& Start, const std::string& Root,
                                  const std::string& Folder, bool Create, const KvTrustedAccounts& Accounts) {
    const std::string From = KvWithoutFinalSeparator(Start);
    if (!InOrBelow(Root, From) || !InOrBelow(Folder, Root))
        throw KvStoreFolderRefused(Folder, EXDEV);
    // The start is reached by the one walk of every path the service
    // writes into; what lies below it, level by level, never through a link.
    KvTrustedFolder Reached(From.empty() ? std::string("/") : From, Accounts);
    if (!Reached.Trust())
        throw KvStoreFolderRefused(From, UntrustedStartText(From, Reached.Trust()));
    if (!Reached.Opened())
        throw KvStoreFolderRefused(From, Reached.Errno());
    FdOwner At;
    At.Fd = Reached.Release();
    std::string Path = From;
    for (const std::string& Name : LevelsBelow(Folder, From)) {
        if (Name == "." || Name == "..")
            throw KvStoreFolderRefused(Path + "/" + Name, EINVAL);
        const std::string LevelPath = (Path == "/" ? Path : Path + "/") + Name;
        int Level = OpenLevel(At.Fd, Name);
        bool Made = false;
        if (Level < 0 && errno == ENOENT && Create && LevelPath != Root && InOrBelow(LevelPath, Root)) {
            if (::mkdirat(At.Fd, Name.c_str(), 02770) != 0 && errno != EEXIST)
                throw KvStoreFolderRefused(LevelPath, errno);
            Made = true;
            Level = OpenLevel(At.Fd, Name);
        }
        if (Level < 0)
            throw KvStoreFolderRefused(LevelPath, WhyNoFolder(At.Fd, Name, errno));
        // mkdir applies the umask; sharing needs the set-group bit and group access.
        if (Made)
            static_cast<void>(::fchmod(Level, 02770));
        ::close(At.Fd);
        At.Fd = Level;
        Path = LevelPath;
    }
    KvStoreFolder Opened(At.Fd, Folder);
    At.Fd = -1;
    return Opened;
}

namespace {

// Opens Path, relative to the open folder Fd, where neither a symbolic link
// nor a mount point lies on its way and it does not climb out of Fd's
// folder; -1 where it cannot (or the system has no such open).
int OpenBeneath(int Fd, const std::string& Path, int Flags) {
    struct open_how How {};
    How.flags = static_cast<uint64_t>(Flags | O_CLOEXEC);
    How.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
    long Opened;
    do
        Opened = ::syscall(SYS_openat2, Fd, Path.c_str(), &How, sizeof How);
    while (Opened < 0 && errno == EINTR);
    return static_cast<int>(Opened);
}

// The levels of Path below Prefix joined by "/" ("." for none); nullopt
// where one is "." or "..", which Open refuses.
std::optional<std::string> RelativeBelow(const std::string& Path, const std::string& Prefix) {
    std::string Joined;
    for (const std::string& Name : LevelsBelow(Path, Prefix)) {
        if (Name == "." || Name == "..")
            return std::nullopt;
        Joined += (Joined.empty() ? "" : "/") + Name;
    }
    return Joined.empty() ? std::string(".") : Joined;
}

} // namespace

std::optional<KvStoreFolder> KvStoreFolder::OpenAtHome(const std::string& Home, const std::string& Start,
                                                       const std::string& Root, const std::string& Folder,
                                                       const KvTrustedAccounts& Accounts) {
    const std::string Base = KvWithoutFinalSeparator(Home);
    const std::string From = KvWithoutFinalSeparator(Start);
    if (!KvIsBelow(From, Base) || !InOrBelow(Root, From) || !InOrBelow(Folder, Root))
        return std::nullopt;
    const auto ToStart = RelativeBelow(From, Base);
    const auto ToFolder = RelativeBelow(Folder, From);
    if (!ToStart || !ToFolder)
        return std::nullopt;
    FdOwner At;
    At.Fd = ::open(Base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (At.Fd < 0)
        return std::nullopt;
    FdOwner Reached;
    Reached.Fd = OpenBeneath(At.Fd, *ToStart, O_PATH | O_DIRECTORY);
    if (Reached.Fd < 0 || !KvTrustOfWrittenFolder(Reached.Fd, From, Accounts))
        return std::nullopt;
    const int Opened = OpenBeneath(Reached.Fd, *ToFolder, O_RDONLY | O_DIRECTORY);
    if (Opened < 0)
        return std::nullopt;
    return KvStoreFolder(Opened, Folder);
}

KvStoreFolder::KvStoreFolder(KvStoreFolder&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FPath(std::move(Other.FPath)), FId(Other.FId) {}

KvStoreFolder& KvStoreFolder::operator=(KvStoreFolder&& Other) noexcept {
    if (this != &Other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(Other.FFd, -1);
        FPath = std::move(Other.FPath);
        FId = Other.FId;
    }
    return *this;
}

KvStoreFolder::~KvStoreFolder() {
    if (FFd >= 0)
        ::close(FFd);
}

std::string KvStoreFolder::PathOf(std::string_view Name) const { return FPath + "/" + std::string(Name); }

KvStoreFolder::KvStoreFolder(int Fd, std::string Path) : FFd(Fd), FPath(std::move(Path)) {
    if (struct stat St{}; ::fstat(FFd, &St) == 0)
        FId = KvFolderId{static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

std::string KvStoreFolder::PathThrough(std::string_view Name) const {
    if (!HasProcFolders())
        return PathOf(Name);
    return fmt::format("/proc/self/fd/{}/{}", FFd, Name);
}

KvSysResult KvStoreFolder::ProbeWriting(std::string_view Tag) const {
    // A nameless file proves the same and leaves nothing behind, whenever
    // the process ends.
    int Fd = ::openat(FFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0660);
    if (Fd >= 0) {
        ::close(Fd);
        return {};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return KvSysResult::Failed(errno);
    static std::atomic<unsigned> Counter{0};
    const std::string Probe =
        Tag.empty() ? fmt::format("xxx{}.{}.tmp", ::getpid(), Counter++) : fmt::format("xxx{}.tmp", Tag);
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        Fd = ::openat(FFd, Probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (Fd >= 0)
            break;
        // The caller's own probe, left by a kill in its middle.
        if (errno != EEXIST || Tag.empty() || Attempt > 0)
            return KvSysResult::Failed(errno);
        ::unlinkat(FFd, Probe.c_str(), 0);
    }
    ::close(Fd);
    if (::unlinkat(FFd, Probe.c_str(), 0) != 0 && errno != ENOENT)
        return KvSysResult::Failed(errno);
    return {};
}

std::vector<std::string> KvStoreFolder::ListFiles() const {
    std::vector<std::string> Names;
    for (KvStoreEntry& Entry : Entries())
        Names.push_back(std::move(Entry.Name));
    return Names;
}

std::vector<KvStoreEntry> KvStoreFolder::Entries(std::string_view Prefix) const {
    return Entries(std::vector<std::string>{std::string(Prefix)});
}

std::vector<KvStoreEntry> KvStoreFolder::Entries(const std::vector<std::string>& Prefixes) const {
    std::vector<KvStoreEntry> Found;
    const int Fd = ::openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return Found;
    DIR* Dir = ::fdopendir(Fd);
    if (!Dir) {
        ::close(Fd);
        return Found;
    }
    while (const dirent* Entry = ::readdir(Dir)) {
        const std::string_view Name = Entry->d_name;
        if (std::none_of(Prefixes.begin(), Prefixes.end(),
                         [&](const std::string& Prefix) { return Name.starts_with(Prefix); }))
            continue;
        bool Regular = Entry->d_type == DT_REG;
        uint64_t Inode = Entry->d_ino;
        if (Entry->d_type == DT_UNKNOWN) {
            struct stat St {};
            Regular = ::fstatat(FFd, Entry->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(St.st_mode);
            Inode = static_cast<uint64_t>(St.st_ino);
        }
        if (Regular)
            Found.push_back({Entry->d_name, Inode});
    }
    ::closedir(Dir);
    return Found;
}

std::optional<int64_t> KvStoreFolder::ModifiedAt(std::string_view Name) const {
    struct stat St;
    if (::fstatat(FFd, std::string(Name).c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode))
        return std::nullopt;
    return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

bool KvStoreFolder::Has(std::string_view Name) const {
    struct stat St;
    // A name longer than the file system takes names nothing there; the
    // copy under it then fails with why.
    return ::fstatat(FFd, std::string(Name).c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 ||
           (errno != ENOENT && errno != ENAMETOOLONG);
}

std::optional<std::string> KvStoreFolder::MarkOf(std::string_view Name) const {
    // The file judged is the file read: reached through the folder's
    // descriptor without access to it (never through a link, never opening
    // a pipe or device), and asked through that descriptor.
    FdOwner Entry;
    Entry.Fd = ::openat(FFd, std::string(Name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat St;
    if (Entry.Fd < 0 || ::fstat(Entry.Fd, &St) != 0 || !S_ISREG(St.st_mode))
        return std::nullopt;
    // Any account may write the attributes of a file of its own.
    if (!KvTrustOfOpen(Entry.Fd, PathOf(Name)))
        return std::nullopt;
    char Value[512];
    const std::string Attribute(KvKeptMark);
    const ssize_t Got = HasProcFolders()
                            ? ::getxattr(fmt::format("/proc/self/fd/{}", Entry.Fd).c_str(), Attribute.c_str(),
                                         Value, sizeof Value)
                            : ::lgetxattr(PathOf(Name).c_str(), Attribute.c_str(), Value, sizeof Value);
    if (Got < 0)
        return std::nullopt;
    return std::string(Value, static_cast<size_t>(Got));
}

KvSysResult KvStoreFolder::Rename(std::string_view Old, std::string_view New) const {
    const std::string From(Old), To(New);
    if (::renameat2(FFd, From.c_str(), FFd, To.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return KvSysResult::Failed(errno);
    // A file system without the no-replace rename: a hard link fails the same
    // way on a name that is taken.
    if (::linkat(FFd, From.c_str(), FFd, To.c_str(), 0) != 0)
        return KvSysResult::Failed(errno);
    if (::unlinkat(FFd, From.c_str(), 0) != 0)
        return KvSysResult::Failed(errno);
    return {};
}

KvSysResult KvStoreFolder::Delete(std::string_view Name) const {
    if (::unlinkat(FFd, std::string(Name).c_str(), 0) != 0 && errno != ENOENT)
        return KvSysResult::Failed(errno);
    return {};
}

KvStoreFolder::CopyOutcome KvStoreFolder::CopyIn(const std::string& SourcePath, std::string_view Name,
                                                 const CopyOptions& Options) const {
    FdOwner In;
    In.Fd = KvOpenJobFile(SourcePath, KvJobAccess::Read);
    if (In.Fd < 0)
        throw KvError::FromErrno("Cannot open", SourcePath, errno);
    const int Source = In.Fd;
    static std::atomic<unsigned> Counter{0};
    const std::string Target = PathOf(Name);
    const std::string Temp = Options.TempTag.empty() ? fmt::format(".~kv{}.{}.tmp", ::getpid(), Counter++)
                                                     : fmt::format(".~kv{}.tmp", Options.TempTag);
    FdOwner Out;
    for (int Attempt = 0; Attempt < 2 && Out.Fd < 0; ++Attempt) {
        Out.Fd = ::openat(FFd, Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        // The same copy, cut short by a kill: its leftover goes.
        if (Out.Fd < 0 && errno == EEXIST && !Options.TempTag.empty() && Attempt == 0) {
            ::unlinkat(FFd, Temp.c_str(), 0);
            continue;
        }
        if (Out.Fd < 0)
            throw KvError::FromErrno("Cannot create", PathOf(Temp), errno);
    }
    KvShareNewFile(Out.Fd);
    CopyOutcome Outcome;
    if (struct stat St; ::fstat(Out.Fd, &St) == 0)
        Outcome.Inode = static_cast<uint64_t>(St.st_ino);
    try {
        char Buffer[65536];
        for (uint64_t At = 0;;) {
            const size_t Got = KvReadAllAt(Source, SourcePath, At, Buffer, sizeof Buffer);
            KvWriteAllAt(Out.Fd, Target, At, std::string_view(Buffer, Got));
            At += Got;
            if (Got < sizeof Buffer)
                break;
        }
        // A copy keeps the file's user attributes (its document summary), as
        // a copy does on the desktop.
        CopyUserAttributes(Source, Out.Fd);
        if (!Options.Mark.empty())
            Outcome.Marked = ::fsetxattr(Out.Fd, std::string(KvKeptMark).c_str(), Options.Mark.data(),
                                         Options.Mark.size(), 0) == 0;
        if (Options.BeforeNaming)
            Options.BeforeNaming(PathThrough(Temp));
        const int Closed = ::close(std::exchange(Out.Fd, -1));
        if (Closed != 0)
            throw KvError::FromErrno("Cannot write", Target, errno);
        if (Options.Replace) {
            if (::renameat(FFd, Temp.c_str(), FFd, std::string(Name).c_str()) != 0)
                throw KvError::FromErrno("Cannot replace", Target, errno);
        } else if (const KvSysResult Named = Rename(Temp, Name); !Named.Ok()) {
            throw KvError::FromErrno("Cannot create", Target, Named.Errno());
        }
    } catch (...) {
        ::unlinkat(FFd, Temp.c_str(), 0);
        throw;
    }
    return Outcome;
}

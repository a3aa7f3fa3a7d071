#include "platform/KvTrustedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/KvAccess.h"
#include "platform/KvAccounts.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvPrivateFiles.h"

namespace {

// Links one walk follows before it gives up, as the system does (ELOOP).
constexpr int MaxLinks = 40;

// Asking the account database reads /etc/passwd and /etc/group anew (a few
// hundred microseconds), and every job asks about its markup and its book.
// An answer is kept while both files stay as they were, and a few seconds
// at most for accounts the system keeps elsewhere.
class TMembers {
public:
    bool InGroup(unsigned Uid, unsigned Gid) {
        const TStamp Now = Stamp();
        const auto Fresh = std::chrono::steady_clock::now() - MaxAge;
        std::lock_guard Lock(FGuard);
        for (const TAnswer& Kept : FAnswers)
            if (Kept.Uid == Uid && Kept.Gid == Gid && Kept.Files == Now && Kept.When > Fresh)
                return Kept.Member;
        const bool Member = KvAccountInGroup(Uid, Gid);
        if (FAnswers.size() >= MaxAnswers)
            FAnswers.erase(FAnswers.begin());
        FAnswers.push_back({Uid, Gid, Member, Now, std::chrono::steady_clock::now()});
        return Member;
    }

private:
    static constexpr auto MaxAge = std::chrono::seconds(5);
    static constexpr size_t MaxAnswers = 32;
    // The account files as they are: each one's inode and change time.
    struct TStamp {
        std::array<uint64_t, 4> Values{};
        bool operator==(const TStamp&) const = default;
    };
    static TStamp Stamp() {
        TStamp Result;
        size_t At = 0;
        for (const char* File : {"/etc/passwd", "/etc/group"}) {
            struct stat Info {};
            if (::stat(File, &Info) == 0) {
                Result.Values[At] = Info.st_ino;
                Result.Values[At + 1] = static_cast<uint64_t>(Info.st_ctim.tv_sec) * 1000000000u +
                                        static_cast<uint64_t>(Info.st_ctim.tv_nsec);
            }
            At += 2;
        }
        return Result;
    }
    struct TAnswer {
        unsigned Uid, Gid;
        bool Member;
        TStamp Files;
        std::chrono::steady_clock::time_point When;
    };
    std::mutex FGuard;
    std::vector<TAnswer> FAnswers;
};

TMembers& Members() {
    static TMembers Answers;
    return Answers;
}

bool TrustedOwner(unsigned Uid, const KvTrustedAccounts& Accounts) {
    return Uid == 0 || Uid == Accounts.Account || Members().InGroup(Uid, Accounts.Group);
}

// The fault of the entry Path with the status Info, or a trusted answer.
// WrittenInto: Path is the folder a walk ends on, where the service makes
// entries of its own.
KvTrust Judge(const struct stat& Info, const std::string& Path, const KvTrustedAccounts& Accounts,
              bool WrittenInto = false) {
    KvTrust Trust;
    const bool Link = S_ISLNK(Info.st_mode);
    if (!TrustedOwner(Info.st_uid, Accounts)) {
        Trust.Trusted = false;
        Trust.Path = Path;
        const std::string Owner = KvAccountNameOf(Info.st_uid);
        const std::string Service = KvAccountNameOf(Accounts.Account);
        Trust.Fault = fmt::format(
            "{} the account {}, which is neither root, nor the account the service runs "
            "as ({}), nor a member of its group ({})",
            Link ? "is a link that belongs to" : "belongs to", Owner, Service, KvGroupNameOf(Accounts.Group));
        Trust.Outside = "the account " + Owner;
        // An entry of a group that owner and the account the judgement is
        // for are both in, judged by a program that runs under another
        // group of that account (an administrator's own), passes once the
        // program runs under that group. Else a link that account made is
        // taken away, never made trusted as it leads; a folder stays its
        // owner's, the service's files leave it; a file is handed over, as
        // an administrator's files are when she leaves the group.
        const bool SharedGroup = Info.st_gid != Accounts.Group && Info.st_gid != 0 &&
                                 Members().InGroup(Info.st_uid, Info.st_gid) &&
                                 Members().InGroup(Accounts.Account, Info.st_gid);
        Trust.Mend =
            SharedGroup ? fmt::format("newgrp {}, then the program started again from that shell",
                                      KvGroupNameOf(Info.st_gid))
            : Link      ? "rm " + Path
            : S_ISDIR(Info.st_mode)
                ? fmt::format("what the service uses moved out of {} into a folder of the installation's own",
                              Path)
                : fmt::format("chown {} {}", Service, Path);
        return Trust;
    }
    // A link's own mode means nothing; a sticky folder of root's lets no
    // one replace another's entry, as the system's temporary folder does.
    // Yet every account may make entries of its own there: a folder the
    // service writes into is no such folder.
    const unsigned Mode = Info.st_mode & 07777;
    const bool Shared = S_ISDIR(Info.st_mode) && (Mode & S_ISVTX) != 0 && Info.st_uid == 0;
    if (Link || (Shared && !WrittenInto))
        return Trust;
    const bool Everyone = (Mode & S_IWOTH) != 0;
    const bool OtherGroup = (Mode & S_IWGRP) != 0 && Info.st_gid != Accounts.Group && Info.st_gid != 0;
    if (!Everyone && !OtherGroup)
        return Trust;
    Trust.Trusted = false;
    Trust.Path = Path;
    const std::string Group = KvGroupNameOf(Info.st_gid);
    if (Everyone) {
        Trust.Fault = fmt::format("may be written by every account (mode {:#o})", Mode);
        Trust.Outside = "any account";
    } else {
        Trust.Fault = fmt::format("may be written by the group {}, which is not the service's (mode {:#o})",
                                  Group, Mode);
        Trust.Outside = "any member of the group " + Group;
    }
    // A folder shared on purpose stays shared: the service needs one of
    // its own.
    Trust.Mend = Shared ? fmt::format("a folder of the installation's own in place of {}", Path)
                        : fmt::format("chmod {}{}-w {}", OtherGroup ? "g" : "", Everyone ? "o" : "", Path);
    return Trust;
}

// The names of Path in order; "" and "." stand for nothing.
void PutNames(std::string_view Path, std::deque<std::string>& Names) {
    std::vector<std::string> Found;
    for (size_t At = 0; At <= Path.size();) {
        size_t End = Path.find('/', At);
        if (End == std::string_view::npos)
            End = Path.size();
        if (const std::string_view Name = Path.substr(At, End - At); !Name.empty() && Name != ".")
            Found.emplace_back(Name);
        At = End + 1;
    }
    Names.insert(Names.begin(), Found.begin(), Found.end());
}

int OpenAt(int Folder, const std::string& Name, int Flags) {
    int Fd;
    do
        Fd = ::openat(Folder, Name.c_str(), Flags | O_CLOEXEC);
    while (Fd < 0 && errno == EINTR);
    return Fd;
}

// The folders from / down to the one the walk stands in, each held open
// (O_PATH) once it was judged.
class TChain {
public:
    ~TChain() {
        for (const TFolder& Folder : FFolders)
            ::close(Folder.Fd);
    }
    bool Empty() const { return FFolders.empty(); }
    int Fd() const { return FFolders.back().Fd; }
    const std::string& Path() const { return FFolders.back().Path; }
    const struct stat& Info() const { return FFolders.back().Info; }
    std::string PathOf(const std::string& Name) const { return (Path() == "/" ? "" : Path()) + "/" + Name; }
    void Push(int Fd, std::string Path, const struct stat& Info) {
        FFolders.push_back({Fd, std::move(Path), Info});
    }
    // To the folder above; / is its own.
    void Up() {
        if (FFolders.size() <= 1)
            return;
        ::close(FFolders.back().Fd);
        FFolders.pop_back();
    }
    void ToRoot() {
        while (FFolders.size() > 1)
            Up();
    }

private:
    struct TFolder {
        int Fd;
        std::string Path;
        struct stat Info;
    };
    std::vector<TFolder> FFolders;
};

struct TReached {
    KvTrust Trust;
    int Fd = -1;   // the entry, opened as asked
    int Errno = 0; // why there is no descriptor
    std::string Path;
    struct stat Info {};
};

// What a walk judges on its way: every folder and link (what the service
// runs or reads as settings), or only the links and the folders that hold
// them (a folder the service writes into, whose levels above may be a
// user's own).
enum class TRule { Every, Links };
// What it opens at its end: nothing, the file for reading, or the folder.
enum class TOpen { None, File, Folder };

// The folder Fd (O_PATH) the walk ended on, at Path with the status Info,
// judged as one the service writes into and opened for use.
void EndAtFolder(TReached& Out, int Fd, const std::string& Path, const KvTrustedAccounts& Accounts) {
    Out.Path = Path;
    if (!S_ISDIR(Out.Info.st_mode)) {
        Out.Errno = ENOTDIR;
        return;
    }
    if (Out.Trust = Judge(Out.Info, Path, Accounts, true); !Out.Trust)
        return;
    // The folder judged itself, never another put at its name meanwhile.
    Out.Fd = OpenAt(Fd, ".", O_RDONLY | O_DIRECTORY);
    if (Out.Fd < 0)
        Out.Errno = errno;
}

// Walks Path from / down as the system resolves it, each level opened
// through the one above, judging what Rule names by the descriptor it
// holds, and opens its end as Open asks (a file never through a link,
// never waiting on a FIFO).
TReached Walk(const std::string& Path, const KvTrustedAccounts& Accounts, TRule Rule, TOpen Open) {
    TReached Out;
    std::deque<std::string> Names;
    if (Path.empty() || Path.front() != '/') {
        char Cwd[PATH_MAX];
        if (!::getcwd(Cwd, sizeof Cwd)) {
            Out.Errno = errno;
            return Out;
        }
        PutNames(Path, Names);
        PutNames(Cwd, Names);
    } else {
        PutNames(Path, Names);
    }
    TChain Chain;
    const int Root = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
    if (Root < 0 || ::fstat(Root, &Out.Info) != 0) {
        Out.Errno = errno;
        if (Root >= 0)
            ::close(Root);
        return Out;
    }
    Chain.Push(Root, "/", Out.Info);
    if (Rule == TRule::Every) {
        if (Out.Trust = Judge(Out.Info, "/", Accounts); !Out.Trust)
            return Out;
    }
    int Links = 0;
    while (!Names.empty()) {
        const std::string Name = std::move(Names.front());
        Names.pop_front();
        if (Name == "..") {
            Chain.Up();
            continue;
        }
        const bool Last = Names.empty();
        const std::string Reached = Chain.PathOf(Name);
        int Fd = -1, OpenErrno = 0;
        if (Last && Open == TOpen::File) {
            Fd = OpenAt(Chain.Fd(), Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (Fd < 0)
                OpenErrno = errno == ELOOP ? 0 : errno;
        }
        if (Fd < 0) {
            if (OpenErrno == ENOENT || OpenErrno == ENOTDIR ||
                (Fd = OpenAt(Chain.Fd(), Name, O_PATH | O_NOFOLLOW)) < 0) {
                Out.Errno = OpenErrno != 0 ? OpenErrno : errno;
                return Out;
            }
        }
        if (::fstat(Fd, &Out.Info) != 0) {
            Out.Errno = errno;
            ::close(Fd);
            return Out;
        }
        const bool Link = S_ISLNK(Out.Info.st_mode);
        if (Rule == TRule::Every || Link) {
            if (Out.Trust = Judge(Out.Info, Reached, Accounts); !Out.Trust) {
                ::close(Fd);
                return Out;
            }
        }
        if (Link) {
            // Whoever may change the folder that holds a link may put
            // another link in its place.
            if (Rule == TRule::Links) {
                if (Out.Trust = Judge(Chain.Info(), Chain.Path(), Accounts); !Out.Trust) {
                    ::close(Fd);
                    return Out;
                }
            }
            // The link's target is walked in its place, from the folder
            // that holds the link or from /.
            char Target[PATH_MAX];
            const ssize_t Size = ::readlinkat(Fd, "", Target, sizeof Target);
            ::close(Fd);
            if (Size < 0 || ++Links > MaxLinks) {
                Out.Errno = Size < 0 ? errno : ELOOP;
                return Out;
            }
            const std::string_view Text(Target, static_cast<size_t>(Size));
            PutNames(Text, Names);
            if (!Text.empty() && Text.front() == '/')
                Chain.ToRoot();
            continue;
        }
        if (Last && Open == TOpen::Folder) {
            EndAtFolder(Out, Fd, Reached, Accounts);
            ::close(Fd);
            return Out;
        }
        if (Last) {
            Out.Path = Reached;
            if (Open == TOpen::File && OpenErrno == 0) {
                Out.Fd = Fd;
            } else {
                Out.Errno = OpenErrno;
                ::close(Fd);
            }
            return Out;
        }
        if (!S_ISDIR(Out.Info.st_mode)) {
            Out.Errno = ENOTDIR;
            ::close(Fd);
            return Out;
        }
        Chain.Push(Fd, Reached, Out.Info);
    }
    // Path ends at a folder already on the way: /, or one that ".." led
    // back to.
    Out.Info = Chain.Info();
    if (Open == TOpen::Folder)
        EndAtFolder(Out, Chain.Fd(), Chain.Path(), Accounts);
    else if (Open == TOpen::File)
        Out.Errno = EISDIR;
    Out.Path = Chain.Path();
    return Out;
}

} // namespace

KvTrustedAccounts KvTrustedAccounts::OfProcess() {
    return {static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid())};
}

KvTrustedAccounts KvTrustedAccounts::OfBaseFolder(const std::string& Base) {
    struct stat Info {};
    if (::stat(Base.c_str(), &Info) != 0)
        return OfProcess();
    return {static_cast<unsigned>(Info.st_uid), static_cast<unsigned>(Info.st_gid)};
}

namespace {

// Set once by a program's main that works for the services of base folders.
std::atomic<bool> ForServices{false};

} // namespace

KvTrustedAccounts KvTrustedAccounts::OfService(const std::string& Base) {
    return ForServices.load(std::memory_order_relaxed) ? OfBaseFolder(Base) : OfProcess();
}

void KvTrustedAccounts::WorkForServices() { ForServices.store(true, std::memory_order_relaxed); }

KvTrust KvTrustOfFolder(const std::string& Path, const KvTrustedAccounts& Accounts) {
    return Walk(Path, Accounts, TRule::Every, TOpen::None).Trust;
}

KvTrust KvTrustOfFile(const std::string& Path, const KvTrustedAccounts& Accounts) {
    return Walk(Path, Accounts, TRule::Every, TOpen::None).Trust;
}

KvTrust KvTrustOfOpen(int Fd, const std::string& Path, const KvTrustedAccounts& Accounts) {
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0)
        return {};
    return Judge(Info, Path, Accounts);
}

KvTrust KvTrustOfWrittenFolder(int Fd, const std::string& Path, const KvTrustedAccounts& Accounts) {
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0 || !S_ISDIR(Info.st_mode)) {
        KvTrust Unknown;
        Unknown.Trusted = false;
        Unknown.Path = Path;
        Unknown.Fault = "cannot be asked about as a folder";
        return Unknown;
    }
    return Judge(Info, Path, Accounts, true);
}

KvTrustedFile::KvTrustedFile(const std::string& Path, const KvTrustedAccounts& Accounts) : FPath(Path) {
    TReached Reached = Walk(Path, Accounts, TRule::Every, TOpen::File);
    FTrust = std::move(Reached.Trust);
    FResolved = std::move(Reached.Path);
    FErrno = Reached.Errno;
    if (Reached.Fd < 0)
        return;
    // A program working for the service (root, an administrator) may open
    // what the service's account may not: such a file is closed to it as
    // it is to the service.
    if (S_ISREG(Reached.Info.st_mode) && ForServices.load(std::memory_order_relaxed) &&
        Accounts.Account != static_cast<unsigned>(::geteuid()) && KvServiceReadFault(Path, Accounts)) {
        ::close(Reached.Fd);
        FErrno = EACCES;
        return;
    }
    if (S_ISREG(Reached.Info.st_mode)) {
        FFd = Reached.Fd;
        FSize = static_cast<uint64_t>(Reached.Info.st_size);
        return;
    }
    ::close(Reached.Fd);
    FErrno = S_ISDIR(Reached.Info.st_mode) ? EISDIR : EINVAL;
}

KvTrustedFile::~KvTrustedFile() {
    if (FFd >= 0)
        ::close(FFd);
}

KvTrustedFile::KvTrustedFile(KvTrustedFile&& Other) noexcept
    : FPath(std::move(Other.FPath)), FTrust(std::move(Other.FTrust)), FFd(std::exchange(Other.FFd, -1)),
      FErrno(Other.FErrno), FResolved(std::move(Other.FResolved)), FSize(Other.FSize) {}

std::optional<std::string> KvTrustedFile::Read() const {
    if (FFd >= 0)
        return KvReadWhole(FFd, FPath);
    if (Missing())
        return std::nullopt;
    throw KvError::FromErrno("Cannot open", FPath, FTrust ? FErrno : EPERM);
}

KvTrustedFolder::KvTrustedFolder(const std::string& Path, const KvTrustedAccounts& Accounts) {
    TReached Reached = Walk(Path, Accounts, TRule::Links, TOpen::Folder);
    FTrust = std::move(Reached.Trust);
    FResolved = std::move(Reached.Path);
    FErrno = Reached.Errno;
    FFd = Reached.Fd;
}

KvTrustedFolder::~KvTrustedFolder() {
    if (FFd >= 0)
        ::close(FFd);
}

KvTrustedFolder::KvTrustedFolder(KvTrustedFolder&& Other) noexcept
    : FTrust(std::move(Other.FTrust)), FFd(std::exchange(Other.FFd, -1)), FErrno(Other.FErrno),
      FResolved(std::move(Other.FResolved)) {}

int KvTrustedFolder::Release() { return std::exchange(FFd, -1); }

std::string KvUntrustedText(std::string_view What, const std::string& File, const KvTrust& Trust) {
    const std::string Entry = Trust.Path == File ? std::string("it") : Trust.Path;
    return fmt::format("{} ({}) is not loaded: {} {}, so {} could change what the service runs. It is loaded "
                       "again once that is mended: {}",
                       What, File, Entry, Trust.Fault, Trust.Outside, Trust.Mend);
}

std::string KvUntrustedStartText(std::string_view What, const std::string& Path, const KvTrust& Trust,
                                 std::string_view Could) {
    const std::string Named = Trust.Path == Path ? Path : fmt::format("{}: {}", Path, Trust.Path);
    return fmt::format("{} {} {}: {} could {}. The engine does not run until that is mended: {}", What, Named,
                       Trust.Fault, Trust.Outside, Could, Trust.Mend);
}

std::string KvSaveTarget(const std::string& Path, const KvTrustedAccounts& Accounts, std::string_view What) {
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
        return Path;
    const TReached Reached = Walk(Path, Accounts, TRule::Every, TOpen::None);
    if (!Reached.Trust)
        throw KvUntrustedFile(
            fmt::format("{} ({}) is not saved: it is a symbolic link, and {} {}, so {} could "
                        "change what the service runs. It is saved once that is mended: {}",
                        What, Path, Reached.Trust.Path, Reached.Trust.Fault, Reached.Trust.Outside,
                        Reached.Trust.Mend),
            Path);
    if (Reached.Path.empty() || !S_ISREG(Reached.Info.st_mode))
        throw KvError(
            ErrGeneral,
            fmt::format("{} ({}) is not saved: it is a symbolic link that leads to no file", What, Path),
            Path, Reached.Errno != 0 ? Reached.Errno : ENOENT);
    return Reached.Path;
}

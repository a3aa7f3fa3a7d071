#include "platform/KvAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "platform/KvAccounts.h"
#include "platform/KvError.h"
#include "platform/KvPrivateFiles.h"
#include "platform/KvTrustedFiles.h"

namespace {

// What an entry is asked for: its read bit, its search bit, or both.
constexpr unsigned Read = 4;
constexpr unsigned Search = 1;

const char* VerbOf(unsigned Need) {
    return Need == Read ? "read" : Need == Search ? "searched" : "searched and read";
}

const char* BitsOf(unsigned Need) { return Need == Read ? "r" : Need == Search ? "x" : "rx"; }

std::string ModeOf(const struct stat& Info) { return fmt::format("{:04o}", Info.st_mode & 07777); }

// Whose bits decide for an account: the owner's, the group's or the others'.
enum class TClass { Owner, Group, Other };

unsigned BitsFor(const struct stat& Info, TClass Class) {
    const unsigned Mode = Info.st_mode;
    return Class == TClass::Owner ? (Mode >> 6) & 7 : Class == TClass::Group ? (Mode >> 3) & 7 : Mode & 7;
}

bool Allows(const struct stat& Info, TClass Class, unsigned Need) {
    return (BitsFor(Info, Class) & Need) == Need;
}

// The entries from / down to Path, each with what it is asked for: every
// folder on the way is searched, Path itself gets Last.
struct TStep {
    std::string Path;
    unsigned Need;
};

std::vector<TStep> StepsTo(const std::string& Path, unsigned Last) {
    namespace fs = std::filesystem;
    std::error_code Failed;
    const fs::path Whole = fs::absolute(Path, Failed).lexically_normal();
    std::vector<TStep> Steps;
    fs::path At;
    for (const fs::path& Name : Whole) {
        if (Name.empty())
            continue;
        At = At.empty() ? Name : At / Name;
        Steps.push_back({At.string(), Search});
    }
    if (!Steps.empty())
        Steps.back().Need = Last;
    return Steps;
}

// The first step the account Uid, in the groups InGroup answers for, may
// not take by the modes, with its status; the walk stops at an entry that
// is not there.
struct TClosed {
    const TStep* Step = nullptr;
    struct stat Info {};
    TClass Class = TClass::Other;
};

TClosed FirstClosed(const std::vector<TStep>& Steps, unsigned Uid,
                    const std::function<bool(unsigned)>& InGroup) {
    TClosed Out;
    if (Uid == 0)
        return Out;
    for (const TStep& Step : Steps) {
        if (::stat(Step.Path.c_str(), &Out.Info) != 0)
            return Out;
        Out.Class = Out.Info.st_uid == Uid               ? TClass::Owner
                    : InGroup(unsigned(Out.Info.st_gid)) ? TClass::Group
                                                         : TClass::Other;
        if (!Allows(Out.Info, Out.Class, Step.Need)) {
            Out.Step = &Step;
            return Out;
        }
    }
    return Out;
}

} // namespace

KvAccessFault KvServiceReadFault(const std::string& File, const KvTrustedAccounts& Accounts) {
    const std::vector<TStep> Steps = StepsTo(File, Read);
    const TClosed Closed = FirstClosed(Steps, Accounts.Account, [&Accounts](unsigned Gid) {
        return Gid == Accounts.Group || KvAccountInGroup(Accounts.Account, Gid);
    });
    KvAccessFault Out;
    if (!Closed.Step)
        return Out;
    const TStep& Step = *Closed.Step;
    const char* Verb = VerbOf(Step.Need);
    const char* Bits = BitsOf(Step.Need);
    Out.Path = Step.Path;
    switch (Closed.Class) {
    case TClass::Owner:
        Out.Fault = fmt::format("may not be {} by its owner {}, the service's account (mode {})", Verb,
                                KvAccountNameOf(Closed.Info.st_uid), ModeOf(Closed.Info));
        Out.Mend = fmt::format("chmod u+{} {}", Bits, Step.Path);
        break;
    case TClass::Group:
        Out.Fault = fmt::format("may not be {} by its group {} (mode {})", Verb,
                                KvGroupNameOf(Closed.Info.st_gid), ModeOf(Closed.Info));
        Out.Mend = fmt::format("chmod g+{} {}", Bits, Step.Path);
        break;
    case TClass::Other:
        // Opened for the service's group, never for every account.
        Out.Fault = fmt::format(
            "belongs to the account {} and the group {}, which the service's account is not in, and may not "
            "be {} by other accounts (mode {})",
            KvAccountNameOf(Closed.Info.st_uid), KvGroupNameOf(Closed.Info.st_gid), Verb,
            ModeOf(Closed.Info));
        Out.Mend = fmt::format("chgrp {} {} && chmod g+{} {}", KvGroupNameOf(Accounts.Group), Step.Path, Bits,
                               Step.Path);
        break;
    }
    return Out;
}

std::string KvUnreadableText(std::string_view What, const std::string& File, int Errno,
                             const KvTrustedAccounts& Accounts) {
    const std::string Service = KvAccountNameOf(Accounts.Account);
    const KvAccessFault Fault =
        Errno == EACCES || Errno == EPERM ? KvServiceReadFault(File, Accounts) : KvAccessFault{};
    if (!Fault)
        return fmt::format("{} ({}) cannot be read by the service (the account {}): {}", What, File, Service,
                           KvErrnoText(Errno));
    const std::string Entry = Fault.Path == std::filesystem::path(File).lexically_normal().string()
                                  ? std::string("it")
                                  : Fault.Path;
    return fmt::format(
        "{} ({}) cannot be read by the service (the account {}): {} {}. It is read once that is "
        "mended: {}",
        What, File, Service, Entry, Fault.Fault, Fault.Mend);
}

KvAccessFault KvProcessFolderFault(const std::vector<std::string>& Folders) {
    const unsigned Uid = ::geteuid();
    std::vector<gid_t> Groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    Groups.resize(
        static_cast<size_t>(std::max(::getgroups(static_cast<int>(Groups.size()), Groups.data()), 0)));
    Groups.push_back(::getegid());
    const auto InGroup = [&Groups](unsigned Gid) {
        return std::find(Groups.begin(), Groups.end(), static_cast<gid_t>(Gid)) != Groups.end();
    };
    const std::string User = KvAccountNameOf(Uid);
    KvAccessFault Out;
    for (const std::string& Folder : Folders) {
        const std::vector<TStep> Steps = StepsTo(Folder, Read | Search);
        for (const TStep& Step : Steps) {
            struct stat Info {};
            if (::stat(Step.Path.c_str(), &Info) != 0)
                break; // a folder not made yet, or one below a folder closed to the account (named before)
            const int Mode = Step.Need == Search ? X_OK : R_OK | X_OK;
            if (::faccessat(AT_FDCWD, Step.Path.c_str(), Mode, AT_EACCESS) == 0)
                continue;
            const int Why = errno;
            const char* Verb = VerbOf(Step.Need);
            const char* Bits = BitsOf(Step.Need);
            const std::string Group = KvGroupNameOf(Info.st_gid);
            Out.Path = Step.Path;
            const TClass Class = Info.st_uid == Uid     ? TClass::Owner
                                 : InGroup(Info.st_gid) ? TClass::Group
                                                        : TClass::Other;
            if (Why != EACCES || Allows(Info, Class, Step.Need)) {
                // Not the modes: an access list or a security module.
                Out.Fault = fmt::format("cannot be {}: {}", Verb, KvErrnoText(Why));
            } else if (Class == TClass::Owner) {
                Out.Fault = fmt::format("may not be {} by its owner {} (mode {})", Verb, User, ModeOf(Info));
                Out.Mend = fmt::format("chmod u+{} {}", Bits, Step.Path);
            } else if (Class == TClass::Group) {
                Out.Fault = fmt::format("may not be {} by its group {} (mode {})", Verb, Group, ModeOf(Info));
                Out.Mend = fmt::format("chmod g+{} {}", Bits, Step.Path);
            } else if (!Allows(Info, TClass::Group, Step.Need)) {
                Out.Fault = fmt::format("may not be {} by accounts other than its owner {} (mode {})", Verb,
                                        KvAccountNameOf(Info.st_uid), ModeOf(Info));
                Out.Mend = fmt::format("chmod g+{} {} && usermod -aG {} {}", Bits, Step.Path, Group, User);
            } else if (KvAccountInGroup(Uid, Info.st_gid)) {
                // Listed in the group since this session began.
                Out.Fault = fmt::format(
                    "may be {} by its owner and the group {} alone (mode {}), and the account {} joined that "
                    "group after this session began",
                    Verb, Group, ModeOf(Info), User);
                Out.Mend = "log in again (or start it from a shell of newgrp " + Group + ")";
            } else {
                Out.Fault = fmt::format("may be {} by its owner and the group {} alone (mode {}), and the "
                                        "account {} is not in that "
                                        "group",
                                        Verb, Group, ModeOf(Info), User);
                Out.Mend =
                    fmt::format("usermod -aG {} {} (in force at the account's next login)", Group, User);
            }
            return Out;
        }
    }
    return Out;
}

#include "platform/KvTrustedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/KvPath.h"
#include "platform/KvPrivateFiles.h"

namespace {

// Where Path leads, every link followed; Path itself where it cannot be told.
std::string Resolved(const std::string& Path) {
    char Buffer[PATH_MAX];
    return ::realpath(Path.c_str(), Buffer) ? std::string(Buffer) : Path;
}

// The fault of an entry with the status Info, reached as Path (its links
// resolved for the texts), or a trusted answer.
KvTrust Judge(const struct stat& Info, const std::string& Path) {
    KvTrust Trust;
    const uid_t Self = ::geteuid();
    if (Info.st_uid != Self && Info.st_uid != 0) {
        Trust.Trusted = false;
        Trust.Path = Resolved(Path);
        const std::string Owner = KvAccountNameOf(Info.st_uid);
        const std::string Service = KvAccountNameOf(Self);
        Trust.Fault =
            fmt::format("belongs to the account {}, which is neither root nor the account the service "
                        "runs as ({})",
                        Owner, Service);
        Trust.Outside = "the account " + Owner;
        Trust.Mend = fmt::format("chown {} {}", Service, Trust.Path);
        return Trust;
    }
    const unsigned Mode = Info.st_mode & 07777;
    const bool Everyone = (Mode & S_IWOTH) != 0;
    const bool OtherGroup = (Mode & S_IWGRP) != 0 && Info.st_gid != ::getegid();
    if (!Everyone && !OtherGroup)
        return Trust;
    Trust.Trusted = false;
    Trust.Path = Resolved(Path);
    const std::string Group = KvGroupNameOf(Info.st_gid);
    if (Everyone) {
        Trust.Fault = fmt::format("may be written by every account (mode {:#o})", Mode);
        Trust.Outside = "any account";
    } else {
        Trust.Fault = fmt::format("may be written by the group {}, which is not the service's (mode {:#o})",
                                  Group, Mode);
        Trust.Outside = "any member of the group " + Group;
    }
    Trust.Mend = fmt::format("chmod {}{}-w {}", OtherGroup ? "g" : "", Everyone ? "o" : "", Trust.Path);
    return Trust;
}

} // namespace

KvTrust KvTrustOfFolder(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        return {};
    return Judge(Info, Path);
}

KvTrust KvTrustOfFile(const std::string& Path) {
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) != 0)
        return {};
    // A link is judged by what it leads to, in the folder that holds that.
    std::string File = Path;
    if (S_ISLNK(Info.st_mode)) {
        File = Resolved(Path);
        if (::stat(File.c_str(), &Info) != 0)
            return {};
    }
    if (KvTrust Trust = Judge(Info, File); !Trust)
        return Trust;
    return KvTrustOfFolder(KvFolderOf(File));
}

std::string KvUntrustedText(std::string_view What, const std::string& File, const KvTrust& Trust) {
    const std::string Entry = Trust.Path == File ? std::string("it") : Trust.Path;
    return fmt::format("{} ({}) is not loaded: {} {}, so {} could change what the service runs. It is loaded "
                       "again once that is mended: {}",
                       What, File, Entry, Trust.Fault, Trust.Outside, Trust.Mend);
}

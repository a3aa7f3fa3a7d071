/*
 * Answers questions about entries in folders that other accounts share, and acts on them, by
 * calling the system directly and comparing owners with the effective user id. KvEntryOf and
 * KvFirstUnreadable use lstat, so a symbolic link is reported or skipped and never followed.
 * KvOthersMayReplaceIn and KvWithdrawOthersWrite use stat, so they judge what a link leads to.
 * KvMakePrivateFolder builds on KvEntryOf and throws, while the other functions return their
 * answers with the errno inside. No state is kept between calls.
 */
#include "platform/KvPrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/KvFdIo_p.h"
#include "platform/KvProc_p.h"

unsigned KvCurrentUserId() { return static_cast<unsigned>(::geteuid()); }

bool KvMayWriteIn(const std::string& Folder) { return ::access(Folder.c_str(), W_OK) == 0; }

KvEntry KvEntryOf(const std::string& Path) {
    KvEntry Entry;
    struct stat Info {};
    // lstat rather than stat, so a link in place of a folder comes back as Link and
    // KvMakePrivateFolder refuses it.
    if (::lstat(Path.c_str(), &Info) != 0) {
        Entry.Errno = errno;
        return Entry;
    }
    Entry.Kind = S_ISDIR(Info.st_mode)    ? KvEntry::TKind::Folder
                 : S_ISSOCK(Info.st_mode) ? KvEntry::TKind::Socket
                 : S_ISLNK(Info.st_mode)  ? KvEntry::TKind::Link
                                          : KvEntry::TKind::Other;
    Entry.Mine = Info.st_uid == ::geteuid();
    // 07777 keeps the permission, set-id and sticky bits and drops the file type: a folder with
    // st_mode 040755 gives 0755.
    Entry.Mode = Info.st_mode & 07777;
    return Entry;
}

bool KvOthersMayReplaceIn(const std::string& Folder) {
    struct stat Info {};
    // True when stat fails, or when the group or others may write (022) and the sticky bit is
    // clear: 0775 gives true, while 01777 and 0755 give false.
    return ::stat(Folder.c_str(), &Info) != 0 || ((Info.st_mode & 022) != 0 && (Info.st_mode & S_ISVTX) == 0);
}

std::string KvAccountNameOf(unsigned Uid) {
    passwd Entry{};
    passwd* Found = nullptr;
    // 16384 bytes holds an ordinary entry's strings; any failed lookup, including one whose entry
    // needs more room, falls back to the number.
    std::vector<char> Buffer(16384);
    if (::getpwuid_r(Uid, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found)
        return Found->pw_name;
    return std::to_string(Uid);
}

std::string KvGroupNameOf(unsigned Gid) {
    group Entry{};
    group* Found = nullptr;
    std::vector<char> Buffer(16384);
    if (::getgrgid_r(Gid, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found)
        return Found->gr_name;
    return std::to_string(Gid);
}

KvUnreadable KvFirstUnreadable(const std::string& Root) {
    // A depth-first walk on an explicit stack: the path pushed last is taken next.
    std::vector<std::string> Pending = {Root};
    while (!Pending.empty()) {
        const std::string Path = std::move(Pending.back());
        Pending.pop_back();
        struct stat Info {};
        // A path that is gone or cannot be stat'ed is passed over, and links are never followed,
        // so a loop of links cannot trap the walk.
        if (::lstat(Path.c_str(), &Info) != 0 || S_ISLNK(Info.st_mode))
            continue;
        const bool Folder = S_ISDIR(Info.st_mode);
        // AT_EACCESS checks with the effective ids, as the owner comparisons do; a folder needs
        // read to be listed and execute to be entered.
        if (::faccessat(AT_FDCWD, Path.c_str(), Folder ? R_OK | X_OK : R_OK, AT_EACCESS) != 0)
            return {Path, KvAccountNameOf(Info.st_uid), static_cast<unsigned>(Info.st_mode & 07777)};
        if (!Folder)
            continue;
        const KvDirHandle Dir(::opendir(Path.c_str()));
        // A folder that passed the check but still cannot be opened is skipped, not reported.
        if (!Dir)
            continue;
        std::vector<std::string> Inside;
        while (const dirent* Entry = ::readdir(Dir.get())) {
            const std::string_view Name = Entry->d_name;
            if (Name != "." && Name != "..")
                Inside.push_back(Path + (Path.back() == '/' ? "" : "/") + std::string(Name));
        }
        // Visited in name order, the first name first.
        std::sort(Inside.rbegin(), Inside.rend());
        // Children a, b and c are pushed as c, b, a, so a is on top and its whole subtree is
        // visited before b.
        Pending.insert(Pending.end(), Inside.begin(), Inside.end());
    }
    return {};
}

KvOthersWrite KvWithdrawOthersWrite(const std::string& Path, const std::string& SharedFolder) {
    KvOthersWrite Found;
    struct stat Info {};
    // A path that cannot be stat'ed stays Closed.
    if (::stat(Path.c_str(), &Info) != 0)
        return Found;
    struct stat Shared {};
    // Group write counts only for a group that is neither the effective group nor SharedFolder's;
    // when SharedFolder cannot be stat'ed, only the effective group is excused.
    const bool OutsideGroup = (Info.st_mode & S_IWGRP) != 0 && Info.st_gid != ::getegid() &&
                              (::stat(SharedFolder.c_str(), &Shared) != 0 || Info.st_gid != Shared.st_gid);
    // Mode 0775 with an outside group gives 020, and 0777 with the effective group gives 002.
    const unsigned Bits = (Info.st_mode & S_IWOTH) | (OutsideGroup ? S_IWGRP : 0u);
    if (Bits == 0)
        return Found;
    Found.Mode = Info.st_mode & 07777;
    Found.Everyone = (Bits & S_IWOTH) != 0;
    if (OutsideGroup)
        Found.Group = KvGroupNameOf(Info.st_gid);
    struct stat Entry {};
    // lstat of the same path tells whether Path itself is a link; Path is kept as the target when
    // realpath fails.
    if (::lstat(Path.c_str(), &Entry) == 0 && S_ISLNK(Entry.st_mode)) {
        char Resolved[PATH_MAX];
        Found.Target = ::realpath(Path.c_str(), Resolved) ? Resolved : Path;
    }
    // A sticky folder every account may write is shared on purpose, as
    // /tmp is: a link that leads there is the fault, not the folder.
    Found.SharedFolder = (Info.st_mode & S_ISVTX) != 0 && Found.Everyone;
    // chmod is tried only for an owned entry and never for a link into a sticky, world-writable
    // folder; if it fails, the state stays Open.
    const bool Withdrawn = Info.st_uid == ::geteuid() && !(Found.SharedFolder && !Found.Target.empty()) &&
                           ::chmod(Path.c_str(), Found.Mode & ~Bits) == 0;
    Found.State = Withdrawn ? KvOthersWrite::TState::Withdrawn : KvOthersWrite::TState::Open;
    return Found;
}

void KvMakePrivateFolder(const std::string& Path) {
    const auto Refuse = [&](const std::string& Reason, int Errno) {
        throw KvError(ErrGeneral, Reason, Path, Errno);
    };
    // EEXIST is let through because the entry that is there is checked next, not taken on trust.
    if (::mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int Err = errno;
        Refuse(KvErrnoText(Err), Err);
    }
    // Checked after mkdir whether or not mkdir made it, so a link or file another account placed
    // there is caught either way.
    const KvEntry Entry = KvEntryOf(Path);
    if (Entry.Kind == KvEntry::TKind::Missing)
        Refuse(KvErrnoText(Entry.Errno), Entry.Errno);
    if (Entry.Kind != KvEntry::TKind::Folder)
        Refuse("not a folder", ENOTDIR);
    if (!Entry.Mine)
        Refuse("owned by another account", EPERM);
    // chmod runs only when the mode differs, so a folder already at 0700 is not touched.
    if (Entry.Mode != 0700 && ::chmod(Path.c_str(), 0700) != 0) {
        const int Err = errno;
        Refuse(KvErrnoText(Err), Err);
    }
}

KvSysResult KvProbeCreating(const std::string& Folder, bool AFile) {
    // A fixed name: an existing entry called probe makes the folder case fail with EEXIST, while
    // the file case truncates it.
    const std::string Probe = Folder + "/probe";
    if (!AFile) {
        if (::mkdir(Probe.c_str(), 0700) != 0)
            return KvSysResult::Failed(errno);
        ::rmdir(Probe.c_str());
        return {};
    }
    const int Fd = KvOpenRetrying(Probe, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Fd < 0)
        return KvSysResult::Failed(errno);
    ::close(Fd);
    ::unlink(Probe.c_str());
    return {};
}

KvSocketListener KvListenerOf(const std::string& Path) {
    KvSocketListener Listener;
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) {
        Listener.State = KvSocketListener::TState::CannotAsk;
        Listener.Errno = errno;
        return Listener;
    }
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // Copying at most sizeof - 1 bytes into the zeroed address keeps the last byte NUL; a longer
    // path is cut short.
    std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
    ucred Peer{};
    socklen_t Size = sizeof Peer;
    // ECONNREFUSED means a socket file nobody listens on; any other failure leaves NoAnswer with
    // the errno kept.
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
        Listener.Errno = errno;
        if (Listener.Errno == ECONNREFUSED)
            Listener.State = KvSocketListener::TState::NotListening;
    } else if (::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) != 0) {
        Listener.Errno = errno;
    } else {
        Listener.State = KvSocketListener::TState::Listening;
        Listener.Mine = Peer.uid == ::geteuid();
        // getpgid gives -1 when the listener's process has ended meanwhile, matching the field's
        // value for unknown.
        Listener.ProcessGroup = ::getpgid(Peer.pid);
    }
    ::close(Fd);
    return Listener;
}

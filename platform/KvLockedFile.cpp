#include "platform/KvLockedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"

namespace {

// Closes the descriptor (and so ends its flock) on every way out.
class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    // The descriptor, no longer closed here.
    int Release() {
        const int Fd = FFd;
        FFd = -1;
        return Fd;
    }

private:
    int FFd;
};

KvSysResult LockRetrying(int Fd, int Op) {
    while (::flock(Fd, Op) != 0) {
        if (errno != EINTR)
            return KvSysResult::Failed(errno);
    }
    return {};
}

// Path opened with Flags (O_CREAT among them), group-shared, and locked
// exclusively, waiting for the lock. PlainOnly: a link, pipe or device in
// Path's place is refused, never followed or waited on. Throws KvError.
int OpenLockedForWriting(const std::string& Path, int Flags, bool PlainOnly = false) {
    TFd File(KvOpenRetrying(Path, PlainOnly ? Flags | O_NOFOLLOW | O_NONBLOCK : Flags, 0660));
    if (File.Get() < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    struct stat St;
    const bool Stated = ::fstat(File.Get(), &St) == 0;
    if (PlainOnly && (!Stated || !S_ISREG(St.st_mode)))
        throw KvError::FromErrno("Cannot open", Path, Stated ? EINVAL : errno);
    if (Stated && (St.st_mode & 0777) != 0660 && St.st_uid == ::geteuid())
        ::fchmod(File.Get(), 0660);
    if (const KvSysResult Locked = LockRetrying(File.Get(), LOCK_EX); !Locked.Ok())
        throw KvError::FromErrno("Cannot lock", Path, Locked.Errno());
    return File.Release();
}

} // namespace

void KvAppendLocked(const std::string& Path, std::string_view Bytes) {
    // Never O_TRUNC: the file holds the lines of other jobs.
    const TFd File(OpenLockedForWriting(Path, O_WRONLY | O_APPEND | O_CREAT));
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(File.Get(), Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            throw KvError::FromErrno("Cannot write", Path, errno);
        }
        Done += static_cast<size_t>(N);
    }
}

std::optional<std::string> KvReadLocked(const std::string& Path) {
    const TFd File(KvOpenRetrying(Path, O_RDONLY, 0));
    if (File.Get() < 0)
        return std::nullopt;
    if (!LockRetrying(File.Get(), LOCK_SH).Ok())
        return std::nullopt;
    std::string Out;
    char Buffer[8192];
    for (;;) {
        const ssize_t N = ::read(File.Get(), Buffer, sizeof Buffer);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (N == 0)
            break;
        Out.append(Buffer, static_cast<size_t>(N));
    }
    return Out;
}

std::string KvRewriteLocked(const std::string& Path,
                            const std::function<std::string(std::string_view Old)>& Change) {
    const TFd File(OpenLockedForWriting(Path, O_RDWR | O_CREAT, true));
    std::string Old;
    char Buffer[4096];
    for (uint64_t At = 0;;) {
        const size_t N = KvReadAllAt(File.Get(), Path, At, Buffer, sizeof Buffer);
        Old.append(Buffer, N);
        At += N;
        if (N < sizeof Buffer)
            break;
    }
    const std::string New = Change(Old);
    if (New == Old)
        return Old;
    KvWriteAllAt(File.Get(), Path, 0, New);
    if (New.size() < Old.size() && ::ftruncate(File.Get(), static_cast<off_t>(New.size())) != 0)
        throw KvError::FromErrno("Cannot write", Path, errno);
    return Old;
}

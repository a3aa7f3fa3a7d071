#include "platform/KvLockedFile.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFile.h"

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

// The job file Path opened with Access and locked exclusively, waiting for
// the lock. Throws KvError, KvRefusedFile for what is no job file.
int OpenLockedForWriting(const std::string& Path, KvJobAccess Access) {
    const int Fd = KvOpenJobFile(Path, Access);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    if (const KvSysResult Locked = LockRetrying(Fd, LOCK_EX); !Locked.Ok()) {
        ::close(Fd);
        throw KvError::FromErrno("Cannot lock", Path, Locked.Errno());
    }
    return Fd;
}

} // namespace

void KvAppendLocked(const std::string& Path, std::string_view Bytes) {
    // Never emptied: the file holds the lines of other jobs.
    const TFd File(OpenLockedForWriting(Path, KvJobAccess::Append));
    KvWriteAllAt(File.Get(), Path, KvAppendOffset, Bytes);
}

std::optional<std::string> KvReadLocked(const std::string& Path) {
    const TFd File(KvOpenJobFile(Path, KvJobAccess::Read));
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
    // A link, pipe or device in Path's place is refused, never followed or
    // waited on.
    const TFd File(OpenLockedForWriting(Path, KvJobAccess::OpenOrCreate));
    const std::string Old = KvReadWhole(File.Get(), Path);
    const std::string New = Change(Old);
    if (New == Old)
        return Old;
    KvWriteAllAt(File.Get(), Path, 0, New);
    if (New.size() < Old.size() && ::ftruncate(File.Get(), static_cast<off_t>(New.size())) != 0)
        throw KvError::FromErrno("Cannot write", Path, errno);
    return Old;
}

#include "platform/KvLockedFile.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

#include "platform/KvError.h"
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

} // namespace

void KvAppendLocked(const std::string& Path, std::string_view Bytes) {
    // Never emptied: the file holds the lines of other jobs.
    const TFd File(KvOpenJobFile(Path, KvJobAccess::Append));
    if (File.Get() < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    if (const KvSysResult Locked = LockRetrying(File.Get(), LOCK_EX); !Locked.Ok())
        throw KvError::FromErrno("Cannot lock", Path, Locked.Errno());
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

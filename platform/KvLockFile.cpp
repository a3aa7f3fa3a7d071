#include "platform/KvLockFile.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"

namespace {

int CreateExclusive(const std::string& Path) {
    return KvOpenRetrying(Path, O_WRONLY | O_CREAT | O_EXCL, 0660);
}

} // namespace

bool KvLockFile::TryAcquire(const std::string& Path) {
    const int Fd = TryAcquireOpen(Path);
    if (Fd < 0)
        return false;
    ::close(Fd);
    return true;
}

int KvLockFile::TryAcquireOpen(const std::string& Path) {
    int Fd = CreateExclusive(Path);
    if (Fd < 0 && errno == ENOENT) {
        // The lock folder is created on first use, group-shared like every
        // folder the service and the monitors both use.
        try {
            KvCreateFolders(KvFolderOf(Path));
        } catch (const KvError&) {
            return -1;
        }
        Fd = CreateExclusive(Path);
    }
    if (Fd < 0)
        return -1;
    // The umask may have taken group write away; other accounts of the
    // group must be able to delete and recreate the lock.
    KvShareNewFile(Fd);
    return Fd;
}

void KvLockFile::Release(const std::string& Path) { ::unlink(Path.c_str()); }

bool KvLockFile::WriteNote(int Fd, const std::string& Path, std::string_view Note, size_t Held) noexcept {
    // Emptied first, as an open that truncates would: a crash between the
    // two leaves no note, never a mix of two.
    if (Held > 0 && ::ftruncate(Fd, 0) != 0)
        return false;
    try {
        KvWriteAllAt(Fd, Path, 0, Note);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

namespace {

// Opens the lock file Path, creating it group-shared; a file of this
// account that another umask left narrower is widened again. It lies in the
// shared Temp/ as a job's files lie in their queues, and is opened as they
// are: a link, FIFO or device in its place is refused.
int OpenLockFile(const std::string& Path) {
    const int Fd = KvOpenJobFile(Path, KvJobAccess::OpenOrCreate);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open lock file", Path, errno);
    return Fd;
}

// Waits for the flock Op on Fd; 0 or the errno.
int FlockRetrying(int Fd, int Op) {
    while (::flock(Fd, Op) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int FlockOf(KvFileLockGuard::TMode Mode) {
    return Mode == KvFileLockGuard::TMode::Shared ? LOCK_SH : LOCK_EX;
}

} // namespace

KvFileLockGuard::KvFileLockGuard(const std::string& Path, TMode Mode) {
    FFd = OpenLockFile(Path);
    if (const int Err = FlockRetrying(FFd, FlockOf(Mode)); Err != 0) {
        ::close(FFd);
        FFd = -1;
        throw KvError::FromErrno("Cannot lock", Path, Err);
    }
}

KvFileLockGuard::~KvFileLockGuard() {
    if (FFd >= 0)
        ::close(FFd); // closing the only descriptor ends the flock
}

KvHeldLockFile::KvHeldLockFile(const std::string& Path) : FFd(OpenLockFile(Path)), FPath(Path) {}

KvHeldLockFile::~KvHeldLockFile() { ::close(FFd); }

KvHeldLockFile::TScope::TScope(KvHeldLockFile& File, KvFileLockGuard::TMode Mode) : FFile(File) {
    FFile.FThreads.lock();
    if (const int Err = FlockRetrying(FFile.FFd, FlockOf(Mode)); Err != 0) {
        FFile.FThreads.unlock();
        throw KvError::FromErrno("Cannot lock", FFile.FPath, Err);
    }
}

KvHeldLockFile::TScope::~TScope() {
    ::flock(FFile.FFd, LOCK_UN);
    FFile.FThreads.unlock();
}

#include "platform/KvDiskSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/KvError.h"

namespace {

// fsync works on the file, not on the descriptor, so a descriptor of our own
// reaches the bytes another stream of this process wrote and flushed.
void SyncPath(const std::string& Path, int Flags, const char* What) {
    const int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC);
    if (Fd < 0)
        throw KvError::FromErrno(What, Path, errno);
    int Rc;
    do {
        Rc = ::fsync(Fd);
    } while (Rc != 0 && errno == EINTR);
    const int E = errno;
    ::close(Fd);
    if (Rc != 0)
        throw KvError::FromErrno("sync", Path, E);
}

}  // namespace

void KvSyncFile(const std::string& Path) { SyncPath(Path, O_RDONLY, "open for sync"); }

void KvSyncFolder(const std::string& Folder) {
    SyncPath(Folder, O_RDONLY | O_DIRECTORY, "open folder for sync");
}

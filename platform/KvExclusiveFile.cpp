/*
 * Opens a job file and holds it under a non-blocking exclusive flock. TryOpen is the only way to
 * build one, so each object owns a locked descriptor, and its destructor closes it to release the
 * lock. ReadAt, WriteAt and Resize work at explicit offsets on that descriptor.
 */
#include "platform/KvExclusiveFile.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFile.h"

KvExclusiveFile::~KvExclusiveFile() { ::close(FFd); }

std::unique_ptr<KvExclusiveFile> KvExclusiveFile::TryOpen(const std::string& Path) {
    const int Fd = KvOpenJobFile(Path, KvJobAccess::OpenOrCreate);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    // Each open file description carries its own flock, so a second object in
    // this process is refused just like a second process.
    while (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        const int Err = errno;
        if (Err == EINTR)
            continue;
        ::close(Fd);
        // The descriptor is closed first, so the busy case, which returns null, leaks nothing.
        if (Err == EWOULDBLOCK)
            return nullptr;
        throw KvError::FromErrno("Cannot lock", Path, Err);
    }
    return std::unique_ptr<KvExclusiveFile>(new KvExclusiveFile(Fd, Path));
}

std::string KvExclusiveFile::ReadAt(uint64_t Offset, size_t Size) const {
    std::string Out(Size, '\0');
    // The zero-filled buffer is cut to what was read: 100 bytes asked at offset 90 of a 150-byte
    // file leaves 60.
    Out.resize(KvReadAllAt(FFd, FPath, Offset, Out.data(), Size));
    return Out;
}

void KvExclusiveFile::WriteAt(uint64_t Offset, std::string_view Bytes) {
    KvWriteAllAt(FFd, FPath, Offset, Bytes);
}

void KvExclusiveFile::Resize(uint64_t Size) {
    if (::ftruncate(FFd, static_cast<off_t>(Size)) != 0)
        throw KvError::FromErrno("Cannot resize", FPath, errno);
}

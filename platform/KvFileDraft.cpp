#include "platform/KvFileDraft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFreeLater.h"
#include "platform/KvXattr.h"

namespace {

// From this size on the original is held across the commit and closed on a
// background thread: freeing a file's storage takes about a millisecond
// for every 16 MB of it, while handing a descriptor over costs a lock.
constexpr uint64_t HoldFrom = 1 << 20;

void WriteAll(int Fd, const char* Bytes, size_t Length, uint64_t Offset, const std::string& Path) {
    while (Length > 0) {
        const ssize_t N = ::pwrite(Fd, Bytes, Length, static_cast<off_t>(Offset));
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            throw KvError::FromErrno("Cannot write", Path, errno);
        Bytes += N;
        Length -= static_cast<size_t>(N);
        Offset += static_cast<uint64_t>(N);
    }
}

// Copies Size bytes of In to Out through a buffer, handing each piece to Tap
// once it is in Out.
void CopyThrough(int In, int Out, uint64_t Size, const KvFileDraft::TTap& Tap, const std::string& Path,
                 const std::string& Draft) {
    constexpr size_t BufferSize = 256 << 10; // stays in the cache between the read, the tap and the write
    const std::unique_ptr<char[]> Buffer(new char[BufferSize]);
    for (uint64_t Done = 0; Done < Size;) {
        const size_t Want = static_cast<size_t>(std::min<uint64_t>(BufferSize, Size - Done));
        const ssize_t Got = ::pread(In, Buffer.get(), Want, static_cast<off_t>(Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            throw KvError::FromErrno("Cannot read", Path, errno);
        if (Got == 0)
            throw KvError(ErrGeneral, "The file became shorter while it was read", Path);
        WriteAll(Out, Buffer.get(), static_cast<size_t>(Got), Done, Draft);
        if (Tap)
            Tap(std::string_view(Buffer.get(), static_cast<size_t>(Got)));
        Done += static_cast<uint64_t>(Got);
    }
}

// Copies Size bytes of In to Out in the kernel where it can (a file system
// that shares blocks between files clones them).
void CopyAll(int In, int Out, uint64_t Size, const std::string& Path, const std::string& Draft) {
    uint64_t Done = 0;
    while (Done < Size) {
        const ssize_t N = ::copy_file_range(In, nullptr, Out, nullptr, Size - Done, 0);
        if (N > 0) {
            Done += static_cast<uint64_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N == 0)
            throw KvError(ErrGeneral, "The file became shorter while it was read", Path);
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            throw KvError::FromErrno("Cannot copy", Path, errno);
        // A file system without kernel copies: through a buffer.
        CopyThrough(In, Out, Size, {}, Path, Draft);
        return;
    }
}

} // namespace

KvFileDraft::KvFileDraft(std::string Original, const TTap& Tap) : FOriginal(std::move(Original)) {
    const int In = ::open(FOriginal.c_str(), O_RDONLY | O_CLOEXEC);
    if (In < 0)
        throw KvError::FromErrno("Cannot open", FOriginal, errno);
    struct stat St;
    const int Err = ::fstat(In, &St) != 0 ? errno : S_ISREG(St.st_mode) ? 0 : EINVAL;
    if (Err != 0) {
        ::close(In);
        throw KvError::FromErrno("Cannot read", FOriginal, Err);
    }
    FMode = St.st_mode & 07777;
    FPath = KvTemporaryName(FOriginal);
    FFd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (FFd < 0) {
        const int Err = errno;
        ::close(In);
        throw KvError::FromErrno("Cannot create", FPath, Err);
    }
    const uint64_t Size = static_cast<uint64_t>(St.st_size);
    try {
        if (Tap)
            CopyThrough(In, FFd, Size, Tap, FOriginal, FPath);
        else
            CopyAll(In, FFd, Size, FOriginal, FPath);
    } catch (...) {
        ::close(In);
        ::close(FFd);
        ::unlink(FPath.c_str());
        FFd = -1;
        throw;
    }
    if (Size >= HoldFrom)
        FOriginalFd = In;
    else
        ::close(In);
    FSize = Size;
    // The copy starts on its way to the disk now, while the caller works on
    // the draft, so the sync of the commit finds most of it written.
    ::sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

KvFileDraft::~KvFileDraft() {
    if (FFd >= 0)
        ::close(FFd);
    if (FOriginalFd >= 0)
        ::close(FOriginalFd);
    if (!FCommitted && !FPath.empty())
        ::unlink(FPath.c_str());
}

void KvFileDraft::WriteAt(uint64_t Offset, std::string_view Bytes) {
    if (Offset > FSize || Bytes.size() > FSize - Offset)
        throw KvError(ErrGeneral, "A change lies outside the file", FPath);
    WriteAll(FFd, Bytes.data(), Bytes.size(), Offset, FPath);
}

void KvFileDraft::Append(std::string_view Bytes) {
    const uint64_t At = FSize;
    FSize += Bytes.size();
    try {
        WriteAt(At, Bytes);
    } catch (...) {
        FSize = At;
        throw;
    }
}

void KvFileDraft::Commit() {
    if (::fchmod(FFd, FMode) != 0 || ::fsync(FFd) != 0)
        throw KvError::FromErrno("Cannot write", FPath, errno);
    KvCopyUserAttributes(FOriginal, FPath);
    if (::rename(FPath.c_str(), FOriginal.c_str()) != 0)
        throw KvError::FromErrno("Cannot replace", FOriginal, errno);
    FCommitted = true;
    // The replaced file's storage is freed when the last hold on it goes.
    KvFreeLater::CloseLater(std::exchange(FOriginalFd, -1));
    KvSyncFolderOf(FOriginal);
}

#include "platform/KvFileDraft.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFile.h"
#include "platform/KvFreeLater.h"
#include "platform/KvIgnore.h"
#include "platform/KvXattr.h"

namespace {

// From this size on the original is held across the commit and closed on a
// background thread: freeing a file's storage takes about a millisecond
// for every 16 MB of it, while handing a descriptor over costs a lock.
constexpr uint64_t HoldFrom = 1 << 20;

// A copy through memory goes in pieces this large, which stay in the cache
// between the read, the tap and the write.
constexpr size_t PieceSize = 256 << 10;
// From this size on the pieces are written on a thread of their own while
// the caller reads and taps the next ones: the tap (a digest) and the write
// (the file system finding room for the bytes) each take about as long as
// the other.
constexpr uint64_t WriteBesideFrom = 1 << 20;

// Writes the pieces of a copy into the draft in the order they are handed
// over: on a thread of its own when Beside is set (and one can be started),
// else at once. Each piece is a buffer of its own until it is written. A
// failed write throws from the call that learns of it.
class TPieceWriter {
public:
    TPieceWriter(int Fd, const std::string& Path, bool Beside) : FFd(Fd), FPath(Path) {
        if (Beside)
            KvIgnoreFailure<std::system_error>("without a thread of its own every piece is written at once",
                                               [&] { FThread = std::thread([this] { Run(); }); });
        // Written at once, every piece goes through the first buffer.
        for (size_t Slot = 0; Slot < (FThread.joinable() ? Pieces : 1); ++Slot)
            FBuffers[Slot].reset(new char[PieceSize]);
    }
    ~TPieceWriter() {
        if (!FThread.joinable())
            return;
        {
            std::lock_guard Hold(FLock);
            FStop = true;
        }
        FWork.notify_one();
        FThread.join();
    }

    // The buffer for the next piece.
    char* Next() {
        std::unique_lock Hold(FLock);
        FDone.wait(Hold, [this] { return FPosted - FWritten < Pieces || FError; });
        if (FError)
            std::rethrow_exception(FError);
        return FBuffers[FPosted % Pieces].get();
    }
    // Hands over the next piece, Length bytes of its buffer, for Offset of
    // the draft.
    void Post(size_t Length, uint64_t Offset) {
        if (!FThread.joinable()) {
            KvWriteAllAt(FFd, FPath, Offset, std::string_view(FBuffers[0].get(), Length));
            return;
        }
        {
            std::lock_guard Hold(FLock);
            FPieces[FPosted % Pieces] = {Length, Offset};
            ++FPosted;
        }
        FWork.notify_one();
    }
    // Waits until every piece is written.
    void Finish() {
        std::unique_lock Hold(FLock);
        FDone.wait(Hold, [this] { return FWritten == FPosted || FError; });
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    static constexpr size_t Pieces = 4;

    void Run() {
        std::unique_lock Hold(FLock);
        for (;;) {
            FWork.wait(Hold, [this] { return FStop || FWritten < FPosted; });
            if (FStop)
                return;
            const size_t Slot = FWritten % Pieces;
            const auto [Length, Offset] = FPieces[Slot];
            Hold.unlock();
            std::exception_ptr Error;
            try {
                KvWriteAllAt(FFd, FPath, Offset, std::string_view(FBuffers[Slot].get(), Length));
                // Each piece starts on its way to the disk at once, so the
                // disk writes the copy while the rest is read and tapped,
                // and the commit's sync waits only for the last pieces.
                ::sync_file_range(FFd, static_cast<off_t>(Offset), static_cast<off_t>(Length),
                                  SYNC_FILE_RANGE_WRITE);
            } catch (...) {
                Error = std::current_exception();
            }
            Hold.lock();
            if (Error) {
                FError = Error;
                FDone.notify_one();
                return;
            }
            ++FWritten;
            FDone.notify_one();
        }
    }

    const int FFd;
    const std::string& FPath;
    std::unique_ptr<char[]> FBuffers[Pieces];
    std::pair<size_t, uint64_t> FPieces[Pieces]; // length and offset, under FLock
    std::mutex FLock;
    std::condition_variable FWork; // a piece was posted, or stop
    std::condition_variable FDone; // a piece was written, or a write failed
    uint64_t FPosted = 0, FWritten = 0;
    std::exception_ptr FError;
    bool FStop = false;
    std::thread FThread;
};

// Reads the next piece of a file of Size bytes from Done into Buffer: the
// bytes read.
size_t ReadPiece(int Fd, char* Buffer, uint64_t Size, uint64_t Done, const std::string& Path) {
    const size_t Want = static_cast<size_t>(std::min<uint64_t>(PieceSize, Size - Done));
    if (KvReadAllAt(Fd, Path, Done, Buffer, Want) < Want)
        throw KvError(ErrGeneral, "The file became shorter while it was read", Path);
    return Want;
}

// Copies Size bytes of In to Out through memory, handing each piece to Tap
// as it goes into Out.
void CopyThrough(int In, int Out, uint64_t Size, const KvFileDraft::TTap& Tap, const std::string& Path,
                 const std::string& Draft) {
    TPieceWriter Writer(Out, Draft, Size >= WriteBesideFrom);
    for (uint64_t Done = 0; Done < Size;) {
        char* const Buffer = Writer.Next();
        const size_t Got = ReadPiece(In, Buffer, Size, Done, Path);
        Writer.Post(Got, Done);
        // The writer only reads the piece too.
        if (Tap)
            Tap(std::string_view(Buffer, Got));
        Done += Got;
    }
    Writer.Finish();
}

// Whether Out became a clone of In, sharing its blocks, of Size bytes: on a
// file system that can (XFS, Btrfs) the copy is made without moving the
// bytes, and the draft's sync writes only what is appended.
bool Cloned(int In, int Out, uint64_t Size, const std::string& Path) {
    if (::ioctl(Out, FICLONE, In) != 0)
        return false;
    struct stat St;
    if (::fstat(Out, &St) != 0)
        throw KvError::FromErrno("Cannot read", Path, errno);
    if (static_cast<uint64_t>(St.st_size) != Size)
        throw KvError(ErrGeneral, "The file changed while it was copied", Path);
    return true;
}

// Hands Size bytes of Fd to Tap, in pieces.
void ReadThrough(int Fd, uint64_t Size, const KvFileDraft::TTap& Tap, const std::string& Path) {
    const std::unique_ptr<char[]> Buffer(new char[PieceSize]);
    for (uint64_t Done = 0; Done < Size;) {
        const size_t Got = ReadPiece(Fd, Buffer.get(), Size, Done, Path);
        Tap(std::string_view(Buffer.get(), Got));
        Done += Got;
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
        // With a tap a clone is read back, which is cheaper than a copy
        // through memory only where the file system clones.
        if (!Tap)
            CopyAll(In, FFd, Size, FOriginal, FPath);
        else if (Size > 0 && Cloned(In, FFd, Size, FOriginal))
            ReadThrough(FFd, Size, Tap, FPath);
        else
            CopyThrough(In, FFd, Size, Tap, FOriginal, FPath);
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
    // What of the copy is not on its way to the disk yet (a small copy, one
    // made in the kernel) starts now, while the caller works on the draft,
    // so the sync of the commit finds most of it written.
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
    KvWriteAllAt(FFd, FPath, Offset, Bytes);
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

#include "platform/KvBlockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvMemoryFiles.h"
#include "platform/KvFdIo_p.h"

KvBlockFile::~KvBlockFile() {
    if (FFd >= 0)
        ::close(FFd);
}

KvBlockFile::KvBlockFile(KvBlockFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FMemory(std::move(Other.FMemory)), FPath(std::move(Other.FPath)),
      FOpenErrno(Other.FOpenErrno) {}

KvBlockFile& KvBlockFile::operator=(KvBlockFile&& Other) noexcept {
    if (this != &Other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(Other.FFd, -1);
        FMemory = std::move(Other.FMemory);
        FPath = std::move(Other.FPath);
        FOpenErrno = Other.FOpenErrno;
    }
    return *this;
}

bool KvBlockFile::Open(const std::string& Path, TMode Mode) {
    if (FFd >= 0)
        ::close(std::exchange(FFd, -1));
    FMemory = nullptr;
    FPath = Path;
    FOpenErrno = 0;
    if (auto Memory = KvMemoryFiles::Find(Path); Memory && !Memory->OnDisk) {
        if (Mode == TMode::Create) {
            Memory->Bytes.clear();
            Memory->Created = true;
        }
        if (Memory->Created) {
            FMemory = std::move(Memory);
            return true;
        }
    }
    if (Mode == TMode::Create) {
        FFd = KvCreateJobFile(Path);
    } else {
        FFd = KvOpenJobFile(Path, Mode == TMode::ReadOnly ? KvJobAccess::Read : KvJobAccess::ReadWrite);
    }
    if (FFd < 0)
        FOpenErrno = errno;
    return FFd >= 0;
}

void KvBlockFile::Close() {
    FMemory = nullptr;
    const int Fd = std::exchange(FFd, -1);
    if (Fd >= 0 && ::close(Fd) != 0 && errno != EINTR)
        throw KvError::FromErrno("Cannot write", FPath, errno);
}

int64_t KvBlockFile::Size() const {
    FollowSpill();
    if (FMemory)
        return static_cast<int64_t>(FMemory->Bytes.size());
    struct stat St {};
    if (FFd < 0 || ::fstat(FFd, &St) != 0)
        throw KvError::FromErrno("Cannot read the size of", FPath, FFd < 0 ? EBADF : errno);
    return static_cast<int64_t>(St.st_size);
}

size_t KvBlockFile::ReadAt(int64_t Offset, char* Out, size_t Count) const {
    FollowSpill();
    if (FMemory) {
        const std::string& Bytes = FMemory->Bytes;
        if (Offset < 0 || uint64_t(Offset) >= Bytes.size())
            return 0;
        const size_t Got = std::min(Count, Bytes.size() - size_t(Offset));
        std::memcpy(Out, Bytes.data() + Offset, Got);
        return Got;
    }
    return KvReadAllAt(FFd, FPath, static_cast<uint64_t>(Offset), Out, Count);
}

void KvBlockFile::WriteAt(int64_t Offset, std::string_view Bytes) {
    FollowSpill();
    if (FMemory && uint64_t(Offset) + Bytes.size() > KvMemoryFiles::Limit)
        Spill();
    if (FMemory) {
        std::string& File = FMemory->Bytes;
        const size_t End = size_t(Offset) + Bytes.size();
        if (File.size() < End)
            File.resize(End);
        std::memcpy(File.data() + Offset, Bytes.data(), Bytes.size());
        return;
    }
    KvWriteAllAt(FFd, FPath, static_cast<uint64_t>(Offset), Bytes);
}

void KvBlockFile::Spill() {
    // The object stays in memory until the disk holds everything so far.
    const int Fd = KvCreateJobFile(FPath);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot create", FPath, errno);
    try {
        KvWriteAllAt(Fd, FPath, 0, FMemory->Bytes);
    } catch (const KvError&) {
        ::close(Fd);
        throw;
    }
    FFd = Fd;
    // Every object with this path open goes to the disk from now on.
    const std::shared_ptr<KvMemoryFile> Memory = std::move(FMemory);
    Memory->OnDisk = true;
    std::string().swap(Memory->Bytes);
}

void KvBlockFile::FollowSpill() const {
    if (!FMemory || !FMemory->OnDisk)
        return;
    FMemory = nullptr;
    FFd = KvOpenRetrying(FPath, O_RDWR);
    if (FFd < 0)
        throw KvError::FromErrno("Cannot open", FPath, errno);
}

int KvOpenRetrying(const std::string& Path, int Flags, unsigned Mode) {
    for (;;) {
        const int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC, Mode);
        if (Fd >= 0 || errno != EINTR)
            return Fd;
    }
}

size_t KvReadAllAt(int Fd, const std::string& Path, uint64_t Offset, char* Out, size_t Count) {
    size_t Got = 0;
    while (Got < Count) {
        const ssize_t N = ::pread(Fd, Out + Got, Count - Got, static_cast<off_t>(Offset + Got));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            throw KvError::FromErrno("Cannot read", Path, errno);
        }
        if (N == 0)
            break;
        Got += static_cast<size_t>(N);
    }
    return Got;
}

void KvWriteAllAt(int Fd, const std::string& Path, uint64_t Offset, std::string_view Bytes,
                  std::string_view Action) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const char* From = Bytes.data() + Done;
        const size_t Count = Bytes.size() - Done;
        const ssize_t N = Offset == KvAppendOffset
                              ? ::write(Fd, From, Count)
                              : ::pwrite(Fd, From, Count, static_cast<off_t>(Offset + Done));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            throw KvError::FromErrno(Action, Path, N < 0 ? errno : EIO);
        Done += static_cast<size_t>(N);
    }
}

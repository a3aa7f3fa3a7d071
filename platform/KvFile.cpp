#include "platform/KvFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"

namespace {

struct FdCloser {
    int Fd;
    ~FdCloser() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

}  // namespace

std::optional<std::string> KvReadFile(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw KvError::FromErrno("Cannot open", Path, errno);
    }
    FdCloser Closer{Fd};
    // Sized by the file, one byte over to see its end; a file that grows
    // meanwhile is read on to its end.
    struct stat St;
    const bool Sized = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
    std::string Out((Sized ? static_cast<size_t>(St.st_size) : 65535) + 1, '\0');
    size_t Got = 0;
    for (;;) {
        Got += KvReadAllAt(Fd, Path, Got, Out.data() + Got, Out.size() - Got);
        if (Got < Out.size())
            break;
        Out.resize(Out.size() * 2);
    }
    Out.resize(Got);
    return Out;
}

void KvWriteFile(const std::string& Path, std::string_view Bytes, bool Durable) {
    static std::atomic<unsigned> Counter{0};
    const std::string Temp = fmt::format("{}.~{}.{}", Path, ::getpid(), Counter++);
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot create", Path, errno);
    {
        FdCloser Closer{Fd};
        try {
            // Group-shared whatever the caller's umask: the service, the monitor
            // and the interactive program run under different accounts.
            ::fchmod(Fd, 0660);
            KvWriteAllAt(Fd, Path, 0, Bytes);
            if (Durable && ::fsync(Fd) != 0)
                throw KvError::FromErrno("Cannot sync", Path, errno);
        } catch (...) {
            ::unlink(Temp.c_str());
            throw;
        }
    }
    if (::rename(Temp.c_str(), Path.c_str()) != 0) {
        const int Err = errno;
        ::unlink(Temp.c_str());
        throw KvError::FromErrno("Cannot replace", Path, Err);
    }
    if (Durable) {
        const int Dir = ::open(KvFolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Dir >= 0) {
            ::fsync(Dir);
            ::close(Dir);
        }
    }
}

void KvOverwriteFile(const std::string& Path, std::string_view Bytes) {
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    FdCloser Closer{Fd};
    ::fchmod(Fd, 0660);
    KvWriteAllAt(Fd, Path, 0, Bytes);
    if (::ftruncate(Fd, static_cast<off_t>(Bytes.size())) != 0)
        throw KvError::FromErrno("Cannot write", Path, errno);
}

void KvCreateSharedFile(const std::string& Path, bool Replace) {
    if (Replace)
        ::unlink(Path.c_str());
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot create", Path, errno);
    ::close(Fd);
}

void KvMoveFile(const std::string& Source, const std::string& Target) {
    if (::rename(Source.c_str(), Target.c_str()) != 0)
        throw KvError::FromErrno("Cannot move " + Source + " to", Target, errno);
}

void KvCopyFile(const std::string& Source, const std::string& Target) {
    const int In = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    if (In < 0)
        throw KvError::FromErrno("Cannot open", Source, errno);
    FdCloser InCloser{In};
    const std::string Temp = Target + ".kvcopy";
    const int Out = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (Out < 0)
        throw KvError::FromErrno("Cannot create", Temp, errno);
    try {
        {
            FdCloser OutCloser{Out};
            char Buffer[65536];
            for (uint64_t At = 0;;) {
                const size_t Got = KvReadAllAt(In, Source, At, Buffer, sizeof Buffer);
                KvWriteAllAt(Out, Target, At, std::string_view(Buffer, Got));
                At += Got;
                if (Got < sizeof Buffer)
                    break;
            }
            OutCloser.Fd = -1;
            if (::close(Out) != 0)
                throw KvError::FromErrno("Cannot write", Target, errno);
        }
        if (::rename(Temp.c_str(), Target.c_str()) != 0)
            throw KvError::FromErrno("Cannot replace", Target, errno);
    } catch (...) {
        ::unlink(Temp.c_str());
        throw;
    }
    KvShareFileWithGroup(Target);
}

void KvDeleteFile(const std::string& Path) {
    if (::unlink(Path.c_str()) != 0 && errno != ENOENT)
        throw KvError::FromErrno("Cannot delete", Path, errno);
}

void KvDeleteFileQuietly(const std::string& Path) noexcept { ::unlink(Path.c_str()); }

bool KvFileExists(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

int64_t KvFileSize(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return 0;
    FdCloser Closer{Fd};
    struct stat St;
    return ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) ? static_cast<int64_t>(St.st_size) : 0;
}

int32_t KvFileAge(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return -1;
    return KvDosDateTime(KvLocalTime(static_cast<int64_t>(St.st_mtime)));
}

void KvShareFileWithGroup(const std::string& Path) noexcept {
    struct stat St;
    if (::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == ::geteuid() &&
        (St.st_mode & 0777) != 0660)
        ::chmod(Path.c_str(), 0660);
}

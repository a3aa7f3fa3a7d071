#include "platform/KvFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "platform/KvError.h"

namespace {

struct FdCloser {
    int Fd;
    ~FdCloser() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

std::string FolderOf(const std::string& Path) {
    const size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

void WriteAll(int Fd, std::string_view Bytes, const std::string& Path) {
    while (!Bytes.empty()) {
        const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
        if (N < 0) {
            if (errno == EINTR)
                continue;
            throw KvError::FromErrno("Cannot write", Path, errno);
        }
        Bytes.remove_prefix(static_cast<size_t>(N));
    }
}

// Writes Bytes to a new file beside Path (synced when Sync is set) and
// returns its name; the caller puts it in place.
std::string WriteTemporary(const std::string& Path, std::string_view Bytes, bool Sync) {
    static std::atomic<unsigned> Counter{0};
    const std::string Temp = fmt::format("{}.~{}.{}", Path, ::getpid(), Counter++);
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot create", Path, errno);
    FdCloser Closer{Fd};
    try {
        // Group-shared whatever the caller's umask: the service, the monitor
        // and the interactive program run under different accounts.
        ::fchmod(Fd, 0660);
        WriteAll(Fd, Bytes, Path);
        if (Sync && ::fsync(Fd) != 0)
            throw KvError::FromErrno("Cannot sync", Path, errno);
    } catch (...) {
        ::unlink(Temp.c_str());
        throw;
    }
    return Temp;
}

// Makes the entry of a new or renamed Path durable.
void SyncFolderOf(const std::string& Path) {
    const int Dir = ::open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir >= 0) {
        ::fsync(Dir);
        ::close(Dir);
    }
}


}  // namespace

std::optional<std::string> KvReadFile(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw KvError::FromErrno("Cannot open", Path, errno);
    }
    FdCloser Closer{Fd};
    std::string Out;
    char Buffer[65536];
    for (;;) {
        const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            throw KvError::FromErrno("Cannot read", Path, errno);
        }
        if (N == 0)
            break;
        Out.append(Buffer, static_cast<size_t>(N));
    }
    return Out;
}

void KvWriteFile(const std::string& Path, std::string_view Bytes, bool Durable) {
    const std::string Temp = WriteTemporary(Path, Bytes, Durable);
    if (::rename(Temp.c_str(), Path.c_str()) != 0) {
        const int Err = errno;
        ::unlink(Temp.c_str());
        throw KvError::FromErrno("Cannot replace", Path, Err);
    }
    if (Durable)
        SyncFolderOf(Path);
}

bool KvCreateFileOnce(const std::string& Path, std::string_view Bytes) {
    const std::string Temp = WriteTemporary(Path, Bytes, true);
    // link() never replaces: of two writers racing, exactly one file wins
    // and both see the same one afterwards.
    const int Linked = ::link(Temp.c_str(), Path.c_str()) == 0 ? 0 : errno;
    ::unlink(Temp.c_str());
    if (Linked == EEXIST)
        return false;
    if (Linked != 0)
        throw KvError::FromErrno("Cannot create", Path, Linked);
    SyncFolderOf(Path);
    return true;
}

void KvOverwriteFile(const std::string& Path, std::string_view Bytes) {
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (Fd < 0)
        throw KvError::FromErrno("Cannot open", Path, errno);
    FdCloser Closer{Fd};
    ::fchmod(Fd, 0660);
    WriteAll(Fd, Bytes, Path);
    if (::ftruncate(Fd, static_cast<off_t>(Bytes.size())) != 0)
        throw KvError::FromErrno("Cannot write", Path, errno);
}

bool KvFileExists(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool KvFolderExists(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

void KvCreateFolders(const std::string& Path) {
    if (Path.empty() || KvFolderExists(Path))
        return;
    const std::string Parent = FolderOf(Path);
    if (Parent != Path && Parent != "." && Parent != "/")
        KvCreateFolders(Parent);
    if (::mkdir(Path.c_str(), 02770) != 0 && errno != EEXIST)
        throw KvError::FromErrno("Cannot create folder", Path, errno);
    // mkdir applies the umask; the set-group bit and group access are what
    // sharing needs, whatever the caller's umask.
    ::chmod(Path.c_str(), 02770);
}

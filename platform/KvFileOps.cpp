#include "platform/KvFileOps.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KvClock.h"

int64_t KvFileSize(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return 0;
    struct stat St;
    const bool Ok = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
    ::close(Fd);
    return Ok ? static_cast<int64_t>(St.st_size) : 0;
}

int32_t KvFileAge(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return -1;
    return KvDosDateTime(KvLocalTime(static_cast<int64_t>(St.st_mtime)));
}

std::vector<std::string> KvListFolderFiles(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* Dir = ::opendir(Folder.c_str());
    if (!Dir)
        return Names;
    while (const dirent* Entry = ::readdir(Dir)) {
        const std::string Name = Entry->d_name;
        if (Name == "." || Name == "..")
            continue;
        struct stat St;
        if (::stat((Folder + "/" + Name).c_str(), &St) == 0 && S_ISREG(St.st_mode))
            Names.push_back(Name);
    }
    ::closedir(Dir);
    return Names;
}

int KvMoveFile(const std::string& Source, const std::string& Target) {
    // rename() replaces an existing target in one step, so a reader of the
    // target folder never sees the job's file missing or half there.
    return ::rename(Source.c_str(), Target.c_str()) == 0 ? 0 : errno;
}

int KvDeleteFile(const std::string& Path) { return ::unlink(Path.c_str()) == 0 ? 0 : errno; }

void KvShareFileWithGroup(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == ::geteuid() &&
        (St.st_mode & 0777) != 0660)
        ::chmod(Path.c_str(), 0660);
}

std::string KvErrnoText(int Errno) { return std::strerror(Errno); }

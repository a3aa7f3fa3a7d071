#pragma once
// A file held open under an exclusive lock for the life of the object.
//
// The engine keeps its job-number file open this way: while one engine holds
// it, a second engine on the same base folder cannot get the lock and must
// refuse to run. The lock is a whole-file flock, taken without waiting before
// anything in the file is changed, and it ends when the object goes away or
// the process dies. Reads and writes go to explicit offsets. One thread at a
// time uses an object (its callers serialise through their own lock).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KvExclusiveFile {
public:
    ~KvExclusiveFile();
    KvExclusiveFile(const KvExclusiveFile&) = delete;
    KvExclusiveFile& operator=(const KvExclusiveFile&) = delete;

    // Opens or creates Path (0660) as a job's file (KvOpenJobFile: a link,
    // FIFO or device in its place is refused with KvRefusedFile) and locks
    // it. Null when another process (or another object of this process)
    // holds the lock; other failures throw KvError.
    static std::unique_ptr<KvExclusiveFile> TryOpen(const std::string& Path);

    const std::string& Path() const { return FPath; }

    // Reads up to Size bytes at Offset; fewer at the end of the file.
    std::string ReadAt(uint64_t Offset, size_t Size) const;
    // Writes all of Bytes at Offset. Throws KvError.
    void WriteAt(uint64_t Offset, std::string_view Bytes);
    // Cuts or extends the file to Size bytes. Throws KvError.
    void Resize(uint64_t Size);

private:
    KvExclusiveFile(int Fd, std::string Path) : FFd(Fd), FPath(std::move(Path)) {}
    int FFd;
    std::string FPath;
};

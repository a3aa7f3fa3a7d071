#pragma once
// KvBlockFile: a file read and written in whole blocks at explicit offsets.
//
// For formats that keep their own large buffers (the formatted stream, the
// PDF writer): every read and write names its offset, so nothing seeks, no
// stdio buffer sits between the caller's buffer and the kernel, and a block
// written is never read back first. One object owns one descriptor; it is
// closed with the object. One thread at a time.
//
// A path held by KvMemoryFiles is created, read and written in memory; a
// memory file that grows past the limit is written out to its path, and
// the object goes on with the file on the disk.
//
// Failures: Open reports a file that cannot be opened or created by its
// result (the system's error number in OpenErrno); a read or write that
// fails, and a write that the disk cannot take in full, is a KvError naming
// the file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct KvMemoryFile;

class KvBlockFile {
public:
    enum class TMode {
        Create, // create or truncate, then read and write
        ReadOnly,
        ReadWrite, // an existing file, read and written in place
    };

    KvBlockFile() = default;
    ~KvBlockFile();
    KvBlockFile(KvBlockFile&& Other) noexcept;
    KvBlockFile& operator=(KvBlockFile&& Other) noexcept;
    KvBlockFile(const KvBlockFile&) = delete;
    KvBlockFile& operator=(const KvBlockFile&) = delete;

    // Opens Path as a job's file (a created one group-shared); false when it
    // cannot be opened. A link, FIFO or device in its place is refused with
    // KvRefusedFile (KvFile.h).
    bool Open(const std::string& Path, TMode Mode);
    bool IsOpen() const { return FFd >= 0 || FMemory; }
    // Closes the file; a write the system reports as failed only now is a
    // KvError (the file is closed all the same).
    void Close();
    const std::string& Path() const { return FPath; }
    // The system's error number of the last failed Open.
    int OpenErrno() const { return FOpenErrno; }

    // The size of the file on disk.
    int64_t Size() const;
    // Reads up to Count bytes at Offset; fewer only at the end of the file.
    size_t ReadAt(int64_t Offset, char* Out, size_t Count) const;
    // Writes all of Bytes at Offset.
    void WriteAt(int64_t Offset, std::string_view Bytes);

private:
    // Writes the memory file out to FPath and goes on there.
    void Spill();
    // Goes on with the disk file once another object wrote the memory file out.
    void FollowSpill() const;

    mutable int FFd = -1;
    mutable std::shared_ptr<KvMemoryFile> FMemory; // set while the file lives in memory
    std::string FPath;
    int FOpenErrno = 0;
};

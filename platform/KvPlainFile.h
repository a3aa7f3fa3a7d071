#pragma once
// KvPlainFile: a job's file held open on one descriptor by the object that
// owns it.
//
// For a caller that keeps buffers of its own (the spool data stream, a
// job's log): every call is one system call where it can be, so the
// caller's buffers decide how many there are. The file is opened as a job's
// file (KvOpenJobFile, KvCreateJobFile): a link, FIFO or device in its place
// is refused with KvRefusedFile. Reads name their offset and
// take what one read gives; writes name their offset or follow what was
// appended before, and always go on until all is written. Calls that a
// signal cuts short are made again. The descriptor is closed with the
// object (or by Close); moving the object moves it. One thread at a time.
//
// Failures: opening, reading and writing throw KvError naming the action
// and the file ("create", "open", "read", "write"), with the errno beside;
// a write the system takes nothing of counts as EIO. A failure the system
// reports only when the file is closed is not reported.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class KvPlainFile {
public:
    enum class TMode {
        Create, // created or emptied (group-shared), read and written
        CreateWriteOnly,
        ReadOnly,
        ReadWrite, // an existing file, read and written in place
    };

    KvPlainFile() = default;
    KvPlainFile(std::string Path, TMode Mode);
    ~KvPlainFile();
    KvPlainFile(KvPlainFile&& Other) noexcept;
    KvPlainFile& operator=(KvPlainFile&& Other) noexcept;
    KvPlainFile(const KvPlainFile&) = delete;
    KvPlainFile& operator=(const KvPlainFile&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // The descriptor, for a sync of what was written; -1 when closed.
    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }
    void Close() noexcept;

    // The size of a regular file; nullopt for anything else.
    std::optional<int64_t> RegularSize() const;
    // Where the end of the file lies by a seek, for what has no regular
    // size; 0 where there is none.
    int64_t SeekEnd() const;

    // Up to Count bytes at Offset in one read: fewer where the file ends
    // (or the system gives fewer), 0 at the end.
    size_t ReadSomeAt(int64_t Offset, char* Out, size_t Count) const;
    // All of Bytes at Offset.
    void WriteAllAt(int64_t Offset, std::string_view Bytes);
    // All of Bytes after what was appended before (from the start of a file
    // just opened).
    void Append(std::string_view Bytes);

private:
    int FFd = -1;
    std::string FPath;
};

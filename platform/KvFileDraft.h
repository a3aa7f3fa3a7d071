#pragma once
// A new version of a file, made beside it and put in its place in one step.
//
// The draft starts as a copy of the original in the same folder; the caller
// may see the copied bytes as they go into the draft. The caller extends
// the draft and patches bytes it wrote; Commit makes the draft durable and
// renames it over the original, with the original's permission bits and
// user attributes. Until then the original is untouched, and a draft that
// is never committed is removed with the object: a failure half-way leaves
// the file as it was. The storage of a large original is given back on a
// background thread after the commit (KvFreeLater), so the caller does not
// wait for it. One object per user and thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class KvFileDraft {
public:
    // Receives the bytes of the original in order, as they are copied.
    using TTap = std::function<void(std::string_view Bytes)>;

    // Copies Original into a new file beside it; Tap, when given, is handed
    // every byte that goes into the draft, once, in order. Where the file
    // system clones files the draft is a clone that Tap reads back; anywhere
    // else the copy goes through memory, which reads the bytes once for the
    // draft and Tap. Throws KvError, or what Tap throws.
    explicit KvFileDraft(std::string Original, const TTap& Tap = {});
    ~KvFileDraft();
    KvFileDraft(const KvFileDraft&) = delete;
    KvFileDraft& operator=(const KvFileDraft&) = delete;

    const std::string& Original() const { return FOriginal; }
    // Size of the draft now (the original's size until something is appended).
    uint64_t Size() const { return FSize; }

    // Each throws KvError on failure.
    void Append(std::string_view Bytes);
    // Writes Bytes over the draft at Offset; the range must lie inside it.
    void WriteAt(uint64_t Offset, std::string_view Bytes);

    // Puts the draft in the original's place. Throws KvError; the original
    // then stays as it was.
    void Commit();

private:
    std::string FOriginal;
    std::string FPath;
    int FFd = -1;
    int FOriginalFd = -1; // held until the commit has replaced it
    uint64_t FSize = 0;
    unsigned FMode = 0;
    bool FCommitted = false;
};

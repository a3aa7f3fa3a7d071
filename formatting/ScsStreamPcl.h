#pragma once
// Pure PCL for the PCL kit from a spool file led by the host's attribute
// record.
//
// A PCL400 job's <job>.lpr begins with the IBM i spooled-file attribute
// record, followed by the PCL data (segmented, or plain when the host's exit
// program wrote it). The kit needs a file that is PCL only. TScsStreamPcl
// copies the data part into <job>.pcl; TScsStreamPclExit instead makes the
// spool file itself usable in place: it overwrites the record with a PCL reset
// and zero bytes for the time the kit runs, and writes the record back after.
// While the record is blanked a copy of it stays on disk beside the spool
// file (<job>.lph), so a crash in between loses nothing: the next BlankOut
// (or RecoverHead) puts it back first.
//
// Threads: the conversion step's worker, one job at a time. Failures are
// reported by result only, as TPclResult::Failed (the step turns them into
// its code 9997); a head length that does not fit the file (below 2, or
// beyond its end) is such a failure and leaves the file untouched.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "spool/ScsStream.h"

// What a copy, a blanking or a putting back did with the spool file.
enum class TPclResult { Done, Failed };
// Bytes copied between two progress events.
inline constexpr size_t PclCopyBlock = 4096;

// The macro file a "-LOADMACRO:" switch names: <MarkupFolder>/<Name> (Name
// trimmed) when Name is a bare file name (no folder part, no "..") and that
// path is a plain file; nullopt otherwise, so no switch can reach a file
// outside the markup folder.
std::optional<std::string> PclMarkupMacroPath(std::string_view MarkupFolder, std::string_view Name);

class TScsStreamPcl {
public:
    using TProgressEvent = std::function<void(TScsStreamPcl& Sender)>;

    // Called after each full block of 4096 bytes written.
    void FSetOnProgress(TProgressEvent Event) { FOnProgress = std::move(Event); }

    // Writes the data part of the spool file to the path with extension
    // of a PCL copy (replacing it). Failed when the spool file cannot be opened or
    // the copy not written (no copy is left then).
    TPclResult CopyToPcl(std::string_view SpoolPath);

    // The copy's path for a spool file.
    static std::string CopyPath(std::string_view SpoolPath);

private:
    TProgressEvent FOnProgress;
};

class TScsStreamPclExit {
public:
    explicit TScsStreamPclExit(std::string SpoolPath);

    // Replaces the head (the attribute record) by ESC E and zero bytes; the
    // file keeps its length. Done when replaced; Failed leaves the file
    // unchanged.
    TPclResult BlankOut();
    // Writes the kept head back and drops the copy on disk. Failed when the
    // file could not be opened or written.
    TPclResult Restore();

    // The spool file for reading and writing, or nullptr.
    std::unique_ptr<TScsStream> OpenFile();
    // The head length: the first four bytes, big-endian; 0 for a shorter file.
    static int64_t HeadLength(TScsStream& Stream);

    // Where the head is kept while it is blanked out.
    static std::string HeadCopyPath(std::string_view SpoolPath);
    // Puts back a head left blanked by a run that never restored it. Done
    // when there was nothing to do or it was put back.
    static TPclResult RecoverHead(std::string_view SpoolPath);

    const std::string& SpoolPath() const { return FSpoolPath; }

private:
    std::string FSpoolPath;
    std::string FHead;
};

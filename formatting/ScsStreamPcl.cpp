/*
 * Copies the data of an SCS spool file into a PCL file, and blanks and restores the head of a
 * spool file around an exit run. CopyToPcl reads the data in blocks of PclCopyBlock bytes, writes
 * each block and fires progress once per full block. BlankOut saves the first N bytes, where N is
 * the big-endian length at offset 0, to an .lph copy on disk. It then overwrites those bytes with
 * ESC E and zeros. Restore writes the kept head back, and RecoverHead puts back a head left in the
 * copy by a run that never restored it.
 */
#include "formatting/ScsStreamPcl.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "formatting/FmtStream.h"
#include "platform/KvJobExtensions.h"
#include "spool/ScsStreamRead.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/TextPaths.h"

namespace {

struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};

// ESC E: the PCL reset the blanked head starts with.
constexpr char PclReset[] = "\x1B"
                            "E";

} // namespace

// Yields a path only when the trimmed name joins to the folder and that file exists.
std::optional<std::string> PclMarkupMacroPath(std::string_view MarkupFolder, std::string_view Name) {
    std::optional<std::string> Path = KvJoinTextName(MarkupFolder, KvTrim(Name));
    if (!Path || !KvFileExists(*Path))
        return std::nullopt;
    return Path;
}

std::string TScsStreamPcl::CopyPath(std::string_view SpoolPath) {
    return FmtStreamPath(SpoolPath, KvJobExt::Pcl);
}

TPclResult TScsStreamPcl::CopyToPcl(std::string_view SpoolPath) {
    std::optional<TScsStreamRead> Reader;
    try {
        Reader.emplace(std::string(SpoolPath), TScsOpenMode::ReadOnly);
    } catch (const KvError&) {
        return TPclResult::Failed;
    }
    const std::string Target = CopyPath(SpoolPath);
    std::unique_ptr<std::FILE, TFileCloser> Out(KvCreateStdFile(Target));
    if (!Out)
        return TPclResult::Failed;
    bool Written = true;
    try {
        Reader->BeginReadData();
        std::string Block;
        Block.reserve(PclCopyBlock);
        // A negative byte ends the data; the last partial block is written after the loop.
        for (int B; (B = Reader->ReadByte()) >= 0;) {
            Block.push_back(static_cast<char>(B));
            if (Block.size() < PclCopyBlock)
                continue;
            // After one short write, Written stays false and later writes are skipped by the short
            // circuit.
            Written = Written && std::fwrite(Block.data(), 1, Block.size(), Out.get()) == Block.size();
            Block.clear();
            if (FOnProgress)
                FOnProgress(*this);
        }
        Written = Written && std::fwrite(Block.data(), 1, Block.size(), Out.get()) == Block.size();
    } catch (const KvError&) {
        Written = false;
    }
    // fclose flushes buffered output, so its failure counts too; release keeps the unique_ptr from
    // closing the file a second time.
    Written = std::fclose(Out.release()) == 0 && Written;
    if (!Written) {
        // A copy cut short would be converted as if it were the whole job.
        KvDeleteFileQuietly(Target);
        return TPclResult::Failed;
    }
    return TPclResult::Done;
}

TScsStreamPclExit::TScsStreamPclExit(std::string SpoolPath) : FSpoolPath(std::move(SpoolPath)) {}

std::string TScsStreamPclExit::HeadCopyPath(std::string_view SpoolPath) {
    return FmtStreamPath(SpoolPath, KvJobExt::Lph);
}

std::unique_ptr<TScsStream> TScsStreamPclExit::OpenFile() {
    try {
        return std::make_unique<TScsStream>(FSpoolPath, TScsOpenMode::ReadWrite);
    } catch (const KvError&) {
        return nullptr;
    }
}

// Files under four bytes give 0, which BlankOut rejects; the length counts from offset 0, so it
// includes its own four bytes.
int64_t TScsStreamPclExit::HeadLength(TScsStream& Stream) {
    if (Stream.Size() < 4)
        return 0;
    Stream.Seek(0);
    return Stream.ReadUInt32BE();
}

// With no copy on disk there is nothing to recover and the result is Done. A copy longer than the
// file fails, and the copy is kept.
TPclResult TScsStreamPclExit::RecoverHead(std::string_view SpoolPath) {
    const std::string CopyPath = HeadCopyPath(SpoolPath);
    std::optional<std::string> Head;
    try {
        Head = KvReadJobFile(CopyPath);
    } catch (const KvError&) {
        return TPclResult::Failed;
    }
    if (!Head)
        return TPclResult::Done;
    try {
        TScsStream File(std::string(SpoolPath), TScsOpenMode::ReadWrite);
        if (int64_t(Head->size()) > File.Size())
            return TPclResult::Failed;
        File.Seek(0);
        File.Write(*Head);
        File.Flush();
    } catch (const KvError&) {
        return TPclResult::Failed;
    }
    // The copy is deleted only after the head has been written and flushed.
    KvDeleteFileQuietly(CopyPath);
    return TPclResult::Done;
}

TPclResult TScsStreamPclExit::BlankOut() {
    // A head still blanked by an earlier run is put back before it is read.
    if (RecoverHead(FSpoolPath) == TPclResult::Failed)
        return TPclResult::Failed;
    auto File = OpenFile();
    if (!File)
        return TPclResult::Failed;
    try {
        // N must cover the two bytes of the reset and lie within the file.
        const int64_t N = HeadLength(*File);
        if (N < 2 || N > File->Size())
            return TPclResult::Failed;
        std::string Head(size_t(N), '\0');
        File->Seek(0);
        if (File->Read(Head.data(), Head.size()) != Head.size())
            return TPclResult::Failed;
        // The copy is on disk before any byte of the spool file changes, so a crash after this
        // point can be undone by RecoverHead.
        KvWriteFileDurably(HeadCopyPath(FSpoolPath), Head);
        std::string Blank(size_t(N), '\0');
        // The blank is the same length as the head, so the file keeps its size, but the length
        // field itself is overwritten.
        Blank.replace(0, 2, PclReset, 2);
        File->Seek(0);
        File->Write(Blank);
        File->Flush();
        FHead = std::move(Head);
    } catch (const KvError&) {
        // Nothing was overwritten unless the copy is safe on disk; put back
        // whatever a failed write may have changed.
        File.reset();
        RecoverHead(FSpoolPath);
        return TPclResult::Failed;
    }
    return TPclResult::Done;
}

TPclResult TScsStreamPclExit::Restore() {
    // Clearing FHead after the move makes a second Restore write nothing.
    std::string Head = std::move(FHead);
    FHead.clear();
    auto File = OpenFile();
    if (!File)
        return TPclResult::Failed;
    try {
        if (!Head.empty()) {
            File->Seek(0);
            File->Write(Head);
            File->Flush();
        }
    } catch (const KvError&) {
        return TPclResult::Failed;
    }
    File.reset();
    // With the head back in place the copy has done its work; a head this
    // object did not keep (an earlier run's) comes back from the copy.
    if (Head.empty())
        return RecoverHead(FSpoolPath);
    KvDeleteFileQuietly(HeadCopyPath(FSpoolPath));
    return TPclResult::Done;
}

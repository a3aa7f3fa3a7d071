/*
 * Owns one file descriptor, opened through the job-file helpers in the way TMode picks, and reads
 * and writes it at explicit offsets. A failed open throws KvError with the errno and "create" or
 * "open" as its verb. A move hands the descriptor over and leaves -1 behind; Close and the
 * destructor release it once.
 */
#include "platform/KvPlainFile.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/KvError.h"
#include "platform/KvFdIo_p.h"
#include "platform/KvFile.h"

KvPlainFile::KvPlainFile(std::string Path, TMode Mode) : FPath(std::move(Path)) {
    switch (Mode) {
    case TMode::Create: FFd = KvCreateJobFile(FPath); break;
    case TMode::CreateWriteOnly: FFd = KvCreateJobFile(FPath, false); break;
    case TMode::ReadOnly: FFd = KvOpenJobFile(FPath, KvJobAccess::Read); break;
    case TMode::ReadWrite: FFd = KvOpenJobFile(FPath, KvJobAccess::ReadWrite); break;
    }
    if (FFd < 0) {
        const bool Created = Mode == TMode::Create || Mode == TMode::CreateWriteOnly;
        throw KvError::FromErrno(Created ? "create" : "open", FPath, errno);
    }
}

KvPlainFile::~KvPlainFile() { Close(); }

// The moved-from object keeps -1, so its destructor closes nothing.
KvPlainFile::KvPlainFile(KvPlainFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FPath(std::move(Other.FPath)) {}

KvPlainFile& KvPlainFile::operator=(KvPlainFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        FFd = std::exchange(Other.FFd, -1);
        FPath = std::move(Other.FPath);
    }
    return *this;
}

void KvPlainFile::Close() noexcept {
    // FFd is already -1 when close runs, so a second Close does nothing.
    if (FFd >= 0)
        ::close(std::exchange(FFd, -1));
}

std::optional<int64_t> KvPlainFile::RegularSize() const { return KvRegularFileSize(FFd); }

int64_t KvPlainFile::SeekEnd() const {
    const off_t End = ::lseek(FFd, 0, SEEK_END);
    // lseek also moves the descriptor's offset to the end; a failure (-1) and an empty file both
    // give 0.
    return End > 0 ? End : 0;
}

size_t KvPlainFile::ReadSomeAt(int64_t Offset, char* Out, size_t Count) const {
    for (;;) {
        const ssize_t N = ::pread(FFd, Out, Count, static_cast<off_t>(Offset));
        // pread may return fewer bytes than Count, and 0 at the end of the file; only an interrupt
        // makes the read repeat.
        if (N >= 0)
            return static_cast<size_t>(N);
        if (errno != EINTR)
            throw KvError::FromErrno("read", FPath, errno);
    }
}

void KvPlainFile::WriteAllAt(int64_t Offset, std::string_view Bytes) {
    KvWriteAllAt(FFd, FPath, static_cast<uint64_t>(Offset), Bytes, "write");
}

void KvPlainFile::Append(std::string_view Bytes) { KvWriteAllAt(FFd, FPath, KvAppendOffset, Bytes, "write"); }

#include "jobs/JobLock.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "platform/KvLockFile.h"

TJobLock::TJobLock(TEngineContext& Context, std::string JobName)
    : FContext(Context), FJobName(std::move(JobName)) {
    {
        std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
        TJdescUnit& Unit = FContext.JdescUnit();
        if (Unit.IsLocked(FJobName))
            return;
        // The name is taken here first, so the file is made without the
        // engine's lock: on a busy disk a create can take a while, and every
        // other description would wait for it.
        Unit.AddLocked(FJobName);
    }
    const std::string Path = FilePath(FContext, FJobName);
    FFd = KvLockFile::TryAcquireOpen(Path);
    FHeld = FFd >= 0;
    if (FHeld)
        return;
    {
        std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
        FContext.JdescUnit().RemoveLocked(FJobName);
    }
    // A folder, FIFO, device or link in the lock's place is no lock another
    // holds: it is refused by name (KvRefusedFile), so the job is set aside
    // with the reason rather than waiting for a lock no one gives back.
    KvCheckJobFile(Path);
}

TJobLock::~TJobLock() {
    if (!FHeld)
        return;
    ::close(FFd);
    {
        std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
        if (!FContext.JdescUnit().IsLocked(FJobName))
            return;
    }
    // The name stays taken until the file is gone: no description of this
    // process makes the file again before that.
    DeleteFile(FContext, FJobName);
    std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
    FContext.JdescUnit().RemoveLocked(FJobName);
}

std::string TJobLock::FilePath(const TEngineContext& Context, std::string_view JobName) {
    return TJobFiles(Context.Base().TempLock(), JobName).LockFile();
}

bool TJobLock::CreateFile(const TEngineContext& Context, std::string_view JobName) {
    return KvLockFile::TryAcquire(FilePath(Context, JobName));
}

bool TJobLock::WriteNote(std::string_view Note) {
    if (!FHeld)
        return false;
    const bool Written = KvLockFile::WriteNote(FFd, FilePath(FContext, FJobName), Note, FNoteSize);
    // After a failed write the file may hold part of either note: the next
    // one empties it first.
    FNoteSize = Written ? Note.size() : std::max(FNoteSize, Note.size());
    return Written;
}

void TJobLock::DeleteFile(const TEngineContext& Context, std::string_view JobName) {
    KvLockFile::Release(FilePath(Context, JobName));
}

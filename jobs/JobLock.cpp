#include "jobs/JobLock.h"

#include <mutex>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "platform/KvLockFile.h"

TJobLock::TJobLock(TEngineContext& Context, std::string JobName)
    : FContext(Context), FJobName(std::move(JobName)) {
    std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
    TJdescUnit& Unit = FContext.JdescUnit();
    if (Unit.IsLocked(FJobName) || !CreateFile(FContext, FJobName))
        return;
    Unit.AddLocked(FJobName);
    FHeld = true;
}

TJobLock::~TJobLock() {
    if (!FHeld)
        return;
    std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
    TJdescUnit& Unit = FContext.JdescUnit();
    if (Unit.IsLocked(FJobName)) {
        Unit.RemoveLocked(FJobName);
        DeleteFile(FContext, FJobName);
    }
}

std::string TJobLock::FilePath(const TEngineContext& Context, std::string_view JobName) {
    return Context.Base().TempLock() + "/" + std::string(JobName) + std::string(ExtLck);
}

bool TJobLock::CreateFile(const TEngineContext& Context, std::string_view JobName) {
    return KvLockFile::TryAcquire(FilePath(Context, JobName));
}

void TJobLock::DeleteFile(const TEngineContext& Context, std::string_view JobName) {
    KvLockFile::Release(FilePath(Context, JobName));
}

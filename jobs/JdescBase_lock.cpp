// The job lock: the locked-job list of this engine and Temp/Lock/<job>.lck.

#include "jobs/JdescBase.h"

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "platform/KvFile.h"
#include "platform/KvLockFile.h"

std::string TJdescBase::LockPath() const {
    return FContext.Base().TempLock() + "/" + JobName + std::string(ExtLck);
}

void TJdescBase::Lock() {
    std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
    TJdescUnit& Unit = FContext.JdescUnit();
    if (!KvFileExists(ConPath)) {
        ErrorCode = ErrNoControlData;
        ErrorText = TextNoControlData;
    } else if (!Unit.IsLocked(JobName) && CreateLock()) {
        Unit.AddLocked(JobName);
        Locked = true;
    }
    if (Locked) {
        ClearFields();
        LoadDefaults();
    }
}

void TJdescBase::Unlock() {
    std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
    // Only the holder gives the lock back: a description that did not get it
    // must never release the lock of the one that did.
    if (!Locked)
        return;
    TJdescUnit& Unit = FContext.JdescUnit();
    if (Unit.IsLocked(JobName)) {
        Unit.RemoveLocked(JobName);
        DeleteLock();
    }
    Locked = false;
}

bool TJdescBase::CreateLock() { return KvLockFile::TryAcquire(LockPath()); }

void TJdescBase::DeleteLock() { KvLockFile::Release(LockPath()); }

// The job lock of a description: a TJobLock held from Lock to Unlock.

#include "jobs/JdescBase.h"

#include <mutex>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobLock.h"
#include "platform/KvFile.h"

std::string TJdescBase::LockPath() const { return TJobLock::FilePath(FContext, JobName); }

void TJdescBase::Lock(bool LookFirst) {
    if (LookFirst && !KvFileExists(ConPath)) {
        // A FIFO, device or folder in the control file's place is refused by
        // name (KvRefusedFile): the job is set aside with the reason, where
        // it would pass for a job whose control file went.
        KvCheckJobFile(ConPath);
        ErrorCode = ErrNoControlData;
        ErrorText = TextNoControlData;
    } else if (!FJobLock) {
        // The job lock keeps other descriptions of the job away by itself;
        // the engine's lock is only for copying the settings in force.
        auto Taken = std::make_unique<TJobLock>(FContext, JobName);
        if (Taken->Held())
            FJobLock = std::move(Taken);
    }
    Locked = FJobLock != nullptr;
    if (Locked) {
        std::lock_guard<std::recursive_mutex> Guard(FContext.IniDescLock());
        ClearFields();
        LoadDefaults();
    }
}

void TJdescBase::Unlock() {
    // Only the holder gives the lock back: a description that did not get it
    // has no TJobLock and never releases the lock of the one that did.
    FJobLock.reset();
    Locked = false;
}

bool TJdescBase::NoteInLock(std::string_view Note) { return FJobLock && FJobLock->WriteNote(Note); }

bool TJdescBase::CreateLock() { return TJobLock::CreateFile(FContext, JobName); }

void TJdescBase::DeleteLock() { TJobLock::DeleteFile(FContext, JobName); }

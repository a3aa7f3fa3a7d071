#pragma once
// TJobLock: one job's lock, held while the object lives.
//
// A job's control file and files are changed by one job description at a
// time. The lock has two halves: the job's name in this engine's locked-job
// list (other descriptions in this process) and the lock file
// Temp/Lock/<job>.lck, created exclusively (other processes on the same base
// folder, such as a monitor). Constructing a TJobLock tries to take both;
// destroying one that holds them gives both back, so no way out of a job's
// work can leave its lock behind.
//
// Threads: the list is changed only under the engine's IniDescLock, which
// the object takes itself (it is recursive, so a caller may hold it). The
// file is made and deleted while the name is in the list, outside that lock.
// A lock file another process holds, or left behind by a process that ended,
// keeps the job locked until the engine clears the lock folder at start.

#include <string>
#include <string_view>

class TEngineContext;

class TJobLock {
public:
    // Tries to take the lock of JobName; Held tells whether it did. Throws
    // KvRefusedFile (KvFile.h) where a folder, FIFO, device or link lies in
    // the lock file's place: no holder will ever give that back.
    TJobLock(TEngineContext& Context, std::string JobName);
    ~TJobLock();
    TJobLock(const TJobLock&) = delete;
    TJobLock& operator=(const TJobLock&) = delete;

    bool Held() const { return FHeld; }

    // Temp/Lock/<JobName>.lck.
    static std::string FilePath(const TEngineContext& Context, std::string_view JobName);
    // Creates the lock file only when it does not exist; true when this
    // call created it (a missing lock folder is created).
    static bool CreateFile(const TEngineContext& Context, std::string_view JobName);
    // Deletes the lock file; a file that is gone already is no failure.
    static void DeleteFile(const TEngineContext& Context, std::string_view JobName);
    // Writes Note into the held lock file in place of what it held: it lives
    // as long as the lock, and a crash leaves it for the next start. False
    // when the lock is not held or the write failed.
    bool WriteNote(std::string_view Note);

private:
    TEngineContext& FContext;
    std::string FJobName;
    bool FHeld = false;
    // The lock file, open from its creation to its deletion for the notes.
    int FFd = -1;
    size_t FNoteSize = 0; // the bytes the file holds
};

#pragma once
// Locks between processes that share a base folder.
//
// KvLockFile: a lock whose existence is a file, taken by creating the file
// exclusively (the job locks of Temp/Lock). Of two processes that try at once,
// exactly one creates it; it is released by deleting it. A missing lock
// folder is created group-shared. Files are 0660, never world-writable.
//
// KvFileLockGuard: an flock on a lock file that is never deleted (the job
// database's Temp/JobsData.lock). Each holder opens the file itself, so two
// holders in one process exclude each other as two processes do; the lock
// ends when the guard is destroyed. Failures to open the file throw KvError;
// a link, FIFO or device in its place is refused (KvRefusedFile, KvFile.h).
//
// KvHeldLockFile: the same flock for a holder that takes it again and again
// (the engine's writer of the job database, once or twice a job): the file
// is opened once and kept open. Its threads share that one open file
// description, which flock does not tell apart, so they are ordered by the
// holder's own mutex before the flock orders them against other holders and
// processes.

#include <mutex>
#include <string>
#include <string_view>

class KvLockFile {
public:
    // Creates Path only when it does not exist; true when this call created it.
    // An existing file, or a folder that cannot be used, gives false.
    static bool TryAcquire(const std::string& Path);
    // TryAcquire for a holder that writes notes into its lock: the file this
    // call created, left open for writing (close-on-exec); -1 when it created
    // none. The holder closes it before the Release.
    static int TryAcquireOpen(const std::string& Path);
    // Deletes Path; a failure (already gone) is ignored.
    static void Release(const std::string& Path);
    // Writes Note into the held lock file open as Fd (of TryAcquireOpen), in
    // place of the Held bytes it held: no name is made or changed, and the
    // bytes outlast the process (a crash leaves the file to the next start).
    // Path names the file in errors. False when it failed.
    static bool WriteNote(int Fd, const std::string& Path, std::string_view Note, size_t Held) noexcept;
};

class KvFileLockGuard {
public:
    enum class TMode { Shared, Exclusive };
    // Opens (creating 0660) Path and waits for the lock.
    KvFileLockGuard(const std::string& Path, TMode Mode);
    ~KvFileLockGuard();
    KvFileLockGuard(const KvFileLockGuard&) = delete;
    KvFileLockGuard& operator=(const KvFileLockGuard&) = delete;

private:
    int FFd = -1;
};

class KvHeldLockFile {
public:
    // Opens (creating 0660) Path, holding no lock yet.
    explicit KvHeldLockFile(const std::string& Path);
    ~KvHeldLockFile();
    KvHeldLockFile(const KvHeldLockFile&) = delete;
    KvHeldLockFile& operator=(const KvHeldLockFile&) = delete;

    // Holds the flock for a scope, waiting for it.
    class TScope {
    public:
        TScope(KvHeldLockFile& File, KvFileLockGuard::TMode Mode);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        KvHeldLockFile& FFile;
    };

private:
    int FFd = -1;
    std::string FPath;
    std::mutex FThreads;
};

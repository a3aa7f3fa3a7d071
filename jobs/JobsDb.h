#pragma once
// The jobs database Temp/JobsData.gdb: one record per job, keyed by the job
// name, the content the job's 18-line database record.
//
// The engine holds one writer handle for its whole life; hosts and tools read
// with short-lived reader calls. The file is opened without gdbm's own lock
// (it would refuse a reader while the engine has the file open); every open,
// store, delete, sync and walk is ordered by an flock on Temp/JobsData.lock
// instead: exclusive for the writer's operations, shared for readers. Threads:
// a writer handle is used under the engine's JobsDbLock; the flock orders
// processes and separate handles. Failures to open throw KvError; a failed
// store is reported by the result.

#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TJobsDb {
public:
    ~TJobsDb();
    TJobsDb(const TJobsDb&) = delete;
    TJobsDb& operator=(const TJobsDb&) = delete;

    // Opens or creates the database for writing (files 0660).
    static std::unique_ptr<TJobsDb> OpenWriter(std::string DbPath, std::string LockPath);

    const std::string& DbPath() const { return FDbPath; }

    // Stores Content under Key, replacing an existing record. False when the store failed.
    bool Store(std::string_view Key, std::string_view Content);
    // Stores each (key, content) pair in order under one hold of the lock,
    // as a rebuild does; false when a store failed (the later ones still run).
    bool StoreAll(const std::vector<std::pair<std::string, std::string>>& Records);
    // Deletes the record of Key; false when there was none.
    bool Delete(std::string_view Key);
    std::optional<std::string> Fetch(std::string_view Key) const;
    // Writes the database to disk.
    void Sync();
    // From BeginJournal on, the keys stored or deleted through this handle
    // are noted until TakeJournal hands them over and stops noting them: a
    // copy made while the engine runs takes up what changed meanwhile.
    void BeginJournal() { FJournal.emplace(); }
    std::set<std::string> TakeJournal();

    // Reader calls: open read-only under a shared lock, read, close.
    // A missing database reads as empty. A stop ends ReadAll, which then
    // gives what it read until then.
    static std::vector<std::pair<std::string, std::string>>
    ReadAll(const std::string& DbPath, const std::string& LockPath, const std::stop_token& Stop = {});
    // Why the database file cannot be used (it does not open, or a walk over
    // its records fails), or the empty text when it is sound. The database
    // is an index of the control files: a damaged one is rebuilt from them.
    static std::string Damage(const std::string& DbPath, const std::string& LockPath);
    static std::optional<std::string> ReadOne(const std::string& DbPath, const std::string& LockPath,
                                              std::string_view Key);

private:
    TJobsDb() = default;
    struct THandle;
    void Note(std::string_view Key) {
        if (FJournal)
            FJournal->emplace(Key);
    }
    std::string FDbPath, FLockPath;
    std::unique_ptr<THandle> FHandle;
    std::optional<std::set<std::string>> FJournal;
};

#pragma once
// What the job descriptions need of the engine they run in: its base folder
// and working folders, its mode and version texts, the settings description
// in force, the job database and the host to report to.
//
// The engine object owns one context and fills it when it is created; tests
// and tools construct one on any folder. Ownership: the context owns the job
// database handle and the job-description unit state; the settings
// description is shared (a description being read keeps it alive after a
// reload); the job database lock and the host sink may be the host's. It
// owns the store lanes, on which the work on store folders runs
// (KvStoreLanes), for the keep step and the user logs alike.
// Threads: set the base, mode, versions, database lock and sink before any
// job work starts; afterwards every thread may read them. The settings
// description is swapped only under IniDescLock, which also guards the
// locked-job list and the loading of a description's defaults.
//
// Every path below the base folder comes from its layout (Base(),
// platform/KvBaseFolder.h).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "jobs/JdescUnit.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvHostSink.h"
#include "platform/KvStoreLanes.h"
#include "platform/KvTrustedFiles.h"

class TIniDesc;
class TJobsDb;

class TEngineContext {
public:
    // BaseFolder without a trailing "/" (one is removed).
    explicit TEngineContext(std::string_view BaseFolder, bool ServiceMode = false);
    ~TEngineContext();
    TEngineContext(const TEngineContext&) = delete;
    TEngineContext& operator=(const TEngineContext&) = delete;

    // The base folder's path, and its layout.
    const std::string& BaseFolder() const { return FBase.Root(); }
    const KvBaseFolder& Base() const { return FBase; }
    // Creates the queue and working folders group-shared (02770). Throws KvError.
    void CreateFolders() const { FBase.CreateWorkingFolders(); }

    bool ServiceMode() const { return FServiceMode; }
    void FSetServiceMode(bool Value) { FServiceMode = Value; }
    // "<host program> v<version>, <engine> v<version>": [LPD] VERSION and tag &V.
    const std::string& EngineVersionText() const { return FEngineVersionText; }
    void FSetEngineVersionText(std::string Value) { FEngineVersionText = std::move(Value); }
    // [LPD] WINVERS.
    const std::string& WindowsVersionText() const { return FWindowsVersionText; }
    void FSetWindowsVersionText(std::string Value) { FWindowsVersionText = std::move(Value); }

    // Guards CurrentIniDesc and the job-description unit state. Recursive like
    // the critical section it stands for: a description's defaults are loaded
    // while it is held, and they read the description in force.
    std::recursive_mutex& IniDescLock() const { return FIniDescLock; }
    // The settings description in force; null before the first one.
    std::shared_ptr<const TIniDesc> CurrentIniDesc() const;
    // Puts Desc in force under IniDescLock and applies it to the unit state.
    void FSetCurrentIniDesc(std::shared_ptr<const TIniDesc> Desc);

    // The job-description unit state (locked jobs, status texts, settings copies).
    TJdescUnit& JdescUnit() { return FJdescUnit; }
    const TJdescUnit& JdescUnit() const { return FJdescUnit; }

    // The open job database, or null when none is open.
    TJobsDb* JobsDb() const { return FJobsDb.get(); }
    void FSetJobsDb(std::unique_ptr<TJobsDb> Db);
    // Opens (creating) Temp/JobsData.gdb as this engine's database. Throws KvError.
    void OpenJobsDb();
    // The host lock around the job database (hlJobsDatabase), or the context's own.
    std::recursive_mutex& JobsDbLock() const { return FJobsDbLock ? *FJobsDbLock : FOwnJobsDbLock; }
    void FSetJobsDbLock(std::recursive_mutex* HostLock) { FJobsDbLock = HostLock; }

    const KvHostSink& HostSink() const { return FHostSink; }
    void FSetHostSink(const KvHostSink& Sink) { FHostSink = Sink; }

    // The threads work on store folders runs on, whose caller waits for it
    // only KvStoreLanes::AnswerWait. Any thread.
    KvStoreLanes& StoreLanes() const { return FStoreLanes; }

    // Whose entries the service of this base trusts where a job's folders
    // are reached (KvTrustedAccounts::OfService): so that korvel-tool and the
    // monitor's job actions reach a folder as the service does.
    const KvTrustedAccounts& TrustedAccounts() const { return FTrustedAccounts; }

    // ---- The order of a job's records. Several threads store the record
    // of one job: the listener at its reception, a step at each end, the
    // start's agreement with the control files, a monitor's command. A
    // record of an older state of the job never replaces the record of a
    // newer one, whatever order those threads run in: each store has its
    // place in one order, taken at a moment no one else can change the
    // job's control file. The listener takes its place before the control
    // file appears (TakeRecordPlace, pending until it is admitted or
    // dropped); a step stores while it holds the job's lock, a monitor's
    // command while the monitor holds it, and a reader of the control files
    // while it holds JobsDbLock and finds the file as it read it: they take
    // their place as they store (Place 0).
    uint64_t TakeRecordPlace();
    void DropRecordPlace(uint64_t Place);
    // Under JobsDbLock, before Job's record is stored or deleted: whether
    // the store in Place (0: one taken now) may go ahead, false where a
    // store of a later place has been admitted for the job. Admitted, it is
    // the job's latest.
    bool AdmitRecord(std::string_view Job, uint64_t Place);
    // Held across the store of a job's record and the job message that
    // carries it, so that the messages of one job reach the host in the
    // order of its records (one of a few locks, chosen by the job's name).
    std::recursive_mutex& JobReportLock(std::string_view Job) const;

private:
    KvBaseFolder FBase;
    bool FServiceMode = false;
    std::string FEngineVersionText;
    std::string FWindowsVersionText;
    mutable std::recursive_mutex FIniDescLock;
    std::shared_ptr<const TIniDesc> FCurrentIniDesc;
    TJdescUnit FJdescUnit;
    std::unique_ptr<TJobsDb> FJobsDb;
    std::recursive_mutex* FJobsDbLock = nullptr;
    mutable std::recursive_mutex FOwnJobsDbLock;
    KvHostSink FHostSink;
    KvTrustedAccounts FTrustedAccounts;
    // The record order: the next place, the places taken ahead and not yet
    // admitted, and the latest place admitted per job while a place taken
    // ahead could still come before it.
    std::mutex FOrderGuard;
    uint64_t FNextPlace = 1;
    std::multiset<uint64_t> FPendingPlaces;
    std::unordered_map<std::string, uint64_t> FLatestPlaces;
    mutable std::array<std::recursive_mutex, 64> FReportLocks;
    // Declared last, so it goes first: its idle threads end, and work still
    // under way is left to its threads (KvStoreLanes).
    mutable KvStoreLanes FStoreLanes;
};

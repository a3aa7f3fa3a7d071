#pragma once
// The engine's life in a host, from loading libServer.so to freeing it: the
// service, the interactive program and the test host each bring their
// engine up, start, stop and free it through this one object, so the order
// the engine needs is kept in one place:
//
//   Bind      the library loaded and its exports bound (freed when one is missing)
//   StartUp   _Create, the four host locks (_UseLock 0..3), _Initialise with
//             the settings file, _PurgeJobs mode 0 (the job numbers in use)
//   Start     _BuildDataBase, _ReorgDataBase or the purge of old jobs,
//             _Start, then _SndJob under hlWorkerWake
//   Stop      _Stop, repeated by the host until the engine agrees
//   Destroy   _Destroy
//   Free      _Destroy when not done yet, then the library; the locks outlive both
//
// Hosts differ in what the plans below say: the service mode, the day count
// of the job-number scan, a host's own check that it may run the engine,
// whether the job database is reorganised or old jobs purged before the
// start, the mail step, and whether the engine starts right after the
// start-up or on a command (the interactive program opens the job database
// first, takes its result as whether the engine is ready, and hands its
// locks over last).
//
// Owns the library, its bound exports and the host locks, which live as long
// as this object so that no engine thread can hold one that is gone. The
// start-up calls come from one host thread; Api() and Lock() from any
// thread once the engine is created. Without a bound library, or after
// Free, none of its operations calls the engine (Api() is then empty).

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "engine/EngineTypes.h"
#include "engine/export/ServerApi.h"
#include "platform/KvHostSink.h"
#include "platform/KvLibrary.h"

// The step at which a start-up or start ended, in the order the steps run.
enum class TStartFailure {
    None,
    // The library does not load, or lacks an export.
    Library,
    // _Create: the base folder or its settings cannot be used, or the host
    // may not run the engine on it.
    CannotRun,
    // _Initialise: the settings are not valid.
    Settings,
    // _PurgeJobs mode 0: the job numbers in use could not be marked.
    JobNumbers,
    // _BuildDataBase: the job database could not be opened or rebuilt.
    Database,
    // _ReorgDataBase.
    Reorganise,
    // _PurgeJobs modes 1 to 3 before a start.
    OldJobs,
    // _Start: the listener or a step did not start.
    Start,
};

// What a host's start-up does beyond the common order.
struct TStartUpPlan {
    std::string BaseDir;
    bool ServiceMode = true;
    std::string SettingsFile;
    // The retention of old jobs, given to the job-number scan.
    int KeepDays = 0;
    // Asked once the engine is created and holds its locks: false when this
    // host may not run it (the service: another service on the base folder).
    std::function<bool()> MayRun;
    // The engine starts later, on the host's command: the job database is
    // opened right after _Create and tells whether the engine is ready
    // (else TStartFailure::Database), the settings and the job numbers
    // follow whatever their results (the start command checks the settings
    // again), and the locks are handed over last.
    bool OnCommand = false;
};

// What a host's start does beyond the common order.
struct TStartPlan {
    // The job database is reorganised after it is opened.
    bool Reorganise = true;
    // Old jobs are purged after it is opened (no lock held: the engine is stopped).
    bool PurgeOldJobs = false;
    int KeepDays = 0;
    bool WithMail = false;
    // Runs just before _Start.
    std::function<void()> BeforeStart;
};

class TEngineStartUp {
public:
    TEngineStartUp() = default;
    ~TEngineStartUp() { Free(); }
    TEngineStartUp(const TEngineStartUp&) = delete;
    TEngineStartUp& operator=(const TEngineStartUp&) = delete;

    // Loads the library at Path and binds its exports; false (and the
    // library freed) when it does not load or lacks one. Without WithPipe,
    // _PipeDbRecords may be missing.
    bool Bind(const std::string& Path, bool WithPipe = true);
    bool Bound() const { return FBound; }
    const KvLibrary& Library() const { return FLib; }

    // _Create with Sink (which must outlive Free), then the rest of the
    // start-up as Plan says; the first step that failed. An engine that
    // cannot run stays created until Free, and gets no locks.
    TStartFailure StartUp(const KvHostSink& Sink, const TStartUpPlan& Plan);
    // _Create was called and the engine not yet freed.
    bool Created() const { return FCreated; }
    // _Create asked for the job database to be rebuilt, which Start does.
    bool RebuildPending() const { return FCreateResult == SrvCreateRebuildDb; }
    // The locks have been handed over and the engine not yet freed.
    bool LocksHandedOver() const { return FLocksHandedOver; }

    // The database, then what Plan adds, then _Start and the workers woken;
    // the first step that failed, after which the engine is not running.
    TStartFailure Start(const TStartPlan& Plan);
    // The purge of old jobs (_PurgeJobs modes 1 and 2, _PurgeDbRecords,
    // mode 3), each while the ones before succeeded; with HoldLocks (a
    // running engine) the database and job-number calls hold their locks.
    bool PurgeOldJobs(int KeepDays, bool HoldLocks);
    // _SndJob under hlWorkerWake.
    void WakeWorkers();

    // One _Stop: true once everything stopped (also without an engine).
    bool Stop();
    // The engine said that a worker sits in a call the process cannot leave
    // (ErrScriptCallLost): the host's sink tells it here, on any thread.
    void NoteLost() { FLost = true; }
    // Lost and not stopped since: the engine cannot stop, and is neither
    // destroyed nor its library freed (its code stays in use); the host ends
    // without its end.
    bool Held() const { return FLost && !FStopped; }
    // _Stop until the engine agrees, Pause between the attempts (none for an
    // engine that cannot run); then Free. False, the engine left as it is,
    // once it is Held.
    bool StopAndFree(std::chrono::milliseconds Pause);
    // _Destroy when the engine was created and is not Held; the library
    // stays loaded (a host whose own threads may still be ending frees it
    // later).
    void Destroy();
    // Destroy, then the library freed; nothing while the engine is Held.
    void Free();

    // The bound exports, for the calls of a running engine.
    const TServerApi& Api() const { return FApi; }
    // A host lock; the engine holds it once handed over.
    std::recursive_mutex& Lock(THostLock Which) { return FLocks[static_cast<size_t>(Which)]; }

private:
    void HandOverLocks();

    KvLibrary FLib;
    TServerApi FApi;
    bool FBound = false;
    bool FCreated = false;
    std::atomic<bool> FLost{false};
    std::atomic<bool> FStopped{false};
    bool FLocksHandedOver = false;
    int FCreateResult = SrvCreateCannotRun;
    std::array<std::recursive_mutex, HostLockCount> FLocks;
};

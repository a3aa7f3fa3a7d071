/*
 * Takes the engine from loading its library to freeing it again: Bind loads the library and binds
 * its exports, StartUp creates the engine and hands it the host locks, and Start opens the
 * database and starts the engine. Stop, Destroy and Free take it back down. FBound, FCreated and
 * FLocksHandedOver gate these steps, so a step called out of order returns a failure or does
 * nothing. While a lost call is noted and no stop has succeeded since, Destroy and Free leave both
 * the engine and its library in place.
 */
#include "service/EngineStartUp.h"

#include <thread>

bool TEngineStartUp::Bind(const std::string& Path, bool WithPipe) {
    FLib = KvOpenLibraryPath(Path);
    FBound = FLib.Loaded() && FApi.Bind(FLib, WithPipe);
    if (!FBound)
        FLib.Free();
    return FBound;
}

void TEngineStartUp::HandOverLocks() {
    for (int Index = 0; Index < HostLockCount; ++Index)
        FApi.UseLock(Index, &FLocks[static_cast<size_t>(Index)]);
    FLocksHandedOver = true;
}

TStartFailure TEngineStartUp::StartUp(const KvHostSink& Sink, const TStartUpPlan& Plan) {
    if (!FBound)
        return TStartFailure::Library;
    FCreateResult = FApi.Create(&Sink, Plan.BaseDir.c_str(), Plan.ServiceMode);
    // This is set even when the engine cannot run, so Destroy still calls _Destroy for it.
    FCreated = true;
    if (FCreateResult == SrvCreateCannotRun)
        return TStartFailure::CannotRun;
    if (Plan.OnCommand) {
        // The start command opens the database again and reads the
        // settings again; here only the database's result counts.
        const bool Ready = FApi.BuildDataBase() == SrvDone;
        FApi.Initialise(Plan.SettingsFile.c_str());
        FApi.PurgeJobs(Plan.KeepDays, 0);
        HandOverLocks();
        return Ready ? TStartFailure::None : TStartFailure::Database;
    }
    // The locks are handed over before MayRun is asked, so a host that is refused has still given
    // the engine its locks.
    HandOverLocks();
    if (Plan.MayRun && !Plan.MayRun())
        return TStartFailure::CannotRun;
    if (FApi.Initialise(Plan.SettingsFile.c_str()) != SrvDone)
        return TStartFailure::Settings;
    if (!FApi.PurgeJobs(Plan.KeepDays, 0))
        return TStartFailure::JobNumbers;
    return TStartFailure::None;
}

TStartFailure TEngineStartUp::Start(const TStartPlan& Plan) {
    if (!FCreated)
        return TStartFailure::CannotRun;
    // Clearing the stopped mark means that any lost call noted from here on makes the engine Held
    // again.
    FStopped = false;
    if (FApi.BuildDataBase() != SrvDone)
        return TStartFailure::Database;
    if (Plan.Reorganise && FApi.ReorgDataBase() != SrvOk)
        return TStartFailure::Reorganise;
    // The engine is stopped: no engine thread takes the locks meanwhile.
    if (Plan.PurgeOldJobs && !PurgeOldJobs(Plan.KeepDays, false))
        return TStartFailure::OldJobs;
    if (Plan.BeforeStart)
        Plan.BeforeStart();
    if (FApi.Start(Plan.WithMail) != SrvDone)
        return TStartFailure::Start;
    WakeWorkers();
    return TStartFailure::None;
}

bool TEngineStartUp::PurgeOldJobs(int KeepDays, bool HoldLocks) {
    if (!FCreated)
        return false;
    if (!FApi.PurgeJobs(KeepDays, 1) || !FApi.PurgeJobs(KeepDays, 2))
        return false;
    {
        // The lock is deferred and taken only with HoldLocks, which is for a running engine.
        std::unique_lock Held(Lock(hlJobsDatabase), std::defer_lock);
        if (HoldLocks)
            Held.lock();
        FApi.PurgeDbRecords();
    }
    std::unique_lock Held(Lock(hlJobNumbers), std::defer_lock);
    if (HoldLocks)
        Held.lock();
    return FApi.PurgeJobs(KeepDays, 3);
}

void TEngineStartUp::WakeWorkers() {
    // Before the hand-over, the engine does not hold hlWorkerWake, so no job is sent.
    if (!FLocksHandedOver)
        return;
    std::lock_guard Held(Lock(hlWorkerWake));
    FApi.SndJob();
}

bool TEngineStartUp::Stop() {
    const bool Stopped = !FCreated || FApi.Stop();
    // A stop that succeeds ends Held, so Destroy and Free can then proceed.
    FStopped = Stopped;
    return Stopped;
}

bool TEngineStartUp::StopAndFree(std::chrono::milliseconds Pause) {
    // An engine that cannot run never started: it is only destroyed.
    while (FCreateResult != SrvCreateCannotRun && !Stop()) {
        if (Held())
            return false;
        std::this_thread::sleep_for(Pause);
    }
    Free();
    return true;
}

void TEngineStartUp::Destroy() {
    // A worker that sits in a call would be waited for without end.
    if (Held())
        return;
    if (FCreated)
        FApi.Destroy();
    FCreated = false;
    FLocksHandedOver = false;
    // Resetting this makes RebuildPending false again.
    FCreateResult = SrvCreateCannotRun;
}

void TEngineStartUp::Free() {
    if (Held())
        return;
    Destroy();
    // The exports are cleared before the library is freed, so Api() is empty from here on.
    FApi = TServerApi();
    FBound = false;
    FLib.Free();
}

#pragma once
// The worker pool: up to three worker threads that run the processing steps.
//
// The steps have no threads of their own. A worker is woken with a kind that
// names the steps it runs (TWorkerKind); it runs each of them until they have
// no more work, then goes idle until it is woken again. When all three
// workers are busy, the steps of the wake-up are remembered in a pending set
// that the next worker to finish takes up before it goes idle, so a job that
// arrives while everyone is busy never waits for some unrelated later event.
//
// Threads: AcquireWorker is called with the host's hlWorkerWake held (the
// engine's WakeWorker, the host's _SndJob); the pool's own mutex orders it
// against the workers. FreeWorkers ends and joins every worker; it runs on
// the host's thread once no step is active. The execute function runs on the
// worker threads without any pool lock held, so it may wake further workers.

#include <semaphore.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/EngineTypes.h"

// The steps a kind runs, as a set.
enum TStepSet : unsigned {
    ssConversion = 1,
    ssKeep = 2,
    ssMail = 4,
};
unsigned StepsOfKind(TWorkerKind Kind);

class TWorkerPool;

// One worker thread. Steps is the set of steps of its current run.
class TAuxThread {
public:
    TWorkerKind Kind() const { return FKind; }
    unsigned Steps() const { return FSteps; }
    int Slot() const { return FSlot; }

    ~TAuxThread() { ::sem_destroy(&FWake); }
    TAuxThread(const TAuxThread&) = delete;
    TAuxThread& operator=(const TAuxThread&) = delete;

private:
    friend class TWorkerPool;
    TAuxThread(TWorkerPool& Pool, int Slot) : FPool(Pool), FSlot(Slot) { ::sem_init(&FWake, 0, 0); }
    void Execute();

    TWorkerPool& FPool;
    int FSlot;
    bool FIdle = false;                   // set by the worker under the pool lock before it waits
    std::atomic<bool> FTerminated{false}; // set by FreeWorkers under the pool lock
    TWorkerKind FKind = wkAllSteps;
    unsigned FSteps = 0;
    // Posted under the pool lock once the worker is no longer idle (its kind
    // and steps set) or is to end. The woken worker starts its steps without
    // the pool lock, which a wait on a condition would take back first.
    sem_t FWake;
    std::thread FThread;
};

class TWorkerPool {
public:
    static constexpr int SlotCount = 3;
    using TExecute = std::function<void(TAuxThread& Worker)>;

    explicit TWorkerPool(TExecute OnExecute);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Hands Kind to a free slot (starting a new worker in an empty slot, or
    // waking an idle one) and returns the slot, or -1 when all three are busy;
    // then the steps of Kind wait in the pending set.
    int AcquireWorker(TWorkerKind Kind);

    // Ends every worker (waking idle ones) and waits for their threads; the
    // slots are empty afterwards and the pending set is cleared.
    void FreeWorkers();

    // Workers that exist (busy or idle) and those of them that are idle.
    int WorkerCount() const;
    int IdleCount() const;
    unsigned Pending() const;

private:
    friend class TAuxThread;
    TExecute FOnExecute;
    mutable std::mutex FMutex;
    std::unique_ptr<TAuxThread> FSlots[SlotCount];
    unsigned FPending = 0;
};

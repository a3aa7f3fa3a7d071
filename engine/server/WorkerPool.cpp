#include "engine/server/WorkerPool.h"

#include <exception>
#include <string>

#include "platform/KvSyslog.h"

unsigned StepsOfKind(TWorkerKind Kind) {
    switch (Kind) {
    case wkConversion: return ssConversion;
    case wkKeepAndMail: return ssKeep | ssMail;
    case wkMailAfterKeep:
    case wkMailOnly: return ssMail;
    case wkAllSteps: return ssConversion | ssKeep | ssMail;
    }
    return 0;
}

void TAuxThread::Execute() {
    // A worker starts with its kind and steps set, and so does one woken
    // from idle: what was set before the wake needs no lock to be read.
    for (;;) {
        if (FTerminated)
            return;
        // The steps report their own failures; nothing may end the thread
        // while it holds a slot, and what still comes this far goes to the
        // system log.
        try {
            if (FPool.FOnExecute)
                FPool.FOnExecute(*this);
        } catch (const std::exception& Error) {
            KvSyslogWrite(KvLogLevel::Error,
                          std::string("A worker's run of the steps failed: ") + Error.what());
        } catch (...) {
            KvSyslogWrite(KvLogLevel::Error, "A worker's run of the steps failed.");
        }
        {
            std::lock_guard Lock(FPool.FMutex);
            if (FTerminated)
                return;
            // Steps whose wake-up found every worker busy are run now,
            // before this worker goes idle.
            if (FPool.FPending != 0) {
                FSteps = FPool.FPending;
                FPool.FPending = 0;
                continue;
            }
            FIdle = true;
        }
        while (::sem_wait(&FWake) != 0) {
        }
    }
}

TWorkerPool::TWorkerPool(TExecute OnExecute) : FOnExecute(std::move(OnExecute)) {}

TWorkerPool::~TWorkerPool() { FreeWorkers(); }

int TWorkerPool::AcquireWorker(TWorkerKind Kind) {
    std::lock_guard Lock(FMutex);
    for (int Slot = 0; Slot < SlotCount; ++Slot) {
        auto& Worker = FSlots[Slot];
        if (!Worker) {
            Worker.reset(new TAuxThread(*this, Slot));
            Worker->FKind = Kind;
            Worker->FSteps = StepsOfKind(Kind);
            Worker->FThread = std::thread([W = Worker.get()] { W->Execute(); });
            return Slot;
        }
        if (Worker->FIdle) {
            Worker->FKind = Kind;
            Worker->FSteps = StepsOfKind(Kind);
            Worker->FIdle = false;
            ::sem_post(&Worker->FWake);
            return Slot;
        }
    }
    FPending |= StepsOfKind(Kind);
    return -1;
}

void TWorkerPool::FreeWorkers() {
    // The workers leave their slots at once, so a wake-up that comes while
    // they end starts fresh workers instead of handing work to ending ones.
    std::unique_ptr<TAuxThread> Ending[SlotCount];
    {
        std::lock_guard Lock(FMutex);
        for (int Slot = 0; Slot < SlotCount; ++Slot) {
            if (!FSlots[Slot])
                continue;
            FSlots[Slot]->FTerminated = true;
            ::sem_post(&FSlots[Slot]->FWake);
            Ending[Slot] = std::move(FSlots[Slot]);
        }
        FPending = 0;
    }
    for (auto& Worker : Ending) {
        if (Worker && Worker->FThread.joinable())
            Worker->FThread.join();
    }
}

int TWorkerPool::WorkerCount() const {
    std::lock_guard Lock(FMutex);
    int Count = 0;
    for (const auto& Worker : FSlots)
        Count += Worker ? 1 : 0;
    return Count;
}

int TWorkerPool::IdleCount() const {
    std::lock_guard Lock(FMutex);
    int Count = 0;
    for (const auto& Worker : FSlots)
        Count += Worker && Worker->FIdle ? 1 : 0;
    return Count;
}

unsigned TWorkerPool::Pending() const {
    std::lock_guard Lock(FMutex);
    return FPending;
}

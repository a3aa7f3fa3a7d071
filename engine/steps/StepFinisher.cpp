/*
 * Runs posted end functions on at most Width worker threads, started on demand. Post blocks while
 * Width ends are running or waiting, and Drain waits until none are. FLock guards the shared
 * counts, the queue and FEnding; FWork wakes workers and FDone announces room or completion.
 */
#include "engine/steps/StepFinisher.h"

TStepFinisher::~TStepFinisher() {
    {
        std::lock_guard Lock(FLock);
        FEnding = true;
    }
    FWork.notify_all();
    for (std::thread& Thread : FThreads)
        Thread.join();
}

void TStepFinisher::Post(std::function<void()> End) {
    std::unique_lock Lock(FLock);
    // With Width 2, one end running and one waiting, Post blocks until one finishes.
    FDone.wait(Lock, [this] { return FRunning + int(FWaiting.size()) < Width; });
    FWaiting.push_back(std::move(End));
    // A thread is added only when none is idle and fewer than Width exist.
    if (FIdle == 0 && int(FThreads.size()) < Width)
        FThreads.emplace_back([this] { Execute(); });
    Lock.unlock();
    FWork.notify_one();
}

void TStepFinisher::Drain() {
    std::unique_lock Lock(FLock);
    FDone.wait(Lock, [this] { return FRunning == 0 && FWaiting.empty(); });
}

void TStepFinisher::Execute() {
    std::unique_lock Lock(FLock);
    for (;;) {
        ++FIdle;
        FWork.wait(Lock, [this] { return !FWaiting.empty() || FEnding; });
        --FIdle;
        // Ends still waiting run before the finisher ends.
        if (FWaiting.empty())
            return;
        std::function<void()> End = std::move(FWaiting.front());
        FWaiting.pop_front();
        ++FRunning;
        Lock.unlock();
        End();
        // The job (and its lock) goes before the end counts as run.
        End = nullptr;
        Lock.lock();
        --FRunning;
        FDone.notify_all();
    }
}

#include "platform/KvThreadPool.h"

KvThreadPool::KvThreadPool(int Width, std::chrono::milliseconds IdleLimit)
    : FWidth(Width < 1 ? 1 : Width), FIdleLimit(IdleLimit) {}

KvThreadPool::~KvThreadPool() {
    TThreads Ended;
    {
        std::unique_lock Lock(FLock);
        FEnding = true;
        FWork.notify_all();
        // Each thread runs what is still waiting, then moves itself to FEnded.
        FDone.wait(Lock, [this] { return FThreads.empty(); });
        Ended.splice(Ended.end(), FEnded);
    }
    for (std::thread& Thread : Ended)
        Thread.join();
}

void KvThreadPool::Post(std::function<void()> Work) {
    JoinEnded();
    std::unique_lock Lock(FLock);
    FDone.wait(Lock, [this] { return FRunning + int(FWaiting.size()) < FWidth; });
    if (FIdle <= int(FWaiting.size())) {
        // Every waiting thread has its piece already: this one needs a new
        // thread, started before the work is queued so that a failure to
        // start leaves nothing behind.
        FThreads.emplace_front();
        try {
            FThreads.front() = std::thread([this, Self = FThreads.begin()] { Execute(Self); });
        } catch (...) {
            FThreads.pop_front();
            throw;
        }
    }
    FWaiting.push_back(std::move(Work));
    Lock.unlock();
    FWork.notify_one();
}

void KvThreadPool::Drain() {
    std::unique_lock Lock(FLock);
    FDone.wait(Lock, [this] { return FRunning == 0 && FWaiting.empty(); });
}

void KvThreadPool::JoinEnded() {
    TThreads Ended;
    {
        std::lock_guard Lock(FLock);
        Ended.splice(Ended.end(), FEnded);
    }
    for (std::thread& Thread : Ended)
        if (Thread.joinable())
            Thread.join();
}

void KvThreadPool::Execute(TThreads::iterator Self) {
    std::unique_lock Lock(FLock);
    for (;;) {
        ++FIdle;
        const bool HasWork =
            FWork.wait_for(Lock, FIdleLimit, [this] { return !FWaiting.empty() || FEnding; });
        --FIdle;
        // Work still waiting runs before the pool ends.
        if (!HasWork || FWaiting.empty())
            break;
        std::function<void()> Work = std::move(FWaiting.front());
        FWaiting.pop_front();
        ++FRunning;
        Lock.unlock();
        Work();
        // What the work holds goes before it counts as run.
        Work = nullptr;
        Lock.lock();
        --FRunning;
        FDone.notify_all();
    }
    FEnded.splice(FEnded.end(), FThreads, Self);
    FDone.notify_all();
}

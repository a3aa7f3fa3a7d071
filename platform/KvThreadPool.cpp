#include "platform/KvThreadPool.h"

#include <cerrno>
#include <ctime>

#include <algorithm>

bool KvThreadPool::TWorker::Wait(std::chrono::milliseconds Limit) {
    if (Limit.count() <= 0) {
        while (::sem_wait(&Wake) != 0) {
        }
        return true;
    }
    timespec Until{};
    ::clock_gettime(CLOCK_MONOTONIC, &Until);
    const auto Ms = Limit.count();
    Until.tv_sec += static_cast<time_t>(Ms / 1000);
    Until.tv_nsec += static_cast<long>(Ms % 1000) * 1000000L;
    if (Until.tv_nsec >= 1000000000L) {
        ++Until.tv_sec;
        Until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (::sem_clockwait(&Wake, CLOCK_MONOTONIC, &Until) == 0)
            return true;
        if (errno == ETIMEDOUT)
            return false;
    }
}

KvThreadPool::KvThreadPool(int Width, std::chrono::milliseconds IdleLimit)
    : FWidth(Width < 1 ? 1 : Width),
      FIdleLimit(IdleLimit.count() < 1 ? std::chrono::milliseconds(1) : IdleLimit) {}

KvThreadPool::~KvThreadPool() {
    TWorkers Ended;
    {
        std::unique_lock Lock(FLock);
        FEnding = true;
        // An idle thread woken without work ends; one at work ends after it.
        for (TWorker* W : FIdle)
            ::sem_post(&W->Wake);
        FIdle.clear();
        FDone.wait(Lock, [this] { return FWorkers.empty(); });
        Ended.splice(Ended.end(), FEnded);
    }
    for (TWorker& W : Ended)
        W.Thread.join();
}

void KvThreadPool::Post(std::function<void()> Work) {
    JoinEnded();
    std::unique_lock Lock(FLock);
    FDone.wait(Lock, [this] { return FRunning < FWidth; });
    if (!FIdle.empty()) {
        TWorker* W = FIdle.back();
        FIdle.pop_back();
        W->Work = std::move(Work);
        ++FRunning;
        Lock.unlock();
        ::sem_post(&W->Wake);
        return;
    }
    // No thread waits: a new one starts with the work, and a failure to
    // start leaves nothing behind.
    FWorkers.emplace_front();
    FWorkers.front().Work = std::move(Work);
    try {
        FWorkers.front().Thread = std::thread([this, Self = FWorkers.begin()] { Execute(Self); });
    } catch (...) {
        FWorkers.pop_front();
        throw;
    }
    ++FRunning;
}

void KvThreadPool::Drain() {
    std::unique_lock Lock(FLock);
    FDone.wait(Lock, [this] { return FRunning == 0; });
}

void KvThreadPool::JoinEnded() {
    TWorkers Ended;
    {
        std::lock_guard Lock(FLock);
        Ended.splice(Ended.end(), FEnded);
    }
    for (TWorker& W : Ended)
        if (W.Thread.joinable())
            W.Thread.join();
}

bool KvThreadPool::AwaitWork(TWorker& W, std::unique_lock<std::mutex>& Lock) {
    FIdle.push_back(&W);
    Lock.unlock();
    if (!W.Wait(FIdleLimit)) {
        Lock.lock();
        if (const auto It = std::find(FIdle.begin(), FIdle.end(), &W); It != FIdle.end()) {
            FIdle.erase(It);
            return false;
        }
        // Work, or the end, was handed over as the wait ran out: its wake
        // is posted already or follows at once.
        Lock.unlock();
        W.Wait(std::chrono::milliseconds(0));
    }
    if (W.Work)
        return true;
    Lock.lock();
    return false;
}

void KvThreadPool::Execute(TWorkers::iterator Self) {
    TWorker& W = *Self;
    for (;;) {
        W.Work();
        // What the work holds goes before it counts as run.
        W.Work = nullptr;
        std::unique_lock Lock(FLock);
        --FRunning;
        FDone.notify_all();
        if (!FEnding && AwaitWork(W, Lock))
            continue;
        FEnded.splice(FEnded.end(), FWorkers, Self);
        FDone.notify_all();
        return;
    }
}

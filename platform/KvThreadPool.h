#pragma once
// KvThreadPool: runs posted work on threads that it keeps for the next work.
//
// Up to Width pieces of work run at once, each on its own thread; Post waits
// while Width are under way or waiting. A thread that has run its work waits
// for the next; one that has waited IdleLimit with nothing to do ends (it is
// joined by a later Post or the destructor), so a burst leaves no crowd of
// idle threads behind. Starting a thread costs far more than handing work to
// one that waits: a new thread's stack is mapped and faulted in, and an
// ended thread's stack is unmapped again, which interrupts every processor
// the process runs on to flush its address translations.
//
// Threads: Post and Drain from any thread; the work runs on the pool's
// threads, and must not throw. The destructor runs what is still waiting,
// then joins every thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class KvThreadPool {
public:
    explicit KvThreadPool(int Width, std::chrono::milliseconds IdleLimit = std::chrono::seconds(30));
    ~KvThreadPool();
    KvThreadPool(const KvThreadPool&) = delete;
    KvThreadPool& operator=(const KvThreadPool&) = delete;

    // Runs Work on a thread of the pool; waits first while Width pieces are
    // under way or waiting. Throws std::system_error, with Work not taken,
    // when no thread can be started for it.
    void Post(std::function<void()> Work);
    // Returns once every piece posted so far has run.
    void Drain();

private:
    using TThreads = std::list<std::thread>;
    void Execute(TThreads::iterator Self);
    void JoinEnded();

    const int FWidth;
    const std::chrono::milliseconds FIdleLimit;
    std::mutex FLock;
    std::condition_variable FWork; // work is waiting, or the pool ends
    std::condition_variable FDone; // a piece of work has run
    std::deque<std::function<void()>> FWaiting;
    int FRunning = 0; // pieces being run
    int FIdle = 0;    // threads waiting for work
    bool FEnding = false;
    TThreads FThreads;
    TThreads FEnded; // threads that have left Execute, to be joined
};

#pragma once
// KvThreadPool: runs posted work on threads that it keeps for the next work.
//
// Up to Width pieces of work run at once, each on its own thread; Post waits
// while Width are under way. A thread that has run its work waits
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

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class KvThreadPool {
public:
    explicit KvThreadPool(int Width, std::chrono::milliseconds IdleLimit = std::chrono::seconds(30));
    ~KvThreadPool();
    KvThreadPool(const KvThreadPool&) = delete;
    KvThreadPool& operator=(const KvThreadPool&) = delete;

    // Runs Work on a thread of the pool; waits first while Width pieces are
    // under way. Throws std::system_error, with Work not taken, when no
    // thread can be started for it.
    void Post(std::function<void()> Work);
    // Returns once every piece posted so far has run.
    void Drain();

private:
    // A thread and the work handed to it. An idle thread waits on its own
    // semaphore, with no lock of the pool held: the work is handed over with
    // one wake and taken without the pool's lock, where a wait on a shared
    // condition came back holding the lock and woke its next waiter in vain.
    struct TWorker {
        TWorker() { ::sem_init(&Wake, 0, 0); }
        ~TWorker() { ::sem_destroy(&Wake); }
        TWorker(const TWorker&) = delete;
        TWorker& operator=(const TWorker&) = delete;
        // Waits for a wake, at most Limit when Limit is not zero; false when
        // the limit passed.
        bool Wait(std::chrono::milliseconds Limit);
        std::thread Thread;
        sem_t Wake;                 // posted once Work is set, or at the pool's end
        std::function<void()> Work; // empty at the pool's end
    };
    using TWorkers = std::list<TWorker>;
    void Execute(TWorkers::iterator Self);
    // Waits idle for W's next work, from and with Lock held; true (Lock
    // released) when work came, false (Lock held) at the end or the idle limit.
    bool AwaitWork(TWorker& W, std::unique_lock<std::mutex>& Lock);
    void JoinEnded();

    const int FWidth;
    const std::chrono::milliseconds FIdleLimit;
    std::mutex FLock;
    std::condition_variable FDone; // a piece of work has run
    int FRunning = 0;              // pieces handed to a thread and not yet run
    bool FEnding = false;
    std::vector<TWorker*> FIdle; // waiting for work, the last one to wait at the back
    TWorkers FWorkers;
    TWorkers FEnded; // threads that have left Execute, to be joined
};

#pragma once
// TStepFinisher: the threads that end a step's jobs while the step works on
// the next ones.
//
// The end of a converted job is mostly waiting on the disk: its control file
// is synced, its LPD data deleted, its files moved on and its record stored.
// A step hands that end here and goes on. Up to Width ends run at once, each
// on its own thread, so that their syncs reach the disk together instead of
// one after the other; a step with Width ends under way waits in Post for
// one of them. The ends of different jobs touch only their own job's files
// and the shared services, which take their own locks; they may finish in
// any order. Drain waits for every end: a step drains its finisher before it
// leaves a pass over its queue, so a pass never meets a job whose end is
// still to come, and nothing runs once the step is idle.
//
// Threads: Post and Drain are called by the step's worker; the ends run on
// the finisher's threads, started as they are needed and joined by the
// destructor. An end must not throw (the step wraps its own).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TStepFinisher {
public:
    static constexpr int Width = 4;

    TStepFinisher() = default;
    ~TStepFinisher();
    TStepFinisher(const TStepFinisher&) = delete;
    TStepFinisher& operator=(const TStepFinisher&) = delete;

    // Runs End on a finisher thread; waits first while Width ends are under way.
    void Post(std::function<void()> End);
    // Returns once every posted end has run.
    void Drain();

private:
    void Execute();

    std::mutex FLock;
    std::condition_variable FWork;  // an end is waiting, or the finisher ends
    std::condition_variable FDone;  // an end has run
    std::deque<std::function<void()>> FWaiting;
    int FRunning = 0;  // ends being run
    int FIdle = 0;     // threads waiting for an end
    bool FEnding = false;
    std::vector<std::thread> FThreads;
};

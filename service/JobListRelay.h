#pragma once
// The job lists the service writes to its monitors (command "R").
//
// The engine writes the job database's records, each one message, and the
// end of the list into a connection of the service's own (Write: the
// engine's _PipeDbRecords under the database's lock), which the list thread
// reads as fast as they come. The thread then writes that list to every
// monitor waiting for one, side by side and without the lock. A monitor
// whose connection takes nothing for PipeSendTimeoutMs does not read: its
// list ends there. So a monitor that never reads holds neither the database
// nor the other monitors' lists, and however many ask at once, one list is
// held in memory. A monitor that asks while a list is being read or written
// waits for the next one, read after it asked: no list is older than the
// request it answers.
//
// Threads: Send from the monitors' sender threads, each waiting for its
// list; the list thread reads and writes; Shutdown from the owner, before
// the engine goes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TJobListRelay {
public:
    // Writes the job list into Socket; false when it was cut short.
    using TWrite = std::function<bool(int Socket)>;

    explicit TJobListRelay(TWrite Write);
    ~TJobListRelay();
    TJobListRelay(const TJobListRelay&) = delete;
    TJobListRelay& operator=(const TJobListRelay&) = delete;

    // Writes the list to the monitor's connection Socket: the result of the
    // engine's Write (true: the whole list), or nullopt when the monitor did
    // not take it (it does not read, its connection failed, it took longer
    // than ListLimit, or the relay has shut down).
    std::optional<bool> Send(int Socket);
    // Ends the list thread within the send time-out: a list under way is
    // left unfinished, and the monitors still taking or waiting for a list
    // get none (nullopt).
    void Shutdown();

    // Longest time a list may take to reach its monitors, as the engine
    // gives itself to read it.
    static constexpr std::chrono::minutes ListLimit{2};

private:
    struct TRequest {
        int Socket;
        std::optional<bool> Result;
        bool Done = false;
    };
    // One list as the engine wrote it.
    struct TList {
        std::vector<std::string> Records;
        bool Ended = false; // the end of the list came
        bool Whole = false; // the engine's result
    };
    void Run();
    TList Read();
    // Writes List to every monitor of Batch, finishing each as it is through
    // and taking it out of Batch.
    void Relay(const TList& List, std::vector<TRequest*>& Batch);
    // Gives Request its Result: its monitor goes on.
    void Finish(TRequest& Request, std::optional<bool> Result);

    TWrite FWrite;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TRequest*> FWaiting; // asked since the list under way was read
    bool FClosing = false;
    std::thread FThread; // last: it runs on the members above
};

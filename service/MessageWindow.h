#pragma once
// The service's message thread: the one thread on which engine messages,
// monitor commands, stop attempts and the mail switch are carried out, one
// message at a time, in the order they arrive.
//
// Send waits until the handler has dealt with the message (from the message
// thread itself it calls the handler at once, so a handler may send to its
// own thread); Post queues and returns. A handler that has copied what it
// needs may call Reply to let the sender go on before the slow work is done.
// After Quit the thread ends once the queue is empty; later messages are
// dropped (a Send to a stopped thread returns at once). Handler exceptions
// are swallowed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TMessageWindow {
public:
    using THandler = std::function<void(unsigned Msg, intptr_t W, intptr_t L)>;

    explicit TMessageWindow(THandler Handler);
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    void Send(unsigned Msg, intptr_t W, intptr_t L);
    void Post(unsigned Msg, intptr_t W, intptr_t L);
    // Frees the sender of the message being handled (nothing for a post).
    void Reply();
    bool OnWindowThread() const { return std::this_thread::get_id() == FThread.get_id(); }
    // Lets the queue run empty, then ends the thread and waits for it.
    void Quit();

private:
    struct TItem {
        unsigned Msg;
        intptr_t W;
        intptr_t L;
        std::shared_ptr<bool> Done; // set for a send
    };
    void Run();

    THandler FHandler;
    std::mutex FGuard;
    std::condition_variable FWake;
    std::condition_variable FDone;
    std::deque<TItem> FQueue;
    std::shared_ptr<bool> FCurrent;
    bool FQuit = false;
    bool FEnded = false;
    std::thread FThread;
};

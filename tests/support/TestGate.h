#pragma once
// A gate that work running on other threads waits at until the test opens
// it, so that a test can hold work where it wants it and count who waits.

#include <condition_variable>
#include <mutex>

struct TGate {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Open = false;
    int Waiting = 0;
    void Pass() {
        std::unique_lock L(Lock);
        ++Waiting;
        Changed.notify_all();
        Changed.wait(L, [this] { return Open; });
    }
    void WaitForWaiting(int N) {
        std::unique_lock L(Lock);
        Changed.wait(L, [&] { return Waiting >= N; });
    }
    void Release() {
        std::lock_guard L(Lock);
        Open = true;
        Changed.notify_all();
    }
};

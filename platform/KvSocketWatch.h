#pragma once
// A watch that ends a connection when its exchange has run out of time, or
// when its owner gives it up from another thread. Once it fires it ends
// both directions of the socket (shutdown): a wait, read or write on it
// returns at once, whichever library makes it and however the peer trickles
// its bytes (a peer that sends one byte a second never lets a wait for
// silence end). It keeps a copy of the socket's descriptor, so it never
// ends a descriptor its owner has closed and the system has handed to
// another file meanwhile.
//
// One thread per watch waits for the deadline. A cancel flag (an int set to
// non-zero from any thread, as libcups takes it) is looked at every tenth
// of a second and fires the watch too.
//
// Threads: Watch, ArmUntil and Disarm on the owner's thread; Cut, Fired and
// Expired from any.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class KvSocketWatch {
public:
    using TClock = std::chrono::steady_clock;

    // Cancel may be null; it must outlive the watch.
    explicit KvSocketWatch(const int* Cancel = nullptr);
    ~KvSocketWatch();
    KvSocketWatch(const KvSocketWatch&) = delete;
    KvSocketWatch& operator=(const KvSocketWatch&) = delete;

    // Watches Socket (a copy of it) from now on, in place of the one watched
    // before; -1: none. A watch that has fired ends the new one at once.
    void Watch(int Socket);
    // Fires at Deadline, in place of an earlier deadline.
    void ArmUntil(TClock::time_point Deadline);
    // No deadline; the cancel flag still counts.
    void Disarm();
    // Fires now.
    void Cut();
    // The watch has ended the connection: at its deadline, on the cancel or
    // by Cut.
    bool Fired() const;
    // ... at its deadline.
    bool Expired() const;

private:
    void Run();
    // Under FGuard.
    void FireLocked(bool ByDeadline);
    bool CancelSet() const;

    const int* FCancel;
    mutable std::mutex FGuard;
    std::condition_variable FWake;
    int FSocket = -1; // our copy
    std::optional<TClock::time_point> FDeadline;
    bool FFired = false;
    bool FExpired = false;
    bool FQuit = false;
    std::thread FThread;
};

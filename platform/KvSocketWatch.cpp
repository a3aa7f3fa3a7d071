/*
 * Runs one background thread that cuts a watched socket by shutting it down when a deadline
 * passes, when the cancel flag becomes nonzero, or when Cut is called. All state is guarded by
 * FGuard. Watch keeps the watch's own duplicate of the caller's descriptor, and ArmUntil and
 * Disarm set or clear the deadline. Once fired, the watch stays fired, and Fired and Expired tell
 * what happened. The destructor stops and joins the thread before it closes the duplicate.
 */
#include "platform/KvSocketWatch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How often the cancel flag is looked at.
constexpr std::chrono::milliseconds CancelLook{100};
} // namespace

KvSocketWatch::KvSocketWatch(const int* Cancel) : FCancel(Cancel) {
    FThread = std::thread([this] { Run(); });
}

KvSocketWatch::~KvSocketWatch() {
    {
        std::lock_guard Lock(FGuard);
        FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
    if (FSocket >= 0)
        ::close(FSocket);
}

bool KvSocketWatch::CancelSet() const { return FCancel && __atomic_load_n(FCancel, __ATOMIC_SEQ_CST) != 0; }

void KvSocketWatch::Watch(int Socket) {
    std::lock_guard Lock(FGuard);
    if (FSocket >= 0)
        ::close(FSocket);
    // The duplicate is numbered 3 or above; shutting it down ends the connection for the caller's
    // descriptor too, while closing it leaves the caller's descriptor open.
    FSocket = Socket >= 0 ? ::fcntl(Socket, F_DUPFD_CLOEXEC, 3) : -1;
    // A watch that has already fired cuts a newly watched socket at once.
    if (FFired && FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

void KvSocketWatch::ArmUntil(TClock::time_point Deadline) {
    {
        std::lock_guard Lock(FGuard);
        FDeadline = Deadline;
    }
    FWake.notify_all();
}

void KvSocketWatch::Disarm() {
    std::lock_guard Lock(FGuard);
    FDeadline.reset();
}

void KvSocketWatch::Cut() {
    std::lock_guard Lock(FGuard);
    FireLocked(false);
}

bool KvSocketWatch::Fired() const {
    std::lock_guard Lock(FGuard);
    return FFired;
}

bool KvSocketWatch::Expired() const {
    std::lock_guard Lock(FGuard);
    return FExpired;
}

void KvSocketWatch::FireLocked(bool ByDeadline) {
    // Only the first cause is recorded, so a deadline passing after a Cut does not mark the watch
    // expired.
    if (!FFired)
        FExpired = ByDeadline;
    FFired = true;
    FDeadline.reset();
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

void KvSocketWatch::Run() {
    std::unique_lock Lock(FGuard);
    while (!FQuit) {
        if (!FFired && CancelSet()) {
            FireLocked(false);
            continue;
        }
        if (!FFired && FDeadline && TClock::now() >= *FDeadline) {
            FireLocked(true);
            continue;
        }
        // Without a cancel flag only the deadline or the end wakes the watch.
        std::optional<TClock::time_point> Until = FFired ? std::nullopt : FDeadline;
        // Nothing signals a change of the cancel flag, so when one is given the thread wakes at
        // least every 100 ms to look at it.
        if (FCancel && !FFired)
            Until = Until ? std::min(*Until, TClock::now() + CancelLook) : TClock::now() + CancelLook;
        if (Until)
            FWake.wait_until(Lock, *Until);
        else
            FWake.wait(Lock);
    }
}

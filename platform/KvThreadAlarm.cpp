#include "platform/KvThreadAlarm.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Alarms that can be armed at once; one more stays inert (its work then
// meets only its own checks).
constexpr unsigned SlotCount = 64;
// The signal's value: the slot, and the slot's use, so that a signal still
// pending for an alarm that has gone finds a later use of its slot unlike it.
constexpr unsigned UseLimit = 1U << 24;

int AlarmSignal() { return SIGRTMIN + 4; }

// What the signal handler reads: written before a slot's use is published.
struct TSlotAction {
    std::atomic<unsigned> Use{0};
    std::atomic<KvThreadAlarm::TAction> Action{nullptr};
    std::atomic<void*> Context{nullptr};
};
TSlotAction Actions[SlotCount];

void OnAlarm(int, siginfo_t* Info, void*) {
    const int Saved = errno;
    const auto Value = static_cast<unsigned>(Info->si_value.sival_int);
    TSlotAction& Slot = Actions[Value % SlotCount];
    if (Slot.Use.load() == Value / SlotCount) {
        if (const KvThreadAlarm::TAction Action = Slot.Action.load())
            Action(Slot.Context.load());
    }
    errno = Saved;
}

class TWatchdog {
public:
    TWatchdog() {
        struct sigaction Handler {};
        Handler.sa_sigaction = OnAlarm;
        Handler.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&Handler.sa_mask);
        ::sigaction(AlarmSignal(), &Handler, nullptr);
    }
    ~TWatchdog() {
        {
            std::lock_guard Lock(FGuard);
            FEnding = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
        // The handler goes with the code that holds it (a library unloaded):
        // a signal still on its way is dropped.
        struct sigaction Ignore {};
        Ignore.sa_handler = SIG_IGN;
        ::sigaction(AlarmSignal(), &Ignore, nullptr);
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

    int Take(KvThreadAlarm::TAction Action, void* Context) {
        std::lock_guard Lock(FGuard);
        for (unsigned Slot = 0; Slot < SlotCount; ++Slot) {
            if (FSlots[Slot].Used)
                continue;
            FSlots[Slot] = {true, ::pthread_self(), std::nullopt};
            Actions[Slot].Action = Action;
            Actions[Slot].Context = Context;
            Actions[Slot].Use = (Actions[Slot].Use + 1) % UseLimit;
            return static_cast<int>(Slot);
        }
        return -1;
    }

    void Release(int Slot) {
        std::lock_guard Lock(FGuard);
        // A signal sent for this use and not yet handled finds another use.
        Actions[Slot].Use = (Actions[Slot].Use + 1) % UseLimit;
        Actions[Slot].Action = nullptr;
        FSlots[Slot] = {};
    }

    // The watchdog is woken only when it would look too late: alarms armed
    // one after another find it waiting for an earlier alarm's deadline,
    // which comes first, so that arming one costs no system call.
    void RingAt(int Slot, KvThreadAlarm::TClock::time_point Deadline) {
        bool Wake = false;
        {
            std::lock_guard Lock(FGuard);
            FSlots[Slot].Deadline = Deadline;
            if (!FThread.joinable())
                FThread = std::thread([this] { Watch(); });
            else
                Wake = !FWaitsUntil || Deadline < *FWaitsUntil;
        }
        if (Wake)
            FChanged.notify_all();
    }

    void Ring(int Slot) {
        std::lock_guard Lock(FGuard);
        Send(static_cast<unsigned>(Slot));
    }

    void RingAll() {
        std::lock_guard Lock(FGuard);
        for (unsigned Slot = 0; Slot < SlotCount; ++Slot)
            if (FSlots[Slot].Used)
                Send(Slot);
    }

private:
    struct TSlot {
        bool Used = false;
        pthread_t Thread{};
        std::optional<KvThreadAlarm::TClock::time_point> Deadline;
    };

    // Under FGuard: a used slot's thread lives, as its alarm does.
    void Send(unsigned Slot) {
        sigval Value{};
        Value.sival_int = static_cast<int>(Slot + SlotCount * Actions[Slot].Use.load());
        ::pthread_sigqueue(FSlots[Slot].Thread, AlarmSignal(), Value);
    }

    void Watch() {
        std::unique_lock Lock(FGuard);
        while (!FEnding) {
            const auto Now = KvThreadAlarm::TClock::now();
            std::optional<KvThreadAlarm::TClock::time_point> Next;
            for (unsigned Slot = 0; Slot < SlotCount; ++Slot) {
                auto& Deadline = FSlots[Slot].Deadline;
                if (!FSlots[Slot].Used || !Deadline)
                    continue;
                if (*Deadline <= Now) {
                    Send(Slot);
                    Deadline.reset();
                } else {
                    Next = Next ? std::min(*Next, *Deadline) : *Deadline;
                }
            }
            FWaitsUntil = Next;
            if (Next)
                FChanged.wait_until(Lock, *Next);
            else
                FChanged.wait(Lock);
        }
    }

    std::mutex FGuard;
    std::condition_variable FChanged;
    TSlot FSlots[SlotCount];
    // When the watchdog looks next by itself; none: only when woken.
    std::optional<KvThreadAlarm::TClock::time_point> FWaitsUntil;
    bool FEnding = false;
    std::thread FThread;
};

TWatchdog& Watchdog() {
    static TWatchdog Instance;
    return Instance;
}

} // namespace

KvThreadAlarm::KvThreadAlarm(TAction Action, void* Context) : FSlot(Watchdog().Take(Action, Context)) {}

KvThreadAlarm::~KvThreadAlarm() {
    if (FSlot >= 0)
        Watchdog().Release(FSlot);
}

void KvThreadAlarm::RingAt(TClock::time_point Deadline) {
    if (FSlot >= 0)
        Watchdog().RingAt(FSlot, Deadline);
}

void KvThreadAlarm::Ring() {
    if (FSlot >= 0)
        Watchdog().Ring(FSlot);
}

void KvThreadAlarm::RingAll() { Watchdog().RingAll(); }

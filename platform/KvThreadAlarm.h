#pragma once
// An alarm for work on one thread that must end at a deadline or on request,
// where the work can sit in a long call that looks at no clock (a loop of a
// few interpreter steps around calls on huge texts). When the deadline
// passes, or Ring is called from any thread, the watched thread is
// interrupted by a signal wherever it is and runs the alarm's Action there,
// in the signal handler: Action may only do what is safe in one (set a
// flag, lua_sethook). The call the thread was in goes on afterwards (the
// signal restarts what the system restarts).
//
// One watchdog thread of the process serves every alarm. An alarm belongs
// to the thread that made it and is destroyed there; its Context must live
// as long as the alarm.

#include <chrono>

class KvThreadAlarm {
public:
    using TAction = void (*)(void* Context);
    using TClock = std::chrono::steady_clock;

    // Watches the calling thread; it rings only once given a deadline or rung.
    KvThreadAlarm(TAction Action, void* Context);
    ~KvThreadAlarm();
    KvThreadAlarm(const KvThreadAlarm&) = delete;
    KvThreadAlarm& operator=(const KvThreadAlarm&) = delete;

    // Rings once Deadline has passed (in place of an earlier deadline). Any thread.
    void RingAt(TClock::time_point Deadline);
    // Rings now. Any thread.
    void Ring();
    // Rings every alarm of the process now. Any thread.
    static void RingAll();

private:
    int FSlot;
};

#include "print/PrintServer.h"

#include <fmt/format.h>

#include "platform/KvClock.h"

TPrintServer::~TPrintServer() {
    Abort();
    EndWatch();
}

TPrintResult TPrintServer::Print(std::string_view PdfPath, std::string_view Printer, int Copies,
                                 std::string_view Params, std::string_view Title, int TimeoutSeconds) {
    {
        std::lock_guard Lock(FGuard);
        if (Copies < 1)
            return {};
        if (FStopped) {
            TPrintResult R;
            R.Error = TPrintError::ServerNotAnswering;
            R.Cancelled = true;
            return R;
        }
        if (FMarked)
            return PrintNotTried(Printer, Copies, FMarkedBound, FMarkedAt);
    }
    TPrintResult R = PdfPrint(PdfPath, Printer, Copies, Params, Title, {TimeoutSeconds, &FCancel});
    if (R.NotAnswered)
        Mark(TimeoutSeconds);
    return R;
}

void TPrintServer::Mark(int TimeoutSeconds) {
    {
        std::lock_guard Lock(FGuard);
        const KvDateTime Now = KvNow();
        FMarked = true;
        FMarkedAt = fmt::format("{:02}:{:02}:{:02}", Now.Hour, Now.Minute, Now.Second);
        FMarkedBound = TimeoutSeconds;
        if (FWatching || FStopped)
            return;
        FWatching = true;
    }
    // A watch that has ended is waited for before the next begins.
    if (FWatch.joinable())
        FWatch.join();
    FWatch = std::thread([this, TimeoutSeconds] { Watch(TimeoutSeconds); });
}

void TPrintServer::Watch(int TimeoutSeconds) {
    std::unique_lock Lock(FGuard);
    while (!FStopped) {
        FWake.wait_for(Lock, WatchPause, [this] { return FStopped; });
        if (FStopped)
            break;
        Lock.unlock();
        const bool Answers = PrintServerAnswers({TimeoutSeconds, &FCancel});
        Lock.lock();
        if (Answers) {
            FMarked = false;
            break;
        }
    }
    FWatching = false;
}

void TPrintServer::Abort() {
    std::lock_guard Lock(FGuard);
    FStopped = true;
    __atomic_store_n(&FCancel, 1, __ATOMIC_SEQ_CST);
    FWake.notify_all();
}

void TPrintServer::Resume() {
    Abort();
    EndWatch();
    std::lock_guard Lock(FGuard);
    FStopped = false;
    FMarked = false;
    __atomic_store_n(&FCancel, 0, __ATOMIC_SEQ_CST);
}

void TPrintServer::EndWatch() {
    if (FWatch.joinable())
        FWatch.join();
}

bool TPrintServer::Marked() const {
    std::lock_guard Lock(FGuard);
    return FMarked;
}

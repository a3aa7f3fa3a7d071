#include "service/MessageWindow.h"

#include <exception>

#include <fmt/format.h>

#include "platform/KvSyslog.h"

namespace {

// A handler that fails leaves its message unhandled: the window goes on with
// the next one, and the system log says which one failed and why.
void HandleLogged(const TMessageWindow::THandler& Handler, unsigned Msg, intptr_t W, intptr_t L) {
    try {
        Handler(Msg, W, L);
    } catch (const std::exception& Error) {
        KvSyslogWrite(KvLogLevel::Error,
                      fmt::format("The message {} was not handled: {}", Msg, Error.what()));
    } catch (...) {
        KvSyslogWrite(KvLogLevel::Error, fmt::format("The message {} was not handled.", Msg));
    }
}

} // namespace

TMessageWindow::TMessageWindow(THandler Handler) : FHandler(std::move(Handler)) {
    FThread = std::thread([this] { Run(); });
}

TMessageWindow::~TMessageWindow() { Quit(); }

void TMessageWindow::Send(unsigned Msg, intptr_t W, intptr_t L) {
    if (OnWindowThread()) {
        // A message sent from inside a handler must not free the sender of
        // the message being handled.
        std::shared_ptr<bool> Outer;
        {
            std::lock_guard Lock(FGuard);
            Outer = std::move(FCurrent);
        }
        HandleLogged(FHandler, Msg, W, L);
        std::lock_guard Lock(FGuard);
        FCurrent = std::move(Outer);
        return;
    }
    auto Done = std::make_shared<bool>(false);
    std::unique_lock Lock(FGuard);
    if (FQuit || FEnded)
        return;
    FQueue.push_back({Msg, W, L, Done});
    FWake.notify_one();
    FDone.wait(Lock, [&] { return *Done; });
}

void TMessageWindow::Post(unsigned Msg, intptr_t W, intptr_t L) {
    std::lock_guard Lock(FGuard);
    if (FQuit || FEnded)
        return;
    FQueue.push_back({Msg, W, L, nullptr});
    FWake.notify_one();
}

void TMessageWindow::Reply() {
    std::lock_guard Lock(FGuard);
    if (FCurrent) {
        *FCurrent = true;
        FCurrent.reset();
        FDone.notify_all();
    }
}

void TMessageWindow::Quit() {
    {
        std::lock_guard Lock(FGuard);
        FQuit = true;
        FWake.notify_one();
    }
    if (FThread.joinable() && !OnWindowThread())
        FThread.join();
}

void TMessageWindow::Run() {
    for (;;) {
        TItem Item;
        {
            std::unique_lock Lock(FGuard);
            FWake.wait(Lock, [&] { return FQuit || !FQueue.empty(); });
            if (FQueue.empty()) {
                FEnded = true;
                return;
            }
            Item = FQueue.front();
            FQueue.pop_front();
            FCurrent = Item.Done;
        }
        HandleLogged(FHandler, Item.Msg, Item.W, Item.L);
        Reply();
    }
}

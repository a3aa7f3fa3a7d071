#include "service/PipeControl.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/KvSocket.h"
#include "service/MessageWindow.h"

namespace {
// A command is one message sent right after connecting.
constexpr int CommandReceiveTimeoutMs = 2000;
// Connections that may wait for their command at once.
constexpr size_t MaxWaitingClients = 256;
} // namespace

TThreadPipeControl::TThreadPipeControl(TMessageWindow& Window, unsigned Message, char RequestLetter,
                                       const std::string& SocketPath)
    : FWindow(Window), FMessage(Message), FRequestLetter(RequestLetter) {
    FServer.Listen(SocketPath, 16);
}

void TThreadPipeControl::Start() {
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

TThreadPipeControl::~TThreadPipeControl() {
    Terminate();
    Unblock();
}

void TThreadPipeControl::Unblock() {
    FServer.Unblock();
    if (FThread.joinable())
        FThread.join();
    FServer.Close();
}

TPipeCommand TThreadPipeControl::Command() {
    std::lock_guard Lock(FGuard);
    return FCommand;
}

void TThreadPipeControl::Execute() {
    // Connections wait here for their command side by side, each until its
    // own time is up: a client that connects and sends nothing holds up no
    // other. The oldest gives way when too many wait at once.
    using TClock = std::chrono::steady_clock;
    struct TWaiting {
        int Socket;
        TClock::time_point Due;
    };
    std::deque<TWaiting> Waiting;
    const auto Drop = [&Waiting](std::deque<TWaiting>::iterator At) {
        KvCloseSocket(At->Socket);
        return Waiting.erase(At);
    };
    while (!FTerminated) {
        int TimeoutMs = -1;
        std::vector<int> Watched;
        if (!Waiting.empty()) {
            const auto Left =
                std::chrono::ceil<std::chrono::milliseconds>(Waiting.front().Due - TClock::now());
            TimeoutMs = static_cast<int>(std::max<int64_t>(Left.count(), 0));
            for (const TWaiting& W : Waiting)
                Watched.push_back(W.Socket);
        }
        const KvMessageServer::TWaited Waited = FServer.AcceptOrRead(Watched, TimeoutMs);
        if (Waited.Ended)
            break;
        // What came is handled in the order the clients connected.
        for (auto At = Waiting.begin(); At != Waiting.end();) {
            if (std::find(Waited.Readable.begin(), Waited.Readable.end(), At->Socket) ==
                Waited.Readable.end()) {
                ++At;
                continue;
            }
            // A command that replaces a record carries it whole.
            const auto Message = KvReceiveMessage(At->Socket, PipeMessageMax);
            At = Drop(At);
            if (!Message) {
                FLastError = 1;
                continue;
            }
            Handle(*Message);
            if (FTerminated)
                break;
        }
        const TClock::time_point Now = TClock::now();
        while (!Waiting.empty() && Waiting.front().Due <= Now) {
            FLastError = 1;
            Drop(Waiting.begin());
        }
        if (Waited.Client >= 0) {
            if (Waiting.size() >= MaxWaitingClients)
                Drop(Waiting.begin());
            Waiting.push_back({Waited.Client, Now + std::chrono::milliseconds(CommandReceiveTimeoutMs)});
        }
    }
    for (const TWaiting& W : Waiting)
        KvCloseSocket(W.Socket);
}

void TThreadPipeControl::Handle(const std::string& Message) {
    if (FTerminated || Message.size() < 2 || Message[0] == PIPE_CMD_IGNORED)
        return;
    {
        std::lock_guard Lock(FGuard);
        FCommand = ParsePipeCommand(Message);
    }
    FWindow.Send(FMessage, 0, FRequestLetter);
}

#include "service/PipeControl.h"

#include "platform/KvSocket.h"
#include "service/MessageWindow.h"

namespace {
// A command is one message sent right after connecting.
constexpr int CommandReceiveTimeoutMs = 2000;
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
    while (!FTerminated) {
        const int Socket = FServer.Accept();
        if (Socket < 0)
            return;
        KvSetSocketTimeouts(Socket, CommandReceiveTimeoutMs, CommandReceiveTimeoutMs);
        const auto Message = KvReceiveMessage(Socket, PIPE_BUFFER_SIZE);
        KvCloseSocket(Socket);
        if (!Message) {
            FLastError = 1;
            continue;
        }
        if (FTerminated || Message->size() < 2 || (*Message)[0] == PIPE_CMD_IGNORED)
            continue;
        {
            std::lock_guard Lock(FGuard);
            FCommand = ParsePipeCommand(*Message);
        }
        FWindow.Send(FMessage, 0, FRequestLetter);
    }
}

#include "service/MonitorClient.h"

#include <chrono>

#include <fmt/format.h>

#include "engine/EngineTypes.h"
#include "platform/KvError.h"
#include "platform/KvMessageServer.h"
#include "platform/KvSocket.h"
#include "platform/KvTcp.h"
#include "service/PipeProtocol.h"

namespace {
constexpr int MonitorSendTimeoutMs = 5000;
// Job records may be larger than a command; the service never sends more at once.
constexpr size_t PipeReceiveMax = 1 << 20;
} // namespace

TMonitorClient::TMonitorClient(std::string Base, std::string Key)
    : FBase(Base), FKey(std::move(Key)) {}

TMonitorClient::~TMonitorClient() {
    KvCloseSocket(FData);
}

std::string TMonitorClient::MakeKey() {
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return fmt::format("{}:{:04X}", KvHostName(), static_cast<uint32_t>(Ms));
}

void TMonitorClient::Attach() {
    KvCloseSocket(FData);
    FData = KvConnectMessageSocket(FBase.DataSocket());
    FClosed = false;
    KvSetSocketTimeouts(FData, MonitorSendTimeoutMs, MonitorSendTimeoutMs);
    if (!KvSendMessage(FData, FKey))
        throw KvError(ErrGeneral, "Cannot send the client key to the service", FBase.Root());
}

void TMonitorClient::SendCommand(char Letter, std::string_view Argument, std::string_view Payload) {
    const int Control = KvConnectMessageSocket(FBase.ControlSocket());
    KvSetSocketTimeouts(Control, MonitorSendTimeoutMs, MonitorSendTimeoutMs);
    const bool Sent = KvSendMessage(Control, BuildPipeCommand(Letter, FKey, Argument, Payload));
    KvCloseSocket(Control);
    if (!Sent)
        throw KvError(ErrGeneral, "Cannot send the command to the service", FBase.Root());
}

std::optional<std::string> TMonitorClient::Receive(int TimeoutMs) {
    if (FData < 0 || FClosed)
        return std::nullopt;
    bool Closed = false;
    auto Message = KvReceiveMessageWithin(FData, TimeoutMs, PipeReceiveMax, Closed);
    FClosed = Closed;
    return Message;
}

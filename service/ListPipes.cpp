#include "service/ListPipes.h"

#include <chrono>
#include <vector>

#include "platform/KvSocket.h"
#include "service/PipeProtocol.h"
#include "service/StatusHelp.h"
#include "engine/SrvMsg.h"
#include "settings/AnsiText.h"

namespace {

// A monitor sends its key at once after connecting.
constexpr int KeyReceiveTimeoutMs = 2000;
constexpr int EcRefused = 24;       // too many clients (EMFILE)
constexpr int EcNoConnection = 110; // the monitor never connected (ETIMEDOUT)
constexpr int EcWriteFailed = 32;   // EPIPE

} // namespace

TPipeDataSend::TPipeDataSend(TListPipes& Owner, std::string Key, bool Refused)
    : FOwner(Owner), FKey(std::move(Key)), FRefused(Refused) {
    if (Refused)
        FLastError = EcRefused;
}

TPipeDataSend::~TPipeDataSend() {
    KvCloseSocket(FHandle);
}

bool TPipeDataSend::Write(std::string_view Bytes) {
    if (FPendingConnect) {
        if (FRefused)
            return false;
        FHandle = FOwner.TakeConnection(FKey, PipeConnectWaitMs);
        if (FHandle < 0) {
            FLastError = EcNoConnection;
            return false;
        }
        FPendingConnect = false;
    }
    if (FHandle < 0 || !KvSendMessage(FHandle, Bytes)) {
        FLastError = EcWriteFailed;
        return false;
    }
    return true;
}

bool TPipeDataSend::SendAck(char Letter) {
    return Write(BuildPipeReply(Letter, {}));
}

bool TPipeDataSend::SendReply(char Letter, std::string_view Text) {
    return Write(BuildPipeReply(Letter, Text));
}

bool TPipeDataSend::SendStopping() {
    const char Byte = static_cast<char>(PIPE_MSG_STOPPING);
    return Write(std::string_view(&Byte, 1));
}

bool TPipeDataSend::SendStatus(TStatusHelp& Stats) {
    for (int Category : {ecLpd, ecConversion, ecKeep, ecMail}) {
        const auto State = static_cast<uint16_t>(Stats.GetState(Category));
        if (!Write(BuildPipeNotify(0, NOTIFY_STATE, static_cast<uint16_t>(Category), State, {})))
            return false;
    }
    return true;
}

bool TPipeDataSend::Flush() {
    // A message socket hands every message over at the send; nothing waits here.
    return true;
}

TListPipes::TListPipes(std::string DataSocketPath) : FPath(std::move(DataSocketPath)) {}

TListPipes::~TListPipes() {
    Shutdown();
}

void TListPipes::Listen() {
    FServer.Listen(FPath, static_cast<int>(PipeMaxClients));
    FAcceptor = std::thread([this] { AcceptLoop(); });
}

void TListPipes::Shutdown() {
    FServer.Unblock();
    if (FAcceptor.joinable())
        FAcceptor.join();
    FServer.Close();
    {
        std::lock_guard Lock(FGuard);
        FClients.clear();
    }
    std::lock_guard Lock(FWaitGuard);
    for (auto& [Key, Socket] : FWaiting)
        KvCloseSocket(Socket);
    FWaiting.clear();
}

void TListPipes::AcceptLoop() {
    for (;;) {
        const int Socket = FServer.Accept();
        if (Socket < 0)
            return;
        KvSetSocketTimeouts(Socket, PipeSendTimeoutMs, KeyReceiveTimeoutMs);
        const auto Key = KvReceiveMessage(Socket, PIPE_BUFFER_SIZE);
        if (!Key || Key->empty()) {
            KvCloseSocket(Socket);
            continue;
        }
        std::lock_guard Lock(FWaitGuard);
        // Monitors that went away before their first command free their place.
        for (auto Waiting = FWaiting.begin(); Waiting != FWaiting.end();) {
            bool Closed = false;
            KvReceiveMessageWithin(Waiting->second, 0, PIPE_BUFFER_SIZE, Closed);
            if (!Closed) {
                ++Waiting;
                continue;
            }
            KvCloseSocket(Waiting->second);
            Waiting = FWaiting.erase(Waiting);
        }
        // Connections no client ever claims are bounded like the clients.
        auto [It, Added] = FWaiting.try_emplace(KvUpper(*Key), Socket);
        if (!Added) {
            KvCloseSocket(It->second);
            It->second = Socket;
        } else if (FWaiting.size() > PipeMaxClients) {
            FWaiting.erase(It);
            KvCloseSocket(Socket);
            continue;
        }
        FArrived.notify_all();
    }
}

int TListPipes::TakeConnection(const std::string& Key, int Ms) {
    const std::string Upper = KvUpper(Key);
    std::unique_lock Lock(FWaitGuard);
    const bool Came =
        FArrived.wait_for(Lock, std::chrono::milliseconds(Ms), [&] { return FWaiting.count(Upper) != 0; });
    if (!Came)
        return -1;
    const int Socket = FWaiting[Upper];
    FWaiting.erase(Upper);
    return Socket;
}

void TListPipes::DropConnection(const std::string& Key) {
    std::lock_guard Lock(FWaitGuard);
    const auto It = FWaiting.find(KvUpper(Key));
    if (It == FWaiting.end())
        return;
    KvCloseSocket(It->second);
    FWaiting.erase(It);
}

TPipeDataSend* TListPipes::FindOrAdd(const std::string& Key) {
    std::lock_guard Lock(FGuard);
    const std::string Upper = KvUpper(Key);
    auto It = FClients.find(Upper);
    if (It != FClients.end())
        return It->second.get();
    const bool Refused = FClients.size() >= PipeMaxClients;
    auto Client = std::make_unique<TPipeDataSend>(*this, Key, Refused);
    TPipeDataSend* Result = Client.get();
    FClients.emplace(Upper, std::move(Client));
    return Result;
}

void TListPipes::Remove(TPipeDataSend* Client) {
    std::lock_guard Lock(FGuard);
    for (auto It = FClients.begin(); It != FClients.end(); ++It) {
        if (It->second.get() != Client)
            continue;
        Client->Flush();
        // A refused client's waiting connection is closed, so its monitor sees the refusal.
        DropConnection(Client->Key());
        FClients.erase(It);
        return;
    }
}

void TListPipes::Broadcast(std::string_view Bytes) {
    std::lock_guard Lock(FGuard);
    std::vector<TPipeDataSend*> Failed;
    for (auto& [Key, Client] : FClients)
        if (!Client->Write(Bytes))
            Failed.push_back(Client.get());
    for (TPipeDataSend* Client : Failed)
        Remove(Client);
}

void TListPipes::Notify(uint16_t Kind, uint16_t EventType, uint16_t Category, uint16_t Value,
                        std::string_view Text) {
    std::lock_guard Lock(FGuard);
    if (FClients.empty())
        return;
    Broadcast(BuildPipeNotify(Kind, EventType, Category, Value, Text));
}

void TListPipes::SendStatusAll(TStatusHelp& Stats) {
    std::lock_guard Lock(FGuard);
    std::vector<TPipeDataSend*> Failed;
    for (auto& [Key, Client] : FClients)
        if (!Client->SendStatus(Stats))
            Failed.push_back(Client.get());
    for (TPipeDataSend* Client : Failed)
        Remove(Client);
}

void TListPipes::SendStoppingAll() {
    std::lock_guard Lock(FGuard);
    std::vector<TPipeDataSend*> Failed;
    for (auto& [Key, Client] : FClients)
        if (!Client->SendStopping())
            Failed.push_back(Client.get());
    for (TPipeDataSend* Client : Failed)
        Remove(Client);
}

size_t TListPipes::Count() {
    std::lock_guard Lock(FGuard);
    return FClients.size();
}

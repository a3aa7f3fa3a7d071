#include "service/ListPipes.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/KvIgnore.h"
#include "platform/KvSocket.h"
#include "service/PipeProtocol.h"
#include "service/StatusHelp.h"
#include "engine/SrvMsg.h"
#include "settings/AnsiText.h"

namespace {

constexpr int EcRefused = 24;       // too many clients (EMFILE)
constexpr int EcNoConnection = 110; // the monitor never connected (ETIMEDOUT)
constexpr int EcWriteFailed = 32;   // EPIPE

} // namespace

TPipeDataSend::TPipeDataSend(TListPipes& Owner, std::string Key, bool Refused)
    : FOwner(Owner), FKey(std::move(Key)),
      FCaughtUp(std::chrono::steady_clock::now().time_since_epoch().count()), FRefused(Refused) {
    if (Refused)
        FLastError = EcRefused;
}

TPipeDataSend::~TPipeDataSend() { KvCloseSocket(FHandle); }

bool TPipeDataSend::Write(std::string_view Bytes) {
    if (FPendingConnect) {
        FHandle = FOwner.TakeConnection(FKey, PipeConnectWaitMs, *this);
        if (FHandle < 0) {
            FLastError = EcNoConnection;
            return false;
        }
    }
    if (!KvHasUnreadMessages(FHandle))
        FCaughtUp = std::chrono::steady_clock::now().time_since_epoch().count();
    if (FHandle < 0 || !KvSendMessage(FHandle, Bytes)) {
        FLastError = EcWriteFailed;
        return false;
    }
    return true;
}

bool TPipeDataSend::SendAck(char Letter) { return Write(BuildPipeReply(Letter, {})); }

bool TPipeDataSend::SendReply(char Letter, std::string_view Text) {
    return Write(BuildPipeReply(Letter, Text));
}

bool TPipeDataSend::SendStopping() {
    const char Byte = static_cast<char>(PIPE_MSG_STOPPING);
    return Write(std::string_view(&Byte, 1));
}

namespace {

// The four state messages of Stats as they are now: LPD, conversion, keep, mail.
std::vector<std::string> StatusMessages(TStatusHelp& Stats) {
    std::vector<std::string> Messages;
    for (int Category : {ecLpd, ecConversion, ecKeep, ecMail}) {
        const auto State = static_cast<uint16_t>(Stats.GetState(Category));
        Messages.push_back(BuildPipeNotify(0, NOTIFY_STATE, static_cast<uint16_t>(Category), State, {}));
    }
    return Messages;
}

} // namespace

bool TPipeDataSend::SendStatus(TStatusHelp& Stats) {
    for (const std::string& Message : StatusMessages(Stats))
        if (!Write(Message))
            return false;
    return true;
}

bool TPipeDataSend::Flush() {
    // A message socket hands every message over at the send; nothing waits here.
    return true;
}

TListPipes::TListPipes(std::string DataSocketPath) : FPath(std::move(DataSocketPath)) {}

TListPipes::~TListPipes() { Shutdown(); }

void TListPipes::Listen() {
    {
        std::lock_guard Lock(FWaitGuard);
        FClosing = false;
    }
    FServer.Listen(FPath, static_cast<int>(PipeMaxClients));
    FAcceptor = std::thread([this] { AcceptLoop(); });
}

void TListPipes::Shutdown() {
    FServer.Unblock();
    if (FAcceptor.joinable())
        FAcceptor.join();
    FKeyReaders.Drain();
    FServer.Close();
    {
        // Clients still waiting for their connection give up; what connected
        // clients have queued (the stopping message) still goes out.
        std::lock_guard Lock(FWaitGuard);
        FClosing = true;
        FArrived.notify_all();
    }
    {
        std::lock_guard Lock(FGuard);
        FClients.clear();
    }
    FSenders.Drain();
    std::lock_guard Lock(FWaitGuard);
    for (auto& [Key, Waiting] : FWaiting)
        KvCloseSocket(Waiting.Socket);
    FWaiting.clear();
}

void TListPipes::AcceptLoop() {
    for (;;) {
        const int Socket = FServer.Accept();
        if (Socket < 0)
            return;
        // The key is read on a reader thread: a monitor that connects and
        // says nothing keeps no other monitor from connecting.
        try {
            FKeyReaders.Post([this, Socket] { ReadKey(Socket); });
        } catch (const std::system_error&) {
            KvCloseSocket(Socket);
        }
    }
}

void TListPipes::ReadKey(int Socket) {
    KvSetSocketTimeouts(Socket, PipeSendTimeoutMs, PipeKeyWaitMs);
    bool Closed = false;
    const auto Key = KvReceiveMessageWithin(Socket, PipeKeyWaitMs, PIPE_BUFFER_SIZE, Closed);
    if (!Key || Key->empty()) {
        KvCloseSocket(Socket);
        return;
    }
    std::lock_guard Lock(FWaitGuard);
    if (FClosing) {
        KvCloseSocket(Socket);
        return;
    }
    // Monitors that went away before their first command free their place.
    for (auto Waiting = FWaiting.begin(); Waiting != FWaiting.end();) {
        bool Gone = false;
        KvReceiveMessageWithin(Waiting->second.Socket, 0, PIPE_BUFFER_SIZE, Gone);
        if (!Gone) {
            ++Waiting;
            continue;
        }
        KvCloseSocket(Waiting->second.Socket);
        Waiting = FWaiting.erase(Waiting);
    }
    // Connections no client ever claims are bounded. A monitor's connection
    // waits only until its first command is answered, so the bound leaves
    // room for every client's connection and as many more; beyond it the
    // connection that has waited longest, whose monitor sends no command,
    // gives way: connections that never go on keep out no new monitor.
    auto [It, Added] = FWaiting.try_emplace(KvUpper(*Key), TWaitingConnection{Socket, FArrivals});
    ++FArrivals;
    if (!Added) {
        KvCloseSocket(It->second.Socket);
        It->second = {Socket, FArrivals};
    } else if (FWaiting.size() > PipeMaxWaiting) {
        const auto Oldest =
            std::min_element(FWaiting.begin(), FWaiting.end(), [](const auto& A, const auto& B) {
                return A.second.Arrival < B.second.Arrival;
            });
        KvCloseSocket(Oldest->second.Socket);
        FWaiting.erase(Oldest);
    }
    FArrived.notify_all();
}

int TListPipes::TakeConnection(const std::string& Key, int Ms, TPipeDataSend& Client) {
    const std::string Upper = KvUpper(Key);
    std::unique_lock Lock(FWaitGuard);
    const bool Came = FArrived.wait_for(Lock, std::chrono::milliseconds(Ms), [&] {
        return FWaiting.count(Upper) != 0 || FClosing || Client.Abandoned();
    });
    if (!Came || FWaiting.count(Upper) == 0 || Client.Abandoned())
        return -1;
    const int Socket = FWaiting[Upper].Socket;
    FWaiting.erase(Upper);
    // Connected from here on, under the same lock NeverConnected looks with.
    Client.FPendingConnect = false;
    return Socket;
}

void TListPipes::DropConnection(const std::string& Key) {
    std::lock_guard Lock(FWaitGuard);
    const auto It = FWaiting.find(KvUpper(Key));
    if (It == FWaiting.end())
        return;
    KvCloseSocket(It->second.Socket);
    FWaiting.erase(It);
}

TPipeDataSend* TListPipes::FindOrAdd(const std::string& Key) {
    std::lock_guard Lock(FGuard);
    const std::string Upper = KvUpper(Key);
    auto It = FClients.find(Upper);
    if (It != FClients.end())
        return It->second.get();
    // Clients kept out take no place.
    const auto Served = [this] {
        return static_cast<size_t>(std::count_if(
            FClients.begin(), FClients.end(), [](const auto& Client) { return !Client.second->Refused(); }));
    };
    bool Refused = Served() >= PipeMaxClients;
    if (Refused) {
        // The client that has waited longest for a data connection its
        // monitor never made gives up its place to the new one: commands
        // from monitors that never connect keep no monitor out. Else a
        // monitor that has left what it was sent unread for PipeSendTimeoutMs
        // gives it up; its connection closes at once, so it learns of it. (A
        // monitor that reads may have a message untaken for a moment: it is
        // put out neither for that nor for one that does not connect.)
        if (TPipeDataSend* Absent = NeverConnected()) {
            Abandon(*Absent);
        } else if (TPipeDataSend* Slow = NotReading()) {
            KvShutdownSocket(Slow->Handle());
            Abandon(*Slow);
        }
        Refused = Served() >= PipeMaxClients;
    }
    auto Client = std::make_shared<TPipeDataSend>(*this, Key, Refused);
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
        // A client that never connected has nowhere to send what it queued:
        // it stops waiting for its connection.
        if (Client->PendingConnect()) {
            {
                std::lock_guard Outbox(Client->FOutboxLock);
                Client->FAbandoned = true;
                Client->FOutbox.clear();
            }
            std::lock_guard Wait(FWaitGuard);
            FArrived.notify_all();
        }
        // A refused client's waiting connection is closed, so its monitor sees the refusal.
        DropConnection(Client->Key());
        FClients.erase(It);
        return;
    }
}

void TListPipes::Abandon(TPipeDataSend& Client) {
    {
        std::lock_guard Outbox(Client.FOutboxLock);
        Client.FAbandoned = true;
        Client.FOutbox.clear();
    }
    {
        // A sender waiting for the client's connection gives up at once.
        std::lock_guard Wait(FWaitGuard);
        FArrived.notify_all();
    }
    std::lock_guard Lock(FGuard);
    const auto It = FClients.find(KvUpper(Client.Key()));
    if (It == FClients.end() || It->second.get() != &Client)
        return;
    DropConnection(Client.Key());
    FClients.erase(It);
}

TPipeDataSend* TListPipes::NotReading() {
    std::lock_guard Lock(FGuard);
    // A monitor that reads takes a message within moments of its coming; one
    // that has left what it was sent as long as a write may wait does not.
    const auto Before = std::chrono::steady_clock::now() - std::chrono::milliseconds(PipeSendTimeoutMs);
    TPipeDataSend* Slowest = nullptr;
    for (auto& [Key, Client] : FClients) {
        // A client still waiting for its connection has been sent nothing.
        if (Client->PendingConnect() || Client->Abandoned() || Client->Refused() ||
            Client->CaughtUp() > Before || !KvHasUnreadMessages(Client->Handle()))
            continue;
        if (!Slowest || Client->CaughtUp() < Slowest->CaughtUp())
            Slowest = Client.get();
    }
    return Slowest;
}

TPipeDataSend* TListPipes::NeverConnected() {
    std::lock_guard Lock(FGuard);
    std::lock_guard Wait(FWaitGuard);
    TPipeDataSend* Oldest = nullptr;
    for (auto& [Key, Client] : FClients) {
        // A client whose connection has come, but not yet been taken, is
        // about to be connected.
        if (!Client->PendingConnect() || Client->Abandoned() || Client->Refused() || FWaiting.count(Key) != 0)
            continue;
        // Until it connects, a client's CaughtUp is the moment it was made.
        if (!Oldest || Client->CaughtUp() < Oldest->CaughtUp())
            Oldest = Client.get();
    }
    return Oldest;
}

void TListPipes::Queue(TPipeDataSend* Client, std::function<bool(TPipeDataSend&)> Work) {
    std::shared_ptr<TPipeDataSend> Shared;
    bool Overflow = false;
    {
        std::lock_guard Lock(FGuard);
        const auto It = FClients.find(KvUpper(Client->Key()));
        if (It == FClients.end() || It->second.get() != Client)
            return;
        Shared = It->second;
        std::lock_guard Outbox(Client->FOutboxLock);
        if (Client->FAbandoned)
            return;
        if (Client->FOutbox.size() >= PipeMaxQueued) {
            Overflow = true;
        } else {
            Client->FOutbox.push_back(std::move(Work));
            if (Client->FScheduled)
                return;
            Client->FScheduled = true;
        }
    }
    // A monitor that lets its messages pile up does not read them.
    if (Overflow) {
        Abandon(*Client);
        return;
    }
    try {
        FSenders.Post([this, Shared] { SendQueued(Shared); });
    } catch (const std::system_error&) {
        Abandon(*Shared);
    }
}

void TListPipes::QueueMessage(TPipeDataSend* Client, std::string Bytes) {
    Queue(Client, [Bytes = std::move(Bytes)](TPipeDataSend& C) { return C.Write(Bytes); });
}

void TListPipes::SendQueued(std::shared_ptr<TPipeDataSend> Client) {
    for (;;) {
        std::function<bool(TPipeDataSend&)> Work;
        {
            std::lock_guard Outbox(Client->FOutboxLock);
            if (Client->FOutbox.empty() || Client->FAbandoned) {
                Client->FOutbox.clear();
                Client->FScheduled = false;
                return;
            }
            Work = std::move(Client->FOutbox.front());
            Client->FOutbox.pop_front();
        }
        bool Sent = false;
        KvIgnoreFailure<std::exception>("a send that fails abandons the client below",
                                        [&] { Sent = Work(*Client); });
        if (!Sent) {
            Abandon(*Client);
            std::lock_guard Outbox(Client->FOutboxLock);
            Client->FScheduled = false;
            return;
        }
    }
}

void TListPipes::Drain() { FSenders.Drain(); }

void TListPipes::Broadcast(std::string_view Bytes) {
    std::lock_guard Lock(FGuard);
    std::vector<TPipeDataSend*> All;
    for (auto& [Key, Client] : FClients)
        All.push_back(Client.get());
    for (TPipeDataSend* Client : All)
        QueueMessage(Client, std::string(Bytes));
}

void TListPipes::Notify(uint16_t Kind, uint16_t EventType, uint16_t Category, uint16_t Value,
                        std::string_view Text) {
    std::lock_guard Lock(FGuard);
    if (FClients.empty())
        return;
    Broadcast(BuildPipeNotify(Kind, EventType, Category, Value, Text));
}

void TListPipes::SendStatusAll(TStatusHelp& Stats) {
    const std::vector<std::string> Messages = StatusMessages(Stats);
    std::lock_guard Lock(FGuard);
    std::vector<TPipeDataSend*> All;
    for (auto& [Key, Client] : FClients)
        All.push_back(Client.get());
    for (TPipeDataSend* Client : All)
        Queue(Client, [Messages](TPipeDataSend& C) {
            for (const std::string& Message : Messages)
                if (!C.Write(Message))
                    return false;
            return true;
        });
}

void TListPipes::SendStoppingAll() {
    std::lock_guard Lock(FGuard);
    std::vector<TPipeDataSend*> All;
    for (auto& [Key, Client] : FClients)
        All.push_back(Client.get());
    for (TPipeDataSend* Client : All)
        Queue(Client, [](TPipeDataSend& C) { return C.SendStopping(); });
}

size_t TListPipes::Count() {
    std::lock_guard Lock(FGuard);
    return FClients.size();
}

size_t TListPipes::WaitingConnections() {
    std::lock_guard Lock(FWaitGuard);
    return FWaiting.size();
}

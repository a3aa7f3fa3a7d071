#pragma once
// The attached monitors of the service and their data-socket connections.
//
// TListPipes listens on the data socket (<base>/Temp/Korvel_00_Data). A
// monitor connects and sends its client key as the first message; the
// connection then waits until the service has a client of that key (made by
// the monitor's first command) and is handed to it at the first write. Keys
// are compared without regard to case. At most 64 clients exist: the 65th
// gets no connection, so its first write fails and it is removed again,
// which closes its waiting connection. Every connection has a short send
// time-out: a monitor that stops reading is dropped at the next write
// instead of holding the service up.
//
// Threads: the service's message thread uses the list; SendStoppingAll may
// come from the service thread at the same time, so every operation takes
// the list's lock. The acceptor thread only fills the waiting connections.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/KvMessageServer.h"

class TStatusHelp;

// How long the first write to a new client waits for its data connection,
// and how long any write may block on a monitor that does not read.
inline constexpr int PipeConnectWaitMs = 5000;
inline constexpr int PipeSendTimeoutMs = 3000;

class TListPipes;

class TPipeDataSend {
public:
    TPipeDataSend(TListPipes& Owner, std::string Key, bool Refused);
    ~TPipeDataSend();
    TPipeDataSend(const TPipeDataSend&) = delete;
    TPipeDataSend& operator=(const TPipeDataSend&) = delete;

    // Each returns whether the message went out; a client whose write failed
    // is removed by its caller (LastError says why).
    bool Write(std::string_view Bytes);
    bool SendAck(char Letter);
    bool SendReply(char Letter, std::string_view Text);
    bool SendStopping();
    bool SendStatus(TStatusHelp& Stats);
    bool Flush();

    bool PendingConnect() const { return FPendingConnect; }
    int LastError() const { return FLastError; }
    // The connected socket (-1 before the first write or when refused).
    int Handle() const { return FHandle; }
    const std::string& Key() const { return FKey; }

private:
    TListPipes& FOwner;
    std::string FKey;
    bool FPendingConnect = true;
    bool FRefused;
    int FLastError = 0;
    int FHandle = -1;
};

class TListPipes {
public:
    explicit TListPipes(std::string DataSocketPath);
    ~TListPipes();
    TListPipes(const TListPipes&) = delete;
    TListPipes& operator=(const TListPipes&) = delete;

    // Starts listening on the data socket; throws KvError.
    void Listen();
    // Stops listening and removes every client.
    void Shutdown();

    TPipeDataSend* FindOrAdd(const std::string& Key);
    void Remove(TPipeDataSend* Client);
    void Broadcast(std::string_view Bytes);
    void Notify(uint16_t Kind, uint16_t EventType, uint16_t Category, uint16_t Value, std::string_view Text);
    void SendStatusAll(TStatusHelp& Stats);
    void SendStoppingAll();
    size_t Count();
    // Held by a caller that works on one client across several calls.
    std::recursive_mutex& Guard() { return FGuard; }

private:
    friend class TPipeDataSend;
    // The data connection a monitor made for Key, waiting up to Ms; -1 when none came.
    int TakeConnection(const std::string& Key, int Ms);
    void DropConnection(const std::string& Key);
    void AcceptLoop();

    std::string FPath;
    KvMessageServer FServer;
    std::thread FAcceptor;
    std::recursive_mutex FGuard;
    std::map<std::string, std::unique_ptr<TPipeDataSend>> FClients; // by upper-case key
    std::mutex FWaitGuard;
    std::condition_variable FArrived;
    std::map<std::string, int> FWaiting; // data connections by upper-case key
};

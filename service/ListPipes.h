#pragma once
// The attached monitors of the service and their data-socket connections.
//
// TListPipes listens on the data socket (<base>/Temp/Korvel_00_Data). A
// monitor connects and sends its client key as the first message, read
// with a short time-out on a reader thread of its own, so a connection that
// sends no key holds up no other; the connection then waits until the
// service has a client of that key (made by the monitor's first command)
// and is handed to it at the first write; when more connections wait than
// there can be clients, the one that has waited longest is closed. Keys are
// compared without regard to case. At most 64 clients exist. A new client
// beyond them takes the place of the client that has waited longest for a
// data connection its monitor never made; else the place of a monitor that
// does not read: one that has left messages untaken, the one that has gone
// longest without taking all it was sent, whose connection is closed.
// Only when every client is connected and reads is the 65th refused: it
// takes no place, and its owner answers its command on its connection and
// then removes it, which closes that connection (TextMonitorsFull). So
// monitors that never read, or send commands and never connect, cost their
// own places and no other monitor's.
// Every connection has a short send time-out: a monitor that stops reading
// is dropped at the write that finds its connection full.
//
// The service's message thread never writes to a monitor itself: replies,
// notifications and job lists are queued for their client (Queue and the
// list-wide calls) and go out from a sender thread (a list's records from
// the list thread of TJobListRelay, while the sender waits for them), the
// client's messages in the order they were queued, so a monitor that is
// slow to connect or to read holds up neither the message thread nor the
// other monitors. A
// client whose write fails, or whose queue grows beyond PipeMaxQueued, is
// removed with what it still had queued. The TPipeDataSend writes (Write,
// SendAck, ...) wait; they run on the sender threads (and in tests).
//
// Threads: every operation of the list takes its lock; the message thread
// and the service thread (SendStoppingAll) queue, the acceptor and key
// readers fill the waiting connections, the senders write.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/KvMessageServer.h"
#include "platform/KvThreadPool.h"
#include "service/PipeProtocol.h"

class TStatusHelp;

// How long the first write to a new client waits for its data connection,
// and how long any write may block on a monitor that does not read.
inline constexpr int PipeConnectWaitMs = 5000;
inline constexpr int PipeSendTimeoutMs = 3000;
// How long a new data connection may take to send its key.
inline constexpr int PipeKeyWaitMs = 1000;
// Messages queued for one client beyond which it counts as not reading.
inline constexpr size_t PipeMaxQueued = 1024;
// Data connections waiting for their client's first command.
inline constexpr size_t PipeMaxWaiting = 2 * PipeMaxClients;

class TListPipes;

class TPipeDataSend : public std::enable_shared_from_this<TPipeDataSend> {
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

    // A client has one job list waiting to begin at most: false when it has
    // one already (which answers this request too, as it is read later);
    // ListBegun once it begins.
    bool AskList() { return !FListAsked.exchange(true); }
    void ListBegun() { FListAsked = false; }

    bool PendingConnect() const { return FPendingConnect; }
    // A client beyond the places: it gets the answer to its command, then goes.
    bool Refused() const { return FRefused; }
    // Set once the client is removed or failed: what it has queued is dropped.
    bool Abandoned() const { return FAbandoned; }
    int LastError() const { return FLastError; }
    // The connected socket (-1 before the first write or when refused).
    int Handle() const { return FHandle; }
    // When the monitor was last seen to have taken every message sent to it.
    std::chrono::steady_clock::time_point CaughtUp() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(FCaughtUp.load()));
    }
    const std::string& Key() const { return FKey; }

private:
    friend class TListPipes;
    TListPipes& FOwner;
    std::string FKey;
    std::atomic<bool> FPendingConnect{true};
    std::atomic<bool> FAbandoned{false};
    std::atomic<bool> FListAsked{false};
    std::atomic<std::chrono::steady_clock::rep> FCaughtUp;
    // The work queued for the sender thread, under FOutboxLock.
    std::mutex FOutboxLock;
    std::deque<std::function<bool(TPipeDataSend&)>> FOutbox;
    bool FScheduled = false; // a sender thread is taking the queue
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
    // Forgets the client at once (its next command makes a new one); what it
    // has queued still goes out to a connected monitor, then its connection
    // closes.
    void Remove(TPipeDataSend* Client);
    // Queues Work for Client, to run on a sender thread after the work queued
    // before it; Work returns whether its writes went out, and a false
    // result removes the client.
    void Queue(TPipeDataSend* Client, std::function<bool(TPipeDataSend&)> Work);
    // Queues one message for Client.
    void QueueMessage(TPipeDataSend* Client, std::string Bytes);
    void Broadcast(std::string_view Bytes);
    void Notify(uint16_t Kind, uint16_t EventType, uint16_t Category, uint16_t Value, std::string_view Text);
    // Queues the four state messages of Stats as they are now to every client.
    void SendStatusAll(TStatusHelp& Stats);
    void SendStoppingAll();
    size_t Count();
    // Data connections waiting for their client's first command.
    size_t WaitingConnections();
    // Returns once everything queued so far has gone out (or was dropped).
    void Drain();
    // Held by a caller that works on one client across several calls.
    std::recursive_mutex& Guard() { return FGuard; }

private:
    friend class TPipeDataSend;
    // The data connection a monitor made for Key, waiting up to Ms; -1 when
    // none came or Client was abandoned meanwhile.
    int TakeConnection(const std::string& Key, int Ms, TPipeDataSend& Client);
    void DropConnection(const std::string& Key);
    void AcceptLoop();
    // Reads a new data connection's key and hands the connection on.
    void ReadKey(int Socket);
    // Runs Client's queued work until its queue is empty.
    void SendQueued(std::shared_ptr<TPipeDataSend> Client);
    // Drops Client's queue and forgets it, if it is still the client of its key.
    void Abandon(TPipeDataSend& Client);
    // The connected client that does not read (see above), or nullptr.
    TPipeDataSend* NotReading();
    // The client that has waited longest for a data connection its monitor
    // never made (none is waiting for it), or nullptr.
    TPipeDataSend* NeverConnected();

    std::string FPath;
    KvMessageServer FServer;
    std::thread FAcceptor;
    std::recursive_mutex FGuard;
    std::map<std::string, std::shared_ptr<TPipeDataSend>> FClients; // by upper-case key
    std::mutex FWaitGuard;
    std::condition_variable FArrived;
    struct TWaitingConnection {
        int Socket;
        uint64_t Arrival; // the order the keys were read in
    };
    std::map<std::string, TWaitingConnection> FWaiting; // data connections by upper-case key
    uint64_t FArrivals = 0;
    bool FClosing = false; // under FWaitGuard: no connection waits any more
    // Key readers and senders. Declared last: their threads end before the
    // rest of the list goes.
    KvThreadPool FKeyReaders{static_cast<int>(PipeMaxClients)};
    KvThreadPool FSenders{static_cast<int>(4 * PipeMaxClients)};
};

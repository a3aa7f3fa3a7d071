#pragma once
// The listening side of the service's message sockets, and the client side
// the monitors use.
//
// A KvMessageServer binds an AF_UNIX SOCK_SEQPACKET socket at a path below a
// folder of the service, replacing a stale socket file (the caller holds the
// single-instance lock, so no other server can own it). The path appears
// only once the socket listens, so a client may connect as soon as it sees
// the file. The socket file is 0660 with the service's group; a folder that others could enter loses its
// access for others. Accept waits for the next connection whose peer passes
// KvPeerAllowed, so a process of another account never gets a command
// through; Unblock (any thread) wakes a waiting Accept for good. Accepted
// sockets carry a send time-out, so a client that stops reading makes a
// write fail instead of holding the service up.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True when the connected peer is root, the service's own account, or an
// account of the service's group (primary or supplementary).
bool KvPeerAllowed(int Socket);

// Send and receive time-outs of a connected socket in milliseconds.
void KvSetSocketTimeouts(int Socket, int SendMs, int ReceiveMs);

// Waits up to TimeoutMs for one message (at most MaxSize bytes). nullopt
// when none came in time, or when the connection ended (Closed set).
std::optional<std::string> KvReceiveMessageWithin(int Socket, int TimeoutMs, size_t MaxSize, bool& Closed);

// One message waited for, with the reason when none came.
enum class KvReceiveStatus {
    Message,   // Bytes holds it
    TimedOut,  // nothing came within the time
    Closed,    // the peer ended the connection (or it was shut down)
    Truncated, // the message was longer than MaxSize; it is dropped
    Failed,    // Errno tells why
};
struct KvReceived {
    KvReceiveStatus Status = KvReceiveStatus::TimedOut;
    std::string Bytes;
    int Errno = 0;
};
// Waits up to TimeoutMs (-1: without end) for one message of at most MaxSize bytes.
KvReceived KvReceiveMessageChecked(int Socket, int TimeoutMs, size_t MaxSize);

// Connects a message socket to Path. WaitMs -1 waits as long as the
// listener's queue is full, 0 not at all, otherwise up to that many
// milliseconds. Throws KvError whose Errno tells why (ENOENT or
// ECONNREFUSED: nobody listens; EAGAIN: the queue stayed full).
int KvConnectMessageSocket(const std::string& Path, int WaitMs = -1);

class KvMessageServer {
public:
    KvMessageServer() = default;
    ~KvMessageServer();
    KvMessageServer(const KvMessageServer&) = delete;
    KvMessageServer& operator=(const KvMessageServer&) = delete;

    // Binds and listens at Path; throws KvError.
    void Listen(const std::string& Path, int Backlog);
    // The next allowed connection, or -1 once Unblock was called or the
    // socket failed. Refused peers are closed here.
    int Accept();
    // What AcceptOrRead found.
    struct TWaited {
        bool Ended = false;        // Unblock was called or the socket failed
        int Client = -1;           // a new allowed connection, or -1
        std::vector<int> Readable; // the watched connections with a message or their end
    };
    // Waits up to TimeoutMs (-1: without end) for the next allowed
    // connection or for something to read on one of Watched, so that a
    // connection that sends nothing never holds up the next one.
    TWaited AcceptOrRead(const std::vector<int>& Watched, int TimeoutMs);
    // Makes every present and later Accept return -1.
    void Unblock();
    // Closes the socket and removes its file.
    void Close();
    const std::string& Path() const { return FPath; }

private:
    int FSocket = -1;
    int FWake[2] = {-1, -1};
    std::string FPath;
};

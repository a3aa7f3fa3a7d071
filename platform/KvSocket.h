#pragma once
// Message sockets between the engine, its hosts and the monitors.
//
// The hosts talk over AF_UNIX SOCK_SEQPACKET sockets, which keep message
// boundaries: one send is one message for the reader. A reader that has gone
// away makes a send fail (never a SIGPIPE that ends the process), so a
// listing into a closed monitor connection simply stops.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Sends Bytes as one message. False when the message could not be sent
// (reader gone, socket closed, not a socket).
bool KvSendMessage(int Socket, std::string_view Bytes);

// Sends Bytes as one message without waiting for the reader: Full while
// the connection holds as much as it takes (KvWaitWritable tells when it has
// room again).
enum class KvTrySend { Sent, Full, Failed };
KvTrySend KvTrySendMessage(int Socket, std::string_view Bytes);
// Waits at most TimeoutMs until one of Sockets has room for a message, or
// has failed (its next send tells); the indexes of those that have.
std::vector<size_t> KvWaitWritable(const std::vector<int>& Sockets, int TimeoutMs);

// The reader of the local connection Socket has not yet taken every
// message sent on it (false also when that cannot be told).
bool KvHasUnreadMessages(int Socket);
// The bytes sent on Socket that its peer has not yet taken: those the
// kernel still holds, unsent or unacknowledged on a TCP connection, unread
// on a local one. -1 when that cannot be told.
long KvUnsentBytes(int Socket);

// Receives one message (at most MaxSize bytes); nullopt at the end of the
// connection or on failure.
std::optional<std::string> KvReceiveMessage(int Socket, size_t MaxSize = 65536);

// The size of the next message on Socket without taking it (0 for an empty
// message or the end of the connection); -1 when none is there yet (Wait
// false) or on failure, errno telling which. A reader sizes its buffer to
// the message with it instead of to its limit.
long KvNextMessageSize(int Socket, bool Wait);

// A connected pair of message sockets (for a host handing one end to a
// reader thread). Throws KvError.
std::pair<int, int> KvMessageSocketPair();

void KvCloseSocket(int Socket);
// Ends both directions of a connection without closing it: a receive
// waiting on another thread returns at once as the end of the connection.
void KvShutdownSocket(int Socket);

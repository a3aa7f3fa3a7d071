#pragma once
// Calls that can wait without end, made to wait only as long as their
// caller allows: a file that is no regular file (a FIFO without a writer, a
// terminal, a device), a command and its output, a name look-up whose
// resolver never answers. Every wait is cut into slices of at most 100 ms,
// and GoOn, asked between them, ends it: the call then fails with EINTR (a
// read, a write, an open), kills the command's whole process group, or
// gives the look-up up (EAI_AGAIN, TRY_AGAIN).
//
// The scripts of a job use them, so that a script's call ends at the
// script's time limit or when the engine stops. Streams are stdio streams
// (FILE), so that a caller reads and writes them as any file.

#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <functional>

using KvGoOn = std::function<bool()>;

// Opens Path as fopen does with Mode ("r", "w+", "ab" ...), closed on exec.
// A regular file or a folder gives an ordinary stream. Any other file gives
// a stream whose reads and writes wait only while GoOn holds; an open that
// would wait (a FIFO opened for writing before any reader) waits in the
// same way. nullptr with errno when it cannot be opened.
FILE* KvOpenStreamWhile(const char* Path, const char* Mode, KvGoOn GoOn);

// A stream over a copy of descriptor Fd (the standard input, say) whose
// reads and writes wait only while GoOn holds; nullptr with errno.
FILE* KvStreamOfDescriptorWhile(int Fd, const char* Mode, KvGoOn GoOn);

// A command run with /bin/sh -c in a session of its own, its output
// (Write false) or its input (Write true) the stream, whose reads and writes
// wait only while GoOn holds. Stream is nullptr with errno when the command
// cannot be started.
struct KvCommandStream {
    FILE* Stream = nullptr;
    int Pid = -1;
};
KvCommandStream KvOpenCommandWhile(const char* Command, bool Write, KvGoOn GoOn);
// Waits for the end of a command of KvOpenCommandWhile (its stream closed
// first) while GoOn holds; when it no longer holds, or GoOn is empty, the
// command's whole group is killed and reaped first. The wait status as
// pclose gives it; -1 with errno ECANCELED when the command was killed.
int KvEndCommandWhile(int Pid, const KvGoOn& GoOn);

// The resolver's look-ups (the system's functions of the same names), each
// on a thread of its own that the caller waits for only while GoOn holds. A
// look-up given up answers EAI_AGAIN (getnameinfo, getaddrinfo) or nullptr
// with h_errno TRY_AGAIN, and its thread ends when the resolver gives up.
// The hostent results live until the calling thread's next such call.
int KvGetAddrInfoWhile(const char* Node, const char* Service, const addrinfo* Hints, addrinfo** Result,
                       const KvGoOn& GoOn);
int KvGetNameInfoWhile(const sockaddr* Address, socklen_t Length, char* Host, socklen_t HostLength,
                       char* Service, socklen_t ServiceLength, int Flags, const KvGoOn& GoOn);
hostent* KvGetHostByNameWhile(const char* Name, const KvGoOn& GoOn);
hostent* KvGetHostByAddrWhile(const void* Address, socklen_t Length, int Type, const KvGoOn& GoOn);

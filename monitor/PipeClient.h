#pragma once
// The monitor's end of the service's sockets: the control-socket sender and
// the data-socket reader.
//
// TPipeControlSend writes one command per connection to
// <base>/Temp/Korvel_00_Control. A busy service (its queue of connections
// full) is tried again with a wait of a second: once more for attach and
// detach, twenty times for every other command. A failure goes to
// OnPipeError (pipe PipeControl, the failure) before Send returns,
// except for detach, whose failures nobody needs to hear of.
//
// TThreadPipeData runs one reader thread. Until it is attached it connects
// the data socket <base>/Temp/Korvel_00_Data, sends the client key as its
// first message and asks the GUI thread (OnAttach, given the data
// connection's failure) to attach with "A"; without success it tries again
// half a second later. Once attached it reads one message at a time, of any
// length the service sends (a job's record whatever its names, up to
// PipeMessageMax), and hands each to the GUI thread as a queued call,
// which parses it: replies and the stopping message (ParsePipeReply) are
// emitted as ReplyReceived, notifications as NotifyReceived, each signal
// carrying the whole message; job records and keep-alives go to OnRecord. A
// message too short or too long for its kind is dropped. A connection that ends or fails is closed
// and reported to OnPipeError (pipe PipeData) unless the thread was told to
// end; then it attaches again half a second later (a service that keeps
// this monitor out answers its attach so and closes the connection: it is
// let in at an attach once a place is free). The thread is never suspended.
//
// A socket failure comes as a TPipeError: what kind of failure it is, which
// the monitor's rules are written in, and apart from it the system's errno,
// which only the text shown to the user uses.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <QMetaType>
#include <QObject>

#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"

// What kind of failure ended a use of the service's sockets.
enum class TPipeFault {
    None,         // no failure
    NotRunning,   // no socket: the service is not there
    Refused,      // the socket is there, but nobody takes connections on it
    AccessDenied, // the socket is not ours to use
    Busy,         // the service's queue of connections is full
    TimedOut,     // no answer in time
    Broken,       // the connection ended
    NotConnected, // the connection was never made or is gone
    TooLong,      // a message longer than the monitor's buffer
    PathLost,     // the file server of the base folder has gone away
    NameLost,     // a name on the file server no longer stands for the file
    Unreachable,  // no network route to the service's computer
    Failed,       // any other reason: the errno, if any, says which
};

// A socket failure: its kind and the system's errno (0 when there is none).
struct TPipeError {
    TPipeFault Kind = TPipeFault::None;
    int Errno = 0;

    explicit operator bool() const { return Kind != TPipeFault::None; }
    bool Is(std::initializer_list<TPipeFault> Kinds) const;
    // The kind in words and, with an errno, the system's text for it:
    // "connection broken (Broken pipe)".
    std::string Text() const;
    bool operator==(const TPipeError&) const = default;
};

// The failure an errno value stands for; errno 0 is no failure.
TPipeError PipeErrorOfErrno(int Errno);

// Which socket a failure came from.
inline constexpr int PipeData = 1;
inline constexpr int PipeControl = 2;

// Reports a socket failure: the socket (PipeData or PipeControl) and the failure.
using TPipeErrorEvent = std::function<void(int Pipe, const TPipeError& Error)>;

// A notification of the service: what it is about (SRVMSG_*), its event
// type (NOTIFY_* or EVENTTYPE_*), category and value, and its text up to the
// first zero byte.
struct TPipeNotification {
    uint16_t Kind = 0;
    uint16_t Type = 0;
    uint16_t Category = 0;
    uint16_t Value = 0;
    std::string Text;
    bool operator==(const TPipeNotification&) const = default;
};

Q_DECLARE_METATYPE(TPipeReply)
Q_DECLARE_METATYPE(TPipeNotification)

class TPipeControlSend {
public:
    TPipeControlSend(std::string Base, std::string Key, TPipeErrorEvent OnPipeError);
    virtual ~TPipeControlSend();
    TPipeControlSend(const TPipeControlSend&) = delete;
    TPipeControlSend& operator=(const TPipeControlSend&) = delete;

    bool Send(char Command);
    // Arg is a job name; a payload goes only with an argument.
    bool SendArg(char Command, std::string_view Arg, std::string_view Payload);
    // Connects with up to Retries further tries; the failure, none when connected.
    TPipeError OpenPipe(int Retries);

    const TPipeError& LastError() const { return FLastError; }
    const std::string& Key() const { return FKey; }
    const std::string& PipeName() const { return FPipeName; }

protected:
    // One connection attempt, waiting up to WaitMs (0: not at all) while the
    // service's queue is full; the failure, none when connected.
    virtual TPipeError Connect(int WaitMs);

private:
    std::string FPipeName;
    std::string FKey;
    TPipeErrorEvent FOnPipeError;
    int FHandle = -1;
    TPipeError FLastError;
};

class TThreadPipeData : public QObject {
    Q_OBJECT
public:
    // Created suspended: assign the events, then Resume.
    TThreadPipeData(std::string Base, std::string Key, std::string HostName, QObject* Parent = nullptr);
    ~TThreadPipeData() override;

    // Attach with the command "A" given the data connection's failure (none:
    // connected); true when that worked.
    std::function<bool(const TPipeError& DataError)> OnAttach;
    std::function<void(const std::string& Message)> OnRecord;
    TPipeErrorEvent OnPipeError;

    void Resume();
    // Asks the thread to end and wakes it; WaitFor then waits for its end.
    void Terminate();
    void WaitFor();
    bool Terminated() const { return FTerminated; }

    const std::string& HostName() const { return FHostName; }
    const std::string& PipeName() const { return FPipeName; }

    // Hands one data message to the handlers as the reader does (GUI thread).
    void Deliver(const std::string& Message);

signals:
    void ReplyReceived(const TPipeReply& Reply);
    void NotifyReceived(const TPipeNotification& Notification);

private:
    void Execute();
    bool AskAttach(const TPipeError& DataError);
    void RunAttach();
    void PostPipeError(const TPipeError& Error);
    void Pause();

    std::string FPipeName;
    std::string FHostName;
    TMonitorClient FClient;
    std::thread FThread;
    std::mutex FGuard;
    std::condition_variable FWake;
    std::atomic<bool> FTerminated{false};
    int FAttachAnswer = -1;
    TPipeError FDataError; // the data connection's failure for the attach
};

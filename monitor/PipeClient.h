#pragma once
// The monitor's end of the service's sockets: the control-socket sender and
// the data-socket reader.
//
// TPipeControlSend writes one command per connection to
// <base>/Temp/Korvel_00_Control. A busy service (its queue of connections
// full) is tried again with a wait of a second: once more for attach and
// detach, twenty times for every other command. A failure goes to
// OnPipeError (pipe PipeControl, its error number) before Send returns,
// except for detach, whose failures nobody needs to hear of.
//
// TThreadPipeData runs one reader thread. Until it is attached it connects
// the data socket <base>/Temp/Korvel_00_Data, sends the client key as its
// first message and asks the GUI thread (OnAttach) to attach with "A";
// without success it tries again half a second later. Once attached it
// reads one message at a time, at most PIPE_BUFFER_SIZE bytes, and hands
// each to the GUI thread as a queued call: replies and the stopping signal
// to OnReply, notifications to OnNotify, job records and keep-alives to
// OnRecord. A connection that ends or fails is closed and reported to
// OnPipeError (pipe PipeData) unless the thread was told to end; then it
// attaches again. The thread is never suspended; the GUI thread reads the
// fields of the last message only inside those handlers.
//
// Socket errors come as the error numbers the monitor's rules are written
// in (PipeErrorOfErrno): the service is not there 2, busy 231, timed out
// 121, connection broken 109, not connected 233, message too long 234.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <QObject>

#include "service/MonitorClient.h"

// Error numbers of the monitor's socket rules.
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_REM_NOT_LIST = 51;
inline constexpr int ERROR_BAD_NETPATH = 53;
inline constexpr int ERROR_NETNAME_DELETED = 64;
inline constexpr int ERROR_BROKEN_PIPE = 109;
inline constexpr int ERROR_SEM_TIMEOUT = 121;
inline constexpr int ERROR_PIPE_BUSY = 231;
inline constexpr int ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr int ERROR_MORE_DATA = 234;
inline constexpr int ERROR_NETWORK_UNREACHABLE = 1231;

// Which socket a failure came from.
inline constexpr int PipeData = 1;
inline constexpr int PipeControl = 2;

// The error number of an errno value; values without one of their own stay as they are.
int PipeErrorOfErrno(int Errno);

// Reports a socket failure: the socket (PipeData or PipeControl) and the error number.
using TPipeErrorEvent = std::function<void(int Pipe, int Error)>;

class TPipeControlSend {
public:
    TPipeControlSend(std::string Base, std::string Key, TPipeErrorEvent OnPipeError);
    virtual ~TPipeControlSend();
    TPipeControlSend(const TPipeControlSend&) = delete;
    TPipeControlSend& operator=(const TPipeControlSend&) = delete;

    bool Send(char Command);
    // Arg is a job name; a payload goes only with an argument.
    bool SendArg(char Command, std::string_view Arg, std::string_view Payload);
    // Connects with up to Retries further tries; the error, 0 when connected.
    int OpenPipe(int Retries);

    int LastError() const { return FLastError; }
    const std::string& Key() const { return FKey; }
    const std::string& PipeName() const { return FPipeName; }

protected:
    // One connection attempt, waiting up to WaitMs (0: not at all) while the
    // service's queue is full; the error, 0 when connected.
    virtual int Connect(int WaitMs);

private:
    std::string FPipeName;
    std::string FKey;
    TPipeErrorEvent FOnPipeError;
    int FHandle = -1;
    int FLastError = 0;
};

class TThreadPipeData : public QObject {
    Q_OBJECT
public:
    // Created suspended: assign the events, then Resume.
    TThreadPipeData(std::string Base, std::string Key, std::string HostName, QObject* Parent = nullptr);
    ~TThreadPipeData() override;

    // Attach with the command "A"; Attached tells whether that worked.
    // LastError() is the data connection's error (0: connected) meanwhile.
    std::function<void(bool& Attached)> OnAttach;
    std::function<void()> OnReply;
    std::function<void()> OnNotify;
    std::function<void(const std::string& Message)> OnRecord;
    TPipeErrorEvent OnPipeError;

    void Resume();
    // Asks the thread to end and wakes it; WaitFor then waits for its end.
    void Terminate();
    void WaitFor();
    bool Terminated() const { return FTerminated; }

    // The last message, for the handlers.
    int LastError() const { return FLastError; }
    uint8_t LastKind() const { return FLastKind; }
    char ReplyLetter() const { return FReplyLetter; }
    const std::string& ReplyText() const { return FReplyText; }
    uint16_t NotifyKind() const { return FNotifyKind; }
    uint16_t NotifyType() const { return FNotifyType; }
    uint16_t NotifyCategory() const { return FNotifyCategory; }
    uint16_t NotifyValue() const { return FNotifyValue; }
    const std::string& NotifyText() const { return FNotifyText; }
    const std::string& HostName() const { return FHostName; }
    const std::string& PipeName() const { return FPipeName; }

    // Hands one data message to the handlers as the reader does (GUI thread).
    void Deliver(const std::string& Message);

private:
    void Execute();
    bool AskAttach(int DataError);
    void RunAttach();
    void PostPipeError(int Error);
    void Pause();

    std::string FPipeName;
    std::string FHostName;
    TMonitorClient FClient;
    std::thread FThread;
    std::mutex FGuard;
    std::condition_variable FWake;
    std::atomic<bool> FTerminated{false};
    int FAttachAnswer = -1;
    int FLastError = 0;
    uint8_t FLastKind = 0;
    char FReplyLetter = 0;
    std::string FReplyText;
    uint16_t FNotifyKind = 0;
    uint16_t FNotifyType = 0;
    uint16_t FNotifyCategory = 0;
    uint16_t FNotifyValue = 0;
    std::string FNotifyText;
};

/*
 * Carries the monitor's two connections to the service. TPipeControlSend opens a new control
 * connection for each command, retries a busy or timed-out connect, sends one message, closes it
 * and reports a failure through its callback. TThreadPipeData keeps the data connection on a
 * worker thread: it attaches, asks the object's own thread by a queued call whether the attach
 * command succeeded, and blocks until it answers. It then posts each received message back to that
 * thread, where Deliver sorts it into a reply, a notification or a record. A lost connection is
 * closed, reported and tried again after a pause; FGuard and FWake coordinate the worker with
 * Terminate.
 */
#include "monitor/PipeClient.h"

#include <cerrno>
#include <chrono>

#include "engine/EngineTypes.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvMessageServer.h"
#include "platform/KvSocket.h"
#include "service/PipeProtocol.h"

namespace {

// Connection tries of a command beyond the first.
constexpr int AttachRetries = 1;
// One try without waiting plus up to 20 waiting tries of BusyWaitMs each, so a busy service can
// hold a command for about 20 seconds; attach and detach give up after about one.
constexpr int CommandRetries = 20;
// How long a try waits for room in a busy service's queue.
constexpr int BusyWaitMs = 1000;
// Pause between attach attempts.
constexpr auto AttachPause = std::chrono::milliseconds(500);

// A text of a message ends at its first zero byte.
std::string TextOf(std::string_view Bytes) { return std::string(Bytes.substr(0, Bytes.find('\0'))); }

// The failure of a failed connect or send: the one of its system reason.
// A failure without one (a socket path too long) is of no kind of its own.
TPipeError PipeErrorOf(const KvError& Error) {
    // With no errno, the fault is Failed and carries no number for Text to show.
    return Error.Errno() != 0 ? PipeErrorOfErrno(Error.Errno()) : TPipeError{TPipeFault::Failed, 0};
}

struct TFaultName {
    TPipeFault Kind;
    const char* Text;
};

// Looked up by TPipeError::Text; a kind not listed here reads as failed.
constexpr TFaultName FaultNames[] = {
    {TPipeFault::None, "none"},
    {TPipeFault::NotRunning, "the service is not running"},
    {TPipeFault::Refused, "connection refused"},
    {TPipeFault::AccessDenied, "access denied"},
    {TPipeFault::Busy, "the service is busy"},
    {TPipeFault::TimedOut, "timed out"},
    {TPipeFault::Broken, "connection broken"},
    {TPipeFault::NotConnected, "not connected"},
    {TPipeFault::TooLong, "message too long"},
    {TPipeFault::PathLost, "network path lost"},
    {TPipeFault::NameLost, "network name no longer valid"},
    {TPipeFault::Unreachable, "network unreachable"},
    {TPipeFault::Failed, "failed"},
};

} // namespace

bool TPipeError::Is(std::initializer_list<TPipeFault> Kinds) const {
    for (const TPipeFault K : Kinds)
        if (K == Kind)
            return true;
    return false;
}

// Example: Refused with ECONNREFUSED reads as connection refused, followed by the system's text
// for that errno in brackets.
std::string TPipeError::Text() const {
    std::string Out = "failed";
    for (const TFaultName& N : FaultNames)
        if (N.Kind == Kind)
            Out = N.Text;
    if (Errno != 0)
        Out += " (" + KvErrnoText(Errno) + ")";
    return Out;
}

TPipeError PipeErrorOfErrno(int Errno) {
    const auto Of = [Errno](TPipeFault Kind) { return TPipeError{Kind, Errno}; };
    switch (Errno) {
    // No errno means no fault: the default error tests false, as callers such as OpenPipe rely on.
    case 0: return {};
    case ENOENT: return Of(TPipeFault::NotRunning);
    case ECONNREFUSED: return Of(TPipeFault::Refused);
    case EACCES:
    case EPERM: return Of(TPipeFault::AccessDenied);
    case EAGAIN: return Of(TPipeFault::Busy);
    case ETIMEDOUT: return Of(TPipeFault::TimedOut);
    case EPIPE:
    case ECONNRESET: return Of(TPipeFault::Broken);
    case ENOTCONN: return Of(TPipeFault::NotConnected);
    case EMSGSIZE: return Of(TPipeFault::TooLong);
    // A base folder on a file server that has gone away.
    case EHOSTDOWN: return Of(TPipeFault::PathLost);
    case ESTALE: return Of(TPipeFault::NameLost);
    case ENETUNREACH:
    case EHOSTUNREACH: return Of(TPipeFault::Unreachable);
    // An unlisted errno still keeps its number, so Text shows the system reason after failed.
    default: return Of(TPipeFault::Failed);
    }
}

TPipeControlSend::TPipeControlSend(std::string Base, std::string Key, TPipeErrorEvent OnPipeError)
    : FPipeName(KvBaseFolder(Base).ControlSocket()), FKey(std::move(Key)),
      FOnPipeError(std::move(OnPipeError)) {}

TPipeControlSend::~TPipeControlSend() { KvCloseSocket(FHandle); }

// On failure FHandle keeps its old value, so OpenPipe's test of FHandle < 0 relies on SendArg
// resetting it to -1 after each command.
TPipeError TPipeControlSend::Connect(int WaitMs) {
    try {
        FHandle = KvConnectMessageSocket(FPipeName, WaitMs);
        return {};
    } catch (const KvError& E) {
        return PipeErrorOf(E);
    }
}

// Only a busy or timed-out connect is tried again; any other fault, such as NotRunning, returns
// after the first try.
TPipeError TPipeControlSend::OpenPipe(int Retries) {
    TPipeError Error = Connect(0);
    while (FHandle < 0 && Retries > 0) {
        if (!Error.Is({TPipeFault::Busy, TPipeFault::TimedOut}))
            break;
        Error = Connect(BusyWaitMs);
        --Retries;
    }
    return FHandle < 0 ? Error : TPipeError{};
}

bool TPipeControlSend::Send(char Command) { return SendArg(Command, {}, {}); }

bool TPipeControlSend::SendArg(char Command, std::string_view Arg, std::string_view Payload) {
    // Attach and detach take one retry, every other command twenty.
    const bool Quiet = Command == PIPE_CMD_ATTACH || Command == PIPE_CMD_DETACH;
    FLastError = OpenPipe(Quiet ? AttachRetries : CommandRetries);
    if (!FLastError) {
        // errno is cleared so that a send failing without setting it counts as EPIPE, a broken
        // connection.
        errno = 0;
        if (!KvSendMessage(FHandle,
                           BuildPipeCommand(Command, FKey, Arg, Arg.empty() ? std::string_view() : Payload)))
            FLastError = PipeErrorOfErrno(errno == 0 ? EPIPE : errno);
        // Each command uses its own connection, closed at once whatever the send's outcome.
        KvCloseSocket(FHandle);
        FHandle = -1;
    }
    // A failed detach is not reported; every other failure goes to the callback before the result
    // is returned.
    if (FLastError && Command != PIPE_CMD_DETACH && FOnPipeError)
        FOnPipeError(PipeControl, FLastError);
    return !FLastError;
}

TThreadPipeData::TThreadPipeData(std::string Base, std::string Key, std::string HostName, QObject* Parent)
    : QObject(Parent), FPipeName(KvBaseFolder(Base).DataSocket()), FHostName(std::move(HostName)),
      FClient(std::move(Base), std::move(Key)) {}

// Terminate comes first: it ends the waits in AskAttach and Pause, so the join cannot hang on
// them.
TThreadPipeData::~TThreadPipeData() {
    Terminate();
    WaitFor();
}

// Starts the thread at most once, and never after Terminate. A finished but unjoined thread is
// still joinable, so it is not restarted.
void TThreadPipeData::Resume() {
    if (!FThread.joinable() && !FTerminated)
        FThread = std::thread([this] { Execute(); });
}

// Taken under FGuard, so it cannot fall between the worker's check of FTerminated and its Attach;
// notify_all wakes AskAttach and Pause.
void TThreadPipeData::Terminate() {
    std::lock_guard Lock(FGuard);
    FTerminated = true;
    FClient.Shutdown();
    FWake.notify_all();
}

void TThreadPipeData::WaitFor() {
    if (FThread.joinable())
        FThread.join();
}

// Alternates between attaching and receiving. A data connection counts as open only when it
// attached without error and the object's thread also reports the attach command sent; otherwise
// it is closed and tried again after a pause.
void TThreadPipeData::Execute() {
    bool Open = false;
    while (!FTerminated) {
        if (!Open) {
            TPipeError DataError;
            try {
                std::lock_guard Lock(FGuard);
                if (FTerminated)
                    break;
                FClient.Attach();
            } catch (const KvError& E) {
                DataError = PipeErrorOf(E);
            }
            Open = AskAttach(DataError) && !DataError;
            if (!Open) {
                {
                    std::lock_guard Lock(FGuard);
                    FClient.Close();
                }
                Pause();
            }
            continue;
        }
        auto Message = FClient.Receive(-1, TMonitorClient::ReceiveMax);
        // Empty messages are dropped; the others are moved into a queued call, so Deliver and its
        // handlers run on the object's thread.
        if (Message) {
            if (!FTerminated && !Message->empty())
                QMetaObject::invokeMethod(
                    this, [this, Bytes = std::move(*Message)] { Deliver(Bytes); }, Qt::QueuedConnection);
            continue;
        }
        // No errno on a failed receive means the service closed the connection, which is reported
        // as Broken.
        const int Errno = FClient.LastErrno();
        {
            std::lock_guard Lock(FGuard);
            FClient.Close();
        }
        Open = false;
        if (!FTerminated)
            PostPipeError(Errno == 0 ? TPipeError{TPipeFault::Broken, 0} : PipeErrorOfErrno(Errno));
        // A service that closed the connection (its stop, or a monitor it
        // keeps out) is asked again after the pause of a failed attach, not
        // at once and again and again.
        Pause();
    }
    std::lock_guard Lock(FGuard);
    FClient.Close();
}

// Hands the data error to the object's thread and blocks until RunAttach answers. The wait needs
// that thread's event loop to run; if it cannot, only Terminate ends the wait, and the answer is
// then false.
bool TThreadPipeData::AskAttach(const TPipeError& DataError) {
    {
        std::lock_guard Lock(FGuard);
        FAttachAnswer = -1;
        FDataError = DataError;
    }
    QMetaObject::invokeMethod(
        this, [this] { RunAttach(); }, Qt::QueuedConnection);
    std::unique_lock Lock(FGuard);
    FWake.wait(Lock, [this] { return FTerminated || FAttachAnswer >= 0; });
    return !FTerminated && FAttachAnswer == 1;
}

void TThreadPipeData::RunAttach() {
    TPipeError DataError;
    {
        std::lock_guard Lock(FGuard);
        DataError = FDataError;
    }
    // Without an OnAttach handler the attach counts as failed; the handler runs without FGuard
    // held.
    const bool Attached = OnAttach && OnAttach(DataError);
    std::lock_guard Lock(FGuard);
    FAttachAnswer = Attached ? 1 : 0;
    FWake.notify_all();
}

void TThreadPipeData::Pause() {
    std::unique_lock Lock(FGuard);
    // Waits up to AttachPause but ends early when Terminate is called.
    FWake.wait_for(Lock, AttachPause, [this] { return FTerminated.load(); });
}

// The error is copied into the queued call, so OnPipeError runs on the object's thread after the
// worker has moved on.
void TThreadPipeData::PostPipeError(const TPipeError& Error) {
    QMetaObject::invokeMethod(
        this,
        [this, Error] {
            if (OnPipeError)
                OnPipeError(PipeData, Error);
        },
        Qt::QueuedConnection);
}

// Execute delivers only non-empty messages, so reading the first byte is in range. A parsed reply
// wins; a reply or stopping byte that fails to parse is dropped; then notifications; all else goes
// to OnRecord.
void TThreadPipeData::Deliver(const std::string& Message) {
    if (auto Reply = ParsePipeReply(Message)) {
        emit ReplyReceived(*Reply);
        return;
    }
    const auto First = static_cast<uint8_t>(Message[0]);
    // A reply without its letter, or a stopping message with more bytes.
    if (First == PIPE_MSG_REPLY || First == PIPE_MSG_STOPPING)
        return;
    if (First == PIPE_MSG_NOTIFY) {
        const auto Notify = ParsePipeNotify(Message);
        if (!Notify)
            return;
        // The notification's text is cut at its first zero byte.
        emit NotifyReceived(TPipeNotification{Notify->Kind, Notify->EventType, Notify->Category,
                                              Notify->Value, TextOf(Notify->Text)});
        return;
    }
    // Keep-alives and job records belong to whoever reads a job list.
    if (OnRecord)
        OnRecord(Message);
}

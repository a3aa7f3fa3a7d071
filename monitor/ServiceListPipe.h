#pragma once
// The records of one job list as the service sends them after the list
// request, for the job grid to read.
//
// The monitor's data reader hands every record and the end mark to Push (on
// the GUI thread, in the order they came); the grid reads them with
// ReadMessage, which turns the event loop while it waits, so notifications,
// the icon and the windows are served meanwhile. A wait ends with nullopt
// when the connection broke or the service announced its stop (Break), or
// when nothing came for the give-up time after the last message (TimedOut
// then tells; the caller reports it as a socket failure). After the end
// mark the service's final reply is kept for the caller (Final). GUI thread
// only.

#include <deque>
#include <optional>
#include <string>

#include "components/SpoolGridRows.h"

class QEventLoop;

class TServiceListPipe : public TJobRecordPipe {
public:
    enum class TState { Idle, Listing, Complete, Broken, TimedOut };

    explicit TServiceListPipe(int GiveUpMs = 30000) : FGiveUpMs(GiveUpMs) {}

    // A list request is about to go out: collect from now on.
    void Begin();
    // Collecting ends; later messages are dropped.
    void End();
    // Collecting or its messages still to be read.
    bool Active() const { return FState != TState::Idle; }
    void Push(const std::string& Message);
    // The connection is gone: the list ends where it is.
    void Break();
    // The service acknowledged the request: records follow.
    void Acknowledge() { FAcknowledged = FAcknowledged || FState != TState::Idle; }
    bool Acknowledged() const { return FAcknowledged; }
    // The service's answer after the end mark (letter, text).
    void FinalReply(char Letter, const std::string& Text);

    std::optional<std::string> ReadMessage() override;

    TState State() const { return FState; }
    bool Listening() const { return FState == TState::Listing; }
    // After the end mark, until the final reply came.
    bool AwaitingFinal() const { return FState == TState::Complete && FFinalLetter == 0; }
    char FinalLetter() const { return FFinalLetter; }
    const std::string& FinalText() const { return FFinalText; }
    void FSetGiveUpMs(int Value) { FGiveUpMs = Value; }

private:
    void Wake();

    std::deque<std::string> FMessages;
    TState FState = TState::Idle;
    bool FAcknowledged = false;
    char FFinalLetter = 0;
    std::string FFinalText;
    QEventLoop* FWait = nullptr;
    int FGiveUpMs;
};

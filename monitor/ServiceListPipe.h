#pragma once
// The records of one job list as the service sends them after the list
// request, handed to the job grid whole.
//
// The monitor's data reader hands every record and the end mark to Push (on
// the GUI thread, in the order they came). The list is over when the
// service's final reply after the end mark came (FinalReply), when the
// connection broke or the service announced its stop (Break), when nothing
// came for the give-up time after the acknowledgement or the last message
// (TimedOut; the caller reports it as a socket failure), or when no final
// reply came for the reply time after the end mark (FinalTimedOut). A
// request the service did not acknowledge brings no list (Unanswered): the
// job database stands in. Once the list is over and the grid asked for it
// (ReadList), the grid gets it in a call of its own from the event loop, as
// a wait that ended would go on after the event that ended it. GUI thread
// only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "components/SpoolGridRows.h"

class TServiceListPipe : public TJobRecordPipe {
public:
    enum class TState { Idle, Listing, Complete, Broken, TimedOut };

    explicit TServiceListPipe(int GiveUpMs = 30000);

    // A list request is about to go out: collect from now on. ReplyMs: how
    // long the final reply may take after the end mark.
    void Begin(int ReplyMs = 30000);
    // Collecting ends; later messages are dropped, and a grid still waiting
    // hears nothing more.
    void End();
    // Collecting or its messages still to be read.
    bool Active() const { return FState != TState::Idle; }
    void Push(const std::string& Message);
    // The connection is gone: the list ends where it is.
    void Break();
    // The service acknowledged the request: records follow.
    void Acknowledge();
    bool Acknowledged() const { return FAcknowledged; }
    // The request was not acknowledged: no list comes.
    void Unanswered();
    // The service's answer after the end mark (letter, text).
    void FinalReply(char Letter, const std::string& Text);

    void ReadList(TListReady Ready) override;

    TState State() const { return FState; }
    bool Listening() const { return FState == TState::Listing; }
    // After the end mark, until the final reply came or the wait for it ended.
    bool AwaitingFinal() const {
        return FState == TState::Complete && FFinalLetter == 0 && !FFinalTimedOut && !FFinalGone;
    }
    char FinalLetter() const { return FFinalLetter; }
    const std::string& FinalText() const { return FFinalText; }
    // No final reply came in time.
    bool FinalTimedOut() const { return FFinalTimedOut; }
    void FSetGiveUpMs(int Value) { FGiveUpMs = Value; }

private:
    bool Over() const;
    // Hands the list over once it is over and asked for.
    void Settle();
    void LimitPassed();

    std::vector<std::string> FMessages;
    TState FState = TState::Idle;
    bool FAcknowledged = false;
    bool FUnanswered = false;
    bool FFinalTimedOut = false;
    bool FFinalGone = false;
    char FFinalLetter = 0;
    std::string FFinalText;
    TListReady FReady;
    // Counts the lists: a hand-over queued for an earlier one is dropped.
    uint64_t FRun = 0;
    int FGiveUpMs;
    int FReplyMs = 30000;
    QTimer FLimit;
    // The hand-over's calls end with this object.
    QObject FContext;
};

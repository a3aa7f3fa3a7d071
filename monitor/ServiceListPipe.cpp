#include "monitor/ServiceListPipe.h"

#include <utility>

#include "service/PipeProtocol.h"

TServiceListPipe::TServiceListPipe(int GiveUpMs) : FGiveUpMs(GiveUpMs) {
    FLimit.setSingleShot(true);
    QObject::connect(&FLimit, &QTimer::timeout, &FContext, [this] { LimitPassed(); });
}

void TServiceListPipe::Begin(int ReplyMs) {
    FMessages.clear();
    FState = TState::Listing;
    FAcknowledged = false;
    FUnanswered = false;
    FFinalTimedOut = false;
    FFinalGone = false;
    FFinalLetter = 0;
    FFinalText.clear();
    FReady = {};
    FReplyMs = ReplyMs;
    FLimit.stop();
    ++FRun;
}

void TServiceListPipe::End() {
    FMessages.clear();
    FState = TState::Idle;
    FReady = {};
    FLimit.stop();
    ++FRun;
}

void TServiceListPipe::Acknowledge() {
    if (FState != TState::Listing || FAcknowledged)
        return;
    FAcknowledged = true;
    // The give-up time counts from the acknowledgement.
    FLimit.start(FGiveUpMs);
}

void TServiceListPipe::Push(const std::string& Message) {
    if (FState != TState::Listing)
        return;
    FMessages.push_back(Message);
    // The end mark ends the list; the service's final reply follows.
    if (Message.size() == 1 && static_cast<uint8_t>(Message[0]) == PIPE_MSG_KEEPALIVE) {
        FState = TState::Complete;
        FLimit.start(FReplyMs);
        return;
    }
    FLimit.start(FGiveUpMs);
}

void TServiceListPipe::Break() {
    if (FState == TState::Listing)
        FState = TState::Broken;
    else if (AwaitingFinal())
        FFinalGone = true;
    else
        return;
    FLimit.stop();
    Settle();
}

void TServiceListPipe::Unanswered() {
    if (FState != TState::Listing || FAcknowledged)
        return;
    FUnanswered = true;
    FLimit.stop();
    Settle();
}

void TServiceListPipe::FinalReply(char Letter, const std::string& Text) {
    if (!AwaitingFinal())
        return;
    FFinalLetter = Letter;
    FFinalText = Text;
    FLimit.stop();
    Settle();
}

void TServiceListPipe::LimitPassed() {
    if (FState == TState::Listing)
        FState = TState::TimedOut;
    else if (AwaitingFinal())
        FFinalTimedOut = true;
    else
        return;
    Settle();
}

void TServiceListPipe::ReadList(TListReady Ready) {
    FReady = std::move(Ready);
    Settle();
}

bool TServiceListPipe::Over() const {
    switch (FState) {
    case TState::Listing: return FUnanswered;
    case TState::Complete: return !AwaitingFinal();
    case TState::Broken:
    case TState::TimedOut: return true;
    case TState::Idle: return false;
    }
    return false;
}

void TServiceListPipe::Settle() {
    if (!FReady || !Over())
        return;
    QMetaObject::invokeMethod(
        &FContext,
        [this, Run = FRun] {
            if (Run != FRun || !FReady)
                return;
            TListReady Ready = std::move(FReady);
            FReady = {};
            if (FUnanswered) {
                End();
                Ready(std::nullopt);
                return;
            }
            Ready(std::exchange(FMessages, {}));
        },
        Qt::QueuedConnection);
}

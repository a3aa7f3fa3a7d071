#include "monitor/ServiceListPipe.h"

#include <QEventLoop>
#include <QTimer>

#include "service/PipeProtocol.h"

void TServiceListPipe::Begin() {
    FMessages.clear();
    FState = TState::Listing;
    FAcknowledged = false;
    FFinalLetter = 0;
    FFinalText.clear();
}

void TServiceListPipe::End() {
    FMessages.clear();
    FState = TState::Idle;
    Wake();
}

void TServiceListPipe::Push(const std::string& Message) {
    if (FState != TState::Listing)
        return;
    FMessages.push_back(Message);
    // The end mark ends the list at once; the service's final reply may
    // follow before the grid has read the records.
    if (Message.size() == 1 && static_cast<uint8_t>(Message[0]) == PIPE_MSG_KEEPALIVE)
        FState = TState::Complete;
    Wake();
}

void TServiceListPipe::Break() {
    if (FState == TState::Listing)
        FState = TState::Broken;
    Wake();
}

void TServiceListPipe::FinalReply(char Letter, const std::string& Text) {
    if (FState != TState::Complete || FFinalLetter != 0)
        return;
    FFinalLetter = Letter;
    FFinalText = Text;
}

void TServiceListPipe::Wake() {
    if (FWait)
        FWait->quit();
}

std::optional<std::string> TServiceListPipe::ReadMessage() {
    if (FMessages.empty() && FState == TState::Listing) {
        QEventLoop Wait;
        QTimer Limit;
        Limit.setSingleShot(true);
        QObject::connect(&Limit, &QTimer::timeout, &Wait, [this, &Wait] {
            if (FState == TState::Listing)
                FState = TState::TimedOut;
            Wait.quit();
        });
        FWait = &Wait;
        Limit.start(FGiveUpMs);
        Wait.exec();
        FWait = nullptr;
        // Only a message, a break or the time limit end the wait, unless the
        // program is ending: then the list ends here too.
        if (FMessages.empty() && FState == TState::Listing)
            FState = TState::Broken;
    }
    if (FMessages.empty())
        return std::nullopt;
    std::string Message = std::move(FMessages.front());
    FMessages.pop_front();
    return Message;
}

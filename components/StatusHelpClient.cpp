#include "components/StatusHelpClient.h"

#include <fmt/format.h>

#include "engine/SrvMsg.h"

namespace {
constexpr int Stages[] = {ecLpd, ecConversion, ecKeep, ecMail};
constexpr int ConversionSlot = 2;
} // namespace

bool TStatusHelpClient::AllStopped() {
    const int Last = LastCategory();
    bool Stopped = true;
    for (const int Category : Stages)
        Stopped = Stopped && GetState(Category) == StageStopped;
    // Looking does not count as touching a stage.
    SlotOfCategory(Last);
    return Stopped;
}

bool TStatusHelpClient::IsServiceRunning() {
    const bool Stopped = AllStopped();
    if (Stopped)
        FDisconnected = false;
    return !Stopped && !FDisconnected;
}

bool TStatusHelpClient::IsMailActive() {
    const int Last = LastCategory();
    const bool Stopped = GetState(ecMail) == StageStopped;
    SlotOfCategory(Last);
    return !Stopped && !FDisconnected;
}

int16_t TStatusHelpClient::LastCategoryState() {
    const int Last = LastCategory();
    return Last < 0 ? StageStopped : GetState(Last);
}

int32_t TStatusHelpClient::Counter(int Slot) const {
    return Slot < 0 || Slot > 7 ? -1 : TStatusHelp::Counter(Slot);
}

std::string TStatusHelpClient::StatsText() const {
    std::string Text = fmt::format("\r\nFiles converted - {}", Counter(ConversionSlot));
    int64_t Failed = 0;
    for (int Slot = 1; Slot < 8; Slot += 2)
        Failed += Counter(Slot);
    if (Failed > 0)
        Text += fmt::format("\r\nErrors - {}", Failed);
    return Text;
}

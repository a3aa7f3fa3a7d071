#pragma once
// The desktop programs' view of the engine's stages: the statistics and
// stage states of TStatusHelp, and whether the service was lost.
//
// Disconnected is set when the service could not be attached or announced
// that it stops, and cleared on the next attach; a service whose four
// stages all report stopped is no longer disconnected either. The views read
// it, the main windows change it. GUI thread only.

#include <string>

#include "service/StatusHelp.h"

class TStatusHelpClient : public TStatusHelp {
public:
    explicit TStatusHelpClient(bool ServiceMode) : TStatusHelp(ServiceMode) {}

    bool Disconnected() const { return FDisconnected; }
    void FSetDisconnected(bool Value) { FDisconnected = Value; }

    // True unless all four stages are stopped or the service is disconnected.
    bool IsServiceRunning();
    // True unless the mail stage is stopped or the service is disconnected.
    bool IsMailActive();
    // The state of the stage touched last; stopped when that was no stage.
    int16_t LastCategoryState();
    // The counter of slot 0 to 7, -1 outside.
    int32_t Counter(int Slot) const;
    // CR LF "Files converted - n", and CR LF "Errors - m" when any job failed.
    std::string StatsText() const;

private:
    bool AllStopped();
    bool FDisconnected = false;
};

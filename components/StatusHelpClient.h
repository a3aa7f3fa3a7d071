#pragma once
// The desktop programs' view of the engine's stages: the statistics and
// stage states of TStatusHelp, and whether the service was lost.
//
// Disconnected is set when the service could not be attached or announced
// that it stops, and cleared on the next attach; a service whose four
// stages all report stopped is no longer disconnected either. KeptOut is
// set while the service refuses this monitor because it serves as many as
// it takes, until an attach succeeds. Rebuild says how far a rebuild of the
// job records beside the running service is, while one runs: the job list
// holds the jobs rebuilt so far. The views read these, the main windows
// change them. GUI thread only.

#include <optional>
#include <string>

#include "service/PipeProtocol.h"
#include "service/StatusHelp.h"

// What a monitor the service keeps out shows for the service's state.
inline constexpr const char* TextMonitorKeptOut = "Service serves 64 monitors: waiting for a place";

class TStatusHelpClient : public TStatusHelp {
public:
    explicit TStatusHelpClient(bool ServiceMode) : TStatusHelp(ServiceMode) {}

    bool Disconnected() const { return FDisconnected; }
    void FSetDisconnected(bool Value) { FDisconnected = Value; }
    bool KeptOut() const { return FKeptOut; }
    void FSetKeptOut(bool Value) { FKeptOut = Value; }
    // The rebuild under way, or nullopt when the records are whole.
    const std::optional<TPipeRebuild>& Rebuild() const { return FRebuild; }
    void FSetRebuild(std::optional<TPipeRebuild> Value) { FRebuild = Value; }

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
    bool FKeptOut = false;
    std::optional<TPipeRebuild> FRebuild;
};

#pragma once
// Job statistics and stage states of one session, as the service and the
// monitor programs keep them: counters of jobs done and failed for the LPD
// listener and the conversion, keep and mail steps, and the state of each.
//
// The statistics line (eight counters, each followed by a blank) is what the
// service stores at its end and sends to monitors; ParseCounters reads it
// back and takes anything that is not a number as 0. The object is not
// thread-safe: the service uses it on its message thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Stage states.
inline constexpr int16_t StageStopped = 1;
inline constexpr int16_t StageStarted = 2;
inline constexpr int16_t StageJobDone = 3;
inline constexpr int16_t StageJobFailed = 4;
inline constexpr int16_t StageBusy = 5;
inline constexpr int16_t StageBusyService = 6;

class TStatusHelp {
public:
    explicit TStatusHelp(bool ServiceMode);
    virtual ~TStatusHelp() = default;

    // Applies one engine event (kind, event type, category, value); the
    // result is the category's slot, or -1 when it has none.
    int Update(int Kind, int EventType, int Category, int Value);
    int16_t GetState(int Category);
    void ResetCounters();
    std::string FormatCounters() const;
    void ParseCounters(std::string_view Text);
    // Slot of a category (LPD 0, conversion 2, keep 4, mail 6), or -1.
    int SlotOfCategory(int Category);

    int LastCategory() const { return FLastCategory; }
    bool ServiceMode() const { return FServiceMode; }
    // Set by the hosts: the engine can take jobs (the monitor: always).
    bool EngineReady() const { return FEngineReady; }
    void FSetEngineReady(bool Value) { FEngineReady = Value; }
    int32_t Counter(int Slot) const { return FCounters.at(static_cast<size_t>(Slot)); }

private:
    int FLastCategory = -1;
    bool FServiceMode;
    bool FEngineReady = false;
    std::array<int32_t, 8> FCounters{};
    std::array<int16_t, 8> FStates{};
};

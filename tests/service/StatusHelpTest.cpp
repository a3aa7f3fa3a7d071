// Session statistics and stage states of the service and its monitors.
#include <gtest/gtest.h>

#include "engine/SrvMsg.h"
#include "service/StatusHelp.h"

namespace {

struct UpdateCase {
    const char* Name;
    bool ServiceMode;
    int Kind, EventType, Category, Value;
    int16_t State;   // state of the category afterwards
    int CounterSlot; // the counter that rose, -1 none
};

const UpdateCase Updates[] = {
    {"activity, service", true, 0, 4, ecConversion, 0, StageBusyService, -1},
    {"activity, program", false, 0, 4, ecConversion, 0, StageBusy, -1},
    {"job received", true, 1, 4, ecLpd, 110, StageJobDone, 0},
    {"conversion done", true, 1, 4, ecConversion, 117, StageJobDone, 2},
    {"keep failed", true, 1, 1, ecKeep, 119, StageJobFailed, 5},
    {"mail failed", true, 1, 1, ecMail, 124, StageJobFailed, 7},
    {"engine error", true, 0, 1, ecLpd, 108, StageStopped, -1},
    {"state started", true, 0, 225, ecMail, 2, StageStarted, -1},
    {"warning changes nothing", true, 1, 2, ecLpd, 5, StageStopped, -1},
};

} // namespace

TEST(StatusHelp, EventsSetStatesAndCounters) {
    for (const auto& C : Updates) {
        SCOPED_TRACE(C.Name);
        TStatusHelp Stats(C.ServiceMode);
        EXPECT_EQ(Stats.GetState(C.Category), StageStopped);
        Stats.Update(C.Kind, C.EventType, C.Category, C.Value);
        EXPECT_EQ(Stats.GetState(C.Category), C.State);
        for (int Slot = 0; Slot < 8; ++Slot)
            EXPECT_EQ(Stats.Counter(Slot), Slot == C.CounterSlot ? 1 : 0) << Slot;
    }
}

TEST(StatusHelp, CategoriesWithoutSlot) {
    TStatusHelp Stats(true);
    EXPECT_EQ(Stats.Update(1, 4, ecGeneral, 106), -1);
    EXPECT_EQ(Stats.GetState(ecGeneral), StageStopped);
    EXPECT_EQ(Stats.LastCategory(), ecGeneral);
    EXPECT_EQ(Stats.SlotOfCategory(ecKeep), 4);
    EXPECT_EQ(Stats.SlotOfCategory(ecMail), 6);
    EXPECT_EQ(Stats.FormatCounters(), "0 0 0 0 0 0 0 0 ");
}

TEST(StatusHelp, LineReadAndWrittenBack) {
    struct LineCase {
        const char* Name;
        std::string In;
        std::string Out;
    };
    const LineCase Cases[] = {
        {"as stored", "3 1 0 0 0 0 2 0 ", "3 1 0 0 0 0 2 0 "},
        {"no last blank", "3 1 0 0 0 0 2 7", "3 1 0 0 0 0 2 7 "},
        {"not a number", "3 x 0 0 0 0 2 0 ", "3 0 0 0 0 0 2 0 "},
        {"hex is no decimal", "0x10 1 0 0 0 0 0 0 ", "0 1 0 0 0 0 0 0 "},
        {"empty", "", "0 0 0 0 0 0 0 0 "},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStatusHelp Stats(true);
        Stats.ParseCounters(C.In);
        EXPECT_EQ(Stats.FormatCounters(), C.Out);
    }
    TStatusHelp Stats(true);
    Stats.ParseCounters("3 1 0 0 0 0 2 0 ");
    Stats.ResetCounters();
    EXPECT_EQ(Stats.FormatCounters(), "0 0 0 0 0 0 0 0 ");
}

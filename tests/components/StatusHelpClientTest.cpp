// The client programs' view of the stages: running, mail, counters, hint text.
#include <gtest/gtest.h>

#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "service/PipeProtocol.h"

namespace {
void SetState(TStatusHelpClient& Status, int Category, int State) {
    Status.Update(SRVMSG_ENGINE, NOTIFY_STATE, Category, State);
}
} // namespace

TEST(StatusHelpClient, RunningUnlessAllStagesStoppedOrDisconnected) {
    TStatusHelpClient Status(true);
    Status.FSetDisconnected(true);
    // All four stages stopped: not running, and no longer disconnected.
    EXPECT_FALSE(Status.IsServiceRunning());
    EXPECT_FALSE(Status.Disconnected());
    SetState(Status, ecLpd, StageStarted);
    EXPECT_TRUE(Status.IsServiceRunning());
    Status.FSetDisconnected(true);
    EXPECT_FALSE(Status.IsServiceRunning());
    EXPECT_TRUE(Status.Disconnected());
}

TEST(StatusHelpClient, MailIsActiveUnlessItsStageStoppedOrDisconnected) {
    TStatusHelpClient Status(true);
    EXPECT_FALSE(Status.IsMailActive());
    SetState(Status, ecMail, StageStarted);
    SetState(Status, ecLpd, StageStarted);
    EXPECT_TRUE(Status.IsMailActive());
    // Looking does not change which stage was touched last.
    EXPECT_EQ(Status.LastCategory(), ecLpd);
    Status.FSetDisconnected(true);
    EXPECT_FALSE(Status.IsMailActive());
}

TEST(StatusHelpClient, LastCategoryStateAndCounters) {
    TStatusHelpClient Status(true);
    EXPECT_EQ(Status.LastCategoryState(), StageStopped);
    Status.Update(SRVMSG_JOB, EVENTTYPE_INFORMATION, ecConversion, 117);
    EXPECT_EQ(Status.LastCategoryState(), StageJobDone);
    Status.Update(SRVMSG_ENGINE, EVENTTYPE_INFORMATION, ecKeep, 0);
    EXPECT_EQ(Status.LastCategoryState(), StageBusyService);
    Status.SlotOfCategory(ecGeneral);
    EXPECT_EQ(Status.LastCategoryState(), StageStopped);
    EXPECT_EQ(Status.Counter(2), 1);
    EXPECT_EQ(Status.Counter(-1), -1);
    EXPECT_EQ(Status.Counter(8), -1);
}

TEST(StatusHelpClient, StatsTextShowsErrorsOnlyWhenAnyJobFailed) {
    TStatusHelpClient Status(true);
    Status.ParseCounters("4 0 12 0 3 0 0 0 ");
    EXPECT_EQ(Status.StatsText(), "\r\nFiles converted - 12");
    Status.ParseCounters("4 1 12 1 3 0 0 1 ");
    EXPECT_EQ(Status.StatsText(), "\r\nFiles converted - 12\r\nErrors - 3");
}

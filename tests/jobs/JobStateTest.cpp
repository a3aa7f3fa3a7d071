#include "jobs/JdescBase.h"

#include <gtest/gtest.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "tests/support/TestSupport.h"

namespace {

struct TStateCase {
    const char* Name;
    std::string_view Stat;
    char State;
    std::string_view Out;
};
// The state is the first of two characters; the stage after it stays.
const TStateCase StateCases[] = {
    {"hold a mail", StatMailWaiting, StateHeld, StatMailHeld},
    {"cancel before the mail", StatMailWaiting, StateCancelled, "8M"},
    {"cancel after the mail", StatNotifyWaiting, StateDone, StatNotifyDone},
    {"fail the conversion", StatConvWaiting, StateFailed, StatConvFailed},
    {"no code yet", "", StateHeld, "2 "},
    {"one character", "1", StateFailed, "0 "},
    {"blank code", StatNone, StateFailed, "0 "},
};

} // namespace

TEST(JobState, StateReplacedStageKept) {
    for (const auto& C : StateCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TJdescBase::WithJobState(C.Stat, C.State), C.Out);
    }
}

TEST(JobState, SetInTheDescriptionAndTheGivenControlFile) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    TJdescBase Job(Context, Dir.Path("Queue/Mail/LP000123.Con"));
    TPinFile File = TPinFile::FromText("[WORK]\r\nSTATCODE=1M\r\n");

    // Without a file only the description changes.
    Job.SetJobState(StatMailWaiting);
    Job.SetJobState(StateHeld);
    EXPECT_EQ(Job.StatCode, StatMailHeld);
    EXPECT_EQ(File.ReadString(SecWork, KeyStatCode, ""), StatMailWaiting);

    Job.SetJobState(StateCancelled, &File);
    EXPECT_EQ(Job.StatCode, "8M");
    EXPECT_EQ(File.ReadString(SecWork, KeyStatCode, ""), "8M");

    Job.SetJobState(StatConvDone, &File);
    EXPECT_EQ(Job.StatCode, StatConvDone);
    EXPECT_EQ(File.ReadString(SecWork, KeyStatCode, ""), StatConvDone);
}

TEST(JobState, LineOfAJobBeingMadeReadsBackAsItsState) {
    for (const std::string_view Stat : {StatConvWaiting, StatMailHeld, StatConvFailed}) {
        SCOPED_TRACE(Stat);
        const TPinFile File = TPinFile::FromText("[WORK]\r\n" + TJdescBase::JobStateLine(Stat) + "\r\n");
        EXPECT_EQ(File.ReadString(SecWork, KeyStatCode, "?"), Stat);
    }
}

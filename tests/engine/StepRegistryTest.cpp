// Steps registered from their own modules are the engine's steps, and the
// workers carry a job from queue to queue through the wake-ups.
#include "engine/StepRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/server/SrvObject.h"
#include "engine/steps/StepBase.h"
#include "engine/server/WorkerPool.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IdleParts.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Counts every job a TMoveStep moves, across both registered steps: three jobs each moved by two
// steps give the six the test waits for.
std::atomic<int> Moves{0};

// Moves each job on to Target, as a finished stage does.
class TMoveStep : public TStepBase {
public:
    TMoveStep(std::string BaseDir, int Id, std::string Target)
        : TStepBase(std::move(BaseDir), Id), FTarget(std::move(Target)) {}
    bool ProcessJob(const std::string& ConPath) override {
        // Moves the control file into the target queue under the same name, so a job ending in
        // LP000001.Con lands at BaseDir() + "/Queue/Work/LP000001.Con" for the conversion step.
        fs::rename(ConPath, BaseDir() + FTarget + "/" + fs::path(ConPath).filename().string());
        ++Moves;
        return true;
    }
    void AfterRun() override {}

private:
    std::string FTarget;
};

// Conversion moves jobs into Queue/Work and Keep moves them on to Queue/Final; Mail gets an idle
// step, so every step is registered and the engine comes up.
const KvStepRegistration Conversion(StepIdConversion, [](const std::string& Base) {
    return std::make_unique<TMoveStep>(Base, StepIdConversion, "/Queue/Work");
});
const KvStepRegistration Keep(StepIdKeep, [](const std::string& Base) {
    return std::make_unique<TMoveStep>(Base, StepIdKeep, "/Queue/Final");
});
const KvStepRegistration Mail(StepIdMail, KvIdleStep(StepIdMail));
const KvListenerRegistration Listener(KvIdleListener());

} // namespace

TEST(StepRegistry, RegisteredStepsCarryJobsThroughTheQueuesAfterAWakeUp) {
    KvTempDir Base;
    TCaptureSink Capture;
    KvCopyStagedResource(KvBaseFolder(Base.Root()), "Ebcdic.txt");
    Base.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n");
    for (const char* Name : {"LP000001.Con", "LP000002.Con", "LP000003.Con"})
        Base.Write(std::string("Queue/Lpd/") + Name, "[WORK]\r\nSTATCODE=1C\r\n");

    TSrvObject Engine(Capture.Sink(), Base.Root(), true);
    // The engine gets one recursive mutex per host lock index before Initialise.
    std::recursive_mutex Locks[HostLockCount];
    for (int Index = 0; Index < HostLockCount; ++Index)
        Engine.UseLock(Index, &Locks[Index]);
    ASSERT_EQ(Engine.Initialise(Base.Path("Korvel.ini")), TSrvResult::Done);
    ASSERT_TRUE(Engine.PurgeJobs(0, 0));
    ASSERT_EQ(Engine.BuildDataBase(), TSrvResult::Done);
    ASSERT_EQ(Engine.Start(false), TSrvResult::Done);
    {
        // The wake-up is sent with the worker-wake lock held.
        std::lock_guard Lock(Locks[hlWorkerWake]);
        Engine.SndJob();
    }
    // The wait ends at six moves, and the equality after it checks that no job was moved a third
    // time.
    KvWaitUntil([] { return Moves >= 6; });
    EXPECT_EQ(Moves, 6);
    for (const char* Name : {"LP000001.Con", "LP000002.Con", "LP000003.Con"})
        EXPECT_TRUE(fs::exists(Base.Path(std::string("Queue/Final/") + Name))) << Name;
    EXPECT_LE(Engine.Workers().WorkerCount(), 3);
    // Stop is polled until it returns true, after which no worker may remain.
    KvWaitUntil([&Engine] { return Engine.Stop(); });
    EXPECT_EQ(Engine.Workers().WorkerCount(), 0);
    // An empty log shows that no step reported an error along the way.
    EXPECT_TRUE(Capture.Logs().empty());
}

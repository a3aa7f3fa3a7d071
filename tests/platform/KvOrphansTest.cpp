#include "platform/KvOrphans.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>

#include "platform/KvBackgroundProcess.h"
#include "platform/KvFile.h"
#include "platform/KvWaitWhile.h"
#include "tests/support/TestSupport.h"

namespace {

// The state letter of process Pid ("pid (name) S ..."); 0 once it is gone.
char StateOf(int Pid) {
    const std::string Line = KvReadFile("/proc/" + std::to_string(Pid) + "/stat").value_or("");
    const size_t Name = Line.rfind(')');
    return Name == std::string::npos || Line.size() < Name + 3 ? 0 : Line[Name + 2];
}

} // namespace

// A helper's own process (the office) that ended while a job's commands
// were ended is left to its owner, who learns how it ended: the owner's
// trial start judges by that exit status.
TEST(KvOrphans, AHelpersProcessThatEndedIsLeftToItsOwner) {
    KvBackgroundProcess Helper = KvBackgroundProcess::Start({"/bin/sh", "-c", "exit 3"}, 007);
    ASSERT_TRUE(KvWaitUntil([&] { return StateOf(Helper.Pid()) == 'Z'; }));
    EXPECT_EQ(KvEndOrphans(), 0);
    EXPECT_FALSE(Helper.Running());
    EXPECT_EQ(Helper.ExitCode(), 3);
}

// A helper that runs beside this process in a group of its own is this
// process's own; what a command of a script left running in the background
// is ended, and its command was counted.
TEST(KvOrphans, AHelperIsLeftAndWhatACommandLeftIsEnded) {
    ASSERT_TRUE(KvAdoptOrphans());
    KvTakeCommandsStarted();
    // The left command is found by its argument: one of this run's own, so
    // that another run of the tests beside this one is never taken for it.
    const std::string Left = std::to_string(100000000 + ::getpid());
    KvBackgroundProcess Helper = KvBackgroundProcess::Start({"sleep", "100035"}, 007);
    // Whatever this test finds, what the command left goes with it.
    struct TEndLeft {
        ~TEndLeft() { KvEndOrphans(); }
    } EndLeft;
    const KvCommandStream Command =
        KvOpenCommandWhile(("sleep " + Left + " & echo started").c_str(), false, {});
    ASSERT_NE(Command.Stream, nullptr);
    char Line[16] = {};
    EXPECT_NE(std::fgets(Line, sizeof Line, Command.Stream), nullptr);
    std::fclose(Command.Stream);
    EXPECT_EQ(KvEndCommandWhile(Command.Pid, [] { return true; }), 0);
    EXPECT_EQ(KvTakeCommandsStarted(), 1U);
    EXPECT_EQ(KvTakeCommandsStarted(), 0U);

    // While the left child becomes sleep, the system shows no command line
    // for it for a moment.
    ASSERT_TRUE(KvWaitUntil([&] { return KvProcessesWith(Left).size() == 1; }))
        << KvProcessesWith(Left).size() << " processes run with " << Left;
    EXPECT_EQ(KvEndOrphans(), 1);
    EXPECT_TRUE(KvWaitUntil([&] { return KvProcessesWith(Left).empty(); }));
    EXPECT_TRUE(Helper.Running());
}

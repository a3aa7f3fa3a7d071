#include "platform/KvOrphans.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/KvBackgroundProcess.h"
#include "platform/KvFile.h"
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

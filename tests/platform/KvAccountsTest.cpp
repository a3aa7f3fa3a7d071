// Running a program to its end without a shell.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/KvAccounts.h"

namespace {

TEST(KvAccounts, ProgramsRunToTheirEndWithTheirExitCode) {
    int ExitCode = -1;
    EXPECT_EQ(KvRunProgramWaiting({"/bin/sh", "-c", "exit 7"}, ExitCode), 0);
    EXPECT_EQ(ExitCode, 7);
    EXPECT_EQ(KvRunProgramWaiting({"sh", "-c", "kill -TERM $$"}, ExitCode), 0);
    EXPECT_EQ(ExitCode, 128 + 15);
    EXPECT_EQ(KvRunProgramWaiting({"/no/such/program"}, ExitCode), ENOENT);
    EXPECT_EQ(KvRunProgramWaiting({""}, ExitCode), ENOENT);
    EXPECT_EQ(KvRunProgram({"/bin/sh", "-c", "exit 3"}), 3);
}

} // namespace

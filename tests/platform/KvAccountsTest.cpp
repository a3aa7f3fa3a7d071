// Running a program to its end without a shell.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/KvAccounts.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(KvAccounts, ProgramsRunToTheirEndWithTheirExitCode) {
    int ExitCode = -1;
    EXPECT_TRUE(KvRunProgramWaiting({"/bin/sh", "-c", "exit 7"}, ExitCode).Ok());
    EXPECT_EQ(ExitCode, 7);
    EXPECT_TRUE(KvRunProgramWaiting({"sh", "-c", "kill -TERM $$"}, ExitCode).Ok());
    EXPECT_EQ(ExitCode, 128 + 15);
    EXPECT_EQ(KvRunProgramWaiting({"/no/such/program"}, ExitCode).Errno(), ENOENT);
    EXPECT_EQ(KvRunProgramWaiting({""}, ExitCode).Errno(), ENOENT);
    EXPECT_EQ(KvRunProgram({"/bin/sh", "-c", "exit 3"}), 3);
}

// A program the service's setup runs (systemctl, useradd) gets the signals
// a program expects, whatever the host blocks or ignores: a stop it is sent
// ends it, and a pipe whose reader went away ends its writer.
TEST(KvAccounts, ProgramsRunWithTheSignalsAProgramExpects) {
    KvTempDir Dir;
    const std::string Status = Dir.Path("status");
    int Code = -1;
    {
        const KvHostSignals Host;
        Code = KvRunProgram({"/bin/sh", "-c", std::string(KvSignalStateCommand) + " > " + Status});
    }
    ASSERT_EQ(Code, 0);
    EXPECT_TRUE(KvHasProgramSignals(KvReadAll(Status))) << KvReadAll(Status);
}

} // namespace

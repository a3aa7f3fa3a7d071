// Running a program to its end without a shell.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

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
    sigset_t Stop, Saved;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &Stop, &Saved), 0);
    const auto OldPipe = ::signal(SIGPIPE, SIG_IGN);
    const int Code = KvRunProgram({"/bin/sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status > " + Status});
    ::signal(SIGPIPE, OldPipe);
    ::pthread_sigmask(SIG_SETMASK, &Saved, nullptr);
    ASSERT_EQ(Code, 0);
    const std::string Text = KvReadAll(Status);
    EXPECT_NE(Text.find("SigBlk:\t0000000000000000"), std::string::npos) << Text;
    const size_t Ign = Text.find("SigIgn:\t");
    ASSERT_NE(Ign, std::string::npos) << Text;
    EXPECT_EQ(std::stoull(Text.substr(Ign + 8, 16), nullptr, 16) & (1ULL << (SIGPIPE - 1)), 0U) << Text;
}

} // namespace

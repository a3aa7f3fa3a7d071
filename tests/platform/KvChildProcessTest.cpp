// The test programs' own helper for the hosts they start.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// True when Pid is gone or only waits to be reaped.
bool Ended(pid_t Pid) {
    if (::kill(Pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    std::getline(Stat, Line);
    const auto Close = Line.rfind(')');
    return Close == std::string::npos || Line.substr(Close + 2, 1) == "Z";
}

} // namespace

TEST(KvChildProcess, AHostEndsWithTheTestProgramThatStartedIt) {
    // A test program killed from outside (ctest's timeout) runs no
    // destructor: the host it started must not live on without it.
    KvTempDir Dir;
    const std::string PidFile = Dir.Path("host.pid");
    const pid_t Test = ::fork();
    ASSERT_GE(Test, 0);
    if (Test == 0) {
        KvChildProcess Host("/bin/sh", {"-c", "echo $$; exec sleep 600"}, PidFile);
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(KvWaitUntil([&] { return KvReadAll(PidFile).find('\n') != std::string::npos; }));
    const pid_t Host = std::stoi(KvReadAll(PidFile));
    ASSERT_FALSE(Ended(Host));

    ::kill(Test, SIGKILL);
    ::waitpid(Test, nullptr, 0);
    EXPECT_TRUE(KvWaitUntil([&] { return Ended(Host); }));
    if (!Ended(Host))
        ::kill(Host, SIGKILL);
}

// What a test leaves running that holds its program's output (a command's
// background child in a session of its own) would hold ctest's output until
// ctest's time-out: it ends with the program, which ctest sees end at once.
TEST(KvChildProcess, WhatATestLeavesHoldingItsOutputEndsWithTheProgram) {
    const std::string Left = std::to_string(100000000 + ::getpid());
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    const pid_t Program = ::fork();
    ASSERT_GE(Program, 0);
    if (Program == 0) {
        ::dup2(Pipe[1], STDOUT_FILENO);
        ::setenv("KORVEL_LEFT", Left.c_str(), 1);
        ::execl("/proc/self/exe", "test", "--gtest_also_run_disabled_tests",
                "--gtest_filter=KvChildProcess.DISABLED_LeavesAProcessHoldingItsOutput", nullptr);
        ::_exit(127);
    }
    ::close(Pipe[1]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Program, &Status, 0), Program);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    // ctest reads until the end of the output, which comes once the
    // program has ended: nothing else may hold it.
    std::string Output;
    bool Ended = false;
    for (char Bytes[4096]; !Ended;) {
        pollfd Wait{Pipe[0], POLLIN, 0};
        if (::poll(&Wait, 1, 10000) <= 0)
            break;
        const ssize_t N = ::read(Pipe[0], Bytes, sizeof Bytes);
        if (N > 0)
            Output.append(Bytes, static_cast<size_t>(N));
        Ended = N == 0;
    }
    ::close(Pipe[0]);
    EXPECT_TRUE(Ended) << "the program's output is held open after its end";
    EXPECT_NE(Output.find("[  PASSED  ] 1 test"), std::string::npos) << Output;
    if (Ended) {
        EXPECT_TRUE(KvWaitUntil([&] { return KvProcessesWith(Left).empty(); }));
    }
    for (const int Pid : KvProcessesWith(Left))
        ::kill(Pid, SIGKILL);
}

// Run by the test above only: leaves a process in a session of its own
// that holds this program's standard output.
TEST(KvChildProcess, DISABLED_LeavesAProcessHoldingItsOutput) {
    const char* Left = std::getenv("KORVEL_LEFT");
    ASSERT_NE(Left, nullptr);
    ASSERT_EQ(std::system(("setsid sleep " + std::string(Left) + " &").c_str()), 0);
    EXPECT_TRUE(KvWaitUntil([&] { return !KvProcessesWith(Left).empty(); }));
}

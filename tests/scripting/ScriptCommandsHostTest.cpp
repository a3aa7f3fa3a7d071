// What the commands of a job script leave running ends with the job, however
// a command tries to pass for one of the service's own: by joining the
// service's own process group, or by the environment the service's helpers
// once carried. korvel-enginehost on a temporary base folder runs the job
// script.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "platform/KvFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// What each left command runs: its mark in the process list.
constexpr const char* GroupMark = "100033";
constexpr const char* EnvironmentMark = "100034";

// Joins the process group of the process named in its argument, then
// forks a child that sleeps in it; the parent ends once the child has
// tried, so that the job's script has its leftover when its command returns.
constexpr const char* JoinGroup = R"(import os, sys, time
ready_read, ready_write = os.pipe()
if os.fork() == 0:
    try:
        os.setpgid(0, os.getpgid(int(sys.argv[1])))
    except OSError:
        pass
    os.write(ready_write, b"x")
    time.sleep(int(sys.argv[2]))
else:
    os.read(ready_read, 1)
)";

// Queue ESCAPE leaves a process in the host's own process group (the
// command's parent, $PPID, is the host) and one that carries the mark of
// the service's helpers; every other queue converts.
std::string EscapeScript(const std::string& JoinGroupPath) {
    return std::string("function Event.OnBeginConvert(p, m, j)\n"
                       "  if j.queue ~= 'ESCAPE' then return end\n"
                       "  os.execute('python3 ") +
           JoinGroupPath + " $PPID " + GroupMark +
           "')\n"
           "  os.execute('KORVEL_KEPT_HELPER=1 sleep " +
           EnvironmentMark +
           " &')\n"
           "end\n";
}

bool NoProcessWith(const std::string& Mark) {
    return KvWaitUntil([&] { return KvProcessesWith(Mark).empty(); });
}

} // namespace

TEST(ScriptCommandsHost, WhatACommandLeavesEndsWithItsJobWhateverGroupOrMarkItTook) {
    TConvBase B;
    B.Dir.Write("base/Markup/KorvelScript.lua", EscapeScript(B.Dir.Write("join-group.py", JoinGroup)));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Job = B.SendAndWait(Host, "ESCAPE", "report037", "^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    EXPECT_TRUE(NoProcessWith(GroupMark));
    EXPECT_TRUE(NoProcessWith(EnvironmentMark));
    const std::string Log = KvReadAll(B.Path("Queue/Final/" + Job + ".Log"));
    EXPECT_NE(Log.find("The job's script left 2 processes running; they were ended with the job."),
              std::string::npos)
        << Log;
    // A job whose script starts nothing converts behind it, and the host
    // itself is still there to stop.
    EXPECT_FALSE(B.SendAndWait(Host, "PRT01", "report037", "^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
    EXPECT_EQ(Host.FinishWithin(SIGTERM, std::chrono::seconds(10)), 0) << Host.Output();
}

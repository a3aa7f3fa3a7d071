// Copying and moving files with and without replacing the target, moving
// onto another file system, and running a program to its end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/KvAccounts.h"
#include "platform/KvFileOps.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(KvFileOps, CopyReplacesOnlyWhenAsked) {
    KvTempDir Dir;
    const std::string A = Dir.Write("a", "new"), B = Dir.Write("b", "old");
    EXPECT_EQ(KvCopyFile(A, B, false), EEXIST);
    EXPECT_EQ(KvReadAll(B), "old");
    EXPECT_EQ(KvCopyFile(A, Dir.Path("c"), false), 0);
    EXPECT_EQ(KvReadAll(Dir.Path("c")), "new");
    EXPECT_EQ(KvCopyFile(A, B), 0);
    EXPECT_EQ(KvReadAll(B), "new");
    EXPECT_EQ(KvCopyFile(Dir.Path("missing"), B), ENOENT);
    // No copy in progress is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Root()), {}), 3);
}

TEST(KvFileOps, MoveWithinAndAcrossFileSystems) {
    KvTempDir Dir;
    const std::string A = Dir.Write("a", "one"), B = Dir.Write("b", "old");
    EXPECT_EQ(KvMoveFileAnywhere(A, B, false), EEXIST);
    EXPECT_EQ(KvReadAll(A), "one");
    EXPECT_EQ(KvMoveFileAnywhere(A, B, true), 0);
    EXPECT_FALSE(std::filesystem::exists(A));
    EXPECT_EQ(KvReadAll(B), "one");
    EXPECT_EQ(KvMoveFileAnywhere(A, B, true), ENOENT);

    // /dev/shm is a memory file system of its own where the machine has one.
    std::string Other = "/dev/shm/korvel-test-XXXXXX";
    struct stat Here, There;
    if (::stat(Dir.Root().c_str(), &Here) != 0 || ::stat("/dev/shm", &There) != 0 ||
        Here.st_dev == There.st_dev || !::mkdtemp(Other.data()))
        GTEST_SKIP() << "no second file system";
    const struct TRemove {
        std::string Folder;
        ~TRemove() { std::filesystem::remove_all(Folder); }
    } Remove{Other};
    const std::string Far = Other + "/far";
    const std::string Kept = Dir.Write("kept", "x");
    EXPECT_EQ(KvMoveFileAnywhere(B, Far, false), 0);
    EXPECT_FALSE(std::filesystem::exists(B));
    EXPECT_EQ(KvReadAll(Far), "one");
    EXPECT_EQ(KvMoveFileAnywhere(Kept, Far, false), EEXIST);
    EXPECT_EQ(KvReadAll(Kept), "x");
    EXPECT_EQ(KvMoveFileAnywhere(Kept, Far, true), 0);
    EXPECT_EQ(KvReadAll(Far), "x");
}

TEST(KvFileOps, ProgramsRunToTheirEndWithTheirExitCode) {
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

#include "platform/KvFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "tests/support/TestSupport.h"

TEST(KvFile, OverwriteKeepsTheFileAndCutsItToTheNewBytes) {
    KvTempDir Dir;
    struct TCase {
        const char* Old;
        const char* New;
    };
    for (const TCase& C : {TCase{"a much longer first content\r\n", "short\r\n"},
                           TCase{"x", "a longer second content\r\n"}, TCase{"old", ""}}) {
        const std::string File = Dir.Write("f.Tmp", C.Old);
        ::chmod(File.c_str(), 0644);
        struct stat Before;
        ASSERT_EQ(::stat(File.c_str(), &Before), 0);
        KvOverwriteFile(File, C.New);
        EXPECT_EQ(KvReadAll(File), C.New) << C.Old;
        struct stat After;
        ASSERT_EQ(::stat(File.c_str(), &After), 0);
        EXPECT_EQ(After.st_ino, Before.st_ino) << "written in place";
        EXPECT_EQ(After.st_mode & 07777, 0660u) << "group-shared, never world-readable";
    }
}

TEST(KvFile, OverwriteCreatesAMissingFileAndFailsInAMissingFolder) {
    KvTempDir Dir;
    KvOverwriteFile(Dir.Path("new.Tmp"), "text");
    EXPECT_EQ(KvReadAll(Dir.Path("new.Tmp")), "text");
    EXPECT_THROW(KvOverwriteFile(Dir.Path("no/such/f.Tmp"), "text"), KvError);
}

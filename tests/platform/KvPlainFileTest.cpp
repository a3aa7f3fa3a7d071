#include "platform/KvPlainFile.h"

#include <cerrno>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "tests/support/TestSupport.h"

TEST(KvPlainFile, ReadsAndWritesGoWhereTheyAreAsked) {
    KvTempDir Dir;
    const std::string Path = Dir.Path("data.lpr");
    {
        KvPlainFile File(Path, KvPlainFile::TMode::Create);
        File.WriteAllAt(4, "EFGH");
        File.WriteAllAt(0, "ABCD");
        EXPECT_EQ(File.RegularSize(), 8);
        char Out[16] = {};
        EXPECT_EQ(File.ReadSomeAt(2, Out, 4), 4u);
        EXPECT_EQ(std::string(Out, 4), "CDEF");
        EXPECT_EQ(File.ReadSomeAt(6, Out, 16), 2u) << "short at the end of the file";
        EXPECT_EQ(File.ReadSomeAt(8, Out, 16), 0u);
    }
    {
        KvPlainFile File(Path, KvPlainFile::TMode::ReadWrite);
        File.WriteAllAt(0, "ab");
        EXPECT_EQ(File.RegularSize(), 8) << "written in place, nothing cut";
    }
    EXPECT_EQ(KvReadAll(Path), "abCDEFGH");
    {
        KvPlainFile File(Path, KvPlainFile::TMode::CreateWriteOnly);
        EXPECT_EQ(File.RegularSize(), 0) << "create empties an existing file";
        File.Append("line 1\r\n");
        File.Append("");
        File.Append("line 2\r\n");
    }
    EXPECT_EQ(KvReadAll(Path), "line 1\r\nline 2\r\n") << "each piece follows the last";
}

TEST(KvPlainFile, ADeviceIsNoJobFile) {
    EXPECT_THROW(KvPlainFile("/dev/null", KvPlainFile::TMode::ReadOnly), KvRefusedFile);
}

TEST(KvPlainFile, FailuresNameTheActionTheFileAndTheErrno) {
    KvTempDir Dir;
    const std::string Existing = Dir.Write("ro.lpr", "data");
    struct TCase {
        const char* Action;
        std::string Path;
        int Errno;
        void (*Run)(const std::string& Path);
    };
    const TCase Cases[] = {
        {"open", Dir.Path("missing.lpr"), ENOENT,
         [](const std::string& P) { KvPlainFile(P, KvPlainFile::TMode::ReadOnly); }},
        {"create", Dir.Path("none/new.lpr"), ENOENT,
         [](const std::string& P) { KvPlainFile(P, KvPlainFile::TMode::Create); }},
        {"write", Existing, EBADF,
         [](const std::string& P) { KvPlainFile(P, KvPlainFile::TMode::ReadOnly).WriteAllAt(0, "x"); }},
        {"write", Existing, EBADF,
         [](const std::string& P) { KvPlainFile(P, KvPlainFile::TMode::ReadOnly).Append("x"); }},
        {"read", Existing, EBADF,
         [](const std::string& P) {
             char Out[4];
             KvPlainFile(P, KvPlainFile::TMode::CreateWriteOnly).ReadSomeAt(0, Out, 4);
         }},
    };
    for (const TCase& C : Cases) {
        try {
            C.Run(C.Path);
            ADD_FAILURE() << C.Action << " " << C.Path << " did not fail";
        } catch (const KvError& E) {
            EXPECT_EQ(E.Text().rfind(std::string(C.Action) + " " + C.Path + ": ", 0), 0u) << E.what();
            EXPECT_EQ(E.Errno(), C.Errno) << E.what();
        }
    }
}

TEST(KvPlainFile, TheDescriptorMovesWithTheObjectAndClosesOnce) {
    KvTempDir Dir;
    KvPlainFile First(Dir.Path("a.lpr"), KvPlainFile::TMode::Create);
    const int Fd = First.Fd();
    KvPlainFile Second(std::move(First));
    EXPECT_FALSE(First.IsOpen());
    EXPECT_EQ(Second.Fd(), Fd);
    Second = KvPlainFile(Dir.Path("b.lpr"), KvPlainFile::TMode::Create);
    Second.Append("b");
    Second.Close();
    EXPECT_FALSE(Second.IsOpen());
    EXPECT_EQ(KvReadAll(Dir.Path("b.lpr")), "b");
}

#include "platform/KvBlockFile.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "tests/support/TestSupport.h"

TEST(KvBlockFile, BlocksGoWhereTheirOffsetsSay) {
    KvTempDir Dir;
    const std::string Path = Dir.Path("blocks.bin");
    {
        KvBlockFile F;
        ASSERT_TRUE(F.Open(Path, KvBlockFile::TMode::Create));
        F.WriteAt(4, "EFGH");
        F.WriteAt(0, "ABCD");  // behind the end first, then before it
        F.WriteAt(10, "XY");   // a gap the system fills with zeros
        EXPECT_EQ(F.Size(), 12);
        char Out[16] = {};
        EXPECT_EQ(F.ReadAt(2, Out, 4), 4u);
        EXPECT_EQ(std::string(Out, 4), "CDEF");
        // Short only at the end of the file.
        EXPECT_EQ(F.ReadAt(8, Out, 16), 4u);
        EXPECT_EQ(std::string(Out, 4), std::string("\0\0XY", 4));
        EXPECT_EQ(F.ReadAt(40, Out, 4), 0u);
        F.Close();
    }
    {
        KvBlockFile F;
        ASSERT_TRUE(F.Open(Path, KvBlockFile::TMode::ReadWrite));
        F.WriteAt(0, "ab");
        EXPECT_EQ(F.Size(), 12) << "written in place, nothing cut";
    }
    EXPECT_EQ(KvReadAll(Path), std::string("abCDEFGH\0\0XY", 12));
    {
        KvBlockFile F;
        ASSERT_TRUE(F.Open(Path, KvBlockFile::TMode::Create));
        EXPECT_EQ(F.Size(), 0) << "create empties an existing file";
    }
}

TEST(KvBlockFile, FailuresSayWhatAndWhere) {
    KvTempDir Dir;
    KvBlockFile Missing;
    EXPECT_FALSE(Missing.Open(Dir.Path("none/x.bin"), KvBlockFile::TMode::Create));
    EXPECT_EQ(Missing.OpenErrno(), ENOENT);
    EXPECT_FALSE(Missing.Open(Dir.Path("x.bin"), KvBlockFile::TMode::ReadOnly));
    EXPECT_FALSE(Missing.IsOpen());

    const std::string Path = Dir.Write("ro.bin", "data");
    KvBlockFile ReadOnly;
    ASSERT_TRUE(ReadOnly.Open(Path, KvBlockFile::TMode::ReadOnly));
    try {
        ReadOnly.WriteAt(0, "x");
        ADD_FAILURE() << "a read-only file took a write";
    } catch (const KvError& E) {
        EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
    }
}

#include "platform/KvFreeLater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

bool Exists(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0;
}

size_t OpenDescriptors() {
    size_t N = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++N;
    return N;
}

// The closer's tests hold files wherever they run; the decision where to
// hold has a test of its own.
class KvFreeLaterHeld : public ::testing::Test {
protected:
    void SetUp() override { KvFreeLater::HoldEverywhere(true); }
    void TearDown() override { KvFreeLater::HoldEverywhere(false); }
};

} // namespace

TEST(KvFreeLater, FilesAreHeldOnlyWhereTheMountDiscardsAsItFrees) {
    // clang-format off
    const std::string MountInfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "23 22 8:2 / /queue rw,relatime shared:2 - ext4 /dev/sda2 rw,discard\n"
        "24 22 0:25 / /tmp rw,nosuid,nodev shared:3 - tmpfs tmpfs rw,size=2097152k\n"
        "25 22 0:40 / /data rw,relatime,discard shared:4 - xfs /dev/sdb1 rw,attr2\n"
        "26 22 0:41 / /fast rw,relatime shared:5 - btrfs /dev/sdc1 rw,ssd,discard=async,space_cache=v2\n"
        "27 22 0:42 / /slow rw,relatime shared:6 - btrfs /dev/sdd1 rw,discard=sync\n"
        "28 22 8:3 / /plain rw,relatime - ext4 /dev/sda3 rw,nodiscard\n"
        "29 22 8:2 /sub /bound rw,relatime shared:7 - ext4 /dev/sda2 rw,discard\n";
    const struct { unsigned Major, Minor; bool Held; const char* Why; } Cases[] = {
        {8, 1, false, "a journaled disk without discard"},
        {8, 2, true, "discard among the super options"},
        {0, 25, false, "tmpfs"},
        {0, 40, true, "discard among the mount options"},
        {0, 41, false, "discards in batches, apart from freeing"},
        {0, 42, true, "discard=sync"},
        {8, 3, false, "nodiscard"},
        {9, 9, true, "a device that is not listed"},
    };
    // clang-format on
    for (const auto& Case : Cases)
        EXPECT_EQ(KvFreeLater::MountDiscards(MountInfo, Case.Major, Case.Minor), Case.Held) << Case.Why;
    EXPECT_TRUE(KvFreeLater::MountDiscards("", 8, 1)) << "nothing could be read";
    EXPECT_FALSE(KvFreeLater::MountDiscards("22 1 8:1 / / rw - ext4 /dev/sda1 rw", 8, 1)) << "no line end";
}

TEST(KvFreeLater, UnlinkRemovesWhatPlainUnlinkRemoves) {
    // Held or not, what the call leaves on the disk is the same.
    for (const bool Held : {false, true}) {
        SCOPED_TRACE(Held ? "held" : "not held");
        KvFreeLater::HoldEverywhere(Held);
        KvTempDir Dir;
        const std::string File = Dir.Write("a.Tmp", "data");
        EXPECT_TRUE(KvFreeLater::Unlink(File).Ok());
        EXPECT_FALSE(Exists(File));
        EXPECT_EQ(KvFreeLater::Unlink(File).Errno(), ENOENT) << "gone already";
        EXPECT_EQ(KvFreeLater::Unlink(File, true).Errno(), ENOENT) << "seen, but gone since";
        const std::string Seen = Dir.Write("b.Rcv", "receipt");
        EXPECT_TRUE(KvFreeLater::Unlink(Seen, true).Ok());
        EXPECT_FALSE(Exists(Seen));
        EXPECT_EQ(KvFreeLater::Unlink(Dir.Path("no/such/a.Tmp")).Errno(), ENOENT);

        // A symbolic link goes itself; what it points to stays.
        const std::string Target = Dir.Write("target.pdf", "pdf");
        const std::string Link = Dir.Path("link.pdf");
        ASSERT_EQ(::symlink(Target.c_str(), Link.c_str()), 0);
        EXPECT_TRUE(KvFreeLater::Unlink(Link).Ok());
        EXPECT_FALSE(Exists(Link));
        EXPECT_EQ(KvReadAll(Target), "pdf");

        // A folder is no file to delete.
        std::filesystem::create_directory(Dir.Path("sub"));
        EXPECT_FALSE(KvFreeLater::Unlink(Dir.Path("sub")).Ok());
        EXPECT_TRUE(Exists(Dir.Path("sub")));
    }
    KvFreeLater::HoldEverywhere(false);
}

TEST(KvFreeLater, RenameOverReplacesTheTargetOrFailsWithoutTouchingIt) {
    // Held or not, what the call leaves on the disk is the same.
    for (const bool Held : {false, true}) {
        SCOPED_TRACE(Held ? "held" : "not held");
        KvFreeLater::HoldEverywhere(Held);
        KvTempDir Dir;
        const std::string Target = Dir.Write("LP000001.Con", "old");
        EXPECT_TRUE(KvFreeLater::RenameOver(Dir.Write("new.~1", "new"), Target).Ok());
        EXPECT_EQ(KvReadAll(Target), "new");
        EXPECT_FALSE(Exists(Dir.Path("new.~1")));

        EXPECT_TRUE(KvFreeLater::RenameOver(Dir.Write("first.~2", "first"), Dir.Path("LP000002.Con")).Ok());
        EXPECT_EQ(KvReadAll(Dir.Path("LP000002.Con")), "first");

        EXPECT_EQ(KvFreeLater::RenameOver(Dir.Path("missing.~3"), Target).Errno(), ENOENT);
        EXPECT_EQ(KvReadAll(Target), "new");
    }
    KvFreeLater::HoldEverywhere(false);
}

TEST_F(KvFreeLaterHeld, EveryHeldFileIsClosedAgain) {
    // More deletions than the closer holds at once: the rest are closed by
    // their callers, and none of them stays open.
    KvTempDir Dir;
    KvFreeLater::Flush();
    const size_t Before = OpenDescriptors();
    for (int I = 0; I < 1000; ++I) {
        const std::string Name = "f" + std::to_string(I);
        EXPECT_TRUE(KvFreeLater::RenameOver(Dir.Write(Name + ".new", "x"), Dir.Write(Name, "old")).Ok());
        EXPECT_TRUE(KvFreeLater::Unlink(Dir.Path(Name)).Ok());
    }
    KvFreeLater::Flush();
    EXPECT_EQ(OpenDescriptors(), Before);
    EXPECT_TRUE(std::filesystem::is_empty(Dir.Root()));
}

TEST_F(KvFreeLaterHeld, AFewHeldFilesAreClosedWithoutAFlush) {
    // The closer gathers files for a batch, but a lone deletion on a quiet
    // engine must not keep its storage until others come.
    KvTempDir Dir;
    KvFreeLater::Flush();
    const size_t Before = OpenDescriptors();
    EXPECT_TRUE(KvFreeLater::Unlink(Dir.Write("LP000001.Tmp", "x")).Ok());
    KvWaitUntil([&] { return OpenDescriptors() <= Before; });
    EXPECT_EQ(OpenDescriptors(), Before);
}

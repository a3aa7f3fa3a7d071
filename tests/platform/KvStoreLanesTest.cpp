#include "platform/KvStoreLanes.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/HungMount.h"
#include "tests/support/TestGate.h"
#include "tests/support/TestSupport.h"

TEST(KvStoreLanes, WorkUnderWayHoldsItsFolderAndWhatLiesAboveAndBelowIt) {
    KvStoreLanes Lanes("/base");
    TGate Gate;
    const auto Held = Lanes.Run("/srv/archive/a", [&] { Gate.Pass(); });
    ASSERT_TRUE(Held);
    Gate.WaitForWaiting(1);
    EXPECT_FALSE(Held->Wait(std::chrono::milliseconds(50)));
    struct TCase {
        const char* Folder;
        bool Held;
    };
    for (const TCase& C :
         {TCase{"/srv/archive/a", true}, TCase{"/srv/archive/a/", true}, TCase{"/srv/archive/a/2024", true},
          TCase{"/srv/archive", true}, TCase{"/srv/archive/ab", false}, TCase{"/srv/archive/b", false}}) {
        SCOPED_TRACE(C.Folder);
        EXPECT_EQ(Lanes.Held(C.Folder), C.Held);
    }
    // Nothing is started where the work under way holds: the work of one
    // folder runs in the order it is asked for.
    bool Ran = false;
    EXPECT_FALSE(Lanes.Run("/srv/archive/a", [&] { Ran = true; }));
    const auto Beside = Lanes.Run("/srv/archive/b", [] {});
    ASSERT_TRUE(Beside);
    EXPECT_TRUE(Beside->Wait(std::chrono::seconds(KvWaitLimitSeconds)));
    Gate.Release();
    EXPECT_TRUE(Held->Wait(std::chrono::seconds(KvWaitLimitSeconds)));
    EXPECT_FALSE(Lanes.Held("/srv/archive/a"));
    EXPECT_FALSE(Ran);
    EXPECT_EQ(Lanes.UnderWay(), 0u);
}

TEST(KvStoreLanes, NoMoreThanItsThreadsAreUnderWayAndAWaitEndsWhenItsCallerStops) {
    KvStoreLanes Lanes("/base", 2);
    TGate Gate;
    const auto First = Lanes.Run("/k/1", [&] { Gate.Pass(); });
    const auto Second = Lanes.Run("/k/2", [&] { Gate.Pass(); });
    ASSERT_TRUE(First && Second);
    Gate.WaitForWaiting(2);
    EXPECT_FALSE(Lanes.Run("/k/3", [] {}));
    // The caller stops waiting as soon as it is told to, long before its limit.
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(First->Wait(std::chrono::hours(1), [] { return false; }));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(KvWaitLimitSeconds));
    Gate.Release();
    EXPECT_TRUE(First->Wait(std::chrono::seconds(KvWaitLimitSeconds)));
    EXPECT_TRUE(Second->Wait(std::chrono::seconds(KvWaitLimitSeconds)));
    const auto Third = Lanes.Run("/k/3", [] {});
    ASSERT_TRUE(Third);
    EXPECT_TRUE(Third->Wait(std::chrono::seconds(KvWaitLimitSeconds)));
}

TEST(KvStoreLanes, TheMountPointOfAFolderIsTheDeepestAboveIt) {
    const std::string MountInfo = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                  "30 22 0:40 / /srv/archive rw - nfs4 host:/a rw\n"
                                  "31 22 0:41 / /srv/archive/old\\040disk rw - nfs4 host:/b rw\n"
                                  "32 22 0:42 / /srv/arch rw - tmpfs tmpfs rw\n";
    struct TCase {
        const char* Path;
        const char* Mount;
    };
    for (const TCase& C : {TCase{"/srv/archive/2024", "/srv/archive"}, TCase{"/srv/archive", "/srv/archive"},
                           TCase{"/srv/archive/old disk/x", "/srv/archive/old disk"},
                           TCase{"/srv/archived", "/"}, TCase{"/srv/arch/x", "/srv/arch"}, TCase{"/", "/"}}) {
        SCOPED_TRACE(C.Path);
        EXPECT_EQ(KvMountPointOf(MountInfo, C.Path), C.Mount);
    }
    EXPECT_EQ(KvMountPointOf("", "/srv"), "");
}

// A network disk that stops answering (a FUSE mount that never answers)
// holds every folder on it, but not the base folder's disk; the lanes go
// without waiting for the thread that sits in it, and that thread ends
// once the mount goes.
TEST(KvStoreLanes, ADiskThatDoesNotAnswerHoldsItsWholeMountAndNoEnd) {
    KvTempDir Dir;
    const std::string Keep = Dir.Path("base/Keep");
    auto Hung = std::make_unique<THungMount>(Keep + "/Hung");
    if (!Hung->Active())
        GTEST_SKIP() << "the disk that never answers needs root and /dev/fuse";
    const auto Returned = std::make_shared<std::atomic<bool>>(false);
    {
        KvStoreLanes Lanes(Dir.Path("base"));
        const auto Stuck = Lanes.Run(Keep + "/Hung/Reports", [Returned, Folder = Keep + "/Hung/Reports"] {
            struct stat St;
            static_cast<void>(::stat(Folder.c_str(), &St));
            *Returned = true;
        });
        ASSERT_TRUE(Stuck);
        ASSERT_TRUE(KvWaitUntil([] { return THungMount::Waits(::getpid()); }));
        EXPECT_FALSE(Stuck->Wait(std::chrono::milliseconds(100)));
        EXPECT_TRUE(Lanes.Held(Keep + "/Hung/Invoices"));
        EXPECT_FALSE(Lanes.Held(Keep + "/Num"));
        const auto Beside = Lanes.Run(Keep + "/Num", [] {});
        ASSERT_TRUE(Beside);
        EXPECT_TRUE(Beside->Wait(std::chrono::seconds(KvWaitLimitSeconds)));
    }
    // The lanes went without it; it returns once the mount goes.
    EXPECT_FALSE(*Returned);
    Hung.reset();
    EXPECT_TRUE(KvWaitUntil([&] { return Returned->load(); }));
}

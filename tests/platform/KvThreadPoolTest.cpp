#include "platform/KvThreadPool.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestGate.h"
#include "tests/support/TestSupport.h"

namespace {

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool ThreadLives(pid_t Tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(Tid)); }

} // namespace

TEST(KvThreadPool, RunsNoMoreThanItsWidthAtOnceAndDrainWaitsForAll) {
    KvThreadPool Pool(2);
    TGate Gate;
    std::atomic<int> Running{0}, Most{0}, Ran{0};
    auto Work = [&] {
        const int Now = ++Running;
        for (int Seen = Most; Seen < Now && !Most.compare_exchange_weak(Seen, Now);) {
        }
        Gate.Pass();
        --Running;
        ++Ran;
    };
    Pool.Post(Work);
    Pool.Post(Work);
    Gate.WaitForWaiting(2);
    // A third piece waits in Post until one of the two has run.
    std::atomic<bool> ThirdPosted{false};
    std::thread Poster([&] {
        Pool.Post(Work);
        ThirdPosted = true;
    });
    EXPECT_FALSE(ThirdPosted);
    Gate.Release();
    Poster.join();
    Pool.Drain();
    EXPECT_EQ(Ran, 3);
    EXPECT_EQ(Most, 2);
}

TEST(KvThreadPool, AThreadThatRanItsWorkTakesTheNext) {
    KvThreadPool Pool(4);
    std::set<pid_t> Threads;
    for (int I = 0; I < 5; ++I) {
        Pool.Post([&] { Threads.insert(ThreadId()); });
        Pool.Drain();
    }
    EXPECT_EQ(Threads.size(), 1u);
}

TEST(KvThreadPool, AThreadIdleForItsLimitEndsAndANewOneTakesLaterWork) {
    KvThreadPool Pool(4, std::chrono::milliseconds(1));
    std::atomic<pid_t> First{0}, Second{0};
    Pool.Post([&] { First = ThreadId(); });
    Pool.Drain();
    ASSERT_TRUE(KvWaitUntil([&] { return !ThreadLives(First); }));
    Pool.Post([&] { Second = ThreadId(); });
    Pool.Drain();
    EXPECT_NE(Second.load(), 0);
    EXPECT_NE(Second.load(), First.load());
}

TEST(KvThreadPool, TheEndWaitsForWorkUnderWay) {
    std::atomic<bool> Done{false};
    TGate Gate;
    {
        KvThreadPool Pool(1);
        Pool.Post([&] {
            Gate.Pass();
            Done = true;
        });
        Gate.WaitForWaiting(1);
        Gate.Release();
    }
    EXPECT_TRUE(Done);
}

// Work posted while idle threads reach their limit runs once each, whether
// the thread it is handed to was still waiting or just ending; the pool's
// end meets threads in every state.
TEST(KvThreadPool, WorkHandedAsTheIdleLimitPassesRunsOnce) {
    std::atomic<int> Ran{0};
    constexpr int Count = 1500;
    {
        KvThreadPool Pool(4, std::chrono::milliseconds(1));
        for (int I = 0; I < Count; ++I) {
            Pool.Post([&] { ++Ran; });
            // Pauses around the idle limit, so that hand-overs meet waits
            // that are running out.
            if (I % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (I % 11)));
        }
    }
    EXPECT_EQ(Ran, Count);
}

// One copy per user and name: a later copy asks the first to show itself.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/SingleInstance.h"
#include "tests/support/TestSupport.h"

namespace {
constexpr const char* Name = "Korvel_Client_00_Mutex80B3";

// A later copy gives way, and the first hears of it once.
void ExpectLaterCopyGivesWay(const KvTempDir& Dir, KvSingleInstance& First) {
    QSignalSpy Raised(&First, &KvSingleInstance::RaiseRequested);
    KvSingleInstance Second(Dir.Root(), Name);
    EXPECT_FALSE(Second.Acquire());
    EXPECT_FALSE(Second.Owner());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Raised.count() == 1; }));
}
} // namespace

TEST(SingleInstance, ALaterCopyAsksTheFirstAndGivesWay) {
    KvTempDir Dir;
    KvSingleInstance First(Dir.Root(), Name);
    ASSERT_TRUE(First.Acquire());
    ExpectLaterCopyGivesWay(Dir, First);
    // Another name runs beside it.
    KvSingleInstance Other(Dir.Root(), "Korvel_Client_00_Mutex1234");
    EXPECT_TRUE(Other.Acquire());
}

TEST(SingleInstance, TheNextFirstCopyReplacesAStaleSocket) {
    KvTempDir Dir;
    Dir.Write("Korvel_Client_00_Mutex80B3.sock", "left by a crashed copy");
    KvSingleInstance First(Dir.Root(), Name);
    ASSERT_TRUE(First.Acquire());
    ExpectLaterCopyGivesWay(Dir, First);
}

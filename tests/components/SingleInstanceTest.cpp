// One copy per user and name: a later copy asks the first to show itself.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/SingleInstance.h"
#include "tests/support/TestSupport.h"

TEST(SingleInstance, ALaterCopyAsksTheFirstAndGivesWay) {
    KvTempDir Dir;
    KvSingleInstance First(Dir.Root(), "Korvel_Client_00_Mutex80B3");
    ASSERT_TRUE(First.Acquire());
    QSignalSpy Raised(&First, &KvSingleInstance::RaiseRequested);
    KvSingleInstance Second(Dir.Root(), "Korvel_Client_00_Mutex80B3");
    EXPECT_FALSE(Second.Acquire());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Raised.count() == 1; }));
    // Another name runs beside it.
    KvSingleInstance Other(Dir.Root(), "Korvel_Client_00_Mutex1234");
    EXPECT_TRUE(Other.Acquire());
}

TEST(SingleInstance, TheNextFirstCopyReplacesAStaleSocket) {
    KvTempDir Dir;
    Dir.Write("Korvel_Client_00_Mutex80B3.sock", "left by a crashed copy");
    KvSingleInstance First(Dir.Root(), "Korvel_Client_00_Mutex80B3");
    ASSERT_TRUE(First.Acquire());
    QSignalSpy Raised(&First, &KvSingleInstance::RaiseRequested);
    KvSingleInstance Second(Dir.Root(), "Korvel_Client_00_Mutex80B3");
    EXPECT_FALSE(Second.Acquire());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Raised.count() == 1; }));
}

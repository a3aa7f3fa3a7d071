#include "jobs/JobsDb.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using TRecords = std::vector<std::pair<std::string, std::string>>;

// Readers in other processes open the file anew for each look: they see each
// store the moment it returns, a batch among single stores included, and the
// file stays sound as it grows.
TEST(JobsDb, EveryStoreIsSeenByTheNextReader) {
    KvTempDir Dir;
    const std::string Db = Dir.Path("JobsData.gdb"), Lock = Dir.Path("JobsData.lock");
    auto Writer = TJobsDb::OpenWriter(Db, Lock);
    // Enough records for the file to grow several times on the way.
    TRecords Batch;
    for (int I = 0; I < 600; ++I) {
        const std::string Key = "LP" + std::to_string(100000 + I);
        if (I % 3 == 0) {
            Batch.emplace_back(Key, std::string(150, 'b'));
            continue;
        }
        ASSERT_TRUE(Writer->Store(Key, std::string(200 + I, 's')));
        ASSERT_EQ(TJobsDb::ReadOne(Db, Lock, Key), std::string(200 + I, 's')) << Key;
    }
    ASSERT_TRUE(Writer->StoreAll(Batch));
    ASSERT_TRUE(Writer->Store("LP100001", "replaced"));
    EXPECT_EQ(TJobsDb::ReadOne(Db, Lock, "LP100001"), "replaced");
    EXPECT_EQ(TJobsDb::ReadOne(Db, Lock, "LP100000"), std::string(150, 'b'));
    EXPECT_TRUE(Writer->Delete("LP100002"));
    EXPECT_EQ(TJobsDb::ReadOne(Db, Lock, "LP100002"), std::nullopt);
    EXPECT_EQ(TJobsDb::ReadAll(Db, Lock).size(), 599u);
    EXPECT_EQ(TJobsDb::Damage(Db, Lock), "");
}

// A copy made while the engine runs takes up what was stored or deleted
// since it began: the journal names each key once, from BeginJournal until
// it is taken, and nothing before or after.
TEST(JobsDb, TheJournalNamesWhatChangedWhileItWasKept) {
    KvTempDir Dir;
    auto Writer = TJobsDb::OpenWriter(Dir.Path("JobsData.gdb"), Dir.Path("JobsData.lock"));
    ASSERT_TRUE(Writer->Store("LP000001", "before"));
    EXPECT_TRUE(Writer->TakeJournal().empty());
    Writer->BeginJournal();
    ASSERT_TRUE(Writer->Store("LP000002", "stored"));
    ASSERT_TRUE(Writer->StoreAll({{"LP000003", "batch"}, {"LP000002", "again"}}));
    ASSERT_TRUE(Writer->Delete("LP000001"));
    EXPECT_FALSE(Writer->Delete("LP000009")); // no record, but a key to look at all the same
    EXPECT_EQ(Writer->TakeJournal(), (std::set<std::string>{"LP000001", "LP000002", "LP000003", "LP000009"}));
    ASSERT_TRUE(Writer->Store("LP000004", "after"));
    EXPECT_TRUE(Writer->TakeJournal().empty());
}

} // namespace

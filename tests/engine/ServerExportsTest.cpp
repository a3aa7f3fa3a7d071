// libServer.so as the hosts see it: the exports by name, and failure results
// instead of crashes when there is no engine.
#include "engine/export/ServerApi.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/KvLibrary.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

TEST(ServerExports, HostsFindEveryExportAndOnlyThose) {
    KvLibrary Lib = KvOpenLibraryPath(KvStagedBase().EngineLibrary());
    ASSERT_TRUE(Lib.Loaded()) << Lib.Error();
    TServerApi Api;
    EXPECT_TRUE(Api.Bind(Lib));
    // The engine's own classes stay inside the library.
    EXPECT_EQ(Lib.Symbol("_ZN10TSrvObject5StartEb"), nullptr);
    EXPECT_EQ(Lib.Symbol("Create"), nullptr);
}

TEST(ServerExports, CallsWithoutAnEngineFailQuietlyAndACreatedEngineWorks) {
    KvLibrary Lib = KvOpenLibraryPath(KvStagedBase().EngineLibrary());
    TServerApi Api;
    ASSERT_TRUE(Api.Bind(Lib));
    EXPECT_EQ(Api.Start(false), 0);
    EXPECT_FALSE(Api.PurgeJobs(0, 0));
    EXPECT_EQ(std::string(Api.GetNextJob()), "");
    EXPECT_FALSE(Api.PipeDbRecords(-1));
    EXPECT_EQ(Api.ReorgDataBase(), 1);
    Api.SndJob();
    Api.Destroy();

    KvTempDir Base;
    TCaptureSink Capture;
    std::recursive_mutex Locks[HostLockCount];
    EXPECT_EQ(Api.Create(&Capture.Sink(), Base.Root().c_str(), true), -1);
    for (int Index = 0; Index < HostLockCount; ++Index)
        Api.UseLock(Index, &Locks[Index]);
    EXPECT_TRUE(Api.PurgeJobs(0, 0));
    {
        std::lock_guard Lock(Locks[hlJobNumbers]);
        EXPECT_EQ(std::string(Api.GetNextJob()), "LP000000");
    }
    EXPECT_EQ(Api.BuildDataBase(), 1);
    {
        std::lock_guard Lock(Locks[hlJobsDatabase]);
        EXPECT_EQ(Api.UpdateDbRecord("LP000000", "record"), 0);
        // The host handed its locks over, so the records of the new database
        // are built beside the running engine: a job the rebuild has not
        // come to has no record yet, and its delete is done all the same.
        EXPECT_EQ(Api.UpdateDbRecord("LP000009", nullptr), 0);
        // A name that is no job's is refused with the update's own number.
        EXPECT_EQ(Api.UpdateDbRecord("nojob", nullptr), -1);
        Api.SynchDataBase();
    }
    // Settings that cannot be read are an engine message, not an exception.
    EXPECT_EQ(Api.Initialise(nullptr), 0);
    EXPECT_EQ(Capture.Logs().size(), 1u);
    EXPECT_TRUE(Api.Stop());
    Api.Destroy();
    Api.Destroy(); // a second destroy finds no engine
}

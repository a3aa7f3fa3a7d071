// The engine library as a host loads it: korvel-enginehost runs the
// service's start-up order on a base folder and prints the engine messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "settings/IniDesc.h"
#include "tests/engine/EngineHostProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using THost = TEngineHost;

std::string ListDatabase(const std::string& Base) {
    return KvRun("flock", {"-s", KvBaseFolder(Base).JobsDbLockFile(), "gdbmtool", "-r", "-l",
                           KvBaseFolder(Base).JobsDbFile(), "list"})
        .Out;
}

} // namespace

TEST(EngineHost, EmptyFolderStartsRefusesASecondEngineAndStopsCleanly) {
    KvTempDir Dir;
    // The delivered settings listen on a fixed port: the tests that run them
    // wait for each other.
    KvHoldPort(TIniDesc(KvStagedBase().DeliveredSettingsFile()).LpdPort);
    const std::string Base = Dir.Path("base");
    THost First(Base, Dir.Path("first.out"));
    if (!First.WaitForLine("ready") && First.Output().find("108 ") != std::string::npos)
        GTEST_SKIP() << "the delivered listening port is not free here: " << First.Output();
    ASSERT_TRUE(First.WaitForLine("ready")) << First.Output();
    for (const char* Folder : {"Markup", "Queue/Lpd", "Queue/Hold", "Keep", "Queue/Work", "Queue/Mail",
                               "Queue/Final", "Temp/Lock", "Temp/Mail"})
        EXPECT_TRUE(fs::is_directory(Base + "/" + Folder)) << Folder;
    const std::string Started = First.Output();
    for (const char* Line : {"state 3 started\n", "state 5 started\n", "state 2 started\n"})
        EXPECT_NE(Started.find(Line), std::string::npos) << Started;
    EXPECT_EQ(Started.find("state 4 started"), std::string::npos); // no mail without --mail

    const KvRunResult Second = KvRun(KvStageProgram("korvel-enginehost"), {"--base", Base});
    EXPECT_EQ(Second.Status, 1);
    EXPECT_EQ(Second.Out, "106 9999 Another instance of Korvel is running.\n");
    EXPECT_TRUE(First.Running());
    EXPECT_TRUE(fs::exists(KvBaseFolder(Base).JobsDbMarkerFile()));

    EXPECT_EQ(First.Finish(SIGTERM), 0);
    const std::string Out = First.Output();
    EXPECT_EQ(Out.substr(Out.size() - 8), "stopped\n") << Out;
    EXPECT_NE(Out.find("state 3 stopped\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(KvBaseFolder(Base).JobsDbMarkerFile()));
}

TEST(EngineHost, DatabaseIsRebuiltFromTheQueuesAfterTheHostWasKilled) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("base");
    Dir.Write("base/Korvel.ini", EngineHostSettings(KvFreePort()));
    {
        THost Host(Base, Dir.Path("one.out"));
        ASSERT_TRUE(Host.WaitForLine("ready")) << Host.Output();
        EXPECT_EQ(Host.Finish(SIGKILL), 128 + SIGKILL);
    }
    EXPECT_TRUE(fs::exists(KvBaseFolder(Base).JobsDbMarkerFile()));
    // A crash, and jobs that reach the queues behind the engine's back.
    // They lie where no step takes them up (held mail, the final queue), so
    // only the rebuild can put them into the database.
    Dir.Write("base/Queue/Hold/LP000011.Con", "[LPD]\r\nUSER=alice\r\n[WORK]\r\nSTATCODE=2M\r\n");
    Dir.Write("base/Queue/Final/LP000012.Con", "[LPD]\r\nUSER=bob\r\n[WORK]\r\nSTATCODE=0C\r\n");
    EXPECT_EQ(ListDatabase(Base).find("LP000011"), std::string::npos);
    // The host starts at once; the records come from the rebuild beside it.
    THost Again(Base, Dir.Path("two.out"));
    ASSERT_TRUE(Again.WaitForLine("ready")) << Again.Output();
    std::string Listed;
    EXPECT_TRUE(KvWaitUntil(
        [&] {
            Listed = ListDatabase(Base);
            return Listed.find("LP000011") != std::string::npos &&
                   Listed.find("LP000012") != std::string::npos;
        },
        [&] { return !Again.Running(); }))
        << Listed;
    EXPECT_EQ(Again.Finish(SIGINT), 0);
}

// The engine library as the service host loads it receives print jobs:
// korvel-enginehost prints the job message of every received job, each
// job's record follows its control file, and the port being taken is
// reported as the listener's start failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "jobs/JobControl.h"
#include "jobs/JobDbRecord.h"
#include "jobs/JobFiles.h"
#include "jobs/JobsDb.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/engine/EngineHostProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using THost = TEngineHost;

void WriteSettings(const KvTempDir& Dir, int Port) { Dir.Write("base/Korvel.ini", EngineHostSettings(Port)); }

} // namespace

TEST(LpdHost, JobsFromRlprAndTheCupsBackendAreReceivedAndTakenUpByTheConversion) {
    KvTempDir Dir;
    const int Port = KvFreePort(2000, 8999);
    WriteSettings(Dir, Port);
    THost Host(Dir.Path("base"), Dir.Path("out.txt"));
    ASSERT_TRUE(Host.WaitForLineStart("ready")) << Host.Output();

    const std::string File = Dir.Write("report.txt", "Quarterly report\r\n");
    const KvRunResult Rlpr = KvSendWithRlpr(Port, "PRT01", File);
    ASSERT_EQ(Rlpr.Status, 0) << Rlpr.Err;
    ASSERT_TRUE(Host.WaitForLineStart("110 0 LP")) << Host.Output();
    const KvRunResult Cups = KvRun("env", {"DEVICE_URI=lpd://127.0.0.1:" + std::to_string(Port) +
                                               "/PRT01?reserve=none&order=data,control",
                                           "/usr/lib/cups/backend/lpd", "1", "user", "title", "1", "", File});
    ASSERT_EQ(Cups.Status, 0) << Cups.Err;

    std::vector<std::string> Jobs;
    Host.WaitForOutput([&Jobs](const std::string& Out) {
        Jobs.clear();
        const std::regex Received("^110 0 (LP[0-9]{6})$", std::regex::multiline);
        for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Received); It != std::sregex_iterator();
             ++It)
            Jobs.push_back((*It)[1]);
        return Jobs.size() >= 2;
    });
    ASSERT_EQ(Jobs.size(), 2u) << Host.Output();

    // The woken conversion takes the jobs up: plain text is no data it
    // converts, so each ends in Queue/Final with its refusal, as received.
    for (const std::string& Job : Jobs)
        ASSERT_TRUE(Host.WaitForLineStart("114 9980 " + Job + " Unknown type of data-stream."))
            << Host.Output();
    for (const std::string& Job : Jobs) {
        SCOPED_TRACE(Job);
        const std::string Con = KvReadAll(Dir.Path("base/Queue/Final/" + Job + ".Con"));
        EXPECT_NE(Con.find("\r\nCODE=9980\r\n"), std::string::npos) << Con;
        EXPECT_EQ(KvReadAll(Dir.Path("base/Queue/Final/" + Job + ".lpr")),
                  std::string("Quarterly report\r\n\0", 19));
        const KvRunResult Db = KvRun("flock", {"-s", Dir.Path("base/Temp/JobsData.lock"), "gdbmtool", "-r",
                                               "-l", Dir.Path("base/Temp/JobsData.gdb"), "fetch", Job});
        EXPECT_EQ(Db.Status, 0) << Db.Err;
        EXPECT_NE(Db.Out.find("PRT01"), std::string::npos) << Db.Out;
    }
    EXPECT_EQ(Host.Finish(SIGTERM), 0);
    EXPECT_NE(Host.Output().find("state 2 stopped\n"), std::string::npos);
}

TEST(LpdHost, DataOfManyReadsArrivesWhole) {
    // Sizes at and beside the listener's read size, where a read that fills
    // its buffer is followed by one that does not wait first.
    KvTempDir Dir;
    const int Port = KvFreePort(2000, 8999);
    WriteSettings(Dir, Port);
    THost Host(Dir.Path("base"), Dir.Path("out.txt"));
    ASSERT_TRUE(Host.WaitForLineStart("ready")) << Host.Output();
    size_t Sent = 0;
    for (const size_t Size : {size_t(8192), size_t(3 * 8192), size_t(200003)}) {
        SCOPED_TRACE(Size);
        std::string Data(Size, '\0');
        for (size_t I = 0; I < Size; ++I)
            Data[I] = static_cast<char>('a' + (I * 7 + I / 8192) % 26);
        const std::string File = Dir.Write("data" + std::to_string(Size), Data);
        const KvRunResult Rlpr = KvSendWithRlpr(Port, "PRT01", File);
        ASSERT_EQ(Rlpr.Status, 0) << Rlpr.Err;
        ++Sent;
        // Plain data is refused by the conversion and ends in Queue/Final as received.
        std::vector<std::string> Jobs;
        Host.WaitForOutput([&Jobs, Sent](const std::string& Out) {
            const std::regex Refused("^114 9980 (LP[0-9]{6}) ", std::regex::multiline);
            Jobs.clear();
            for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Refused);
                 It != std::sregex_iterator(); ++It)
                Jobs.push_back((*It)[1]);
            return Jobs.size() >= Sent;
        });
        ASSERT_EQ(Jobs.size(), Sent) << Host.Output();
        EXPECT_EQ(KvReadAll(Dir.Path("base/Queue/Final/" + Jobs.back() + ".lpr")),
                  Data + std::string(1, '\0'));
    }
    EXPECT_EQ(Host.Finish(SIGTERM), 0);
}

TEST(LpdHost, PortInUseIsTheListenersStartFailure) {
    KvTempDir Dir;
    KvTcpListener Other;
    const int Port = KvOccupyFreePort(Other, 2000, 8999);
    ASSERT_NE(Port, 0);
    WriteSettings(Dir, Port);
    THost Host(Dir.Path("base"), Dir.Path("out.txt"));
    // The host ends on its own when its start call failed.
    EXPECT_EQ(Host.Finish(0), 7);
    EXPECT_NE(Host.Output().find(
                  "108 10048 Another application is listening on port: " + std::to_string(Port) + "\n"),
              std::string::npos)
        << Host.Output();
}

// The listener stores a received job's record once its control file is
// there, and the conversion may take the job up, convert it and store its
// own record first. Here every other receiving thread pauses after its
// control file appears, as a busy machine may hold it, while the jobs
// between wake the conversion: still no job's record goes back to its
// reception, and each shows the job as its control file has it.
TEST(LpdHost, NoJobsRecordIsOlderThanItsControlFile) {
    KvTempDir Dir;
    const int Port = KvFreePort(2000, 8999);
    WriteSettings(Dir, Port);
    std::vector<std::string> Within = KvPreloading(PAUSE_AFTER_NAMING);
    Within.insert(Within.end(), {"KVTEST_PAUSE_NAME_INTO=Queue/Lpd", "KVTEST_PAUSE_NAME_EXT=.Con",
                                 "KVTEST_PAUSE_MS=3000", "KVTEST_PAUSE_EVERY=2"});
    THost Host(Within, Dir.Path("base"), Dir.Path("out.txt"));
    ASSERT_TRUE(Host.WaitForLineStart("ready")) << Host.Output();
    // "Hello, Korvel" in SCS, led by a NUL.
    const std::string Report = Dir.Write(
        "hello.scs", std::string("\000\310\205\223\223\226\153\100\322\226\231\245\205\223\025\014", 16));
    constexpr size_t Jobs = 12;
    for (size_t Job = 0; Job < Jobs; ++Job) {
        const KvRunResult Sent = KvSendWithRlpr(Port, "PRT01", Report);
        ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    }
    // A job's message follows its record: once every job's reception and
    // conversion were reported, every record is stored.
    const auto Count = [](const std::string& Out, const char* Pattern) {
        const std::regex Line(Pattern, std::regex::multiline);
        return static_cast<size_t>(
            std::distance(std::sregex_iterator(Out.begin(), Out.end(), Line), std::sregex_iterator()));
    };
    ASSERT_TRUE(Host.WaitForOutput([&](const std::string& Out) {
        return Count(Out, "^110 0 LP[0-9]{6}$") == Jobs && Count(Out, "^117 0 LP[0-9]{6}$") == Jobs;
    })) << Host.Output();
    const KvBaseFolder Base(Dir.Path("base"));
    const auto Records = TJobsDb::ReadAll(Base.JobsDbFile(), Base.JobsDbLockFile());
    ASSERT_EQ(Records.size(), Jobs);
    for (const auto& [Job, Record] : Records) {
        SCOPED_TRACE(Job);
        const std::vector<std::string> Lines = KvSplitLines(Record, KvEmptyLines::Keep);
        ASSERT_GE(Lines.size(), size_t(JOBREC_LINES));
        const std::string Con = Base.QueueFinal() + "/" + Job + ".Con";
        EXPECT_EQ(KvTrim(Lines[JOBREC_CONPATH]), "/Queue/Final/" + Job + ".Con");
        EXPECT_EQ(KvTrim(Lines[JOBREC_STATCODE]), JobControlFile(Con).ReadString(SecWork, KeyStatCode, ""));
    }
    EXPECT_EQ(Host.Finish(SIGTERM), 0);
}

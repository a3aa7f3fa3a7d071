#include "engine/lpd/LpdJobFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "engine/EngineTypes.h"
#include "platform/KvFolder.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct JobFilesFixture : ::testing::Test {
    KvTempDir Base;

    std::string UsageFile() const { return Base.Path("Temp/JobsUsed.lck"); }
    char UsageByte(int Number) const { return KvReadAll(UsageFile()).at(static_cast<size_t>(Number)); }

    // A queue file with its last change Age ago.
    void Queue(const std::string& Folder, const std::string& Name,
               std::chrono::hours Age = std::chrono::hours(0)) {
        const std::string Path = Base.Write("Queue/" + Folder + "/" + Name, "x");
        fs::last_write_time(Path, fs::file_time_type::clock::now() - Age);
    }
    bool Exists(const std::string& Folder, const std::string& Name) const {
        return fs::exists(Base.Path("Queue/" + Folder + "/" + Name));
    }
    // Writes the usage map directly, as a damaged or full map would look.
    void SetUsage(const std::string& Map) const {
        std::fstream Out(UsageFile(), std::ios::in | std::ios::out | std::ios::binary);
        Out.write(Map.data(), static_cast<std::streamsize>(Map.size()));
    }
};

} // namespace

TEST_F(JobFilesFixture, FreshBaseHandsOutNumbersFromZero) {
    TLpdJobFiles Files(Base.Root());
    ASSERT_TRUE(Files.Usable());
    EXPECT_EQ(fs::file_size(UsageFile()), 1000000u);
    EXPECT_EQ(Files.NextJobName(), "LP000000");
    EXPECT_EQ(Files.NextJobName(), "LP000001");
    EXPECT_EQ(Files.NextJobName(), "LP000002");
    EXPECT_EQ(UsageByte(0), '1');
    EXPECT_EQ(UsageByte(2), '1');
    EXPECT_EQ(UsageByte(3), '0');
}

TEST_F(JobFilesFixture, SecondAllocatorOnTheSameBaseIsRefusedAndLeavesTheFileAlone) {
    TLpdJobFiles First(Base.Root());
    EXPECT_EQ(First.NextJobName(), "LP000000");
    TLpdJobFiles Second(Base.Root());
    EXPECT_FALSE(Second.Usable());
    EXPECT_THAT([&] { Second.CheckUsable(); }, FailsWith(9999, "Another instance of Korvel is running."));
    EXPECT_EQ(Second.NextJobName(), "");
    // The first engine's map was not emptied by the refused one.
    EXPECT_EQ(UsageByte(0), '1');
    EXPECT_EQ(First.NextJobName(), "LP000001");
}

TEST_F(JobFilesFixture, StartScanResumesAfterTheHighestQueuedJob) {
    Queue("Lpd", "LP000005.Con");
    Queue("Final", "LP000017.lpr");
    Queue("Final", "README.txt");  // no job file
    Queue("Hold", "LPABCDEF.Con"); // no number
    TLpdJobFiles Files(Base.Root());
    Files.ScanQueues(999, true);
    EXPECT_TRUE(Files.PurgeList().empty());
    EXPECT_EQ(UsageByte(5), '1');
    EXPECT_EQ(UsageByte(17), '1');
    EXPECT_EQ(UsageByte(6), '0');
    EXPECT_EQ(Files.NextJobName(), "LP000018");
    EXPECT_EQ(Files.NextJobName(), "LP000019");
}

TEST_F(JobFilesFixture, SearchWrapsPastTheLastNumberAndEndsWhenAllAreUsed) {
    TLpdJobFiles Files(Base.Root());
    Files.NextJobName(); // LP000000; the cursor stands at 1
    std::string Map(1000000, '1');
    Map[3] = '0';
    SetUsage(Map);
    EXPECT_EQ(Files.NextJobName(), "LP000003");
    EXPECT_EQ(Files.NextJobName(), "");
    EXPECT_EQ(Files.NextJobName(), "");
}

// The purge counts the numbers left: below a tenth it says so, with the
// retention that frees them, before every job is refused for want of one.
TEST_F(JobFilesFixture, NumbersRunningShortAreWarnedOf) {
    TLpdJobFiles Files(Base.Root());
    Files.ScanQueues(999, true);
    const struct {
        int Free;
        int Days;
        const char* Text; // nullptr: no warning
    } Cases[] = {
        {1000000, 999, nullptr},
        {100000, 999, nullptr},
        {99999, 999,
         "Only 99999 of the 1000000 job numbers are free. A job's number is free again once the purge "
         "deletes "
         "the job from Queue/Final, 999 days after it ended ([GENERAL] KEEPDAYS); a job waiting in another "
         "queue keeps its number. When none is free, every job received is refused: KEEPDAYS times the jobs "
         "of a day must stay well below 1000000."},
        {0, 0,
         "Only 0 of the 1000000 job numbers are free. A job's number is free again once the purge deletes "
         "the "
         "job from Queue/Final, 3 hours after it ended ([GENERAL] KEEPDAYS); a job waiting in another queue "
         "keeps its number. When none is free, every job received is refused: KEEPDAYS times the jobs of a "
         "day must stay well below 1000000."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Free);
        SetUsage(std::string(static_cast<size_t>(1000000 - C.Free), '1') +
                 std::string(static_cast<size_t>(C.Free), '0'));
        EXPECT_EQ(Files.FreeNumbers(), C.Free);
        const auto Text = Files.NumbersShortText(C.Days);
        if (C.Text)
            EXPECT_EQ(Text.value_or("<none>"), C.Text);
        else
            EXPECT_FALSE(Text) << *Text;
    }
}

TEST_F(JobFilesFixture, PurgeListsDeletesAndFreesOldFinishedJobs) {
    using std::chrono::hours;
    const hours Old(24 * 10);
    Queue("Final", "LP000001.Con", Old); // all files old: purged
    Queue("Final", "LP000001.lpr", Old);
    Queue("Final", "LP000001.pdf", Old);
    Queue("Final", "LP000002.lpr", Old); // old data, recent control file: kept
    Queue("Final", "LP000002.Con");
    Queue("Final", "LX000003.Con");     // generated mail job: purged at any age
    Queue("Final", "LP000004.Con");     // recent: not listed
    Queue("Hold", "LP000006.Con", Old); // other queues are never listed
    TLpdJobFiles Files(Base.Root());
    Files.ScanQueues(5, true); // start-up: marks 1, 2, 3, 4, 6
    Files.ScanQueues(5, false);
    EXPECT_EQ(Files.PurgeList(), (std::vector<std::string>{"LP000001.Con", "LP000001.lpr", "LP000001.pdf",
                                                           "LP000002.lpr", "LX000003.Con"}));
    // A second listing before the numbers are freed changes nothing.
    Queue("Final", "LP000007.Con", Old);
    Files.ScanQueues(5, false);
    EXPECT_EQ(Files.PurgeList().size(), 5u);

    Files.DeleteListed();
    EXPECT_FALSE(Exists("Final", "LP000001.Con"));
    EXPECT_FALSE(Exists("Final", "LP000001.pdf"));
    EXPECT_TRUE(Exists("Final", "LP000002.lpr"));
    EXPECT_FALSE(Exists("Final", "LX000003.Con"));
    EXPECT_EQ(Files.PurgeList(),
              (std::vector<std::string>{"LP000001.Con", "LP000001.lpr", "LP000001.pdf", "", "LX000003.Con"}));

    Files.ReleaseListed();
    EXPECT_TRUE(Files.PurgeList().empty());
    EXPECT_EQ(UsageByte(1), '0');
    EXPECT_EQ(UsageByte(2), '1');
    EXPECT_EQ(UsageByte(3), '1'); // "LX" numbers are not freed
    EXPECT_EQ(UsageByte(4), '1');
    EXPECT_EQ(UsageByte(6), '1');
}

TEST_F(JobFilesFixture, RetentionOfNoDaysIsThreeHours) {
    Queue("Final", "LP000001.Con", std::chrono::hours(4));
    Queue("Final", "LP000002.Con", std::chrono::hours(2));
    for (int Days : {0, -3}) {
        SCOPED_TRACE(Days);
        TLpdJobFiles Files(Base.Root());
        Files.ScanQueues(Days, false);
        EXPECT_EQ(Files.PurgeList(), std::vector<std::string>{"LP000001.Con"});
    }
}

// Numbers go on from the mark beside the kept files, whatever the queues
// hold: after a purge of every finished job, and in a base whose Keep/ was
// restored from a copy taken while the numbers were being handed out.
TEST_F(JobFilesFixture, NumbersGoOnFromTheMarkBesideTheKeptFiles) {
    KvCreateFolders(Base.Path("Keep"));
    KvTempDir Restored;
    {
        TLpdJobFiles Files(Base.Root());
        Files.ScanQueues(999, true);
        EXPECT_EQ(Files.NextJobName(), "LP000000");
        EXPECT_EQ(Files.NextJobName(), "LP000001");
        fs::copy(Base.Path("Keep"), Restored.Path("Keep"), fs::copy_options::recursive);
    }
    // The queues hold no job (all purged): the next number follows the last.
    TLpdJobFiles Again(Base.Root());
    Again.ScanQueues(999, true);
    EXPECT_EQ(Again.NextJobName(), "LP000002");

    TLpdJobFiles FromCopy(Restored.Root());
    FromCopy.ScanQueues(999, true);
    EXPECT_GT(FromCopy.NextJobName(), "LP000001");
}

// A start with a mark to go on from gives numbers before the queues are
// read (the listener need not wait for a walk of every kept job): a number
// a queue holds a job of, its control file or one set aside as unreadable,
// is passed over, and once the queues are read every number they hold is in
// use with those given meanwhile. Without a mark the queues are read first,
// and the start is told why.
TEST_F(JobFilesFixture, AStartWithAMarkGivesNumbersBeforeTheQueuesAreRead) {
    Base.Write("Keep/.JobNumbers", "1000\n");
    Queue("Final", "LP001000.Con");
    Queue("Hold", "LP001001.Bad");
    Queue("Lpd", "LP000002.Con");
    {
        TLpdJobFiles Files(Base.Root());
        EXPECT_EQ(Files.MarkNumbersInUse(999), std::nullopt);
        EXPECT_TRUE(Files.NumbersPending());
        EXPECT_EQ(Files.NextJobName(), "LP001002");
        Files.ScanQueuesBeside({});
        EXPECT_FALSE(Files.NumbersPending());
        for (int Number : {2, 1000, 1001, 1002})
            EXPECT_EQ(UsageByte(Number), '1') << Number;
        EXPECT_EQ(UsageByte(3), '0');
        EXPECT_EQ(Files.NextJobName(), "LP001003");
    }
    fs::remove(Base.Path("Keep/.JobNumbers"));
    TLpdJobFiles Files(Base.Root());
    const std::optional<std::string> Why = Files.MarkNumbersInUse(999);
    ASSERT_TRUE(Why.has_value());
    EXPECT_NE(Why->find("there is no mark in " + Base.Path("Keep/.JobNumbers")), std::string::npos) << *Why;
    EXPECT_FALSE(Files.NumbersPending());
    EXPECT_EQ(UsageByte(1001), '1');
    EXPECT_EQ(Files.NextJobName(), "LP001002");
}

// Where the search goes on behind another engine's block before the queues
// are read, a number a queue holds a job of there is passed over too.
TEST_F(JobFilesFixture, ANumberBehindAnotherEnginesBlockIsPassedOverWhereAQueueHoldsIt) {
    Base.Write("Keep/.JobNumbers", "1000\n");
    Queue("Final", "LP002000.Con");
    TLpdJobFiles Files(Base.Root());
    EXPECT_EQ(Files.MarkNumbersInUse(999), std::nullopt);
    // Another engine keeping into the same Keep/ took the numbers up to 2000.
    Base.Write("Keep/.JobNumbers", "2000\n");
    EXPECT_EQ(Files.NextJobName(), "LP002001");
}

// Two bases that keep into one Keep/ share its mark: their engines hand out
// numbers of their own, block by block.
TEST_F(JobFilesFixture, BasesSharingTheirKeepFolderNameDifferentJobs) {
    KvCreateFolders(Base.Path("Keep"));
    KvTempDir Other;
    KvCreateFolders(Other.Path("Temp"));
    fs::create_directory_symlink(Base.Path("Keep"), Other.Path("Keep"));
    TLpdJobFiles First(Base.Root());
    First.ScanQueues(999, true);
    TLpdJobFiles Second(Other.Root());
    Second.ScanQueues(999, true);
    std::set<std::string> Names;
    for (int I = 0; I < 1500; ++I)
        for (TLpdJobFiles* Files : {&First, &Second}) {
            const std::string Name = Files->NextJobName();
            ASSERT_FALSE(Name.empty());
            EXPECT_TRUE(Names.insert(Name).second) << Name << " handed out twice";
        }
}

// Keep/ is the group's: a pipe or a link put where the mark lies is neither
// waited on nor written through; numbers go on from the queues.
TEST_F(JobFilesFixture, AMarkThatIsNoPlainFileIsLeftAlone) {
    KvCreateFolders(Base.Path("Keep"));
    const std::string Target = Base.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n");
    const std::string Mark = Base.Path("Keep/.JobNumbers");
    for (const bool Pipe : {true, false}) {
        SCOPED_TRACE(Pipe ? "pipe" : "link");
        fs::remove(Mark);
        if (Pipe)
            ASSERT_EQ(KvRun("mkfifo", {Mark}).Status, 0);
        else
            fs::create_symlink(Target, Mark);
        {
            TLpdJobFiles Files(Base.Root());
            Files.ScanQueues(999, true);
            EXPECT_EQ(Files.NextJobName(), "LP000000");
        }
        EXPECT_EQ(KvReadAll(Target), "[SMTP]\r\nSERVER=mail.example.com\r\n");
    }
}

#include "jobs/JdescBase.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobLock.h"
#include "platform/KvFile.h"
#include "tests/support/TestSupport.h"

namespace {

// Counts the re-initialisations that the lock runs.
class TCountingJob : public TJdescBase {
public:
    using TJdescBase::TJdescBase;
    void ClearFields() override { ++Clears; }
    void LoadDefaults() override { ++Loads; }
    int Clears = 0, Loads = 0;
};

struct TJobFolder {
    KvTempDir Dir;
    TEngineContext Context{Dir.Root()};
    std::string Con = Dir.Write("Queue/Work/LP000123.Con", "[WORK]\r\nSTATCODE=1K\r\n");
};

int ChildTriesLock(const std::string& Base, const std::string& Con) {
    TEngineContext Other(Base);
    TJdescBase Job(Other, Con);
    Job.Lock();
    const bool Got = Job.Locked;
    Job.Unlock();
    return Got ? 0 : 1;
}

} // namespace

TEST(JobLock, OneDescriptionPerJobInAProcess) {
    TJobFolder F;
    TCountingJob First(F.Context, F.Con);
    First.Lock();
    ASSERT_TRUE(First.Locked);
    EXPECT_EQ(First.Clears, 1);
    EXPECT_EQ(First.Loads, 1);
    EXPECT_TRUE(KvFileExists(First.LockPath()));
    EXPECT_EQ(First.LockPath(), KvBaseFolder(F.Context.BaseFolder()).TempLock() + "/LP000123.lck");

    TCountingJob Second(F.Context, F.Con);
    Second.Lock();
    EXPECT_FALSE(Second.Locked);
    EXPECT_EQ(Second.Loads, 0);
    EXPECT_EQ(Second.ErrorCode, 0);
    // The one that did not get the lock must not release the holder's.
    Second.Unlock();
    EXPECT_TRUE(KvFileExists(First.LockPath()));

    // Locking again keeps the lock and reloads the defaults.
    First.Lock();
    EXPECT_TRUE(First.Locked);
    EXPECT_EQ(First.Loads, 2);

    First.Unlock();
    EXPECT_FALSE(KvFileExists(First.LockPath()));
    TCountingJob Third(F.Context, F.Con);
    Third.Lock();
    EXPECT_TRUE(Third.Locked);
    Third.Unlock();
}

TEST(JobLock, MissingControlFileIsNoControlData) {
    TJobFolder F;
    TCountingJob Job(F.Context, F.Dir.Path("Queue/Work/LP000999.Con"));
    Job.Lock();
    EXPECT_FALSE(Job.Locked);
    EXPECT_EQ(Job.ErrorCode, 999);
    EXPECT_EQ(Job.ErrorText, "No control data");
    EXPECT_EQ(Job.Loads, 0);
    EXPECT_FALSE(KvFileExists(Job.LockPath()));
}

TEST(JobLock, LockFileIsGroupSharedNeverWorldWritable) {
    TJobFolder F;
    const mode_t Old = ::umask(022);
    TJdescBase Job(F.Context, F.Con);
    Job.Lock();
    ::umask(Old);
    ASSERT_TRUE(Job.Locked);
    struct stat St;
    ASSERT_EQ(::stat(Job.LockPath().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0660u);
    ASSERT_EQ(::stat(F.Context.Base().TempLock().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 02770u);
    Job.Unlock();
}

TEST(JobLock, SecondProcessCannotTakeAHeldLock) {
    TJobFolder F;
    TJdescBase Job(F.Context, F.Con);
    Job.Lock();
    ASSERT_TRUE(Job.Locked);
    EXPECT_EQ(KvInChild([&] { return ChildTriesLock(F.Context.BaseFolder(), F.Con); }), 1);
    Job.Unlock();
    EXPECT_EQ(KvInChild([&] { return ChildTriesLock(F.Context.BaseFolder(), F.Con); }), 0);
    // The child gave its lock back: this process can lock again.
    TJdescBase Again(F.Context, F.Con);
    Again.Lock();
    EXPECT_TRUE(Again.Locked);
    Again.Unlock();
}

TEST(JobLock, LockFileOfAnotherProcessKeepsTheJob) {
    TJobFolder F;
    // Another process holds the job: its lock file exists.
    F.Dir.Write("Temp/Lock/LP000123.lck", "");
    TJdescBase Job(F.Context, F.Con);
    Job.Lock();
    EXPECT_FALSE(Job.Locked);
    EXPECT_EQ(Job.ErrorCode, 0);
    ::unlink(Job.LockPath().c_str());
    Job.Lock();
    EXPECT_TRUE(Job.Locked);
    Job.Unlock();
}

TEST(JobLock, OfProcessesRacingExactlyOneWins) {
    TJobFolder F;
    constexpr int Racers = 8;
    pid_t Pids[Racers];
    for (auto& Pid : Pids) {
        Pid = ::fork();
        if (Pid == 0) {
            // Each racer keeps what it got: no unlock.
            TEngineContext Other(F.Context.BaseFolder());
            TJdescBase Job(Other, F.Con);
            Job.Lock();
            ::_exit(Job.Locked ? 0 : 1);
        }
    }
    int Winners = 0;
    for (const pid_t Pid : Pids) {
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        Winners += WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    }
    EXPECT_EQ(Winners, 1);
}

TEST(JobLock, LeavingTheScopeGivesTheLockBack) {
    TJobFolder F;
    const std::string File = F.Dir.Path("Temp/Lock/LP000123.lck");
    {
        TJobLock Lock(F.Context, "LP000123");
        ASSERT_TRUE(Lock.Held());
        EXPECT_TRUE(KvFileExists(File));
        TJobLock Second(F.Context, "LP000123");
        EXPECT_FALSE(Second.Held());
    }
    EXPECT_FALSE(KvFileExists(File));
    {
        // A description that ends while it holds the job, by an error or a
        // forgotten Unlock, gives it back too.
        TJdescBase Job(F.Context, F.Con);
        Job.Lock();
        ASSERT_TRUE(Job.Locked);
    }
    EXPECT_FALSE(KvFileExists(File));
    TJobLock Again(F.Context, "LP000123");
    EXPECT_TRUE(Again.Held());
}

// Each note takes the place of the one before, whatever their lengths; none
// is left to a lock that is not held.
TEST(JobLock, ANoteReplacesTheLastOne) {
    TJobFolder F;
    const std::string Path = TJobLock::FilePath(F.Context, "LP000123");
    {
        TJobLock Lock(F.Context, "LP000123");
        ASSERT_TRUE(Lock.Held());
        for (const char* Note : {"CONVSTARTS=10\r\n", "CONVSTARTS=9\r\n", "", "CONVSTARTS=1\r\n"}) {
            SCOPED_TRACE(Note);
            ASSERT_TRUE(Lock.WriteNote(Note));
            EXPECT_EQ(KvReadFile(Path).value_or("(none)"), Note);
        }
        TJobLock Other(F.Context, "LP000123");
        EXPECT_FALSE(Other.Held());
        EXPECT_FALSE(Other.WriteNote("CONVSTARTS=5\r\n"));
        EXPECT_EQ(KvReadFile(Path).value_or("(none)"), "CONVSTARTS=1\r\n");
    }
    EXPECT_FALSE(KvFileExists(Path));
}

// A waiting job's files that are not the service's own: an account of the
// base folder's group puts a link to a root-only file outside the base, or a
// FIFO, in a job file's place. korvel-enginehost, which runs the engine as
// the service does, takes up the queue: the job fails, or is set aside, with
// the reason said once; the file outside is neither read nor changed; the
// other jobs are converted, and SIGTERM still ends the host.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/KvFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// "ROOTONLY", a line end and a form feed in SCS (EBCDIC), led by a NUL.
const std::string SecretReport("\x00\xD9\xD6\xD6\xE3\xD6\xD5\xD3\xE8\x15\x0C", 11);

// A file of root's alone (0600) outside the base folder, as it was before
// the host ran.
class TOutsideFile {
public:
    TOutsideFile(const KvTempDir& Dir, const std::string& Bytes)
        : FPath(Dir.Write("outside/secret", Bytes)), FBytes(Bytes) {
        EXPECT_EQ(::chmod(FPath.c_str(), 0600), 0);
        EXPECT_EQ(::lstat(FPath.c_str(), &FBefore), 0);
    }
    const std::string& Path() const { return FPath; }
    void ExpectUnchanged() const {
        EXPECT_EQ(KvReadAll(FPath), FBytes);
        struct stat Now {};
        ASSERT_EQ(::lstat(FPath.c_str(), &Now), 0);
        EXPECT_EQ(Now.st_mode, FBefore.st_mode);
        EXPECT_EQ(Now.st_uid, FBefore.st_uid);
        EXPECT_EQ(Now.st_gid, FBefore.st_gid);
        EXPECT_EQ(Now.st_ino, FBefore.st_ino);
    }

private:
    std::string FPath;
    std::string FBytes;
    struct stat FBefore {};
};

// Whether a file below Folder holds Text; links are not followed.
bool AnyFileHolds(const std::string& Folder, const std::string& Text) {
    for (const auto& Entry : fs::recursive_directory_iterator(Folder))
        if (fs::is_regular_file(Entry.symlink_status()) &&
            KvReadAll(Entry.path().string()).find(Text) != std::string::npos)
            return true;
    return false;
}

// A job waiting for its conversion in Queue/Lpd, its spool data the report Scs.
void WaitingJob(const TConvBase& B, const std::string& Job, const std::string& Scs) {
    B.Dir.Write(
        "base/Queue/Lpd/" + Job + ".Con",
        "[LPD]\r\nUSER=OPS\r\nFILE=QSYSPRT\r\nQUEUE=PRT01\r\nSTREAMTYPE=EBCDIC\r\n[WORK]\r\nSTATCODE=1C\r\n");
    if (!Scs.empty())
        B.Dir.Write("base/Queue/Lpd/" + Job + ".lpr", Scs);
}

} // namespace

// The spool data a link to root's report: the job fails with the reason and
// makes no document.
TEST(JobFilesHost, ALinkAsSpoolDataIsNeitherReadNorChanged) {
    TConvBase B;
    const TOutsideFile Secret(B.Dir, SecretReport);
    WaitingJob(B, "LP000070", "");
    ASSERT_EQ(::symlink(Secret.Path().c_str(), B.Path("Queue/Lpd/LP000070.lpr").c_str()), 0);
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_EQ(Host.WaitFor("^11[47] [0-9]+ LP000070(.*)$"),
              " LP000070.lpr is a symbolic link, not a file of the job: it is neither read nor changed.")
        << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    const std::string Con = KvReadAll(B.Path("Queue/Final/LP000070.Con"));
    EXPECT_NE(Con.find("\r\nSTATCODE=0C\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("TXT01=LP000070.lpr is a symbolic link"), std::string::npos) << Con;
    EXPECT_FALSE(fs::exists(B.Path("Queue/Final/LP000070.pdf")));
    Secret.ExpectUnchanged();
}

// The control file a link to root's control text, put in place while the
// host runs: the conversion step sets the job aside, says so once, and
// nothing of the text reaches the base folder; at the next start the job
// is kept as one whose control file cannot be read.
TEST(JobFilesHost, ALinkAsControlFileIsNeitherReadNorChanged) {
    TConvBase B;
    const std::string Report = KvReadAll(B.Report("report037"));
    const TOutsideFile Secret(
        B.Dir, "[LPD]\r\nFILE=ROOTONLY\r\nQUEUE=PRT01\r\nSTREAMTYPE=EBCDIC\r\n[WORK]\r\nSTATCODE=1C\r\n");
    const std::string Con = B.Path("Queue/Lpd/LP999990.Con");
    const std::string Refusal = "LP999990.Con is a symbolic link, not a file of the job: it is neither read "
                                "nor changed. The job LP999990.Con stays in ";
    {
        THost Host(B.Path(""), B.Dir.Path("out-con.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        B.Dir.Write("base/Queue/Lpd/LP999990.lpr", Report);
        ASSERT_EQ(::symlink(Secret.Path().c_str(), Con.c_str()), 0);
        B.Send("PRT01", B.Report("report037"));
        EXPECT_EQ(Host.WaitFor("^106 9999 (LP999990.Con .*)$").rfind(Refusal, 0), 0u) << Host.Output();
        // Another job makes the step pass over its queue again.
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 1)) << Host.Output();
        B.Send("PRT01", B.Report("report037"));
        ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 2)) << Host.Output();
        EXPECT_EQ(KvCountOf(Host.Output(), Refusal), 1u) << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
    }
    EXPECT_TRUE(fs::is_symlink(Con));
    EXPECT_FALSE(AnyFileHolds(B.Path(""), "ROOTONLY"));
    Secret.ExpectUnchanged();
    // At the next start the job is kept as one whose control file cannot
    // be read, with the link.
    THost Host(B.Path(""), B.Dir.Path("out-start.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_TRUE(Host.WaitForLineStart("109 999 LP999990 ")) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_TRUE(fs::is_symlink(B.Path("Queue/Final/LP999990.Bad")));
    EXPECT_FALSE(AnyFileHolds(B.Path(""), "ROOTONLY"));
    Secret.ExpectUnchanged();
}

// A FIFO as spool data fails its job at once, the next job is converted,
// and SIGTERM ends the host: nothing waits for a writer to open the FIFO,
// which none does.
TEST(JobFilesHost, AFifoAsSpoolDataFailsItsJobAndTheQueueAndTheStopGoOn) {
    TConvBase B;
    WaitingJob(B, "LP000073", "");
    ASSERT_EQ(::mkfifo(B.Path("Queue/Lpd/LP000073.lpr").c_str(), 0660), 0);
    WaitingJob(B, "LP000074", KvReadAll(B.Report("report037")));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    ASSERT_TRUE(Host.WaitForLine("117 0 LP000074")) << Host.Output();
    EXPECT_EQ(Host.WaitFor("^114 9999 LP000073 (.*)$"),
              "LP000073.lpr is a FIFO, not a file of the job: it is neither read nor changed.")
        << Host.Output();
    // A job received after it is converted too.
    B.Send("PRT01", B.Report("report037"));
    EXPECT_TRUE(Host.WaitForCount("\n117 0 LP", 2)) << Host.Output();

    Host.Signal(SIGTERM);
    EXPECT_TRUE(KvWaitUntil([&] { return !Host.Running(); })) << "still running after SIGTERM\n"
                                                              << Host.Output();
    EXPECT_EQ(Host.Finish(SIGKILL), 0) << Host.Output();
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/LP000073.Con")).find("\r\nSTATCODE=0C\r\n"), std::string::npos);
    const fs::file_status Fifo = fs::symlink_status(B.Path("Queue/Lpd/LP000073.lpr"));
    EXPECT_EQ(Fifo.type(), fs::file_type::fifo) << "the FIFO is left as it is";
}

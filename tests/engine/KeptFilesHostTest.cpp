// What is kept is never lost: korvel-enginehost keeps received reports into
// a Keep/ that already holds files of the same names (a job of another base,
// or of this one before its job numbers started again), and a base whose
// Keep/ alone was restored names its new jobs after the ones it keeps.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// A file that no conversion makes: what an older job left in Keep/.
const std::string Older = "%PDF-1.4 an older job's document";

// The job number of a job name "LPnnnnnn".
int NumberOf(const std::string& Job) { return std::stoi(Job.substr(2)); }

} // namespace

// The job's PDF goes where an older file of its name lies: the older file
// stays, under a numbered name, and the job's log says where it went.
TEST(KeptFilesHost, AnOlderFileOfTheNameIsKeptNumbered) {
    TConvBase B;
    const std::string Reports = B.Path("Keep/Reports");
    KvCreateFolders(Reports);
    KvWriteFile(Reports + "/LP000000.pdf", Older);
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Job = B.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP[0-9]{6})$");
    ASSERT_EQ(Job, "LP000000") << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    EXPECT_EQ(KvReadAll(Reports + "/LP000000_1.pdf"), Older);
    EXPECT_EQ(KvRun("qpdf", {"--check", Reports + "/LP000000.pdf"}).Status, 0);
    const std::string Log = KvReadAll(B.Path("Queue/Final/LP000000.Log"));
    EXPECT_NE(Log.find(Reports + "/LP000000.pdf was not kept by this job: it is kept as LP000000_1.pdf, and "
                                 "this job's copy takes its name.\r\n"),
              std::string::npos)
        << Log;
}

// A base whose queues are gone and whose Keep/ is restored (from a base
// that stopped, or from a copy taken while it ran) names its next job after
// every job it keeps, and no kept file is replaced.
TEST(KeptFilesHost, JobNumbersGoOnAfterKeepAloneIsRestored) {
    for (const int Signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(Signal == SIGTERM ? "stopped" : "killed");
        TConvBase Old;
        std::string Last;
        {
            THost Host(Old.Path(""), Old.Dir.Path("out.txt"));
            ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
            for (int I = 0; I < 3; ++I) {
                Old.Send("KEEPRPT:A", Old.Report("report037"));
                ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", static_cast<size_t>(I + 1))) << Host.Output();
            }
            Last = Host.Matches("^120 0 (LP[0-9]{6})$").back();
            const int Status = Host.Finish(Signal);
            if (Signal == SIGTERM) {
                EXPECT_EQ(Status, 0);
            }
        }
        TConvBase Restored;
        std::filesystem::copy(Old.Path("Keep"), Restored.Path("Keep"),
                              std::filesystem::copy_options::recursive);
        const auto Kept = KvListFolderFiles(Restored.Path("Keep/Reports"));
        ASSERT_EQ(Kept.size(), 3u);

        THost Host(Restored.Path(""), Restored.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const std::string Job = Restored.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP[0-9]{6})$");
        ASSERT_FALSE(Job.empty()) << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
        EXPECT_GT(NumberOf(Job), NumberOf(Last));
        for (const std::string& Name : Kept)
            EXPECT_EQ(KvReadAll(Restored.Path("Keep/Reports/" + Name)),
                      KvReadAll(Old.Path("Keep/Reports/" + Name)))
                << Name;
        EXPECT_EQ(KvListFolderFiles(Restored.Path("Keep/Reports")).size(), 4u);
    }
}

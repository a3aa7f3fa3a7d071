// What is kept is never lost: korvel-enginehost keeps received reports into
// a Keep/ that already holds files of the same names (a job of another base,
// or of this one before its job numbers started again).

#include <gtest/gtest.h>

#include <string>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// A file that no conversion makes: what an older job left in Keep/.
const std::string Older = "%PDF-1.4 an older job's document";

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

// Printing through a real CUPS scheduler: a private cupsd started for the
// test with a raw queue whose device is a loopback socket sink of the test.
// A print arrives at the sink once per copy; a missing printer or document
// gives the print-error text and no job.

#include "print/PdfPrint.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvTcp.h"
#include "tests/support/CupsPeer.h"
#include "tests/support/TestSupport.h"

namespace {

class PdfPrintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Sink = new KvPrintSink();
        Cups = new KvPrivateCups();
        if (Cups->Start(Sink->Port()))
            ::setenv("CUPS_SERVER", Cups->Server.c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete Cups;
        delete Sink;
    }
    void SetUp() override {
        KV_NEEDS(KvNeed::Cupsd);
        // Its own cupsd on a folder of the test's runs as root only.
        if (::geteuid() != 0)
            GTEST_SKIP() << "a cupsd of the test's own is started by root only";
        KV_ENVIRONMENT_SKIP(Cups->Running ? "" : "cupsd could not be started");
    }
    static KvPrintSink* Sink;
    static KvPrivateCups* Cups;
};
KvPrintSink* PdfPrintTest::Sink = nullptr;
KvPrivateCups* PdfPrintTest::Cups = nullptr;

const char* const Document = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";

TEST_F(PdfPrintTest, EachCopyArrivesAtThePrinter) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000020.pdf", Document);
    const size_t Before = Sink->Received().size();
    const TPrintResult R = PdfPrint(Pdf, "sink", 2, "", "LP000020");
    EXPECT_EQ(R.Error, TPrintError::None);
    EXPECT_EQ(R.PrintError, "");
    EXPECT_EQ(R.JobsSubmitted, 2);
    ASSERT_TRUE(Sink->WaitFor(Before + 2));
    const auto Received = Sink->Received();
    EXPECT_EQ(Received[Before], Document);
    EXPECT_EQ(Received[Before + 1], Document);
}

TEST_F(PdfPrintTest, FailuresGiveThePrintErrorText) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000021.pdf", Document);
    const TPrintResult Missing = PdfPrint(Pdf, "nosuch", 1, "", "LP000021");
    EXPECT_EQ(Missing.Error, TPrintError::BadPrinter);
    EXPECT_EQ(Missing.PrintError, "Error - \"invalid printer\" - on: nosuch");
    EXPECT_EQ(Missing.Warning, "The job was not printed on printer nosuch: the print server (CUPS at " +
                                   Cups->Server + ") has no printer nosuch.");
    EXPECT_EQ(Missing.JobsSubmitted, 0);

    const TPrintResult NoFile = PdfPrint(Dir.Path("none.pdf"), "sink", 1, "", "x");
    EXPECT_EQ(NoFile.PrintError, "Error - \"couldn't open the PDF file\" - on: sink");

    const TPrintResult NoCopies = PdfPrint(Pdf, "sink", 0, "", "x");
    EXPECT_EQ(NoCopies.Error, TPrintError::None);
    EXPECT_EQ(NoCopies.JobsSubmitted, 0);
    EXPECT_EQ(NoCopies.Warning, "");
}

// A print server that does not answer is named as the cause, not the
// printer: libcups keeps its server per thread, so the print runs on a
// thread of its own that finds CUPS_SERVER naming a loopback port nobody
// listens on.
TEST(PdfPrintServer, AServerThatDoesNotAnswerIsNamed) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000022.pdf", Document);
    const char* Before = ::getenv("CUPS_SERVER");
    const std::string Saved = Before ? Before : "";
    const std::string Closed = "127.0.0.1:" + std::to_string(KvFreePort());
    ::setenv("CUPS_SERVER", Closed.c_str(), 1);
    TPrintResult Down;
    std::thread([&] { Down = PdfPrint(Pdf, "sink", 1, "", "LP000022"); }).join();
    if (Before)
        ::setenv("CUPS_SERVER", Saved.c_str(), 1);
    else
        ::unsetenv("CUPS_SERVER");
    EXPECT_EQ(Down.Error, TPrintError::ServerUnreachable);
    EXPECT_EQ(Down.PrintError, "Error - \"print server not reachable\" - on: sink");
    EXPECT_EQ(Down.Warning, "The job was not printed on printer sink: the print server (CUPS at " + Closed +
                                ") cannot be reached.");
    EXPECT_EQ(Down.JobsSubmitted, 0);
}

TEST(PdfPrintText, ErrorValues) {
    EXPECT_EQ(PrintErrorValue("printer error", ""), "Error - \"printer error\"");
    EXPECT_EQ(PrintErrorText(TPrintError::BadCatalog), "couldn\x92t read the page catalog");
    EXPECT_EQ(PrintErrorText(TPrintError::FileIO), "file I/O error");
    EXPECT_EQ(PrintErrorText(TPrintError::Exception), "unknown error");
}

} // namespace

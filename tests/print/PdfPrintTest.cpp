// Printing through a real CUPS scheduler: a private cupsd started for the
// test with a raw queue whose device is a loopback socket sink of the test.
// A print arrives at the sink once per copy; a missing printer or document
// gives the print-error text and no job.

#include "print/PdfPrint.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvTcp.h"
#include "print/PrintServer.h"
#include "tests/support/CupsPeer.h"
#include "tests/support/SilentPeer.h"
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
    const TPrintResult R = PdfPrint(Pdf, "sink", 2, "", "LP000020", {10, nullptr});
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
    const TPrintResult Missing = PdfPrint(Pdf, "nosuch", 1, "", "LP000021", {10, nullptr});
    EXPECT_EQ(Missing.Error, TPrintError::BadPrinter);
    EXPECT_EQ(Missing.PrintError, "Error - \"invalid printer\" - on: nosuch");
    EXPECT_EQ(Missing.Warning, "The job was not printed on printer nosuch: the print server (CUPS at " +
                                   Cups->Server + ") has no printer nosuch.");
    EXPECT_EQ(Missing.JobsSubmitted, 0);

    const TPrintResult NoFile = PdfPrint(Dir.Path("none.pdf"), "sink", 1, "", "x", {10, nullptr});
    EXPECT_EQ(NoFile.PrintError, "Error - \"couldn't open the PDF file\" - on: sink");

    const TPrintResult NoCopies = PdfPrint(Pdf, "sink", 0, "", "x", {10, nullptr});
    EXPECT_EQ(NoCopies.Error, TPrintError::None);
    EXPECT_EQ(NoCopies.JobsSubmitted, 0);
    EXPECT_EQ(NoCopies.Warning, "");
}

// CUPS_SERVER set to Server while the object lives.
class TCupsServerSet {
public:
    explicit TCupsServerSet(const std::string& Server) {
        const char* Before = ::getenv("CUPS_SERVER");
        FHad = Before != nullptr;
        FSaved = Before ? Before : "";
        ::setenv("CUPS_SERVER", Server.c_str(), 1);
    }
    ~TCupsServerSet() {
        if (FHad)
            ::setenv("CUPS_SERVER", FSaved.c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
    }

private:
    bool FHad = false;
    std::string FSaved;
};

// Runs Body with CUPS_SERVER set to Server: libcups keeps its server per
// thread, so Body runs on a thread of its own, which finds it.
template <class TBody> auto WithCupsServer(const std::string& Server, TBody&& Body) {
    const TCupsServerSet Set(Server);
    return std::async(std::launch::async, std::forward<TBody>(Body)).get();
}

// A print server that does not answer is named as the cause, not the
// printer: a loopback port nobody listens on.
TEST(PdfPrintServer, AServerThatDoesNotAnswerIsNamed) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000022.pdf", Document);
    const std::string Closed = "127.0.0.1:" + std::to_string(KvFreePort());
    const TPrintResult Down = WithCupsServer(Closed, [&] {
        return PdfPrint(Pdf, "sink", 1, "", "LP000022", {10, nullptr});
    });
    EXPECT_EQ(Down.Error, TPrintError::ServerUnreachable);
    EXPECT_EQ(Down.PrintError, "Error - \"print server not reachable\" - on: sink");
    EXPECT_EQ(Down.Warning, "The job was not printed on printer sink: the print server (CUPS at " + Closed +
                                ") cannot be reached.");
    EXPECT_EQ(Down.JobsSubmitted, 0);
}

// A print server that takes the connection and never answers is given up
// after the bound, as the cause: whether it has the printer asked for, or
// its default printer, is never answered.
TEST(PdfPrintServer, AServerThatTakesTheConnectionAndNeverAnswersIsGivenUpAfterTheBound) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000023.pdf", Document);
    KvSilentPeer Hung;
    struct TCase {
        const char* Printer;
        const char* PrintError;
        std::string Warning;
    };
    const TCase Cases[] = {
        {"kvfile", "Error - \"print server did not answer within 1 s\" - on: kvfile",
         "The job was not printed on printer kvfile: the print server (CUPS at " + Hung.Address() +
             ") did not answer the question for printer kvfile within 1 s."},
        {"", "Error - \"print server did not answer within 1 s\"",
         "The job was not printed on the default printer: the print server (CUPS at " + Hung.Address() +
             ") did not answer the question for its default printer within 1 s."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Printer);
        const TPrintResult R = WithCupsServer(Hung.Address(), [&] {
            return PdfPrint(Pdf, C.Printer, 2, "", "LP000023", {1, nullptr});
        });
        EXPECT_EQ(R.Error, TPrintError::ServerNotAnswering);
        EXPECT_TRUE(R.NotAnswered);
        EXPECT_FALSE(R.Cancelled);
        EXPECT_EQ(R.PrintError, C.PrintError);
        EXPECT_EQ(R.Warning, C.Warning);
        EXPECT_EQ(R.JobsSubmitted, 0);
    }
}

// A stop ends a wait for a silent server at once, however long its bound.
TEST(PdfPrintServer, ACancelEndsTheWaitForASilentServer) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000024.pdf", Document);
    KvSilentPeer Hung;
    int Cancel = 0;
    const TPrintResult R = WithCupsServer(Hung.Address(), [&] {
        auto Print = std::async(std::launch::async, [&] {
            return PdfPrint(Pdf, "kvfile", 1, "", "LP000024", {3600, &Cancel});
        });
        EXPECT_TRUE(Hung.WaitForConnections(1));
        __atomic_store_n(&Cancel, 1, __ATOMIC_SEQ_CST);
        return Print.get();
    });
    EXPECT_TRUE(R.Cancelled);
    EXPECT_FALSE(R.NotAnswered);
    EXPECT_EQ(R.PrintError, "Error - \"print server did not answer before the stop\" - on: kvfile");
    EXPECT_EQ(R.JobsSubmitted, 0);
}

// A server found silent is not waited for again: the prints after it are
// not tried and say since when it has not answered, until the watch finds
// it answering (here a private cupsd that takes its place on its port),
// and the next print goes to the printer.
TEST(PdfPrintServer, AServerFoundSilentIsNotWaitedForAgainUntilItAnswers) {
    KV_NEEDS(KvNeed::Cupsd);
    if (::geteuid() != 0)
        GTEST_SKIP() << "a cupsd of the test's own is started by root only";
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000025.pdf", Document);
    auto Hung = std::make_unique<KvSilentPeer>();
    const int Port = Hung->Port();
    const std::string Server = Hung->Address();
    // The printer's watch asks the server from a thread of its own.
    const TCupsServerSet Set(Server);
    TPrintServer Printer;
    const auto Print = [&](const char* Title) {
        return WithCupsServer(Server, [&] { return Printer.Print(Pdf, "sink", 1, "", Title, 1); });
    };
    const TPrintResult First = Print("LP000025");
    EXPECT_TRUE(First.NotAnswered);
    EXPECT_TRUE(Printer.Marked());
    const TPrintResult Second = Print("LP000026");
    EXPECT_FALSE(Second.NotAnswered);
    EXPECT_EQ(Second.PrintError, "Error - \"print server did not answer within 1 s\" - on: sink");
    EXPECT_NE(Second.Warning.find("the print server (CUPS at " + Server + ") did not answer within 1 s at "),
              std::string::npos)
        << Second.Warning;
    EXPECT_NE(
        Second.Warning.find(" and has not answered since; jobs are printed on it again once it answers."),
        std::string::npos)
        << Second.Warning;

    Hung.reset();
    KvPrintSink Sink;
    KvPrivateCups Cups;
    KV_ENVIRONMENT_SKIP(Cups.Start(Sink.Port(), Port) ? "" : "cupsd could not be started");
    ASSERT_TRUE(KvWaitUntil([&] { return !Printer.Marked(); }));
    const TPrintResult Third = Print("LP000027");
    EXPECT_EQ(Third.Error, TPrintError::None);
    EXPECT_EQ(Third.JobsSubmitted, 1);
    EXPECT_TRUE(Sink.WaitFor(1));
}

TEST(PdfPrintText, ErrorValues) {
    EXPECT_EQ(PrintErrorValue("printer error", ""), "Error - \"printer error\"");
    EXPECT_EQ(PrintErrorText(TPrintError::BadCatalog), "couldn\x92t read the page catalog");
    EXPECT_EQ(PrintErrorText(TPrintError::FileIO), "file I/O error");
    EXPECT_EQ(PrintErrorText(TPrintError::Exception), "unknown error");
    EXPECT_EQ(PrintErrorText(TPrintError::ServerNotAnswering), "print server did not answer");
}

} // namespace

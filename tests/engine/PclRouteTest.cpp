// The PCL route of the conversion step, end to end: PCL jobs sent over LPD
// to korvel-enginehost become PDFs through the staged PCL kit, with
// bookmarks from the markup, a print error that leaves the job successful,
// and macro jobs kept for the later jobs of their queue.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KvFile.h"
#include "platform/KvTcp.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/SpoolRecordGen.h"
#include "tests/engine/EngineHostProcess.h"
#include "tests/support/TestSupport.h"

namespace {

class THost : public TEngineHost {
public:
    using TEngineHost::TEngineHost;
    // The job of the Count-th finished job line ("117 0 LP..."), once it is there.
    std::string WaitForJob(size_t Count) const {
        const std::regex Re("^11[47] (-?[0-9]+) (LP[0-9]{6})", std::regex::multiline);
        std::string Found;
        WaitForOutput([&](const std::string& Out) {
            std::vector<std::string> Jobs;
            for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Re); It != std::sregex_iterator();
                 ++It)
                Jobs.push_back((*It)[2]);
            if (Jobs.size() < Count)
                return false;
            Found = Jobs[Count - 1];
            return true;
        });
        return Found;
    }
};

// A page of host print transform output: a reset, then text lines placed
// with ESC & a row/column positioning, and a form feed.
std::string PclPage(const std::vector<std::string>& Lines) {
    std::string Page;
    for (size_t I = 0; I < Lines.size(); ++I)
        Page += "\x1b&a" + std::to_string(I + 1) + "R\x1b&a0C" + Lines[I] + "\r\n";
    return Page + "\f";
}

const std::string PclJob = std::string("\x1b"
                                       "E\x1b&l0O\x1b(s0p10h12v0s0b3T") +
                           PclPage({"INVOICE: A", "First customer page"}) +
                           PclPage({"INVOICE: B", "Second customer page"}) +
                           "\x1b"
                           "E";

struct TPclBase {
    KvTempDir Dir;
    int Port = KvFreePort(2000, 8999);
    TPclBase() {
        Dir.Write("base/Korvel.ini", EngineHostSettings(Port) + "[OTHER]\r\nMACROS=form.pcl,\r\n");
        // Queue "BOOK:...": a bookmark per invoice, printed on a printer that
        // does not exist.
        Dir.Write("base/Markup/BOOK.mku",
                  "[FILTER]\r\nBOOKPATTERN=INVOICE:\r\nBOOKFROMROW=1\r\nBOOKTOROW=3\r\nBOOKFROMCOL=1\r\n"
                  "BOOKTOCOL=5\r\nBOOKRELROW=0\r\nBOOKRELCOL=1\r\nBOOKCODELEN=1\r\n"
                  "[PRINT]\r\nNAME=NoSuchPrinter\r\nCOPIES=2\r\n");
    }
    void Send(const std::string& Queue, const std::string& File) const {
        const KvRunResult R = KvSendWithRlpr(Port, Queue, File);
        ASSERT_EQ(R.Status, 0) << R.Err;
    }
    std::string Path(const std::string& Name) const { return Dir.Path("base/" + Name); }
};

TEST(PclRoute, PclJobsBecomePdfsWithBookmarksPrintErrorsAndMacros) {
    TPclBase B;
    THost Host(B.Dir.Path("base"), B.Dir.Path("host.out"));
    ASSERT_TRUE(Host.Ready()) << Host.Output();

    // A plain PCL job: its PDF gives the text back.
    B.Send("BOOK:A", B.Dir.Write("report.pcl", PclJob));
    const std::string Job = Host.WaitForJob(1);
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    const std::string Pdf = B.Path("Queue/Final/" + Job + ".pdf");
    ASSERT_TRUE(KvFileExists(Pdf)) << Host.Output() << Con;
    EXPECT_EQ(KvRun("qpdf", {"--check", Pdf}).Status, 0);
    const std::string Text = KvRun("pdftotext", {"-layout", Pdf, "-"}).Out;
    for (const char* Line : {"INVOICE: A", "First customer page", "INVOICE: B", "Second customer page"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Text;
    EXPECT_NE(Con.find("PAGES=2\r\n"), std::string::npos) << Con;

    // One bookmark per invoice, on its page.
    const std::string Json = KvRun("qpdf", {"--json", "--json-key=outlines", Pdf}).Out;
    const std::regex Mark("\"destpageposfrom1\": ([0-9]+),[^}]*\"title\": \"([AB])\"");
    std::string Marks;
    for (auto It = std::sregex_iterator(Json.begin(), Json.end(), Mark); It != std::sregex_iterator(); ++It)
        Marks += (*It)[1].str() + (*It)[2].str() + " ";
    EXPECT_EQ(Marks, "1A 2B ") << Json;

    // The print error is recorded; the job succeeded, with the warning of
    // the print that failed.
    EXPECT_NE(Con.find("PRINTERROR=Error - \""), std::string::npos) << Con;
    EXPECT_NE(Con.find("\" - on: NoSuchPrinter\r\n"), std::string::npos) << Con;
    EXPECT_NE(Host.Output().find("117 1105 " + Job), std::string::npos) << Host.Output();

    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/pclgraphics.tmp")));

    // A job named in the settings' macro list is kept as the queue's macro
    // file (a reset, then its data with its own reset zeroed); no PDF.
    const std::string Form = std::string("\x1b"
                                         "E\x1b&f1Y\x1b&f0XFORM\x1b&f1X");
    B.Send("MACQ", B.Dir.Write("form.pcl", Form));
    const std::string MacroJob = Host.WaitForJob(2);
    ASSERT_FALSE(MacroJob.empty()) << Host.Output();
    const std::string MacroFile = B.Path("Temp/MACQ.pcl");
    std::string Spooled = KvReadAll(B.Path("Queue/Final/" + MacroJob + ".lpr"));
    ASSERT_EQ(Spooled.substr(0, Form.size()), Form);
    Spooled[0] = Spooled[1] = '\0';
    EXPECT_EQ(KvReadAll(MacroFile), "\x1b"
                                    "E" +
                                        Spooled);
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + MacroJob + ".pdf")));

    // The next job of that queue loads it.
    B.Send("MACQ", B.Dir.Write("after.pcl", PclJob));
    const std::string After = Host.WaitForJob(3);
    ASSERT_FALSE(After.empty()) << Host.Output();
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + After + ".Con")).find("MACROFILE=" + MacroFile + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + After + ".pdf")));
}

// PCL XL (announced by PJL) is refused with the kit's result and a second
// error line naming the language, never made into an empty PDF; a PCL job
// with a command the kit cannot draw keeps its PDF and logs a warning.
TEST(PclRoute, PclXlFailsWithItsReasonAndSkippedCommandsAreLogged) {
    TPclBase B;
    THost Host(B.Dir.Path("base"), B.Dir.Path("host.out"));
    ASSERT_TRUE(Host.Ready()) << Host.Output();

    const std::string Xl = std::string("\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = PCLXL\r\n") +
                           ") HP-PCL XL;2;0;Comment\r\n" + std::string("\xd1\x58\x02\x58\x02\xf8\x89", 7) +
                           "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
    B.Send("XL", B.Dir.Write("report.pxl", Xl));
    const std::string Job = Host.WaitForJob(1);
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_NE(Con.find("STATCODE=0C\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("TYPE=CVT\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("CODE=6\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("TXT01=PCL conversion error\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("TXT02=Data in printer language PCL XL cannot be converted.\r\n"), std::string::npos)
        << Con;
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Job + ".pdf")));
    EXPECT_NE(Host.Output().find("114 6 " + Job), std::string::npos) << Host.Output();

    // Raster in a compression method the kit does not draw: the text is
    // there, the log says what was left out.
    const std::string Skipped = std::string("\x1b"
                                            "E") +
                                "Before the picture\r\n" + "\x1b*b5M\x1b*r0A\x1b*b4W\x01\x02\x03\x04\x1b*rB" +
                                "After the picture\f";
    B.Send("XL", B.Dir.Write("skipped.pcl", Skipped));
    const std::string Kept = Host.WaitForJob(2);
    ASSERT_FALSE(Kept.empty()) << Host.Output();
    EXPECT_NE(Host.Output().find("117 0 " + Kept), std::string::npos) << Host.Output();
    const std::string Pdf = B.Path("Queue/Final/" + Kept + ".pdf");
    EXPECT_NE(KvRun("pdftotext", {Pdf, "-"}).Out.find("After the picture"), std::string::npos);
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Kept + ".Log"))
                  .find("PCL kit: Raster compression method 5 is not "
                        "drawn.\r\n"),
              std::string::npos);
}

// A host job led by its attribute record (device type *USERASCII): the
// data part alone becomes the PDF, and the spool file is left as received.
TEST(PclRoute, AttributedHostJobConvertsItsDataPart) {
    TPclBase B;
    THost Host(B.Dir.Path("base"), B.Dir.Path("host.out"));
    ASSERT_TRUE(Host.Ready()) << Host.Output();
    SpoolGen::TRecord R;
    R.DeviceType = "*USERASCII";
    R.TotalPages = 2;
    R.StartPage = 1;
    R.EndPage = 2;
    const std::string Spool = SpoolGen::Build(SpoolGen::Cp37Subset(), R) + SpoolGen::Segmented({{PclJob}});
    B.Send("HOST", B.Dir.Write("host.spl", Spool));
    const std::string Job = Host.WaitForJob(1);
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_NE(Con.find("STREAMTYPE=PCL400\r\n"), std::string::npos) << Con;
    EXPECT_NE(Host.Output().find("117 0 " + Job), std::string::npos) << Host.Output() << Con;
    const std::string Pdf = B.Path("Queue/Final/" + Job + ".pdf");
    const std::string Text = KvRun("pdftotext", {"-layout", Pdf, "-"}).Out;
    EXPECT_NE(Text.find("Second customer page"), std::string::npos) << Text;
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Job + ".pcl")));
    EXPECT_EQ(KvReadAll(B.Path("Queue/Final/" + Job + ".lpr")).substr(0, 4), Spool.substr(0, 4));
}

} // namespace

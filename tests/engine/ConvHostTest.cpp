// Received SCS reports become archived documents: korvel-enginehost on a
// temporary base folder receives generated reports from rlpr, converts them,
// bursts one by its markup's burst field and keeps the documents; a PDF sent
// as print data is refused; job scripts run at the points of a conversion,
// steer their jobs and burst a report by customer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "jobs/JobDbRecord.h"
#include "jobs/JobsDb.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/CupsPeer.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ConvHost, ReportsAreConvertedBurstKeptAndPdfDataRefused) {
    TConvBase B;
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    // A report for a keep destination: converted (117), kept (120).
    const std::string Job = B.SendAndWait(Host, "KEEPRPT:INV", "report037", "^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^117 0 " + Job + "$").empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^120 0 " + Job + "$").empty()) << Host.Output();
    const std::string Kept = B.Path("Keep/Reports/" + Job + ".pdf");
    const KvRunResult Check = KvRun("qpdf", {"--check", Kept});
    EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
    EXPECT_EQ(PdfPages(Kept), 3);
    const std::string Text = PdfText(Kept);
    EXPECT_NE(Text.find("Customer list"), std::string::npos) << Text;
    EXPECT_NE(Text.find("line 85 at 8 lpi"), std::string::npos) << Text;
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_NE(Con.find("[STORE]"), std::string::npos) << Con;
    EXPECT_EQ(Con.find("[ERROR]\r\nTYPE"), std::string::npos) << Con;

    // A report with a burst field: one job per invoice, each with its own
    // pages only, converted in the same run and kept.
    B.Send("BURST:INV", B.Report("burst037"));
    // The first job kept was the plain report; the parts follow.
    std::vector<std::string> KeptJobs;
    Host.WaitForOutput([&KeptJobs](const std::string& Out) {
        KeptJobs.clear();
        const std::regex KeptLine("^120 0 (LP[0-9]{6})$", std::regex::multiline);
        for (auto It = std::sregex_iterator(Out.begin(), Out.end(), KeptLine); It != std::sregex_iterator();
             ++It)
            KeptJobs.push_back((*It)[1]);
        return KeptJobs.size() >= 3;
    });
    ASSERT_EQ(KeptJobs.size(), 3u) << Host.Output();
    const std::string Parts[2] = {KeptJobs[1], KeptJobs[2]};
    // Parts are kept in queue order: tell them apart by their invoice.
    std::vector<std::string> Invoices;
    for (const std::string& Part : Parts) {
        SCOPED_TRACE(Part);
        const std::string Pdf = B.Path("Keep/Bursts/" + Part + ".pdf");
        EXPECT_EQ(KvRun("qpdf", {"--check", Pdf}).Status, 0);
        const std::string PartText = PdfText(Pdf);
        const bool HasA = PartText.find("INVOICE: A") != std::string::npos;
        const bool HasB = PartText.find("INVOICE: B") != std::string::npos;
        ASSERT_NE(HasA, HasB) << PartText;
        Invoices.push_back(HasA ? "A" : "B");
        // Invoice A is on pages 1 and 2 of the report, B on pages 3 to 5.
        EXPECT_EQ(PdfPages(Pdf), HasA ? 2 : 3);
        EXPECT_NE(PartText.find(HasA ? "Page 2" : "Page 5"), std::string::npos) << PartText;
    }
    std::sort(Invoices.begin(), Invoices.end());
    EXPECT_EQ(Invoices, (std::vector<std::string>{"A", "B"}));

    // PDF sent as print data.
    const std::string PdfData = B.Dir.Write("doc.pdf", "%PDF-1.4\n1 0 obj <<>> endobj\n%%EOF\n");
    B.Send("KEEPRPT:PDF", PdfData);
    const std::string Refused = Host.WaitFor("^114 9980 (LP[0-9]{6}) PDF data-streams are not supported\\.$");
    ASSERT_FALSE(Refused.empty()) << Host.Output();
    const std::string RefusedCon = KvReadAll(B.Path("Queue/Final/" + Refused + ".Con"));
    EXPECT_NE(RefusedCon.find("CODE=9980\r\nTXT01=PDF data-streams are not supported.\r\n"),
              std::string::npos)
        << RefusedCon;
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Refused + ".pdf")));

    EXPECT_EQ(Host.Stop(), 0);
}

// Host programs and print sessions send SCS without the NUL the spooled
// output of IBM i starts with: a report that opens with its page-setup
// controls, and one that opens with its text, convert as with the NUL.
TEST(ConvHost, ScsWithoutLeadingNulIsConverted) {
    TConvBase B;
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Scs = KvReadAll(B.Dir.Path("gen/report037.scs"));
    ASSERT_EQ(Scs.substr(0, 2), "\x2B\xD2"); // it opens with its page setup
    // Hello, Korvel, NL, FF: its text first.
    const std::string TextFirst = "\xC8\x85\x93\x93\x96\x6B\x40\xD2\x96\x99\xA5\x85\x93\x15\x0C";
    const struct {
        const char* Name;
        std::string Data;
    } Cases[] = {
        {"with NUL", std::string(1, '\0') + Scs},
        {"page setup first", Scs},
        {"text first", TextFirst},
    };
    std::vector<std::string> Texts;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const size_t Before = Host.Matches("^120 0 (LP[0-9]{6})$").size();
        B.Send("KEEPRPT:SCS", B.Dir.Write(std::string(C.Name) + ".spl", C.Data));
        ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", Before + 1)) << Host.Output();
        const std::string Job = Host.Matches("^120 0 (LP[0-9]{6})$").back();
        const std::string Pdf = B.Path("Keep/Reports/" + Job + ".pdf");
        EXPECT_EQ(KvRun("qpdf", {"--check", Pdf}).Status, 0);
        Texts.push_back(PdfText(Pdf));
    }
    EXPECT_NE(Texts[0].find("line 85 at 8 lpi"), std::string::npos) << Texts[0];
    EXPECT_EQ(Texts[1], Texts[0]);
    EXPECT_EQ(KvTrim(Texts[2]), "Hello, Korvel");
    EXPECT_EQ(Host.Stop(), 0);
}

// A short list in a double-byte code page of PC text, sent over LPD, is
// typed as korvel-tool spool types the data the sender sent, and as it types
// the stored data file, which keeps the zero byte that closes a file of the
// receive protocol: no host text, refused with 9980, where that byte made it
// read as host text, converted to garbage and reported converted.
TEST(ConvHost, AShortDoubleBytePcListIsTypedAsItsSenderSentIt) {
    TConvBase B;
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    // Item, quantity, unit price; bolts, nuts: columns aligned with
    // ideographic blanks, as a PC program writes such a list.
    const struct {
        const char* Code;
        const char* List;
    } Cases[] = {
        {"SHIFT_JIS", "品名　　　数量　単価\r\nボルト　　１００　１２\r\nナット　　　５０　　８\r\n"},
        {"BIG5", "品名　　　數量　單價\r\n螺栓　　　１００　１２\r\n螺帽　　　　５０　　８\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Code);
        const std::string List = B.Dir.Write(std::string(C.Code) + ".utf8", C.List);
        const KvRunResult Encoded = KvRun("iconv", {"-f", "UTF-8", "-t", C.Code, List});
        ASSERT_EQ(Encoded.Status, 0) << Encoded.Err;
        ASSERT_LT(Encoded.Out.size(), 256u);
        const std::string Sent = B.Dir.Write(std::string(C.Code) + ".txt", Encoded.Out);
        EXPECT_EQ(KvRunTool({"spool", Sent}).Out, "STREAMTYPE=UNKNOWN\n");
        const size_t Before = Host.Matches("^114 9980 (LP[0-9]{6}) ").size();
        B.Send("KEEPRPT:LIST", Sent);
        ASSERT_TRUE(Host.WaitForCount("\n114 9980 LP", Before + 1)) << Host.Output();
        const std::string Job = Host.Matches("^114 9980 (LP[0-9]{6}) Unknown type of data-stream\\.$").back();
        const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
        EXPECT_NE(Con.find("STREAMTYPE=UNKNOWN\r\n"), std::string::npos) << Con;
        EXPECT_NE(Con.find("CODE=9980\r\nTXT01=Unknown type of data-stream.\r\n"), std::string::npos) << Con;
        const std::string Stored = B.Path("Queue/Final/" + Job + ".lpr");
        EXPECT_EQ(KvReadAll(Stored), Encoded.Out + std::string(1, '\0'));
        EXPECT_EQ(KvRunTool({"spool", Stored}).Out, "STREAMTYPE=UNKNOWN\n");
        EXPECT_FALSE(KvFileExists(B.Path("Keep/Reports/" + Job + ".pdf")));
    }
    EXPECT_EQ(Host.Stop(), 0);
}

// A job that needs only its PDF makes it straight from its SCS data; one
// that also wants RTF goes through the formatted stream. The documents are
// the same, here for a report of some megabytes whose last page is wider
// than the others: the pitch the step takes from the widest line changes
// once the head of the data has been walked, with the page fitted to the
// text and without.
TEST(ConvHost, APdfStraightFromTheDataIsTheOneMadeThroughTheStream) {
    TConvBase B;
    B.Dir.Write("base/Markup/RTFTOO.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Files\r\n[PDF]\r\nCREATERTF=1\r\n");
    B.Dir.Write("base/Markup/NOFIT.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n[PDF]\r\nCORRECTION=0\r\n");
    B.Dir.Write("base/Markup/NOFITRTF.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Files\r\n[PDF]\r\nCORRECTION=0\r\nCREATERTF=1\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    // "ACCOUNT", blanks and "A" in EBCDIC, 80 columns a line, 60 lines a
    // page: more text than the head of the data the step holds.
    const std::string Line = "\xC1\xC3\xC3\xD6\xE4\xD5\xE3" + std::string(72, '\x40') + "\xC1\x15";
    std::string Scs(1, '\0');
    for (int Page = 0; Page < 1000; ++Page) {
        for (int L = 0; L < 60; ++L)
            Scs += Line;
        Scs += "\x0C";
    }
    Scs += std::string(190, '\x40') + "\xC5\xD5\xC4\x15\x0C"; // END in column 191
    const std::string Spool = B.Dir.Write("wide.spl", Scs);
    const std::regex Made("/CreationDate \\(D:[0-9Z]+\\)");
    size_t Sent = 0;
    for (const auto& [Straight, Streamed] :
         {std::pair{"KEEPRPT", "RTFTOO"}, std::pair{"NOFIT", "NOFITRTF"}}) {
        SCOPED_TRACE(Straight);
        std::vector<std::string> Pdfs;
        for (const char* Queue : {Straight, Streamed}) {
            B.Send(std::string(Queue) + ":A", Spool);
            ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", ++Sent)) << Host.Output();
            const std::string Job = Host.Matches("^120 0 (LP[0-9]{6})$").back();
            Pdfs.push_back(
                B.Path(std::string(Queue == Straight ? "Keep/Reports/" : "Keep/Files/") + Job + ".pdf"));
        }
        ASSERT_TRUE(KvFileExists(KvChangeExtension(Pdfs[1], ".rtf")));
        EXPECT_TRUE(std::regex_replace(KvReadAll(Pdfs[0]), Made, "") ==
                    std::regex_replace(KvReadAll(Pdfs[1]), Made, ""));
        EXPECT_EQ(PdfPages(Pdfs[0]), 1001);
        EXPECT_EQ(KvRun("qpdf", {"--check", Pdfs[0]}).Status, 0);
    }
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(ConvHost, OutputsZipGenerationsAndFailuresThatStopOnlyTheirJob) {
    TConvBase B;
    // Queue "OUTS:...": PDF, RTF and text zipped under the document name
    // with a password, kept with numbered generations.
    B.Dir.Write("base/Markup/OUTS.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Archive\r\n[PDF]\r\nSPECIALNAME=Report\r\n"
                "CREATERTF=1\r\nKEEPASCII=1\r\n[ZIP]\r\nREQUIRED=1\r\nPASSWORD=s3cret\r\n"
                "[KEEP]\r\nGENPREFIX=_\r\n");
    // Queue "SHEET:...": wants a spreadsheet, but no scripting library is installed.
    B.LinkResources("libTabrix.so");
    B.Dir.Write("base/Markup/SHEET.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=Tpl\r\n");
    B.Dir.Write("base/Markup/Tpl.xls", "template");
    // Queue "NOTPL:...": wants a spreadsheet from a template that is not there.
    B.Dir.Write("base/Markup/NOTPL.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=NoSuch\r\n");
    // Queue "PRINT:...": two copies to print, on a print server that does
    // not answer (a loopback port nobody listens on).
    B.Dir.Write("base/Markup/PRINT.mku", "[PRINT]\r\nCOPIES=2\r\n");
    THost Host({"/usr/bin/env", "CUPS_SERVER=127.0.0.1:" + std::to_string(KvFreePort())}, B.Path(""),
               B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    const std::string Report = B.Report("report1140");
    for (int I = 0; I < 3; ++I) {
        B.Send("OUTS:A", Report);
        // One at a time, so the generations are made in sending order.
        ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", I + 1)) << Host.Output();
    }
    for (const char* Name : {"Report.zip", "Report_1.zip", "Report_2.zip"}) {
        SCOPED_TRACE(Name);
        const std::string Zip = B.Path(std::string("Keep/Archive/") + Name);
        ASSERT_TRUE(KvFileExists(Zip)) << Host.Output();
        // Each entry is encrypted with AES-256, never the traditional cipher.
        const KvRunResult List = KvRun("7zz", {"l", "-slt", "-ps3cret", Zip});
        EXPECT_EQ(List.Status, 0) << List.Out << List.Err;
        for (const char* Entry : {"Path = Report.pdf", "Path = Report.rtf", "Path = Report.asc"})
            EXPECT_NE(List.Out.find(Entry), std::string::npos) << List.Out;
        EXPECT_NE(List.Out.find("Method = AES-256"), std::string::npos) << List.Out;
        EXPECT_EQ(List.Out.find("ZipCrypto"), std::string::npos) << List.Out;
        const KvRunResult Test = KvRun("7zz", {"t", "-ps3cret", Zip});
        EXPECT_EQ(Test.Status, 0) << Test.Out;
        const KvRunResult Wrong = KvRun("7zz", {"t", "-pwrong", Zip});
        EXPECT_NE(Wrong.Status, 0) << Wrong.Out;
    }

    // Failing jobs end in Queue/Final with their error; the next job is taken.
    const std::string Sheet = B.SendAndWait(Host, "SHEET:A", "report037", "^114 999 (LP[0-9]{6}) Excel");
    ASSERT_FALSE(Sheet.empty()) << Host.Output();
    const std::string SheetCon = KvReadAll(B.Path("Queue/Final/" + Sheet + ".Con"));
    EXPECT_NE(SheetCon.find("CODE=999\r\nTXT01=Excel\r\nTXT02=File: " + B.Dir.Path("base") +
                            "/Res/libTabrix.so - not found\r\n"),
              std::string::npos)
        << SheetCon;

    // A missing template costs the job its spreadsheet, not its PDF, and it
    // ends with its warning code.
    B.Send("NOTPL:A", B.Report("report037"));
    const std::string NoTemplate = Host.WaitFor("^117 1104 (LP[0-9]{6}) ");
    ASSERT_FALSE(NoTemplate.empty()) << Host.Output();
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + NoTemplate + ".Con")).find("EXLTEMPLATE=*NoSuch\r\n"),
              std::string::npos);
    EXPECT_NE(
        KvReadAll(B.Path("Queue/Final/" + NoTemplate + ".Log"))
            .find("Warning 1104: Workbook template NoSuch not found (no file NoSuch.xls or NoSuch.xlsx in " +
                  B.Path("Markup/") + "): the job is converted without a workbook.\r\n"),
        std::string::npos)
        << KvReadAll(B.Path("Queue/Final/" + NoTemplate + ".Log"));
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + NoTemplate + ".pdf")));
    // So does a template the host's ECX tag names.
    B.Send("A ECX=NoSuch", B.Report("report037"));
    ASSERT_TRUE(Host.WaitForCount("\n117 1104 LP", 2)) << Host.Output();
    const std::string TagTemplate = Host.Matches("^117 1104 (LP[0-9]{6}) ").back();
    EXPECT_NE(
        KvReadAll(B.Path("Queue/Final/" + TagTemplate + ".Log"))
            .find("Warning 1104: Workbook template NoSuch not found (no file NoSuch.xls or NoSuch.xlsx in "),
        std::string::npos)
        << KvReadAll(B.Path("Queue/Final/" + TagTemplate + ".Log"));
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + TagTemplate + ".pdf")));

    B.Send("PLAIN", B.Dir.Write("job.pcl", "\x1b"
                                           "EHello from PCL\r\n\x1b"
                                           "E"));
    // A PCL job goes through the PCL route (the staged kit) and succeeds.
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 4)) << Host.Output();
    const std::string Pcl = Host.Matches("^117 0 (LP[0-9]{6})$").back();
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Pcl + ".Con")));
    EXPECT_NE(PdfText(B.Path("Queue/Final/" + Pcl + ".pdf")).find("Hello from PCL"), std::string::npos);

    // A print request that cannot be printed is recorded and warned of;
    // the job succeeds.
    B.Send("PRINT:A", B.Report("report037"));
    const std::string Printed = Host.WaitFor("^117 1105 (LP[0-9]{6}) ");
    ASSERT_FALSE(Printed.empty()) << Host.Output();
    const std::string PrintedCon = KvReadAll(B.Path("Queue/Final/" + Printed + ".Con"));
    EXPECT_NE(PrintedCon.find("PRINTERROR=Error - \""), std::string::npos) << PrintedCon;

    B.Send("KEEPRPT:A", B.Report("report037"));
    // Three archive jobs were kept before; this is the fourth.
    EXPECT_TRUE(Host.WaitForCount("\n120 0 LP", 4)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
}

// ZIP passwords from a job's tags, against a markup that zips with a
// password of its own: ECZ=1 zips without any (the tag's switch takes none),
// and the job's log, its control file and its record say that the markup's
// was not used; a password given with EDZ is the ZIP's whatever ECZ says,
// in either order, and EDZ alone zips with it.
TEST(ConvHost, ZipPasswordsOfATagAndOfTheMarkup) {
    TConvBase B;
    B.Dir.Write("base/Markup/ZIPPW.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Zips\r\n[ZIP]\r\nREQUIRED=1\r\nPASSWORD=markup-pw\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const struct {
        const char* Queue;
        const char* Folder;
        std::string Password; // empty: none
        int Warning;
    } Cases[] = {
        {"ZIPPW:a ECZ=1", "Zips", "", 1107},
        {"ZIPPW:b ECZ=1 EDZ=zip-secret", "Zips", "zip-secret", 0},
        {"ZIPPW:c EDZ=zip-secret ECZ=1", "Zips", "zip-secret", 0},
        {"KEEPRPT:d EDZ=zip-secret", "Reports", "zip-secret", 0},
    };
    const std::string Report = B.Report("report037");
    std::vector<std::string> Jobs;
    for (const auto& C : Cases) {
        B.Send(C.Queue, Report);
        // One at a time: each job's number is the one kept last.
        ASSERT_TRUE(Host.WaitForCount("\n120 ", Jobs.size() + 1)) << Host.Output();
        Jobs.push_back(Host.Matches("^120 [0-9]+ (LP[0-9]{6})").back());
    }
    EXPECT_EQ(Host.Stop(), 0);

    const std::string Why = "The ZIP has no password: the job's ECZ=1 asks for a ZIP without one, so the "
                            "password of [ZIP] PASSWORD (markup or settings) is not used; EDZ=password gives "
                            "the ZIP a password.";
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        const std::string& Job = Jobs[I];
        SCOPED_TRACE(C.Queue);
        EXPECT_EQ(Host.Matches("^117 ([0-9]+) " + Job + "( |$)").at(0), std::to_string(C.Warning));
        const std::string Zip = B.Path("Keep/" + std::string(C.Folder) + "/" + Job + ".zip");
        ASSERT_TRUE(KvFileExists(Zip)) << Host.Output();
        const KvRunResult List = KvRun("7zz", {"l", "-slt", "-p" + C.Password, Zip});
        EXPECT_EQ(List.Status, 0) << List.Out << List.Err;
        EXPECT_EQ(List.Out.find("Encrypted = +") != std::string::npos, !C.Password.empty()) << List.Out;
        if (!C.Password.empty()) {
            EXPECT_NE(List.Out.find("Method = AES-256"), std::string::npos) << List.Out;
            EXPECT_EQ(KvRun("7zz", {"t", "-p" + C.Password, Zip}).Status, 0);
            EXPECT_NE(KvRun("7zz", {"t", "-pmarkup-pw", Zip}).Status, 0);
        }
        const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
        const std::string Log = KvReadAll(B.Path("Queue/Final/" + Job + ".Log"));
        EXPECT_EQ(Con.find("zip-secret"), std::string::npos) << Con;
        EXPECT_EQ(Log.find("zip-secret"), std::string::npos) << Log;
        const auto Record = TJobsDb::ReadOne(B.Path("Temp/JobsData.gdb"), B.Path("Temp/JobsData.lock"), Job);
        ASSERT_TRUE(Record);
        const std::string Status = KvSplitLines(*Record, KvEmptyLines::Keep)[JOBREC_STATUSTEXT];
        if (C.Warning == 0) {
            EXPECT_EQ(Con.find("[WARNING]"), std::string::npos) << Con;
            EXPECT_EQ(Status, "Kept") << *Record;
            continue;
        }
        EXPECT_NE(Log.find("Warning 1107: " + Why + "\r\n"), std::string::npos) << Log;
        EXPECT_NE(Con.find("[WARNING]\r\nCODE=1107\r\nTXT01=" + Why + "\r\n"), std::string::npos) << Con;
        EXPECT_EQ(Status, "Kept (warning 1107)") << *Record;
    }
}

// A print that fails is no failure of the job, but the job says why in a
// warning: its event, its control file and its log name the cause, a
// printer the print server does not have (a private cupsd of the test's)
// or a print server that does not answer (a loopback port nobody listens
// on). Queue PRINTTO prints to the CUPS destination "nosuch".
struct TPrintCase {
    std::string Server;  // CUPS_SERVER of the host
    std::string Cause;   // the warning after "The job was not printed on printer nosuch: "
    std::string Printed; // the job's PRINTERROR
};
void ExpectPrintWarned(const TPrintCase& C) {
    TConvBase B;
    B.Dir.Write("base/Markup/PRINTTO.mku", "[SMTP]\r\nDEFAULTADDRESS=*PRINT*nosuch\r\n");
    THost Host({"/usr/bin/env", "CUPS_SERVER=" + C.Server}, B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Warning = "The job was not printed on printer nosuch: " + C.Cause;
    const std::string Job = B.SendAndWait(Host, "PRINTTO:A", "report037", "^117 1105 (LP[0-9]{6})");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_NE(Con.find("[WARNING]\r\nCODE=1105\r\nTXT01=" + Warning + "\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("PRINTERROR=" + C.Printed + "\r\n"), std::string::npos) << Con;
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Job + ".Log")).find("Warning 1105: " + Warning),
              std::string::npos);
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Job + ".pdf")));
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(ConvHost, APrintToAPrinterCupsDoesNotHaveWarnsOfIt) {
    KV_NEEDS(KvNeed::Cupsd);
    if (::geteuid() != 0)
        GTEST_SKIP() << "a cupsd of the test's own is started by root only";
    KvPrintSink Sink;
    KvPrivateCups Cups;
    KV_ENVIRONMENT_SKIP(Cups.Start(Sink.Port()) ? "" : "cupsd could not be started");
    ExpectPrintWarned({Cups.Server, "the print server (CUPS at " + Cups.Server + ") has no printer nosuch.",
                       "Error - \"invalid printer\" - on: nosuch"});
}

TEST(ConvHost, APrintWithCupsDownWarnsOfIt) {
    const std::string Closed = "127.0.0.1:" + std::to_string(KvFreePort());
    ExpectPrintWarned({Closed, "the print server (CUPS at " + Closed + ") cannot be reached.",
                       "Error - \"print server not reachable\" - on: nosuch"});
}

// Jobs are converted in the order they came, whatever order their queue
// folder lists them in: five reports that came while a job's script held
// the conversion wait in Queue/Lpd over a restart that rebuilds the job
// database, and are converted one after another as they were sent.
TEST(ConvHost, JobsAreConvertedInTheOrderTheyCame) {
    TConvBase B;
    const std::string Started = B.Dir.Path("started"), Ran = B.Dir.Path("ran");
    // Every job writes its queue's name to Ran; one of queue HOLD then
    // loops, until the engine stops, where Hold is set.
    const auto Script = [&](bool Hold) {
        return "function Event.OnBeginConvert(p, m, j)\n"
               "  local r = io.open('" +
               Ran + "', 'a') r:write(j.queue, '\\n') r:close()\n" +
               (Hold ? "  if j.queue == 'HOLD' then local f = io.open('" + Started +
                           "', 'w') f:close() while true do end end\n"
                     : "") +
               "end\n";
    };
    B.Dir.Write("base/Markup/KorvelScript.lua", Script(true));
    {
        THost Host(B.Path(""), B.Dir.Path("out1.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        ASSERT_FALSE(B.SendAndWait(Host, "HOLD", "report037", "^110 0 (LP[0-9]{6})$").empty())
            << Host.Output();
        ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(Started); }, [&] { return !Host.Running(); }));
        for (size_t I = 1; I <= 5; ++I) {
            B.Send("Q" + std::to_string(I), B.Report("report037"));
            ASSERT_TRUE(Host.WaitForCount("\n110 0 LP", I + 1)) << Host.Output();
        }
        EXPECT_EQ(Host.Stop(), 0);
    }
    B.Dir.Write("base/Markup/KorvelScript.lua", Script(false));
    KvWriteFile(B.Path("Korvel.ini"), KvReadAll(B.Path("Korvel.ini")) + "[OTHER]\r\nREBUILD=1\r\n");
    THost Host(B.Path(""), B.Dir.Path("out2.txt"));
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 6)) << Host.Output();
    EXPECT_EQ(KvReadAll(Ran), "HOLD\nHOLD\nQ1\nQ2\nQ3\nQ4\nQ5\n");
    EXPECT_EQ(Host.Stop(), 0);
}

// A base folder with a key of its own: the password korvel-tool scrambled
// with that key is the one the engine host's conversion secures with.
TEST(ConvHost, AKeyedBaseSecuresWithThePasswordItsToolWrote) {
    TConvBase B;
    B.LinkResources("Crypt.key");
    KvWriteFile(B.Path("Res/Crypt.key"), "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    const KvRunResult Set =
        KvRunTool({"ini", "set", B.Path("Korvel.ini"), "ENCRYPT", "MASTER", "--as", "crypt"}, "Owner pw");
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    EXPECT_EQ(KvReadAll(B.Path("Korvel.ini")).find("Owner pw"), std::string::npos);
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    const std::string Job = B.SendAndWait(Host, "KEEPRPT:A", "report037", "^120 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const KvRunResult Secured =
        KvRun("qpdf", {"--show-encryption", "--password=Owner pw", B.Path("Keep/Reports/" + Job + ".pdf")});
    EXPECT_NE(Secured.Out.find("Supplied password is owner password"), std::string::npos) << Secured.Out;
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(ConvHost, ScriptPointsClonesAndTiffData) {
    TConvBase B;
    // A scripting library (the recording stand-in) beside the delivered
    // resources, and a job script.
    B.LinkResources("libTabrix.so");
    ASSERT_EQ(KvRun("cp", {TABRIX_STANDIN_FULL, B.Path("Res/libTabrix.so")}).Status, 0);
    B.Dir.Write("base/Markup/KorvelScript.lua", "-- job script\n");
    const std::string Calls = B.Dir.Path("calls.txt");
    ::setenv("TABRIX_STANDIN_LOG", Calls.c_str(), 1);
    // Queue "CLONE:...": two clones, each kept through the KEEPRPT markup.
    B.Dir.Write("base/Markup/CLONE.mku", "[OTHER]\r\nCOPYTAGS01=KEEPRPT\r\nCOPYTAGS02=KEEPRPT\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ::unsetenv("TABRIX_STANDIN_LOG");
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_EQ(KvReadAll(Calls).rfind("load|loadfromdir=" + B.Dir.Path("base") + "/Markup\n", 0), 0u)
        << KvReadAll(Calls);

    // The three script points of a job, each with the job's parameters.
    const std::string Job = B.SendAndWait(Host, "PLAIN", "report037", "^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Log = KvReadAll(Calls);
    for (const char* Point : {"\nbefore|jobpdf=", "\nsecure|jobpdf=", "\nafter|jobpdf="})
        EXPECT_NE(Log.find(Point + Job + "|"), std::string::npos) << Point << Log;
    EXPECT_NE(Log.find("|inpdatafile=" + KvBaseFolder(B.Path("")).QueueLpd() + "/" + Job + ".lix"),
              std::string::npos)
        << Log;
    // With a script the stream is on the disk for the script to read.
    EXPECT_NE(Log.find("\nbefore|jobpdf=" + Job + "|"), std::string::npos);
    EXPECT_EQ(Log.find("inpdatafile-missing"), std::string::npos) << Log;
    EXPECT_NE(Log.find("|inpdatafile-size="), std::string::npos) << Log;

    // A failing script point fails its job with the library's code and text.
    const std::string Failed =
        B.SendAndWait(Host, "FAILQ", "report037", "^114 3 (LP[0-9]{6}) Tabrix for Korvel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Failed + ".Con"))
                  .find("CODE=3\r\nTXT01=Tabrix for Korvel\r\nTXT02=script failed at line 3\r\n"),
              std::string::npos);

    // Clones: converted in the same run, numbered 1 and 2, each kept.
    B.Send("CLONE:A", B.Report("report037"));
    EXPECT_TRUE(Host.WaitForCount("\n120 0 LP", 2)) << Host.Output();
    std::vector<std::string> Duplicates;
    for (const auto& Name : KvListFolderFiles(B.Path("Keep/Reports")))
        Duplicates.push_back(KvReadAll(B.Path("Queue/Final/" + Name.substr(0, 8) + ".Con")));
    ASSERT_EQ(Duplicates.size(), 2u);
    std::string Numbers;
    for (const auto& Con : Duplicates)
        for (const char* N : {"DUPLICATE=1\r\n", "DUPLICATE=2\r\n"})
            if (Con.find(N) != std::string::npos)
                Numbers += N[10];
    std::sort(Numbers.begin(), Numbers.end());
    EXPECT_EQ(Numbers, "12");

    // TIFF data (big-endian, two image directories) is copied to <job>.tif.
    const std::string Tiff = std::string("MM\0\x2A\0\0\0\x08", 8) +
                             std::string("\0\0"
                                         "\0\0\0\x0E",
                                         6) + // IFD 1: no entries, next at 14
                             std::string("\0\0"
                                         "\0\0\0\0",
                                         6); // IFD 2: no entries, last
    B.Send("PLAIN", B.Dir.Write("scan.tif", Tiff));
    // Converted before it: the plain report, the clone parent and its two clones.
    EXPECT_TRUE(Host.WaitForCount("\n117 0 LP", 5)) << Host.Output();
    bool Found = false;
    for (const auto& Name : KvListFolderFiles(B.Path("Queue/Final"))) {
        if (Name.size() < 4 || Name.substr(Name.size() - 4) != ".tif")
            continue;
        Found = true;
        // The spool data as received (the LPD transfer's closing NUL included).
        EXPECT_EQ(KvReadAll(B.Path("Queue/Final/" + Name)), Tiff + std::string(1, '\0'));
        const std::string Con = KvReadAll(B.Path("Queue/Final/" + Name.substr(0, 8) + ".Con"));
        EXPECT_NE(Con.find("STREAMTYPE=TIFF"), std::string::npos) << Con;
        EXPECT_NE(Con.find("\r\nPAGES=2\r\n"), std::string::npos) << Con;
    }
    EXPECT_TRUE(Found);
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(ConvHost, JobScriptsRunInTheDeliveredScriptingLibrary) {
    TConvBase B;
    B.Dir.Write("base/Markup/KorvelScript.lua", "function Event.OnBeginConvert(p, m, j)\n"
                                                "  print(j.queue)\n"
                                                "  if j.queue == 'FAILQ' then local x = nil + 1 end\n"
                                                "end\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    // What the script prints is kept in the job's [LUA] section.
    const std::string Job = B.SendAndWait(Host, "PRT01", "report037", "^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    const size_t Lua = Con.find("\r\n[LUA]\r\n");
    ASSERT_NE(Lua, std::string::npos) << Con;
    EXPECT_NE(Con.find("\r\nPRINT01=PRT01\r\n", Lua), std::string::npos) << Con;

    // A run-time error fails its job with the Lua code and the handler's text.
    const std::string Failed =
        B.SendAndWait(Host, "FAILQ", "report037", "^114 1 (LP[0-9]{6}) Tabrix for Korvel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string FailedCon = KvReadAll(B.Path("Queue/Final/" + Failed + ".Con"));
    EXPECT_NE(FailedCon.find("CODE=1\r\nTXT01=Tabrix for Korvel\r\n"), std::string::npos) << FailedCon;
    EXPECT_NE(FailedCon.find("executing line: 3"), std::string::npos) << FailedCon;
    EXPECT_NE(FailedCon.find("PRINT01=FAILQ"), std::string::npos) << FailedCon;
    EXPECT_EQ(Host.Stop(), 0);
}

// A job script that does not load keeps the conversion step from starting,
// so the start says why, with the script's own error, before any job is
// taken in.
TEST(ConvHost, AJobScriptThatDoesNotLoadKeepsTheConversionFromStarting) {
    TConvBase B;
    B.Dir.Write("base/Markup/KorvelScript.lua", "function Event.OnBeginConvert(\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_FALSE(Host.WaitFor("^111 99 Tabrix for Korvel").empty()) << Host.Output();
    EXPECT_NE(Host.Output().find("KorvelScript.lua:2:"), std::string::npos) << Host.Output();
    EXPECT_EQ(Host.Output().find("ready"), std::string::npos) << Host.Output();
    EXPECT_NE(Host.Stop(), 0);
}

// A job whose conversion makes more pages than [LPD] MAXPAGES fails with
// the limit in its control file and log, whether SCS or PCL made the pages;
// a job within the limit converts, and so does the next one.
TEST(ConvHost, JobsPastThePageLimitFail) {
    TConvBase B("MAXPAGES=4\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Limit =
        "The job has more than 4 pages, the most a conversion makes ([LPD] MAXPAGES): the conversion "
        "was stopped.";

    const auto Pcl = [&B](int Pages) {
        std::string Data = "\x1b"
                           "E";
        for (int Page = 1; Page <= Pages; ++Page)
            Data += "page " + std::to_string(Page) + "\r\n\f";
        return B.Dir.Write("pages" + std::to_string(Pages) + ".pcl", Data);
    };
    // The five pages of the burst report, then five PCL pages.
    const std::string Files[] = {B.Report("burst037"), Pcl(5)};
    for (size_t I = 0; I < std::size(Files); ++I) {
        SCOPED_TRACE(Files[I]);
        B.Send("PLAIN", Files[I]);
        ASSERT_TRUE(Host.WaitForCount("\n114 9999 LP", I + 1)) << Host.Output();
        const std::string Job = Host.Matches("^114 9999 (LP[0-9]{6}) The job has more than 4 pages").back();
        const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
        EXPECT_NE(Con.find("STATCODE=0C\r\n"), std::string::npos) << Con;
        EXPECT_NE(Con.find("CODE=9999\r\nTXT01=" + Limit + "\r\n"), std::string::npos) << Con;
        EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Job + ".Log")).find(Limit), std::string::npos);
        EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Job + ".pdf")));
    }

    // Three SCS pages and four PCL pages are within the limit.
    B.Send("PLAIN", B.Report("report037"));
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 1)) << Host.Output();
    B.Send("PLAIN", Pcl(4));
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 2)) << Host.Output();
    const std::vector<std::string> Jobs = Host.Matches("^117 0 (LP[0-9]{6})$");
    ASSERT_EQ(Jobs.size(), 2u);
    EXPECT_EQ(PdfPages(B.Path("Queue/Final/" + Jobs[1] + ".pdf")), 4);
    const std::string Job = Jobs[0];
    EXPECT_EQ(PdfPages(B.Path("Queue/Final/" + Job + ".pdf")), 3);
    EXPECT_EQ(Host.Stop(), 0);
}

// The .Con of Job in whichever queue folder holds it now.
std::string FindCon(const TConvBase& B, const std::string& Job) {
    for (const char* Queue : {"Hold", "Mail", "Final", "Work", "Lpd"}) {
        const std::string Path = B.Path(std::string("Queue/") + Queue + "/" + Job + ".Con");
        if (KvFileExists(Path))
            return Path;
    }
    return {};
}

// No control file in any queue folder holds one of Secrets.
void ExpectNoSecretInAnyControlFile(const TConvBase& B, const std::vector<std::string>& Secrets) {
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(B.Path("Queue"))) {
        if (Entry.path().extension() != ".Con")
            continue;
        const std::string Con = KvReadAll(Entry.path().string());
        for (const std::string& Secret : Secrets)
            EXPECT_EQ(Con.find(Secret), std::string::npos) << Entry.path() << " holds " << Secret;
    }
}

TEST(ConvHost, AJobScriptSteersItsJob) {
    TConvBase B;
    B.Dir.Write("base/Markup/KorvelScript.lua", "function Event.OnBeginConvert(p, m, j)\n"
                                                "  if j.queue ~= 'STEER' or j.cloned == 1 then return end\n"
                                                "  m.mailsubject = 'Statement ' .. j.jobpdf\n"
                                                "  m.maildestination = 'ap@example.com'\n"
                                                "  m.mailhold = 1\n"
                                                "  m.doctitle = 'Statement for ACME'\n"
                                                "  m.clonetags = 'KEEPRPT\\r\\nKEEPRPT'\n"
                                                "  m.docencryptowner = 'owner-secret'\n"
                                                "  m.docencryptuser = 'user-secret'\n"
                                                "  m.zippassword = 'zip-secret'\n"
                                                "end\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    const std::string Job = B.SendAndWait(Host, "STEER", "report037", "^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    // The job and its two clones are converted; the clones are kept.
    ASSERT_TRUE(Host.WaitForCount("\n117 0 LP", 3)) << Host.Output();
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 2)) << Host.Output();
    EXPECT_EQ(KvListFolderFiles(B.Path("Keep/Reports")).size(), 2u);

    const std::string Con = FindCon(B, Job);
    ASSERT_FALSE(Con.empty()) << Host.Output();
    const KvRunResult Mail = KvRunTool({"maildesc", Con, "--base", B.Path("")});
    ASSERT_EQ(Mail.Status, 0) << Mail.Out << Mail.Err;
    EXPECT_NE(Mail.Out.find("\nMailSubject=Statement " + Job + "\n"), std::string::npos) << Mail.Out;
    EXPECT_NE(Mail.Out.find("ap@example.com"), std::string::npos) << Mail.Out;

    // The PDF carries the title and opens only with the script's passwords.
    const std::string Pdf = Con.substr(0, Con.size() - 4) + ".pdf";
    EXPECT_NE(KvRun("pdfinfo", {Pdf}).Status, 0);
    const KvRunResult Info = KvRun("pdfinfo", {"-upw", "user-secret", Pdf});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_TRUE(
        std::regex_search(Info.Out, std::regex("^Title: +Statement for ACME$", std::regex::multiline)))
        << Info.Out;
    EXPECT_EQ(KvRun("pdfinfo", {"-opw", "owner-secret", Pdf}).Status, 0);
    ExpectNoSecretInAnyControlFile(B, {"owner-secret", "user-secret", "zip-secret"});
    EXPECT_EQ(Host.Stop(), 0);
}

// A file a job's script writes beside the PDF at the end of the conversion
// is one of the job's outputs: it goes where the job goes and the mail
// carries it, with its size, as it carries the PDF.
TEST(ConvHost, AnOutputAJobScriptWritesTravelsWithItsJob) {
    TConvBase B;
    B.Dir.Write("base/Markup/KorvelScript.lua",
                "function Event.OnBeginConvert(p, m, j)\n"
                "  m.maildestination = 'ap@example.com'\n"
                "  m.mailhold = 1\n"
                "end\n"
                "function Event.OnEndConvert(p, m, j)\n"
                "  local f = io.open(string.gsub(j.pathpdf, '%.pdf$', '.txt'), 'wb')\n"
                "  f:write('Totals 42\\r\\n')\n"
                "  f:close()\n"
                "end\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    const std::string Job = B.SendAndWait(Host, "PRT01", "report037", "^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    const std::string Con = B.Path("Queue/Hold/" + Job + ".Con");
    const std::string Text = KvReadAll(Con);
    ASSERT_FALSE(Text.empty()) << Host.Output();
    EXPECT_EQ(KvReadAll(B.Path("Queue/Hold/" + Job + ".txt")), "Totals 42\r\n");
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Hold/" + Job + ".pdf")));
    EXPECT_NE(Text.find("\r\nFILE01=" + Job + ".pdf\r\nFILE02=" + Job + ".txt\r\n"), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("\r\nSIZE02=11\r\n"), std::string::npos) << Text;
    for (const char* Queue : {"Lpd", "Final"})
        EXPECT_FALSE(KvFileExists(B.Path(std::string("Queue/") + Queue + "/" + Job + ".txt"))) << Queue;
    EXPECT_EQ(Host.Stop(), 0);
}

// A job whose spool data are gone by the time it is converted fails with
// the missing stream and reaches the final folder with its other files,
// whether the PDF comes straight from the data or from a stream the text
// output reads too (no move fails over the missing file).
TEST(ConvHost, AJobWhoseSpoolDataAreGoneFailsAndReachesTheFinalFolder) {
    TConvBase B;
    B.Dir.Write("base/Markup/TEXT.mku", "[PDF]\r\nKEEPASCII=1\r\n");
    const std::string Lpd = "[LPD]\r\nUSER=OPS\r\nFILE=QSYSPRT\r\nSTREAMTYPE=EBCDIC\r\n";
    B.Dir.Write("base/Queue/Lpd/LP000050.Con", Lpd + "QUEUE=PRT01\r\n[WORK]\r\nSTATCODE=1C\r\n");
    B.Dir.Write("base/Queue/Lpd/LP000051.Con", Lpd + "QUEUE=TEXT:PRT\r\n[WORK]\r\nSTATCODE=1C\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    ASSERT_TRUE(Host.WaitForCount("\n114 ", 2)) << Host.Output();
    for (const char* Job : {"LP000050", "LP000051"}) {
        SCOPED_TRACE(Job);
        const std::string Con = KvReadAll(B.Path("Queue/Final/" + std::string(Job) + ".Con"));
        EXPECT_NE(Con.find("\r\nSTATCODE=0"), std::string::npos) << Con;
        EXPECT_NE(Con.find("Formatted stream not found"), std::string::npos) << Con;
        EXPECT_EQ(Con.find("CODE=7777"), std::string::npos) << Con;
        EXPECT_FALSE(KvFileExists(B.Path("Queue/Lpd/" + std::string(Job) + ".Con")));
    }
    EXPECT_EQ(Host.Output().find("Cannot move job"), std::string::npos) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
}

TEST(ConvHost, AJobScriptBurstsAReportByCustomer) {
    TConvBase B;
    // Queue "LUABURST:..." keeps its documents in Keep/Customers.
    B.Dir.Write("base/Markup/LUABURST.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Customers\r\n");
    // The customer is the letter after "CUSTOMER: " in line 1.
    B.Dir.Write("base/Markup/KorvelScript.lua", "function Event.OnBeginConvert(p, m, j)\n"
                                                "  if j.burst ~= '1' then m.luaburst = 1 end\n"
                                                "end\n"
                                                "function Event.OnBurstPage(p, m, j)\n"
                                                "  m.bursttext = strsub(p.text, 11, 11)\n"
                                                "end\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    B.Send("LUABURST:INV", B.Report("burst037"));
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 2)) << Host.Output();
    const std::vector<std::string> Kept = KvListFolderFiles(B.Path("Keep/Customers"));
    ASSERT_EQ(Kept.size(), 2u) << Host.Output();
    std::vector<std::string> Customers;
    for (const std::string& Name : Kept) {
        SCOPED_TRACE(Name);
        const std::string Pdf = B.Path("Keep/Customers/" + Name);
        const std::string Text = PdfText(Pdf);
        const bool HasX = Text.find("CUSTOMER: X") != std::string::npos;
        const bool HasY = Text.find("CUSTOMER: Y") != std::string::npos;
        ASSERT_NE(HasX, HasY) << Text;
        Customers.push_back(HasX ? "X" : "Y");
        // X is on pages 1 and 2 of the report, Y on pages 3 to 5.
        EXPECT_EQ(PdfPages(Pdf), HasX ? 2 : 3);
        for (const char* Page : {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}) {
            const bool Own = HasX ? Page[5] <= '2' : Page[5] >= '3';
            EXPECT_EQ(Text.find(Page) != std::string::npos, Own) << Page;
        }
    }
    std::sort(Customers.begin(), Customers.end());
    EXPECT_EQ(Customers, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(Host.Stop(), 0);
}

// A job goes on without what it asked for and is not there: a markup its
// queue or its EDM tag names, an address code its book does not hold. Its
// end event, its log, its control file and its job database record name
// what was missing; a code the markup holds jobs for is held, also without
// any destination to fall back on.
TEST(ConvHost, WhatAJobAskedForAndDidNotFindIsNamedWhereTheOperatorLooks) {
    TConvBase B;
    // Queue "CUSTOMERS:..." finds the customer after "CUSTOMER: " in line 1
    // and looks it up in its book, which knows customer X only. The hold
    // value is set by the markup alone.
    B.Dir.Write("base/Markup/CUSTOMERS.mku",
                "[FILTER]\r\nADDRPATTERN=CUSTOMER:\r\nADDRFROMROW=1\r\nADDRTOROW=1\r\nADDRFROMCOL=1\r\n"
                "ADDRTOCOL=10\r\nADDRRELROW=0\r\nADDRRELCOL=1\r\nADDRCODELEN=1\r\nADDRBOOK=CUSTBOOK\r\n"
                "HOLDNOADDR=1\r\n");
    B.Dir.Write("base/Markup/CUSTBOOK.mka", "X,*KEEP*Customers\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    struct TCase {
        const char* Queue;
        const char* Report;
        const char* Code;
        std::string Text;
        const char* Folder;
        const char* Stat;
    };
    const std::string Markups = B.Path("Markup/");
    const TCase Cases[] = {
        {"KEEPRP:x", "report037", "1101",
         "Markup KEEPRP of queue KEEPRP:x not found (no file " + Markups +
             "KEEPRP.mku): the job is converted without a markup.",
         "Final", "3C"},
        {"PRT01 EDM=NOSUCH", "report037", "1101",
         "Markup NOSUCH not found (no file " + Markups +
             "NOSUCH.mku): the job is converted without a markup.",
         "Final", "3C"},
        {"CUSTOMERS:A", "burst037", "1102", "Address code Y not in address book CUSTBOOK: the job is held.",
         "Hold", "2M"},
    };
    std::vector<std::string> Jobs;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Queue);
        B.Send(C.Queue, B.Report(C.Report));
        const std::string Job =
            Host.WaitFor("^117 " + std::string(C.Code) + " (LP[0-9]{6}) " +
                         std::regex_replace(C.Text, std::regex(R"([.()])"), R"(\$&)") + "$");
        ASSERT_FALSE(Job.empty()) << Host.Output();
        Jobs.push_back(Job);
        const std::string Place = B.Path("Queue/" + std::string(C.Folder) + "/" + Job);
        ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(Place + ".Con"); })) << Host.Output();
        const std::string Con = KvReadAll(Place + ".Con");
        EXPECT_NE(Con.find("[WARNING]\r\nCODE=" + std::string(C.Code) + "\r\nTXT01=" + C.Text + "\r\n"),
                  std::string::npos)
            << Con;
        EXPECT_NE(Con.find("STATCODE=" + std::string(C.Stat) + "\r\n"), std::string::npos) << Con;
        EXPECT_EQ(Con.find("[ERROR]"), std::string::npos) << Con;
        EXPECT_NE(KvReadAll(Place + ".Log").find("Warning " + std::string(C.Code) + ": " + C.Text + "\r\n"),
                  std::string::npos);
        EXPECT_TRUE(KvFileExists(Place + ".pdf"));
    }
    // The part of customer X found its destination and says nothing.
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 1)) << Host.Output();
    EXPECT_EQ(KvListFolderFiles(B.Path("Keep/Customers")).size(), 1u);
    EXPECT_EQ(Host.Stop(), 0);

    // The job list shows each status with its warning.
    const std::string Statuses[] = {"Converted (warning 1101)", "Converted (warning 1101)",
                                    "Mail held (warning 1102)"};
    for (size_t I = 0; I < Jobs.size(); ++I) {
        const auto Record =
            TJobsDb::ReadOne(B.Path("Temp/JobsData.gdb"), B.Path("Temp/JobsData.lock"), Jobs[I]);
        ASSERT_TRUE(Record) << Jobs[I];
        EXPECT_EQ(KvSplitLines(*Record, KvEmptyLines::Keep)[JOBREC_STATUSTEXT], Statuses[I]) << *Record;
    }
}

} // namespace

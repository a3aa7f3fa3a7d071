// A sheet job end to end: a one-page report of ten data lines sent by rlpr
// to korvel-enginehost, whose markup asks for a workbook from the report
// template; the delivered scripting library fills it through LibreOffice
// into <job>.xls beside the job's PDF, checked through soffice's own
// conversion to .xlsx and .csv. Without soffice, or where the system
// refuses the office its namespace, the sheet job fails once with a clear
// text and the next job still converts. The office ends with a killed
// service.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/JobDbRecord.h"
#include "platform/KvBackgroundProcess.h"
#include "jobs/JobsDb.h"
#include "settings/TextLines.h"
#include "tests/calc/CalcTestSupport.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/HungMount.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The base folder with the report template in Markup and the queue SHEET,
// whose jobs make a workbook from it.
struct TSheetBase : TConvBase {
    // The engine's office keeps its profile and temporary files here.
    static std::string OfficeFolder() { return "Temp/Office-" + std::to_string(::geteuid()); }

    // More: further templates (name, description) for Markup.
    explicit TSheetBase(std::vector<std::pair<std::string, std::string>> More = {}) {
        const std::string Made = Dir.Path("templates");
        std::filesystem::create_directories(Made);
        More.insert(More.begin(), {"Report", KvReportTemplateJson()});
        KvMakeTemplates(Made, More);
        for (const auto& Template : More)
            std::filesystem::copy_file(Made + "/" + Template.first + ".xls",
                                       Path("Markup/" + Template.first + ".xls"));
        KvGiveOfficeProfile(Made, Path("Temp"));
        Dir.Write("base/Markup/SHEET.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=Report\r\n");
    }
};

// Whether a process runs with the profile of the base's office.
bool OfficeRunsFor(const std::string& Base) {
    const std::string Argument =
        "-env:UserInstallation=file://" + Base + "/" + TSheetBase::OfficeFolder() + "/profile";
    return !KvProcessesWith(Argument + '\0').empty();
}

TEST(SheetJob, WithoutSofficeTheSheetJobFailsAndTheNextJobConverts) {
    TSheetBase B;
    // The host finds no soffice in its PATH.
    KvTempDir Empty;
    const std::string Path = std::getenv("PATH");
    ::setenv("PATH", Empty.Root().c_str(), 1);
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ::setenv("PATH", Path.c_str(), 1);
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    B.Send("SHEET:A", B.Report("sheet037"));
    const std::string Failed = Host.WaitFor("^114 [0-9]+ (LP[0-9]{6}) Excel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Failed + ".Con"));
    EXPECT_THAT(Con, HasSubstr("TYPE=CVT\r\n"));
    EXPECT_THAT(Con, HasSubstr("\r\nTXT01=Excel\r\n"));
    EXPECT_THAT(Con, HasSubstr("LibreOffice (soffice) was not found"));
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Failed + ".xls")));

    B.Send("PLAIN", B.Report("report037"));
    const std::string Next = Host.WaitFor("^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Next.empty()) << Host.Output();
    const std::string Pdf = B.Path("Queue/Final/" + Next + ".pdf");
    EXPECT_EQ(KvRun("qpdf", {"--check", Pdf}).Status, 0);
    EXPECT_EQ(PdfPages(Pdf), 3);
    EXPECT_EQ(Host.Stop(), 0);
}

// The office's private folder cannot be made (a file lies in its place):
// no office starts, the job fails with the reason, and the file stays.
TEST(SheetJob, AnOfficeFolderThatCannotBeMadeFailsTheJobWithTheReason) {
    TSheetBase B;
    std::filesystem::remove_all(B.Path(TSheetBase::OfficeFolder()));
    B.Dir.Write("base/" + TSheetBase::OfficeFolder(), "in the way");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    B.Send("SHEET:A", B.Report("sheet037"));
    const std::string Failed = Host.WaitFor("^114 [0-9]+ (LP[0-9]{6}) Excel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Failed + ".Con"));
    EXPECT_THAT(Con, HasSubstr("LibreOffice (soffice) is not started: its private folder "));
    EXPECT_THAT(Con, HasSubstr(TSheetBase::OfficeFolder() + " cannot be made or written ("));
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Failed + ".xls")));
    EXPECT_EQ(KvReadAll(B.Path(TSheetBase::OfficeFolder())), "in the way");
    EXPECT_EQ(Host.Stop(), 0);
}

// Where the system lets no account make a user namespace, the office cannot
// start: its text says why, and so does the job's failure, once. (Its
// namespace's refusal reads "No space left on device", which is no full
// disk: the job was held as waiting for disk space, again and again.) The
// host runs in a user namespace of the test's own whose limit is 0; the
// machine's stays as it is.
TEST(SheetJob, BlockedUserNamespacesFailTheSheetJobOnceWithTheOfficesText) {
    TSheetBase B;
    THost Host({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$@\"", "sh"},
               B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    B.Send("SHEET:A", B.Report("sheet037"));
    const std::string Failed = Host.WaitFor("^114 [0-9]+ (LP[0-9]{6}) Excel");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Failed + ".Con"));
    EXPECT_THAT(Con, HasSubstr("STATCODE=0C\r\n"));
    EXPECT_THAT(Con, HasSubstr("(unshare: unshare failed: No space left on device). Unprivileged user "
                               "namespaces are blocked (user.max_user_namespaces = 0)"));
    EXPECT_THAT(KvReadAll(B.Path("Queue/Final/" + Failed + ".Log")), Not(HasSubstr("disk is full")));

    // The next job converts, and the failed one failed once.
    B.Send("PLAIN", B.Report("report037"));
    ASSERT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
    EXPECT_EQ(Host.Matches("^11[47] [0-9]+ (" + Failed + ")").size(), 1u) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
}

// The office ends with the service that started it, also when the service
// is killed: nothing runs in a killed process to stop it, and the office
// runs as a child of the shell that confines it.
TEST(SheetJob, TheOfficeEndsWithAKilledService) {
    TSheetBase B;
    TMailer Mailer(B.Path(""), B.Dir.Path("err"));
    ASSERT_TRUE(
        KvWaitUntil([&] { return OfficeRunsFor(B.Dir.Path("base")); }, [&] { return !Mailer.Running(); }))
        << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGKILL), 128 + SIGKILL);
    EXPECT_TRUE(KvWaitUntil([&] { return !OfficeRunsFor(B.Dir.Path("base")); }));
}

// 67,200 report lines (1,120 pages of 60) into an .xls worksheet, which has
// 65,536 rows: the job keeps the workbook with what fits in every row and
// ends with the sheet call's warning code; its log names the lines left out.
// The same template as .xlsx, the remedy the warning's help gives, takes
// every line over LPD too: the workbook keeps the template's format.
TEST(SheetJob, AReportLongerThanAnXlsWorksheetKeepsWhatFitsAndEndsWithAWarning) {
    TSheetBase B(std::vector<std::pair<std::string, std::string>>{
        {"Long", R"json({"sheets": [{"name": "Sheet1", "cells": {"A1": "x"},
  "notes": {"C1": "-- long\nColumn.A = {pos = 1, len = 12}\nWriteSheet()"}}]})json"}});
    B.Dir.Write("base/Markup/LONG.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=Long\r\n");
    ASSERT_TRUE(KvConvertWith(B.Dir.Path("lo"), "xlsx", {B.Path("Markup/Long.xls")}, B.Dir.Path("xlsx")));
    std::filesystem::copy_file(B.Dir.Path("xlsx/Long.xlsx"), B.Path("Markup/LongX.xlsx"));
    B.Dir.Write("base/Markup/LONGX.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=LongX\r\n");
    // SCS: "L" and six digits in EBCDIC, new line, a form feed per page.
    std::string Scs(1, '\0');
    for (int Line = 1; Line <= 67200; ++Line) {
        Scs += '\xD3';
        const std::string Digits = std::to_string(1000000 + Line).substr(1);
        for (const char Digit : Digits)
            Scs += static_cast<char>(0xF0 + (Digit - '0'));
        Scs += '\x15';
        if (Line % 60 == 0)
            Scs += '\x0C';
    }
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Spool = B.Dir.Write("long.spl", Scs);
    B.Send("LONG:A", Spool);
    const std::string Job = Host.WaitFor("^117 [0-9]+ (LP[0-9]{6})");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    B.Send("LONGX:A", Spool);
    const std::string Whole = Host.WaitFor("^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Whole.empty()) << Host.Output();
    const std::string Warning = "Worksheet Sheet1 is full after 65536 output rows (65536 rows in .xls): 1664 "
                                "lines of the report were left out, the first on page 1093, line 17.";
    EXPECT_THAT(Host.Output(), HasSubstr("\n117 1103 " + Job + " " + Warning + "\n"));
    EXPECT_EQ(Host.Stop(), 0);

    // The warning has a code of its own, in the job's log, its control file
    // and the status the job list shows.
    EXPECT_THAT(KvReadAll(B.Path("Queue/Final/" + Job + ".Log")),
                HasSubstr("\nWarning 1103: " + Warning + "\r\n"));
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_THAT(Con, HasSubstr("[WARNING]\r\nCODE=1103\r\nTXT01=" + Warning + "\r\n"));
    EXPECT_THAT(Con, HasSubstr("STATCODE=3C\r\n"));
    const auto Record = TJobsDb::ReadOne(B.Path("Temp/JobsData.gdb"), B.Path("Temp/JobsData.lock"), Job);
    ASSERT_TRUE(Record);
    EXPECT_EQ(KvSplitLines(*Record, KvEmptyLines::Keep)[JOBREC_STATUSTEXT], "Converted (warning 1103)");
    const std::string Xls = B.Path("Queue/Final/" + Job + ".xls");
    ASSERT_TRUE(KvFileExists(Xls));
    ASSERT_TRUE(KvConvertWith(B.Dir.Path("lo"), "csv", {Xls}, B.Dir.Path("check")));
    const std::vector<std::string> Rows =
        KvMatches(KvReadAll(B.Dir.Path("check/" + Job + ".csv")), "([^\r\n]*)\r?\n");
    ASSERT_EQ(Rows.size(), 65536u);
    EXPECT_EQ(Rows.front(), "L000001");
    EXPECT_EQ(Rows.back(), "L065536");

    const std::string Xlsx = B.Path("Queue/Final/" + Whole + ".xlsx");
    ASSERT_TRUE(KvFileExists(Xlsx)) << Host.Output();
    EXPECT_FALSE(KvFileExists(B.Path("Queue/Final/" + Whole + ".xls")));
    ASSERT_TRUE(KvConvertWith(B.Dir.Path("lo"), "csv", {Xlsx}, B.Dir.Path("check-x")));
    const std::vector<std::string> All =
        KvMatches(KvReadAll(B.Dir.Path("check-x/" + Whole + ".csv")), "([^\r\n]*)\r?\n");
    ASSERT_EQ(All.size(), 67200u);
    EXPECT_EQ(All.back(), "L067200");
}

// The name, the chart series and the total grow to the ten output rows,
// the note moves to B15 and the chart nine rows down, below the total. A
// markup asks for workbooks: the office starts with the engine, before the
// first job.
TEST(SheetJob, AReportSentOverLpdFillsItsWorkbookBesideThePdf) {
    TSheetBase B;
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_TRUE(KvWaitUntil([&] { return OfficeRunsFor(B.Dir.Path("base")); }));
    B.Send("SHEET:A", B.Report("sheet037"));
    const std::string Job = Host.WaitFor("^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    const std::string Xls = B.Path("Queue/Final/" + Job + ".xls");
    ASSERT_TRUE(KvFileExists(Xls));
    EXPECT_EQ(PdfPages(B.Path("Queue/Final/" + Job + ".pdf")), 1);
    const std::string Check = B.Dir.Path("check");
    ASSERT_TRUE(KvConvertWith(B.Dir.Path("lo"), "xlsx", {Xls}, Check));
    KvExpectFilledReport(Check + "/" + Job + ".xlsx");

    ASSERT_TRUE(KvConvertWith(B.Dir.Path("lo"), "csv", {Xls}, Check));
    KvExpectFilledReportRows(KvMatches(KvReadAll(Check + "/" + Job + ".csv"), "([^\r\n]*)\r?\n"));
}

// A first start of the office slower than what a call may take (twice
// [PDF] EXLTIMELIMIT, 3 seconds here, and the few seconds of grace a hung
// call has) is no hung call: the start has its own bound. The job that
// came during it converts once the office is up, and the host runs on. The
// office here is LibreOffice's own, started 20 seconds late, as a cold
// start on a loaded machine is. The scripts' short time limit has the
// engine look at the call while it waits.
TEST(SheetJob, ASlowFirstStartOfTheOfficeIsNoHungCall) {
    TSheetBase B;
    B.Dir.Write("base/Korvel.ini", KvReadAll(B.Path("Korvel.ini")) +
                                       "[PDF]\r\nEXLTIMELIMIT=3\r\n[OTHER]\r\nSCRIPTTIMELIMIT=2\r\n");
    // soffice in PATH, its office beside it a script that waits first.
    KvTempDir Slow;
    const std::string Office =
        (std::filesystem::canonical(KvFindProgram("soffice")).parent_path() / "soffice.bin").string();
    Slow.Write("program/soffice", "#!/bin/sh\nexit 1\n");
    Slow.Write("program/soffice.bin", "#!/bin/sh\nsleep 20\nexec " + Office + " \"$@\"\n");
    for (const char* Program : {"program/soffice", "program/soffice.bin"})
        ::chmod(Slow.Path(Program).c_str(), 0755);
    const std::string Path = std::getenv("PATH");
    ::setenv("PATH", (Slow.Path("program") + ":" + Path).c_str(), 1);
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ::setenv("PATH", Path.c_str(), 1);
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    // The job comes while the office starts with the engine: it waits for
    // the start.
    ASSERT_TRUE(
        KvWaitUntil([&] { return OfficeRunsFor(B.Dir.Path("base")); }, [&] { return !Host.Running(); }))
        << Host.Output();
    B.Send("SHEET:A", B.Report("sheet037"));
    const std::string Job = Host.WaitFor("^11[47] [0-9]+ (LP[0-9]{6})");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    EXPECT_THAT(Host.Output(), HasSubstr("\n117 0 " + Job + "\n"));
    EXPECT_THAT(Host.Output(), Not(HasSubstr("9990")));
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Job + ".xls")));
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}

// A worksheet script whose dofile waits without end (on a FIFO that no
// program writes, on a file system that never answers) ends at its time
// limit, or gives its job up some seconds past it where the call cannot be
// left: the scripts' limit, as for a job script, not the office's share of
// the call, which with the delivered [PDF] EXLTIMELIMIT would hold every
// job behind it for twenty minutes. SIGTERM ends the host within the 10
// seconds a service manager waits, and the reports behind convert.
TEST(SheetJob, ASheetScriptThatWaitsEndsAtItsLimitAndHoldsNoStop) {
    KvTempDir Places;
    const std::string Fifo = Places.Path("fifo");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Hung = Places.Path("hung");
    const auto Note = [](const std::string& Code) {
        return R"json({"sheets": [{"name": "Sheet1", "cells": {"A1": "x"}, "notes": {"C1": ")json" + Code +
               R"json("}}]})json";
    };
    TSheetBase B({{"Fifo", Note("-- waits\\ndofile('" + Fifo + "') WriteSheet()")},
                  {"Hung", Note("-- waits\\ndofile('" + Hung + "/x.lua') WriteSheet()")}});
    B.Dir.Write("base/Markup/FIFO.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=Fifo\r\n");
    B.Dir.Write("base/Markup/HUNG.mku", "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=Hung\r\n");
    const std::string Settings = KvReadAll(B.Path("Korvel.ini"));
    const std::string Short = Settings + "[OTHER]\r\nSCRIPTTIMELIMIT=2\r\n";
    THungMount Mount(Hung);
    constexpr std::chrono::seconds StopBound{10};

    {
        SCOPED_TRACE("FIFO at the time limit");
        B.Dir.Write("base/Korvel.ini", Short);
        THost Host(B.Path(""), B.Dir.Path("out-fifo.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        B.Send("FIFO:A", B.Report("sheet037"));
        const std::string Failed = Host.WaitFor("^114 [0-9]+ (LP[0-9]{6}) Excel");
        ASSERT_FALSE(Failed.empty()) << Host.Output();
        EXPECT_THAT(
            KvReadAll(B.Path("Queue/Final/" + Failed + ".Con")),
            HasSubstr("The script ran longer than its time limit of 2 seconds ([OTHER] SCRIPTTIMELIMIT)"));
        B.Send("PLAIN", B.Report("report037"));
        EXPECT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
        EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
    }
    {
        SCOPED_TRACE("FIFO at a stop");
        B.Dir.Write("base/Korvel.ini", Settings);
        THost Host(B.Path(""), B.Dir.Path("out-fifo-stop.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const std::string Job = B.SendAndWait(Host, "FIFO:A", "sheet037", "^110 0 (LP[0-9]{6})$");
        // A writer opens without waiting once the script reads: it stays
        // and writes nothing.
        int Writer = -1;
        ASSERT_TRUE(KvWaitUntil([&] { return (Writer = ::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                                [&] { return !Host.Running(); }))
            << Host.Output();
        EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
        ::close(Writer);
        EXPECT_TRUE(KvFileExists(B.Path("Queue/Lpd/" + Job + ".Con")));
    }
    if (!Mount.Active()) {
        std::cout << "[ SKIPPED  ] the cases of a file system that never answers: they need root and FUSE\n";
        return;
    }
    // A job given up stays in the queue, marked; the next host here starts
    // without it (its start on the mount that never answers is not tried).
    const auto Drop = [&](const std::string& Job) {
        for (const auto& Entry : std::filesystem::directory_iterator(B.Path("Queue/Lpd")))
            if (Entry.path().filename().string().starts_with(Job))
                std::filesystem::remove(Entry.path());
    };
    {
        SCOPED_TRACE("a file system that never answers, past the time limit");
        B.Dir.Write("base/Korvel.ini", Short);
        THost Host(B.Path(""), B.Dir.Path("out-hung.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        B.Send("HUNG:A", B.Report("sheet037"));
        B.Send("PLAIN", B.Report("report037"));
        ASSERT_TRUE(
            KvWaitUntil([&] { return THungMount::Waits(Host.Pid()); }, [&] { return !Host.Running(); }))
            << Host.Output();
        // Given up at the scripts' limit of 2 seconds and the guide's 4
        // seconds of grace (a few more where a loaded machine is slow to
        // look), not at the office's twice 600 seconds.
        const std::chrono::seconds GivenUpWithin =
            std::chrono::seconds(2 + 4) +
            std::chrono::duration_cast<std::chrono::seconds>(KvBound(std::chrono::seconds(10)));
        EXPECT_TRUE(KvWaitUntil([&] { return !Host.Matches("^106 9990 (LP[0-9]{6})").empty(); },
                                [&] { return !Host.Running(); }, GivenUpWithin))
            << Host.Output();
        const std::string Stuck = Host.WaitFor("^106 9990 (LP[0-9]{6})");
        ASSERT_FALSE(Stuck.empty()) << Host.Output();
        EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
        EXPECT_THAT(KvReadAll(B.Path("Queue/Lpd/" + Stuck + ".Con")), HasSubstr("SCRIPTSTUCK=1\r\n"));
        Drop(Stuck);
    }
    {
        SCOPED_TRACE("a file system that never answers, at a stop");
        B.Dir.Write("base/Korvel.ini", Settings);
        THost Host(B.Path(""), B.Dir.Path("out-hung-stop.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        // The report sent behind the job given up.
        EXPECT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
        const std::string Job = B.SendAndWait(Host, "HUNG:A", "sheet037", "^110 0 (LP[0-9]{6})$");
        ASSERT_TRUE(
            KvWaitUntil([&] { return THungMount::Waits(Host.Pid()); }, [&] { return !Host.Running(); }))
            << Host.Output();
        EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
        Drop(Job);
    }
    THost Host(B.Path(""), B.Dir.Path("out-next.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    B.Send("PLAIN", B.Report("report037"));
    EXPECT_FALSE(Host.WaitFor("^117 0 (LP[0-9]{6})$").empty()) << Host.Output();
    EXPECT_EQ(Host.FinishWithin(SIGTERM, StopBound), 0) << Host.Output();
}

// A template whose worksheets hold the given sheet scripts (name, script),
// each in a note of C1.
std::string NotesTemplate(const std::vector<std::pair<std::string, std::string>>& Sheets) {
    std::string Json = R"json({"sheets": [)json";
    for (const auto& [Name, Script] : Sheets) {
        std::string Escaped;
        for (const char C : Script) {
            if (C == '\n')
                Escaped += "\\n";
            else if (C == '"' || C == '\\')
                Escaped += std::string("\\") + C;
            else
                Escaped += C;
        }
        Json += std::string(Json.back() == '[' ? "" : ", ") + R"json({"name": ")json" + Name +
                R"json(", "cells": {"A1": "x"}, "notes": {"C1": ")json" + Escaped + R"json("}})json";
    }
    return Json + "]}";
}

// Sheet.Write runs once in a sheet script. Called from each of the seven
// event functions while it runs (where it ran anew inside itself, freed the
// job's text and workbook under the row loop, and the service died by
// SIGSEGV at the job and again at its restart), it is refused: caught, the
// workbook is written; not caught, the job fails with the refusal. A script
// that retries a WriteSheet that failed (a report line that is no number)
// reaches the workbook no more: "repeat pcall(WriteSheet) until false" and
// "repeat ok = pcall(WriteSheet) until ok" end at the scripts' time limit of
// 2 seconds, and the plain report sent behind each converts within 60
// seconds of being sent (the 2 seconds, the first WriteSheet's calls into
// LibreOffice, the report's own conversion), where the retries held all
// conversion for as long as the service ran.
TEST(SheetJob, WriteSheetRunsOnceSoNoEventCrashesTheServiceAndRetriesEnd) {
    const std::vector<std::string> Events = {"OnOpenText",  "OnOpenPage",  "OnOpenRow", "OnCloseRow",
                                             "OnClosePage", "OnCloseText", "OnWriteA"};
    std::vector<std::pair<std::string, std::string>> EventSheets;
    for (const std::string& Event : Events)
        EventSheets.emplace_back(Event, "-- " + Event + "\nColumn.A = {pos = 1, len = 7}\nfunction Event." +
                                            Event + "() pcall(WriteSheet) end\nWriteSheet()");
    const std::string NotANumber = "-- retries\nColumn.A = {pos = 1, len = 2, fmt = 'n'}\n";
    TSheetBase B(
        {{"Events", NotesTemplate(EventSheets)},
         {"Refused", NotesTemplate({{"Sheet1", "-- refused\nColumn.A = {pos = 1, len = 7}\n"
                                               "function Event.OnWriteA() WriteSheet() end\nWriteSheet()"}})},
         {"Retry", NotesTemplate({{"Sheet1", NotANumber + "repeat pcall(WriteSheet) until false"}})},
         {"RetryOk", NotesTemplate({{"Sheet1", NotANumber + "repeat ok = pcall(WriteSheet) until ok"}})}});
    for (const auto& [Queue, Name] : {std::pair{"EVENTS", "Events"}, std::pair{"REFUSED", "Refused"},
                                      std::pair{"RETRY", "Retry"}, std::pair{"RETRYOK", "RetryOk"}})
        B.Dir.Write(std::string("base/Markup/") + Queue + ".mku",
                    std::string("[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=") + Name + "\r\n");
    B.Dir.Write("base/Korvel.ini", KvReadAll(B.Path("Korvel.ini")) + "[OTHER]\r\nSCRIPTTIMELIMIT=2\r\n");
    // SCS: five lines of two characters, the third no number ("AB").
    const std::string Amounts = B.Dir.Write(
        "amounts.spl", std::string("\0\xF1\xF0\x15\xF2\xF0\x15\xC1\xC2\x15\xF4\xF0\x15\xF5\xF0\x15\x0C", 17));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    B.Send("EVENTS:A", B.Report("sheet037"));
    const std::string Filled = Host.WaitFor("^117 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Filled.empty()) << Host.Output();
    EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Filled + ".xls")));

    B.Send("REFUSED:A", B.Report("sheet037"));
    const std::string Refused = Host.WaitFor("^114 [0-9]+ (LP[0-9]{6}) Excel");
    ASSERT_FALSE(Refused.empty()) << Host.Output();
    EXPECT_THAT(KvReadAll(B.Path("Queue/Final/" + Refused + ".Con")),
                HasSubstr("Sheet.Write() function failed - cannot be executed more than once!"));

    size_t Failed = 1;
    size_t Converted = 1;
    for (const char* Queue : {"RETRY:A", "RETRYOK:A"}) {
        SCOPED_TRACE(Queue);
        B.Send(Queue, Amounts);
        B.Send("PLAIN", B.Report("report037"));
        const auto Sent = std::chrono::steady_clock::now();
        ++Converted;
        ASSERT_TRUE(
            KvWaitUntil([&] { return KvCountOf(Host.Output(), "\n117 0 LP") >= Converted; },
                        [&] { return !Host.Running(); },
                        std::chrono::duration_cast<std::chrono::seconds>(KvBound(std::chrono::seconds(60)))))
            << Host.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - Sent, KvBound(std::chrono::seconds(60)));
        ASSERT_TRUE(Host.WaitForCount("\n114 ", ++Failed)) << Host.Output();
        const std::string Job = Host.Matches("^114 [0-9]+ (LP[0-9]{6}) Excel").back();
        EXPECT_THAT(
            KvReadAll(B.Path("Queue/Final/" + Job + ".Con")),
            HasSubstr("The script ran longer than its time limit of 2 seconds ([OTHER] SCRIPTTIMELIMIT)"));
    }
    EXPECT_EQ(Host.Matches("^(106 9990)").size(), 0u) << Host.Output();
    EXPECT_EQ(Host.FinishWithin(SIGTERM, std::chrono::seconds(10)), 0) << Host.Output();
}

} // namespace

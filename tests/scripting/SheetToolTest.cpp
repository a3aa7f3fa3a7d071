// korvel-tool sheet over the three-page sales report of
// data/gen_sheet_report.py, made into a stream by korvel-tool stream scs:
// the calls of the row loop for the scripts in data/, and the texts a
// failing script stops with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using ::testing::StartsWith;

namespace {

std::string DataFile(const std::string& Name) { return KvSourceFolder() + "/tests/scripting/data/" + Name; }

// The report as a stream (all three pages, and its first two as "two").
struct TReport {
    KvTempDir Dir;
    std::string Base = Dir.Path("report");
    std::string TwoPages = Dir.Path("two");

    TReport() {
        const KvRunResult Gen = KvRun("/usr/bin/python3", {DataFile("gen_sheet_report.py"), Dir.Path("gen")});
        EXPECT_EQ(Gen.Status, 0) << Gen.Err;
        const std::string Scs = Dir.Path("gen/report.scs");
        EXPECT_EQ(KvRunTool({"stream", "scs", Scs, Base}).Status, 0);
        EXPECT_EQ(KvRunTool({"stream", "scs", Scs, TwoPages, "--last", "2"}).Status, 0);
    }

    KvRunResult Sheet(const std::string& Script, std::vector<std::string> Params = {},
                      const std::string& Stream = {}) {
        std::vector<std::string> Args{"sheet", Script, Stream.empty() ? Base : Stream};
        Args.insert(Args.end(), Params.begin(), Params.end());
        return KvRunTool(Args);
    }
    KvRunResult Inline(const std::string& Text, const std::string& Stream = {}) {
        return Sheet(Dir.Write("inline.lua", Text), {}, Stream);
    }
};

std::string Lines(const std::vector<std::string>& Calls) {
    std::string Out;
    for (const std::string& Call : Calls)
        Out += Call + "\n";
    return Out;
}

TEST(SheetTool, WithoutDefinitionsEveryLineOfTheTextIsARowOfColumnA) {
    TReport R;
    // The report's own lines as a line printer shows them; blank lines
    // make no row.
    std::vector<std::string> Expected;
    const std::string Asc = KvReadAll(R.Dir.Path("gen/report.asc"));
    size_t Start = 0;
    for (size_t End; (End = Asc.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
        std::string Line = Asc.substr(Start, End - Start);
        if (!Line.empty() && Line.front() == '\f')
            Line.erase(0, 1);
        if (Line.empty())
            continue;
        const std::string Row = std::to_string(Expected.size() / 2);
        Expected.push_back("row " + Row);
        Expected.push_back("area 0 " + Row + " text " + Line);
    }
    ASSERT_EQ(Expected.size(), 26u);
    const KvRunResult Run = R.Sheet(DataFile("sheet_empty.lua"));
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    EXPECT_EQ(Run.Out, Lines(Expected));
}

// Rows of items with the page's region, the queue and, once the page's TOTAL
// line is read, the page's total on every row of the page.
const std::vector<std::string> SalesCalls = {
    "row 0",
    "area 0 0 text WIDGET",
    "area 1 0 number 12 12",
    "area 2 0 number 1234.5 1,234.50",
    "area 3 0 number 38717 31/12/05",
    "area 4 0 text NORTH",
    "area 5 0 text Queue PRT01",
    "row 1",
    "area 0 1 text GADGET",
    "area 1 1 number 3 3",
    "area 2 1 number -45 45.00-",
    "area 3 1 number 15342 01/01/42",
    "area 4 1 text NORTH",
    "area 5 1 text Queue PRT01",
    "row 2",
    "area 0 2 text SPROCKET",
    "area 1 2 number 7 7",
    "area 2 2 number 12.75 12.75",
    "area 3 2 number 39248 15/06/07",
    "area 4 2 text NORTH",
    "area 5 2 text Queue PRT01",
    "area 6 2 number 1202.25 1,202.25",
    "area 6 1 number 1202.25 1,202.25",
    "area 6 0 number 1202.25 1,202.25",
    "row 3",
    "area 0 3 text BOLT",
    "area 1 3 number 100 100",
    "area 2 3 number 0.5 0.50",
    "area 3 3 number 38750 02/02/06",
    "area 4 3 text SOUTH",
    "area 5 3 text Queue PRT01",
    "row 4",
    "area 0 4 text NUT",
    "area 1 4 number 250 250",
    "area 2 4 number 0.2 0.20",
    "area 3 4 number 38779 03/03/06",
    "area 4 4 text SOUTH",
    "area 5 4 text Queue PRT01",
    "area 6 4 number 0.7 0.70",
    "area 6 3 number 0.7 0.70",
    "row 5",
    "area 0 5 text GEAR",
    "area 1 5 number 5 5",
    "area 2 5 number 99.99 99.99",
    "area 3 5 number 39506 28/02/08",
    "area 4 5 text WEST",
    "area 5 5 text Queue PRT01",
    "row 6",
    "area 0 6 text LEVER",
    "area 1 6 number 1 1",
    "area 2 6 number -1000 1,000.00-",
    "area 3 6 number 39507 29/02/08",
    "area 4 6 text WEST",
    "area 5 6 text Queue PRT01",
    "area 6 6 number -900.01 900.01-",
    "area 6 5 number -900.01 900.01-",
};

TEST(SheetTool, HeadingsColumnsConstantsAndTotalsOfTheSalesReport) {
    TReport R;
    const KvRunResult Run = R.Sheet(DataFile("sheet_sales.lua"), {"queue=PRT01"});
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    EXPECT_EQ(Run.Out, Lines(SalesCalls));
}

struct TRowsCase {
    const char* Name;
    std::vector<std::string> Params;
    std::vector<std::string> Calls;
};

TEST(SheetTool, LinesPerRowAndBlankLineRules) {
    // clang-format off
    const TRowsCase Cases[] = {
        // Page 1 has five lines in the range: its last line starts a row of
        // its own, and page 2 starts with a new row.
        {"two lines a row",
         {},
         {"row 0", "area 0 0 text WIDGET", "area 1 0 text GADGET", "row 1", "area 1 1 text SPROCKET", "row 2",
          "area 0 2 text TOTAL", "row 3", "area 0 3 text BOLT", "area 1 3 text NUT", "row 4", "area 0 4 text TOTAL",
          "row 5", "area 0 5 text GEAR", "row 6", "area 0 6 text LEVER", "area 1 6 text TOTAL"}},
        // The row of page 1's TOTAL line ends on page 2.
        {"overflow",
         {"overflow=1"},
         {"row 0", "area 0 0 text WIDGET", "area 1 0 text GADGET", "row 1", "area 1 1 text SPROCKET", "row 2",
          "area 0 2 text TOTAL", "area 1 2 text BOLT", "row 3", "area 0 3 text NUT", "area 1 3 text TOTAL",
          "row 4", "area 0 4 text GEAR", "row 5", "area 0 5 text LEVER", "area 1 5 text TOTAL"}},
        // A blank first line of a row ends its page's rows, or the text.
        {"endpage",
         {"from=1", "lines=1", "blank=endpage"},
         {"row 0", "area 0 0 text ACME SALES", "row 1", "area 0 1 text ACME SALES", "row 2",
          "area 0 2 text ACME SALES"}},
        {"endtext", {"from=1", "lines=1", "blank=endtext"}, {"row 0", "area 0 0 text ACME SALES"}},
        // Blank lines included: a row each, with nothing to write into it.
        {"include",
         {"from=2", "lines=1", "blank=include"},
         {"row 0", "area 0 0 text ", "row 1", "area 0 1 text WIDGET", "row 2", "area 0 2 text GADGET", "row 3",
          "area 0 3 text ", "row 4", "area 0 4 text SPROCKET", "row 5", "area 0 5 text TOTAL", "row 6",
          "area 0 6 text ", "row 7", "area 0 7 text BOLT", "row 8", "area 0 8 text NUT", "row 9",
          "area 0 9 text TOTAL", "row 10", "area 0 10 text ", "row 11", "area 0 11 text GEAR", "row 12",
          "area 0 12 text ", "row 13", "area 0 13 text LEVER", "row 14", "area 0 14 text TOTAL"}},
    };
    // clang-format on
    TReport R;
    for (const TRowsCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const KvRunResult Run = R.Sheet(DataFile("sheet_rows.lua"), C.Params);
        ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
        EXPECT_EQ(Run.Out, Lines(C.Calls));
    }
}

TEST(SheetTool, AFailingScriptPrintsItsCodeAndText) {
    TReport R;
    KvRunResult Run = R.Inline("Cell['a1'] = {pos = 1, line = 1}\n");
    EXPECT_EQ(Run.Status, 1);
    EXPECT_THAT(Run.Err, StartsWith("error 1: Cell.a1 - value is not a valid spreadsheet location.\r\n"
                                    "Program stopped at line: 1"));

    Run = R.Inline("\nOpenTextFile{frompage = 3}\n", R.TwoPages);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_THAT(Run.Err,
                StartsWith("error 1: Sheet.Write() function failed - frompage - value is greater than "
                           "the number of pages in the file.\r\nProgram stopped at line: 2"));
    // The same range on three pages is valid.
    EXPECT_EQ(R.Inline("OpenTextFile{frompage = 3}\n").Status, 0);

    Run = R.Inline("for row = 1, 512 do Cell['A' .. row] = {pos = 1, line = 1} end\n"
                   "Cell.A1 = {pos = 2, line = 1}\n"
                   "Cell.B1 = {pos = 1, line = 1}\n");
    EXPECT_EQ(Run.Status, 1);
    EXPECT_THAT(Run.Err,
                StartsWith("error 1: maximum number of cells specified\r\nProgram stopped at line: 2"));

    // A value that does not convert stops the row loop; Sheet.Write reports it.
    Run = R.Inline("Cell.B2 = {pos = 1, line = 3, fmt = 'number'}\nWriteSheet()\n");
    EXPECT_EQ(Run.Status, 1);
    EXPECT_THAT(Run.Err,
                StartsWith("error 1: Cell.B2 numeric conversion failed for text at position: 1 Line: 3 "
                           "Page: 1\r\nProgram stopped at line: 2"));
}

// The tool tries a script over a stream: what the script writes into the
// page texts reaches the pages it reads again in the run, as in a job's
// stream, and the stream given is left byte for byte as it was.
TEST(SheetTool, AScriptsPageEditsLeaveTheStreamGivenAsItWas) {
    TReport R;
    const std::string Lik = KvReadAll(R.Base + ".lik");
    const std::string Lix = KvReadAll(R.Base + ".lix");
    ASSERT_FALSE(Lik.empty());
    ASSERT_FALSE(Lix.empty());
    const std::string Script = R.Dir.Write("edits.lua", "Column.A = {pos = 1, len = 8}\n"
                                                        "Column.Source.fromline = 3\n"
                                                        "Cell.B1 = {pos = 1, line = 1, page = 2}\n"
                                                        "function Event.OnOpenPage(page)\n"
                                                        "  page.texts[1] = 'EDITED ' .. page.pageno\n"
                                                        "  page.texts[3] = 'X'\n"
                                                        "end\n"
                                                        "function Event.OnWriteB1(page)\n"
                                                        "  return strtrim(GetPageLine(1, 1))\n"
                                                        "end\n"
                                                        "WriteSheet()\n");
    const KvRunResult Run = R.Sheet(Script);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_THAT(Run.Out, ::testing::HasSubstr("\ncell 1 0 text EDITED 1ES "));
    EXPECT_TRUE(KvReadAll(R.Base + ".lik") == Lik);
    EXPECT_TRUE(KvReadAll(R.Base + ".lix") == Lix);
}

// The seven points where the row loop runs the script's functions.
const char* const SheetEvents[] = {"OnOpenText",  "OnOpenPage",  "OnOpenRow", "OnCloseRow",
                                   "OnClosePage", "OnCloseText", "OnWriteA"};

// Column A of every line, with a function for Event (each event runs at
// least once over the report) that runs Call.
std::string EventScript(const std::string& Event, const std::string& Call) {
    return "Column.A = {pos = 1, len = 10}\n"
           "function Event." +
           Event + "(page, source, message, job)\n  " + Call +
           "\nend\n"
           "WriteSheet()\n";
}

// Sheet.Write runs once: called again from an event function while it runs
// (where it ran the row loop anew inside its own and freed the text under
// it, and the tool died by SIGSEGV) it is refused with the text of a second
// call, and the row loop goes on as it was; a script that does not catch
// the refusal stops with it.
TEST(SheetTool, WriteSheetFromAnEventIsRefusedAndTheRowLoopGoesOn) {
    TReport R;
    const KvRunResult Plain = R.Inline("Column.A = {pos = 1, len = 10}\nWriteSheet()\n");
    ASSERT_EQ(Plain.Status, 0) << Plain.Err;
    for (const char* Event : SheetEvents) {
        for (const char* Write : {"WriteSheet()", "Sheet.Write('B2')"}) {
            SCOPED_TRACE(std::string(Event) + " " + Write);
            const KvRunResult Caught =
                R.Inline(EventScript(Event, std::string("pcall(function() ") + Write + " end)"));
            EXPECT_EQ(Caught.Status, 0) << Caught.Err;
            EXPECT_EQ(Caught.Out, Plain.Out);
            const KvRunResult Stopped = R.Inline(EventScript(Event, Write));
            EXPECT_EQ(Stopped.Status, 1) << Stopped.Out;
            EXPECT_THAT(Stopped.Err, StartsWith("error 1: Sheet.Write() function failed - cannot be executed "
                                                "more than once!\r\nProgram stopped at line: 3"));
        }
    }
}

// Every library call and table assignment a sheet script can make, from
// inside every event function, with the row loop under way: none ends the
// tool by a signal. Those that would change the definitions the loop walks
// (a cell or column defined, or defined again) are refused with their
// name.
TEST(SheetTool, EveryCallFromEveryEventLeavesTheRowLoopWhole) {
    const char* const Calls[] = {
        "WriteSheet()",
        "Sheet.Write()",
        "OpenTextFile{fromline = 2}",
        "OpenTextFile()",
        "Cell.Z9 = {pos = 1, line = 1}",
        "Cell.Constant.Z8 = {picture = 'x'}",
        "Column.Z = {pos = 1, len = 3}",
        "Column.A = {pos = 2, len = 3}",
        "Column.Constant.W = {picture = 'c'}",
        "Column.Heading.Y = {pos = 1, len = 3, line = 1}",
        "Column.Total.X = {pos = 1, len = 3, condition = 2}",
        "Column.Source = {fromline = 1, linesperrow = 2}",
        "Column.Source.fromline = 4",
        "Column.Range.tolerant = 1",
        "Column.Source.conditions[1] = 2",
        "Column.A.pos = 3",
        "Column.A.fmt = 'n'",
        "Sheet.Out = {loc = 'B2'}",
        "Sheet.Out.loc = 'C3'",
        "Sheet.Pictures = {delimit = ';'}",
        "Sheet.Pictures.delimit = '|'",
        "Event.OnCloseRow = function() end",
        "Event.OnWriteA = function() return 'w' end",
        "Event.OnOpenRow = nil",
        "Message.note = 'x'",
        "GetLines()",
        "GetPageLines(2)",
        "GetLine(1)",
        "GetPageLine(3, 1)",
        "SkipLines(2)",
        "SkipPages(1)",
        "page.getlines(3)",
        "page.texts[1] = 'edited'",
        "strtrim('  x  ')",
        "collectgarbage()",
    };
    TReport R;
    for (const char* Event : SheetEvents) {
        for (const char* Call : Calls) {
            SCOPED_TRACE(std::string(Event) + ": " + Call);
            // A definition changed to numbers may fail its conversion: the
            // script fails, and the tool ends by itself with its text.
            const KvRunResult Run =
                R.Inline(EventScript(Event, std::string("pcall(function() ") + Call + " end)"));
            EXPECT_TRUE(Run.Status == 0 || (Run.Status == 1 && Run.Err.starts_with("error 1: ")))
                << Run.Status << " " << Run.Err;
        }
    }
    // The refusal of a definition names it.
    for (const auto& [Call, Name] :
         {std::pair{"Cell.Z9 = {pos = 1, line = 1}", "Cell.Z9"},
          std::pair{"Column.A = {pos = 2, len = 3}", "Column.A"},
          std::pair{"Column.Heading.Y = {pos = 1, len = 3, line = 1}", "Column.Heading.Y"}}) {
        SCOPED_TRACE(Call);
        const KvRunResult Run = R.Inline(EventScript("OnOpenRow", Call));
        EXPECT_EQ(Run.Status, 1);
        EXPECT_THAT(Run.Err, StartsWith(std::string("error 1: Cannot assign to '") + Name +
                                        "' while Sheet.Write() runs.\r\nProgram stopped at line: 3"));
    }
}

} // namespace

// The sheet job through the sheet call's driver with the recording writer:
// what each assignment to a sheet table accepts and the text it stops the
// script with, conditions and events in the row loop, cells, constants,
// Sheet.Write's arguments and the limits of the loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripting/LuaDllXls.h"
#include "scripting/LuaSheetRecorder.h"
#include "tests/scripting/ScriptTestSupport.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Holds one run's result code, error text and printed text, and the lines the recording writer
// produced. Code stays Foreign unless RunSheet overwrites it.
struct TSheetRun {
    TTabrixResult Code = TTabrixResult::Foreign;
    std::string Error;
    std::string Printed;
    std::vector<std::string> Calls;
};

// Runs Script as the one worksheet script over the stream Path.
TSheetRun RunSheet(const std::string& Path, const std::string& Script, std::vector<std::string> Params = {},
                   int MaxRows = 0) {
    TSheetRun Run;
    // inpdatafile names the stream to read, and it is appended after any parameters the test
    // passes.
    Params.push_back("inpdatafile=" + Path);
    std::vector<char*> Vector;
    // These pointers point into Params' own strings, so Params must not change or go away until
    // Xls.Run returns.
    for (std::string& Param : Params)
        Vector.push_back(Param.data());
    // The trailing nullptr marks the end of the parameter vector.
    Vector.push_back(nullptr);
    // The driver gets a factory for its writer: the recorder receives the script and a callback
    // that appends each recorded line to Run.Calls.
    TLuaDllXls Xls([&] {
        auto Writer = std::make_unique<TLuaSheetRecorder>(
            Script, "test.lua", [&](const std::string& Line) { Run.Calls.push_back(Line); });
        // Only a positive MaxRows sets a row limit; the default of 0 leaves the recorder's own
        // setting.
        if (MaxRows > 0)
            Writer->FSetMaxOutputRows(MaxRows);
        return Writer;
    });
    // The first two arguments are null, so the job's whole input comes through the parameter
    // vector.
    Run.Code = Xls.Run(nullptr, nullptr, Vector.data());
    // The error and print texts are read after Run returns, whatever the code is, so failing cases
    // can check both.
    Run.Error = Xls.ErrorText();
    Run.Printed = Xls.PrintText();
    return Run;
}

// Four pages of 10 lines: "P<page> L<line> <word>" on lines 1 to 4 and 6,
// line 5 blank, line 6 holding numbers.
struct TText {
    // The temporary directory holds the written stream for as long as the TText exists.
    KvTempDir Dir;
    std::string Path;
    TText() {
        std::vector<std::vector<std::string>> Pages;
        for (int Page = 1; Page <= 4; ++Page) {
            const std::string P = "P" + std::to_string(Page);
            Pages.push_back({P + " L1 alpha", P + " L2 beta", P + " L3 gamma", P + " L4 delta", "",
                             P + " L6  12,50-  total=7.5 a;b,c"});
        }
        Path = WriteTextStream(Dir, "J1", Pages, 10);
    }
    // Each call builds a fresh driver over the same stream, so no definitions, events or output
    // carry over between a test's scripts.
    TSheetRun Run(const std::string& Script, std::vector<std::string> Params = {}, int MaxRows = 0) const {
        return RunSheet(Path, Script, std::move(Params), MaxRows);
    }
};

struct TFailCase {
    const char* Script;
    const char* Text; // the error text up to "\r\nProgram stopped at line: "
};

// Each script runs on its own over the 4-page, 10-line stream. The cases cover field checks
// against the text, read-only names, condition indexes, event names, the range, the output area,
// the pictures and Sheet.Write's arguments.
TEST(LuaJobSheet, AssignmentsStopTheScriptWithTheirTexts) {
    // clang-format off
    const TFailCase Cases[] = {
        // Cells and columns: location, required fields, limits against the text.
        {"Cell.A1 = {pos = 1}", "Cell.A1.line - value must be specified."},
        {"Cell.A1 = 5", "Cell.A1 - assigned value must be a non-empty table."},
        {"Column.B2 = {pos = 5}", "Column.B2 - value is not a valid spreadsheet location."},
        {"Cell.A1 = {pos = 1, line = 1, page = 5}", "Cell.A1.page - value is greater than number of pages in the file."},
        {"Cell.A1 = {pos = 1, line = 1, page = -5}", "Cell.A1.page - value is less than one."},
        {"Cell.A1 = {pos = 81, line = 1, fmt = 'n'}", "Cell.A1.pos - value exceeds maximum columns of text."},
        {"Cell.A1 = {pos = 78, len = 4, line = 1, fmt = 'n'}",
         "Cell.A1.pos + len -  value exceeds maximum positions in line of text."},
        {"Cell.A1 = {pos = 1, line = 11}", "Cell.A1.line - value exceeds maximum lines of text in page."},
        {"Cell.A1 = {pos = 1, line = 3, toline = 2}", "Cell.A1.toline - value less than value of field: .line"},
        {"Cell.A1 = {pos = 1, line = 1, fmt = 'n', picture = '9.99'}",
         "Cell.A1.picture - value is an invalid number format."},
        {"Cell.A1 = {pos = 1, line = 1, fmt = 'd', picture = 'dd/mm'}",
         "Cell.A1.picture - value is an invalid date format-string."},
        {"Column.Heading.B = {pos = 1}", "Column.Heading.B.line - value for line or condition must be entered."},
        {"Column.Heading.B = {pos = 1, line = 2, condition = 3}",
         "Column.Heading.B.condition - value must not be specified if a line value is also specified."},
        {"Column.Total.C = {pos = 1}", "Column.Total.C.condition - value must be specified."},
        {"Column.B = {pos = 5, trim = 2}", "Column.B.trim - value should be 0 or 1."},
        {"Column.B = {pos = 5, colour = 2}", "Column.B.colour - field name not recognised"},
        // Re-reading a definition's own table.
        {"Cell.A1 = {pos = 2, line = 3, fmt = 'n'}\nCell.A1.len = 0", "Cell.A1.len - value should be a positive integer."},
        {"Cell.A1 = {pos = 2, line = 3}\nCell.A1.page = 9",
         "Cell.A1.page - value is greater than number of pages in the file."},
        // Read-only tables and globals.
        {"Cell.constant = {}", "Cannot assign to 'Cell.constant' (a read-only table value)."},
        {"Column.Total = {}", "Cannot assign to 'Column.Total' (a read-only table value)."},
        {"Column.HEADING = {}", "Cannot assign to 'Column.HEADING' (a read-only table value)."},
        {"Column.Source.conditions = {}", "Cannot assign to 'Column.Source.conditions' (a read-only table value)."},
        {"Sheet.Name = 'x'", "Cannot assign to 'Sheet.Name' (a read-only table value)."},
        {"Sheet = {}", "Cannot assign to 'Sheet' (a read-only table value)."},
        {"Cell = {}", "Cannot assign to 'Cell' (a read-only table value)."},
        {"Column = {}", "Cannot assign to 'Column' (a read-only table value)."},
        {"Event = {}", "Cannot assign to 'Event' (a read-only table value)."},
        {"Sheet.Job.queue = 'x'", "Attempt to change a read-only table"},
        // Conditions.
        {"Column.Source.conditions[10] = 1", "Column.Source.conditions index must be an integer value from 1 to 9."},
        {"Column.Source.conditions[0] = 1", "Column.Source.conditions index must be an integer value from 1 to 9."},
        {"Column.Source.conditions[1] = -1", "Column.Source.conditions[1] - value must be zero or a positive integer."},
        {"Column.Source.conditions[1] = 2.5", "Column.Source.conditions[1] - value must be zero or a positive integer."},
        // Events.
        {"Event.OnOpenRow = 5", "Event.OnOpenRow - value should be a Lua function."},
        {"Event.OnWriteA1 = 5", "Event.OnWriteA1 - field name not recognised"},
        {"Event.OnWrite = print", "Event.OnWrite - field name not recognised"},
        {"Event.OnWritea1 = print", "Event.OnWritea1 - field name not recognised"},
        {"Event.OnCloseRowX = print", "Event.OnCloseRowX - field name not recognised"},
        // The range, the output area and the pictures.
        {"Column.Source.frompage = 0", "Column.Source.frompage - value should be a positive integer."},
        {"Column.Source.fromline = 70", "Column.Source.fromline - value is greater than number of lines in the page."},
        {"Column.Range = {fromline = 5, toline = 3}",
         "Column.Source.fromline - value is greater than value of field: toline"},
        {"Column.Source = {topage = -9}", "Column.Source.topage - value is less than value of field: frompage."},
        {"Column.Source.onblankline = 'Ignore'",
         "Column.Source.onblankline - value should be one of \"ignore\" , \"include\" , \"endpage\" or \"endtext\"."},
        {"OpenTextFile{frompage = 5}",
         "Sheet.Write() function failed - frompage - value is greater than the number of pages in the file."},
        {"OpenTextFile{toline = -20}", "Sheet.Write() function failed - toline - value is less than value of field: fromline."},
        {"Sheet.Out = {loc = 'A0'}", "Sheet.Out.A0 - value is not a valid spreadsheet location."},
        {"Sheet.Out = {copycells = 0}", "Sheet.Out.copycells - value should be a positive integer."},
        {"Sheet.Out = 'A1'", "Sheet.Out - assigned value must be a non-empty table."},
        {"Sheet.Pictures.number = '9.99'", "Sheet.Pictures.number - invalid number picture."},
        {"Sheet.Pictures.time = 'hh'", "Sheet.Pictures.time - invalid time picture."},
        {"Sheet.Pictures.shortmonthnames = 'a,b,c,d,e,f,g,h,i,j,k'",
         "Sheet.Pictures.shortmonthnames - must specify 12 months."},
        {"Sheet.Pictures.delimit = ' '", "Sheet.Pictures.delimit - value should be a string of characters."},
        // Sheet.Write's arguments and a second call.
        {"WriteSheet('A0')", "Sheet.Write() function failed - Invalid start location"},
        {"WriteSheet{loc = 'ZZ1'}", "Sheet.Write() function failed - ZZ1 - value is not a valid spreadsheet location."},
        {"WriteSheet()\nSheet.Write()", "Sheet.Write() function failed - cannot be executed more than once!"},
    };
    // clang-format on
    const TText Text;
    // The expected text is matched as a prefix ending at the line report, so the reported line
    // number itself is not checked here.
    for (const TFailCase& C : Cases) {
        SCOPED_TRACE(C.Script);
        // A separate run per case means an earlier failing script cannot leave a definition behind
        // for the next one.
        const TSheetRun Run = Text.Run(C.Script);
        EXPECT_EQ(Run.Code, TTabrixResult::RunError);
        EXPECT_THAT(Run.Error, StartsWith(std::string(C.Text) + "\r\nProgram stopped at line: "));
    }
}

TEST(LuaJobSheet, TablesReadBackWhatWasApplied) {
    const TText Text;
    const TSheetRun Run = Text.Run(
        "Cell.A1 = {pos = 2, line = 3, fmt = 'n', delimit = '*tab', field = 1}\n"
        "print(Cell.A1.pos, '|', Cell.A1.line, '|', Cell.A1.fmt, '|', Cell.A1.delimit)\n"
        "Cell.A1.len = 4\n" // read again: "*tab" still reads as a delimiter
        "Column.B = {pos = 5, trim = 'yes'}\n"
        "print(Column.B.trim, '|', Column.Source.onblankline, '|', Column.Range.toline)\n"
        "Column.Source.toline = -2\n"
        "print(Column.Source.toline, '|', Column.Source.linesoverflow, '|', Column.Source.conditions[3],"
        "      '|', tostring(Column.Source.conditions[0]), '|', tostring(Column.Source.conditions[10]))\n"
        "Column.Source.conditions[2] = 7\n"
        "print(Column.Source.conditions[2], '|', tostring(Column.Source.conditions == "
        "Column.Range.conditions))\n"
        "Sheet.Out.loc = 5\n"
        "print(Sheet.Out.loc, '|', Sheet.Out.protect, '|', Sheet.Out.copycells, '|', tostring(Sheet.Out.x))\n"
        "Sheet.OUT = {loc = 'c', protect = 0}\n"
        "print(Sheet.Out.loc, '|', Sheet.Out.protect)\n"
        "print(Sheet.Pictures.number, '|', Sheet.Pictures.altdate, '|', Sheet.Pictures.delimit)\n"
        "Sheet.Pictures = {date = ' DD.MM.YYYY ', longmonthnames = 'a,b,c,d,e,f,g,h,i,j,k,l'}\n"
        "print(Sheet.Pictures.date, '|', Sheet.Pictures.longmonthnames, '|', "
        "tostring(Sheet.Pictures.timeout))\n");
    // All lines must run, since each print depends on the assignments before it.
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    // Read back, trim 'yes' shows 1, and the defaults are ignore and -1. toline -2 shows 9 on the
    // 10-line pages, and indexes 0 and 10 give nil. Source and Range share one conditions table,
    // and the number loc 5 becomes A5. Sheet.OUT reaches Sheet.Out, and pictures come back
    // lower-cased and trimmed, with month names joined by ', '.
    EXPECT_EQ(Run.Printed, "2|3|n|*tab\r\n"
                           "1|ignore|-1\r\n"
                           "9|false|0|nil|nil\r\n"
                           "7|true\r\n"
                           "A5|true|0|nil\r\n"
                           "C|false\r\n"
                           "9.9-|dd/mmm/yy|,\r\n"
                           "dd.mm.yyyy|a, b, c, d, e, f, g, h, i, j, k, l|nil");
}

TEST(LuaJobSheet, CellsAreWrittenOnTheFirstPageThatHasThem) {
    // Recorded cell lines read 'cell <column> <row> <type> <value> [<text>]', with zero-based
    // column and row, so F1 is 'cell 5 0'.
    const TText Text;
    const TSheetRun Run =
        Text.Run("Cell.A1 = {pos = 4, line = 1}\n"            // page 1, a word
                 "Cell.B1 = {pos = 1, line = 2, page = -1}\n" // the last page
                 "Cell.A1 = {pos = 1, line = 3, len = 2}\n"   // again: replaces A1 in its slot
                 "Cell.C1 = {pos = 1, line = 2, toline = 4, len = 5}\n"
                 "Cell.D1 = {pos = 9, line = 6, fmt = 'n'}\n"
                 "Cell.E1 = {pos = 9, line = 1, fmt = 'number'}\n" // "alpha" is no number
                 "Cell.Constant.F1 = {jobconstant = 'queue', picture = 'Out &J '}\n"
                 "Cell.Constant.G1 = {jobconstant = 'queue', picture = 'ignored'}\n"
                 "Cell.Constant.H1 = {jobconstant = 'missing', picture = 'kept'}\n"
                 "WriteSheet()\n",
                 {"queue=PRT01"});
    // E1 fails on page 1, so B1, which is set for the last page, is never written, while the cells
    // recorded before the failure stay.
    EXPECT_EQ(Run.Code, TTabrixResult::RunError);
    EXPECT_THAT(Run.Error,
                StartsWith("Cell.E1 numeric conversion failed for text at position: 9 Line: 1 Page: 1"));
    EXPECT_THAT(Run.Calls, ElementsAre("cell 5 0 text Out PRT01", "cell 6 0 text PRT01", "cell 7 0 text kept",
                                       "cell 0 0 text P1", "cell 2 0 text P1 L2\\nP1 L3\\nP1 L4",
                                       "cell 3 0 number -1250 12,50-"));
}

TEST(LuaJobSheet, AGeneralCellThatIsNoNumberIsWrittenAsText) {
    const TText Text;
    const TSheetRun Run = Text.Run("Cell.B2 = {pos = 7, line = 1, fmt = 'g'}\n"
                                   "Cell.B3 = {pos = 8, line = 6, fmt = 'general', len = 7}\n"
                                   "Cell.B4 = {pos = 1, line = 2, page = -1}\n" // the last page
                                   "WriteSheet()\n");
    // A general cell that fails as a number does not stop the script, unlike E1's 'number' format
    // in the test above.
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    // Picture "9.9-": the comma is no separator, so 12,50- reads as -1250.
    EXPECT_THAT(Run.Calls,
                ElementsAre("cell 1 1 text alpha", "cell 1 2 number -1250 12,50-", "cell 1 3 text P4"));
}

TEST(LuaJobSheet, DelimitedFieldsShareTheSetsOfTheirPosition) {
    const TText Text;
    // The sheet-wide delimiter is ';', and column B overrides it with ',' for its own field.
    const TSheetRun Run = Text.Run("Sheet.Pictures.delimit = ';'\n"
                                   "Column.A = {pos = 26, field = 1}\n"
                                   "Column.B = {pos = 26, field = 2, delimit = ','}\n"
                                   "Column.C = {pos = 26, field = 3}\n"
                                   "Column.D = {pos = 1, len = 2, field = 1}\n"
                                   "Column.E = {pos = 26, field = 2000000000}\n"
                                   "OpenTextFile{fromline = 6, topage = 1}\n"
                                   "WriteSheet()\n");
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    // "a;b,c": field 1 ends at ";", field 2 at ","; no line has a field
    // two billion.
    EXPECT_THAT(Run.Calls, ElementsAre("row 0", "area 0 0 text a", "area 1 0 text b", "area 2 0 text c",
                                       "area 3 0 text P1", "area 4 0 text "));
}

TEST(LuaJobSheet, EventsRunAtTheirPointsWithTheirResults) {
    const TText Text;
    const TSheetRun Run = Text.Run(
        "Column.A = {pos = 1, len = 2}\n"
        "Column.Heading.B = {pos = 4, len = 2, condition = 6}\n"
        "Column.Total.C = {pos = 22, fmt = 'float', condition = 7}\n"
        "function Event.OnOpenText(p) print('text', p.lineno) end\n"
        "function Event.OnOpenPage(p) print('page', p.pageno) if p.pageno == 2 then return 2, 5 end end\n"
        "function Event.OnOpenRow(p, s)\n"
        "  if strsub(p.celltext, 4, 5) == 'L4' then return 0, 0, 4, 'x', 6 end\n"
        "  if strsub(p.celltext, 4, 5) == 'L6' then return 7 end\n"
        "end\n"
        "function Event.OnCloseRow(p, s)\n"
        "  print('close', p.lineno, '|', s.conditions[1], s.conditions[2], s.conditions[3])\n"
        "end\n"
        "function Event.OnClosePage(p) print('end page', p.lineno) end\n"
        "function Event.OnCloseText(p) print('end text') end\n"
        "function Event.OnWriteA(p) if p.lineno == 3 then return 'third' end end\n"
        "OpenTextFile{topage = 2}\n"
        "WriteSheet()\n");
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    EXPECT_EQ(Run.Printed,
              "text1\r\npage1\r\n"
              // The blank line 5 calls no OnOpenRow: the conditions stay.
              "close1|000\r\nclose2|000\r\nclose3|000\r\nclose4|406\r\nclose5|406\r\nclose6|000\r\n"
              "end page6\r\n"
              "page2\r\n"
              "close2|000\r\nclose3|000\r\nclose4|406\r\nclose5|406\r\n"
              "end page6\r\n"
              // Pages outside the range open and close without rows.
              "page3\r\nend page6\r\npage4\r\nend page6\r\n"
              "end text");
    // Line 4 switches condition 6 on: the heading comes from it into its own
    // row and the rows after it. Line 6 is a condition row: its total goes
    // into the rows before it, and it makes no row of its own.
    EXPECT_THAT(Run.Calls,
                ElementsAre("row 0", "area 0 0 text P1", "row 1", "area 0 1 text P1", "row 2",
                            "area 0 2 text third", "row 3", "area 0 3 text P1", "area 1 3 text L4",
                            "area 2 3 number 7.5 7.5", "area 2 2 number 7.5 7.5", "area 2 1 number 7.5 7.5",
                            "area 2 0 number 7.5 7.5",
                            // Page 2 reads lines 2 to 5 only.
                            "row 4", "area 0 4 text P2", "area 1 4 text L4", "row 5", "area 0 5 text third",
                            "area 1 5 text L4", "row 6", "area 0 6 text P2", "area 1 6 text L4"));
}

TEST(LuaJobSheet, WriteEventsGiveTheValueAndEventsCanBeReplaced) {
    const TText Text;
    // The second assignment to Event.OnWriteA1 replaces the function defined above it, so 43
    // rather than 42 reaches the cell.
    const TSheetRun Run =
        Text.Run("Cell.A1 = {pos = 1, line = 1}\n"
                 "Cell.B1 = {pos = 9, line = 6, fmt = 'n'}\n"
                 "Cell.C1 = {pos = 9, line = 6, fmt = 'n'}\n"
                 "Cell.D1 = {pos = 1, line = 1, page = 3}\n"
                 "function Event.OnWriteA1(p) return 42 end\n"     // a number for a text cell: its text
                 "function Event.OnWriteB1(p) return 'text' end\n" // a string for a number cell: text
                 "function Event.OnWriteC1(p) return 3.25 end\n"
                 "function Event.OnWriteD1(p) return strtrim(p.texts[1]) .. '|' .. p.celltext end\n"
                 "Event.OnWriteA1 = function(p) return 43 end\n"
                 "WriteSheet()\n");
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    // With OnWrite functions only, the page texts still follow the pages.
    EXPECT_THAT(Run.Calls, ElementsAre("cell 0 0 text 43", "cell 1 0 text text",
                                       "cell 2 0 number 3.25 12,50-", "cell 3 0 text P3 L1 alpha|P3"));
}

// A heading and a constant are written into each row of their customer,
// and the OnWrite function of their column gets the value they hold each
// time: the text it gives is the same on every row, not built on the last
// row's.
TEST(LuaJobSheet, WriteEventsOfHeadingsAndConstantsGetTheStoredValueOnEveryRow) {
    KvTempDir Dir;
    const std::string Path =
        WriteTextStream(Dir, "J1",
                        {{"INVOICES", "Customer: C10001", "", "  BOLT", "  NUT", "  GEAR"},
                         {"INVOICES", "Customer: C10002", "", "  LEVER", "  PIN", "  CAM"}},
                        10);
    const TSheetRun Run =
        RunSheet(Path, "Column.A = {pos = 3, len = 5}\n"
                       "Column.Heading.B = {pos = 11, len = 6, line = 2}\n"
                       "Column.Constant.C = {jobconstant = 'unit', picture = 'U'}\n"
                       "function Event.OnWriteB(page) return 'Customer ' .. page.celltext end\n"
                       "function Event.OnWriteC(page) return page.celltext .. ' ' end\n"
                       "OpenTextFile{fromline = 4}\n"
                       "WriteSheet()\n");
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    std::vector<std::string> Expected;
    const struct {
        const char* Item;
        const char* Customer;
    } Rows[] = {{"BOLT", "C10001"},  {"NUT", "C10001"}, {"GEAR", "C10001"},
                {"LEVER", "C10002"}, {"PIN", "C10002"}, {"CAM", "C10002"}};
    // Every row expects the same 'Customer <id>' and 'U ', so an OnWrite call on a later row never
    // sees the text returned on an earlier one.
    for (size_t Row = 0; Row < std::size(Rows); ++Row) {
        const std::string R = std::to_string(Row);
        Expected.push_back("row " + R);
        Expected.push_back("area 0 " + R + " text " + Rows[Row].Item);
        Expected.push_back("area 1 " + R + " text Customer " + Rows[Row].Customer);
        Expected.push_back("area 2 " + R + " text U ");
    }
    EXPECT_EQ(Run.Calls, Expected);
}

// Once Sheet.Write() has stored a column's position and line in the
// column's own table, a field that table does not take (line of a Column, pos
// of a constant) makes every later assignment to it fail its reading: the
// refusal names the field assigned and that stored field. Tables that take
// both fields are read again as ever.
TEST(LuaJobSheet, AFieldAssignedInAnEventNamesWhatTheTableCannotTake) {
    // clang-format off
    const struct {
        const char* Call;
        const char* Text; // "": the script runs to its end
    } Cases[] = {
        {"Column.A.pos = 3",
         "Cannot assign to 'Column.A.pos': Sheet.Write() stored the field line in this table, which Column does "
         "not take."},
        {"Column.Total.B.len = 1",
         "Cannot assign to 'Column.Total.B.len': Sheet.Write() stored the field line in this table, which "
         "Column.Total does not take."},
        {"Column.Constant.C.picture = 'z'",
         "Cannot assign to 'Column.Constant.C.picture': Sheet.Write() stored the field pos in this table, which "
         "Column.Constant does not take."},
        // A field the script names itself is refused as before.
        {"Column.A.line = 3", "Column.A.line - field name not recognised"},
        {"Column.A.line = nil Column.A.pos = 3", ""},
        {"Column.Heading.D.pos = 7", ""},
        {"Cell.E1.line = 3", ""},
    };
    // clang-format on
    const TText Text;
    // Clearing Column.A.line with nil first removes the stored field, after which pos = 3 is
    // accepted. Heading.D and Cell.E1 take both pos and line, so they are read again without
    // refusal.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Call);
        const TSheetRun Run = Text.Run("Column.A = {pos = 1, len = 2}\n"
                                       "Column.Total.B = {pos = 4, len = 2, condition = 3}\n"
                                       "Column.Constant.C = {jobconstant = 'queue', picture = 'q'}\n"
                                       "Column.Heading.D = {pos = 4, len = 2, line = 1}\n"
                                       "Cell.E1 = {pos = 1, line = 2, page = 2}\n"
                                       "function Event.OnOpenRow(page) " +
                                       std::string(C.Call) +
                                       " end\n"
                                       "WriteSheet()\n");
        // An empty Text marks a case that must run to its end.
        if (*C.Text == '\0') {
            EXPECT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
            continue;
        }
        EXPECT_EQ(Run.Code, TTabrixResult::RunError);
        EXPECT_THAT(Run.Error, StartsWith(std::string(C.Text) + "\r\nProgram stopped at line: 6"));
    }
}

TEST(LuaJobSheet, AnEventFunctionThatFailsEndsTheScript) {
    const TText Text;
    const TSheetRun Run = Text.Run("function Event.OnOpenPage(p) error('stop here') end\n"
                                   "WriteSheet()\n"
                                   "print('after')\n");
    // The error raised in OnOpenPage ends both Sheet.Write and the script, so 'after' is never
    // printed.
    EXPECT_EQ(Run.Code, TTabrixResult::RunError);
    EXPECT_THAT(Run.Error, ::testing::HasSubstr("stop here"));
    EXPECT_EQ(Run.Printed, "");
    // The first page opens before any row exists, so nothing reaches the recorder.
    EXPECT_TRUE(Run.Calls.empty());
}

TEST(LuaJobSheet, SkippedPagesAndTheRowLimit) {
    const TText Text;
    // toline = 1 gives one row per page. SkipPages(2), called from page 1's OnOpenPage, makes page
    // 3 the next page read.
    TSheetRun Run = Text.Run("Column.A = {pos = 1, len = 6}\n"
                             "OpenTextFile{toline = 1}\n"
                             "function Event.OnOpenPage(p) if p.pageno == 1 then SkipPages(2) end end\n"
                             "function Event.OnClosePage(p) print(p.pageno) end\n"
                             "WriteSheet()\n");
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    // The rest of page 1 and page 2 are passed over.
    EXPECT_THAT(Run.Calls, ElementsAre("row 0", "area 0 0 text P3 L1", "row 1", "area 0 1 text P4 L1"));
    // Page 1 is left while its pages are skipped: it does not close.
    EXPECT_EQ(Run.Printed, "3\r\n4");

    // The row limit ends the loop at once: no more pages, no OnCloseText.
    Run = Text.Run("Column.A = {pos = 1, len = 6}\n"
                   "function Event.OnCloseText() print('closed') end\n"
                   "WriteSheet()\n",
                   {}, 3);
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    EXPECT_THAT(Run.Calls, ElementsAre("row 0", "area 0 0 text P1 L1", "row 1", "area 0 1 text P1 L2",
                                       "row 2", "area 0 2 text P1 L3"));
    EXPECT_EQ(Run.Printed, "");
}

TEST(LuaJobSheet, EndTextStillClosesThePageAndTheText) {
    const TText Text;
    // fromline 5 is page 1's blank line, so 'endtext' ends the text before any row is made, yet
    // OnClosePage and OnCloseText still run once each.
    const TSheetRun Run = Text.Run("Column.A = {pos = 1, len = 6}\n"
                                   "Column.Source = {fromline = 5, onblankline = 'endtext'}\n"
                                   "function Event.OnClosePage(p) print('page', p.pageno) end\n"
                                   "function Event.OnCloseText() print('text') end\n"
                                   "WriteSheet()\n");
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    EXPECT_TRUE(Run.Calls.empty());
    EXPECT_EQ(Run.Printed, "page1\r\ntext");
}

TEST(LuaJobSheet, WriteSheetTakesAStartLocationOrAnOutputTable) {
    const TText Text;
    const struct {
        const char* Call;
        const char* Loc;
    } Cases[] = {{"WriteSheet('c3')", "C3"}, {"WriteSheet(7)", "A7"}, {"Sheet.Write{loc = 'b'}", "B"}};
    // A string location is upper-cased, a number n gives column A of row n, and a loc table field
    // is read the same way. Sheet.Out.loc then shows the location used.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Call);
        const TSheetRun Run = Text.Run("OpenTextFile{toline = 1, topage = 1}\n" + std::string(C.Call) +
                                       "\nprint(Sheet.Out.loc)\n");
        ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
        EXPECT_EQ(Run.Printed, C.Loc);
        // With no columns defined, the whole first line of page 1 lands in column A.
        EXPECT_THAT(Run.Calls, ElementsAre("row 0", "area 0 0 text P1 L1 alpha"));
    }
}

} // namespace

namespace {

TEST(LuaJobSheet, TheSameCellsUnderAGermanLocale) {
    // A1 reads '12,50-' through the decimal-comma picture as -12.5, and B1 reads '7.5' as a float.
    // OnWriteC1 returns 2.5 for a text cell, and the string '3' is accepted as condition 1.
    const std::string Script = "Cell.A1 = {pos = 8, line = 6, fmt = 'n', picture = '9,9-'}\n"
                               "Cell.B1 = {pos = 22, line = 6, fmt = 'f'}\n"
                               "Cell.C1 = {pos = 1, line = 1}\n"
                               "function Event.OnWriteC1(p) return 2.5 end\n"
                               "Sheet.Pictures.number = '9,9-'\n"
                               "Column.Source.conditions[1] = '3'\n"
                               "print(Sheet.Pictures.number, '|', Column.Source.conditions[1])\n"
                               "WriteSheet()\n";
    const std::vector<std::string> Calls = {"cell 0 0 number -12.5 12,50-", "cell 1 0 number 7.5 7.5",
                                            "cell 2 0 text 2.5"};
    const TText Text;
    TSheetRun Run = Text.Run(Script);
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    EXPECT_EQ(Run.Calls, Calls);
    EXPECT_EQ(Run.Printed, "9,9-|3");

    // The same script runs again while German is in scope and reports Active. It must give the
    // same calls and printed text, so neither reading nor writing numbers follows the locale's
    // decimal separator.
    const TGermanLocale German;
    if (!German.Active())
        GTEST_SKIP() << "no German locale on this machine";
    Run = Text.Run(Script);
    ASSERT_EQ(Run.Code, TTabrixResult::Ok) << Run.Error;
    EXPECT_EQ(Run.Calls, Calls);
    EXPECT_EQ(Run.Printed, "9,9-|3");
}

} // namespace

namespace {

TEST(LuaJobSheet, ClearDefinitionsLeavesTheLoopWithoutAny) {
    const TText Text;
    std::vector<std::string> Calls;
    // Here the driver is assembled by hand: Link collects the error text, the state loads the
    // Sheet libraries, and the recorder starts with an empty script, with the definitions coming
    // from DoBuffer instead.
    TLuaStateLink Link;
    TLuaState Lua(TLuaLibraries::Sheet, Link);
    TLuaSheetRecorder Sheet("", "test.lua", [&](const std::string& Line) { Calls.push_back(Line); });
    // The parameter text names the stream, just as RunSheet's inpdatafile entry does.
    Sheet.EnterState(Lua, nullptr, nullptr, "inpdatafile=" + Text.Path, false);
    ASSERT_EQ(Lua.DoBuffer("Cell.A1 = {pos = 1, line = 1}\nColumn.B = {pos = 1, len = 2}\n"
                           "OpenTextFile{toline = 1, topage = 1}\n",
                           "test"),
              TTabrixResult::Ok)
        << Link.ErrorText;
    EXPECT_EQ(Sheet.Cells().size(), 1u);
    EXPECT_EQ(Sheet.Columns().size(), 1u);
    Sheet.ClearDefinitions();
    EXPECT_TRUE(Sheet.Cells().empty());
    // Without definitions the whole line goes into column A.
    ASSERT_EQ(Lua.DoBuffer("WriteSheet()", "test"), TTabrixResult::Ok) << Link.ErrorText;
    // The lone area line shows that column B, defined before the clear, is gone too.
    EXPECT_THAT(Calls, ElementsAre("row 0", "area 0 0 text P1 L1 alpha"));
    Sheet.FreeJobText();
}

} // namespace

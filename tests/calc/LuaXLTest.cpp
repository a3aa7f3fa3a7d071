// The workbook writer behind the sheet call, on a real LibreOffice:
// templates made by LibreOffice from generated .xlsx files, filled from a
// spooled report through the sheet call's driver, and checked through
// soffice's own conversion of the output to .xlsx and .csv.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calc/KvCalc.h"
#include "scripting/LuaDllXls.h"
#include "scripting/LuaXL.h"
#include "scripting/Tabrix.h"
#include "tests/calc/CalcTestSupport.h"
#include "tests/scripting/ScriptTestSupport.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// Two worksheets with a script each; Second is the second one's script.
std::string TwoSheetJson(const std::string& Second) {
    return std::string(R"json({"sheets": [
  {"name": "Sheet1", "cells": {"A1": "first", "A2": "x"}, "notes": {"C1": ")json") +
           "-- first\\nColumn.A = {pos = 1, len = 10}\\nSheet.Out = {loc = \\\"A2\\\"}\\nWriteSheet()" +
           R"json("}},
  {"name": "Sheet2", "cells": {"A1": "second", "B3": "y"}, "notes": {"C1": ")json" +
           Second + R"json("}}]})json";
}

// Area columns 0, 1 and 2 pass over the formula in B; only A to C are
// copied into every output row.
const char* SkipJson = R"json({"sheets": [{"name": "Sheet1",
  "cells": {"A5": "a", "B5": "=1+1", "C5": "c", "D5": "d", "E5": "e", "F5": "f"},
  "notes": {"H1": "-- skip\nColumn.A = {pos = 1, len = 10}\nColumn.B = {pos = 12, len = 10}\nColumn.C = {pos = 23, len = 8, fmt = \"n\"}\nSheet.Out = {loc = \"A5\", skipformulae = true, copycells = 3}\nWriteSheet()"}}]})json";

// One row per report line from A1 on, and nothing else on the sheet.
const char* LongJson = R"json({"sheets": [{"name": "Sheet1", "cells": {"A1": "x"},
  "notes": {"C1": "-- long\nColumn.A = {pos = 1, len = 12}\nWriteSheet()"}}]})json";

// A formula names a cell near the end of an .xls worksheet: Far above the
// output, FarOther on another worksheet. Across's total sums an area from
// the template row to near the end, which stays where it is.
std::string FarJson(const std::string& Cells, const std::string& Other = "{}") {
    return R"json({"sheets": [{"name": "Sheet1", "cells": {"A1": "x", "A5": "item", "A6": "Total")json" +
           Cells +
           R"json(},
  "notes": {"H1": "-- far\nColumn.A = {pos = 1, len = 10}\nSheet.Out = {loc = \"A5\"}\nWriteSheet()"}},
  {"name": "Sheet2", "cells": )json" +
           Other + "}]}";
}

// Template row 5 of Sheet1 (C5 copied into every output row as G5's
// formula names it), a formula above it and a total row below it; a name,
// a chart and formulas of another worksheet; charts and pictures above, on
// and below the template row. Every reference names the template row in its
// own way.
const char* RefsJson = R"json({"sheets": [{"name": "Sheet1",
  "cells": {"B2": "=SUM(C5)", "A4": "Item", "A5": "item", "C5": 0, "G5": "=C5*2",
            "A6": "Total", "C6": "=SUM(C5:C5)", "D6": "=SUM(C5)", "E6": "=SUM(C5:C9)", "F6": "=SUM($C$5)"},
  "notes": {"H1": "-- refs\nColumn.A = {pos = 1, len = 10}\nColumn.C = {pos = 23, len = 8, fmt = \"n\"}\nSheet.Out = {loc = \"A5\"}\nWriteSheet()"},
  "charts": [{"values": "$C$5:$C$5", "from": "B8", "to": "H20"},
             {"values": "Sheet1!$C$5:$C$9", "from": "I2", "to": "K3"},
             {"values": "Sheet1!$C$5:$C$5", "from": "I5", "to": "K7"}],
  "pictures": [{"from": "M2", "to": "N3"}, {"from": "M5", "to": "N7"}, {"from": "M8", "to": "N10"}]},
  {"name": "Sheet2", "cells": {"A1": "=SUM(Sheet1!C5:C9)", "A2": "=SUM(Sheet1!C5)", "A3": "=Sheet1!C6"}}],
 "names": {"Data": "Sheet1!$A$5:$D$5", "One": "Sheet1!$B$5", "Two": "Sheet1!$A$5:$D$6", "Other": "Sheet2!$A$5:$D$5"}})json";

// The script's worksheet is named My Data: a name of its template row whose
// sheet part is in quotes, and a name of the same row on another worksheet.
const char* QuotedJson = R"json({"sheets": [{"name": "My Data",
  "cells": {"A4": "Item", "A5": "item", "C5": 0, "A6": "Total"},
  "notes": {"H1": "-- quoted\nColumn.A = {pos = 1, len = 10}\nSheet.Out = {loc = \"A5\"}\nWriteSheet()"}},
  {"name": "Sheet2", "cells": {"A5": "x"}}],
 "names": {"Quoted": "'My Data'!$A$5:$D$5", "Other": "Sheet2!$A$5:$D$5"}})json";

const char* PlainJson =
    R"json({"sheets": [{"name": "Sheet1", "cells": {"A1": 1}, "notes": {"B2": "a note"}}]})json";
const char* SilentJson =
    R"json({"sheets": [{"name": "Sheet1", "cells": {"A1": 1}, "notes": {"B2": "-- silent\nprint('ran')"}}]})json";

std::vector<std::vector<std::string>> ReportPages() {
    std::vector<std::string> Lines;
    for (int I = 1; I <= 10; ++I) {
        char Line[64];
        std::snprintf(Line, sizeof Line, "Item %02d    Cust%02d     %5d.50", I, I, I * 10);
        Lines.push_back(Line);
    }
    return {Lines};
}

// Each sheet of a workbook as CSV lines, through soffice (one file per sheet).
std::map<std::string, std::vector<std::string>> CsvSheets(const std::string& Profile, const std::string& Book,
                                                          const std::string& OutFolder,
                                                          const std::vector<std::string>& Sheets) {
    std::filesystem::create_directories(OutFolder);
    const KvRunResult Run =
        KvRun("soffice", {"-env:UserInstallation=file://" + Profile + "/convert", "--headless", "--norestore",
                          "--convert-to",
                          "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                          "--outdir", OutFolder, Book});
    std::map<std::string, std::vector<std::string>> Result;
    const std::string Stem = std::filesystem::path(Book).stem().string();
    for (const std::string& Sheet : Sheets) {
        std::ifstream In(OutFolder + "/" + Stem + "-" + Sheet + ".csv");
        EXPECT_TRUE(In) << "no CSV of " << Sheet << "\n" << Run.Out << Run.Err;
        std::string Line;
        while (std::getline(In, Line)) {
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            Result[Sheet].push_back(Line);
        }
    }
    return Result;
}

class LuaXLTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = new KvTempDir;
        KvMakeTemplates(Folder->Root(),
                        {{"Report", KvReportTemplateJson()},
                         {"Plain", PlainJson},
                         {"Long", LongJson},
                         {"Far", FarJson(R"x(, "E2": "=SUM(A65530)")x")},
                         {"FarOther", FarJson("", R"x({"B2": "=Sheet1!A65530"})x")},
                         {"Across", FarJson(R"x(, "C6": "=SUM(C5:C65530)")x")},
                         {"Refs", RefsJson},
                         {"Quoted", QuotedJson},
                         {"Skip", SkipJson},
                         {"Silent", SilentJson},
                         {"Two", TwoSheetJson("-- second\\nColumn.A = {pos = 1, len = 10}\\n"
                                              "Sheet.Out = {loc = \\\"A3\\\"}\\nWriteSheet()")},
                         {"Failing", TwoSheetJson("-- failing\\nlocal t\\nt.x = 1")}});
        Text = WriteTextStream(*Folder, "J1", ReportPages());
        KvGiveOfficeProfile(Folder->Root(), Folder->Path("Temp"));
    }
    static void TearDownTestSuite() {
        Layer().Stop(Folder->Path("Temp"));
        delete Folder;
        Folder = nullptr;
    }
    static KvCalc& Layer() { return KvLoadCalc(KvStagedBase().Res()); }

    // One sheet call from Template into Out; the result and the error text.
    std::pair<TTabrixResult, std::string> Run(const std::string& Template, const std::string& Out,
                                              std::string* Printed = nullptr,
                                              const std::string& From = Text) {
        TLuaXLCall Call;
        Call.Layer = []() -> KvCalc& { return Layer(); };
        Call.Options.TempFolder = Folder->Path("Temp");
        Call.Options.TimeLimit = std::chrono::seconds(120);
        Call.Options.ConnectLimit = KvOfficeConnectLimit;
        Call.Password = "k2w";
        std::vector<std::string> Texts = {"inpdatafile=" + From, "inbookname=" + Folder->Path(Template),
                                          "outbookname=" + Out};
        std::vector<char*> Params;
        for (std::string& Param : Texts)
            Params.push_back(Param.data());
        Params.push_back(nullptr);
        TLuaDllXls Sheet(LuaXLFactory(Call));
        const TTabrixResult Code = Sheet.Run(nullptr, nullptr, Params.data());
        if (Printed)
            *Printed = Sheet.PrintText();
        return {Code, Sheet.ErrorText()};
    }

    static KvTempDir* Folder;
    static std::string Text;
};

KvTempDir* LuaXLTest::Folder = nullptr;
std::string LuaXLTest::Text;

// Ten report lines over the template row 5: the name, the chart series and
// the total grow to the output rows, the note and the chart move nine rows
// down, the script note is gone, references outside the area stay whole,
// and the sheet is protected but for the selection of cells.
TEST_F(LuaXLTest, ReportFillsTheTemplateRowAndExtendsWhatNamedIt) {
    const std::string Out = Folder->Path("out/J1.xls");
    std::filesystem::create_directories(Folder->Path("out"));
    const auto [Code, Error] = Run("Report.xls", Out);
    ASSERT_EQ(Code, TTabrixResult::Ok) << Error;
    ASSERT_TRUE(KvConvertWith(Folder->Root(), "xlsx", {Out}, Folder->Path("check")));
    const std::string Xlsx = Folder->Path("check/J1.xlsx");

    KvExpectFilledReport(Xlsx);
    const std::string Sheet = KvXlsxPart(Xlsx, "xl/worksheets/sheet1.xml");
    // Calc's own shift of a reference below the inserted rows; BA5 is not
    // the template row's A5.
    EXPECT_EQ(KvMatches(Sheet, "<c r=\"E2\"[^>]*><f[^>]*>([^<]*)</f>"),
              std::vector<std::string>{"SUM(A59)+BA5"});
    const auto Protection = KvMatches(Sheet, "(<sheetProtection[^>]*>)");
    ASSERT_EQ(Protection.size(), 1u);
    EXPECT_EQ(KvProtectionFlag(Protection[0], "sheet"), "true");
    EXPECT_EQ(KvProtectionFlag(Protection[0], "formatCells"), "true");
    EXPECT_EQ(KvProtectionFlag(Protection[0], "selectLockedCells"), "false");
    EXPECT_EQ(KvProtectionFlag(Protection[0], "selectUnlockedCells"), "false");

    KvExpectFilledReportRows(CsvSheets(Folder->Root(), Out, Folder->Path("csv"), {"Sheet1"}).at("Sheet1"));
}

// Ten report lines over the template row 5, the total row coming back as
// row 15: each way of naming the template row, and what it becomes.
TEST_F(LuaXLTest, ReferencesToTheTemplateRowFollowTheOutputRows) {
    const std::string Out = Folder->Path("refs/J1.xls");
    std::filesystem::create_directories(Folder->Path("refs"));
    const auto [Code, Error] = Run("Refs.xls", Out);
    ASSERT_EQ(Code, TTabrixResult::Ok) << Error;
    ASSERT_TRUE(KvConvertWith(Folder->Root(), "xlsx", {Out}, Folder->Path("refs-check")));
    const std::string Xlsx = Folder->Path("refs-check/J1.xlsx");
    const auto Formula = [](const char* Cell) {
        return std::string("<c r=\"") + Cell + "\"[^>]*><f[^>]*>([^<]*)</f>";
    };
    const auto Name = [](const char* Name) { return std::string("name=\"") + Name + "\"[^>]*>([^<]*)<"; };
    const std::string Values = "<c:val>.*?<c:f>([^<]*)</c:f>";
    const struct {
        const char* What;
        std::string Part;
        std::string Pattern;
        std::vector<std::string> Expected;
        // clang-format off
    } Cases[] = {
        {"a name of the template row grows to the last used row", "xl/workbook.xml", Name("Data"),
         {"Sheet1!$A$5:$D$15"}},
        {"a name of one template-row cell grows to an area", "xl/workbook.xml", Name("One"), {"Sheet1!$B$5:$B$15"}},
        {"a name of two rows stays", "xl/workbook.xml", Name("Two"), {"Sheet1!$A$5:$D$6"}},
        {"a name of another worksheet stays", "xl/workbook.xml", Name("Other"), {"Sheet2!$A$5:$D$5"}},
        {"a series without a sheet part on the worksheet grows", "xl/charts/chart1.xml", Values, {"Sheet1!$C$5:$C$15"}},
        {"a series reaching past the template row stays", "xl/charts/chart2.xml", Values, {"Sheet1!$C$5:$C$9"}},
        {"a series of the template row grows", "xl/charts/chart3.xml", Values, {"Sheet1!$C$5:$C$15"}},
        {"SUM(C5:C5) in the total row grows", "xl/worksheets/sheet1.xml", Formula("C15"), {"SUM(C5:C14)"}},
        {"SUM(C5) in the total row grows", "xl/worksheets/sheet1.xml", Formula("D15"), {"SUM(C5:C14)"}},
        {"SUM(C5:C9) stays", "xl/worksheets/sheet1.xml", Formula("E15"), {"SUM(C5:C9)"}},
        {"SUM($C$5) stays", "xl/worksheets/sheet1.xml", Formula("F15"), {"SUM($C$5)"}},
        {"a formula above the output grows", "xl/worksheets/sheet1.xml", Formula("B2"), {"SUM(C5:C14)"}},
        {"a formula inside the output rows is not touched", "xl/worksheets/sheet1.xml", Formula("G14"), {"C14*2"}},
        {"another worksheet's area across the template row stays", "xl/worksheets/sheet2.xml", Formula("A1"),
         {"SUM(Sheet1!C5:C9)"}},
        {"another worksheet's template-row cell stays", "xl/worksheets/sheet2.xml", Formula("A2"), {"SUM(Sheet1!C5)"}},
        {"another worksheet's total follows it", "xl/worksheets/sheet2.xml", Formula("A3"), {"Sheet1!C15"}},
    };
    // clang-format on
    for (const auto& Case : Cases)
        EXPECT_EQ(KvMatches(KvXlsxPart(Xlsx, Case.Part), Case.Pattern), Case.Expected) << Case.What;
    // Drawing rows count from 0: the chart and the picture from row 8 go
    // nine rows down, those above and on the template row stay where they
    // were (LibreOffice lists the pictures first).
    EXPECT_EQ(KvDrawingTops(Xlsx), (std::vector<std::string>{"1/0", "4/0", "16/0", "16/0", "1/0", "4/0"}));
}

// A name whose sheet part is written in quotes is not taken for the
// worksheet's own, and a name of another worksheet is not the output's:
// both keep their text.
TEST_F(LuaXLTest, NamesInQuotesOrOfAnotherWorksheetKeepTheirText) {
    const std::string Out = Folder->Path("quoted/J1.xls");
    std::filesystem::create_directories(Folder->Path("quoted"));
    const auto [Code, Error] = Run("Quoted.xls", Out);
    ASSERT_EQ(Code, TTabrixResult::Ok) << Error;
    ASSERT_TRUE(KvConvertWith(Folder->Root(), "xlsx", {Out}, Folder->Path("quoted-check")));
    const std::string Book = KvXlsxPart(Folder->Path("quoted-check/J1.xlsx"), "xl/workbook.xml");
    // The workbook's XML writes the quotes as &apos;.
    EXPECT_EQ(KvMatches(Book, "name=\"Quoted\"[^>]*>([^<]*)<"),
              std::vector<std::string>{"&apos;My Data&apos;!$A$5:$D$5"});
    EXPECT_EQ(KvMatches(Book, "name=\"Other\"[^>]*>([^<]*)<"), std::vector<std::string>{"Sheet2!$A$5:$D$5"});
}

// One report line, or none: nothing below the template row moves, neither
// the note nor the chart anchored at the top of row 8, not even by a part
// of a row.
TEST_F(LuaXLTest, WithOneOutputRowOrNoneNothingBelowMoves) {
    const struct {
        const char* Name;
        std::vector<std::vector<std::string>> Pages;
    } Cases[] = {
        {"One", {{"Item 01    Cust01        10.50"}}},
        {"None", {{}}},
    };
    for (const auto& Case : Cases) {
        const std::string Name = Case.Name;
        const std::string From = WriteTextStream(*Folder, "Few" + Name, Case.Pages);
        const std::string Out = Folder->Path("few/" + Name + ".xls");
        std::filesystem::create_directories(Folder->Path("few"));
        const auto [Code, Error] = Run("Report.xls", Out, nullptr, From);
        ASSERT_EQ(Code, TTabrixResult::Ok) << Name << ": " << Error;
        ASSERT_TRUE(KvConvertWith(Folder->Root(), "xlsx", {Out}, Folder->Path("few-check")));
        const std::string Xlsx = Folder->Path("few-check/" + Name + ".xlsx");
        EXPECT_EQ(KvDrawingTops(Xlsx), std::vector<std::string>{"7/0"}) << Name;
        EXPECT_EQ(KvMatches(KvXlsxPart(Xlsx, "xl/comments1.xml"), "<comment ref=\"([A-Z0-9]+)\""),
                  std::vector<std::string>{"B6"})
            << Name;
        EXPECT_EQ(
            KvMatches(KvXlsxPart(Xlsx, "xl/worksheets/sheet1.xml"), "<c r=\"C6\"[^>]*><f[^>]*>([^<]*)</f>"),
            std::vector<std::string>{"SUM(C5:C5)"})
            << Name;
    }
}

// 67,200 report lines: an .xls worksheet takes 65,536 of them from its
// template row on, every row it has; the workbook keeps those, and the call says how many lines
// were left out and where the first lies. An .xlsx worksheet takes all.
TEST_F(LuaXLTest, LinesPastTheRowsOfTheFormatAreLeftOutWithAWarning) {
    std::vector<std::vector<std::string>> Pages(1120);
    for (size_t P = 0; P < Pages.size(); ++P)
        for (int L = 1; L <= 60; ++L) {
            char Line[16];
            std::snprintf(Line, sizeof Line, "L%06zu", P * 60 + static_cast<size_t>(L));
            Pages[P].push_back(Line);
        }
    const std::string Long = WriteTextStream(*Folder, "Long", Pages);

    const std::string Xls = Folder->Path("Long-out.xls");
    const auto [Code, Error] = Run("Long.xls", Xls, nullptr, Long);
    EXPECT_EQ(Code, TTabrixResult::RowsLeftOut);
    EXPECT_EQ(Error,
              "Worksheet Sheet1 is full after 65536 output rows (65536 rows in .xls): 1664 lines of the "
              "report were left out, the first on page 1093, line 17.");
    {
        const auto Book =
            Layer().Open({Folder->Path("Temp"), std::chrono::seconds(120), KvOfficeConnectLimit}, Xls, "");
        EXPECT_EQ(Book->UsedArea(0).LastRow, 65535);
        EXPECT_EQ(
            Book->ReadCells(0, 0, 65534, 0, 65535),
            (std::vector<KvCalcRow>{{KvCalcValue::OfText("L065535")}, {KvCalcValue::OfText("L065536")}}));
    }

    const std::string Xlsx = Folder->Path("Long-out.xlsx");
    const auto [XlsxCode, XlsxError] = Run("Long.xls", Xlsx, nullptr, Long);
    EXPECT_EQ(XlsxCode, TTabrixResult::Ok) << XlsxError;
    const auto Book =
        Layer().Open({Folder->Path("Temp"), std::chrono::seconds(120), KvOfficeConnectLimit}, Xlsx, "");
    EXPECT_EQ(Book->UsedArea(0).LastRow, 67199);
    EXPECT_EQ(Book->ReadCells(0, 0, 67199, 0, 67199),
              std::vector<KvCalcRow>{{KvCalcValue::OfText("L067200")}});
}

// Ten output rows move A65530 to A65539: past the last row of an .xls
// worksheet the workbook fails with the reason instead of naming another
// cell, whichever worksheet the formula is on; an .xlsx worksheet has the
// room. A total's area that reaches across the template row keeps its end
// where it was and fails nothing.
TEST_F(LuaXLTest, AReferencePushedPastTheLastRowOfAnXlsFailsTheWorkbook) {
    const struct {
        const char* Name;
        int Sheet;
        int Row;
        const char* Moved;
        bool Fails;
    } Cases[] = {
        {"Far", 0, 1, "SUM(A65539)", true},
        {"FarOther", 1, 1, "Sheet1!A65539", true},
        {"Across", 0, 14, "SUM(C5:C65530)", false},
    };
    for (const auto& Case : Cases) {
        const std::string Name = Case.Name;
        const std::string Xls = Folder->Path(Name + "-out.xls");
        const auto [Code, Error] = Run(Name + ".xls", Xls);
        if (Case.Fails) {
            EXPECT_NE(Code, TTabrixResult::Ok) << Name;
            EXPECT_THAT(
                Error, HasSubstr("Sheet.Write() function failed - a formula refers to row 65530 of worksheet "
                                 "Sheet1, which the 10 output rows move to row 65539, past the 65536 rows "
                                 "of an .xls worksheet."))
                << Name;
            EXPECT_FALSE(std::filesystem::exists(Xls)) << Name;
        } else {
            ASSERT_EQ(Code, TTabrixResult::Ok) << Name << ": " << Error;
            const auto Book = Layer().Open(
                {Folder->Path("Temp"), std::chrono::seconds(120), KvOfficeConnectLimit}, Xls, "");
            EXPECT_EQ(Book->Formulas(Case.Sheet, Case.Row, Case.Row).at(0).Formula, Case.Moved) << Name;
        }

        const std::string Xlsx = Folder->Path(Name + "-out.xlsx");
        const auto [XlsxCode, XlsxError] = Run(Name + ".xls", Xlsx);
        ASSERT_EQ(XlsxCode, TTabrixResult::Ok) << Name << ": " << XlsxError;
        const auto Book =
            Layer().Open({Folder->Path("Temp"), std::chrono::seconds(120), KvOfficeConnectLimit}, Xlsx, "");
        EXPECT_EQ(Book->Formulas(Case.Sheet, Case.Row, Case.Row).at(0).Formula, Case.Moved) << Name;
    }
}

// A template that holds a VBA project, made as Excel users keep macros:
// with vbsave the workbook keeps it, without it (or with vbsave false) the
// workbook has none. A workbook's VBA project is its storage
// _VBA_PROJECT_CUR, named in UTF-16 in the file's directory; the project's
// stream PROJECT names its modules in plain text.
TEST_F(LuaXLTest, VbsaveKeepsTheTemplatesMacrosAndOtherwiseTheyAreLeftOut) {
    const std::string Project = "/usr/share/doc/python3-xlsxwriter/examples/vbaProject.bin";
    KV_ENVIRONMENT_SKIP(std::filesystem::exists(Project)
                            ? ""
                            : "not installed: the example VBA project of XlsxWriter (python3-xlsxwriter)");
    const std::u16string Storage = u"_VBA_PROJECT_CUR";
    const std::string StorageBytes(reinterpret_cast<const char*>(Storage.data()), Storage.size() * 2);
    const auto HoldsMacros = [&](const std::string& Path) {
        std::ifstream In(Path, std::ios::binary);
        std::stringstream Bytes;
        Bytes << In.rdbuf();
        return Bytes.str().find(StorageBytes) != std::string::npos &&
               Bytes.str().find("Module=Module1") != std::string::npos;
    };
    const struct {
        const char* Name;
        const char* Out;
        bool Kept;
    } Cases[] = {
        {"Kept", "loc = \"A5\", vbsave = true", true},
        {"Dropped", "loc = \"A5\"", false},
        {"Off", "loc = \"A5\", vbsave = false", false},
    };
    const std::string Folder = LuaXLTest::Folder->Path("macros");
    std::filesystem::create_directories(Folder);
    std::vector<std::string> Made;
    for (const auto& Case : Cases) {
        const std::string Xlsm = Folder + "/" + Case.Name + ".xlsm";
        const KvRunResult Run = KvRun(
            "/usr/bin/python3", {KvSourceFolder() + "/tests/calc/data/make_macro_xlsm.py", Xlsm,
                                 std::string("-- macros\nColumn.A = {pos = 1, len = 10}\nSheet.Out = {") +
                                     Case.Out + "}\nWriteSheet()"});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        Made.push_back(Xlsm);
    }
    ASSERT_TRUE(KvConvertWith(LuaXLTest::Folder->Root(), "xls", Made, Folder));
    for (const auto& Case : Cases) {
        const std::string Template = std::string("macros/") + Case.Name + ".xls";
        ASSERT_TRUE(HoldsMacros(LuaXLTest::Folder->Path(Template))) << Case.Name;
        const std::string Out = Folder + "/" + Case.Name + "-out.xls";
        const auto [Code, Error] = Run(Template, Out);
        ASSERT_EQ(Code, TTabrixResult::Ok) << Case.Name << ": " << Error;
        EXPECT_EQ(HoldsMacros(Out), Case.Kept) << Case.Name;
    }
}

TEST_F(LuaXLTest, FormulaColumnsAreSkippedAndCopiedColumnsLimited) {
    const std::string Out = Folder->Path("Skip-out.xls");
    const auto [Code, Error] = Run("Skip.xls", Out);
    ASSERT_EQ(Code, TTabrixResult::Ok) << Error;
    const auto Csv = CsvSheets(Folder->Root(), Out, Folder->Path("csv-skip"), {"Sheet1"}).at("Sheet1");
    ASSERT_EQ(Csv.size(), 14u);
    EXPECT_EQ(Csv[4], "Item 01,2,Cust01,10.5,e,f");
    EXPECT_EQ(Csv[5], "Item 02,2,Cust02,20.5,,");
    EXPECT_EQ(Csv[13], "Item 10,2,Cust10,100.5,,");
}

TEST_F(LuaXLTest, TemplateWithoutScriptGivesNothing) {
    const std::string Out = Folder->Path("Plain-out.xls");
    const auto [Code, Error] = Run("Plain.xls", Out);
    EXPECT_EQ(Code, TTabrixResult::Ok) << Error;
    EXPECT_FALSE(std::filesystem::exists(Out));
}

// A script that never writes runs once, and no file is made.
TEST_F(LuaXLTest, ScriptWithoutWriteSheetRunsOnce) {
    const std::string Out = Folder->Path("Silent-out.xls");
    std::string Printed;
    const auto [Code, Error] = Run("Silent.xls", Out, &Printed);
    EXPECT_EQ(Code, TTabrixResult::Ok) << Error;
    EXPECT_EQ(Printed, "ran");
    EXPECT_FALSE(std::filesystem::exists(Out));
}

TEST_F(LuaXLTest, ScriptsOnTwoSheetsFillOneFile) {
    const std::string Out = Folder->Path("Two-out.xls");
    const auto [Code, Error] = Run("Two.xls", Out);
    ASSERT_EQ(Code, TTabrixResult::Ok) << Error;
    const auto Csv = CsvSheets(Folder->Root(), Out, Folder->Path("csv-two"), {"Sheet1", "Sheet2"});
    const auto& First = Csv.at("Sheet1");
    ASSERT_EQ(First.size(), 11u);
    EXPECT_EQ(First[0], "first");
    EXPECT_EQ(First[1], "Item 01");
    EXPECT_EQ(First[10], "Item 10");
    const auto& Second = Csv.at("Sheet2");
    ASSERT_EQ(Second.size(), 12u);
    EXPECT_EQ(Second[0], "second,");
    EXPECT_EQ(Second[2], "Item 01,y");
    EXPECT_EQ(Second[11], "Item 10,y"); // each output row starts as the template row
    // Neither script note reaches the output.
    ASSERT_TRUE(KvConvertWith(Folder->Root(), "xlsx", {Out}, Folder->Path("check-two")));
    for (const char* Part : {"xl/comments1.xml", "xl/comments2.xml"})
        EXPECT_THAT(KvXlsxPart(Folder->Path("check-two/Two-out.xlsx"), Part), Not(HasSubstr("--"))) << Part;
}

TEST_F(LuaXLTest, RuntimeErrorInTheSecondSheetNamesBookAndSheet) {
    const auto [Code, Error] = Run("Failing.xls", Folder->Path("Failing-out.xls"));
    EXPECT_EQ(Code, TTabrixResult::RunError);
    EXPECT_THAT(Error, HasSubstr("\r\nof Book: "));
    EXPECT_THAT(Error, HasSubstr(" : Sheet2"));
}

// Without an office no workbook opens: the failure is the office's, and
// the template is not "in use".
TEST_F(LuaXLTest, WithoutLibreOfficeTheCallFailsClearly) {
    KvTempDir Own;
    const std::string Path = std::getenv("PATH");
    ::setenv("PATH", Own.Root().c_str(), 1);
    Layer().Stop(Folder->Path("Temp"));
    const auto [Code, Error] = Run("Report.xls", Folder->Path("None.xls"));
    ::setenv("PATH", Path.c_str(), 1);
    EXPECT_EQ(Code, TTabrixResult::LoadFailed);
    EXPECT_THAT(Error, Not(HasSubstr("in use")));
    EXPECT_THAT(Error, HasSubstr("LibreOffice (soffice) was not found"));
    EXPECT_FALSE(std::filesystem::exists(Folder->Path("None.xls")));
}

} // namespace

#pragma once
// Workbooks for the tests of the workbook layer and of the spreadsheet
// writer, made the way a user makes a template: an .xlsx written from a
// JSON description (data/make_xlsx.py), opened by LibreOffice and saved as
// .xls. LibreOffice runs here as its own soffice with a profile of the
// test's folder, never through the layer under test; the same soffice turns
// stored workbooks into .xlsx and .csv for the checks.

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "calc/CalcStoreFiles.h"
#include "tests/support/TestSupport.h"

// A new office on a machine that runs many tests at once may take far
// longer than the layer's two minutes to accept its connection.
inline constexpr std::chrono::seconds KvOfficeConnectLimit{240};

// Runs soffice --convert-to Format for Files into OutFolder with the
// profile <ProfileFolder>/convert; true when every output exists.
inline bool KvConvertWith(const std::string& ProfileFolder, const std::string& Format,
                          const std::vector<std::string>& Files, const std::string& OutFolder) {
    std::vector<std::string> Args = {"-env:UserInstallation=file://" + ProfileFolder + "/convert",
                                     "--headless",
                                     "--norestore",
                                     "--convert-to",
                                     Format,
                                     "--outdir",
                                     OutFolder};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const KvRunResult Run = KvRun("soffice", Args);
    const std::string Extension = "." + Format.substr(0, Format.find(':'));
    for (const std::string& File : Files) {
        const auto Out = std::filesystem::path(OutFolder) / std::filesystem::path(File).stem();
        if (!std::filesystem::exists(Out.string() + Extension)) {
            ADD_FAILURE() << "soffice made no " << Out.string() + Extension << "\n" << Run.Out << Run.Err;
            return false;
        }
    }
    return true;
}

// Writes Name.xlsx for each (Name, JSON description) into Folder, then
// Name.xls beside it, made by LibreOffice from the .xlsx.
inline void KvMakeTemplates(const std::string& Folder,
                            const std::vector<std::pair<std::string, std::string>>& Books) {
    std::vector<std::string> Made;
    for (const auto& [Name, Json] : Books) {
        const std::string JsonPath = Folder + "/" + Name + ".json";
        {
            std::FILE* Out = std::fopen(JsonPath.c_str(), "wb");
            ASSERT_NE(Out, nullptr);
            std::fwrite(Json.data(), 1, Json.size(), Out);
            std::fclose(Out);
        }
        const std::string Xlsx = Folder + "/" + Name + ".xlsx";
        const KvRunResult Run =
            KvRun("/usr/bin/python3", {KvSourceFolder() + "/tests/calc/data/make_xlsx.py", JsonPath, Xlsx});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        Made.push_back(Xlsx);
    }
    ASSERT_TRUE(KvConvertWith(Folder, "xls", Made, Folder));
}

// The office profile KvMakeTemplates made the templates of Folder with
// (Folder/convert), given to the office of TempFolder: as on a machine that
// ran workbook jobs before, that office starts without making a profile of
// its own, which takes it tens of seconds.
inline void KvGiveOfficeProfile(const std::string& Folder, const std::string& TempFolder) {
    const std::string Profile = KvOfficePrivateFolder(TempFolder) + "/profile";
    std::filesystem::create_directories(Profile);
    std::filesystem::copy(Folder + "/convert", Profile,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

// One part of an .xlsx (e.g. "xl/workbook.xml") as text.
inline std::string KvXlsxPart(const std::string& Xlsx, const std::string& Part) {
    return KvRun("unzip", {"-p", Xlsx, Part}).Out;
}

// Every match of Pattern's first group in Text, in order.
inline std::vector<std::string> KvMatches(const std::string& Text, const std::string& Pattern) {
    std::vector<std::string> Found;
    const std::regex Expression(Pattern);
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Expression); It != std::sregex_iterator();
         ++It)
        Found.push_back((*It)[1].str());
    return Found;
}

// One attribute of an .xlsx <sheetProtection> element, or its default when
// the element leaves it out: "true" forbids what it names. Every flag
// defaults to "true" but sheet, objects, scenarios and the two selections.
inline std::string KvProtectionFlag(const std::string& Element, const std::string& Name) {
    const auto Found = KvMatches(Element, " " + Name + "=\"([a-z0-9]+)\"");
    if (!Found.empty())
        return Found[0] == "1" ? "true" : Found[0] == "0" ? "false" : Found[0];
    for (const char* Off : {"sheet", "objects", "scenarios", "selectLockedCells", "selectUnlockedCells"})
        if (Name == Off)
            return "false";
    return "true";
}

// The report template: title, headings on row 4, the template row 5 (with a
// formula that follows its row), a total row 6 with a note, a reference
// below the sheet's area (E2), a name on the template row and a chart of it
// anchored at B8. The script on F1 takes item, customer and amount of each
// report line (columns 1, 12 and 23) into A to C of the output area from A5.
inline std::string KvReportTemplateJson() {
    return R"json({"sheets": [{"name": "Sheet1",
  "cells": {"A1": "Sales report", "E2": "=SUM(A50)+BA5",
            "A4": "Item", "B4": "Customer", "C4": "Amount", "D4": "Double",
            "A5": "item", "C5": 0, "D5": "=C5*2",
            "A6": "Total", "C6": "=SUM(C5:C5)"},
  "notes": {"F1": "-- report\nColumn.A = {pos = 1, len = 10}\nColumn.B = {pos = 12, len = 10}\nColumn.C = {pos = 23, len = 8, fmt = \"n\"}\nSheet.Out = {loc = \"A5\"}\nWriteSheet()",
            "B6": "keep me"},
  "charts": [{"values": "Sheet1!$C$5:$C$5", "categories": "Sheet1!$A$5:$A$5", "from": "B8", "to": "H20"}]}],
 "names": {"Data": "Sheet1!$A$5:$D$5"}})json";
}

// Where each drawing object of the first sheet of an .xlsx begins, as
// "row/offset" (rows from 0, the offset inside the row in EMU).
inline std::vector<std::string> KvDrawingTops(const std::string& Xlsx) {
    std::vector<std::string> Tops;
    const std::string Drawing = KvXlsxPart(Xlsx, "xl/drawings/drawing1.xml");
    const std::regex From("<xdr:from>.*?<xdr:row>(\\d+)</xdr:row><xdr:rowOff>(-?\\d+)</xdr:rowOff>");
    for (auto It = std::sregex_iterator(Drawing.begin(), Drawing.end(), From); It != std::sregex_iterator();
         ++It)
        Tops.push_back((*It)[1].str() + "/" + (*It)[2].str());
    return Tops;
}

// The report template filled from ten report lines, as LibreOffice's .xlsx
// shows it: the name, the chart series and the total grow to the output
// rows; the note moves to B15 and the chart, anchored at the top of row 8,
// nine rows down (drawing rows count from 0).
inline void KvExpectFilledReport(const std::string& Xlsx) {
    EXPECT_EQ(KvMatches(KvXlsxPart(Xlsx, "xl/workbook.xml"), "name=\"Data\"[^>]*>([^<]*)<"),
              std::vector<std::string>{"Sheet1!$A$5:$D$15"});
    EXPECT_EQ(KvMatches(KvXlsxPart(Xlsx, "xl/charts/chart1.xml"), "<c:val>.*?<c:f>([^<]*)</c:f>"),
              std::vector<std::string>{"Sheet1!$C$5:$C$15"});
    const std::string Sheet = KvXlsxPart(Xlsx, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(KvMatches(Sheet, "<c r=\"C15\"[^>]*><f[^>]*>([^<]*)</f>"),
              std::vector<std::string>{"SUM(C5:C14)"});
    EXPECT_EQ(KvMatches(Sheet, "<c r=\"D14\"[^>]*><f[^>]*>([^<]*)</f>"), std::vector<std::string>{"C14*2"});
    const std::string Comments = KvXlsxPart(Xlsx, "xl/comments1.xml");
    EXPECT_EQ(KvMatches(Comments, "<comment ref=\"([A-Z0-9]+)\""), std::vector<std::string>{"B15"});
    EXPECT_NE(Comments.find("keep me"), std::string::npos) << Comments;
    EXPECT_EQ(Comments.find("report"), std::string::npos) << Comments; // the script note is gone
    EXPECT_EQ(KvDrawingTops(Xlsx), std::vector<std::string>{"16/0"});
}

// The filled report's sheet as CSV lines: headings, the ten rows, the total.
inline void KvExpectFilledReportRows(const std::vector<std::string>& Rows) {
    ASSERT_GE(Rows.size(), 15u);
    EXPECT_EQ(Rows[3], "Item,Customer,Amount,Double,");
    EXPECT_EQ(Rows[4], "Item 01,Cust01,10.5,21,");
    EXPECT_EQ(Rows[13], "Item 10,Cust10,100.5,201,");
    EXPECT_EQ(Rows[14], "Total,,555,,");
}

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

#include "tests/support/TestSupport.h"

// A new office on a machine that runs many tests at once may take far
// longer than the layer's 30 seconds to accept its connection.
inline constexpr std::chrono::seconds KvOfficeConnectLimit{240};

// Runs soffice --convert-to Format for Files into OutFolder with the
// profile <ProfileFolder>/convert; true when every output exists.
inline bool KvConvertWith(const std::string& ProfileFolder, const std::string& Format,
                          const std::vector<std::string>& Files, const std::string& OutFolder) {
    std::vector<std::string> Args = {"-env:UserInstallation=file://" + ProfileFolder + "/convert",
                                     "--headless", "--norestore", "--convert-to", Format, "--outdir",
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
        const KvRunResult Run = KvRun("/usr/bin/python3", {KvSourceFolder() + "/tests/calc/data/make_xlsx.py",
                                                           JsonPath, Xlsx});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        Made.push_back(Xlsx);
    }
    ASSERT_TRUE(KvConvertWith(Folder, "xls", Made, Folder));
}

// One part of an .xlsx (e.g. "xl/workbook.xml") as text.
inline std::string KvXlsxPart(const std::string& Xlsx, const std::string& Part) {
    return KvRun("unzip", {"-p", Xlsx, Part}).Out;
}

// Every match of Pattern's first group in Text, in order.
inline std::vector<std::string> KvMatches(const std::string& Text, const std::string& Pattern) {
    std::vector<std::string> Found;
    const std::regex Expression(Pattern);
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Expression); It != std::sregex_iterator(); ++It)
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

// The troubleshooting tables of the administrator's guide against the codes
// the code itself defines: every code a job can be given is explained, and
// no code is explained that none of the sources defines. The codes are read
// from the sources as they stand, so a code added anywhere shows up here.
//
// The code families: the engine's own errors and warnings (Err..., Warn...),
// the results of the scripting library (LUADLL_...) and of the PCL kit
// (PclKit..., int32_t), which become the job's code as they are, and the
// results of the signing library (SignErr...), which the engine adds to
// its signing base (ErrSignBase).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Code -> the names that define it, from every source outside the tests
// and benchmarks.
std::map<int, std::set<std::string>> DefinedCodes() {
    namespace fs = std::filesystem;
    const std::regex Definition(
        R"(constexpr (int|int32_t) ((Err|Warn)\w+|LUADLL_\w+|PclKit\w+|SignErr\w+) = (-?[0-9]+);)");
    std::map<std::string, int> Values;
    const fs::path Root = KvSourceFolder();
    for (auto It = fs::recursive_directory_iterator(Root); It != fs::recursive_directory_iterator(); ++It) {
        const std::string Rel = fs::relative(It->path(), Root).string();
        if (It->is_directory() &&
            (Rel == "tests" || Rel == "bench" || Rel.starts_with("build") || Rel == ".git")) {
            It.disable_recursion_pending();
            continue;
        }
        const std::string Ext = It->path().extension().string();
        if (!It->is_regular_file() || (Ext != ".h" && Ext != ".cpp"))
            continue;
        const std::string Text = KvReadAll(It->path().string());
        for (std::sregex_iterator M(Text.begin(), Text.end(), Definition), End; M != End; ++M) {
            const std::string Name = (*M)[2];
            // The PCL kit's results are 32-bit values; its other numbers are not.
            if (Name.starts_with("PclKit") && (*M)[1] != "int32_t")
                continue;
            Values[Name] = std::stoi((*M)[4]);
        }
    }
    EXPECT_TRUE(Values.count("ErrSignBase")) << "the signing base is defined";
    const int SignBase = Values["ErrSignBase"];
    std::map<int, std::set<std::string>> Codes;
    for (const auto& [Name, Value] : Values) {
        // Success is no code, and a base is added to, never written itself.
        if (Value == 0 || Name.ends_with("Base"))
            continue;
        Codes[Name.starts_with("SignErr") ? SignBase + Value : Value].insert(Name);
    }
    return Codes;
}

// The codes the guide's troubleshooting section explains: the first column
// of its tables, "8, 36, 46", "201-205" or "-64".
std::set<int> ExplainedCodes() {
    const std::string Guide = KvReadAll(KvSourceFolder() + "/doc/guide.md");
    const size_t Start = Guide.find("## 15. Troubleshooting by error code");
    EXPECT_NE(Start, std::string::npos);
    const std::string Section = Guide.substr(Start);
    const std::regex Row(R"(\n\| *(-?[0-9][-0-9, ]*) *\|)");
    const std::regex Item(R"((-?[0-9]+)(-([0-9]+))?)");
    std::set<int> Codes;
    for (std::sregex_iterator M(Section.begin(), Section.end(), Row), End; M != End; ++M) {
        const std::string Cell = (*M)[1];
        for (std::sregex_iterator I(Cell.begin(), Cell.end(), Item); I != End; ++I) {
            const int First = std::stoi((*I)[1]);
            const int Last = (*I)[3].matched ? std::stoi((*I)[3]) : First;
            for (int Code = First; Code <= Last; ++Code)
                Codes.insert(Code);
        }
    }
    return Codes;
}

} // namespace

TEST(JobCodes, TheGuideExplainsEveryCodeTheSourcesDefine) {
    const std::map<int, std::set<std::string>> Defined = DefinedCodes();
    const std::set<int> Explained = ExplainedCodes();
    // The families were found at all: the receive codes, the input refused,
    // the PCL kit's printer languages, the signing results.
    for (const int Code : {9992, 9980, 9981, 6, 702})
        EXPECT_TRUE(Defined.count(Code)) << Code;

    for (const auto& [Code, Names] : Defined) {
        std::string Those;
        for (const std::string& Name : Names)
            Those += " " + Name;
        EXPECT_TRUE(Explained.count(Code))
            << "code " << Code << " (" << Those << " ) is missing from section 15 of doc/guide.md";
    }
    for (const int Code : Explained)
        EXPECT_TRUE(Defined.count(Code))
            << "doc/guide.md explains code " << Code << ", which no source defines";
}

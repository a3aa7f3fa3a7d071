// The script reference (doc/scripting.md) against the names the scripting
// code itself gives the scripts: the Job fields the engine hands over, the
// Message fields it takes back, the Page fields, the event functions, the
// globals and the sheet tables. The names are read from the sources as they
// stand, so a field or function added there and not described fails here,
// and so does a name the reference lists that the code does not give, or an
// item of the job and sheet scripts without an example.

#include <gtest/gtest.h>

#include <regex>
#include <map>
#include <set>
#include <string>

#include "tests/scripting/ScriptReferenceDoc.h"
#include "tests/support/TestSupport.h"

namespace {

// Every word written inside `...` in the reference.
std::set<std::string> ReferenceWords() {
    const std::string Doc = KvReadAll(KvSourceFolder() + "/doc/scripting.md");
    const std::regex Span("`([^`]*)`"), Word("[A-Za-z_][A-Za-z0-9_]*");
    std::set<std::string> Words;
    for (std::sregex_iterator S(Doc.begin(), Doc.end(), Span), End; S != End; ++S) {
        const std::string Text = (*S)[1];
        for (std::sregex_iterator W(Text.begin(), Text.end(), Word); W != End; ++W)
            Words.insert(W->str());
    }
    return Words;
}

struct NameSource {
    const char* File;  // below the checkout
    const char* Where; // a pattern whose first group holds names in double quotes
    const char* What;
};

// The lists of names the scripts see, where the code keeps them.
const NameSource Sources[] = {
    {"jobs/JdescWrite_params.cpp", R"re(Add\(List, ("[a-z0-9]+"))re", "Job field"},
    {"scripting/LuaJobBase.cpp", R"re(NumericKeys\[\] = \{([^}]*)\})re", "Job field"},
    {"scripting/LuaJobBase.cpp", R"re(constexpr std::string_view Key\w+ = ("[a-z]+");)re", "Job field"},
    {"scripting/LuaJobBase.cpp", R"re(\{("\w+"), LuaHost)re", "global function"},
    {"scripting/LuaTableMessage.cpp", R"re(\{("[a-z0-9]+"), ')re", "Message field"},
    {"scripting/FmtStreamLua.cpp", R"re(LuaRawSetField\(L, Page, ("\w+")\))re", "Page field"},
    {"scripting/FmtStreamLua.cpp", R"re(\{("\w+"), (LastPage|FLoadedPage|PageLines|LineColumns)\(?)re",
     "Page field"},
    {"scripting/LuaTablePDFEvents.cpp", R"re(Names\[\] = \{([^}]*)\})re", "job script event"},
    {"scripting/LuaPDF.cpp", R"re(\{("\w+"), (RunKorvelTest|LuaHost))re", "job script function"},
    {"scripting/LuaPDF.cpp", R"re(SetKorvelField\(("\w+")\))re", "Korvel field"},
    {"scripting/LuaPDF.cpp", R"re(Bind\(L, ("\w+"))re", "job script table"},
    {"scripting/LuaTableEvents.cpp", R"re(Names\[\] = \{([^}]*)\})re", "sheet script event"},
    {"scripting/LuaTableEvents.cpp", R"re(WritePrefix = ("\w+"))re", "sheet script event"},
    {"scripting/LuaJobSheet.cpp", R"re(LuaSetGlobalRaw\(L, ("\w+")\))re", "sheet script function"},
    {"scripting/LuaJobSheet.cpp", R"re(Bind\(L, ("\w+"))re", "sheet script table"},
    {"scripting/LuaJobSheet.cpp", R"re(LuaRawSetField\(L, Sheet, ("\w+")\))re", "Sheet field"},
    {"scripting/LuaJobSheet.cpp", R"re(StoreTable\(L, [^;]*, ("\w+")\);)re", "sheet script table"},
};

// Every name of Sources, found where the code keeps it.
std::set<std::string> CodeNames() {
    std::set<std::string> Names;
    const std::regex Quoted("\"(\\w+)\"");
    for (const NameSource& Source : Sources) {
        const std::string Code = KvReadAll(KvSourceFolder() + "/" + Source.File);
        const std::regex Where(Source.Where);
        for (std::sregex_iterator M(Code.begin(), Code.end(), Where), End; M != End; ++M) {
            const std::string List = (*M)[1];
            for (std::sregex_iterator N(List.begin(), List.end(), Quoted); N != End; ++N)
                Names.insert((*N)[1]);
        }
    }
    return Names;
}

// The tables whose every item has an example, and how an example reaches
// the item: a field through its table, a function by its call.
const std::map<std::string, std::string> TablesWithExamples = {
    {"Job script / Event", "Event."}, {"Job script / Job", "job."},        {"Job script / Page", "page."},
    {"Job script / Functions", ""},   {"Sheet scripts / Event", "Event."}, {"Sheet scripts / Functions", ""},
};

} // namespace

TEST(ScriptReference, EveryNameTheScriptsSeeIsDescribed) {
    const std::set<std::string> Described = ReferenceWords();
    const std::regex Quoted("\"(\\w+)\"");
    for (const NameSource& Source : Sources) {
        SCOPED_TRACE(std::string(Source.File) + ": " + Source.Where);
        const std::string Code = KvReadAll(KvSourceFolder() + "/" + Source.File);
        const std::regex Where(Source.Where);
        bool Found = false;
        for (std::sregex_iterator M(Code.begin(), Code.end(), Where), End; M != End; ++M) {
            const std::string Names = (*M)[1];
            for (std::sregex_iterator N(Names.begin(), Names.end(), Quoted); N != End; ++N) {
                Found = true;
                EXPECT_TRUE(Described.count((*N)[1]))
                    << Source.What << " " << (*N)[1] << " is missing from doc/scripting.md";
            }
        }
        EXPECT_TRUE(Found) << "the list was not found where the code kept it";
    }
}

TEST(ScriptReference, EveryListedNameIsOneTheCodeGives) {
    const std::set<std::string> Known = CodeNames();
    const std::regex Word("[A-Za-z_][A-Za-z0-9_]*");
    size_t Rows = 0;
    for (const TReferenceRow& Row : ReadScriptReference()) {
        ++Rows;
        for (const std::string& Name : Row.Names)
            for (std::sregex_iterator W(Name.begin(), Name.end(), Word), End; W != End; ++W)
                EXPECT_TRUE(Known.count(W->str()))
                    << "doc/scripting.md:" << Row.Line << " (" << Row.Table << ") lists " << Name
                    << ", which the scripting code does not give the scripts";
    }
    EXPECT_GT(Rows, 0u) << "no table rows were read from doc/scripting.md";
}

TEST(ScriptReference, EveryItemOfTheJobAndSheetScriptsHasAnExample) {
    std::set<std::string> Seen;
    for (const TReferenceRow& Row : ReadScriptReference()) {
        const auto Table = TablesWithExamples.find(Row.Table);
        if (Table == TablesWithExamples.end())
            continue;
        Seen.insert(Row.Table);
        SCOPED_TRACE("doc/scripting.md:" + std::to_string(Row.Line) + " (" + Row.Table + ")");
        ASSERT_EQ(Row.Names.size(), 1u) << "a row names one item";
        EXPECT_TRUE(Row.HasExample) << Row.Names[0] << " has no example (`CODE` → `PRINTS`)";
        // The item itself, not one whose name starts with it; OnWrite<location>
        // is used with a location.
        const std::string Use = Table->second + Row.Names[0];
        const std::string End = Row.Names[0] == "OnWrite" ? "" : "(?![A-Za-z0-9_])";
        EXPECT_TRUE(
            std::regex_search(Row.Code, std::regex(std::regex_replace(Use, std::regex("\\."), "\\.") + End)))
            << "the example of " << Row.Names[0] << " does not use " << Use;
    }
    for (const auto& [Table, Use] : TablesWithExamples)
        EXPECT_TRUE(Seen.count(Table)) << "doc/scripting.md has no table " << Table;
}

// The sheet script's examples, each after the definition the reference puts
// before them, run by korvel-tool sheet over the guide's statement report
// made into a stream as the guide makes it.
TEST(ScriptReference, SheetExamplesWriteWhatTheReferenceSays) {
    KvTempDir Dir;
    const KvRunResult Stream = KvRunTool({"stream", "scs", WriteStatementsScs(Dir), Dir.Path("st")});
    ASSERT_EQ(Stream.Status, 0) << Stream.Out << Stream.Err;
    const std::string Before =
        "Column.A = {pos = 11, len = 6}\nColumn.Source.fromline = 2\nColumn.Source.toline = 2\n";
    size_t Run = 0;
    for (const char* Table : {"Sheet scripts / Event", "Sheet scripts / Functions"})
        for (const TReferenceRow& Row : ReferenceTable(Table)) {
            if (!Row.HasExample)
                continue;
            SCOPED_TRACE("doc/scripting.md:" + std::to_string(Row.Line) + " " + Row.Names.front() + ": " +
                         Row.Code);
            ++Run;
            const std::string Script = Dir.Write("sheet.lua", Before + Row.Code + "\n");
            const KvRunResult Sheet = KvRunTool({"sheet", Script, Dir.Path("st")});
            // A script that stops says so on standard error, after what it wrote, and ends with 1.
            EXPECT_EQ(Sheet.Status, Row.Prints.find("error ") == std::string::npos ? 0 : 1) << Sheet.Err;
            std::string Written;
            for (const std::string& Line : KvSplitLines(Sheet.Out + Sheet.Err))
                Written += (Written.empty() ? "" : " / ") + Line;
            EXPECT_EQ(Written, Row.Prints);
        }
    EXPECT_GT(Run, 0u);
}

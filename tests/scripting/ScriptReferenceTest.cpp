// The script reference (doc/scripting.md) against the names the scripting
// code itself gives the scripts: the Job fields the engine hands over, the
// Message fields it takes back, the Page fields, the event functions, the
// globals and the sheet tables. The names are read from the sources as they
// stand, so a field or function added there and not described fails here.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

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

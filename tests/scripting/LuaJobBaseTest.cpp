// The job context: its sorted parameter list, the read-only Job table and
// strtrim.
#include <gtest/gtest.h>

#include "tests/scripting/ScriptTestSupport.h"

namespace {

TEST(LuaJobBase, ParametersAreSortedWithoutRegardToCaseAndKeptOnce) {
    char* Vector[] = {const_cast<char*>("b=2"), const_cast<char*>("A=1"), const_cast<char*>("a=1"),
                      const_cast<char*>("k=2"), const_cast<char*>("K=1"), nullptr};
    // LuaParamText ends every entry with CRLF, the last one included, and gives an empty string
    // for a null vector. Here the five entries come back ordered without regard to case, and both
    // A/a and K/k are kept.
    EXPECT_EQ(LuaParamText(Vector), "A=1\r\na=1\r\nb=2\r\nK=1\r\nk=2\r\n");
    EXPECT_EQ(LuaParamText(nullptr), "");
    TLuaJobBase Job;
    // The appended text is split at a lone CR and at a lone LF as well as at CRLF, so it adds
    // three more entries after k=2.
    Job.SetParams(LuaParamText(Vector) + "Queue=x=y\rnoequals\ninpdatafile=/q/J1.lix");
    // SetParams drops 'a=1' as a copy of 'A=1', while 'K=1' and 'k=2' differ in value and both
    // stay. Case is still ignored in the order, so 'inpdatafile' falls between 'b' and 'K' and
    // 'noequals' falls before 'Queue'.
    EXPECT_EQ(Job.Params(), (std::vector<std::string>{"A=1", "b=2", "inpdatafile=/q/J1.lix", "K=1", "k=2",
                                                      "noequals", "Queue=x=y"}));
    // The name is matched without case, and the value is everything after the first '=', so 'x=y'
    // comes back whole.
    EXPECT_EQ(Job.ParamValue("queue"), "x=y");
    // With both K=1 and k=2 present, the first one in sorted order gives the answer.
    EXPECT_EQ(Job.ParamValue("k"), "1");
    EXPECT_EQ(Job.ParamValue("missing"), "");
    EXPECT_EQ(Job.InpDataFile(), "/q/J1.lix");
}

TEST(LuaJobBase, TheJobTableShowsTheParametersReadOnly) {
    TScriptState S("queue=PRT01\r\nPAGECOUNT=12\r\nMacro=abc\r\nafterfunction=x\r\nempty=\r\na=b=c\r\n"
                   "noequals\r\ncloned=-3\r\nprintcopies=+4\r\nk=1\r\nk=2\r\n");
    lua_State* L = S.Lua.L();
    // BuildJobTable keeps the table under JobRef in the registry. The test fetches it and makes it
    // the global Job, inside Protected, whose result must be Ok.
    ASSERT_EQ(S.Lua.Protected([&] {
        S.Job.BuildJobTable(L);
        LuaGetRef(L, S.Job.JobRef());
        lua_setglobal(L, "Job");
    }),
              TTabrixResult::Ok);
    ASSERT_EQ(
        S.Run("print(Job.queue, type(Job.pagecount), Job.pagecount, Job.macro, Job.afterfunction, Job.n)\n"
              "print(Job.empty == '', Job.a, Job[''] == '', Job.cloned, Job.printcopies, Job.k)\n"
              "print(math.type(Job.pagecount), tostring(Job.pagecount))"),
        TTabrixResult::Ok)
        << S.Error();
    // print joins its values with nothing between them. Comparisons print as 'cannot-print', '+4'
    // reads as 4, and Job.k holds the later value 2 where ParamValue gave the first. PAGECOUNT is
    // found under lower case as an integer.
    EXPECT_EQ(S.Printed(), "PRT01number120nil11\r\ncannot-printb=ccannot-print-342\r\ninteger12");
    EXPECT_EQ(S.Run("local x = Job.queue\nJob.queue = 'x'"), TTabrixResult::RunError);
    EXPECT_EQ(S.Error(), "Attempt to change a read-only table\r\nProgram stopped at line: 2");
    EXPECT_EQ(S.Run("Job.new = 1"), TTabrixResult::RunError);
}

TEST(LuaJobBase, StrtrimTrimsStringsAndNumbers) {
    TScriptState S;
    ASSERT_EQ(S.Run("print('[' .. strtrim('  a b \\t ') .. ']', strtrim(12), type(strtrim(12)))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "[a b]12string");
    for (const char* Call : {"strtrim()", "strtrim({})"}) {
        SCOPED_TRACE(Call);
        EXPECT_EQ(S.Run(Call), TTabrixResult::RunError);
        // rfind with a start of 0 checks that the error text begins with this message.
        EXPECT_EQ(S.Error().rfind("bad argument #1 to `strtrim' (string expected)", 0), 0u) << S.Error();
    }
}

} // namespace

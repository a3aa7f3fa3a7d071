// The pattern functions of job and sheet scripts (find, match, gmatch,
// gsub): every case gives what the interpreter's own string library gives
// for it, results and errors alike, and a match that backtracks without end
// stops at the script's time limit or at a stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/scripting/ScriptTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Each case is one call; its result is the types and values it returned, or
// the error it raised (without the position the base library puts before
// it). Subjects and patterns cover every kind of item of a pattern: the
// classes and their complements, sets with ranges, classes and "]" in them,
// the four repetitions, anchors, captures and position captures, back
// references, %b and %f, and the damaged patterns with their errors.
constexpr const char* Cases = R"lua(
local results = {}
local function show(ok, ...)
  if not ok then
    local message = tostring((...))
    local cut = string.find(message, ": ", 1, true)
    if cut and string.find(string.sub(message, 1, cut), ":%d+:") then message = string.sub(message, cut + 2) end
    return "error: " .. message
  end
  local out = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    out[#out + 1] = math.type(v) or type(v)
    out[#out + 1] = tostring(v)
  end
  return table.concat(out, " ")
end
local function case(name, f, ...) results[#results + 1] = name .. " => " .. show(pcall(f, ...)) end
local function all(s, p, init)
  local out = {}
  for a, b, c in string.gmatch(s, p, init) do out[#out + 1] = tostring(a) .. "," .. tostring(b) .. "," .. tostring(c) end
  return table.concat(out, ";")
end

local find, match, gsub = string.find, string.match, string.gsub
case("plain text", find, "hello world", "o w")
case("plain flag", find, "a.b(c", ".b(", 1, true)
case("empty pattern", find, "hello", "")
case("empty pattern past the end", find, "hello", "", 10)
case("empty pattern at the end", find, "hello", "", 6)
case("negative start", find, "hello", "l", -2)
case("start before the beginning", find, "hello", "h", -10)
case("number subject", find, 12345, 34)
case("longest run", find, "hello", "l+")
case("anchored", find, "hello", "^h")
case("anchored elsewhere", find, "hello", "^e")
case("end anchor", find, "hello", "o$")
case("dollar inside", find, "a$b", "$b")
case("captures", find, "key = value", "(%w+)%s*=%s*(%w+)")
case("escaped parenthesis", find, "THE (quick) fox", "%((%a+)%)")
case("balanced", find, "x [[a] b] y", "%b[]")
case("frontier", find, "THE (quick) fox", "%f[%a]%a+", 5)
case("frontier at the end", find, "word", "%f[%z]")
case("position captures", find, "hello", "()ll()")
case("back reference", find, "abcabc x", "(abc)%1")
case("back reference fails", find, "abcabd", "(ab.)%1")
case("shortest run", find, "aaab", "a-b")
case("shortest run of nothing", find, "xb", "a-b")
case("optional", find, "x = 10", "%d?%d")
case("optional taken back", find, "ab", "a?ab")
case("bracket first", find, "x]y", "[]]")
case("dash at the end of a set", find, "a-b", "[b-]")
case("complemented range", find, "abz", "[^a-y]")
case("class in a set", find, "ab1", "[%d]")
case("complemented classes", match, "a1 B2;", "%A+")
case("non-space", match, "  x y", "%S+")
case("upper", match, "abCD", "%u+")
case("hex digits at the end", match, "0x1F", "%x+$")
case("punctuation", match, "a.b,c", "%p")
case("control", match, "a\tb", "%c")
case("letters and digits", match, "__ab12__", "%w+")
case("printable", match, "  ab ", "%g+")
case("lower", match, "ABcdE", "%l+")
case("any", match, "abc", ".-c")
case("embedded zero", find, "a\0b", "%z")
case("zero in a pattern", find, "a\0b", "\0b")
case("high bytes", match, "caf\233!", "[\200-\255]")
case("trim", match, "  trim me  ", "^%s*(.-)%s*$")
case("date", match, "2024-01-02", "(%d+)-(%d+)-(%d+)")
case("whole match", match, "abc", "b")
case("no match", match, "abc", "x")
case("match from the end", match, "abcb", "b", -1)
case("match past the end", match, "abc", "b", 100)
case("nested captures", match, "abcd", "((a)(b(c)))")
case("greedy then back", match, "aaa", "(a*)(a)")
case("malformed end", find, "x", "%")
case("missing bracket", find, "x", "[a")
case("missing bracket after caret", find, "x", "[^")
case("unfinished capture", find, "x", "(x")
case("invalid pattern capture", find, "x", "x)")
case("invalid capture index", find, "x", "%1")
case("back reference to an open capture", find, "xx", "(x%1)")
case("balance without arguments", find, "x", "%b")
case("frontier without a set", find, "x", "%fx")
case("too many captures", find, string.rep("x", 40), string.rep("(x)", 33))
case("too complex", find, string.rep("a", 300), string.rep("a?", 300))

case("replace", gsub, "hello world", "o", "0")
case("replace capture", gsub, "hello world", "(o)", "[%1]")
case("replace empty matches", gsub, "hello", "", "-")
case("whole match twice", gsub, "abc", "%w", "%0%0")
case("percent", gsub, "abc", "%w", "%%")
case("first capture without captures", gsub, "abc", "%w", "<%1>")
case("missing capture", gsub, "abc", "%w", "%2")
case("lone percent", gsub, "abc", "b", "%")
case("bad escape", gsub, "abc", "b", "%x")
case("table", gsub, "hello world", "%w+", {hello = "HI", world = false})
case("function", gsub, "hello world", "%w+", string.upper)
case("function keeps", gsub, "abc", "%w", function(c) if c == "b" then return nil end return c .. c end)
case("function number", gsub, "abc", "%w", function() return 7 end)
case("function table", gsub, "abc", "%w", function() return {} end)
case("function captures", gsub, "k1=v1, k2=v2", "(%w+)=(%w+)", function(k, v) return v .. "=" .. k end)
case("limit", gsub, "aaa", "a", "b", 2)
case("zero limit", gsub, "aaa", "a", "b", 0)
case("anchored replace", gsub, "aaa", "^a", "b")
case("position capture", gsub, "abc", "()", "%1")
case("number replacement", gsub, "abc", "b", 5)
case("bad replacement", gsub, "abc", "b")
case("no change", gsub, "abc", "x", "y")

case("words", all, "one two  three", "%a+")
case("pairs", all, "k1=v1, k2=v2", "(%w+)=(%w+)")
case("empty matches", all, "abc", "")
case("empty after a match", all, "abc", "a*")
case("iteration start", all, "hello", "l", 4)
case("iteration start from the end", all, "hello", "l", -2)
case("iteration start past the end", all, "hello", "l", 10)
case("caret is a letter", all, "^a^a", "^a")
case("positions", all, "abc", "()(.)")
case("method call", function() return ("x-y"):gsub("-", "+") end)
return results
)lua";

// The results of the cases, by name.
std::map<std::string, std::string> ResultsOf(lua_State* L) {
    // Expects the results table the chunk returned on top of the stack and leaves the stack
    // without it. Each entry is split at its first " => ". For example, "plain text => integer 5
    // integer 7" gives the key "plain text" and the value "integer 5 integer 7". A later entry
    // with the same name replaces an earlier one in the map.
    std::map<std::string, std::string> Results;
    // The number of entries, one for each case the chunk recorded.
    const lua_Integer Count = luaL_len(L, -1);
    for (lua_Integer I = 1; I <= Count; ++I) {
        // Pushes entry I, so the table sits at -2 until the pop below puts it back at -1 for the
        // next entry.
        lua_geti(L, -1, I);
        const std::string Line = lua_tostring(L, -1);
        const size_t Arrow = Line.find(" => ");
        // Adding 4 skips the separator " => " itself, so the value starts at the first type name
        // or at "error:".
        Results[Line.substr(0, Arrow)] = Line.substr(Arrow + 4);
        lua_pop(L, 1);
    }
    // Pops the results table, so the stack is as it was before the chunk's result was pushed.
    lua_pop(L, 1);
    return Results;
}

// A stock state with every standard library opened runs the same chunk first, and its results are
// what each restricted state must give. The job state and the sheet state then each run the chunk,
// and every named result must match exactly, errors included.
TEST(LuaPatterns, EveryCaseGivesWhatTheInterpretersLibraryGives) {
    lua_State* Plain = luaL_newstate();
    luaL_openlibs(Plain);
    // luaL_dostring leaves the chunk's one returned table on the stack for ResultsOf; on failure
    // it leaves the error message there instead.
    ASSERT_EQ(luaL_dostring(Plain, Cases), LUA_OK) << lua_tostring(Plain, -1);
    const auto Expected = ResultsOf(Plain);
    lua_close(Plain);
    // Guards against a comparison that passes because almost nothing was compared: the chunk
    // records well over ninety cases.
    ASSERT_GT(Expected.size(), 90u);

    // Runs once for each kind of state, and the trace names which one a failure belongs to.
    for (const TLuaLibraries Libraries : {TLuaLibraries::Job, TLuaLibraries::Sheet}) {
        SCOPED_TRACE(Libraries == TLuaLibraries::Job ? "job script" : "sheet script");
        TScriptState S({}, Libraries);
        int Code = LUA_OK;
        std::map<std::string, std::string> Got;
        // The load and the call run inside Protected, so a C++ exception or Lua error outside the
        // chunk shows up as a result other than Ok, with its text. A load failure is raised with
        // lua_error for the same reason. Mode "t" loads the chunk as text only.
        ASSERT_EQ(S.Lua.Protected([&] {
            if (luaL_loadbufferx(S.Lua.L(), Cases, std::char_traits<char>::length(Cases), "=cases", "t") !=
                LUA_OK)
                lua_error(S.Lua.L());
            // Zero arguments and one result, the results table. Code is kept apart from
            // Protected's result, so an error inside the chunk itself is reported with its own
            // message.
            Code = lua_pcall(S.Lua.L(), 0, 1, 0);
            if (Code == LUA_OK)
                Got = ResultsOf(S.Lua.L());
        }),
                  TTabrixResult::Ok)
            << S.Lua.FailureText();
        ASSERT_EQ(Code, LUA_OK) << lua_tostring(S.Lua.L(), -1);
        for (const auto& [Name, Result] : Expected)
            EXPECT_EQ(Got[Name], Result) << Name;
    }
}

// Bounds for one test: a time limit, restored after.
struct TTimeLimit {
    // Saved is read before the constructor body runs, so only the time changes and the memory
    // bound in force stays as it was.
    TLuaBounds Saved = LuaBoundsInForce();
    explicit TTimeLimit(std::chrono::milliseconds Time) { LuaSetBounds({Time, Saved.Memory}); }
    ~TTimeLimit() {
        // Both bounds go back to what they were. Clearing the stop request keeps a stop sent
        // during one test from ending scripts in later ones.
        LuaSetBounds(Saved);
        LuaRequestStop(false);
    }
};

// Matches whose backtracking takes longer than any script may run: 30 or
// more letters "a" against ten or more shortest runs and a "b" they lack.
constexpr const char* Backtracking[] = {
    "string.find(string.rep('a', 30), string.rep('(.-)', 10) .. 'b')",
    "string.match(string.rep('a', 40), string.rep('.-', 14) .. 'b')",
    "for x in string.gmatch(string.rep('a', 40), string.rep('(.-)', 12) .. 'b') do end",
    "string.gsub(string.rep('a', 40), string.rep('a*', 12) .. 'b', '')",
    "strfind(strrep('a', 40), strrep('(.-)', 12) .. 'b')",
};

// Each script runs in a fresh state under a 300 ms limit. The run must fail with the time bound as
// its cause, and the message must give the limit as "0.3 seconds". The last script reaches the
// matcher through strfind and strrep instead of the string table.
TEST(LuaPatterns, ABacktrackingMatchStopsAtTheTimeLimit) {
    TTimeLimit Limit(std::chrono::milliseconds(300));
    for (const char* Script : Backtracking) {
        SCOPED_TRACE(Script);
        TScriptState S;
        EXPECT_EQ(S.Run(Script), TTabrixResult::RunError);
        EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
        EXPECT_NE(S.Error().find("time limit of 0.3 seconds"), std::string::npos) << S.Error();
    }
}

// The limit of 600000 ms is ten minutes, far longer than the test waits, so only the stop request
// can end the match. The script calls started() before the backtracking find. The run must report
// the Stop bound and carry the stopped-script text.
TEST(LuaPatterns, ABacktrackingMatchStopsAtAStopRequest) {
    TTimeLimit Limit(std::chrono::milliseconds(600000));
    TScriptState S;
    EXPECT_EQ(S.RunStoppedOnceStarted(std::string("started() ") + Backtracking[0]), TTabrixResult::RunError);
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Stop);
    EXPECT_NE(S.Error().find(TextScriptStopped), std::string::npos) << S.Error();
}

} // namespace

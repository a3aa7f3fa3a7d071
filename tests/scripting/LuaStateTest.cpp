// The library's interpreter: Lua 5.4 running scripts written for Lua 4.0
// (print, the error handler and its codes, text-only loading, Lua 4's
// library and for loops, tags seen through proxies, sockets).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvTcp.h"
#include "platform/KvTcpClient.h"
#include "platform/KvUsage.h"
#include "scripting/Lua4Compat.h"
#include "scripting/LuaHandles.h"
#include "scripting/LuaTags.h"
#include "settings/TextLines.h"
#include "tests/scripting/ScriptTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

struct TNumberCase {
    double Value;
    const char* Text;
};

TEST(LuaState, NumbersAreShownWithFifteenDigits) {
    const TNumberCase Cases[] = {
        {0, "0"},
        {12, "12"},
        {10.0 / 2, "5"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345, "123456789012345"},
        {0.00001, "0.00001"},
        {0.000001, "1E-0006"},
        {1e15, "1E+0015"},
        {-1.5e20, "-1.5E+0020"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(LuaNumberText(C.Value), C.Text) << C.Value;
}

TEST(LuaState, WholeNumbersReachScriptsAsIntegers) {
    TScriptState S;
    lua_State* L = S.Lua.L();
    for (const double Value : {12.0, -3.0, 2.5, 1e300}) {
        LuaPushNumber(L, Value);
        lua_setglobal(L, "value");
        ASSERT_EQ(S.Run("print(math.type(value), ' ', tostring(value))"), TTabrixResult::Ok) << S.Error();
        EXPECT_EQ(S.Printed(), (Value == 12    ? "integer12"
                                : Value == -3  ? "integer-3"
                                : Value == 2.5 ? "float2.5"
                                               : "float1e+300"));
    }
}

TEST(LuaState, PrintJoinsItsArgumentsIntoOneLine) {
    TScriptState S;
    ASSERT_EQ(S.Run("print(1, 'a ', nil, {})"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(S.Printed(), "1anilcannot-print");
    // An empty first line leaves the text empty; later lines follow CR LF.
    ASSERT_EQ(S.Run("print('') print(' x ', 10 / 2, true) print(1e20, -0.25)"), TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "x5cannot-print\r\n1E+0020-0.25");
}

TEST(LuaState, FailuresGiveLua4CodesAndTheHandlersText) {
    TScriptState S;
    // A syntax error: the message alone.
    EXPECT_EQ(S.Run("x = = 1"), TTabrixResult::SyntaxError);
    EXPECT_NE(S.Error().find("unexpected symbol near '='"), std::string::npos) << S.Error();
    EXPECT_EQ(S.Error().find("executing line"), std::string::npos) << S.Error();
    // A run-time error in a script function: its line and the chunk.
    EXPECT_EQ(S.Run("local t\nlocal x = t.field"), TTabrixResult::RunError);
    EXPECT_NE(S.Error().find("attempt to index a nil value"), std::string::npos) << S.Error();
    EXPECT_NE(S.Error().find("\r\nexecuting line: 2\r\nof test"), std::string::npos) << S.Error();
    // A missing file is a file error.
    EXPECT_EQ(S.Lua.DoFile("/nonexistent/KorvelScript.lua"), TTabrixResult::FileError);
}

TEST(LuaState, PrecompiledChunksAreRefused) {
    KvTempDir Dir;
    TScriptState S;
    ASSERT_EQ(S.Run("local f = io.open('" + Dir.Path("chunk.luac") +
                    "', 'wb') f:write(string.dump(function() return 1 end)) f:close()"),
              TTabrixResult::Ok)
        << S.Error();
    // Every loader: the library's own, load, loadfile, dofile, require.
    EXPECT_EQ(S.Lua.DoFile(Dir.Path("chunk.luac")), TTabrixResult::SyntaxError);
    EXPECT_NE(S.Error().find("attempt to load a binary chunk"), std::string::npos) << S.Error();
    ASSERT_EQ(S.Run("local code = string.dump(function() return 1 end)\n"
                    "print(load(code), load(code, 'c', 'b'), loadfile('" +
                    Dir.Path("chunk.luac") +
                    "'))\n"
                    "print(pcall(dofile, '" +
                    Dir.Path("chunk.luac") +
                    "'))\n"
                    "package.path = '" +
                    Dir.Path("?.luac") +
                    "'\n"
                    "print(pcall(require, 'chunk'))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed().find("function"), std::string::npos) << S.Printed();
    EXPECT_EQ(S.Printed().find("true"), std::string::npos) << S.Printed();
    // Text still loads through every one of them.
    ASSERT_EQ(S.Run("print(load('return 7')(), dostring('return 8'))"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(S.Printed(), "78");
}

struct TRewriteCase {
    const char* Name;
    const char* In;
    const char* Out;
};

TEST(LuaState, Lua4ForLoopsAndUpvaluesAreRewrittenInPlace) {
    const TRewriteCase Cases[] = {
        {"table loop", "for k, v in t do end", "for k, v in __korvel_iterate( t) do end"},
        {"Lua 5 iterator", "for k,v in pairs(t) do", "for k,v in __korvel_iterate( pairs(t)) do"},
        {"table literal", "for k, v in {a = 1, b = 2} do",
         "for k, v in __korvel_iterate( {a = 1, b = 2}) do"},
        {"expression over lines", "for k, v in\nf(x,\ny) do", "for k, v in __korvel_iterate(\nf(x,\ny)) do"},
        {"expression list", "for k, v in next, t do", "for k, v in next, t do"},
        {"one name", "for k in pairs(t) do", "for k in pairs(t) do"},
        {"numeric loop", "for i = 1, 10 do", "for i = 1, 10 do"},
        {"comment", "-- for k, v in t do", "-- for k, v in t do"},
        {"string", "s = 'for k, v in t do'", "s = 'for k, v in t do'"},
        {"upvalue", "return function() return %x + 1 end", "return function() return  x + 1 end"},
        {"modulo", "a = b % c + (d) % 2 + 7 % e", "a = b % c + (d) % 2 + 7 % e"},
        {"first line", "#!/usr/bin/lua\nprint(1)", "--!/usr/bin/lua\nprint(1)"},
        {"byte-order mark", "\xEF\xBB\xBFprint(1)", "print(1)"},
        {"precompiled", "\x1bLua\x54\x00%x", "\x1bLua\x54\x00%x"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Lua4Source(C.In), C.Out) << C.Name;
}

TEST(LuaState, Lua4ScriptsFindTheirGlobalLibrary) {
    TScriptState S;
    ASSERT_EQ(S.Run(R"(
local t = {}
tinsert(t, "a") tinsert(t, "c") tinsert(t, 2, "b")
print(getn(t), t[1] .. t[2] .. t[3], t.n)
print(tremove(t, 1), getn(t), t[1])
print(strsub("Korvel", 2, 4), strlen("abc"), strupper("x"), strfind("hello", "ll"))
print(gsub("a,b,c", ",", ";"))
print(format("%d|%5.2f|%s", 2.9, 3.14159, "x"))
print(sin(90), cos(0), floor(2.7), mod(7, 3), abs(-3), atan2(1, 1))
local sum = 0
for k, v in {a = 1, b = 2} do sum = sum + v end
print(sum, call(strsub, {"abc", 2}), getn({n = 5}))
print(dostring("x ="))
)"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "3abc3\r\na2b\r\norv3X34\r\na;b;c2\r\n2| 3.14|x\r\n1121345\r\n3bc5\r\n"
                           "nilsyntax error");
}

// Lua 4's gsub takes a replacement function's string (or number) and
// deletes the match for anything else, nil included; Lua 5's string.gsub
// keeps it.
TEST(LuaState, Lua4GsubDeletesAMatchWhoseFunctionGivesNoText) {
    TScriptState S;
    ASSERT_EQ(S.Run("local s, n = gsub('a1b2c3', '%d', function(d) if d == '2' then return 'two' end end)\n"
                    "print(s .. '|' .. n)\n"
                    "print(gsub('x y', '%w', function() return 7 end) .. '|' .. gsub('x y', '%w', function() "
                    "return {} end) .. '|')\n"
                    "print((string.gsub('a1', '%d', function() end)))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "abtwoc|3\r\n7 7| |\r\na1");
}

struct TTextCase {
    const char* Name;
    std::string Script;
    const char* Printed;
};

// A script written for Lua 4 turns numbers into text as Lua 4 did ("%.16g":
// no decimal point for a whole number, 16 significant digits) wherever it
// did so: concatenation, tostring, format's %s, write, the string
// functions, gsub's replacement, a text run with dostring. A script that
// uses what only Lua 5 has keeps Lua 5's text ("2.0"), but for the Lua 4
// functions it calls.
TEST(LuaState, Lua4ScriptsTurnNumbersIntoTextAsLua4Did) {
    KvTempDir Dir;
    const std::string File = Dir.Path("written");
    const TTextCase Cases[] = {
        {"concatenation", "message = 'Part ' .. 4/2 print(message)", "Part 2"},
        {"digits and exponents",
         "print(4/2 .. '|' .. 1/3 .. '|' .. 2^53 .. '|' .. 1e100 .. '|' .. -0.5 .. '|' .. 2^63 .. '|' .. 0.1 "
         "+ "
         "0.2)",
         "2|0.3333333333333333|9007199254740992|1e+100|-0.5|9.223372036854776e+18|0.3"},
        {"operands of every kind",
         "t = {n = 10, f = function(self) return self.n / 4 end, l = {6 / 3}}\n"
         "function half(x) return x / 2 end\n"
         "function make() local n = 9 / 3 return function() return 'u' .. %n end end\n"
         "print('a' .. t.n / 5 .. t:f() .. -t.l[1] .. half(8) .. (1 + 1) * 1.5 .. half '8' .. 'z', make()())",
         "a22.5-2434zu3"},
        {"in a function", "function f(t) return 'n=' .. t.n / 2 end print(f({n = 10}))", "n=5"},
        {"tostring", "print(tostring(10 / 4) .. tostring(6 / 3) .. tostring(nil))", "2.52nil"},
        {"format", "print(format('%s|%5s|%d|%q', 4/2, 9/3, 7.9, 1/2))", "2|    3|7|\"0.5\""},
        {"string functions", "print(strlen(4/2), strsub(10/2, 1), strrep(1/2, 2), strupper(3/1))",
         "150.50.53"},
        {"gsub", "print((gsub('a-b', '-', function() return 6/3 end)) .. gsub(2/1, '2', 'two'))", "a2btwo"},
        {"dostring", "print(dostring(\"return 'd' .. 8/4\"))", "d2"},
        {"write",
         "writeto('" + File + "') write(4/2, '|', 2^0.5) writeto() readfrom('" + File +
             "') print(read('*a')) readfrom()",
         "2|1.414213562373095"},
        {"a variable named like a Lua 5 library", "table = {n = 4/2} print('n' .. table.n)", "n2"},
        // Lua 5 scripts.
        {"Lua 5: a library table",
         "print(string.format('%s', 4/2) .. '|Part ' .. 4/2 .. '|' .. tostring(4/2))", "2.0|Part 2.0|2.0"},
        {"Lua 5: an operator", "print('q' .. 7 // 2 .. '|' .. 3/1)", "q3|3.0"},
        {"Lua 5: pairs", "for k, v in pairs({a = 4/2}) do print(k .. v) end", "a2.0"},
        {"Lua 5: true", "local on = true print('x' .. 4/2)", "x2.0"},
        {"Lua 5 calling Lua 4's format", "print(format('%s', 4/2) .. '|' .. #'ab' .. '|' .. 4/2)", "2|2|2.0"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptState S;
        ASSERT_EQ(S.Run(C.Script), TTabrixResult::Ok) << S.Error();
        EXPECT_EQ(S.Printed(), C.Printed);
    }
}

// The conversion changes no line of the script: its errors keep their
// lines, and a concatenation that fails names its line.
TEST(LuaState, Lua4NumberTextKeepsTheScriptsLines) {
    TScriptState S;
    EXPECT_EQ(S.Run("local a = 1\nlocal b = nil\nlocal c = 'x' .. a / 2 .. b"), TTabrixResult::RunError);
    EXPECT_NE(S.Error().find("attempt to concatenate a nil value"), std::string::npos) << S.Error();
    EXPECT_NE(S.Error().find("\r\nexecuting line: 3\r\nof test"), std::string::npos) << S.Error();
    EXPECT_EQ(S.Run("x = 1\ny = 'a' .. x\nprint(y, ' ', undefined .. 'b')"), TTabrixResult::RunError);
    EXPECT_NE(S.Error().find("test:3: "), std::string::npos) << S.Error();
}

// An error raised inside Lua 4's library is told at the script's line that
// called the library, never at a line of the library.
TEST(LuaState, ErrorsOfTheLua4LibraryNameTheScriptsLine) {
    const char* const Calls[] = {"strsub(nil, 1)",      "getn(nil)",           "strrep('x', {})",
                                 "foreach(nil, print)", "tinsert({}, 'x', 1)", "format('%d', {})"};
    for (const char* Call : Calls) {
        SCOPED_TRACE(Call);
        TScriptState S;
        EXPECT_EQ(S.Run(std::string("local x = 1\n") + Call), TTabrixResult::RunError);
        EXPECT_EQ(S.Error().rfind("test:2: ", 0), 0u) << S.Error();
        EXPECT_NE(S.Error().find("\r\nexecuting line: 2\r\nof test"), std::string::npos) << S.Error();
        EXPECT_EQ(S.Error().find("Lua 4 library"), std::string::npos) << S.Error();
    }
    // A function of the script that the library calls fails at its own line.
    TScriptState S;
    EXPECT_EQ(S.Run("foreach({1}, function()\n error('inner')\nend)"), TTabrixResult::RunError);
    EXPECT_EQ(S.Error().rfind("test:2: inner", 0), 0u) << S.Error();
}

TEST(LuaState, ExitRaisesAScriptErrorAndTheProcessGoesOn) {
    TScriptState S;
    for (const char* Script : {"os.exit()", "exit(0)", "os.exit(true, true)"}) {
        SCOPED_TRACE(Script);
        EXPECT_EQ(S.Run(Script), TTabrixResult::RunError);
        EXPECT_NE(S.Error().find("exit() is not allowed in a Korvel script"), std::string::npos) << S.Error();
    }
    EXPECT_EQ(S.Run("print('still here')"), TTabrixResult::Ok);
    EXPECT_EQ(S.Printed(), "still here");
}

int ThrowingHost(lua_State*) { throw KvError(ErrGeneral, "Host function failed.", "test"); }

TEST(LuaState, AnExceptionOfAHostFunctionBecomesALuaError) {
    TScriptState S;
    lua_register(S.Lua.L(), "boom", LuaHost<ThrowingHost>);
    ASSERT_EQ(S.Run("print(pcall(boom))"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(S.Printed(), "cannot-printHost function failed. (test)");
    EXPECT_EQ(S.Run("boom()"), TTabrixResult::RunError);
    EXPECT_NE(S.Error().find("Host function failed."), std::string::npos) << S.Error();
    // A C++ exception in a protected call of the driver.
    EXPECT_EQ(S.Lua.Protected([] { throw KvError(ErrGeneral, "Driver work failed."); }),
              TTabrixResult::Foreign);
    EXPECT_EQ(S.Lua.FailureText(), "Driver work failed.");
}

// A settable method that counts the writes it sees and stores them.
int Writes = 0;
int CountingSettable(lua_State* L) {
    ++Writes;
    lua_settop(L, 3);
    LuaRawSet(L, 1);
    return 0;
}

TEST(LuaState, TaggedTablesSeeEveryWriteAndReadLikeTables) {
    TScriptState S;
    lua_State* L = S.Lua.L();
    ASSERT_EQ(S.Run("T = {x = 1}"), TTabrixResult::Ok);
    ASSERT_EQ(S.Lua.Protected([&] {
        const int Tag = LuaNewTag(L, {CountingSettable});
        lua_getglobal(L, "T");
        LuaSetTag(L, -1, Tag);
        EXPECT_EQ(LuaTag(L, -1), Tag);
        lua_pop(L, 1);
    }),
              TTabrixResult::Ok);
    Writes = 0;
    ASSERT_EQ(S.Run(R"(
T.x = 2 T.x = 3 T[1] = "a" T.y = nil
local keys = 0
for k, v in T do keys = keys + 1 end
for k, v in pairs(T) do keys = keys + 1 end
print(T.x, rawget(T, "x"), #T, keys, next(T) and "next" or "none", getmetatable(T) == false and "hidden" or "shown",
      (pcall(setmetatable, T, {})))
)"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(Writes, 4);
    EXPECT_EQ(S.Printed(), "3314nexthiddencannot-print");
}

TEST(LuaState, AProtectedGlobalStopsTheScriptAtItsLine) {
    TScriptState S;
    lua_State* L = S.Lua.L();
    ASSERT_EQ(S.Lua.Protected([&] {
        const int Tag = LuaNewTag(L, {nullptr, nullptr, LuaHost<TLuaJobBase::ReadOnlyHandler>});
        lua_newtable(L);
        LuaSetTag(L, -1, Tag);
        LuaSetGlobalRaw(L, "Guarded");
    }),
              TTabrixResult::Ok);
    ASSERT_EQ(S.Run("print(type(Guarded))\nGuarded.x = 1 print(Guarded.x)"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(S.Printed(), "table\r\n1");
    EXPECT_EQ(S.Run("local a = 1\nGuarded = {}"), TTabrixResult::RunError);
    EXPECT_EQ(S.Error(), "Attempt to change a read-only table\r\nProgram stopped at line: 2");
}

TEST(LuaState, SheetStatesHaveNoFilesSystemOrSockets) {
    TScriptState S({}, TLuaLibraries::Sheet);
    ASSERT_EQ(S.Run("print(type(io), type(os), type(readfrom), type(connect), type(require), type(strsub), "
                    "type(getn), type(GetLines))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "nilnilnilnilnilfunctionfunctionfunction");
}

// require looks in the system's Lua folders: never in the current folder of
// the service, whichever it was started in, nor where its environment's
// LUA_PATH points.
TEST(LuaState, RequireNeverLoadsAModuleFromTheCurrentFolder) {
    KvTempDir Dir;
    Dir.Write("here.lua", "return 'from the current folder'");
    Dir.Write("env/there.lua", "return 'from LUA_PATH'");
    const std::string Before = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Root());
    ::setenv("LUA_PATH", Dir.Path("env/?.lua").c_str(), 1);
    ::setenv("LUA_PATH_5_4", Dir.Path("env/?.lua").c_str(), 1);
    TScriptState S;
    const TTabrixResult Result =
        S.Run("local here, there = pcall(require, 'here'), pcall(require, 'there')\n"
              "print(tostring(here), '|', tostring(there), '|', type(require('socket').tcp))\n"
              "for template in package.path:gmatch('[^;]+') do print(template) end");
    ::unsetenv("LUA_PATH");
    ::unsetenv("LUA_PATH_5_4");
    std::filesystem::current_path(Before);
    ASSERT_EQ(Result, TTabrixResult::Ok) << S.Error();
    const std::string Printed = S.Printed();
    EXPECT_EQ(Printed.rfind("false|false|function\r\n", 0), 0u) << Printed;
    // Every place it looks in is a folder of the system's.
    for (const std::string& Line : KvSplitLines(Printed.substr(Printed.find("\r\n") + 2)))
        if (!Line.empty()) {
            EXPECT_TRUE(Line.rfind("/usr/", 0) == 0) << Line;
        }
}

// A job script's require finds Lua modules (the socket library's among
// them, over its core, which the library holds itself) and no C library: a
// C library's code runs beyond every bound, and the interpreter's own hand
// out what a script is not given (its debug library, the files'
// finalizers).
TEST(LuaState, JobScriptsRequireLuaModulesAndLoadNoCLibrary) {
    KvTempDir Dir;
    Dir.Write("seven.lua", "return 7");
    TScriptState S;
    ASSERT_EQ(
        S.Run(
            "package.path = '" + Dir.Path("?.lua") + ";' .. package.path\n" +
            "print(require('seven'), '|', type(require('socket').connect), '|', type(package.loadlib), '|', "
            "#package.searchers, '|', tostring(package.cpath == ''))\n"
            "package.cpath = '/usr/lib/x86_64-linux-gnu/lua/5.4/?.so'\n"
            "print(select(2, pcall(require, 'mime.core')))"),
        TTabrixResult::Ok)
        << S.Error();
    // The module's C library is there, but no searcher looks for it.
    ASSERT_TRUE(KvFileExists("/usr/lib/x86_64-linux-gnu/lua/5.4/mime/core.so"));
    const std::string Expected = "7|function|nil|2|true\r\nmodule 'mime.core' not found:\n\tno field "
                                 "package.preload['mime.core']\n\tno file '" +
                                 Dir.Path("mime/core.lua") + "'";
    EXPECT_EQ(S.Printed().rfind(Expected, 0), 0u) << S.Printed();
    EXPECT_EQ(S.Printed().find(".so'"), std::string::npos) << S.Printed();
    EXPECT_EQ(S.Run("local debug = package.loadlib('liblua5.4.so.0', 'luaopen_debug')"),
              TTabrixResult::RunError);
    EXPECT_NE(S.Error().find("attempt to call a nil value (field 'loadlib')"), std::string::npos)
        << S.Error();
}

TEST(LuaState, JobScriptsTalkThroughLua4Sockets) {
    TScriptState S;
    ASSERT_EQ(S.Run(R"(
local server = bind("127.0.0.1", 0)
local ip, port = server:getsockname()
local client = connect(ip, port)
client:timeout(5)
server:timeout(5)
local peer = server:accept()
client:send("hello\n")
print(peer:receive(), select("#", 1, 2), type(require("socket").tcp))
client:close() peer:close() server:close()
)"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "hello2function");
}

} // namespace

namespace {

// Bounds for one test: a short time and a small memory, restored after.
struct TTightBounds {
    TLuaBounds Saved = LuaBoundsInForce();
    explicit TTightBounds(std::chrono::milliseconds Time, size_t Memory = 16 * 1024 * 1024) {
        LuaSetBounds({Time, Memory});
    }
    ~TTightBounds() {
        LuaSetBounds(Saved);
        LuaRequestStop(false);
    }
};

struct TBoundCase {
    const char* Name;
    const char* Script;
    TLuaBound Bound;
    TTabrixResult Code;
    const char* Text;
};

// A case of the time bound runs with a short time limit; one of the memory
// bound with a time limit it cannot reach, so that a slow machine (a
// sanitizer build under load) does not end it by time before its memory
// runs out.
std::chrono::milliseconds TimeLimitFor(const TBoundCase& C) {
    return C.Bound == TLuaBound::Time ? std::chrono::milliseconds(300)
                                      : std::chrono::milliseconds(KvWaitLimitSeconds * 1000);
}

} // namespace

TEST(LuaState, ScriptsEndAtTheirTimeAndMemoryBoundsWithTheCause) {
    const TBoundCase Cases[] = {
        {"endless loop", "while true do end", TLuaBound::Time, TTabrixResult::RunError,
         "time limit of 0.3 seconds"},
        // A script that catches the error goes no further either.
        {"loop that catches its error", "while true do pcall(function() while true do end end) end",
         TLuaBound::Time, TTabrixResult::RunError, "time limit of 0.3 seconds"},
        {"table without end", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end",
         TLuaBound::Memory, TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"string without end", "local s = 'x' while true do s = s .. s end", TLuaBound::Memory,
         TTabrixResult::MemoryError, "memory limit of 16 MB"},
        // The memory error caught by the script, by every means it has, ends
        // it all the same: nothing after the catch runs.
        {"memory error caught by pcall",
         "local ok = pcall(function() local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end end) "
         "print('went on')",
         TLuaBound::Memory, TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"memory error caught by xpcall",
         "xpcall(function() local s = 'x' while true do s = s .. s end end, function(m) return m end) "
         "print('went on')",
         TLuaBound::Memory, TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"memory error caught by Lua 4's call",
         "call(function() local s = 'x' while true do s = s .. s end end, {}, 'x') print('went on')",
         TLuaBound::Memory, TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"memory error caught by dostring",
         "dostring(\"local s = 'x' while true do s = s .. s end\") print('went on')", TLuaBound::Memory,
         TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"what a loader reads, caught", "pcall(dofile, '/dev/zero') print('went on')", TLuaBound::Memory,
         TTabrixResult::MemoryError, "memory limit of 16 MB"},
        // A text built in one buffer past the limit is refused once, not
        // asked for again after a collection: caught, it ends the script too.
        {"string.rep past the limit, caught", "pcall(string.rep, 'x', 2^30) print('went on')",
         TLuaBound::Memory, TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"a read past the limit, caught",
         "pcall(function() return io.open('/dev/zero'):read('a') end) print('went on')", TLuaBound::Memory,
         TTabrixResult::MemoryError, "memory limit of 16 MB"},
        {"table.concat past the limit, caught",
         "local t = {} for i = 1, 32 do t[i] = string.rep('x', 1 << 18) end "
         "pcall(table.concat, t, string.rep('y', 1 << 18)) print('went on')",
         TLuaBound::Memory, TTabrixResult::MemoryError, "memory limit of 16 MB"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTightBounds Bounds(TimeLimitFor(C));
        TScriptState S;
        EXPECT_EQ(S.Run(C.Script), C.Code);
        EXPECT_EQ(S.Lua.BoundHit(), C.Bound);
        EXPECT_NE(S.Error().find(C.Text), std::string::npos) << S.Error();
        EXPECT_EQ(S.Printed(), "");
    }
}

TEST(LuaState, ScriptsWithinTheirBoundsRunAsBefore) {
    TTightBounds Bounds(std::chrono::milliseconds(5000));
    TScriptState S;
    // Memory that is given back again is not counted twice.
    ASSERT_EQ(S.Run("for n = 1, 50 do local t = {} for i = 1, 20000 do t[i] = i end end print('done')"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "done");
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::None);
}

// Making a state (its libraries, the job's globals and text) runs no script:
// however long a loaded machine takes over it, the scripts' time limit
// neither ends it nor counts it, and the script then has its whole time.
TEST(LuaState, MakingAStateIsNotTheScriptsTime) {
    TTightBounds Bounds(std::chrono::milliseconds(1));
    TScriptState S;
    EXPECT_EQ(S.Lua.Spent(), std::chrono::steady_clock::duration{});
    EXPECT_EQ(S.Run("while true do end"), TTabrixResult::RunError);
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
    EXPECT_NE(S.Error().find("time limit of 0.001 seconds"), std::string::npos) << S.Error();
}

TEST(LuaState, AStopRequestEndsARunningScriptFromAnotherThread) {
    TTightBounds Bounds(std::chrono::milliseconds(60000));
    TScriptState S;
    EXPECT_EQ(S.RunStoppedOnceStarted("started() while true do end"), TTabrixResult::RunError);
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Stop);
    EXPECT_NE(S.Error().find(TextScriptStopped), std::string::npos) << S.Error();
}

namespace {

// A loopback listener that takes connections and never answers: its port
// goes into a script as PORT.
struct TSilentPeer {
    KvTcpListener Listener;
    int Port = KvFreePort(20000, 29999);
    TSilentPeer() { Listener.Open(Port); }
    std::string Script(std::string Text) const {
        for (size_t At = Text.find("PORT"); At != std::string::npos; At = Text.find("PORT"))
            Text.replace(At, 4, std::to_string(Port));
        return Text;
    }
};

} // namespace

// Every call of the sockets that waits, on a socket without a time-out of
// its own, and a command the script waits for end at the script's time
// limit.
TEST(LuaState, CallsThatWaitEndAtTheTimeLimit) {
    TSilentPeer Peer;
    const char* const Scripts[] = {
        "local c = connect('127.0.0.1', PORT) c:receive()",
        "local c = connect('127.0.0.1', PORT) c:receive(10)",
        "local c = require('socket').tcp() c:connect('127.0.0.1', PORT) c:receive('*a')",
        "local s = bind('127.0.0.1', 0) s:accept()",
        "local u = udpsocket() u:setsockname('127.0.0.1', 0) u:receive()",
        "local s = bind('127.0.0.1', 0) select({s}, nil)",
        "sleep(60)",
        "execute('sleep 60')",
        "os.execute('sleep 60; sleep 60')",
    };
    TTightBounds Bounds(std::chrono::milliseconds(300));
    for (const char* Script : Scripts) {
        SCOPED_TRACE(Script);
        TScriptState S;
        EXPECT_EQ(S.Run(Peer.Script(Script)), TTabrixResult::RunError) << S.Error();
        EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
        EXPECT_NE(S.Error().find("time limit of 0.3 seconds"), std::string::npos) << S.Error();
    }
}

namespace {

// The processor time the calling thread takes to run Script in a new job
// state with the bounds in force: what one step of a loop costs on this
// build and machine now.
std::chrono::nanoseconds CostOf(const std::string& Script) {
    if (Script.empty())
        return {};
    TScriptState S;
    const KvThreadProbe Thread = KvThisThread();
    const auto Start = KvThreadCpuTime(Thread);
    EXPECT_EQ(S.Run(Script), TTabrixResult::Ok) << S.Error();
    return KvThreadCpuTime(Thread) - Start;
}

// Runs Script in a job state with the bounds in force and checks that it
// ended at the time limit of 0.3 seconds, which the product names, and used
// no more processor time than the limit, the step of its loop that was
// under way when the limit came (Step, what one costs here; a step began at
// the limit may finish first) and a second for the rest: a call the bound
// did not end would have run for minutes or without end.
void ExpectEndAtTimeLimit(TScriptState& S, const std::string& Script,
                          std::chrono::nanoseconds Step = std::chrono::nanoseconds{}) {
    const KvThreadProbe Thread = KvThisThread();
    const auto Start = KvThreadCpuTime(Thread);
    EXPECT_EQ(S.Run(Script), TTabrixResult::RunError) << S.Error();
    EXPECT_LT(KvThreadCpuTime(Thread) - Start,
              std::chrono::milliseconds(300) + 2 * Step + std::chrono::seconds(1))
        << Step.count() << " ns a step";
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
    EXPECT_NE(S.Error().find("time limit of 0.3 seconds"), std::string::npos) << S.Error();
}

} // namespace

// The calls of the libraries that wait on something outside the script (a
// command and its pipe, a FIFO whose other end never comes) or work long
// inside one C call end at the script's time limit; what a command started
// is gone with the state.
TEST(LuaState, LibraryCallsThatWaitOrRunLongEndAtTheTimeLimit) {
    KvTempDir Dir;
    const std::string Fifo = Dir.Path("fifo");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Scripts[] = {
        "io.popen('sleep 100017'):read('a')",
        "io.popen('sleep 100017'):close()",
        "local p = io.popen('sleep 100017', 'w') p:write(string.rep('x', 1000000)) p:flush()",
        "io.open('FIFO'):read('a')",
        "io.open('FIFO', 'w')",
        "for line in io.lines('FIFO') do end",
        "io.input('FIFO') io.read()",
        "dofile('FIFO')",
        "loadfile('FIFO')",
        "package.path = 'DIR/?' require('fifo')",
        "table.move({}, 1, 1 << 40, 1)",
    };
    TTightBounds Bounds(std::chrono::milliseconds(300));
    for (std::string Script : Scripts) {
        for (const auto& [Mark, Value] :
             {std::pair{std::string("FIFO"), Fifo}, std::pair{std::string("DIR"), Dir.Root()}})
            if (const size_t At = Script.find(Mark); At != std::string::npos)
                Script.replace(At, Mark.size(), Value);
        SCOPED_TRACE(Script);
        {
            TScriptState S;
            ExpectEndAtTimeLimit(S, Script);
        }
        // A killed command is gone once the kernel has ended it.
        EXPECT_TRUE(KvWaitUntil([] { return KvProcessesWith("100017").empty(); }));
    }
    // Nothing repeated is nothing at once, however often.
    TScriptState S;
    ASSERT_EQ(S.Run("print(#string.rep('', 1 << 50), #string.rep('', 1 << 50, ''))"), TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "00");
}

namespace {

// A resolver that takes queries and never answers: the DNS port of a
// loopback address of its own (binding it needs root).
constexpr const char* SilentResolver = "127.53.0.1";

struct TSilentResolver {
    int Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool Bound = false;
    TSilentResolver() {
        sockaddr_in At{};
        At.sin_family = AF_INET;
        At.sin_port = htons(53);
        ::inet_pton(AF_INET, SilentResolver, &At.sin_addr);
        Bound = Socket >= 0 && ::bind(Socket, reinterpret_cast<sockaddr*>(&At), sizeof At) == 0;
    }
    ~TSilentResolver() {
        if (Socket >= 0)
            ::close(Socket);
    }
};

// Runs Work in a child process whose /etc/resolv.conf names only the silent
// resolver, patiently (30 s a try, 5 tries): a mount namespace of its own
// with Conf bound over the file, so the machine's own stays as it is. The
// child's exit code, or -1.
int InOwnResolverConf(const std::string& Conf, const std::function<void()>& Work) {
    const pid_t Child = ::fork();
    if (Child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(Conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(2);
        Work();
        ::_exit(0);
    }
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
        return -1;
    return WEXITSTATUS(Status);
}

} // namespace

// A name look-up whose resolver never answers ends at the script's time
// limit, whichever call of the sockets makes it: the resolver alone would
// hold the script for minutes.
TEST(LuaState, NameLookUpsEndAtTheTimeLimit) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a resolver of its own needs root (the DNS port, a mount namespace)";
    KvTempDir Dir;
    TSilentResolver Resolver;
    ASSERT_TRUE(Resolver.Bound) << "cannot bind " << SilentResolver << ":53";
    const std::string Conf = Dir.Write("resolv.conf", std::string("nameserver ") + SilentResolver +
                                                          "\noptions timeout:30 attempts:5\n");
    const std::string Report = Dir.Path("report");
    const char* const Scripts[] = {
        "toip('nosuch.korvel.invalid')",
        "tohostname('127.53.9.9')",
        "require('socket').dns.getaddrinfo('nosuch.korvel.invalid')",
        "require('socket').dns.getnameinfo('127.53.9.9')",
        "connect('nosuch.korvel.invalid', 80)",
        "udpsocket():setpeername('nosuch.korvel.invalid', 53)",
    };
    // The child reports each script's outcome in a line of its own.
    const int Code = InOwnResolverConf(Conf, [&] {
        TTightBounds Bounds(std::chrono::milliseconds(300));
        std::string Lines;
        for (const char* Script : Scripts) {
            TScriptState S;
            const auto Start = std::chrono::steady_clock::now();
            const TTabrixResult Result = S.Run(Script);
            const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - Start);
            Lines +=
                std::string(Script) + ": " + (Result == TTabrixResult::RunError ? "failed" : "ran") +
                (Took < std::chrono::seconds(5) ? " in time" : " late") +
                (S.Error().find("time limit of 0.3 seconds") != std::string::npos ? " at the limit" : "") +
                "\n";
        }
        KvWriteFile(Report, Lines);
    });
    ASSERT_EQ(Code, 0);
    std::string Expected;
    for (const char* Script : Scripts)
        Expected += std::string(Script) + ": failed in time at the limit\n";
    EXPECT_EQ(KvReadAll(Report), Expected);
}

// The commands of a script (io.popen, os.execute) run with the signals a
// program expects, whatever the host blocks or ignores: none blocked,
// SIGPIPE at its default.
TEST(LuaState, CommandsRunWithTheSignalsAProgramExpects) {
    KvTempDir Dir;
    const std::string Executed = Dir.Path("executed");
    TScriptState S;
    TTabrixResult Result;
    {
        const KvHostSignals Host;
        const std::string Grep = KvSignalStateCommand;
        Result = S.Run("print(io.popen([[" + Grep + "]]):read('a')) os.execute([[" + Grep + " > " + Executed +
                       "]])");
    }
    ASSERT_EQ(Result, TTabrixResult::Ok) << S.Error();
    for (const std::string& Status : {S.Printed(), KvReadAll(Executed)})
        EXPECT_TRUE(KvHasProgramSignals(Status)) << Status;
}

// A message handler the interpreter runs without looking at its hook (for
// the bound's own error) and loops of a few instructions around calls on
// texts of a hundred megabytes end at the time limit and at a stop request
// as any loop does. What one step of each loop costs is measured first: a
// sanitized build takes many times as long for a call on 150 MB, and the
// step under way may finish before the bound ends the loop.
TEST(LuaState, LoopsTheHookDoesNotSeeEndAtTheTimeLimitAndAtAStop) {
    struct TLoopCase {
        const char* Script;
        const char* Step; // the calls of one step of its loop
    };
    const TLoopCase Cases[] = {
        {"started() xpcall(function() while true do end end, function(m) while true do end end)", ""},
        {"started() xpcall(error, function(m) while true do end end)", ""},
        {"started() local s = string.rep('x', 100 * 1024 * 1024) while true do local u = s:upper() end",
         "local s = string.rep('x', 100 * 1024 * 1024) local u = s:upper()"},
        {"started() while true do local s = string.rep('y', 150 * 1024 * 1024) end",
         "local s = string.rep('y', 150 * 1024 * 1024)"},
    };
    for (const TLoopCase& C : Cases) {
        SCOPED_TRACE(C.Script);
        std::chrono::nanoseconds Step{};
        {
            TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitMs), size_t{1024} * 1024 * 1024);
            Step = CostOf(C.Step);
        }
        {
            TTightBounds Bounds(std::chrono::milliseconds(300), size_t{1024} * 1024 * 1024);
            TScriptState S;
            S.OnStarted([] {});
            ExpectEndAtTimeLimit(S, C.Script, Step);
        }
        TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitMs), size_t{1024} * 1024 * 1024);
        TScriptState S;
        EXPECT_EQ(S.RunStoppedOnceStarted(C.Script), TTabrixResult::RunError) << S.Error();
        // The guide's bound for a stop, and the step under way (its
        // collection as well), in what the script itself used: a loaded
        // machine may keep it from a processor for seconds.
        EXPECT_LT(S.CpuAfterStop(), std::chrono::seconds(1) + 2 * Step) << Step.count() << " ns a step";
        EXPECT_NE(S.Error().find(TextScriptStopped), std::string::npos) << S.Error();
    }
}

// A finalizer runs without the hook, so a script's metatable holds none: a
// finalizer that would loop ends its script at once. A message handler runs
// as long as the script is within its bounds.
TEST(LuaState, FinalizersAreRefusedAndMessageHandlersRunWithinTheBounds) {
    TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitSeconds * 1000));
    TScriptState S;
    for (const char* Script :
         {"setmetatable({}, {__gc = print})",
          "local m = {} setmetatable({}, m) m.__gc = print setmetatable({}, m)",
          "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()"}) {
        SCOPED_TRACE(Script);
        EXPECT_EQ(S.Run(Script), TTabrixResult::RunError);
        EXPECT_NE(
            S.Error().find("bad argument #2 to 'setmetatable' (a script's metatable may not hold __gc)"),
            std::string::npos)
            << S.Error();
    }
    ASSERT_EQ(S.Run("local t = setmetatable({}, {__index = function() return 7 end})\n"
                    "print(t.x, select(2, xpcall(error, function(m) return 'handled ' .. m end, 'oops')))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "7handled oops");
}

// The metatables of the library's files and sockets hold their finalizers,
// which run without the hook: a script reads none of them, so it can give
// a file or a socket no finalizer of its own (one that loops would hold
// the service beyond every bound).
TEST(LuaState, ScriptsReachNoMetatableOfTheLibrarysHandles) {
    TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitSeconds * 1000));
    KvTempDir Dir;
    const std::string File = Dir.Write("f", "x");
    TScriptState S;
    ASSERT_EQ(S.Run("local s = require('socket').tcp()\n"
                    "print(tostring(getmetatable(io.stdout)), '|', tostring(getmetatable(s)), '|', "
                    "io.type(io.stdout))\n"
                    "s:close()"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "false|false|file");
    for (const std::string& Script :
         {"getmetatable(io.stdout).__gc = function() while true do end end io.open('" + File +
              "'):close() collectgarbage()",
          std::string("getmetatable(require('socket').tcp()).__gc = function() while true do end end "
                      "collectgarbage()")}) {
        SCOPED_TRACE(Script);
        EXPECT_EQ(S.Run(Script), TTabrixResult::RunError);
        EXPECT_NE(S.Error().find("attempt to index a boolean value"), std::string::npos) << S.Error();
    }
}

// A script holds at most LuaHandleBound files, commands and sockets open:
// the next open fails as the system's would (EMFILE), with a text that
// names the bound, once a collection has closed what the script dropped.
// A job ends with a collection of the state (GiveBackMemory, as the driver
// does): what the script let go is closed then (a command's with its
// command), what it still reaches stays open for the next jobs and counts
// against the bound there.
TEST(LuaState, AScriptsOpenFilesAreBoundedAndWhatItLetsGoClosesWithItsJob) {
    TTightBounds Bounds{std::chrono::milliseconds(KvWaitLimitMs)};
    KvTempDir Dir;
    const std::string File = Dir.Write("f", "x");
    const int Bound = LuaHandleBound();
    ASSERT_GE(Bound, 16);
    const std::string Refused = fmt::format(TextTooManyHandles, Bound);
    TScriptState S;
    // Files the script no longer reaches do not count.
    ASSERT_EQ(S.Run("for i = 1, 4 * " + std::to_string(Bound) + " do assert(io.open('" + File +
                    "')) end\n"
                    "logf = io.open('" +
                    File + "') local dropped = io.popen('sleep 100023')"),
              TTabrixResult::Ok)
        << S.Error();
    S.Lua.GiveBackMemory();
    EXPECT_TRUE(KvWaitUntil([] { return KvProcessesWith("100023").empty(); }));
    ASSERT_EQ(
        S.Run(
            "kept = {logf, io.popen('sleep 100019'), io.tmpfile(), require('socket').bind('127.0.0.1', 0)}\n"
            "repeat local f, err, code = io.open('" +
            File +
            "') kept[#kept + 1] = f or (err .. ' ' .. code) until not f\n"
            "print(#kept - 1, '|', kept[#kept], '|', select(2, io.popen('true')), '|', "
            "select(2, require('socket').udp()))\n"
            "kept[#kept] = nil"),
        TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), std::to_string(Bound) + "|" + Refused + " " + std::to_string(EMFILE) + "|" +
                               Refused + "|" + Refused);
    S.Lua.GiveBackMemory();
    ASSERT_EQ(
        S.Run("print(io.type(kept[1]), '|', io.type(kept[2]), '|', tostring(kept[4]:getfd() >= 0), '|', "
              "io.type(kept[#kept]), '|', (select(2, io.open('" +
              File + "'))))"),
        TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "file|file|true|file|" + Refused);
    // A command just started shows no command line while it becomes sleep.
    EXPECT_TRUE(KvWaitUntil([] { return !KvProcessesWith("100019").empty(); }));
    // Let go, they close with the next job's end, the command with them, and
    // the job after opens as many again.
    ASSERT_EQ(S.Run("kept, logf = nil, nil"), TTabrixResult::Ok) << S.Error();
    S.Lua.GiveBackMemory();
    EXPECT_TRUE(KvWaitUntil([] { return KvProcessesWith("100019").empty(); }));
    ASSERT_EQ(S.Run("kept = {} for i = 1, " + std::to_string(Bound) + " do kept[i] = assert(io.open('" +
                    File + "')) end"),
              TTabrixResult::Ok)
        << S.Error();
}

// What a script reads is its memory: a device that never ends and a file
// far larger than the bound (a gigabyte, sparse), read by a loader
// (dofile, loadfile, require) or read whole (io.read), end the script at
// its memory limit with Lua 4's memory error (code 4), the limit named.
TEST(LuaState, WhatAScriptReadsEndsAtItsMemoryLimit) {
    KvTempDir Dir;
    const std::string Large = Dir.Path("large.lua");
    KvWriteFile(Large, "");
    std::filesystem::resize_file(Large, std::uintmax_t{1} << 30);
    const std::string Scripts[] = {
        "dofile('/dev/zero')",
        "loadfile('/dev/zero')",
        "package.path = '/dev/?' require('zero')",
        "io.open('/dev/zero'):read('a')",
        "io.input('/dev/zero') io.read('a')",
        "dofile('LARGE')",
        "loadfile('LARGE')",
        "io.open('LARGE'):read('a')",
    };
    TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitMs), size_t{16} * 1024 * 1024);
    for (std::string Script : Scripts) {
        if (const size_t At = Script.find("LARGE"); At != std::string::npos)
            Script.replace(At, 5, Large);
        SCOPED_TRACE(Script);
        TScriptState S;
        EXPECT_EQ(S.Run(Script), TTabrixResult::MemoryError) << S.Error();
        EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Memory);
        EXPECT_NE(
            S.Error().find("The script needed more than its memory limit of 16 MB ([OTHER] SCRIPTMEMORYMB)"),
            std::string::npos)
            << S.Error();
    }
}

// table.sort of millions of numbers, a single C call of many seconds, ends
// at the time limit; sorts within it give what they gave.
TEST(LuaState, ASortThatRunsPastTheTimeLimitEndsAtIt) {
    TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitSeconds * 1000), size_t{1024} * 1024 * 1024);
    TScriptState S;
    ASSERT_EQ(
        S.Run("t = {} for i = 1, 1 << 23 do t[i] = (i * 7919) % 8388617 end\n"
              "local s = {5, 3, 9, 1} table.sort(s) local r = {'b', 'c', 'a'} table.sort(r, function(a, b) "
              "return a > b end) print(table.concat(s, ' ') .. '|' .. table.concat(r, ' '))\n"
              "print(select(2, pcall(table.sort, {3, 1, 2, 5, 4}, function() return true end)))"),
        TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "1 3 5 9|c b a\r\ninvalid order function for sorting") << S.Printed();
    // The table is there; the sort alone runs with the short limit.
    LuaSetBounds({std::chrono::milliseconds(300), size_t{1024} * 1024 * 1024});
    S.Lua.FSetSpent({});
    ExpectEndAtTimeLimit(S, "table.sort(t)");
}

// Within the script's bounds a socket keeps its own time-outs and gets what
// its peer sends, however the data is spread over time.
TEST(LuaState, SocketsKeepTheirOwnTimeOutsWithinTheBounds) {
    TSilentPeer Peer;
    TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitSeconds * 1000));
    TScriptState S;
    ASSERT_EQ(S.Run(Peer.Script(R"(
local c = connect('127.0.0.1', PORT)
c:timeout(0.6)
local t0 = require('socket').gettime()
print(c:receive())
print(c:receive(5, 'ab'))
local t = c:gettimeout()
print(t, tostring(require('socket').gettime() - t0 >= 1.1))
)")),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "niltimeout\r\nniltimeoutab\r\n0.6true");

    // A line that arrives in two pieces, the second after several waits.
    std::atomic<int> Port{0};
    std::atomic<bool> Ended{false};
    std::thread Sender([&] {
        if (!KvWaitUntil([&] { return Port != 0; }, [&] { return Ended.load(); }))
            return;
        KvTcpConnection C = KvTcpConnectHost("127.0.0.1", Port, 5000);
        C.SendAll("hello ");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        C.SendAll("world\n");
    });
    lua_pushlightuserdata(S.Lua.L(), &Port);
    lua_pushcclosure(
        S.Lua.L(),
        [](lua_State* L) {
            static_cast<std::atomic<int>*>(lua_touserdata(L, lua_upvalueindex(1)))
                ->store(static_cast<int>(lua_tointeger(L, 1)));
            return 0;
        },
        1);
    lua_setglobal(S.Lua.L(), "listening");
    EXPECT_EQ(S.Run(R"(
local s = bind('127.0.0.1', 0)
local _, port = s:getsockname()
listening(tonumber(port))
local c = s:accept()
print((c:receive()))
)"),
              TTabrixResult::Ok)
        << S.Error();
    Ended = true;
    Sender.join();
    EXPECT_EQ(S.Printed(), "hello world");
}

// A library call that ends past the script's time (here a read from a
// command's output) fails the run although the script then returns.
TEST(LuaState, ARunThatEndsPastItsTimeFails) {
    TTightBounds Bounds(std::chrono::milliseconds(300));
    TScriptState S;
    EXPECT_EQ(S.Run("io.popen('sleep 1'):read('a') print('returned')"), TTabrixResult::RunError);
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
    EXPECT_NE(S.Error().find("time limit of 0.3 seconds"), std::string::npos) << S.Error();
}

// A state that held much memory gives it back to the system when it
// closes: the service would otherwise keep the peak of its largest script
// for as long as it runs. The state runs on a thread of its own, as the
// conversion's scripts do.
TEST(LuaState, AClosedStateGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed in quarantine";
#endif
    TTightBounds Bounds(std::chrono::milliseconds(KvWaitLimitSeconds * 1000), size_t{512} * 1024 * 1024);
    int64_t Before = 0;
    int64_t Held = 0;
    int64_t After = 0;
    std::thread Worker([&] {
        Before = KvResidentMemoryKb();
        {
            TScriptState S;
            EXPECT_EQ(S.Run("t = {} for i = 1, 1000000 do t[i] = {i} end"), TTabrixResult::Ok) << S.Error();
            Held = KvResidentMemoryKb();
        }
        After = KvResidentMemoryKb();
    });
    Worker.join();
    ASSERT_GT(Held - Before, 100 * 1024);
    EXPECT_LT(After - Before, (Held - Before) / 4) << Before << " " << Held << " " << After;
}

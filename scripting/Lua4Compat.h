#pragma once
// Scripts written for Lua 4.0 keep running on Lua 5.4.
//
// Two parts: a rewrite of the script text, token by token, and Lua 4's
// global library under its Lua 4 names, written in Lua over the 5.4
// libraries and run into each new state before the script.
//
// The rewrite keeps every line where it was, so error lines stay true:
//  - "for k, v in t do" (Lua 4's walk over a table) becomes an iteration
//    through a helper that walks a table and passes anything else on, so
//    "for k, v in pairs(t) do" of a Lua 5 script runs unchanged;
//  - Lua 4's upvalue mark "%name" (a "%" where no operand ends before it)
//    becomes "name", which Lua 5 closes over;
//  - in a text written for Lua 4, numbers become text as Lua 4 made them
//    (Lua4NumberText: "Part " .. 4/2 is "Part 2", where Lua 5 gives
//    "Part 2.0"): each operand of a concatenation goes through a helper,
//    and tostring is the helper's (locals set at the start of line 1);
//  - a byte-order mark is dropped and a first line starting with "#" becomes
//    a comment, as the interpreter's own file loader does.
// A text counts as written for Lua 5 when it uses anything Lua 4 lacks: the
// keywords true, false or goto, an operator of Lua 5 (#, //, %, &, |, ~,
// <<, >>, ::), a hexadecimal number, a long bracket with "=", a library
// table's function (string.format, table.insert, math.floor, io.open,
// os.date; any member of coroutine, utf8, package, debug) or a call of
// pairs, ipairs, pcall, xpcall, require, load, loadfile, setmetatable,
// getmetatable, rawlen or rawequal. Its numbers stay Lua 5's.
// A precompiled chunk is left alone (and then refused by the text-only load).
//
// The library: string functions (strlen, strsub, strfind, gsub, format ...),
// table functions (getn, tinsert, tremove, foreach, sort, call ...), maths
// with trigonometry in degrees (sin, atan2, mod, PI ...) for every script;
// file and system functions (readfrom, writeto, read, write, openfile, date,
// remove ...) and Lua 4's socket globals (connect, bind, toip, select ...)
// for job scripts. exit and os.exit raise a script error instead of ending
// the process. Numbers handed to Lua 4's integer arguments are cut toward
// zero as Lua 4 did, where Lua 5 refuses a fraction; numbers these Lua 4
// functions take as text (format's %s, write, strlen, gsub's replacement
// ...) become text as Lua 4 made them, whatever the script.

#include <string>
#include <string_view>

// The helper global that the rewritten for loops call.
inline constexpr const char* Lua4IterateName = "__korvel_iterate";
// The helper globals of a Lua 4 script's numbers as text: the operands of
// its concatenations go through the first, its tostring is the second.
inline constexpr const char* Lua4TextName = "__korvel_text";
inline constexpr const char* Lua4ToStringName = "__korvel_tostring";

std::string Lua4Source(std::string_view Text);

// A number as Lua 4 made it text (its "%.16g", "." always): 4/2 is "2",
// 1/3 "0.3333333333333333", 1e100 "1e+100".
std::string Lua4NumberText(double Value);

// The library chunks: every script's, and the job scripts' additions (which
// expect socket.core to be loadable).
extern const char* const Lua4BaseLibrary;
extern const char* const Lua4SystemLibrary;

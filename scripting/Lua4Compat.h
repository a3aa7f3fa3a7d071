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
//  - a byte-order mark is dropped and a first line starting with "#" becomes
//    a comment, as the interpreter's own file loader does.
// A precompiled chunk is left alone (and then refused by the text-only load).
//
// The library: string functions (strlen, strsub, strfind, gsub, format ...),
// table functions (getn, tinsert, tremove, foreach, sort, call ...), maths
// with trigonometry in degrees (sin, atan2, mod, PI ...) for every script;
// file and system functions (readfrom, writeto, read, write, openfile, date,
// remove ...) and Lua 4's socket globals (connect, bind, toip, select ...)
// for job scripts. exit and os.exit raise a script error instead of ending
// the process. Numbers handed to Lua 4's integer arguments are cut toward
// zero as Lua 4 did, where Lua 5 refuses a fraction.

#include <string>
#include <string_view>

// The helper global that the rewritten for loops call.
inline constexpr const char* Lua4IterateName = "__korvel_iterate";

std::string Lua4Source(std::string_view Text);

// The library chunks: every script's, and the job scripts' additions (which
// expect socket.core to be loadable).
extern const char* const Lua4BaseLibrary;
extern const char* const Lua4SystemLibrary;

#pragma once
// The pattern functions of the scripts' string library (find, match, gmatch,
// gsub) as Lua 5.4 defines them, matched by our own backtracking matcher
// that looks at the script's bounds as it goes.
//
// A pattern such as "(.-)(.-)(.-)...b" backtracks through a number of
// states that grows as a power of the subject's length: the interpreter's
// own matcher runs such a match inside one C call, where the count hook
// never comes, so that a script could run for hours past its time limit and
// hold up every job behind it. This matcher calls LuaCheckBounds every few
// thousand steps, so the script ends at its time limit or at a stop request
// with the bound's error, whatever its pattern.
//
// The results, the errors ("malformed pattern ...", "invalid capture index
// ...", "pattern too complex", ...) and the limits (32 captures, 200 levels
// of nesting) are the interpreter's. One state, one thread.

struct lua_State;

// Puts the four functions into the string table of the state (and so into
// the methods of every string); after the string library is open.
void LuaOpenBoundedPatterns(lua_State* L);

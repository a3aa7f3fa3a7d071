#pragma once
// The table and string functions of the scripts that can run long inside
// one C call, within the script's bounds.
//
// table.sort of a few million numbers with the interpreter's own order
// runs for seconds inside one C call, where the count hook never comes;
// table.move walks any range of keys, present or not; string.rep of an
// empty text repeats nothing as often as asked. Here table.sort and
// table.move are the interpreter's algorithms that call LuaCheckBounds every
// few thousand steps, and string.rep answers an empty result at once, so a
// script ends at its time limit or at a stop request with the bound's
// error. Results and errors ("invalid order function for sorting", "too
// many elements to move", ...) are the interpreter's. One state, one
// thread.

struct lua_State;

// Replaces table.sort, table.move and string.rep; after the table and
// string libraries are open, before anything takes copies of them.
void LuaBoundTables(lua_State* L);

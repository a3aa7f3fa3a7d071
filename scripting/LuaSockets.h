#pragma once
// The sockets of a job script within the script's bounds.
//
// A socket call waits as long as the socket's time-out lets it, and
// LuaSocket's sockets have none unless the script sets one: a script that
// reads from a peer that never answers would hold up every job behind its
// own, and the engine's stop with them. Here every call that waits (connect,
// accept, receive, send, receivefrom, sendto, select, sleep, and the
// library's connect) waits in short slices; between two slices it looks at
// the script's bounds (LuaCheckBounds), so the call ends with the bound's
// error at the script's time limit or soon after a stop request. What the
// script sees is otherwise unchanged: its own time-outs end a call as
// before ("timeout" and what was received or sent so far), and a call within
// them gives what it gave.
//
// The library's name look-ups (dns.toip, a connect to a host name ...) wait
// in the same way: a resolver that never answers holds the script only until
// its bounds, and the look-up then fails as a temporary failure.
//
// One state, one thread; raises Lua errors (call in a protected call).

struct lua_State;

// Wraps the waiting calls of the socket library; after the socket core is
// loaded (package.loaded["socket.core"]).
void LuaBoundSockets(lua_State* L);

#pragma once
// The files and sockets a job script holds open, within a bound.
//
// A job script's state lives from job to job: a script that keeps every file
// it opens (in a global, say) would take the service's descriptors one by
// one, until the service could neither write a job's files nor take a
// report over LPD. Here every file (io.open, io.lines, io.popen, io.tmpfile,
// the loaders' opens go and close at once) and every socket a script makes
// is noted; a script holds at most LuaHandleBound of them open at a time, far
// below the descriptors of the process, and a further open fails as the
// system's open fails with EMFILE, with a text that names the bound.
//
// What a job's script let go is closed when its job ends: the driver then
// collects the state's garbage (TLuaState::GiveBackMemory), whose
// finalizers close every file and socket the script no longer reaches (a
// command's stream ends its command). Those closes never wait: what a
// FIFO's reader or a command did not take of a file's buffer is dropped
// (LuaWaitGuard), and a socket does not linger. What the script still
// reaches stays
// open for the jobs after (a log file kept in a global, a connection kept
// in a table, the default output set with io.output) and counts against the
// bound for as long as it is open, as do the files the script opened as it
// loaded.
//
// One state, one thread; raises Lua errors only where noted (call in a
// protected call).

struct lua_State;

// The most handles a script holds open at a time: 256, or an eighth of the
// process's descriptors where that is less (at least 16).
int LuaHandleBound();
// The text of an open refused at the bound.
inline constexpr const char* TextTooManyHandles =
    "too many open files: a job's script holds at most {} files and sockets open";

// Makes the state's set of handles; before the io and socket libraries are
// bound (LuaBoundFiles, LuaBoundSockets).
void LuaOpenHandles(lua_State* L);
// Whether the script may open one more handle; at the bound a collection
// runs first (a handle the script no longer reaches is closed by it). False:
// pushes fail, the text and EMFILE (three results for the script).
bool LuaAdmitHandle(lua_State* L);
// Notes the handle at Index (a file or a socket) as the script's.
void LuaNoteHandle(lua_State* L, int Index);
// Wraps the functions of the socket core that make sockets (tcp, udp ...
// and accept); before LuaBoundSockets takes its copies of them.
void LuaBoundSocketHandles(lua_State* L);

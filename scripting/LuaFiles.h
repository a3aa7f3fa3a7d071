#pragma once
// The files and commands of a job script within the script's bounds.
//
// The interpreter's io library opens, reads and writes with calls that wait
// as long as the file makes them: a FIFO without a writer, a terminal, a
// command that never ends (io.popen), a FIFO or device named to dofile or
// loadfile. A script in such a call would hold up every job behind its own
// and the engine's stop with it. Here io.open (and io.lines, io.input,
// io.output with a file name, dofile, loadfile and require) opens without
// waiting, and a file that is no regular file, the standard input and a
// command's pipe read and write in short slices (KvWaitWhile.h), looking at
// the script's bounds between them; io.popen runs its command in a process
// group of its own, which is killed at the bound or when the state closes.
// A call given up at the bound fails as the system's call would with EINTR;
// the script then ends with the bound's error (LuaState.h).
//
// Files stay the interpreter's files (io.type, the methods, closing,
// garbage collection); regular files read and write as before. One state,
// one thread; raises Lua errors (call in a protected call).

#include <string>

struct lua_State;
class TLuaHeldMemory;

// Replaces the opening functions of the io library and dofile, loadfile and
// package.searchpath; after the io and package libraries are open, before
// anything takes copies of them.
void LuaBoundFiles(lua_State* L);

// The text of the file Path for a loader, read within the script's bounds:
// Held holds the text's memory (which the caller keeps while the text
// lives), and a bound reached raises its error. False with the message on
// top of the stack when it cannot be read.
bool LuaReadScriptFile(lua_State* L, const char* Path, std::string& Text, TLuaHeldMemory& Held);

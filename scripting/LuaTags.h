#pragma once
// Lua 4's tags, tag methods and locked references on Lua 5.4.
//
// The library's tables see every read and write of their fields, as Lua 4's
// "gettable" and "settable" tag methods did. Lua 5.4 calls __index and
// __newindex only for absent keys, so a tagged table is a proxy: it stays
// empty, its fields live in a hidden store table, and its protected
// metatable sends each read and write to the tag's methods (or straight to
// the store when the tag has none). The "getglobal" and "setglobal" methods
// of a table held by a global come from a dispatch on the globals table,
// whose protected globals live in a hidden table of their own.
//
// Methods are plain host functions called as in Lua 4: settable (table, key,
// value), gettable (table, key), setglobal (name, old value, new value),
// getglobal (name, value). Raw access (LuaRawSet, the scripts' rawget,
// rawset, rawlen and next, pairs, #) goes to the store, so a tagged table
// reads like any other. A locked reference is a registry reference; -2
// (LuaNoRef) means none, as in Lua 4.
//
// Every function here may raise a Lua error (memory); call it from a host
// function or a protected call. One state, one thread.

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

inline constexpr int LuaNoRef = -2;
inline constexpr int LuaNoTag = -1;

struct TLuaTagMethods {
    lua_CFunction Settable = nullptr;
    lua_CFunction Gettable = nullptr;
    lua_CFunction SetGlobal = nullptr;
    lua_CFunction GetGlobal = nullptr;
};

// Installs the globals dispatch and the raw functions that see through
// tagged tables; once per state, after the base library.
void LuaOpenTags(lua_State* L);

// A new tag with its methods (a null method: plain access).
int LuaNewTag(lua_State* L, const TLuaTagMethods& Methods);
// The one tag of the state kept under Key (an address), made with Methods at
// the first call: for tables made again and again with the same methods.
int LuaSharedTag(lua_State* L, const void* Key, const TLuaTagMethods& Methods);
// Gives the table at Index the tag: its fields move to its store, and from
// now on the tag's methods see every access. A tagged table changes its tag.
void LuaSetTag(lua_State* L, int Index, int Tag);
// The tag of the value at Index, LuaNoTag when it has none.
int LuaTag(lua_State* L, int Index);

// Pushes the table that holds the fields of the table at Index: its store
// when tagged, else the table itself.
void LuaPushStore(lua_State* L, int Index);
// Raw t[k] = v on the table at Index with key and value on top (popped).
void LuaRawSet(lua_State* L, int Index);
// Raw t[Key] = value on top (popped).
void LuaRawSetField(lua_State* L, int Index, const char* Key);

// Stores the value on top (popped) as the global Name without calling any
// method; a table whose tag has global methods is held as a protected global.
void LuaSetGlobalRaw(lua_State* L, const char* Name);

// The line of the script function that called the running host function
// (seen through the globals dispatch); 0 when no script line is known.
int LuaCallerLine(lua_State* L);

// Locked references: LuaRef pops the value on top (nil gives no reference).
int LuaRef(lua_State* L);
void LuaGetRef(lua_State* L, int Ref);
void LuaUnref(lua_State* L, int Ref);

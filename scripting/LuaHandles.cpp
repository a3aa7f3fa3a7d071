#include "scripting/LuaHandles.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>
#include <lua.hpp>

#include "scripting/LuaState.h"

namespace {

// The registry's key of the set of handles: each handle (a weak key) to
// true.
const char HandlesKey = 0;

void PushHandles(lua_State* L) { lua_rawgetp(L, LUA_REGISTRYINDEX, &HandlesKey); }

// Whether the handle at Index is open: a file that is not closed; a socket
// leaves the set as it closes, or, where a collection closed it, with the
// collection after (a socket made but not yet bound or connected has no
// descriptor yet, and counts all the same).
bool IsOpen(lua_State* L, int Index) {
    if (const auto* File = static_cast<luaL_Stream*>(luaL_testudata(L, Index, LUA_FILEHANDLE)))
        return File->closef != nullptr;
    return true;
}

// The handles open now; a closed one leaves the set.
int CountOpen(lua_State* L) {
    PushHandles(L);
    const int Set = lua_gettop(L);
    int Open = 0;
    lua_pushnil(L);
    while (lua_next(L, Set)) {
        lua_pop(L, 1);
        if (IsOpen(L, -1)) {
            ++Open;
        } else {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, Set);
        }
    }
    lua_pop(L, 1);
    return Open;
}

int Admit(lua_State* L) {
    if (!LuaAdmitHandle(L))
        return 3;
    lua_pushboolean(L, 1);
    return 1;
}

int Note(lua_State* L) {
    LuaNoteHandle(L, 1);
    return 0;
}

int Forget(lua_State* L) {
    PushHandles(L);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_rawset(L, -3);
    return 0;
}

// Turns the lingering of the socket at 1 off (an option of TCP sockets
// only): its close then sends what it can in the background and returns at
// once. Any failure leaves the socket as it is.
void StopLingering(lua_State* L) {
    const int Top = lua_gettop(L);
    if (luaL_getmetafield(L, 1, "__index") == LUA_TTABLE &&
        lua_getfield(L, -1, "setoption") == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_pushliteral(L, "linger");
        lua_createtable(L, 0, 2);
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "on");
        lua_pushinteger(L, 0);
        lua_setfield(L, -2, "timeout");
        static_cast<void>(lua_pcall(L, 3, 0, 0));
    }
    lua_settop(L, Top);
}

// A socket's finalizer: a collection that closes a socket takes it out of
// the set at once (a weak key of an object with a finalizer would stay
// until the collection after). A socket closed by a collection while no
// script runs (the job's end, the state closing) does not linger: the close
// would wait for a peer that takes nothing as long as the script asked,
// with the job's end behind it.
int ForgetAndFinalize(lua_State* L) {
    PushHandles(L);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (!LuaRunning(L))
        StopLingering(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

// The socket core's functions that make a socket, and a server's accept,
// note what they make once the bound lets them.
constexpr const char* SocketMakers = R"lua(
local admit, note, forget, core, classes = ...
local function noted(s, ...)
  if s then note(s) end
  return s, ...
end
for _, name in ipairs({"tcp", "tcp4", "tcp6", "udp", "udp4", "udp6"}) do
  local make = core[name]
  if make then
    core[name] = function(...)
      local ok, err = admit()
      if not ok then return nil, err end
      return noted(make(...))
    end
  end
end
local server = classes["tcp{server}"]
if server and server.accept then
  local accept = server.accept
  server.accept = function(sock, ...)
    local ok, err = admit()
    if not ok then return nil, err end
    return noted(accept(sock, ...))
  end
end
for _, index in pairs(classes) do
  local close = index.close
  if close then
    index.close = function(sock, ...)
      forget(sock)
      return close(sock, ...)
    end
  end
end
)lua";

} // namespace

int LuaHandleBound() {
    static const int Bound = [] {
        rlimit Limit{};
        if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
            return 256;
        return static_cast<int>(std::clamp<rlim_t>(Limit.rlim_cur / 8, 16, 256));
    }();
    return Bound;
}

void LuaOpenHandles(lua_State* L) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &HandlesKey);
}

bool LuaAdmitHandle(lua_State* L) {
    const int Bound = LuaHandleBound();
    if (CountOpen(L) < Bound)
        return true;
    lua_gc(L, LUA_GCCOLLECT);
    if (CountOpen(L) < Bound)
        return true;
    luaL_pushfail(L);
    LuaPushText(L, fmt::format(TextTooManyHandles, Bound));
    lua_pushinteger(L, EMFILE);
    return false;
}

void LuaNoteHandle(lua_State* L, int Index) {
    Index = lua_absindex(L, Index);
    PushHandles(L);
    lua_pushvalue(L, Index);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void LuaBoundSocketHandles(lua_State* L) {
    const int Top = lua_gettop(L);
    if (luaL_loadbufferx(L, SocketMakers, std::char_traits<char>::length(SocketMakers), "=handles", "t") !=
        LUA_OK)
        lua_error(L);
    lua_pushcfunction(L, LuaHost<Admit>);
    lua_pushcfunction(L, LuaHost<Note>);
    lua_pushcfunction(L, LuaHost<Forget>);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, "socket.core");
    lua_remove(L, -2);
    lua_newtable(L);
    const int Classes = lua_gettop(L);
    for (const char* Class :
         {"tcp{master}", "tcp{client}", "tcp{server}", "udp{unconnected}", "udp{connected}"}) {
        if (luaL_getmetatable(L, Class) != LUA_TTABLE) {
            lua_settop(L, Classes);
            continue;
        }
        const int Meta = lua_gettop(L);
        if (lua_getfield(L, Meta, "__gc") == LUA_TFUNCTION) {
            lua_pushcclosure(L, ForgetAndFinalize, 1);
            lua_setfield(L, Meta, "__gc");
        }
        if (lua_getfield(L, Meta, "__index") == LUA_TTABLE)
            lua_setfield(L, Classes, Class);
        lua_settop(L, Classes);
    }
    lua_call(L, 5, 0);
    lua_settop(L, Top);
}

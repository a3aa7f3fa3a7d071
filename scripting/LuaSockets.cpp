#include "scripting/LuaSockets.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <lua.hpp>

#include "platform/KvWaitWhile.h"
#include "scripting/LuaState.h"

namespace {

// The longest single wait: a stop request ends a waiting call within it.
constexpr double SliceSeconds = 0.25;

// slice(): the wait of the next slice in seconds; raises the bound's error
// when the script is past its time or asked to stop.
int WaitSlice(lua_State* L) {
    LuaCheckBounds(L);
    const double Left = std::chrono::duration<double>(LuaTimeLeft(L)).count();
    lua_pushnumber(L, std::clamp(Left, 0.001, SliceSeconds));
    return 1;
}

constexpr const char* SocketClasses[] = {"tcp{master}", "tcp{client}", "tcp{server}", "udp{unconnected}",
                                         "udp{connected}"};

// Gets the socket core's functions and the methods of each class, and
// replaces the calls that wait.
constexpr const char* BoundedCalls = R"lua(
local slice, core, classes = ...
local pack, unpack, pcall, error, min, pairs, ipairs, type =
      table.pack, table.unpack, pcall, error, math.min, pairs, ipairs, type
local gettime, select_core, sleep_core, tcp, tcp4, tcp6 =
      core.gettime, core.select, core.sleep, core.tcp, core.tcp4, core.tcp6

-- The wait of the next slice, no longer than to the script's own deadline.
local function wait_until(deadline)
  local wait = slice()
  if deadline then wait = min(wait, deadline - gettime()) end
  if wait < 0 then wait = 0 end
  return wait
end

-- The deadline of a call starting now, set by the socket's own time-outs.
local function deadline_of(block, total)
  local wish = block
  if total >= 0 and (wish < 0 or total < wish) then wish = total end
  if wish < 0 then return nil end
  return gettime() + wish
end

local originals = {}
for class, index in pairs(classes) do
  local copy = {}
  for name, method in pairs(index) do copy[name] = method end
  originals[class] = copy
end

-- One call of a method that waits at most wait seconds; the socket keeps
-- the time-outs the script gave it.
local function once(methods, name, sock, wait, ...)
  local block, total = methods.gettimeout(sock)
  methods.settimeout(sock, wait, "b")
  methods.settimeout(sock, -1, "t")
  local results = pack(pcall(methods[name], sock, ...))
  methods.settimeout(sock, block, "b")
  methods.settimeout(sock, total, "t")
  if not results[1] then error(results[2], 0) end
  return pack(unpack(results, 2, results.n))
end

-- A stream's receive goes on with what it has received as its prefix.
local function resume_receive(args, results)
  local partial = results[3]
  if type(partial) ~= "string" then return false end
  local before = type(args[2]) == "string" and #args[2] or 0
  args[2] = partial
  if args.n < 2 then args.n = 2 end
  return #partial > before
end

-- A stream's send goes on after the last byte it has sent.
local function resume_send(args, results)
  local last = results[3]
  if type(last) ~= "number" then return false end
  local from = args[2] or 1
  args[2] = last + 1
  if args.n < 2 then args.n = 2 end
  return last >= from
end

local function bounded(class, name, resume)
  local methods = originals[class]
  return function(sock, ...)
    local args = pack(...)
    local block, total = methods.gettimeout(sock)
    local deadline = deadline_of(block, total)
    while true do
      local results = once(methods, name, sock, wait_until(deadline), unpack(args, 1, args.n))
      if results[1] ~= nil or results[2] ~= "timeout" or (deadline and gettime() >= deadline) then
        return unpack(results, 1, results.n)
      end
      -- A block time-out counts each wait: data that came starts it again.
      if resume and resume(args, results) and block >= 0 and total < 0 then
        deadline = gettime() + block
      end
    end
  end
end

-- A connection on its way is waited for in slices until it is made or
-- refused; the socket is a client from its first try on.
local function bounded_connect(class)
  local methods, client = originals[class], originals["tcp{client}"]
  return function(sock, ...)
    local block, total = methods.gettimeout(sock)
    local deadline = deadline_of(block, total)
    local results = once(methods, "connect", sock, wait_until(deadline), ...)
    if results[1] ~= nil or results[2] ~= "timeout" then return unpack(results, 1, results.n) end
    local writable = {sock}
    while not (deadline and gettime() >= deadline) do
      local _, ready = select_core(nil, writable, wait_until(deadline))
      if ready and ready[1] then
        if client.getpeername(sock) then return 1 end
        -- A refused connection tells its cause to the first read.
        local cause = once(client, "receive", sock, 0, 1)[2]
        if cause == nil or cause == "timeout" then cause = "connection refused" end
        return nil, cause
      end
    end
    return nil, "timeout"
  end
end

for class, index in pairs(classes) do
  local stream = class:sub(1, 3) == "tcp"
  for _, name in ipairs({"receive", "send", "accept", "receivefrom", "sendto"}) do
    if index[name] then
      local resume = nil
      if stream and name == "receive" then resume = resume_receive end
      if stream and name == "send" then resume = resume_send end
      index[name] = bounded(class, name, resume)
    end
  end
  if index.connect then index.connect = bounded_connect(class) end
end

core.select = function(recvt, sendt, timeout)
  local deadline = nil
  if type(timeout) == "number" and timeout >= 0 then deadline = gettime() + timeout end
  while true do
    local readable, writable, err = select_core(recvt, sendt, wait_until(deadline))
    if err ~= "timeout" or (deadline and gettime() >= deadline) then return readable, writable, err end
  end
end

core.sleep = function(seconds, ...)
  if type(seconds) ~= "number" then return sleep_core(seconds, ...) end
  local deadline = gettime() + seconds
  repeat sleep_core(wait_until(deadline)) until gettime() >= deadline
end

core.connect = function(address, port, laddress, lport, family)
  local create = tcp
  if family == "inet" then create = tcp4 elseif family == "inet6" then create = tcp6 end
  local sock, err = create()
  if not sock then return nil, err end
  if laddress then
    local ok, cause = sock:bind(laddress, lport or 0)
    if not ok then sock:close() return nil, cause end
  end
  local ok, cause = sock:connect(address, port)
  if not ok then sock:close() return nil, cause end
  return sock
end
)lua";

} // namespace

void LuaBoundSockets(lua_State* L) {
    const int Top = lua_gettop(L);
    if (luaL_loadbufferx(L, BoundedCalls, std::char_traits<char>::length(BoundedCalls), "=sockets", "t") !=
        LUA_OK)
        lua_error(L);
    lua_pushcfunction(L, LuaHost<WaitSlice>);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, "socket.core");
    lua_remove(L, -2);
    lua_newtable(L);
    const int Classes = lua_gettop(L);
    for (const char* Class : SocketClasses) {
        if (luaL_getmetatable(L, Class) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE)
            lua_setfield(L, Classes, Class);
        lua_settop(L, Classes);
    }
    lua_call(L, 3, 0);
    lua_settop(L, Top);
}

// LuaSocket's name look-ups: its library is linked with its calls of the
// resolver renamed to these (scripting/CMakeLists.txt), so that a look-up
// whose resolver never answers ends at the script's bounds.
extern "C" {

int korvel_lua_getaddrinfo(const char* Node, const char* Service, const addrinfo* Hints, addrinfo** Result) {
    return KvGetAddrInfoWhile(Node, Service, Hints, Result, LuaThreadGuard());
}

int korvel_lua_getnameinfo(const sockaddr* Address, socklen_t Length, char* Host, socklen_t HostLength,
                           char* Service, socklen_t ServiceLength, int Flags) {
    return KvGetNameInfoWhile(Address, Length, Host, HostLength, Service, ServiceLength, Flags,
                              LuaThreadGuard());
}

hostent* korvel_lua_gethostbyname(const char* Name) { return KvGetHostByNameWhile(Name, LuaThreadGuard()); }

hostent* korvel_lua_gethostbyaddr(const void* Address, socklen_t Length, int Type) {
    return KvGetHostByAddrWhile(Address, Length, Type, LuaThreadGuard());
}

} // extern "C"

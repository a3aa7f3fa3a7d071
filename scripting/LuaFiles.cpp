#include "scripting/LuaFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <lua.hpp>

#include "platform/KvFile.h"
#include "platform/KvWaitWhile.h"
#include "scripting/LuaHandles.h"
#include "scripting/LuaState.h"

namespace {

// The registry key of the io library's default input.
constexpr const char* DefaultInput = "_IO_input";

// A command's stream: the interpreter's file, and the command's process.
struct TCommandFile {
    luaL_Stream Stream;
    int Pid;
};

// The interpreter's modes of io.open: [rwa]%+?b*
bool ValidMode(const char* Mode) {
    if (*Mode == '\0' || !std::strchr("rwa", *Mode++))
        return false;
    if (*Mode == '+')
        ++Mode;
    return std::strspn(Mode, "b") == std::strlen(Mode);
}

luaL_Stream* NewFile(lua_State* L, size_t Size) {
    auto* File = static_cast<luaL_Stream*>(lua_newuserdatauv(L, Size, 0));
    File->f = nullptr;
    File->closef = nullptr;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    return File;
}

luaL_Stream* FileOf(lua_State* L) { return static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE)); }

int CloseFile(lua_State* L) {
    errno = 0;
    return luaL_fileresult(L, std::fclose(FileOf(L)->f) == 0, nullptr);
}

// io.open(name [, mode]).
int Open(lua_State* L) {
    const char* Name = luaL_checkstring(L, 1);
    const char* Mode = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, ValidMode(Mode), 2, "invalid mode");
    if (!LuaAdmitHandle(L))
        return 3;
    luaL_Stream* File = NewFile(L, sizeof(luaL_Stream));
    File->f = KvOpenStreamWhile(Name, Mode, LuaWaitGuard(L));
    if (!File->f) {
        // An open given up at the script's bounds ends the script.
        LuaCheckBounds(L);
        return luaL_fileresult(L, 0, Name);
    }
    File->closef = CloseFile;
    LuaNoteHandle(L, -1);
    return 1;
}

// io.tmpfile().
int TempFile(lua_State* L) {
    if (!LuaAdmitHandle(L))
        return 3;
    luaL_Stream* File = NewFile(L, sizeof(luaL_Stream));
    errno = 0;
    File->f = std::tmpfile();
    if (!File->f)
        return luaL_fileresult(L, 0, nullptr);
    File->closef = CloseFile;
    LuaNoteHandle(L, -1);
    return 1;
}

// Closing a command's stream waits for the command within the script's
// bounds; outside a run (the state closing) the command is ended at once.
int ClosePipe(lua_State* L) {
    auto* File = reinterpret_cast<TCommandFile*>(FileOf(L));
    std::fclose(File->Stream.f);
    const bool Running = LuaRunning(L);
    const int Status = KvEndCommandWhile(File->Pid, Running ? LuaWaitGuard(L) : KvGoOn{});
    if (Status == -1) {
        if (Running)
            LuaCheckBounds(L);
        return luaL_fileresult(L, 0, nullptr);
    }
    errno = 0;
    return luaL_execresult(L, Status);
}

// io.popen(command [, mode]).
int Popen(lua_State* L) {
    const char* Command = luaL_checkstring(L, 1);
    const char* Mode = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, (Mode[0] == 'r' || Mode[0] == 'w') && Mode[1] == '\0', 2, "invalid mode");
    if (!LuaAdmitHandle(L))
        return 3;
    auto* File = reinterpret_cast<TCommandFile*>(NewFile(L, sizeof(TCommandFile)));
    File->Pid = -1;
    const KvCommandStream Started = KvOpenCommandWhile(Command, Mode[0] == 'w', LuaWaitGuard(L));
    if (!Started.Stream)
        return luaL_fileresult(L, 0, Command);
    File->Stream.f = Started.Stream;
    File->Pid = Started.Pid;
    File->Stream.closef = ClosePipe;
    LuaNoteHandle(L, -1);
    return 1;
}

// The standard input stays open while the state runs, as the interpreter's
// does; the state's copy goes with the state.
int CloseStandard(lua_State* L) {
    luaL_Stream* File = FileOf(L);
    if (LuaRunning(L)) {
        File->closef = CloseStandard;
        luaL_pushfail(L);
        lua_pushliteral(L, "cannot close standard file");
        return 2;
    }
    std::fclose(File->f);
    return 0;
}

void BoundStandardInput(lua_State* L) {
    luaL_Stream* File = NewFile(L, sizeof(luaL_Stream));
    File->f = KvStreamOfDescriptorWhile(0, "r", LuaWaitGuard(L));
    if (!File->f) {
        // No standard input to copy: the interpreter's stays.
        lua_pop(L, 1);
        return;
    }
    File->closef = CloseStandard;
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, DefaultInput);
    lua_getglobal(L, LUA_IOLIBNAME);
    lua_rotate(L, -2, 1);
    lua_setfield(L, -2, "stdin");
    lua_pop(L, 1);
}

// The functions that open files by name, over io.open.
constexpr const char* NamedFiles = R"lua(
local io, package = io, package
local open, error, type, format, concat = io.open, error, type, string.format, table.concat
local lines0, input0, output0 = io.lines, io.input, io.output
local dirsep = package.config:sub(1, 1)

local function open_named(name, mode)
  local f, msg = open(name, mode)
  if not f then
    error(format("cannot open file '%s' (%s)", name, msg:sub(#tostring(name) + 3)), 3)
  end
  return f
end

function io.lines(name, ...)
  if name == nil then return lines0(name, ...) end
  local f = open_named(name, "r")
  local read = f:lines(...)
  local function finish(...)
    if (...) == nil then f:close() end
    return ...
  end
  return function() return finish(read()) end, nil, nil, f
end

function io.input(file)
  if type(file) == "string" or type(file) == "number" then file = open_named(file, "r") end
  return input0(file)
end

function io.output(file)
  if type(file) == "string" or type(file) == "number" then file = open_named(file, "w") end
  return output0(file)
end

local function replace(s, old, new)
  return (s:gsub(old:gsub("%W", "%%%0"), (new:gsub("%%", "%%%%"))))
end

function package.searchpath(name, path, sep, rep)
  sep, rep = sep or ".", rep or dirsep
  if sep ~= "" then name = replace(name, sep, rep) end
  local tried = {}
  for template in path:gmatch("[^;]+") do
    local file = replace(template, "?", name)
    local f = open(file, "r")
    if f then
      f:close()
      return file
    end
    tried[#tried + 1] = file
  end
  return nil, "no file '" .. concat(tried, "'\n\tno file '") .. "'"
end
)lua";

} // namespace

void LuaBoundFiles(lua_State* L) {
    lua_getglobal(L, LUA_IOLIBNAME);
    lua_pushcfunction(L, LuaHost<Open>);
    lua_setfield(L, -2, "open");
    lua_pushcfunction(L, LuaHost<Popen>);
    lua_setfield(L, -2, "popen");
    lua_pushcfunction(L, LuaHost<TempFile>);
    lua_setfield(L, -2, "tmpfile");
    lua_pop(L, 1);
    BoundStandardInput(L);
    if (luaL_loadbufferx(L, NamedFiles, std::char_traits<char>::length(NamedFiles), "=files", "t") != LUA_OK)
        lua_error(L);
    lua_call(L, 0, 0);
}

bool LuaReadScriptFile(lua_State* L, const char* Path, std::string& Text, TLuaHeldMemory& Held) {
    std::FILE* File = KvOpenStreamWhile(Path, "r", LuaWaitGuard(L));
    if (!File) {
        LuaCheckBounds(L);
        LuaPushText(L, fmt::format("cannot open {}", Path));
        return false;
    }
    // Closed on every way out, a bound's error included.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Closer(File, std::fclose);
    // The text is the script's memory as it grows (a device never ends, a
    // regular file may be larger than the bound), and each piece read is a
    // step within the script's time.
    Text.clear();
    char Buffer[65536];
    size_t Got = 0;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) {
        if (Text.size() + Got > Text.capacity()) {
            const size_t Capacity = std::max(Text.capacity() * 2, Text.size() + Got);
            Held.Hold(Capacity);
            Text.reserve(Capacity);
        } else {
            LuaCheckBounds(L);
        }
        Text.append(Buffer, Got);
    }
    if (std::ferror(File)) {
        const int Error = errno;
        LuaCheckBounds(L);
        LuaPushText(L, fmt::format("cannot read {}: {}", Path, std::strerror(Error)));
        return false;
    }
    return true;
}

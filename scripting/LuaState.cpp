#include "scripting/LuaState.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/KvAccounts.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvUsage.h"
#include "scripting/Lua4Compat.h"
#include "scripting/LuaFiles.h"
#include "scripting/LuaHandles.h"
#include "scripting/LuaPatterns.h"
#include "scripting/LuaSockets.h"
#include "scripting/LuaTables.h"
#include "scripting/LuaTags.h"
#include "scripting/Tabrix.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"

extern "C" int luaopen_socket_core(lua_State* L);

namespace {

// The bounds in force, and the request to stop.
std::atomic<int64_t> BoundTimeMs{int64_t{DefaultScriptTimeLimit} * 1000};
std::atomic<size_t> BoundMemory{size_t{DefaultScriptMemoryMb} * 1024 * 1024};
std::atomic<bool> StopScripts{false};
// The time the running scripts are charged beyond their own.
std::atomic<int64_t> ChargedNs{0};

std::chrono::steady_clock::duration Charged() { return std::chrono::nanoseconds(ChargedNs.load()); }

// Instructions between two looks at the clock: a look costs about as much as
// a few dozen instructions.
constexpr int CheckInterval = 4096;

// A closed state that held more than this gives its memory back to the
// system; smaller ones leave it to the allocator's next use.
constexpr size_t TrimAfter = size_t{16} * 1024 * 1024;

// The time limit of a state's set-up (TLuaState::Prepare): none a machine
// would reach.
constexpr std::chrono::hours NoTimeLimit{24 * 365};

// A block that grows by this much is asked for by a call that works on big
// texts or tables, which may take long without an instruction between: the
// script's bounds are looked at first.
constexpr size_t LargeBlock = size_t{1024} * 1024;

void* BoundedAlloc(void* Owner, void* Block, size_t OldSize, size_t NewSize) {
    auto* State = static_cast<TLuaState*>(Owner);
    // Without a block, OldSize tells the kind of object, not a size.
    const size_t Old = Block ? OldSize : 0;
    if (NewSize == 0) {
        std::free(Block);
        State->MayAllocate(Old, 0);
        return nullptr;
    }
    if (NewSize > Old && NewSize - Old >= LargeBlock && !State->MayGrowLarge())
        return nullptr;
    if (!State->MayAllocate(Old, NewSize)) {
        State->NoteRefusal(Block, OldSize, NewSize);
        return nullptr;
    }
    State->NoteGranted(Block, OldSize, NewSize);
    void* Moved = std::realloc(Block, NewSize);
    if (!Moved)
        State->MayAllocate(NewSize, Old);
    return Moved;
}

// The hook finds its state through the allocator's owner, which every
// thread of the state shares.
void CountHook(lua_State* L, lua_Debug*) {
    void* Owner = nullptr;
    lua_getallocf(L, &Owner);
    static_cast<TLuaState*>(Owner)->CheckBounds(L);
}

// The alarm of a running state, in a signal handler on the script's thread:
// the hook looks at the bounds at the next instruction (the interpreter
// allows its hook to be set there).
void OnAlarm(void* State) { lua_sethook(static_cast<TLuaState*>(State)->L(), CountHook, LUA_MASKCOUNT, 1); }

std::string SecondsText(std::chrono::milliseconds Time) {
    return fmt::format("{:g}", static_cast<double>(Time.count()) / 1000);
}

// Classes of the socket library whose objects take Lua 4's method names.
constexpr const char* SocketClasses[] = {"tcp{master}", "tcp{client}", "tcp{server}", "udp{unconnected}",
                                         "udp{connected}"};

// require finds Lua modules as text only, and no C library: a C library
// runs beyond every bound of the script (its code sees no hook, its memory
// no limit, its calls no time), and the interpreter's own hold what a
// script is not given (the debug library, the handles' finalizers). The
// socket functions are the library's own (socket.core, preloaded). It
// looks in the system's Lua folders alone (those of the interpreter's
// path that are absolute: /usr/local/share/lua/5.4, /usr/local/lib/lua/5.4,
// /usr/share/lua/5.4), never in the service's current folder, whichever it
// was started in; the environment's LUA_PATH is not read (LUA_NOENV).
constexpr const char* TextOnlyModules = R"lua(
local searchpath, loadfile, error, format = package.searchpath, loadfile, error, string.format
local system = {}
for template in package.path:gmatch("[^;]+") do
  if template:sub(1, 1) == "/" then system[#system + 1] = template end
end
package.path = table.concat(system, ";")
package.loadlib = nil
package.cpath = ""
package.searchers[4] = nil
package.searchers[3] = nil
package.searchers[2] = function(name)
  local path, err = searchpath(name, package.path)
  if not path then return err end
  local chunk, msg = loadfile(path)
  if not chunk then
    error(format("error loading module '%s' from file '%s':\n\t%s", name, path, msg), 0)
  end
  return chunk, path
end
)lua";

TLuaStateLink*& LinkSlot(lua_State* L) { return *static_cast<TLuaStateLink**>(lua_getextraspace(L)); }

TTabrixResult Lua4Code(int Status) {
    switch (Status) {
    case LUA_OK: return TTabrixResult::Ok;
    case LUA_ERRRUN: return TTabrixResult::RunError;
    case LUA_ERRFILE: return TTabrixResult::FileError;
    case LUA_ERRSYNTAX: return TTabrixResult::SyntaxError;
    case LUA_ERRMEM: return TTabrixResult::MemoryError;
    case LUA_ERRERR: return TTabrixResult::HandlerError;
    default: return TTabrixResult::Foreign;
    }
}

// Lua 4's name of a failed run, as dostring reports it; a failure Lua 4 had
// no name for counts as a run-time error.
const char* FailureName(TTabrixResult Result) {
    switch (Result) {
    case TTabrixResult::FileError: return "file error";
    case TTabrixResult::SyntaxError: return "syntax error";
    case TTabrixResult::MemoryError: return "memory error";
    case TTabrixResult::HandlerError: return "error in error handling";
    default: return "run-time error";
    }
}

// The Lua 4 library runs without its debug information (as a stripped
// chunk), so that an error raised in it is told at the script's line: its
// functions have this source and no lines.
constexpr std::string_view HiddenSource = "=?";

bool IsHiddenFrame(const lua_Debug& Ar) { return Ar.source && Ar.source == HiddenSource; }

// The level of the function an error is told at: the function that failed,
// or, for an error raised inside the Lua 4 library (or a function the
// library called), the script's function that called the library.
int ErrorLevel(lua_State* L, bool& InLibrary) {
    InLibrary = false;
    lua_Debug Ar;
    for (int Level = 1; lua_getstack(L, Level, &Ar) && lua_getinfo(L, "S", &Ar); ++Level) {
        if (IsHiddenFrame(Ar)) {
            InLibrary = true;
            continue;
        }
        if (*Ar.what == 'C')
            continue;
        return InLibrary ? Level : 1;
    }
    return 1;
}

// A message raised inside the Lua 4 library carries no place ("?:-1: " at
// most): it gets the script's place instead, as the script's own errors do.
std::string PlacedInScript(std::string Message, const lua_Debug& Ar) {
    constexpr std::string_view Unplaced = "?:-1: ";
    if (std::string_view(Message).starts_with(Unplaced))
        Message.erase(0, Unplaced.size());
    const std::string Place = fmt::format("{}:{}: ", Ar.short_src, Ar.currentline);
    if (Ar.currentline > 0 && !Message.starts_with(std::string(Ar.short_src) + ":"))
        Message.insert(0, Place);
    return Message;
}

// The library's error handler: the message, the line of the function that
// failed (when it is a script function) and the driver's chunk information.
// Called at the point of the error, as Lua 4's _ERRORMESSAGE was.
std::string HandleError(lua_State* L, std::string Message) {
    TLuaStateLink& Link = TLuaState::LinkOf(L);
    lua_Debug Ar;
    bool InLibrary = false;
    const int Level = ErrorLevel(L, InLibrary);
    if (lua_getstack(L, Level, &Ar) && lua_getinfo(L, "Sl", &Ar) && Ar.currentline >= 0) {
        if (InLibrary)
            Message = PlacedInScript(std::move(Message), Ar);
        Message += fmt::format("\r\nexecuting line: {}", Ar.currentline);
        if (Link.NameChunk)
            Message += fmt::format("\r\nof {}", Ar.short_src);
    }
    Message += Link.ChunkInfo;
    Link.ErrorText = Message;
    return Message;
}

int ErrorMessage(lua_State* L) {
    std::string Message;
    const int Type = lua_type(L, 1);
    if (Type == LUA_TSTRING || Type == LUA_TNUMBER)
        Message = LuaValueText(L, 1);
    else
        Message = fmt::format("(error object is a {} value)", luaL_typename(L, 1));
    LuaPushText(L, HandleError(L, std::move(Message)));
    return 1;
}

// print: the arguments as one line of the driver's print text.
int Print(lua_State* L) {
    std::string Line;
    const int Count = lua_gettop(L);
    for (int I = 1; I <= Count; ++I) {
        switch (lua_type(L, I)) {
        case LUA_TNUMBER: Line += LuaNumberText(lua_tonumber(L, I)); break;
        case LUA_TSTRING: Line += KvTrim(LuaValueText(L, I)); break;
        case LUA_TNIL: Line += "nil"; break;
        default: Line += "cannot-print"; break;
        }
    }
    lua_settop(L, 0);
    std::string& Text = TLuaState::LinkOf(L).PrintText;
    if (!Text.empty())
        Text += "\r\n";
    Text += Line;
    return 0;
}

// Loads a script text as text only, after the Lua 4 rewrite.
int LoadText(lua_State* L, std::string_view Text, const std::string& ChunkName) {
    const std::string Source = Lua4Source(Text);
    return luaL_loadbufferx(L, Source.data(), Source.size(), ChunkName.c_str(), "t");
}

template <int ModeArgument> int TextOnlyLoader(lua_State* L);

// A script file named by a script, read within the script's bounds.
int LoadFileText(lua_State* L, const std::string& Path) {
    TLuaHeldMemory Held(L);
    std::string Text;
    if (!LuaReadScriptFile(L, Path.c_str(), Text, Held))
        return LUA_ERRFILE;
    // The Lua 4 rewrite is a second copy while the chunk loads.
    Held.Hold(Text.capacity() + Text.size());
    return LoadText(L, Text, "@" + Path);
}

// loadfile(name [, mode [, env]]): text only, the file read within the
// script's bounds; without a name, the interpreter's (standard input).
int LoadFileFunction(lua_State* L) {
    if (lua_isnoneornil(L, 1))
        return TextOnlyLoader<2>(L);
    const std::string Path = luaL_checkstring(L, 1);
    const bool WithEnv = !lua_isnone(L, 3);
    if (LoadFileText(L, Path) != LUA_OK) {
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (WithEnv) {
        lua_pushvalue(L, 3);
        if (!lua_setupvalue(L, -2, 1))
            lua_pop(L, 1);
    }
    return 1;
}

// dofile(name): runs a script file; its errors go on to the caller.
int DoFileFunction(lua_State* L) {
    const std::string Path = luaL_checkstring(L, 1);
    lua_settop(L, 0);
    if (LoadFileText(L, Path) != LUA_OK)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L);
}

// dostring(text [, name]): Lua 4's protected run of a text; nil and the
// name of the failure when it fails.
int DoStringFunction(lua_State* L) {
    size_t Length = 0;
    const char* Text = luaL_checklstring(L, 1, &Length);
    const std::string Name = luaL_optstring(L, 2, "=(dostring)");
    lua_settop(L, 0);
    lua_pushcfunction(L, LuaHost<ErrorMessage>);
    int Status = LoadText(L, std::string_view(Text, Length), Name);
    if (Status == LUA_OK) {
        Status = lua_pcall(L, 0, LUA_MULTRET, 1);
    } else {
        HandleError(L, LuaValueText(L, -1));
    }
    if (Status != LUA_OK) {
        lua_settop(L, 0);
        lua_pushnil(L);
        lua_pushstring(L, FailureName(Lua4Code(Status)));
        return 2;
    }
    lua_remove(L, 1);
    if (lua_gettop(L) == 0) {
        // Lua 4 answers a run without results with a value that is not nil.
        lua_pushboolean(L, 1);
    }
    return lua_gettop(L);
}

// load and loadfile keep their Lua 5 form but always load text only: the
// mode argument (third of load, second of loadfile) becomes "t".
template <int ModeArgument> int TextOnlyLoader(lua_State* L) {
    if (lua_gettop(L) < ModeArgument)
        lua_settop(L, ModeArgument);
    lua_pushliteral(L, "t");
    lua_replace(L, ModeArgument);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// __korvel_text(v): a number as Lua 4 made it text (Lua4NumberText), any
// other value as it is; for the operands of a Lua 4 script's
// concatenations and the Lua 4 library's texts.
int Lua4Text(lua_State* L) {
    lua_settop(L, 1);
    if (lua_type(L, 1) == LUA_TNUMBER)
        LuaPushText(L, Lua4NumberText(lua_tonumber(L, 1)));
    return 1;
}

// __korvel_tostring(v): Lua 4's tostring, the interpreter's (its upvalue)
// for anything but a number.
int Lua4ToString(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNUMBER) {
        LuaPushText(L, Lua4NumberText(lua_tonumber(L, 1)));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Replaces the global function Name by Wrapper, which holds it as its upvalue.
void WrapGlobal(lua_State* L, const char* Name, lua_CFunction Wrapper) {
    lua_getglobal(L, Name);
    lua_pushcclosure(L, Wrapper, 1);
    lua_setglobal(L, Name);
}

void RunChunk(lua_State* L, const char* Text, const char* Name) {
    if (luaL_loadbufferx(L, Text, std::char_traits<char>::length(Text), Name, "t") != LUA_OK)
        lua_error(L);
    lua_call(L, 0, 0);
}

int AppendChunk(lua_State*, const void* Bytes, size_t Size, void* Chunk) {
    static_cast<std::string*>(Chunk)->append(static_cast<const char*>(Bytes), Size);
    return 0;
}

// Runs a chunk of the Lua 4 library without its debug information, so that
// its errors are told at the script's line (HandleError).
void RunLibraryChunk(lua_State* L, const char* Text) {
    if (luaL_loadbufferx(L, Text, std::char_traits<char>::length(Text), "=Lua 4 library", "t") != LUA_OK)
        lua_error(L);
    std::string Stripped;
    lua_dump(L, AppendChunk, &Stripped, 1);
    lua_pop(L, 1);
    if (luaL_loadbufferx(L, Stripped.data(), Stripped.size(), "=Lua 4 library", "b") != LUA_OK)
        lua_error(L);
    lua_call(L, 0, 0);
}

void OpenSockets(lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 1);
    luaL_requiref(L, "socket.core", luaopen_socket_core, 0);
    lua_pop(L, 1);
    // Lua 4's sockets set their time-out with "timeout".
    for (const char* Class : SocketClasses) {
        const int Top = lua_gettop(L);
        if (luaL_getmetatable(L, Class) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE &&
            lua_getfield(L, -1, "settimeout") == LUA_TFUNCTION)
            lua_setfield(L, -2, "timeout");
        lua_settop(L, Top);
    }
    LuaBoundSocketHandles(L);
    LuaBoundSockets(L);
}

// os.execute(command): the command through the system's shell, as Lua runs
// it, but waited for within the script's bounds: at its time limit or at a
// stop request the command ends with all it started, and so does the script.
int Execute(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        // A shell is there.
        lua_pushboolean(L, 1);
        return 1;
    }
    const std::string Command = luaL_checkstring(L, 1);
    KvProgramEnd End;
    const KvSysResult Run =
        KvRunProgramWhile({"/bin/sh", "-c", Command}, End, [L] { return LuaWithinBounds(L); });
    if (!Run.Ok()) {
        if (Run.Errno() == ECANCELED)
            LuaCheckBounds(L);
        return luaL_fileresult(L, 0, nullptr);
    }
    if (!End.Signalled && End.Code == 0)
        lua_pushboolean(L, 1);
    else
        luaL_pushfail(L);
    lua_pushstring(L, End.Signalled ? "signal" : "exit");
    lua_pushinteger(L, End.Code);
    return 3;
}

// The interpreter runs a finalizer with its hooks off, so a finalizer's
// loop could run past every bound: a script's metatable holds none.
int SetMetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool Finalizer = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        luaL_argcheck(L, !Finalizer, 2, "a script's metatable may not hold __gc");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// The message handler a script gives xpcall, called as long as the script
// is within its bounds. The error of a bound is raised inside the count
// hook, where the interpreter looks at no hook: a handler run there could
// run past every bound, so the message goes on as it is.
int BoundedHandler(lua_State* L) {
    if (!LuaWithinBounds(L))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// xpcall(f, msgh, ...) with msgh bounded.
int XpCall(lua_State* L) {
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, BoundedHandler, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The metatables of the libraries' own handles (files, sockets: the
// metatables made by name, luaL_newmetatable) hold finalizers, which the
// interpreter runs with its hooks off: a script reads none of them
// (getmetatable gives false), so it can give a handle no finalizer of its
// own nor take its methods apart.
void HideHandleMetatables(lua_State* L) {
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
            lua_pushliteral(L, "__name");
            if (lua_rawget(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, -3)) {
                lua_pushliteral(L, "__metatable");
                lua_pushboolean(L, false);
                lua_rawset(L, -4);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

void OpenLibraries(lua_State* L, TLuaLibraries Libraries) {
    const bool Job = Libraries == TLuaLibraries::Job;
    const std::pair<const char*, lua_CFunction> Common[] = {{LUA_GNAME, luaopen_base},
                                                            {LUA_TABLIBNAME, luaopen_table},
                                                            {LUA_STRLIBNAME, luaopen_string},
                                                            {LUA_MATHLIBNAME, luaopen_math}};
    const std::pair<const char*, lua_CFunction> System[] = {
        {LUA_LOADLIBNAME, luaopen_package}, {LUA_IOLIBNAME, luaopen_io}, {LUA_OSLIBNAME, luaopen_os}};
    for (const auto& [Name, Open] : Common) {
        luaL_requiref(L, Name, Open, 1);
        lua_pop(L, 1);
    }
    LuaOpenBoundedPatterns(L);
    LuaBoundTables(L);
    if (Job) {
        lua_pushboolean(L, 1);
        lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
        for (const auto& [Name, Open] : System) {
            luaL_requiref(L, Name, Open, 1);
            lua_pop(L, 1);
        }
        lua_getglobal(L, LUA_OSLIBNAME);
        lua_pushcfunction(L, LuaHost<Execute>);
        lua_setfield(L, -2, "execute");
        lua_pop(L, 1);
        LuaOpenHandles(L);
        LuaBoundFiles(L);
    }
    LuaOpenTags(L);
    const luaL_Reg Globals[] = {{"print", LuaHost<Print>},
                                {"_ERRORMESSAGE", LuaHost<ErrorMessage>},
                                {"dofile", LuaHost<DoFileFunction>},
                                {"dostring", LuaHost<DoStringFunction>},
                                {nullptr, nullptr}};
    LuaSetGlobals(L, Globals);
    WrapGlobal(L, "load", TextOnlyLoader<3>);
    WrapGlobal(L, "loadfile", LoadFileFunction);
    WrapGlobal(L, "setmetatable", SetMetatable);
    WrapGlobal(L, "xpcall", XpCall);
    lua_pushcfunction(L, LuaHost<Lua4Text>);
    lua_setglobal(L, Lua4TextName);
    lua_getglobal(L, "tostring");
    lua_pushcclosure(L, LuaHost<Lua4ToString>, 1);
    lua_setglobal(L, Lua4ToStringName);
    RunLibraryChunk(L, Lua4BaseLibrary);
    if (!Job)
        return;
    RunChunk(L, TextOnlyModules, "=modules");
    OpenSockets(L);
    RunLibraryChunk(L, Lua4SystemLibrary);
    HideHandleMetatables(L);
}

// An error outside any protected call would end the process: it becomes an
// exception for the driver instead.
int Panic(lua_State* L) {
    throw KvError(ErrGeneral, "Lua error outside a protected call.", LuaValueText(L, -1));
}

struct TProtectedCall {
    const std::function<void()>* Work = nullptr;
    bool Foreign = false;
};

int RunProtected(lua_State* L) {
    auto* Call = static_cast<TProtectedCall*>(lua_touserdata(L, 1));
    std::string Failure;
    try {
        (*Call->Work)();
        return 0;
    } catch (const std::exception& Error) {
        Failure = Error.what();
        Call->Foreign = true;
    }
    LuaPushText(L, Failure);
    return lua_error(L);
}

} // namespace

void LuaChargeTime(std::chrono::steady_clock::duration Time) {
    ChargedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Time).count();
}

void LuaSetBounds(const TLuaBounds& Bounds) {
    BoundTimeMs = Bounds.Time.count();
    BoundMemory = Bounds.Memory;
}

TLuaBounds LuaBoundsInForce() { return {std::chrono::milliseconds(BoundTimeMs.load()), BoundMemory.load()}; }

void LuaRequestStop(bool Stop) {
    StopScripts = Stop;
    if (Stop)
        KvThreadAlarm::RingAll();
}

bool LuaStopRequested() { return StopScripts; }

void LuaCheckBounds(lua_State* L) {
    void* Owner = nullptr;
    lua_getallocf(L, &Owner);
    static_cast<TLuaState*>(Owner)->CheckBounds(L);
}

bool LuaWithinBounds(lua_State* L) {
    void* Owner = nullptr;
    lua_getallocf(L, &Owner);
    return static_cast<TLuaState*>(Owner)->WithinBounds();
}

namespace {

TLuaState* StateOf(lua_State* L) {
    void* Owner = nullptr;
    lua_getallocf(L, &Owner);
    return static_cast<TLuaState*>(Owner);
}

// The state whose script runs on this thread.
thread_local TLuaState* RunningHere = nullptr;

} // namespace

TLuaClockPause::TLuaClockPause() : FState(RunningHere) {
    if (FState)
        FState->PauseClock();
}

TLuaClockPause::~TLuaClockPause() {
    if (FState)
        FState->ResumeClock();
}

std::function<bool()> LuaWaitGuard(lua_State* L) {
    TLuaState* State = StateOf(L);
    return [State] { return State->Running() && State->WithinBounds(); };
}

bool LuaRunning(lua_State* L) { return StateOf(L)->Running(); }

std::function<bool()> LuaThreadGuard() {
    TLuaState* State = RunningHere;
    if (!State)
        return {};
    return [State] { return State->WithinBounds(); };
}

std::chrono::steady_clock::duration LuaTimeLeft(lua_State* L) {
    void* Owner = nullptr;
    lua_getallocf(L, &Owner);
    return static_cast<TLuaState*>(Owner)->TimeLeft();
}

TLuaState::TLuaState(TLuaLibraries Libraries, TLuaStateLink& Link) : FBounds(LuaBoundsInForce()) {
    FState = lua_newstate(BoundedAlloc, this);
    if (!FState)
        throw KvError(ErrGeneral, "Lua state not created: out of memory.");
    LinkSlot(FState) = &Link;
    Link.State = this;
    lua_atpanic(FState, Panic);
    lua_sethook(FState, CountHook, LUA_MASKCOUNT, CheckInterval);
    if (Prepare([&] { OpenLibraries(FState, Libraries); }) != TTabrixResult::Ok) {
        const std::string Cause = FFailureText;
        lua_close(FState);
        FState = nullptr;
        throw KvError(ErrGeneral, "Lua state not prepared.", Cause);
    }
    FSpent = {};
}

TLuaState::~TLuaState() {
    if (!FState)
        return;
    TLuaStateLink& Link = *LinkSlot(FState);
    lua_close(FState);
    if (Link.State == this)
        Link.State = nullptr;
    if (FPeak > TrimAfter)
        KvReturnFreeMemory();
}

TLuaStateLink& TLuaState::LinkOf(lua_State* L) { return *LinkSlot(L); }

TTabrixResult TLuaState::Load(std::string_view Text, const std::string& ChunkName) {
    const int Status = LoadText(FState, Text, ChunkName);
    if (Status == LUA_OK)
        return TTabrixResult::Ok;
    // Lua 4 reported a syntax error through its error handler too.
    HandleError(FState, LuaValueText(FState, -1));
    lua_pop(FState, 1);
    return Lua4Code(Status);
}

TTabrixResult TLuaState::DoFile(const std::string& Path) {
    std::optional<std::string> Text;
    try {
        Text = KvReadFile(Path);
    } catch (const KvError&) {
        return TTabrixResult::FileError;
    }
    if (!Text)
        return TTabrixResult::FileError;
    return DoFileText(*Text, Path);
}

TTabrixResult TLuaState::DoFileText(std::string_view Text, const std::string& Path) {
    const TTabrixResult Code = Load(Text, "@" + Path);
    return Code != TTabrixResult::Ok ? Code : Call(0, 0);
}

TTabrixResult TLuaState::DoBuffer(std::string_view Text, std::string_view ChunkName) {
    const TTabrixResult Code = Load(Text, "=" + std::string(ChunkName));
    return Code != TTabrixResult::Ok ? Code : Call(0, 0);
}

TTabrixResult TLuaState::ResultOf(int Status) const {
    // A run past its memory bound is Lua 4's memory error, also where the
    // bound's error met the script after it caught the first.
    if (Status != LUA_OK && FBoundHit == TLuaBound::Memory)
        return TTabrixResult::MemoryError;
    if (Status == LUA_ERRMEM && (FBoundHit == TLuaBound::Time || FBoundHit == TLuaBound::Stop))
        return TTabrixResult::RunError;
    return Lua4Code(Status);
}

TTabrixResult TLuaState::Call(int Args, int Results) {
    Enter();
    const int Function = lua_gettop(FState) - Args;
    lua_pushcfunction(FState, LuaHost<ErrorMessage>);
    lua_insert(FState, Function);
    const int Status = lua_pcall(FState, Args, Results, Function);
    lua_remove(FState, Function);
    if (Status != LUA_OK)
        lua_pop(FState, 1);
    Leave();
    NoteBound(Status);
    if (Status == LUA_OK && NoteOverrun()) {
        lua_settop(FState, Function - 1);
        return ResultOf(LUA_ERRRUN);
    }
    return ResultOf(Status);
}

TTabrixResult TLuaState::Protected(const std::function<void()>& Work) {
    FFailureText.clear();
    TProtectedCall Call{&Work};
    const int Top = lua_gettop(FState);
    Enter();
    lua_pushcfunction(FState, RunProtected);
    lua_pushlightuserdata(FState, &Call);
    const int Status = lua_pcall(FState, 1, 0, 0);
    Leave();
    NoteBound(Status);
    if (Status == LUA_OK && NoteOverrun()) {
        FFailureText = FBoundText;
        return ResultOf(LUA_ERRRUN);
    }
    if (Status == LUA_OK)
        return TTabrixResult::Ok;
    FFailureText = FBoundHit != TLuaBound::None ? FBoundText : LuaValueText(FState, -1);
    lua_settop(FState, Top);
    return Call.Foreign ? TTabrixResult::Foreign : ResultOf(Status);
}

TTabrixResult TLuaState::Prepare(const std::function<void()>& Work) {
    const auto Spent = FSpent;
    FPreparing = true;
    const TTabrixResult Result = Protected(Work);
    FPreparing = false;
    FSpent = Spent;
    FBounds.Time = LuaBoundsInForce().Time;
    return Result;
}

void TLuaState::Enter() {
    if (FDepth++ > 0)
        return;
    // Settings read again while the state lives take effect at its next run.
    FBounds = LuaBoundsInForce();
    if (FPreparing)
        FBounds.Time = NoTimeLimit;
    FRunningSince = std::chrono::steady_clock::now();
    FMemoryRefused = false;
    FOpenRefusal.reset();
    FOuter = RunningHere;
    RunningHere = this;
    FPaused = 0;
    ArmAlarm();
}

void TLuaState::ArmAlarm() {
    FAlarm.emplace(OnAlarm, this);
    if (StopScripts)
        FAlarm->Ring();
    else
        FAlarm->RingAt(FRunningSince + (FBounds.Time - FSpent - Charged()));
}

void TLuaState::Leave() {
    if (FDepth > 1) {
        --FDepth;
        return;
    }
    FAlarm.reset();
    FSpent += RunningFor();
    FDepth = 0;
    FPaused = 0;
    RunningHere = FOuter;
}

std::chrono::steady_clock::duration TLuaState::RunningFor() const {
    return FDepth > 0 && FPaused == 0 ? std::chrono::steady_clock::now() - FRunningSince
                                      : std::chrono::steady_clock::duration{};
}

void TLuaState::PauseClock() {
    if (FDepth == 0 || FPaused++ > 0)
        return;
    FSpent += std::chrono::steady_clock::now() - FRunningSince;
    FAlarm.reset();
}

void TLuaState::ResumeClock() {
    if (FDepth == 0 || FPaused == 0 || --FPaused > 0)
        return;
    FRunningSince = std::chrono::steady_clock::now();
    ArmAlarm();
}

bool TLuaState::MayGrowLarge() {
    if (FDepth == 0 || WithinBounds())
        return true;
    MarkBound(StopScripts ? TLuaBound::Stop : TLuaBound::Time);
    return false;
}

bool TLuaState::MayAllocate(size_t Old, size_t New) {
    if (New > Old && New - Old > FBounds.Memory - std::min(FAllocated, FBounds.Memory)) {
        FMemoryRefused = true;
        return false;
    }
    // A block that grows after a refusal: the refusal is behind it. (The
    // interpreter's collection between a refusal and its second request
    // frees blocks and shrinks some.)
    if (New > Old)
        FLastRefusal.reset();
    FAllocated = FAllocated - Old + New;
    FPeak = std::max(FPeak, FAllocated);
    return true;
}

void TLuaState::NoteRefusal(const void* Block, size_t OldSize, size_t NewSize) {
    const TRefusal Refusal{Block, OldSize, NewSize};
    // The interpreter asks for a refused block once more after a full
    // collection: refused again, it raises its memory error, which a
    // protected call of the script would catch, and the script would go on
    // at its bound. From here on every instruction meets the bound's error.
    // (A table of interned texts that cannot grow is the one block the
    // interpreter does without; a script that reaches it is at its bound
    // all the same.)
    if (FLastRefusal && *FLastRefusal == Refusal && FDepth > 0)
        MarkBound(TLuaBound::Memory);
    FLastRefusal = Refusal;
    // A refusal the interpreter does not ask again for (the buffers of the
    // auxiliary library, which build string.rep's, table.concat's and
    // io.read's texts, raise "not enough memory" at once) is as final: the
    // next instruction looks, and meets the bound's error unless the block
    // was granted after a collection in between.
    if (FDepth > 0 && FBoundHit == TLuaBound::None) {
        FOpenRefusal = Refusal;
        lua_sethook(FState, CountHook, LUA_MASKCOUNT, 1);
    }
}

void TLuaState::NoteGranted(const void* Block, size_t OldSize, size_t NewSize) {
    if (FOpenRefusal && *FOpenRefusal == TRefusal{Block, OldSize, NewSize})
        FOpenRefusal.reset();
}

std::string TLuaState::TimeLimitText() const {
    std::string Text = fmt::format(TextScriptTimeLimit, SecondsText(FBounds.Time));
    if (Charged() > std::chrono::steady_clock::duration{})
        Text += TextOfficeCharged;
    return Text;
}

std::string TLuaState::MemoryLimitText() const {
    return fmt::format(TextScriptMemoryLimit, FBounds.Memory / (1024 * 1024));
}

std::chrono::steady_clock::duration TLuaState::TimeLeft() const {
    return FBounds.Time - (FSpent + RunningFor() + Charged());
}

bool TLuaState::WithinBounds() const {
    return FBoundHit == TLuaBound::None && !StopScripts &&
           TimeLeft() >= std::chrono::steady_clock::duration{};
}

bool TLuaState::NoteOverrun() {
    if (FDepth > 0 || FBoundHit != TLuaBound::None || !NoteRunPastBounds())
        return false;
    TLuaState::LinkOf(FState).ErrorText = FBoundText;
    return true;
}

bool TLuaState::NoteRunPastBounds() {
    // A run that went on after a library call gave its wait up at a stop
    // request ended with what the call had not got: it is stopped too.
    if (FOpenRefusal) {
        FBoundHit = TLuaBound::Memory;
        FBoundText = MemoryLimitText();
    } else if (StopScripts) {
        FBoundHit = TLuaBound::Stop;
        FBoundText = TextScriptStopped;
    } else if (FSpent + Charged() > FBounds.Time) {
        FBoundHit = TLuaBound::Time;
        FBoundText = TimeLimitText();
    } else {
        return false;
    }
    return true;
}

void TLuaState::CheckBounds(lua_State* Running) {
    if (FBoundHit != TLuaBound::None) {
        // A script that caught the error goes no further.
        Bounded(FBoundHit, Running);
        return;
    }
    if (FOpenRefusal)
        Bounded(TLuaBound::Memory, Running);
    else if (StopScripts)
        Bounded(TLuaBound::Stop, Running);
    else if (FSpent + RunningFor() + Charged() > FBounds.Time)
        Bounded(TLuaBound::Time, Running);
    else if (lua_gethookcount(FState) != CheckInterval)
        // An alarm of a stop asked for and taken back: the hook looks at its
        // usual pace again.
        lua_sethook(FState, CountHook, LUA_MASKCOUNT, CheckInterval);
}

void TLuaState::MarkBound(TLuaBound Bound) {
    if (FBoundHit != TLuaBound::None)
        return;
    FBoundHit = Bound;
    FBoundText = Bound == TLuaBound::Stop     ? std::string(TextScriptStopped)
                 : Bound == TLuaBound::Memory ? MemoryLimitText()
                                              : TimeLimitText();
    // From now on every instruction meets the error, so that no protected
    // call of the script can go on with it.
    lua_sethook(FState, CountHook, LUA_MASKCOUNT, 1);
}

void TLuaState::Bounded(TLuaBound Bound, lua_State* Running) {
    if (FBoundHit == TLuaBound::None) {
        MarkBound(Bound);
        // The thread that ran out as well as the state's main thread.
        if (Running != FState)
            lua_sethook(Running, CountHook, LUA_MASKCOUNT, 1);
    }
    LuaPushText(Running, FBoundText);
    lua_error(Running);
}

void TLuaState::NoteBound(int Status) {
    if (Status == LUA_OK)
        return;
    if (FBoundHit != TLuaBound::None) {
        // A block refused past the memory bound, or a large one at the time
        // limit or at a stop: a memory error, which reaches no error
        // handler.
        if (Status == LUA_ERRMEM)
            TLuaState::LinkOf(FState).ErrorText = FBoundText;
        return;
    }
    if (Status == LUA_ERRMEM && FMemoryRefused) {
        FBoundHit = TLuaBound::Memory;
        FBoundText = MemoryLimitText();
        TLuaState::LinkOf(FState).ErrorText = FBoundText;
        return;
    }
    // A library call that gave its wait up at the bound fails as the system
    // call would, and the script may raise that failure itself before the
    // hook comes: the run still ended at its bound.
    if (FDepth > 0 || !NoteRunPastBounds())
        return;
    std::string& Text = TLuaState::LinkOf(FState).ErrorText;
    Text = FBoundText + (Text.empty() ? "" : "\r\n" + Text);
}

void TLuaState::Collect() { lua_gc(FState, LUA_GCCOLLECT); }

void TLuaState::GiveBackMemory() {
    Collect();
    if (FPeak > TrimAfter)
        KvReturnFreeMemory();
    FPeak = FAllocated;
}

void TLuaState::ClearStack() { lua_settop(FState, 0); }

void TLuaState::RaiseMemoryError(lua_State* Running) {
    // A block larger than the whole bound, which the allocator refuses
    // after the interpreter's emergency collection as it refuses any block
    // past the bound: the error is the interpreter's own memory error,
    // which no message handler sees, and the run's result is code 4.
    lua_newuserdatauv(Running, FBounds.Memory + 1, 0);
    lua_error(Running);
    // Neither returns.
    std::abort();
}

TLuaHeldMemory::TLuaHeldMemory(lua_State* L) : FL(L), FState(*StateOf(L)) {}

TLuaHeldMemory::~TLuaHeldMemory() { FState.MayAllocate(FHeld, 0); }

void TLuaHeldMemory::Hold(size_t Size) {
    LuaCheckBounds(FL);
    if (FState.MayAllocate(FHeld, Size)) {
        FHeld = Size;
        return;
    }
    // What the script no longer reaches does not count.
    lua_gc(FL, LUA_GCCOLLECT);
    if (FState.MayAllocate(FHeld, Size)) {
        FHeld = Size;
        return;
    }
    FState.RaiseMemoryError(FL);
}

std::string LuaNumberText(double Value) {
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value > 0 ? "INF" : "-INF";
    if (Value == 0)
        return "0";
    // Rounded to 15 significant digits first, so the exponent is the one the
    // rounded value has.
    const std::string Scientific = fmt::format("{:.14e}", Value);
    const size_t E = Scientific.find('e');
    int Exponent = 0;
    const char* First = Scientific.data() + E + 1;
    if (*First == '+')
        ++First;
    std::from_chars(First, Scientific.data() + Scientific.size(), Exponent);
    const auto StripZeros = [](std::string Text) {
        if (Text.find('.') == std::string::npos)
            return Text;
        while (Text.back() == '0')
            Text.pop_back();
        if (Text.back() == '.')
            Text.pop_back();
        return Text;
    };
    if (Exponent >= -5 && Exponent < 15)
        return StripZeros(fmt::format("{:.{}f}", Value, 14 - Exponent));
    return fmt::format("{}E{}{:04d}", StripZeros(Scientific.substr(0, E)), Exponent < 0 ? '-' : '+',
                       std::abs(Exponent));
}

void LuaPushNumber(lua_State* L, double Value) {
    // 2^63: the integer range ends just below it.
    constexpr double IntegerLimit = 9223372036854775808.0;
    if (std::isfinite(Value) && Value == std::trunc(Value) && Value >= -IntegerLimit && Value < IntegerLimit)
        lua_pushinteger(L, static_cast<lua_Integer>(Value));
    else
        lua_pushnumber(L, Value);
}

std::string LuaValueText(lua_State* L, int Index) {
    switch (lua_type(L, Index)) {
    case LUA_TSTRING: {
        size_t Length = 0;
        const char* Text = lua_tolstring(L, Index, &Length);
        return std::string(Text, Length);
    }
    case LUA_TNUMBER: return LuaNumberText(lua_tonumber(L, Index));
    default: return {};
    }
}

void LuaPushText(lua_State* L, std::string_view Text) { lua_pushlstring(L, Text.data(), Text.size()); }

void LuaSetGlobals(lua_State* L, const luaL_Reg* Functions) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, Functions, 0);
    lua_pop(L, 1);
}

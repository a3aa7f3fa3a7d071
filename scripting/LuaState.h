#pragma once
// TLuaState: one Lua 5.4 interpreter (Debian's C++ build, where a Lua error
// is a C++ exception and destructors run while it unwinds), set up for the
// scripts of this library, which were written for Lua 4.0.
//
// A new state gets the libraries of its kind, Lua 4's tags (LuaTags.h) and
// global library (Lua4Compat.h), and the library's own print and error
// handler (_ERRORMESSAGE), which write into the driver's TLuaStateLink.
// Scripts load as text only: a precompiled chunk, which can break the
// interpreter's memory safety, is refused by every loader (the files and
// buffers of the drivers, dofile, dostring, load, loadfile, require), and
// require loads no C library (package.loadlib and the C searchers are not
// there).
// Results are Lua 4's codes as TTabrixResult gives them (run error, file
// error, syntax error, memory, error in the handler); TTabrixResult::Foreign
// stands for a C++ exception that stopped a protected call.
//
// Host functions reach their driver and job through their own state
// (TLuaStateLink, kept in the state's extra space), so a state never reaches
// another state's job. Every host function runs through LuaHost, which turns
// a C++ exception into a Lua error: only Lua's own errors cross the
// interpreter. The driver owns the state and its link; one thread at a time.
//
// Every state runs within bounds, so that no script can hold up the
// conversion of the jobs behind its own: its memory goes through a limiting
// allocator, and a count hook looks at the clock every few thousand
// instructions and at the request to stop (LuaRequestStop, from any thread).
// Where few instructions come between long calls (a loop around calls on
// texts of a hundred megabytes), an alarm (KvThreadAlarm) interrupts the
// running thread at the script's time limit or at the stop request and has
// the hook look at once; a large block asked for past a bound is refused.
// A script past its time, refused memory or asked to stop ends with an error
// that names the cause (BoundText), also where a protected call of the
// script caught the first error (every instruction after meets it again);
// its driver then discards the state.
// Script code the interpreter runs without hooks cannot be bounded, so a
// script gets none: setmetatable refuses a metatable that holds a finalizer
// (__gc), and the message handler of xpcall is not run once the script is
// past its bounds (the bound's error is raised inside the hook).
// The library functions that can run long inside one C call look at the
// bounds as well: the pattern functions of the string library
// (LuaPatterns.h) as they backtrack, table.sort and table.move as they go
// (LuaTables.h), the sockets' waits and name look-ups (LuaSockets.h) and
// the files' opens, reads and writes (LuaFiles.h) in short slices, and the
// programs a script runs and waits for (os.execute, io.popen, runprocess),
// which are killed at the bound. What a loader reads is held against the
// memory bound as it grows (TLuaHeldMemory); a text the auxiliary library
// builds (io.read) grows through the allocator. Time the script waits for
// the office of a sheet call is not its own (TLuaClockPause), up to the
// office's share; what the office takes past it is charged to the script
// (LuaChargeTime). A run that
// still ends past its time (a slow system call), or fails once a library
// call gave up its wait at the bound, fails as if the hook had stopped it.
// A state that held much memory gives it back to the system when it closes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "platform/KvThreadAlarm.h"
#include "scripting/TabrixResult.h"

class TLuaJobBase;
class TLuaState;

// How far the scripts of one job may go: the time they may run (only time
// spent inside the interpreter counts) and the memory one state may hold.
struct TLuaBounds {
    std::chrono::milliseconds Time;
    size_t Memory;
};
// The bounds of script runs from now on (each state takes them as a run
// begins); the library takes them from the settings. Any thread.
void LuaSetBounds(const TLuaBounds& Bounds);
TLuaBounds LuaBoundsInForce();
// Asks every running script to stop (true): its alarm rings, so that it
// meets its next check at once; false lets scripts run again. Any thread;
// it never waits.
void LuaRequestStop(bool Stop);
// Whether a stop is asked for now.
bool LuaStopRequested();
// The check of the count hook for a library function of a running script:
// raises the bound's error when the script is past its time or asked to
// stop.
void LuaCheckBounds(lua_State* L);
// The time the running script of L has left; zero or less when none.
std::chrono::steady_clock::duration LuaTimeLeft(lua_State* L);
// Whether the running script of L may go on: within its time, not asked to
// stop. Does not raise; for waits that must end cleanly first.
bool LuaWithinBounds(lua_State* L);
// LuaWithinBounds of L's state as a function, for waits that outlast the
// call that starts them (the reads and writes of a file the script opened):
// false while no script of the state runs, so that closing a file the
// script let go (a collection at the job's end, the state closing) never
// waits, and what a FIFO's reader did not take is dropped. It must not
// outlive the state.
std::function<bool()> LuaWaitGuard(lua_State* L);
// Whether a script of L's state runs now (not: the state is closing).
bool LuaRunning(lua_State* L);
// LuaWithinBounds of the script running on the calling thread, as a
// function; empty when none runs. For the library calls that do not know
// their state (the sockets' name look-ups).
std::function<bool()> LuaThreadGuard();

// The texts of a script past its bounds ({} the limit).
inline constexpr const char* TextScriptTimeLimit =
    "The script ran longer than its time limit of {} seconds ([OTHER] SCRIPTTIMELIMIT) and was stopped.";
inline constexpr const char* TextScriptMemoryLimit =
    "The script needed more than its memory limit of {} MB ([OTHER] SCRIPTMEMORYMB) and was stopped.";
inline constexpr const char* TextScriptStopped = "The script was stopped: the engine is stopping.";
// Added to the time limit's text where the time charged (LuaChargeTime)
// brought the script to its limit.
inline constexpr const char* TextOfficeCharged =
    " Its workbook's calls into LibreOffice past twice [PDF] EXLTIMELIMIT count as the script's time.";

// Time the running scripts are charged beyond what they ran themselves: the
// calls into the office of a sheet call past their share (LuaOfficeClock.h).
// Zero outside a sheet call. Any thread.
void LuaChargeTime(std::chrono::steady_clock::duration Time);

// Why a state ended a script.
enum class TLuaBound { None, Time, Memory, Stop };

// The libraries of a state.
enum class TLuaLibraries {
    Job,   // base, table, string, maths, files and system, modules, sockets
    Sheet, // base, table, string, maths
};

// The driver's side of a state.
struct TLuaStateLink {
    // Lines printed by the script, separated by CR LF.
    std::string PrintText;
    // The error handler's text of the last failure.
    std::string ErrorText;
    // Appended to every text of the error handler.
    std::string ChunkInfo;
    // The handler names the chunk after the line ("\r\nof <source>").
    bool NameChunk = true;
    // The job of the host functions; set by the driver with the job.
    TLuaJobBase* Job = nullptr;
    // The state the link belongs to now (set by the state).
    TLuaState* State = nullptr;
};

class TLuaState {
public:
    // Throws KvError when no state can be made (no memory).
    TLuaState(TLuaLibraries Libraries, TLuaStateLink& Link);
    ~TLuaState();
    TLuaState(const TLuaState&) = delete;
    TLuaState& operator=(const TLuaState&) = delete;

    lua_State* L() const { return FState; }

    // Runs a script file or text (Lua 4's lua_dofile and lua_dobuffer).
    TTabrixResult DoFile(const std::string& Path);
    TTabrixResult DoBuffer(std::string_view Text, std::string_view ChunkName);
    // Runs Text, read already from the script file Path, named as that file.
    TTabrixResult DoFileText(std::string_view Text, const std::string& Path);
    // Calls the function below the Args arguments on top of the stack with
    // the error handler, keeping Results results.
    TTabrixResult Call(int Args, int Results);
    // Runs Work as a protected call (Lua API calls outside one would end the
    // process on a memory error). A Lua error gives its code, a C++
    // exception TTabrixResult::Foreign; the text is in FailureText.
    TTabrixResult Protected(const std::function<void()>& Work);
    // Protected for the library's own set-up of the state (its libraries,
    // the job's globals and text): no script runs, so the scripts' time
    // limit neither bounds it nor counts it, however long a loaded machine
    // takes; the memory bound and a stop hold as ever.
    TTabrixResult Prepare(const std::function<void()>& Work);
    const std::string& FailureText() const { return FFailureText; }

    // Lua 4's lua_setgcthreshold(0): collects at once.
    void Collect();
    // Collects at once and, when the state has held much memory since it
    // last gave memory back, gives the process's free memory back to the
    // system: a state that lives on from job to job would otherwise leave
    // the service at the peak of its largest script.
    void GiveBackMemory();
    void ClearStack();

    // The bound that ended the last script run, and its text; after one the
    // state is not to be used for another job.
    TLuaBound BoundHit() const { return FBoundHit; }
    const std::string& BoundText() const { return FBoundText; }
    // The memory the state holds now.
    size_t Allocated() const { return FAllocated; }
    // The time the scripts of the current job have run; a new job starts
    // from zero, a state that goes on with a job from where another stopped.
    std::chrono::steady_clock::duration Spent() const { return FSpent; }
    void FSetSpent(std::chrono::steady_clock::duration Value) { FSpent = Value; }
    // The count hook's check (for the hook and LuaCheckBounds only).
    void CheckBounds(lua_State* Running);
    std::chrono::steady_clock::duration TimeLeft() const;
    bool WithinBounds() const;
    bool Running() const { return FDepth > 0; }
    // The allocator's bookkeeping (for the allocator only): false refuses.
    bool MayAllocate(size_t Old, size_t New);
    // The allocator refused a block (its arguments as the interpreter gave
    // them); the interpreter's second request for the same block marks the
    // run as past its memory bound, and so does the next instruction where
    // the block was not granted since.
    void NoteRefusal(const void* Block, size_t OldSize, size_t NewSize);
    // The allocator gave a block: a refusal of the same block before it is
    // behind the run (for the allocator only).
    void NoteGranted(const void* Block, size_t OldSize, size_t NewSize);
    // Whether a running script may have a large block now: not past its
    // time nor asked to stop. A refusal marks the run as stopped at that
    // bound (for the allocator only).
    bool MayGrowLarge();
    // Raises the interpreter's memory error on Running, as the allocator's
    // refusal of a block past the memory bound does.
    [[noreturn]] void RaiseMemoryError(lua_State* Running);

    static TLuaStateLink& LinkOf(lua_State* L);
    static TLuaState& Of(lua_State* L) { return *LinkOf(L).State; }

private:
    friend class TLuaClockPause;

    TTabrixResult Load(std::string_view Text, const std::string& ChunkName);
    // The outermost run of a script starts and ends the clock.
    void Enter();
    void Leave();
    // The alarm of the running script, at its time limit or at once for a stop.
    void ArmAlarm();
    // The time of the current run since the clock last started; zero while
    // it stands.
    std::chrono::steady_clock::duration RunningFor() const;
    void PauseClock();
    void ResumeClock();
    // A failed run past a bound carries the bound's text.
    void NoteBound(int Status);
    // Lua 4's code of a run that ended with Status: a block refused at the
    // time limit or at a stop ends the run as the hook would have.
    TTabrixResult ResultOf(int Status) const;
    // A run that ended well but past its time (inside a library call the
    // hook never saw) is marked as stopped at its time limit; one that ended
    // while a stop was asked for, as stopped; one that caught a refusal no
    // instruction met since, as past its memory.
    bool NoteOverrun();
    // Marks the run that ended as past its memory (a refusal still open),
    // stopped (a stop was asked for) or past its time; false when it was
    // none of them.
    bool NoteRunPastBounds();
    // Marks the run as ended at Bound (unless a bound ended it already).
    void MarkBound(TLuaBound Bound);
    void Bounded(TLuaBound Bound, lua_State* Running);
    std::string TimeLimitText() const;
    std::string MemoryLimitText() const;

    lua_State* FState = nullptr;
    std::string FFailureText;
    TLuaBounds FBounds;
    size_t FAllocated = 0;
    size_t FPeak = 0;
    bool FMemoryRefused = false;
    struct TRefusal {
        const void* Block;
        size_t OldSize;
        size_t NewSize;
        bool operator==(const TRefusal&) const = default;
    };
    std::optional<TRefusal> FLastRefusal;
    // The last refusal of the run while no later request for the same block
    // was granted: the run is past its memory bound.
    std::optional<TRefusal> FOpenRefusal;
    TLuaBound FBoundHit = TLuaBound::None;
    std::string FBoundText;
    int FDepth = 0;
    // The state whose script ran on this thread before this one's began.
    TLuaState* FOuter = nullptr;
    std::chrono::steady_clock::time_point FRunningSince;
    std::chrono::steady_clock::duration FSpent{};
    // A Prepare runs.
    bool FPreparing = false;
    // Pauses of the running script's clock (TLuaClockPause) under way.
    int FPaused = 0;
    // Rings on the running thread at the time limit or at a stop.
    std::optional<KvThreadAlarm> FAlarm;
};

// While it lives on the thread of a running script, the script's clock
// stands and its alarm is off: the time the script waits for a party with a
// time limit of its own (the office of a sheet call, each of whose calls
// LibreOffice must answer within [PDF] EXLTIMELIMIT) is not the script's. A
// stop asked for meanwhile ends the script at its next check. Nothing where
// no script runs on the thread; pauses may nest.
class TLuaClockPause {
public:
    TLuaClockPause();
    ~TLuaClockPause();
    TLuaClockPause(const TLuaClockPause&) = delete;
    TLuaClockPause& operator=(const TLuaClockPause&) = delete;

private:
    TLuaState* FState;
};

// Memory a host function holds for its script outside the interpreter (the
// text of a file a loader reads, and its Lua 4 rewrite), counted against the
// script's memory bound while it lives, as if the interpreter held it. On
// the thread of the running script of L; raises Lua errors.
class TLuaHeldMemory {
public:
    explicit TLuaHeldMemory(lua_State* L);
    ~TLuaHeldMemory();
    TLuaHeldMemory(const TLuaHeldMemory&) = delete;
    TLuaHeldMemory& operator=(const TLuaHeldMemory&) = delete;

    // Holds Size bytes in place of what it held. Past the time limit or at
    // a stop the script ends with that bound's error; past the memory bound
    // (once a collection has freed what the script dropped) with the
    // interpreter's memory error, as a block the allocator refused.
    void Hold(size_t Size);

private:
    lua_State* FL;
    TLuaState& FState;
    size_t FHeld = 0;
};

// A host function: Body runs with a trap that turns a C++ exception into a
// Lua error with the exception's text.
template <int (*Body)(lua_State*)> int LuaHost(lua_State* L) {
    std::string Failure;
    try {
        return Body(L);
    } catch (const std::exception& Error) {
        Failure = Error.what();
    }
    lua_pushlstring(L, Failure.data(), Failure.size());
    return lua_error(L);
}

// Numbers as the library shows them (print, the texts of its tables and
// events): the general format with 15 significant digits, no decimal point
// for whole numbers, the exponent form (at least four exponent digits)
// outside 0.00001 .. 10^15; "." always. (A Lua 4 script's own numbers
// become text as Lua 4 made them: Lua4NumberText.)
std::string LuaNumberText(double Value);
// A whole number within the integer range is pushed as an integer.
void LuaPushNumber(lua_State* L, double Value);
// A string's bytes, a number in LuaNumberText form, "" for anything else.
std::string LuaValueText(lua_State* L, int Index);
void LuaPushText(lua_State* L, std::string_view Text);
// Sets each function of the list (ended by a null entry) as a global.
void LuaSetGlobals(lua_State* L, const luaL_Reg* Functions);

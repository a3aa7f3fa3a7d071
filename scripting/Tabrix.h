#pragma once
// The C interface of Res/libTabrix.so, the scripting and spreadsheet library.
//
// The conversion step loads the library with KvOpenLibrary(Base, "Tabrix")
// and looks its six entries up by these export names: five drive the job
// script Markup/KorvelScript.lua at the before, secure and after points of a
// conversion, one fills a spreadsheet for a job. Every entry takes the job as
// a vector of "key=value" texts (walked up to its first null slot, never
// written) and a caller-owned result buffer of LUADLL_RESULT_SIZE bytes, all
// NUL on entry: the library copies at most 4095 characters into it, pads a
// shorter text with NULs up to the 4095th byte and never writes the last
// byte. Calls come one at a time (but for the stop entry); no exception
// leaves an entry. The scripts run within the time and memory bounds of
// Korvel.ini ([OTHER] SCRIPTTIMELIMIT, SCRIPTMEMORYMB), read when the job
// script is loaded and at each spreadsheet, and set by the caller with its
// settings in force.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ExtrasApi.h"

// Results of the entries.
inline constexpr int LUADLL_OK = 0;
// 1 to 5: the Lua error code of the failed script run.
inline constexpr int LUADLL_RUN_ERROR = 1;
inline constexpr int LUADLL_FILE_ERROR = 2;
inline constexpr int LUADLL_SYNTAX_ERROR = 3;
inline constexpr int LUADLL_MEMORY_ERROR = 4;
inline constexpr int LUADLL_HANDLER_ERROR = 5;
inline constexpr int LUADLL_LOAD_FAILED = 99;
// A warning of the sheet call: the workbook is written, but the report had
// more lines than its worksheet takes; the text names how many were left out
// and the first of them. The code is the job's warning code as well
// ([WARNING] CODE), one no failure and no other warning uses.
inline constexpr int LUADLL_ROWS_LEFT_OUT = 1103;
inline constexpr int LUADLL_MESSAGE_INVALID = 998;
inline constexpr int LUADLL_SCRIPT_ERROR = 999;

inline constexpr size_t LUADLL_RESULT_SIZE = 4096;
// Characters the library copies into a result buffer at most.
inline constexpr size_t LUADLL_RESULT_TEXT = LUADLL_RESULT_SIZE - 1;

// Sent to the caller's progress callback after each page the job text reads
// (wParam 0, lParam 0).
inline constexpr unsigned WM_LUA_PROGRESS = 1726; // WM_USER + 702

// The library's file name and its entries.
inline constexpr std::string_view TabrixLibraryName = "Tabrix";
inline constexpr const char* LuaLoadName = "_lua_korvelload";
inline constexpr const char* LuaBeforeName = "_lua_korvelbefore";
inline constexpr const char* LuaSecureName = "_lua_korvelsecure";
inline constexpr const char* LuaAfterName = "_lua_korvelafter";
inline constexpr const char* LuaSheetName = "_lua_createsheet";
inline constexpr const char* LuaPrintName = "_lua_korvelprint";
// Optional: starts the base folder's office for workbooks in the background.
inline constexpr const char* LuaStartSheetsName = "_lua_startsheets";
inline constexpr const char* LuaStopName = "_lua_korvelstop";
inline constexpr const char* LuaBoundsName = "_lua_korvelbounds";
// Optional: the commands the scripts started since the last call.
inline constexpr const char* LuaCommandsName = "_lua_korvelcommands";
// Optional: the office's share of the sheet call under way.
inline constexpr const char* LuaOfficeName = "_lua_korveloffice";

extern "C" {
// Loads the job script: Base is the base folder (or a .lua file).
typedef int32_t (*TLuaLoadProc)(const char* Base, char** Params, char* Result);
// The before, secure and after points, and a spreadsheet for the job.
typedef int32_t (*TLuaHookProc)(KvProgressProc Progress, void* ProgressContext, char** Params, char* Result);
// What the job script printed in the last call; also the start of the
// office for workbooks (returns at once, LUADLL_OK or why it cannot start).
typedef int32_t (*TLuaPrintProc)(char* Result);
// Stop not 0: a script running now (on another thread) and every later one
// stops at its next check, failing its call; 0: scripts run again. Any
// thread, never waits.
typedef int32_t (*TLuaStopProc)(int32_t Stop);
// The time (seconds) and memory (MB) bounds of the scripts from the next
// script run on, as the caller's settings now give them; values below 1
// are ignored. Any thread, never waits.
typedef int32_t (*TLuaBoundsProc)(int32_t Seconds, int32_t Megabytes);
// The number of commands (os.execute, io.popen, programs a script runs) the
// scripts started since the last call, so that the caller looks for what
// they left running only after a job that started one. Any thread, never
// waits.
typedef int32_t (*TLuaCommandsProc)();
// The time the sheet call under way has spent in calls into the office,
// each of which LibreOffice must answer within the office's own limit: into
// Spent the nanoseconds of the calls that ended, into Since the start of the
// call under way on the steady clock (std::chrono::steady_clock, nanoseconds
// since its epoch), 0 when none is; both 0 outside a sheet call. Any
// thread, never waits.
typedef int32_t (*TLuaOfficeProc)(int64_t* Spent, int64_t* Since);
}

#pragma once
// TLuaDllPdf: the driver of the job script behind the five job-script
// exports of the library.
//
// One driver exists at a time (the exports hold it); it keeps the script's
// Lua state and TLuaPDF from job to job, so a global a script sets in one job
// is seen by the next. Phase 1 builds state and job afresh when the script
// file changed since it was loaded (its time of change, size or inode), so
// an edited script takes effect at the next job. Each phase opens the job's
// text (inpdatafile) and frees it at its end. What the script prints and the
// error handler's text stay in the driver for the exports to copy.
//
// A script that fails a phase, for whatever cause, fails its job, and the
// next job's phase 1 loads the script afresh and runs it. A script stopped
// at its bounds (LuaState.h) fails with the bound's text first, and its
// state and job go at once. A job ends with a collection of the state's
// garbage: after its phase 3, or at the next job's phase 1 where it ended
// before. It closes the files, sockets and commands the job's scripts let
// go; what the script still reaches (a log file kept in a global) stays
// open for the next job (LuaHandles.h).
//
// Results are the library's (TabrixResult.h). Calls come one at a time; a
// failure to make a Lua state is a KvError for the export's trap.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KvFile.h"
#include "scripting/LuaPDF.h"
#include "scripting/LuaState.h"
#include "scripting/TabrixResult.h"

class TLuaDllPdf {
public:
    TLuaDllPdf();
    ~TLuaDllPdf();
    TLuaDllPdf(const TLuaDllPdf&) = delete;
    TLuaDllPdf& operator=(const TLuaDllPdf&) = delete;

    // Path: a base folder (its Markup/KorvelScript.lua) or a .lua file.
    TTabrixResult Load(std::string_view Path, char** Params);
    TTabrixResult Before(KvProgressProc Progress, void* Context, char** Params);
    TTabrixResult Secure(KvProgressProc Progress, void* Context, char** Params);
    TTabrixResult After(KvProgressProc Progress, void* Context, char** Params);

    const std::string& PrintText() const { return FLink.PrintText; }
    const std::string& ErrorText() const { return FLink.ErrorText; }

private:
    void NewState(KvProgressProc Progress, void* Context, const std::string& ParamText);
    // Runs Work on the job in a protected call; a failure there (no memory,
    // a damaged stream) is the phase's result.
    TTabrixResult RunOnJob(const std::function<TTabrixResult()>& Work);
    // Phases 2 and 3: only when the script defines their event.
    TTabrixResult RunLaterPhase(bool Defined, TTabrixResult (TLuaPDF::*Phase)(), KvProgressProc Progress,
                                void* Context, char** Params);
    // Adds the job's error text to a failure's; after a failure the next
    // phase 1 loads the script afresh, a state past its bounds goes at once.
    void AddJobError(TTabrixResult Result);
    void DropBoundedState();
    // The end of the current job: what its scripts let go is collected
    // (and closed), the memory the state held goes back.
    void EndJob();

    // The link outlives the state, the job is freed after the state closes.
    TLuaStateLink FLink;
    std::unique_ptr<TLuaPDF> FJob;
    std::unique_ptr<TLuaState> FLua;
    std::string FScriptPath;
    std::optional<KvFileStamp> FScriptStamp;
    // A job's phase 1 ran and its end has not come yet.
    bool FJobUnended = false;
};

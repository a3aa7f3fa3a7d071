#pragma once
// The office's share of a sheet call's time.
//
// A sheet call runs its worksheet scripts within the scripts' time limit
// ([OTHER] SCRIPTTIMELIMIT); before, between and inside them (WriteSheet)
// the workbook writer calls the workbook layer, and LibreOffice must answer
// each of those calls within the office's own limit ([PDF] EXLTIMELIMIT).
// Every call of the writer into the layer is an office call (TLuaOfficeCall;
// a workbook opened through LuaOpenWorkbook makes each of its calls and its
// close one): the running script's clock stands meanwhile (TLuaClockPause),
// and the start of the office call under way and the time the sheet call's
// office calls took are kept for the library's caller, whose watch of a
// sheet call gives each office call the office's limit and the rest of the
// call the scripts' (the export _lua_korveloffice). A start of the office
// has its own bound in the layer: while one runs, the office call under way
// is told as beginning now, and afterwards as beginning at its end.
//
// The office calls of one sheet call together are left out of the scripts'
// time up to the call's allowance (twice [PDF] EXLTIMELIMIT); what they take
// past it is charged to the scripts (LuaChargeTime), so the whole sheet call
// ends within the scripts' limit and the allowance, with one office call at
// most under way at their end. An office call is refused once the scripts
// are past their time (or asked to stop): a script that makes call after
// call into the office, or a template with many worksheets, ends at its
// limit however promptly LibreOffice answers each call. The caller's watch
// reads as the office's time only what the scripts' time leaves out, so it
// and the library agree on the scripts' time.
//
// One sheet call at a time (the library's calls come one at a time), on
// its thread; LuaOfficeTimeNow may be asked from any thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "calc/KvCalc.h"
#include "scripting/LuaState.h"

struct TLuaOfficeTime {
    // What the office calls of the sheet call that have ended took, as far
    // as the allowance leaves it out of the scripts' time, and the starts of
    // the office they waited for, which are no call's time.
    std::chrono::steady_clock::duration Spent{};
    // The start of the office call under way, if one is.
    std::optional<std::chrono::steady_clock::time_point> Since;
};

// A sheet call begins (or has ended): it has had no office call yet, and
// its office calls are left out of the scripts' time up to Allowance.
void LuaOfficeTimeReset(
    std::chrono::steady_clock::duration Allowance = std::chrono::steady_clock::duration::max());
TLuaOfficeTime LuaOfficeTimeNow();

// The text of an office call refused past the scripts' time ({} the limit
// in seconds), or at a stop.
inline constexpr const char* TextOfficeCallRefused =
    "LibreOffice was not called: the workbook's scripts and calls into LibreOffice are past the scripts' "
    "time limit of {} seconds ([OTHER] SCRIPTTIMELIMIT; the calls' share is twice [PDF] EXLTIMELIMIT).";
inline constexpr const char* TextOfficeCallStopped = "LibreOffice was not called: the engine is stopping.";

// One call into the office while it lives; office calls inside it are part
// of it. An outermost call that may be refused throws KvCalcUnavailable
// with TextOfficeCallRefused or TextOfficeCallStopped when the scripts are
// past their time or asked to stop; the close of a workbook is never
// refused.
class TLuaOfficeCall {
public:
    explicit TLuaOfficeCall(bool MayRefuse = true);
    ~TLuaOfficeCall();
    TLuaOfficeCall(const TLuaOfficeCall&) = delete;
    TLuaOfficeCall& operator=(const TLuaOfficeCall&) = delete;

private:
    TLuaClockPause FPause;
    bool FOutermost;
};

// Opens Path through the layer Layer gives (loaded at its first use) as an
// office call; the workbook makes each of its calls, and its close, an
// office call too.
std::unique_ptr<KvWorkbook> LuaOpenWorkbook(const std::function<KvCalc&()>& Layer,
                                            const KvCalcOptions& Options, std::string_view Path,
                                            std::string_view Password);

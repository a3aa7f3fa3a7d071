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
    // What the office calls of the sheet call that have ended took, the
    // starts of the office they waited for included.
    std::chrono::steady_clock::duration Spent{};
    // The start of the office call under way, if one is.
    std::optional<std::chrono::steady_clock::time_point> Since;
};

// A sheet call begins: it has had no office call yet.
void LuaOfficeTimeReset();
TLuaOfficeTime LuaOfficeTimeNow();

// One call into the office while it lives; office calls inside it are part
// of it.
class TLuaOfficeCall {
public:
    TLuaOfficeCall();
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

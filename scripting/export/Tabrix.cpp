// The C exports of Res/libTabrix.so (signatures in scripting/Tabrix.h).
//
// The job-script exports share the one process-wide driver: made by the
// first load or phase 1, destroyed when a load throws and when the library
// is unloaded; a load that fails keeps it, with the script named, so that
// each job's phase 1 tries the script again. Each export runs its body through one trap, so no exception
// reaches the caller: any exception becomes LUADLL_SCRIPT_ERROR with the
// library's "unknown error" text and the cause. The library's results
// (TTabrixResult) become the entries' numbers in the trap alone.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "calc/KvCalc.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvOrphans.h"
#include "platform/KvPath.h"
#include "platform/KvProcess.h"
#include "scripting/LuaDllPdf.h"
#include "scripting/LuaDllXls.h"
#include "scripting/LuaOfficeClock.h"
#include "scripting/LuaXL.h"
#include "scripting/Tabrix.h"
#include "scripting/TabrixResult.h"
#include "settings/IniDesc.h"
#include "platform/KvVersion.h"
#include "settings/Installation.h"

KV_VERSION_MARKER("Tabrix");

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<TLuaDllPdf> Driver;

// At most 4095 characters, NUL up to the 4095th byte; the last byte of the
// caller's buffer is never written.
void CopyResult(char* Result, std::string_view Text) {
    if (!Result)
        return;
    const size_t Length = std::min(Text.size(), LUADLL_RESULT_TEXT);
    std::memcpy(Result, Text.data(), Length);
    std::memset(Result + Length, 0, LUADLL_RESULT_TEXT - Length);
}

// A result as the number the entries give their caller. A run a C++
// exception ended, which the drivers already report as a script error, is
// one here too.
int32_t ResultNumber(TTabrixResult Result) {
    return Result == TTabrixResult::Foreign ? LUADLL_SCRIPT_ERROR : static_cast<int32_t>(Result);
}

template <class F, class G> int32_t Trap(char* Result, F&& Body, G&& OnFailure) noexcept {
    std::string Text;
    try {
        return ResultNumber(Body());
    } catch (const std::exception& Error) {
        Text = std::string(TextUnknownScriptError) + "\r\n" + Error.what();
    } catch (...) {
        Text = TextUnknownScriptError;
    }
    KvIgnoreAnyFailure("the caller learns of the failure from the result", [&] { OnFailure(); });
    CopyResult(Result, Text);
    return ResultNumber(TTabrixResult::ScriptError);
}

template <class F> int32_t Trap(char* Result, F&& Body) noexcept {
    return Trap(Result, Body, [] {});
}

// The base folder: the one whose Res/ this library was loaded from.
KvBaseFolder BaseFolder() {
    static const int Anchor = 0;
    return KvBaseFolder::OfRes(KvFolderOf(KvModulePathOf(&Anchor, false)));
}

// Scrambled values (job passwords, the template password) are read and
// written with the installation's alphabet, as in every other program.
void LoadInstallationKey() {
    static std::once_flag Once;
    std::call_once(Once, [] { UseInstallationKey(BaseFolder()); });
}

// The scripts' bounds from the settings of the base folder.
void TakeBounds(const TIniDesc* Ini) {
    const int32_t Seconds = Ini ? Ini->ScriptTimeLimit : DefaultScriptTimeLimit;
    const int32_t Megabytes = Ini ? Ini->ScriptMemoryMb : DefaultScriptMemoryMb;
    LuaSetBounds({std::chrono::seconds(Seconds), static_cast<size_t>(Megabytes) * 1024 * 1024});
}

void TakeBounds() {
    const KvBaseFolder Base = BaseFolder();
    if (!KvFileExists(Base.SettingsFile()))
        return TakeBounds(nullptr);
    const auto Ini = ReadInstalledSettings(Base);
    TakeBounds(Ini->Valid ? Ini.get() : nullptr);
}

TLuaDllPdf& TheDriver() {
    LoadInstallationKey();
    if (!Driver)
        Driver = std::make_unique<TLuaDllPdf>();
    return *Driver;
}

// A sheet call of this base folder: the workbook layer from Res/, its office
// below Temp/, the template password and time limit of Korvel.ini.
TLuaXLCall SheetCall() {
    LoadInstallationKey();
    const KvBaseFolder Base = BaseFolder();
    TLuaXLCall Call;
    Call.Layer = [Res = Base.Res()]() -> KvCalc& { return KvLoadCalc(Res); };
    Call.Options.TempFolder = Base.Temp();
    Call.Password = std::string(DefaultExlPassword);
    int32_t Seconds = DefaultExlTimeLimit;
    TakeBounds(nullptr);
    if (KvFileExists(Base.SettingsFile())) {
        const auto Ini = ReadInstalledSettings(Base);
        if (Ini->Valid) {
            Call.Password = Ini->ExlPassword;
            Seconds = Ini->ExlTimeLimit;
            TakeBounds(Ini.get());
        }
    }
    Call.Options.TimeLimit = std::chrono::seconds(Seconds);
    return Call;
}

// A sheet call's office time starts at nothing and is nothing again once
// the call has returned. Its office calls together have twice the office's
// time limit, as one call has, before they count as the scripts' time.
struct TOfficeTimeOfCall {
    explicit TOfficeTimeOfCall(const TLuaXLCall& Call) { LuaOfficeTimeReset(2 * Call.Options.TimeLimit); }
    ~TOfficeTimeOfCall() { LuaOfficeTimeReset(); }
    TOfficeTimeOfCall(const TOfficeTimeOfCall&) = delete;
    TOfficeTimeOfCall& operator=(const TOfficeTimeOfCall&) = delete;
};

// The print text after success, the error text after a failure.
TTabrixResult Answer(TTabrixResult Code, char* Result) {
    CopyResult(Result, Code == TTabrixResult::Ok ? Driver->PrintText() : Driver->ErrorText());
    return Code;
}

} // namespace

KV_EXPORT int32_t TabrixLoad(const char* Base, char** Params, char* Result) __asm__("_lua_korvelload");
KV_EXPORT int32_t TabrixBefore(KvProgressProc Progress, void* Context, char** Params,
                               char* Result) __asm__("_lua_korvelbefore");
KV_EXPORT int32_t TabrixSecure(KvProgressProc Progress, void* Context, char** Params,
                               char* Result) __asm__("_lua_korvelsecure");
KV_EXPORT int32_t TabrixAfter(KvProgressProc Progress, void* Context, char** Params,
                              char* Result) __asm__("_lua_korvelafter");
KV_EXPORT int32_t TabrixPrint(char* Result) __asm__("_lua_korvelprint");
KV_EXPORT int32_t TabrixSheet(KvProgressProc Progress, void* Context, char** Params,
                              char* Result) __asm__("_lua_createsheet");
KV_EXPORT int32_t TabrixStartSheets(char* Result) __asm__("_lua_startsheets");
KV_EXPORT int32_t TabrixStop(int32_t Stop) __asm__("_lua_korvelstop");
KV_EXPORT int32_t TabrixBounds(int32_t Seconds, int32_t Megabytes) __asm__("_lua_korvelbounds");
KV_EXPORT int32_t TabrixCommands() __asm__("_lua_korvelcommands");
KV_EXPORT int32_t TabrixOffice(int64_t* Spent, int64_t* Since) __asm__("_lua_korveloffice");

int32_t TabrixLoad(const char* Base, char** Params, char* Result) {
    return Trap(
        Result,
        [&] {
            TakeBounds();
            // A script that does not load stays named: each job's before
            // point tries it again and fails with the reason until it loads.
            return Answer(TheDriver().Load(Base ? Base : "", Params), Result);
        },
        [] { Driver.reset(); });
}

int32_t TabrixBefore(KvProgressProc Progress, void* Context, char** Params, char* Result) {
    return Trap(Result, [&] { return Answer(TheDriver().Before(Progress, Context, Params), Result); });
}

int32_t TabrixSecure(KvProgressProc Progress, void* Context, char** Params, char* Result) {
    return Trap(Result, [&] {
        return Driver ? Answer(Driver->Secure(Progress, Context, Params), Result) : TTabrixResult::Ok;
    });
}

int32_t TabrixAfter(KvProgressProc Progress, void* Context, char** Params, char* Result) {
    return Trap(Result, [&] {
        return Driver ? Answer(Driver->After(Progress, Context, Params), Result) : TTabrixResult::Ok;
    });
}

int32_t TabrixPrint(char* Result) {
    return Trap(Result, [&] {
        if (Driver)
            CopyResult(Result, Driver->PrintText());
        return TTabrixResult::Ok;
    });
}

int32_t TabrixSheet(KvProgressProc Progress, void* Context, char** Params, char* Result) {
    return Trap(Result, [&] {
        // The office's share is this call's alone, and none between calls.
        TLuaXLCall Call = SheetCall();
        const TOfficeTimeOfCall OfficeTime(Call);
        TLuaDllXls Sheet(LuaXLFactory(Call));
        const TTabrixResult Code = Sheet.Run(Progress, Context, Params);
        if (Code != TTabrixResult::Ok)
            CopyResult(Result, Sheet.ErrorText());
        return Code;
    });
}

int32_t TabrixStop(int32_t Stop) {
    LuaRequestStop(Stop != 0);
    // A sheet script waiting for LibreOffice, or for its start, sees no
    // stop of its own: the office is ended under it. The layer is not loaded
    // for this.
    if (KvCalc* Layer = KvLoadedCalc())
        KvIgnoreAnyFailure("a stop goes on whatever the office does", [&] { Layer->Interrupt(Stop != 0); });
    return ResultNumber(TTabrixResult::Ok);
}

int32_t TabrixStartSheets(char* Result) {
    // The first workbook job then finds its office started.
    return Trap(Result, [&] {
        TLuaXLCall Call = SheetCall();
        Call.Layer().Prepare(Call.Options);
        return TTabrixResult::Ok;
    });
}

int32_t TabrixBounds(int32_t Seconds, int32_t Megabytes) {
    TLuaBounds Bounds = LuaBoundsInForce();
    if (Seconds > 0)
        Bounds.Time = std::chrono::seconds(Seconds);
    if (Megabytes > 0)
        Bounds.Memory = static_cast<size_t>(Megabytes) * 1024 * 1024;
    LuaSetBounds(Bounds);
    return ResultNumber(TTabrixResult::Ok);
}

int32_t TabrixCommands() {
    return static_cast<int32_t>(std::min<unsigned>(KvTakeCommandsStarted(), INT32_MAX));
}

int32_t TabrixOffice(int64_t* Spent, int64_t* Since) {
    const TLuaOfficeTime Now = LuaOfficeTimeNow();
    if (Spent)
        *Spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Now.Spent).count();
    if (Since)
        *Since =
            Now.Since
                ? std::chrono::duration_cast<std::chrono::nanoseconds>(Now.Since->time_since_epoch()).count()
                : 0;
    return ResultNumber(TTabrixResult::Ok);
}

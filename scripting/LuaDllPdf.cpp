#include "scripting/LuaDllPdf.h"

#include "platform/KvBaseFolder.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"

namespace {

constexpr std::string_view ScriptExtension = ".lua";

// A state that the engine's stop ended and that holds more than this is not
// closed: closing frees its objects one by one, seconds for millions of
// them, which the stop would wait for. It goes with the process.
constexpr size_t LeftToTheProcess = size_t{64} * 1024 * 1024;

bool IsScriptFile(std::string_view Path) { return KvSameText(KvExtensionOf(Path), ScriptExtension); }

} // namespace

TLuaDllPdf::TLuaDllPdf() = default;

TLuaDllPdf::~TLuaDllPdf() {
    FLua.reset();
    FJob.reset();
}

void TLuaDllPdf::NewState(KvProgressProc Progress, void* Context, const std::string& ParamText) {
    FLua.reset();
    FJob.reset();
    FLink.Job = nullptr;
    FLua = std::make_unique<TLuaState>(TLuaLibraries::Job, FLink);
    FJob = std::make_unique<TLuaPDF>();
    // Phase 1 reports no progress: the job text opens before the window is set.
    FJob->EnterState(*FLua, Progress, Context, ParamText, false);
}

TTabrixResult TLuaDllPdf::RunOnJob(const std::function<TTabrixResult()>& Work) {
    TTabrixResult Result = TTabrixResult::Ok;
    const TTabrixResult Code = FLua->Protected([&] { Result = Work(); });
    if (Code == TTabrixResult::Ok)
        return Result;
    // A run past its bounds is told by the bound's text alone.
    if (FLua->BoundHit() == TLuaBound::None)
        FJob->FSetErrorText(std::string(TextUnknownScriptError) + "\r\n" + FLua->FailureText());
    return Code == TTabrixResult::Foreign ? TTabrixResult::ScriptError : Code;
}

void TLuaDllPdf::AddJobError(TTabrixResult Result) {
    if (Result != TTabrixResult::Ok && FJob && !FJob->ErrorText().empty())
        FLink.ErrorText += "\r\n" + FJob->ErrorText();
    // A script that failed may have left its state anywhere (its events
    // gone with a refused assignment, a table half filled): the next job
    // starts with the script loaded afresh.
    if (Result != TTabrixResult::Ok)
        FScriptStamp.reset();
    DropBoundedState();
    if (Result != TTabrixResult::Ok && FLua)
        FLua->GiveBackMemory();
}

void TLuaDllPdf::DropBoundedState() {
    if (!FLua || FLua->BoundHit() == TLuaBound::None)
        return;
    // A state stopped at its bounds goes at once, with the memory it held.
    if (FLink.ErrorText.find(FLua->BoundText()) == std::string::npos)
        FLink.ErrorText = FLua->BoundText() + (FLink.ErrorText.empty() ? "" : "\r\n" + FLink.ErrorText);
    if (FLua->BoundHit() == TLuaBound::Stop && FLua->Allocated() > LeftToTheProcess)
        static_cast<void>(FLua.release());
    FLua.reset();
    FJob.reset();
    FLink.Job = nullptr;
    FScriptStamp.reset();
}

TTabrixResult TLuaDllPdf::Load(std::string_view Path, char** Params) {
    FLink.PrintText.clear();
    FLink.ErrorText.clear();
    const std::string ParamText = LuaParamText(Params);
    FScriptPath = IsScriptFile(Path) ? std::string(Path) : KvBaseFolder(Path).JobScriptFile();
    FScriptStamp = KvFileStampOf(FScriptPath);
    NewState(nullptr, nullptr, ParamText);
    const bool Loaded = FJob->LoadScript(FScriptPath);
    FJob->FreeJobText();
    if (Loaded)
        return TTabrixResult::Ok;
    // The failed state is no job's: the next before point loads the script again.
    AddJobError(TTabrixResult::LoadFailed);
    return TTabrixResult::LoadFailed;
}

TTabrixResult TLuaDllPdf::Before(KvProgressProc Progress, void* Context, char** Params) {
    const std::string ParamText = LuaParamText(Params);
    FLink.PrintText.clear();
    FLink.ErrorText.clear();
    TTabrixResult Result = TTabrixResult::Ok;
    bool Fresh = false;
    // What the last job's scripts let go goes with that job, also where the
    // job ended before its after point.
    EndJob();
    FJobUnended = true;
    const KvFileStamp Stamp = KvFileStampOf(FScriptPath);
    if (!FJob || !FScriptStamp || *FScriptStamp != Stamp) {
        NewState(Progress, Context, ParamText);
        const bool Loaded = FJob->LoadScript(FScriptPath);
        if (Loaded) {
            Fresh = true;
            FScriptStamp = Stamp;
        } else {
            // The next job tries again.
            Result = TTabrixResult::LoadFailed;
        }
    }
    if (Result == TTabrixResult::Ok) {
        // The job's scripts have their whole time from here.
        FLua->FSetSpent({});
        if (!Fresh) {
            FJob->SetParams(ParamText);
            FJob->SetWindow(Progress, Context);
        }
        Result = RunOnJob([&] {
            if (!Fresh) {
                FJob->OpenJobText();
                FJob->AttachJobText(FLua->L());
            }
            lua_settop(FLua->L(), 0);
            return FJob->RunBeforeConvert();
        });
    }
    FJob->FreeJobText();
    AddJobError(Result);
    return Result;
}

TTabrixResult TLuaDllPdf::RunLaterPhase(bool Defined, TTabrixResult (TLuaPDF::*Phase)(),
                                        KvProgressProc Progress, void* Context, char** Params) {
    FLink.PrintText.clear();
    FLink.ErrorText.clear();
    if (!Defined)
        return TTabrixResult::Ok;
    FJob->SetParams(LuaParamText(Params));
    const TTabrixResult Result = RunOnJob([&] {
        FJob->OpenJobText();
        FJob->AttachJobText(FLua->L());
        FJob->SetWindow(Progress, Context);
        lua_settop(FLua->L(), 0);
        return ((*FJob).*Phase)();
    });
    FJob->FreeJobText();
    AddJobError(Result);
    return Result;
}

TTabrixResult TLuaDllPdf::Secure(KvProgressProc Progress, void* Context, char** Params) {
    if (!FJob)
        return TTabrixResult::Ok;
    return RunLaterPhase(FJob->DefinesBeginSecure(), &TLuaPDF::RunBeginSecure, Progress, Context, Params);
}

TTabrixResult TLuaDllPdf::After(KvProgressProc Progress, void* Context, char** Params) {
    if (!FJob)
        return TTabrixResult::Ok;
    const TTabrixResult Result =
        RunLaterPhase(FJob->DefinesEndConvert(), &TLuaPDF::RunEndConvert, Progress, Context, Params);
    FJobUnended = true;
    EndJob();
    return Result;
}

void TLuaDllPdf::EndJob() {
    if (!FJobUnended)
        return;
    FJobUnended = false;
    if (FLua)
        FLua->GiveBackMemory();
}

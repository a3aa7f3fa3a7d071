#include "scripting/LuaDllPdf.h"

#include "platform/KvBaseFolder.h"
#include "platform/KvPath.h"
#include "scripting/Tabrix.h"
#include "settings/AnsiText.h"

namespace {

constexpr std::string_view ScriptExtension = ".lua";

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

int TLuaDllPdf::RunOnJob(const std::function<int()>& Work) {
    int Result = LUADLL_OK;
    const int Code = FLua->Protected([&] { Result = Work(); });
    if (Code == LUADLL_OK)
        return Result;
    // A run past its bounds is told by the bound's text alone.
    if (FLua->BoundHit() == TLuaBound::None)
        FJob->FSetErrorText(std::string(TextUnknownScriptError) + "\r\n" + FLua->FailureText());
    return Code == LuaForeignFailure ? LUADLL_SCRIPT_ERROR : Code;
}

void TLuaDllPdf::AddJobError(int Result) {
    if (Result != LUADLL_OK && FJob && !FJob->ErrorText().empty())
        FLink.ErrorText += "\r\n" + FJob->ErrorText();
    // A script that failed may have left its state anywhere (its events
    // gone with a refused assignment, a table half filled): the next job
    // starts with the script loaded afresh.
    if (Result != LUADLL_OK)
        FScriptStamp.reset();
    DropBoundedState();
}

void TLuaDllPdf::DropBoundedState() {
    if (!FLua || FLua->BoundHit() == TLuaBound::None)
        return;
    // A state stopped at its bounds goes at once, with the memory it held.
    if (FLink.ErrorText.find(FLua->BoundText()) == std::string::npos)
        FLink.ErrorText = FLua->BoundText() + (FLink.ErrorText.empty() ? "" : "\r\n" + FLink.ErrorText);
    FLua.reset();
    FJob.reset();
    FLink.Job = nullptr;
    FScriptStamp.reset();
}

int TLuaDllPdf::Load(std::string_view Path, char** Params) {
    FLink.PrintText.clear();
    FLink.ErrorText.clear();
    const std::string ParamText = LuaParamText(Params);
    FScriptPath = IsScriptFile(Path) ? std::string(Path) : KvBaseFolder(Path).JobScriptFile();
    FScriptStamp = KvFileStampOf(FScriptPath);
    NewState(nullptr, nullptr, ParamText);
    const bool Loaded = FJob->LoadScript(FScriptPath);
    FJob->FreeJobText();
    if (Loaded)
        return LUADLL_OK;
    // The failed state is no job's: the next before point loads the script again.
    AddJobError(LUADLL_LOAD_FAILED);
    return LUADLL_LOAD_FAILED;
}

int TLuaDllPdf::Before(KvProgressProc Progress, void* Context, char** Params) {
    const std::string ParamText = LuaParamText(Params);
    FLink.PrintText.clear();
    FLink.ErrorText.clear();
    int Result = LUADLL_OK;
    bool Fresh = false;
    const KvFileStamp Stamp = KvFileStampOf(FScriptPath);
    if (!FJob || !FScriptStamp || *FScriptStamp != Stamp) {
        NewState(Progress, Context, ParamText);
        if (FJob->LoadScript(FScriptPath)) {
            Fresh = true;
            FScriptStamp = Stamp;
        } else {
            // The next job tries again.
            Result = LUADLL_LOAD_FAILED;
        }
    }
    if (Result == LUADLL_OK) {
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

int TLuaDllPdf::RunLaterPhase(bool Defined, int (TLuaPDF::*Phase)(), KvProgressProc Progress, void* Context,
                              char** Params) {
    FLink.PrintText.clear();
    FLink.ErrorText.clear();
    if (!Defined)
        return LUADLL_OK;
    FJob->SetParams(LuaParamText(Params));
    const int Result = RunOnJob([&] {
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

int TLuaDllPdf::Secure(KvProgressProc Progress, void* Context, char** Params) {
    if (!FJob)
        return LUADLL_OK;
    return RunLaterPhase(FJob->DefinesBeginSecure(), &TLuaPDF::RunBeginSecure, Progress, Context, Params);
}

int TLuaDllPdf::After(KvProgressProc Progress, void* Context, char** Params) {
    if (!FJob)
        return LUADLL_OK;
    const int Result =
        RunLaterPhase(FJob->DefinesEndConvert(), &TLuaPDF::RunEndConvert, Progress, Context, Params);
    if (FLua)
        FLua->Collect();
    return Result;
}

#include "engine/bindings/LuaComp.h"

#include <vector>

#include "jobs/JdescWrite.h"
#include "jobs/JobFiles.h"
#include "jobs/ParamVector.h"
#include "platform/KvFile.h"
#include "platform/KvOrphans.h"
#include "platform/KvPath.h"

namespace {

// The result buffer: one more byte than the library ever writes, so the text
// always ends with a NUL even when the library cut it.
struct TResultBuffer {
    std::vector<char> Bytes = std::vector<char>(LUADLL_RESULT_SIZE + 1, '\0');
    char* Data() { return Bytes.data(); }
    void Clear() { std::fill(Bytes.begin(), Bytes.end(), '\0'); }
    std::string Text() const { return TLuaComp::TrimResult(Bytes.data(), LUADLL_RESULT_SIZE); }
};

} // namespace

TLuaComp::TLuaComp(KvProgressProc Progress, void* ProgressContext, std::string BaseDir)
    : FBase(BaseDir), FProgress(Progress), FProgressContext(ProgressContext) {
    FLibrary = KvOpenLibrary(FBase.Root(), TabrixLibraryName);
    if (!FLibrary.Loaded())
        return;
    FLoad = FLibrary.Entry<TLuaLoadProc>(LuaLoadName);
    FBefore = FLibrary.Entry<TLuaHookProc>(LuaBeforeName);
    FSecure = FLibrary.Entry<TLuaHookProc>(LuaSecureName);
    FAfter = FLibrary.Entry<TLuaHookProc>(LuaAfterName);
    FSheet = FLibrary.Entry<TLuaHookProc>(LuaSheetName);
    if (!FLoad || !FBefore || !FSecure || !FAfter || !FSheet) {
        FLoad = nullptr;
        FBefore = FSecure = FAfter = FSheet = nullptr;
        FLibrary.Free();
        return;
    }
    FPrint = FLibrary.Entry<TLuaPrintProc>(LuaPrintName);
    FStartSheets = FLibrary.Entry<TLuaPrintProc>(LuaStartSheetsName);
    FStop = FLibrary.Entry<TLuaStopProc>(LuaStopName);
    FBounds = FLibrary.Entry<TLuaBoundsProc>(LuaBoundsName);
    FBound = true;
}

TLuaComp::~TLuaComp() = default;

std::string TLuaComp::TrimResult(const char* Buffer, size_t Size) {
    size_t Length = 0;
    while (Length < Size && Buffer[Length] != '\0')
        ++Length;
    while (Length > 0 && static_cast<unsigned char>(Buffer[Length - 1]) <= ' ')
        --Length;
    return std::string(Buffer, Length);
}

void TLuaComp::Reset() {
    FResultCode = 0;
    FResultText.clear();
}

int TLuaComp::EndJobCommands() { return KvEndOrphans(); }

void TLuaComp::StopScripts(bool Stop) {
    if (FStop)
        FStop(Stop ? 1 : 0);
}

void TLuaComp::SetBounds(int32_t Seconds, int32_t Megabytes) {
    if (FBounds)
        FBounds(Seconds, Megabytes);
}

bool TLuaComp::LoadScript() {
    Reset();
    if (!FBound || !KvFileExists(FBase.JobScriptFile())) {
        FScriptLoaded = false;
        return false;
    }
    FScriptLoaded = true;
    // What a script's command leaves running comes to this process, which
    // ends it with the job.
    KvAdoptOrphans();
    TParamVector Params(2);
    Params.Add("loadfromdir=" + FBase.Markup());
    TResultBuffer Result;
    const int Code = FLoad(FBase.Root().c_str(), Params.Data(), Result.Data());
    if (Code == LUADLL_OK)
        return true;
    FResultCode = Code;
    FResultText = Result.Text();
    return false;
}

bool TLuaComp::RunHookWith(const TStringList& List, TLuaHook Hook, std::string& Output) {
    Reset();
    Output.clear();
    TLuaHookProc Proc = Hook == LuaHookBefore ? FBefore : Hook == LuaHookSecure ? FSecure : FAfter;
    if (!Proc)
        return false;
    TParamVector Params(ScriptParamSlots);
    FillScriptVector(Params, List);
    TResultBuffer Result;
    const int Code = Proc(FProgress, FProgressContext, Params.Data(), Result.Data());
    if (Code == LUADLL_OK) {
        Output = Result.Text();
        return true;
    }
    FResultCode = Code;
    FResultText = Result.Text();
    // What the script printed before it failed still belongs to the job.
    if (FPrint) {
        Result.Clear();
        FPrint(Result.Data());
        Output = Result.Text();
    }
    return false;
}

bool TLuaComp::RunSheetWith(const TStringList& List, std::string_view Template, std::string_view Workbook,
                            std::string& Output) {
    Reset();
    Output.clear();
    if (!FSheet)
        return false;
    TParamVector Params(SheetParamSlots);
    FillSheetVector(Params, List, Template, Workbook);
    TResultBuffer Result;
    const int Code = FSheet(FProgress, FProgressContext, Params.Data(), Result.Data());
    if (Code != LUADLL_OK) {
        FResultCode = Code;
        FResultText = Result.Text();
        return false;
    }
    Output = Result.Text();
    return true;
}

void TLuaComp::StartSheets() {
    if (!FStartSheets)
        return;
    // A start that cannot be made is reported by the first workbook job.
    TResultBuffer Result;
    FStartSheets(Result.Data());
}

bool TLuaComp::RunHook(TJdescWrite& Job, TLuaHook Hook, bool StreamMade) {
    TStringList List;
    Job.BuildScriptParams(List, StreamMade);
    std::string Output;
    const bool Ok = RunHookWith(List, Hook, Output);
    if (!Output.empty())
        Job.AddScriptOutput(Output);
    return Ok;
}

bool TLuaComp::RunSheet(TJdescWrite& Job) {
    TStringList List;
    Job.BuildScriptParams(List, false);
    std::string Output;
    const bool Ok = RunSheetWith(List, TJdescWrite::SheetTemplateFile(Job.MarkupFolder, Job.ExcelTemplate),
                                 Job.WorkbookFile(), Output);
    if (Ok && !Output.empty())
        Job.AddScriptOutput(Output);
    return Ok;
}

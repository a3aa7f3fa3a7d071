/*
 * Drives one spreadsheet call: each loop pass builds a new state and writer, asks the writer for
 * the next worksheet's script and runs it, until no script is left, the workbook is unusable or a
 * script fails. Time spent carries over from state to state, and warnings from successful passes
 * are collected into one text.
 */
#include "scripting/LuaDllXls.h"

#include "scripting/TabrixResult.h"

TLuaDllXls::TLuaDllXls(TLuaSheetWriterFactory MakeWriter) : FMakeWriter(std::move(MakeWriter)) {
    FLink.NameChunk = false;
}

// The state goes before the writer whose job it entered.
TLuaDllXls::~TLuaDllXls() {
    FLua.reset();
    FWriter.reset();
}

void TLuaDllXls::NewState(KvProgressProc Progress, void* Context, const std::string& ParamText) {
    // The worksheets of one call share the job's time.
    const auto Spent = FLua ? FLua->Spent() : std::chrono::steady_clock::duration{};
    // Spent was read above, before this reset; the first pass, with no state yet, starts from
    // zero.
    FLua.reset();
    FWriter.reset();
    FLink.Job = nullptr;
    FLua = std::make_unique<TLuaState>(TLuaLibraries::Sheet, FLink);
    FLua->FSetSpent(Spent);
    FWriter = FMakeWriter();
    FWriter->Job().EnterState(*FLua, Progress, Context, ParamText, true);
}

TTabrixResult TLuaDllXls::Run(KvProgressProc Progress, void* Context, char** Params) {
    if (!FMakeWriter) {
        FLink.ErrorText = TextSheetsNotAvailable;
        return TTabrixResult::ScriptError;
    }
    const std::string ParamText = LuaParamText(Params);
    TTabrixResult Result = TTabrixResult::Ok;
    std::string Warnings;
    // The first pass reads the template (Reopen false); every later pass reopens the workbook the
    // previous pass saved.
    for (bool First = true;; First = false) {
        NewState(Progress, Context, ParamText);
        std::string Script;
        const TLuaSheetWriter::TScript Next = FWriter->NextSheetScript(!First, Script);
        if (Next == TLuaSheetWriter::TScript::None)
            break;
        if (Next == TLuaSheetWriter::TScript::Failed) {
            // The message names the workbook; it is never run.
            FLink.ErrorText = Script;
            Result = TTabrixResult::LoadFailed;
            break;
        }
        const std::string& Sheet = FWriter->Job().SheetName();
        FLink.ChunkInfo = "\r\nof Book: " + FWriter->BookFileName() + " : " + Sheet;
        Result = FLua->DoBuffer(Script, Sheet);
        if (Result == TTabrixResult::Foreign)
            Result = TTabrixResult::ScriptError;
        // The bound's text is put first, once, even when the error text already holds other
        // messages.
        if (FLua->BoundHit() != TLuaBound::None &&
            FLink.ErrorText.find(FLua->BoundText()) == std::string::npos)
            FLink.ErrorText = FLua->BoundText() + "\r\n" + FLink.ErrorText;
        if (Result != TTabrixResult::Ok)
            break;
        if (std::string Warning = FWriter->Warning(); !Warning.empty())
            Warnings += (Warnings.empty() ? "" : "\r\n") + Warning;
        FWriter->Job().FreeJobText();
    }
    TLuaJobBase& Job = FWriter->Job();
    // Frees the text also when the loop broke before its own free.
    Job.FreeJobText();
    if (Result != TTabrixResult::Ok && !Job.ErrorText().empty())
        FLink.ErrorText += "\r\n" + Job.ErrorText();
    // Warnings are reported only when every pass succeeded; a failure's error text replaces them.
    if (Result == TTabrixResult::Ok && !Warnings.empty()) {
        FLink.ErrorText = Warnings;
        Result = TTabrixResult::RowsLeftOut;
    }
    return Result;
}

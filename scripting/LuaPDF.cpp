/*
 * TLuaPDF prepares a Lua state for a PDF job script and runs the script's event functions by
 * phase. Register installs the file and process globals and binds the Event and Korvel tables.
 * LoadScript checks and runs the script text, and it needs at least one event function. After
 * that, each phase method wraps RunEvent between PrepareJob and ReleaseJob. Registry references
 * (FJobRef, FMessageRef) and the error texts are shared state. FEventRefused is filled by
 * EventHandler, and both the loader and the phases check it after Lua returns. The Message table
 * comes from NewMessage in RunBeforeConvert, and the later phases reuse it.
 */
#include "scripting/LuaPDF.h"

#include <optional>
#include <string>

#include <lua.hpp>

#include "formatting/FmtStream.h"
#include "jobs/JobFiles.h"
#include "platform/KvAccess.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"
#include "scripting/LuaState.h"
#include "scripting/Tabrix.h"

TLuaPDF::TLuaPDF() = default;

TLuaPDF::~TLuaPDF() = default;

// Each Korvel field is set from the value just pushed, so the pushes and SetKorvelField calls must
// stay paired; the stack is left empty at the end.
void TLuaPDF::Register(lua_State* L) {
    TLuaJobBase::Register(L);
    const luaL_Reg Globals[] = {{"RunKorvelTest", RunKorvelTest},
                                {"runprocess", LuaHost<FileGlobal<&TLuaPDF::RunProcess>>},
                                {"copyfile", LuaHost<FileGlobal<&TLuaPDF::CopyFile>>},
                                {"movefile", LuaHost<FileGlobal<&TLuaPDF::MoveFile>>},
                                {nullptr, nullptr}};
    LuaSetGlobals(L, Globals);
    BuildJobTable(L);
    FEvents.Bind(L, "Event", LuaHost<EventHandler>, nullptr, LuaHost<ReadOnlyHandler>, nullptr, LuaNoRef);
    FKorvel.Bind(L, "Korvel", LuaHost<ReadOnlyHandler>, nullptr, LuaHost<ReadOnlyHandler>, nullptr, LuaNoRef);
    LuaGetRef(L, FJobRef);
    SetKorvelField("Job");
    LuaGetRef(L, FMessageRef);
    SetKorvelField("Message");
    LuaGetRef(L, FJobText ? FJobText->PageRef() : LuaNoRef);
    SetKorvelField("Page");
    lua_pushcfunction(L, RunKorvelTest);
    SetKorvelField("Debug");
    lua_settop(L, 0);
}

// Takes the value on top of the stack, stores it raw as Korvel[Key] and pops both, so the net
// effect on the stack is one value consumed.
void TLuaPDF::SetKorvelField(const char* Key) {
    LuaGetRef(FLua, FKorvel.TableRef());
    lua_insert(FLua, -2);
    LuaRawSetField(FLua, -2, Key);
    lua_pop(FLua, 1);
}

int TLuaPDF::RunKorvelTest(lua_State*) { return 0; }

// A file or process function: its worker pushes the one result or returns
// the text the script stops with.
template <std::string (TLuaPDF::*Worker)(lua_State*)> int TLuaPDF::FileGlobal(lua_State* L) {
    // An empty text means success: the worker has already pushed its one result, which is why this
    // always returns 1.
    const std::string Message = (static_cast<TLuaPDF&>(Of(L)).*Worker)(L);
    if (!Message.empty())
        RaiseError(L, Message);
    return 1;
}

// Handles assignments to Event. settop(3) turns missing arguments into nil, the raw set stores the
// assignment, and Take then re-reads the whole table. A refusal is also kept in FEventRefused, so
// the load or phase still fails even if the script catches the raised error.
int TLuaPDF::EventHandler(lua_State* L) {
    auto& Job = static_cast<TLuaPDF&>(Of(L));
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    LuaRawSet(L, 1);
    lua_pushvalue(L, 1);
    if (Job.FEvents.Take(L) == TLuaCheck::Failed) {
        Job.FEventRefused = Job.FEvents.GetErrorText();
        RaiseError(L, Job.FEventRefused);
    }
    return 0;
}

void TLuaPDF::TakeEventFlags() {
    FOnBegin = FEvents.OnBegin != LuaNoRef;
    FOnBeginConvert = FEvents.OnBeginConvert != LuaNoRef;
    FOnBeginSecure = FEvents.OnBeginSecure != LuaNoRef;
    FOnEndConvert = FEvents.OnEndConvert != LuaNoRef;
}

// Every failure sets FErrorText and returns false. The one exception is a non-FileError script
// result, whose text is not set here.
bool TLuaPDF::LoadScript(const std::string& Path) {
    FErrorText.clear();
    FEventRefused.clear();
    FScriptPath = Path;
    // The script runs with the service's rights: one that an account
    // outside the installation could change is not run, and what runs is
    // the file judged, whatever is put in its place meanwhile. It lies in
    // the Markup/ of the base folder whose service judges it.
    const KvTrustedAccounts Accounts = KvTrustedAccounts::OfService(KvFolderOf(KvFolderOf(Path)));
    // The base folder is two levels up: for Base/Markup/job.lua the service of Base judges the
    // file.
    const KvTrustedFile File(Path, Accounts);
    if (!File.Trust()) {
        FErrorText = KvUntrustedText("The job script", Path, File.Trust());
        return false;
    }
    // A script that is there but closed to the service says why, and how
    // it is opened.
    if (!File.Opened() && !File.Missing()) {
        FErrorText = KvUnreadableText("The job script", Path, File.Errno(), Accounts);
        return false;
    }
    std::optional<std::string> Text;
    try {
        Text = File.Read();
    } catch (const KvError& Unreadable) {
        FErrorText = KvUnreadableText("The job script", Path, Unreadable.Errno(), Accounts);
        return false;
    }
    TLuaState& Lua = TLuaState::Of(FLua);
    // An absent text means the file was missing, and that is reported as FileError with
    // TextScriptNotOpened.
    const TTabrixResult Code = Text ? Lua.DoFileText(*Text, Path) : TTabrixResult::FileError;
    Lua.ClearStack();
    if (Code != TTabrixResult::Ok) {
        if (Code == TTabrixResult::FileError)
            FErrorText = TextScriptNotOpened + Path;
        return false;
    }
    // An assignment to Event refused while the script's top level ran.
    if (!FEventRefused.empty()) {
        FErrorText = FEventRefused;
        return false;
    }
    TakeEventFlags();
    if (!FOnBegin && !FOnBeginConvert && !FOnBeginSecure && !FOnEndConvert) {
        FErrorText = TextNoEventFunction + Path;
        return false;
    }
    return true;
}

// The table is duplicated so that one copy becomes the new reference and the other becomes
// Korvel.Message.
void TLuaPDF::NewMessage() {
    FMessageRef = ReleaseRef(FMessageRef);
    lua_newtable(FLua);
    lua_pushvalue(FLua, -1);
    FMessageRef = LuaRef(FLua);
    SetKorvelField("Message");
}

// Each phase gets a newly built Job table, and Korvel.Job and Korvel.Page are pointed at the
// current values.
void TLuaPDF::PrepareJob() {
    FErrorText.clear();
    FConFilePath = FmtStreamPath(FInpDataFile, TJobFiles::ExtCon);
    FJobRef = ReleaseRef(FJobRef);
    BuildJobTable(FLua);
    LuaGetRef(FLua, FJobRef);
    SetKorvelField("Job");
    LuaGetRef(FLua, FJobText ? FJobText->PageRef() : LuaNoRef);
    SetKorvelField("Page");
}

void TLuaPDF::ReleaseJob() {
    FJobRef = ReleaseRef(FJobRef);
    lua_settop(FLua, 0);
}

void TLuaPDF::ResetBurst() {
    FBurstFile.reset();
    FGroupPages = 0;
    FGroupsStarted = 0;
    FGroupAddrCode.clear();
    FGroupBurstText.clear();
}

TTabrixResult TLuaPDF::MessageInvalid(const TLuaTableMessage& Message) {
    FErrorText = Message.GetErrorText();
    return TTabrixResult::MessageInvalid;
}

// Calls the event with Page, Message and Job, then validates the Message table it may have
// changed.
TTabrixResult TLuaPDF::RunEvent(TLuaPhase Phase) {
    ResetBurst();
    lua_settop(FLua, 0);
    // Any phase other than BeforeConvert or BeginSecure runs OnEndConvert.
    const int Event = Phase == LuaPhaseBeforeConvert ? FEvents.OnBeginConvert
                      : Phase == LuaPhaseBeginSecure ? FEvents.OnBeginSecure
                                                     : FEvents.OnEndConvert;
    // An event the script removed after phase 1 has nothing to run.
    if (Event == LuaNoRef)
        return TTabrixResult::Ok;
    LuaGetRef(FLua, Event);
    LuaGetRef(FLua, FJobText ? FJobText->PageRef() : LuaNoRef);
    LuaGetRef(FLua, FMessageRef);
    LuaGetRef(FLua, FJobRef);
    FEventRefused.clear();
    const TTabrixResult Result = TLuaState::Of(FLua).Call(3, 0);
    // An error the Lua state does not recognise becomes a ScriptError with a generic text.
    if (Result == TTabrixResult::Foreign) {
        FErrorText = TextUnknownScriptError;
        return TTabrixResult::ScriptError;
    }
    if (Result != TTabrixResult::Ok)
        return Result;
    if (!FEventRefused.empty()) {
        FErrorText = FEventRefused;
        return TTabrixResult::RunError;
    }

    TLuaTableMessage Message;
    LuaGetRef(FLua, FMessageRef);
    const bool Failed = Message.Take(FLua) == TLuaCheck::Failed;
    lua_settop(FLua, 0);
    if (Failed)
        return MessageInvalid(Message);
    // Only the first phase bursts and writes the Lua section of the con file; only the last phase
    // handles attachments.
    if (Phase == LuaPhaseBeforeConvert) {
        if (Message.LuaBurst())
            LuaBurst(Message);
        // A page's event may fail and bursting goes on, but not without events.
        if (!FEventRefused.empty()) {
            FErrorText = FEventRefused;
            return TTabrixResult::RunError;
        }
        if (Message.WriteLuaSection(FConFilePath, FGroupAddrCode, FGroupsStarted, FGroupBurstText) ==
            TLuaCheck::Failed)
            return MessageInvalid(Message);
    }
    if (Phase == LuaPhaseEndConvert && Message.HandleAttachment(FConFilePath) == TLuaCheck::Failed)
        return MessageInvalid(Message);
    return TTabrixResult::Ok;
}

TTabrixResult TLuaPDF::RunBeforeConvert() {
    // The Message table is made even when there is no event, so the later phases always find one.
    NewMessage();
    if (!FOnBeginConvert)
        return TTabrixResult::Ok;
    PrepareJob();
    const TTabrixResult Result = RunEvent(LuaPhaseBeforeConvert);
    ReleaseJob();
    if (Result != TTabrixResult::Ok)
        return Result;
    // The script may have changed Event while it ran.
    const bool Begin = FOnBegin;
    TakeEventFlags();
    FOnBegin = Begin;
    return TTabrixResult::Ok;
}

TTabrixResult TLuaPDF::RunBeginSecure() {
    PrepareJob();
    const TTabrixResult Result = FOnBeginSecure ? RunEvent(LuaPhaseBeginSecure) : TTabrixResult::Ok;
    ReleaseJob();
    return Result;
}

TTabrixResult TLuaPDF::RunEndConvert() {
    PrepareJob();
    const TTabrixResult Result = FOnEndConvert ? RunEvent(LuaPhaseEndConvert) : TTabrixResult::Ok;
    ReleaseJob();
    return Result;
}

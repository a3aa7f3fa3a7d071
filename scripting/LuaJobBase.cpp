/*
 * Keeps the job parameters as a list of "key=value" entries sorted without regard to case and
 * shows them to scripts as the read-only Job table, caching a few values the library reads itself.
 * EnterState links the job to the state first, so host functions can find it through Of. It then
 * loads the parameters and, inside Lua.Prepare, opens the job text on inpdatafile, attaches it and
 * registers the globals. Every line global goes through RunWorker, which turns a worker's
 * non-empty message, or a thrown exception, into a Lua error with a per-function prefix.
 */
#include "scripting/LuaJobBase.h"

#include <algorithm>
#include <cassert>
#include <charconv>

#include <lua.hpp>

#include "platform/KvError.h"
#include "scripting/LuaState.h"
#include "scripting/Tabrix.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

namespace {

// Parameters that reach scripts as numbers.
constexpr std::string_view NumericKeys[] = {
    "istransformed", "os4attributes", "wasburst",    "pagecount", "printcopies",
    "codesequence",  "cloned",        "clonenumber", "macro",     "n"};
constexpr std::string_view KeyInpDataFile = "inpdatafile";
constexpr std::string_view KeyInBookName = "inbookname";
constexpr std::string_view KeyOutBookName = "outbookname";
constexpr std::string_view KeySheetName = "sheetname";
constexpr std::string_view KeyAfterFunction = "afterfunction";

// The key of an entry (before the first "="; "" without one) and its value.
std::pair<std::string_view, std::string_view> SplitEntry(std::string_view Entry) {
    // "pagecount=12" gives ("pagecount", "12"); an entry without '=' gives two empty views, so
    // BuildJobTable stores it under the empty key.
    const size_t Equals = Entry.find('=');
    if (Equals == std::string_view::npos)
        return {{}, {}};
    return {Entry.substr(0, Equals), Entry.substr(Equals + 1)};
}

// A decimal integer with an optional sign; 0 for anything else.
lua_Integer DecimalOrZero(std::string_view Text) {
    // from_chars rejects a leading '+', so it is stripped here: "+42" gives 42 and "-7" gives -7.
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    int32_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The whole text must be consumed, so "12abc", "", "+" and values outside int32_t all give 0.
    return Error == std::errc() && End == Text.data() + Text.size() && !Text.empty() ? Value : 0;
}

// The one ordering shared by LuaParamText's sort and SetParams' lower_bound; the two must agree
// for the binary search to hold.
bool ByText(const std::string& A, const std::string& B) { return KvCompareText(A, B) < 0; }

// Runs a worker of the job text; its message is raised with the prefix.
int RunWorker(lua_State* L, std::string (TFmtStreamLua::*Worker)(lua_State*), std::string_view Prefix,
              int Results) {
    // Stays the message when no job text is open, so calling a line global then raises an error.
    std::string Message = "text-stream not opened";
    if (TFmtStreamLua* Text = TLuaJobBase::Of(L).JobText()) {
        // A C++ exception from the worker becomes the same Lua error as a returned message.
        try {
            Message = (Text->*Worker)(L);
        } catch (const std::exception& Error) {
            Message = Error.what();
        }
    }
    // An empty message means success; the Results values the worker pushed are returned.
    if (Message.empty())
        return Results;
    LuaPushText(L, std::string(Prefix) + Message);
    return lua_error(L);
}

int GetLinesGlobal(lua_State* L) {
    return RunWorker(L, &TFmtStreamLua::GetLines, "GetLines() function failed - ", 1);
}
int GetLineGlobal(lua_State* L) {
    return RunWorker(L, &TFmtStreamLua::GetLine, "GetLine() function failed - ", 1);
}
int GetPageLineGlobal(lua_State* L) {
    return RunWorker(L, &TFmtStreamLua::GetPageLine, "GetPageLine() function failed - ", 1);
}
int SkipLinesGlobal(lua_State* L) {
    return RunWorker(L, &TFmtStreamLua::SkipLines, "SkipLines() function failed - ", 0);
}
int SkipPagesGlobal(lua_State* L) {
    return RunWorker(L, &TFmtStreamLua::SkipPages, "SkipPages() function failed - ", 0);
}

// strtrim(s): s without the characters of code 32 and below at its ends.
int StrTrim(lua_State* L) {
    // Checks the topmost argument; lua_isstring also accepts numbers, which are trimmed as their
    // text.
    const int Last = lua_gettop(L);
    if (Last == 0 || !lua_isstring(L, Last)) {
        lua_pushliteral(L, "bad argument #1 to `strtrim' (string expected)");
        return lua_error(L);
    }
    LuaPushText(L, KvTrim(LuaValueText(L, Last)));
    return 1;
}

} // namespace

int LuaGetPageLines(lua_State* L) {
    return RunWorker(L, &TFmtStreamLua::GetPageLines, "Page.getlines() function failed - ", 1);
}

std::string LuaParamText(char** Params) {
    std::vector<std::string> Entries;
    // Stops at the first null slot; null Params gives an empty text.
    for (size_t I = 0; Params && Params[I]; ++I)
        Entries.emplace_back(Params[I]);
    // stable_sort keeps entries that compare equal without regard to case in their input order.
    std::stable_sort(Entries.begin(), Entries.end(), ByText);
    std::string Text;
    for (const std::string& Entry : Entries) {
        Text += Entry;
        Text += "\r\n";
    }
    return Text;
}

TLuaJobBase::TLuaJobBase() = default;

TLuaJobBase::~TLuaJobBase() = default;

void TLuaJobBase::SetParams(std::string_view ParamText) {
    FParams.clear();
    for (std::string& Entry : KvSplitLines(ParamText)) {
        // Sorted insertion that drops an entry equal to one already present: "PageCount=3" then
        // "pagecount=3" keeps only the first, while "n=1" and "n=2" differ and both stay.
        const auto At = std::lower_bound(FParams.begin(), FParams.end(), Entry, ByText);
        if (At == FParams.end() || KvCompareText(*At, Entry) != 0)
            FParams.insert(At, std::move(Entry));
    }
    // Cached only after the list is complete, so each value comes from the first matching entry in
    // sorted order.
    FInpDataFile = ParamValue(KeyInpDataFile);
    FInBookName = ParamValue(KeyInBookName);
    FOutBookName = ParamValue(KeyOutBookName);
    FSheetName = ParamValue(KeySheetName);
    FAfterFunction = ParamValue(KeyAfterFunction);
}

std::string TLuaJobBase::ParamValue(std::string_view Key) const {
    for (const std::string& Entry : FParams) {
        const auto [EntryKey, Value] = SplitEntry(Entry);
        if (KvSameText(EntryKey, Key))
            return std::string(Value);
    }
    return {};
}

void TLuaJobBase::Register(lua_State* L) {
    FLua = L;
    // The tag whose handler BuildJobTable attaches to make the Job table read-only.
    FReadOnlyTag = LuaNewTag(L, {LuaHost<ReadOnlyHandler>});
    const luaL_Reg Globals[] = {
        {"GetLines", LuaHost<GetLinesGlobal>},   {"GetPageLines", LuaHost<LuaGetPageLines>},
        {"GetLine", LuaHost<GetLineGlobal>},     {"GetPageLine", LuaHost<GetPageLineGlobal>},
        {"SkipLines", LuaHost<SkipLinesGlobal>}, {"SkipPages", LuaHost<SkipPagesGlobal>},
        {"strtrim", LuaHost<StrTrim>},           {nullptr, nullptr}};
    LuaSetGlobals(L, Globals);
    lua_newtable(L);
    FMessageRef = LuaRef(L);
    lua_newtable(L);
    FJobRef = LuaRef(L);
}

void TLuaJobBase::EnterState(TLuaState& Lua, KvProgressProc Progress, void* Context,
                             std::string_view ParamText, bool WithPageProgress) {
    // Linked before Prepare, so host functions that run during preparation already reach this job
    // through Of.
    TLuaState::LinkOf(Lua.L()).Job = this;
    SetWindow(Progress, Context);
    SetParams(ParamText);
    if (Lua.Prepare([&] {
            OpenJobText();
            // The call at 721 ran before this job text existed and so installed no page callback;
            // repeating it here does.
            if (WithPageProgress)
                SetWindow(Progress, Context);
            AttachJobText(Lua.L());
            Register(Lua.L());
        }) != TTabrixResult::Ok)
        throw KvError(ErrGeneral, "Lua state for a script not prepared.", Lua.FailureText());
    Lua.Collect();
}

void TLuaJobBase::BuildJobTable(lua_State* L) {
    // A reference released through ReleaseRef gets a fresh table.
    if (FJobRef == LuaNoRef) {
        lua_newtable(L);
        FJobRef = LuaRef(L);
    }
    LuaGetRef(L, FJobRef);
    const int Table = lua_gettop(L);
    for (const std::string& Entry : FParams) {
        const auto [EntryKey, Value] = SplitEntry(Entry);
        // Keys are lowercased, so "PageCount=5" appears as Job.pagecount.
        const std::string Key = KvLower(EntryKey);
        if (Key == KeyAfterFunction)
            continue;
        LuaPushText(L, Key);
        // Listed keys become integers: "pagecount=12" gives 12, and "pagecount=x" gives 0.
        if (std::find(std::begin(NumericKeys), std::end(NumericKeys), Key) != std::end(NumericKeys))
            lua_pushinteger(L, DecimalOrZero(Value));
        else
            LuaPushText(L, Value);
        LuaRawSet(L, Table);
    }
    // Set after the loop, so it overrides any "n" parameter; it counts every entry, the skipped
    // afterfunction included.
    lua_pushinteger(L, static_cast<lua_Integer>(FParams.size()));
    LuaRawSetField(L, Table, "n");
    // Tagged last, so the raw sets above are not refused by the read-only handler.
    LuaSetTag(L, Table, FReadOnlyTag);
    lua_pop(L, 1);
}

int TLuaJobBase::ReleaseRef(int Ref) {
    // Returns LuaNoRef so a caller can write Ref = ReleaseRef(Ref).
    if (FLua)
        LuaUnref(FLua, Ref);
    return LuaNoRef;
}

void TLuaJobBase::SetWindow(KvProgressProc Progress, void* Context) {
    FProgress = Progress;
    FProgressContext = Context;
    if (FJobText)
        FJobText->FSetOnPageDone([this](TFmtStream&) { SendProgress(); });
}

void TLuaJobBase::SendProgress() {
    if (FProgress)
        FProgress(FProgressContext, WM_LUA_PROGRESS, 0, 0);
}

void TLuaJobBase::OpenJobText() {
    // Any earlier job text is written back and freed before the new one opens.
    FreeJobText();
    FJobText = std::make_unique<TFmtStreamLua>(FInpDataFile, TFmtOpenMode::ReadWrite);
}

void TLuaJobBase::AttachJobText(lua_State* L) {
    if (FJobText)
        FJobText->Attach(L);
}

void TLuaJobBase::FreeJobText() {
    // Freed even when the write-back fails.
    const std::unique_ptr<TFmtStreamLua> Text = std::move(FJobText);
    if (Text)
        Text->Detach();
}

void TLuaJobBase::RaiseError(lua_State* L, std::string_view Message) {
    std::string Text(Message);
    // The line is appended only when the caller's line is known (positive).
    if (const int Line = LuaCallerLine(L); Line > 0)
        Text += TextProgramStopped + std::to_string(Line);
    LuaPushText(L, Text);
    lua_error(L);
    // lua_error does not return: it throws Lua's own exception.
    __builtin_unreachable();
}

int TLuaJobBase::ReadOnlyHandler(lua_State* L) { RaiseError(L, TextReadOnlyTable); }

TLuaJobBase& TLuaJobBase::Of(lua_State* L) {
    TLuaJobBase* Job = TLuaState::LinkOf(L).Job;
    // Checked only in debug builds.
    assert(Job && "a state's host functions run only while its driver links a job");
    return *Job;
}

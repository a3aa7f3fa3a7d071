#pragma once
// TLuaJobBase: the job as every script of the library sees it, the base of
// the job script's TLuaPDF and the sheet scripts' job.
//
// It holds the job parameters the engine handed over ("key=value", kept
// sorted without regard to case, an entry equal to one present dropped),
// shows them as the read-only Job table, owns the references of the Job and
// Message tables, owns the job text (TFmtStreamLua) while a phase runs and
// knows where progress goes. Register gives a state the globals every script
// has: GetLines, GetPageLines, GetLine, GetPageLine, SkipLines, SkipPages
// and strtrim. RaiseError is the one way the library's host functions stop
// a script with a message ("\r\nProgram stopped at line: " and the line
// added).
//
// Host functions find the job of their own state (TLuaStateLink::Job), so a
// sheet job is never reached from the job script's state. The driver owns
// the job and the state; the state is closed before the job is freed. Lua
// calls here may raise Lua errors: run them in a protected call.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ExtrasApi.h"
#include "scripting/FmtStreamLua.h"
#include "scripting/LuaTags.h"

struct lua_State;
class TLuaState;

// The texts of Lua errors raised for the scripts.
inline constexpr const char* TextReadOnlyTable = "Attempt to change a read-only table";
inline constexpr const char* TextProgramStopped = "\r\nProgram stopped at line: ";

class TLuaJobBase {
public:
    TLuaJobBase();
    virtual ~TLuaJobBase();
    TLuaJobBase(const TLuaJobBase&) = delete;
    TLuaJobBase& operator=(const TLuaJobBase&) = delete;

    // Loads the parameters (entries separated by CR LF, CR or LF), replacing
    // the list, and takes the values the library itself reads.
    void SetParams(std::string_view ParamText);
    // The value of the first entry with Key (without regard to case); "".
    std::string ParamValue(std::string_view Key) const;
    const std::vector<std::string>& Params() const { return FParams; }

    // Takes a new state of the driver: links the job to it, sets window and
    // parameters, opens and attaches the job text and registers the job's
    // globals and tables, then collects garbage. WithPageProgress: the job
    // text sends progress from its first page on. Throws KvError when the
    // state cannot take the job.
    void EnterState(TLuaState& Lua, KvProgressProc Progress, void* Context, std::string_view ParamText,
                    bool WithPageProgress);
    // The globals and tables every script has; once per state. Subclasses
    // add theirs after calling it.
    virtual void Register(lua_State* L);
    // Fills the Job table from the parameters and makes it read-only.
    void BuildJobTable(lua_State* L);
    // Releases a reference of the state; always gives LuaNoRef.
    int ReleaseRef(int Ref);

    // Where WM_LUA_PROGRESS goes (null: nowhere); a job text open now sends
    // it after each page it reads.
    void SetWindow(KvProgressProc Progress, void* Context);

    // The job text: a TFmtStreamLua on inpdatafile, opened read-write.
    void OpenJobText();
    void AttachJobText(lua_State* L);
    // Writes pending edits back and frees the job text.
    void FreeJobText();
    TFmtStreamLua* JobText() const { return FJobText.get(); }

    [[noreturn]] static void RaiseError(lua_State* L, std::string_view Message);
    // The "settable" (and "setglobal") method of read-only tables.
    static int ReadOnlyHandler(lua_State* L);
    // The job of the state (the driver links it).
    static TLuaJobBase& Of(lua_State* L);

    int JobRef() const { return FJobRef; }
    int MessageRef() const { return FMessageRef; }
    int ReadOnlyTag() const { return FReadOnlyTag; }
    const std::string& ErrorText() const { return FErrorText; }
    void FSetErrorText(std::string Value) { FErrorText = std::move(Value); }
    int ErrorCode() const { return FErrorCode; }
    const std::string& InpDataFile() const { return FInpDataFile; }
    const std::string& InBookName() const { return FInBookName; }
    void FSetInBookName(std::string Value) { FInBookName = std::move(Value); }
    const std::string& OutBookName() const { return FOutBookName; }
    const std::string& SheetName() const { return FSheetName; }
    void FSetSheetName(std::string Value) { FSheetName = std::move(Value); }
    const std::string& AfterFunction() const { return FAfterFunction; }

protected:
    std::vector<std::string> FParams;
    lua_State* FLua = nullptr;
    int FReadOnlyTag = LuaNoTag;
    int FJobRef = LuaNoRef;
    int FMessageRef = LuaNoRef;
    std::unique_ptr<TFmtStreamLua> FJobText;
    KvProgressProc FProgress = nullptr;
    void* FProgressContext = nullptr;
    std::string FErrorText;
    int FErrorCode = 0;
    std::string FInpDataFile;
    std::string FInBookName;
    std::string FOutBookName;
    std::string FSheetName;
    std::string FAfterFunction;

private:
    void SendProgress();
};

// The global GetPageLines, which is also the field getlines of Page.
int LuaGetPageLines(lua_State* L);

// The parameter vector as one text: the entries up to the first null slot,
// sorted without regard to case, each followed by CR LF.
std::string LuaParamText(char** Params);

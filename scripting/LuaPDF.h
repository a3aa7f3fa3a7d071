#pragma once
// TLuaPDF: the job script (by default Markup/KorvelScript.lua), which runs at
// three points of each job's conversion: phase 1 before the documents are
// made (Event.OnBeginConvert), phase 2 before they are secured
// (Event.OnBeginSecure) and phase 3 after the conversion (Event.OnEndConvert).
// Each event function gets the job's Page, Message and Job tables.
//
// Beside the globals of every script (TLuaJobBase) the job script has Event,
// the read-only Korvel table (Korvel.Job, Korvel.Message and Korvel.Page of
// the running phase, Korvel.Debug), RunKorvelTest and the file and process
// functions runprocess, copyfile and movefile.
//
// After each event the Message table is tested (998 with its text when it
// fails); phase 1 then appends the job's [LUA] section to the control file
// and phase 3 hands over the user attachment. With Message.luaburst set,
// phase 1 first runs Event.OnBurstPage for every page: each change of
// Message.bursttext starts a page group, and two or more groups are written
// to the burst file <job>.flt for the engine to split the job by. The pages
// before the first burst text belong to the first group, so the groups
// always cover the whole report.
//
// The job lives in the process-wide driver (TLuaDllPdf) with its state and
// is used from job to job: the Message table is renewed by phase 1 and kept
// by phases 2 and 3, the Job table is rebuilt for every phase. Results are
// the library's codes (0, the Lua codes 1 to 5, 998, 999); the text of a
// failure is the driver's error handler text and the job's ErrorText. Lua calls here may raise Lua
// errors: the driver runs them in a protected call.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/FmtStreamFmt.h"
#include "platform/KvError.h"
#include "scripting/LuaJobBase.h"
#include "scripting/LuaTableMessage.h"
#include "scripting/LuaTablePDFEvents.h"
#include "scripting/TabrixResult.h"

// Texts of the job script.
inline constexpr const char* TextScriptNotOpened = "Error opening Lua for Korvel script: ";
inline constexpr const char* TextNoEventFunction =
    "At least one of the Lua for Korvel functions: "
    "Event.OnBegin(), Event.OnBeginConvert(), Event.OnBeginSecure or Event.OnEndConvert() "
    "must be defined in script: ";
inline constexpr const char* TextUnknownScriptError = "Unknown Lua for Korvel Error.";
inline constexpr const char* TextNoProcess = "bad arguments to 'runprocess' (no process specified)";
inline constexpr const char* TextApplicationNotText = "application-name parameter must be a string.";
inline constexpr const char* TextCommandLineNotText = "command-line parameter must be a string.";
// Followed by the errno value and ")".
inline constexpr const char* TextRunProcessFailed = "bad arguments to 'runprocess' (windows error-code:";
inline constexpr const char* TextCopyFileFailed = "bad arguments to 'copyfile' (windows error-code:";
inline constexpr const char* TextMoveFileFailed = "bad arguments to 'movefile' (windows error-code:";

// The arguments of a command line: separated by blanks and tabs outside
// double quotes; inside them "" stands for one double quote.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

// The points of a conversion.
enum TLuaPhase : int { LuaPhaseBeforeConvert = 1, LuaPhaseBeginSecure = 2, LuaPhaseEndConvert = 3 };

class TLuaPDF : public TLuaJobBase {
public:
    TLuaPDF();
    ~TLuaPDF() override;

    void Register(lua_State* L) override;
    // Runs the script file; false (ErrorText set for a missing file or a
    // script without event functions) when it is not loaded.
    bool LoadScript(const std::string& Path);

    TTabrixResult RunBeforeConvert();
    TTabrixResult RunBeginSecure();
    TTabrixResult RunEndConvert();

    // A new empty Message table (also Korvel.Message).
    void NewMessage();
    // The phase's control file path, Job table and Korvel fields.
    void PrepareJob();
    void ReleaseJob();
    // Calls the event function of the phase with Page, Message and Job, then
    // tests the Message table and acts on it.
    TTabrixResult RunEvent(TLuaPhase Phase);
    // Lua bursting over every page of the job text.
    void LuaBurst(TLuaTableMessage& Message);
    // One page of it; false when the burst file failed.
    bool BurstPage(TLuaTableMessage& Message, int Page);
    // The record of the group that ends; throws KvError.
    void WriteBurstRecord(bool AddrChanges);

    // Workers of the file and process functions: "" or the failure text.
    std::string RunProcess(lua_State* L);
    std::string CopyFile(lua_State* L);
    std::string MoveFile(lua_State* L);
    // Runs Application with the arguments of CommandLine and waits for its
    // end; a program that cannot be started gives the errno. With GoOn, the
    // wait asks it meanwhile and kills the program when it answers false
    // (ECANCELED).
    static KvSysResult StartProcess(const std::string& Application, const std::string& CommandLine,
                                    int& ExitCode, const std::function<bool()>& GoOn = {});

    bool DefinesBeginConvert() const { return FOnBeginConvert; }
    bool DefinesBeginSecure() const { return FOnBeginSecure; }
    bool DefinesEndConvert() const { return FOnEndConvert; }
    const std::string& ConFilePath() const { return FConFilePath; }
    const std::string& ScriptPath() const { return FScriptPath; }
    TLuaTablePDFEvents& Events() { return FEvents; }

private:
    static int EventHandler(lua_State* L);
    static int RunKorvelTest(lua_State* L);
    template <std::string (TLuaPDF::*Worker)(lua_State*)> static int FileGlobal(lua_State* L);
    TTabrixResult MessageInvalid(const TLuaTableMessage& Message);
    void ResetBurst();
    // Sets a field of the Korvel table to the value on top (popped).
    void SetKorvelField(const char* Key);
    void TakeEventFlags();

    TLuaTablePDFEvents FEvents;
    TLuaTableBase FKorvel;
    std::string FConFilePath;
    // The burst state of the running phase.
    std::unique_ptr<TFltWriter> FBurstFile;
    int FGroupPages = 0;
    int FGroupsStarted = 0;
    std::string FGroupAddrCode;
    std::string FGroupBurstText;
    std::string FScriptPath;
    // The table's text of an assignment to Event it refused, since the
    // script was loaded or its phase began: the events are gone then, so
    // the load or the phase fails even when the script caught the error.
    std::string FEventRefused;
    bool FOnBegin = false;
    bool FOnBeginConvert = false;
    bool FOnBeginSecure = false;
    bool FOnEndConvert = false;
};

#pragma once
// TLuaPDF: the job script (by default Markup/KorvelScript.lua), which runs at
// three points of each job's conversion: phase 1 before the documents are
// made (Event.OnBeginConvert), phase 2 before they are secured
// (Event.OnBeginSecure) and phase 3 after the conversion (Event.OnEndConvert).
// Each event function gets the job's Page, Message and Job tables.
//
// Beside the globals of every script (TLuaJobBase) the job script has Event,
// the read-only Korvel table (Korvel.Job, Korvel.Message and Korvel.Page of
// the running phase, Korvel.Debug) and RunKorvelTest. The job lives in the
// process-wide driver (TLuaDllPdf) with its state and is used from job to
// job: the Message table is renewed by phase 1 and kept by phases 2 and 3,
// the Job table is rebuilt for every phase. Results are the library's codes
// (0, the Lua codes 1 to 5, 999); the text of a failure is the driver's
// error handler text and the job's ErrorText. Lua calls here may raise Lua
// errors: the driver runs them in a protected call.

#include <string>

#include "scripting/LuaJobBase.h"
#include "scripting/LuaTablePDFEvents.h"

// Texts of the job script.
inline constexpr const char* TextScriptNotOpened = "Error opening Lua for Korvel script: ";
inline constexpr const char* TextNoEventFunction =
    "At least one of the Lua for Korvel functions: "
    "Event.OnBegin(), Event.OnBeginConvert(), Event.OnBeginSecure or Event.OnEndConvert() "
    "must be defined in script: ";
inline constexpr const char* TextUnknownScriptError = "Unknown Lua for Korvel Error.";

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

    int RunBeforeConvert();
    int RunBeginSecure();
    int RunEndConvert();

    // A new empty Message table (also Korvel.Message).
    void NewMessage();
    // The phase's control file path, Job table and Korvel fields.
    void PrepareJob();
    void ReleaseJob();
    // Calls the event function of the phase with Page, Message and Job.
    int RunEvent(TLuaPhase Phase);

    bool DefinesBeginConvert() const { return FOnBeginConvert; }
    bool DefinesBeginSecure() const { return FOnBeginSecure; }
    bool DefinesEndConvert() const { return FOnEndConvert; }
    const std::string& ConFilePath() const { return FConFilePath; }
    const std::string& ScriptPath() const { return FScriptPath; }
    TLuaTablePDFEvents& Events() { return FEvents; }

private:
    static int EventHandler(lua_State* L);
    static int RunKorvelTest(lua_State* L);
    // Sets a field of the Korvel table to the value on top (popped).
    void SetKorvelField(const char* Key);
    void TakeEventFlags();

    TLuaTablePDFEvents FEvents;
    TLuaTableBase FKorvel;
    std::string FConFilePath;
    std::string FScriptPath;
    bool FOnBegin = false;
    bool FOnBeginConvert = false;
    bool FOnBeginSecure = false;
    bool FOnEndConvert = false;
};

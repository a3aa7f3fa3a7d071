#pragma once
// TLuaComp: the conversion step's binding of the scripting and spreadsheet
// library Tabrix (Res/libTabrix.so).
//
// It loads the library, looks up its entries, loads the job script
// Markup/KorvelScript.lua once, runs the script at the three points of a
// conversion (before, secure, after) and fills a job's spreadsheet template.
// Each call gets the job as a vector of "key=value" texts and a 4096-byte
// result buffer, cleared before the call; what comes back is right-trimmed.
// The library's progress messages come through the progress callback given
// at construction (in place of the step window).
//
// Ownership: the conversion step owns one binding from its first start to its
// destruction; the library is unloaded with it. Threads: only the step's
// worker (one at a time, the step mutex), since the library keeps one
// process-wide driver. Bad input: a library that is missing or lacks a
// required entry leaves the binding unbound (Bound() false); a failed call
// leaves its code and text for the caller.
//
// A hook or sheet call is watched from a thread of the binding's own: one
// that has not returned LostGrace after its time limit, or after a stop, and
// whose thread has since neither run nor used processor time, sits in a call
// the process cannot leave (a file system that does not answer), and OnLost
// is told, while the call still hangs. A call that still works past its
// grace (a loaded machine) is lost only once it has used LostGrace of
// processor time of its own since. A sheet call's time limit is the
// scripts' for all but its calls into the office (as the library tells
// them), and twice the office's time limit for each of those.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/KvBaseFolder.h"
#include "platform/KvProgress.h"
#include "platform/KvLibrary.h"
#include "scripting/Tabrix.h"
#include "settings/PinFile.h"

class TJdescWrite;

// Script points.
enum TLuaHook : int { LuaHookBefore = 0, LuaHookSecure = 1, LuaHookAfter = 2 };

class TLuaComp {
public:
    TLuaComp(KvProgressProc Progress, void* ProgressContext, std::string BaseDir);
    ~TLuaComp();
    TLuaComp(const TLuaComp&) = delete;
    TLuaComp& operator=(const TLuaComp&) = delete;

    // Loaded with all five required entries.
    bool Bound() const { return FBound; }
    // Markup/KorvelScript.lua existed at LoadScript: the hooks run.
    bool ScriptLoaded() const { return FScriptLoaded; }
    int ResultCode() const { return FResultCode; }
    const std::string& ResultText() const { return FResultText; }

    // Loads the job script; false with code 0 when there is none.
    bool LoadScript();
    // Runs one script point for the job; the script's printed text goes to
    // the job's script output. The call is watched for OnLost.
    bool RunHook(TJdescWrite& Job, TLuaHook Hook, bool StreamMade);
    // Fills the job's spreadsheet template into <job>.xls. The call is
    // watched for OnLost: its scripts within their time, each call into the
    // office within the office's.
    bool RunSheet(TJdescWrite& Job);
    // Has the office for workbooks started in the background, so that the
    // first workbook job does not wait for it.
    void StartSheets();
    // Stop: a script running now (on the step's worker) and every later one
    // ends at its next check, failing its call; false lets scripts run
    // again. Any thread; never waits.
    void StopScripts(bool Stop);
    // A call gives up waiting this long past its limit or a stop.
    static constexpr std::chrono::seconds LostGrace{4};
    // Told once (on the watching thread) the control file of the job whose
    // hook or sheet call was given up; set before the first job.
    std::function<void(const std::string& ConPath)> OnLost;
    // The last hook or sheet call had been given up (it returned after OnLost).
    bool LastCallLost() const { return FLastCallLost; }

    // Ends what the commands of the job's script left running, whatever
    // session or group it made (once the script is loaded, this process
    // adopts it); the number of processes ended. At the end of each job: it
    // looks only after a job whose script started a command, or whose
    // search before found something (what the system held past its wait).
    int EndJobCommands();
    // The scripts' time (seconds) and memory (MB) bounds of the settings in
    // force, and the office's time limit (seconds) for a sheet call.
    void SetBounds(int32_t Seconds, int32_t Megabytes, int32_t OfficeSeconds = 0);

    // The same calls on a ready parameter list; Output receives the text the
    // job's script output gets (empty when none).
    bool RunHookWith(const TStringList& Params, TLuaHook Hook, std::string& Output);
    bool RunSheetWith(const TStringList& Params, std::string_view Template, std::string_view Workbook,
                      std::string& Output);

    // Text of a result buffer up to its first NUL, without trailing blanks
    // and control characters.
    static std::string TrimResult(const char* Buffer, size_t Size);

private:
    class TCallWatch;

    void Reset();

    KvLibrary FLibrary;
    KvBaseFolder FBase;
    TLuaLoadProc FLoad = nullptr;
    TLuaHookProc FBefore = nullptr;
    TLuaHookProc FSecure = nullptr;
    TLuaHookProc FAfter = nullptr;
    TLuaHookProc FSheet = nullptr;
    KvProgressProc FProgress = nullptr;
    void* FProgressContext = nullptr;
    TLuaPrintProc FPrint = nullptr;
    TLuaPrintProc FStartSheets = nullptr;
    TLuaStopProc FStop = nullptr;
    TLuaBoundsProc FBounds = nullptr;
    TLuaCommandsProc FCommands = nullptr;
    TLuaOfficeProc FOffice = nullptr;
    bool FBound = false;
    bool FLookAgain = true;
    bool FScriptLoaded = false;
    int32_t FTimeLimit = 0;
    int32_t FOfficeTimeLimit = 0;
    std::unique_ptr<TCallWatch> FWatch;
    bool FLastCallLost = false;
    int FResultCode = 0;
    std::string FResultText;
};

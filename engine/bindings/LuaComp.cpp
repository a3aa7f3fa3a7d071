#include "engine/bindings/LuaComp.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "jobs/JdescWrite.h"
#include "jobs/JobFiles.h"
#include "jobs/ParamVector.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvOrphans.h"
#include "platform/KvPath.h"
#include "platform/KvUsage.h"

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

// The watch of hook calls. A call's deadline is the job's time limit (less
// what the job's earlier calls took) or the stop, each with LostGrace: a call
// of a script that ends at its bounds has returned by then.
class TLuaComp::TCallWatch {
public:
    explicit TCallWatch(TLuaComp& Comp) : FComp(Comp), FThread([this] { Watch(); }) {}
    ~TCallWatch() {
        {
            std::lock_guard Lock(FGuard);
            FEnding = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TCallWatch(const TCallWatch&) = delete;
    TCallWatch& operator=(const TCallWatch&) = delete;

    // A call of the job ConPath begins on the calling thread; NewJob: the
    // job's first hook call. A call of its own time (a sheet call) neither
    // counts what the job's hook calls took nor adds to it. The watching
    // thread is woken only when it would look too late: calls one after
    // another find it waiting for an earlier call's deadline, which comes
    // first, so that arming the watch costs no system call.
    // A sheet call's calls into the office each have OfficeSeconds (0: the
    // call has no office share apart from Seconds).
    void Begin(const std::string& ConPath, bool NewJob, int32_t Seconds, bool OwnTime = false,
               int32_t OfficeSeconds = 0) {
        const KvThreadProbe Thread = KvThisThread();
        bool Wake = false;
        {
            std::lock_guard Lock(FGuard);
            if (NewJob)
                FJobSpent = {};
            FJob = ConPath;
            FLimit = std::chrono::seconds(Seconds);
            FOfficeLimit = std::chrono::seconds(OfficeSeconds);
            FCallStart = Clock::now();
            FOwnTime = OwnTime;
            FCaller = Thread;
            FNextLook.reset();
            const auto At = Deadline();
            Wake = At && (!FWaitsUntil || *At < *FWaitsUntil);
        }
        if (Wake)
            FChanged.notify_all();
    }
    // The call returned; true when it had been given up (OnLost has run).
    bool End() {
        std::unique_lock Lock(FGuard);
        if (!FOwnTime)
            FJobSpent += Clock::now() - FCallStart;
        FJob.clear();
        FNextLook.reset();
        FChanged.wait(Lock, [this] { return !FLost || FLostTold; });
        const bool Lost = FLost;
        FLost = FLostTold = false;
        return Lost;
    }
    void Stop(bool Stop) {
        {
            std::lock_guard Lock(FGuard);
            if (!Stop)
                FStopAt.reset();
            else if (!FStopAt)
                FStopAt = Clock::now();
        }
        FChanged.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    // Under FGuard, while a call runs: when the watch looks next. Past the
    // deadline, every LookEvery, until the call has more time again (an
    // office call began).
    std::optional<Clock::time_point> Deadline() {
        std::optional<Clock::time_point> At;
        if (FLimit.count() > 0)
            At = LimitDeadline();
        if (FStopAt)
            At = At ? std::min(*At, *FStopAt + LostGrace) : *FStopAt + LostGrace;
        if (FNextLook && (!At || *At <= Clock::now()))
            return FNextLook;
        FNextLook.reset();
        return At;
    }

    // Under FGuard: the end of the call's time limit and LostGrace. A sheet
    // call's calls into the office do not count: each has the office's
    // limit. One under way is looked at every OfficeLook, since what comes
    // after it has the scripts' time left.
    Clock::time_point LimitDeadline() const {
        Clock::time_point At = FCallStart + (FLimit - (FOwnTime ? Clock::duration{} : FJobSpent)) + LostGrace;
        if (FOfficeLimit.count() == 0 || !FComp.FOffice)
            return At;
        int64_t Spent = 0;
        int64_t Since = 0;
        FComp.FOffice(&Spent, &Since);
        At += std::chrono::nanoseconds(Spent);
        if (Since == 0)
            return At;
        const Clock::time_point Start{std::chrono::nanoseconds(Since)};
        return std::min(Start + FOfficeLimit + LostGrace, Clock::now() + OfficeLook);
    }

    void Watch() {
        std::unique_lock Lock(FGuard);
        while (!FEnding) {
            const auto At = FJob.empty() || FLost ? std::nullopt : Deadline();
            if (!At) {
                FWaitsUntil.reset();
                FChanged.wait(Lock);
                continue;
            }
            if (Clock::now() < *At) {
                FWaitsUntil = At;
                FChanged.wait_until(Lock, *At);
                continue;
            }
            if (!Stuck()) {
                FNextLook = Clock::now() + LookEvery;
                continue;
            }
            FLost = true;
            const std::string Job = FJob;
            Lock.unlock();
            if (FComp.OnLost)
                KvIgnoreAnyFailure("the call hangs all the same; the job is taken up again at the next start",
                                   [&] { FComp.OnLost(Job); });
            Lock.lock();
            FLostTold = true;
            FChanged.notify_all();
        }
    }

    // Past its deadline a call is looked at every LookEvery. It is lost once
    // its thread has used LostGrace of processor time since (a loop that no
    // bound sees), or once a window of LookWindow looks has found its thread
    // neither runnable nor using WindowCpu of processor time: the call waits
    // on something that does not answer. A call that works, however slowly a
    // loaded machine lets it, has the next window; wall time alone never
    // turns a slow call into a lost one.
    static constexpr std::chrono::milliseconds LookEvery{100};
    static constexpr std::chrono::milliseconds OfficeLook{1000};
    static constexpr int LookWindow = 5;
    static constexpr std::chrono::milliseconds WindowCpu{2};

    // Under FGuard, at a look past the deadline: whether the call is lost.
    bool Stuck() {
        const std::chrono::nanoseconds Cpu = KvThreadCpuTime(FCaller);
        const bool Runnable = KvThreadRunnable(FCaller);
        if (!FNextLook) {
            FCpuPast = FCpuWindow = Cpu;
            FLooks = 0;
            FMoved = false;
        }
        if (Cpu - FCpuPast >= LostGrace)
            return true;
        FMoved = FMoved || Runnable;
        if (++FLooks < LookWindow)
            return false;
        const bool Moved = FMoved || Cpu - FCpuWindow >= WindowCpu;
        FLooks = 0;
        FMoved = false;
        FCpuWindow = Cpu;
        return !Moved;
    }

    TLuaComp& FComp;
    std::mutex FGuard;
    std::condition_variable FChanged;
    std::string FJob; // the control file of the job whose call runs; empty when none
    Clock::time_point FCallStart;
    Clock::duration FJobSpent{};
    std::chrono::seconds FLimit{0};
    std::chrono::seconds FOfficeLimit{0};
    bool FOwnTime = false;
    KvThreadProbe FCaller;                      // the thread of the call
    std::optional<Clock::time_point> FNextLook; // set once the call is past its deadline
    std::chrono::nanoseconds FCpuPast{};        // its thread's time at the deadline
    std::chrono::nanoseconds FCpuWindow{};      // ... and at the start of the window
    int FLooks = 0;
    bool FMoved = false;
    std::optional<Clock::time_point> FStopAt;
    // When the watching thread looks next by itself; none: only when woken.
    std::optional<Clock::time_point> FWaitsUntil;
    bool FLost = false;
    bool FLostTold = false;
    bool FEnding = false;
    std::thread FThread;
};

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
    FCommands = FLibrary.Entry<TLuaCommandsProc>(LuaCommandsName);
    FOffice = FLibrary.Entry<TLuaOfficeProc>(LuaOfficeName);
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

int TLuaComp::EndJobCommands() {
    // A library that does not count its commands is looked after each job.
    const bool Started = !FCommands || FCommands() > 0;
    if (!Started && !FLookAgain)
        return 0;
    const int Ended = KvEndOrphans();
    FLookAgain = Ended > 0;
    return Ended;
}

void TLuaComp::StopScripts(bool Stop) {
    if (FStop)
        FStop(Stop ? 1 : 0);
    if (FWatch)
        FWatch->Stop(Stop);
}

void TLuaComp::SetBounds(int32_t Seconds, int32_t Megabytes, int32_t OfficeSeconds) {
    FTimeLimit = Seconds;
    FOfficeTimeLimit = std::max(OfficeSeconds, 0);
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
    if (!FWatch)
        FWatch = std::make_unique<TCallWatch>(*this);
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
    if (FWatch)
        FWatch->Begin(Job.ConPath, Hook == LuaHookBefore, FTimeLimit);
    const bool Ok = RunHookWith(List, Hook, Output);
    FLastCallLost = FWatch && FWatch->End();
    if (!Output.empty())
        Job.AddScriptOutput(Output);
    return Ok;
}

bool TLuaComp::RunSheet(TJdescWrite& Job) {
    TStringList List;
    Job.BuildScriptParams(List, false);
    std::string Output;
    // A sheet call runs its scripts within their own time; its calls into
    // the office (opening the workbook, starting the office, filling and
    // storing the worksheet) each have twice the office's time limit: one
    // answer, and a start or the wait for the office another job holds.
    // A library that does not tell the office's share gets it for the
    // whole call.
    if (!FWatch)
        FWatch = std::make_unique<TCallWatch>(*this);
    const int32_t OfficeSeconds = 2 * FOfficeTimeLimit;
    if (FTimeLimit <= 0)
        FWatch->Begin(Job.ConPath, false, 0, true);
    else if (FOffice)
        FWatch->Begin(Job.ConPath, false, FTimeLimit, true, OfficeSeconds);
    else
        FWatch->Begin(Job.ConPath, false, FTimeLimit + OfficeSeconds, true);
    const bool Ok = RunSheetWith(List, TJdescWrite::SheetTemplateFile(Job.MarkupFolder, Job.ExcelTemplate),
                                 Job.WorkbookFile(), Output);
    FLastCallLost = FWatch->End();
    if (Ok && !Output.empty())
        Job.AddScriptOutput(Output);
    return Ok;
}

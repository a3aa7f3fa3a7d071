#pragma once
// The service host: runs the engine library (bin/libServer.so) as a daemon,
// starts it through a TEngineStartUp (which owns the library and the four
// host locks and keeps the order the engine requires), purges old
// jobs on a schedule, switches the mail step on and off, stops it with
// retries, keeps the session's job statistics, writes the event log and
// serves the monitor programs over the control and data sockets.
//
// Threads: the service thread (the caller of ServiceStart and
// ServiceExecute, normally main) makes the start-up calls and the scheduled
// purge; the message thread (TMessageWindow) handles engine messages, stop
// attempts, the mail switch and carries out every monitor command, whose
// answers go out from the monitors' sender threads (TListPipes) and job
// lists from the list thread (TJobListRelay), never waited for here; the
// control thread reads commands. A stop is asked for from any thread with RequestStop
// and carried out by the service thread, also when the engine never got going. Finish (or the destructor)
// ends the control thread before _Destroy and frees the library after it; the host locks live as long as the
// object. An engine that cannot stop because a job's script sits in a call the process cannot leave does
// not hold the service: it ends within seconds of the stop, without the engine's end (EngineHeld).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/export/ServerApi.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvInstanceLock.h"
#include "service/EngineStartUp.h"
#include "service/MyEvent.h"
#include "service/PipeProtocol.h"
#include "service/StatusHelp.h"

class TJobListRelay;
class TListPipes;
class TMessageWindow;
class TPipeDataSend;
class TThreadPipeControl;
struct TPipeCommand;

// The service's request to its own message thread; the letter is in L.
inline constexpr unsigned WM_SERVICE_REQUEST = 1426;

// The service's own event-log entries (category general).
inline constexpr uint16_t EV_SERVICE_TEXT = 100;
inline constexpr uint16_t EV_SERVICE_STARTING = 103;
inline constexpr uint16_t EV_SERVICE_START_FAILED = 105;
inline constexpr uint16_t EV_SERVICE_STOPPED = 107;
inline constexpr uint16_t EV_MAIL_STARTED = 121;
inline constexpr uint16_t EV_MAIL_STOPPED = 122;

inline constexpr const char* ServiceDisplayName = "KorvelMailer";
inline constexpr const char* TextRebuilding = "is re-building its jobs data-base, this may take some time.";
inline constexpr const char* TextCannotRebuild = "- Unable to re-build database of jobs.";
inline constexpr const char* TextCannotStop =
    "could not stop - waiting until a long-running process completes.";
inline constexpr const char* TextEndsWithoutEngine =
    "stops without the end of its engine: a job's script sits in a call that does not return, and the job "
    "is failed at the next start.";
inline constexpr const char* TextPurged = "purged job files on: ";
inline constexpr const char* TextPurgeFailed = "could not purge job files.";
// Texts of the service's own entries, after the display name: an entry
// without a text tells an administrator reading the system log nothing.
inline constexpr const char* TextStarting = "is starting.";
inline constexpr const char* TextStopped = "has stopped.";
inline constexpr const char* TextMailStarted = "started the mail step.";
// Followed by why: the monitor that paused it, or the service's stop.
inline constexpr const char* TextMailStopped = "stopped the mail step";
inline constexpr const char* TextStartFailed = "could not start - start error ";
inline constexpr const char* TextSettingsStay = "The settings in force stay.";
// Who asked for the settings to be read again, when it was no monitor.
inline constexpr const char* TextOnHangUp = "on SIGHUP";

// Start errors, the program's exit status.
enum TStartError : int {
    seNone = 0,
    seEngineNotBound = 1,
    seCannotRun = 2,
    seSettingsInvalid = 3,
    seJobNumbersFailed = 4, // the queues were not read for the job numbers in use
    seDatabaseNotBuilt = 5,
    seReorgFailed = 6,
    seStartFailed = 7,
    // Not a start error: an engine-wide failure stopped the running service.
    seEngineFailed = 8,
};

// What a start error means, for the entry that reports it.
const char* StartErrorText(int Code);
// The start error of the step at which the engine's start-up ended.
int StartErrorOf(TStartFailure Failure);

// The registry of the service: values kept between runs.
inline constexpr const char* RegistrySection = "Parameters";
inline constexpr const char* RegistrySessionStats = "SessionStats";

struct TMailerOptions {
    bool AutoActive = false;
    int KeepDays = 999;
    bool LpdLog = true;
    bool CvtLog = true;
    bool KeepLog = true;
    bool MailLog = true;
    int PurgeHours = 6;
    int PurgeMinutes = 0;
};

class TKorvelMailer {
public:
    // BaseDir without a trailing "/"; EnginePath the absolute path of libServer.so.
    TKorvelMailer(std::string BaseDir, std::string EnginePath);
    ~TKorvelMailer();
    TKorvelMailer(const TKorvelMailer&) = delete;
    TKorvelMailer& operator=(const TKorvelMailer&) = delete;

    // Where event-log entries go (the system log when not set). Set before ServiceStart.
    void FSetEventSink(TMyEvent::TSink Sink);

    // Binds and starts the engine; the start error (0 = started).
    int ServiceStart();
    // Why the engine library could not be bound (start error 1, which is
    // no event): what refused or failed to load it.
    const std::string& EngineLibraryError() const { return FEngine.Library().Error(); }
    // Serves until stopped: deferred start, purge, mail start, keep-alives.
    // The result is the start error of a deferred start that failed, else 0.
    int ServiceExecute();
    // Asks for a stop (any thread, also a signal handler's thread).
    void RequestStop() { FStopRequested = true; }
    // Asks for the settings to be read again, as a monitor's "I" does (any
    // thread; SIGHUP). The service thread hands it to the message thread.
    void RequestReread() { FRereadRequested = true; }
    // The end of the program (also run by the destructor).
    void Finish();
    // The engine could not stop, a job's script sitting in a call that does
    // not return (ErrScriptCallLost): Finish left it as it is, and the
    // program ends at once (std::_Exit), its code still in use.
    bool EngineHeld() const { return FEngine.Held(); }

    const std::string& BaseDir() const { return FBase.Root(); }

private:
    bool StartEngine();
    void Purge();
    bool ServiceStop();
    void StopAttempt(int Level);
    // Says once that the service ends without its engine's end.
    void ReportHeld();
    void StartMailRequest();
    void StopMailRequest();
    // The service's own options from the settings file; a file that is
    // not valid leaves the options in force. Returns what the file's
    // warnings name: values taken as their defaults, as the start names
    // them in the log.
    std::vector<std::string> ReadOptions();
    // What a reread of the settings came to: the engine refused the file,
    // for the reason Refused (the settings in force stay), or put it in
    // force with the values Warnings names taken as their defaults.
    struct TReload {
        std::optional<std::string> Refused;
        std::vector<std::string> Warnings;
    };
    // Puts the settings file in force in the engine, then the service's
    // options (message thread). A file the engine refuses leaves the
    // settings in force and is logged once, with the reason. Who says who
    // asked.
    TReload ReloadSettings(std::string_view Who);
    void WindowProc(unsigned Msg, intptr_t W, intptr_t L);
    void HandleEngineLog(const TSrvMsgCopy& Msg);
    void HandleRequest(intptr_t W, char Letter);
    void DispatchCommand(const TPipeCommand& Command);
    // The command's action and answer for its client (DispatchCommand's).
    void CarryOut(const TPipeCommand& Command, TPipeDataSend* Client);
    void Report(int16_t EventType, uint16_t EventId, const std::vector<std::string>& Texts = {});
    void ReportStartError(int Code);
    void StoreSessionStats();
    std::string RegistryPath() const;
    static void SinkSend(void* Ctx, unsigned Msg, intptr_t W, intptr_t L);
    static void SinkPost(void* Ctx, unsigned Msg, intptr_t W, intptr_t L);

    KvBaseFolder FBase;
    std::string FIniPath;
    std::string FEnginePath;
    std::unique_ptr<TThreadPipeControl> FControlThread;
    std::unique_ptr<TListPipes> FClients;
    std::unique_ptr<TJobListRelay> FJobLists;
    std::unique_ptr<TMyEvent> FEventLog;
    std::unique_ptr<TStatusHelp> FStats;
    TEngineStartUp FEngine;
    KvHostSink FSink;
    KvInstanceLock FInstance;
    std::unique_ptr<TMessageWindow> FWindow;

    std::atomic<bool> FEngineCreated{false};
    std::atomic<bool> FEngineRunning{false};
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FShuttingDown{false};
    std::atomic<bool> FMailStarted{false};
    std::atomic<bool> FAutoMailOff{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FRereadRequested{false};
    // A reload is under way on the message thread: the engine's refusal of
    // the file comes back on that thread, inside the call, and is its answer.
    bool FReloading = false;
    std::string FReloadRefusal;
    std::atomic<bool> FHeldReported{false};
    // Why the mail step stops, for its entry (message thread): the monitor
    // that paused it.
    std::string FMailStopCause;
    bool FFinished = false;
    // The base folder, or a folder of it, was refused at the start (or
    // another engine serves it): nothing is written there.
    bool FBaseRefused = false;
    std::atomic<int> FStartError{seNone};
    // How far the rebuild of the job records beside the engine is
    // (WM_ENGINE_REBUILD); none runs while FRebuilding is false.
    std::mutex FRebuildGuard;
    TPipeRebuild FRebuild;
    bool FRebuilding = false;
    // The rebuild as it stands, or nullopt when none runs.
    std::optional<TPipeRebuild> RebuildNow();
    std::mutex FStatsGuard;
    std::mutex FOptionsGuard;
    TMailerOptions FOptions;
    std::string FPurgeText;
    // The purge of old jobs runs on a thread of its own, so that the service
    // thread sees a stop meanwhile: the engine's stop ends the purge, and
    // the thread is waited for before the engine goes.
    std::thread FPurger;
    std::atomic<bool> FPurging{false};
    void StartPurge();
    void EndPurge();
    // One service cycle: purge check, mail start, then about ten minutes of ticks.
    std::chrono::milliseconds FCycle{std::chrono::minutes(10)};
};

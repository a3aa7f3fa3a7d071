#pragma once
// The engine inside the interactive program: loads bin/libServer.so by its
// absolute path and runs the engine's sequences (start-up, start, stop, mail
// pause and continue, close, exit) and the job list's hooks, without any
// window of its own. The library, its exports and the four host locks are
// its TEngineStartUp's, which keeps the order of the start-up and the start.
//
// The engine reports through a host sink. Its send runs on whatever thread
// the engine reports from, often while that thread holds engine state, so
// the sink never calls back into the engine or the window: it copies kind,
// event type, category, event id, code, error text, job name and database
// record into a note, queues it and asks for a Drain (OnWake, the one event
// that may run on any thread). Drain, on the GUI thread, applies the notes
// to the status object and the views, shows the error box and, for a
// general error while the engine runs, stops the engine; so no engine
// thread ever waits on the window and no engine message outlives its send.
//
// Every other member runs on the GUI thread. Calls that must be repeated
// until the engine agrees (_Stop, _StopMail) go through Retry, which the
// window runs on a timer with its commands disabled, never in a nested
// event loop. The host locks are taken one at a time around single calls,
// never across an event loop. Without a library, or with one that lacks an
// entry, no engine call is ever made.
//
// An engine whose job script sits in a call that does not return
// (ErrScriptCallLost, which the sink notes at once) cannot stop: a stop
// under way, or a later one, gives up on it, the engine is no longer ready
// (it cannot start again in this process), and closing makes no further
// engine call. Such an engine is Held: its library, its locks and this host
// stay as they are for its threads, and the program ends without its end.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/EngineTypes.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvHostSink.h"
#include "service/EngineStartUp.h"

class TStatusHelpClient;

// One engine message or state change, copied off the engine's thread.
struct TEngineNote {
    unsigned Msg = 0;
    intptr_t W = 0;
    intptr_t L = 0;
    int Kind = 0;
    int EventType = 0;
    int Category = 0;
    int EventId = 0;
    int Code = 0;
    std::string ErrorText;
    std::string JobName;
    bool HasRecord = false;
    std::string Record;
};

// What the host takes from the settings description.
struct TEngineSettings {
    bool Valid = false;
    int KeepDays = 999;
    bool AutoStart = false;
    bool AutoMail = false;
    // Why the settings are not valid, naming the setting and its value.
    std::string Reason;
};

// The resource texts of the engine boxes: 13100 (general) to 13108.
inline constexpr int EngineTextFirst = 13100;
inline constexpr int EngineTextCount = 9;
inline constexpr int TextJobErrorFormat = 13105;
inline constexpr int TextEngineErrorFormat = 13106;
inline constexpr int TextCloseQuestion = 13107;
inline constexpr int TextSettingsInvalidFormat = 13108;
// Closing while the engine is held: the question, and what the program says as it ends.
inline constexpr const char* TextCloseHeldQuestion =
    "The engine cannot stop: a job's script sits in a call that does not return, and the job is failed at "
    "the next start. Close Korvel without the end of its engine?";
inline constexpr const char* TextEndsHeld =
    "korvel ends without the end of its engine: a job's script sits in a call that does not return, and the "
    "job is failed at the next start.";

// The resource text of an engine category in the error box.
int EngineCategoryText(int Category);

class TEngineHost {
public:
    // Retry runs Attempt until it returns true, then Done.
    using TRetry = std::function<void(std::function<bool()> Attempt, std::function<void()> Done)>;

    TEngineHost(TStatusHelpClient& Status, KvBaseFolder Base, std::string LibraryPath, std::string IniPath);
    ~TEngineHost();
    TEngineHost(const TEngineHost&) = delete;
    TEngineHost& operator=(const TEngineHost&) = delete;

    // Loads the library and binds its sixteen entries; false (and the
    // library freed) when it does not load or lacks one.
    bool BindEngine();
    // _Create with the host sink; then, unless the engine cannot run, the
    // job database, the settings, the job numbers and the host locks.
    void StartUp();
    // The start command; true when the engine was started.
    bool StartEngine();
    // The stop command; Done once the engine stopped.
    void StopEngine(std::function<void()> Done = {});
    void PauseMail();
    void ContinueMail();
    // The engine's part of closing: stop (when loaded), then Hide, then the
    // database reorganisation, then Done.
    void CloseEngine(std::function<void()> Hide, std::function<void()> Done);
    // _Destroy and the library freed; then the locks. Later notes are dropped.
    void Exit();
    // _Initialise after the settings file changed.
    void Reinitialise();

    // The job list's hooks.
    bool GetJobRequest(std::string& Job);
    bool CommandCmp(const std::string& Job, const std::string& Record, int Command);
    // The grid's record source: the database flushed and held while the grid reads it.
    void BeginGridRead();
    void EndGridRead();

    // Applies every queued note (GUI thread).
    void Drain();
    // Queues a note as the sink does (any thread).
    void Queue(TEngineNote Note);

    bool Loaded() const { return FEngine.Bound(); }
    // A job's script holds the engine in a call that does not return.
    bool Held() const { return FEngine.Held(); }
    bool Ready() const;
    bool Running() const;
    bool Busy() const { return FBusy; }
    const std::string& LibraryPath() const { return FLibraryPath; }
    const KvHostSink& Sink() const { return FSink; }
    // A text of the numbers EngineTextFirst.. (its number when unset).
    std::string Text(int Id) const;

    TEngineSettings Settings;
    std::array<std::string, EngineTextCount> Texts;

    // Any thread: notes are waiting for Drain.
    std::function<void()> OnWake;
    // The warning box (blocking).
    std::function<void(const std::string& Text)> OnWarning;
    // The status view (when shown) redraws its stages; Count: a job was counted.
    std::function<void(bool Count)> OnCategoryState;
    // The job list (when shown) redraws its status bar.
    std::function<void()> OnStatusBar;
    // The job list (when shown): one job's new record, or a deleted job.
    std::function<void(const std::string& Record)> OnJobEntry;
    std::function<void(const std::string& Job)> OnJobDeleted;
    // Commands off (false) while a sequence runs, on again (true) after it.
    std::function<void(bool Enable)> OnCommands;
    TRetry Retry;

private:
    static void SinkSend(void* Ctx, unsigned Msg, intptr_t W, intptr_t L);
    static void SinkPost(void* Ctx, unsigned Msg, intptr_t W, intptr_t L);
    void Handle(const TEngineNote& Note);
    void ShowError(const TEngineNote& Note);
    void SetBusy(bool Value);
    void RunRetried(std::function<bool()> Attempt, std::function<void()> Done);
    // One _Stop: true once the engine stopped, or once it is held and cannot.
    bool StopOrGiveUp();
    void Warning(const std::string& Text);
    void StatusBar();
    void CategoryState(bool Count);

    TStatusHelpClient& FStatus;
    KvBaseFolder FBase;
    std::string FLibraryPath;
    std::string FIniPath;
    KvHostSink FSink;
    TEngineStartUp FEngine;
    bool FBusy = false;
    bool FDraining = false;
    bool FGridLocked = false;

    std::mutex FQueueGuard;
    std::deque<TEngineNote> FQueue;
    bool FClosed = false;
};

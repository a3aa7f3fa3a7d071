#include "service/KorvelMailer.h"

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvServiceNotify.h"
#include "platform/KvTrustedFiles.h"
#include "service/JobListRelay.h"
#include "service/ListPipes.h"
#include "service/MessageWindow.h"
#include "service/PipeControl.h"
#include "service/PipeProtocol.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"
#include "settings/PinFile.h"

namespace {

constexpr auto StopDeadline = std::chrono::minutes(1);
constexpr auto StopDeadlineAtShutdown = std::chrono::seconds(5);
constexpr auto StopRetryPause = std::chrono::milliseconds(250);
constexpr auto CycleTick = std::chrono::milliseconds(100);
constexpr int KeepAliveTicks = 300; // every 30 seconds

std::string NowText() {
    const KvDateTime Now = KvNow();
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", Now.Year, Now.Month, Now.Day, Now.Hour,
                       Now.Minute, Now.Second);
}

} // namespace

const char* StartErrorText(int Code) {
    switch (Code) {
    case seEngineNotBound: return "the engine library cannot be used.";
    case seCannotRun: return "the base folder cannot be used, or another program runs the engine on it.";
    case seSettingsInvalid: return "the settings are not valid.";
    case seJobNumbersFailed: return "the job numbers in use could not be read from the queue folders.";
    case seDatabaseNotBuilt: return "the job database could not be rebuilt.";
    case seReorgFailed: return "the job database could not be reorganised.";
    case seStartFailed: return "the engine did not start.";
    case seEngineFailed: return "an error of the engine stopped the service.";
    default: return "the cause is unknown.";
    }
}

TKorvelMailer::TKorvelMailer(std::string BaseDir, std::string EnginePath)
    : FBase(BaseDir), FEnginePath(std::move(EnginePath)) {
    FIniPath = FBase.SettingsFile();
    UseInstallationKey(FBase);
    FClients = std::make_unique<TListPipes>(FBase.DataSocket());
    // The engine takes the database lock for as long as it reads the records.
    FJobLists =
        std::make_unique<TJobListRelay>([this](int Socket) { return FEngine.Api().PipeDbRecords(Socket); });
    FEventLog = std::make_unique<TMyEvent>(ServiceDisplayName);
    FStats = std::make_unique<TStatusHelp>(true);
    FWindow = std::make_unique<TMessageWindow>(
        [this](unsigned Msg, intptr_t W, intptr_t L) { WindowProc(Msg, W, L); });
    FSink.ctx = this;
    FSink.send = SinkSend;
    FSink.post = SinkPost;
}

TKorvelMailer::~TKorvelMailer() { Finish(); }

void TKorvelMailer::FSetEventSink(TMyEvent::TSink Sink) { FEventLog->FSetSink(std::move(Sink)); }

void TKorvelMailer::SinkSend(void* Ctx, unsigned Msg, intptr_t W, intptr_t L) {
    static_cast<TKorvelMailer*>(Ctx)->FWindow->Send(Msg, W, L);
}

void TKorvelMailer::SinkPost(void* Ctx, unsigned Msg, intptr_t W, intptr_t L) {
    static_cast<TKorvelMailer*>(Ctx)->FWindow->Post(Msg, W, L);
}

std::string TKorvelMailer::RegistryPath() const { return FBase.RegistryFile(); }

void TKorvelMailer::Report(int16_t EventType, uint16_t EventId, const std::vector<std::string>& Texts) {
    FEventLog->ReportStrings(EventType, ecGeneral, Texts, EventId);
}

void TKorvelMailer::ReportStartError(int Code) {
    if (Code >= seCannotRun)
        Report(EVENTTYPE_ERROR, EV_SERVICE_START_FAILED,
               {ServiceDisplayName, fmt::format("{}{}: {}", TextStartFailed, Code, StartErrorText(Code))});
}

std::vector<std::string> TKorvelMailer::ReadOptions() {
    // A file that cannot be read, or is not valid, is no new description:
    // the engine refuses it too, and the service goes on as it was.
    std::shared_ptr<const TIniDesc> Settings;
    KvIgnoreFailure<std::exception>("settings that cannot be read leave the options in force",
                                    [&] { Settings = ReadServedSettings(FBase, FIniPath); });
    if (!Settings || !Settings->Valid)
        return {};
    const TIniDesc& Desc = *Settings;
    TMailerOptions Options;
    Options.AutoActive = Desc.AutoActive;
    Options.KeepDays = Desc.KeepDays;
    Options.LpdLog = Desc.EventLpdLog;
    Options.CvtLog = Desc.EventCvtLog;
    Options.KeepLog = Desc.EventKeepLog;
    Options.MailLog = Desc.EventMailLog;
    Options.PurgeHours = Desc.PurgeHours;
    Options.PurgeMinutes = Desc.PurgeMinutes;
    std::lock_guard Lock(FOptionsGuard);
    FOptions = Options;
    return Desc.Warnings;
}

TKorvelMailer::TReload TKorvelMailer::ReloadSettings(std::string_view Who) {
    FReloading = true;
    FReloadRefusal.clear();
    const int Result = FEngine.Api().Initialise(FIniPath.c_str());
    FReloading = false;
    if (Result == SrvDone)
        return {std::nullopt, ReadOptions()};
    std::string Reason(KvTrim(FReloadRefusal));
    if (Reason.empty())
        Reason = "the engine did not take them";
    if (Reason.back() != '.')
        Reason += '.';
    // One entry says what was refused and why; the engine's own report of
    // the file was its answer to this call.
    Report(EVENTTYPE_ERROR, EV_SERVICE_TEXT,
           {ServiceDisplayName, fmt::format("could not put the settings of {} in force {}: {} {}", FIniPath,
                                            Who, Reason, TextSettingsStay)});
    return {Reason, {}};
}

int StartErrorOf(TStartFailure Failure) {
    switch (Failure) {
    case TStartFailure::None: return seNone;
    case TStartFailure::Library: return seEngineNotBound;
    case TStartFailure::CannotRun: return seCannotRun;
    case TStartFailure::Settings: return seSettingsInvalid;
    case TStartFailure::JobNumbers:
    case TStartFailure::OldJobs: return seJobNumbersFailed;
    case TStartFailure::Database: return seDatabaseNotBuilt;
    case TStartFailure::Reorganise: return seReorgFailed;
    case TStartFailure::Start: return seStartFailed;
    }
    return seStartFailed;
}

int TKorvelMailer::ServiceStart() {
    // A base folder that an account outside the installation could move,
    // or fill with links, is refused before the service writes anything
    // there (its counters, its lock, the settings made from the delivered
    // ones): the engine's start judges it too, but only after those.
    if (const KvTrust Trust = KvTrustOfFolder(FBase.Root(), KvTrustedAccounts::OfService(FBase.Root()));
        !Trust) {
        Report(EVENTTYPE_ERROR, EV_SERVICE_TEXT,
               {ServiceDisplayName, KvUntrustedStartText("The base folder", FBase.Root(), Trust)});
        ReportStartError(seCannotRun);
        FBaseRefused = true;
        return seCannotRun;
    }
    KvIgnoreFailure("counters of the previous run go on where they can be read, else start again", [&] {
        const TPinFile Registry(RegistryPath());
        FStats->ParseCounters(Registry.ReadString(RegistrySection, RegistrySessionStats, ""));
    });
    ReadOptions();
    FAutoMailOff = !FOptions.AutoActive;
    if (!FEngine.Bind(FEnginePath))
        return seEngineNotBound;
    TStartUpPlan Plan;
    Plan.BaseDir = FBase.Root();
    Plan.ServiceMode = true;
    Plan.SettingsFile = FIniPath;
    Plan.KeepDays = FOptions.KeepDays;
    // The sockets below Temp belong to one service per base folder.
    Plan.MayRun = [this] { return FInstance.TryAcquire(FBase.MailerLockFile()); };
    const TStartFailure Failure = FEngine.StartUp(FSink, Plan);
    FEngineCreated = FEngine.Created();
    // An engine that cannot run refused a folder it was to write into, or
    // another engine serves the base: its counters are no one's to write.
    if (Failure == TStartFailure::CannotRun)
        FBaseRefused = true;
    if (Failure != TStartFailure::None) {
        const int Code = StartErrorOf(Failure);
        ReportStartError(Code);
        return Code;
    }
    if (FEngine.RebuildPending())
        return seNone; // the database is rebuilt first; ServiceExecute starts the engine
    FEngineRunning = StartEngine();
    return FEngineRunning ? seNone : FStartError.load();
}

bool TKorvelMailer::StartEngine() {
    TStartPlan Plan;
    Plan.Reorganise = true;
    Plan.WithMail = false;
    Plan.BeforeStart = [this] {
        std::lock_guard Lock(FStatsGuard);
        for (int Category : {ecLpd, ecConversion, ecKeep})
            FStats->Update(0, NOTIFY_STATE, Category, StageStarted);
    };
    const TStartFailure Failure = FEngine.Start(Plan);
    if (Failure == TStartFailure::None)
        return true;
    if (Failure == TStartFailure::Database)
        Report(EVENTTYPE_WARNING, EV_SERVICE_TEXT, {ServiceDisplayName, TextCannotRebuild});
    const int Code = StartErrorOf(Failure);
    ReportStartError(Code);
    FStartError = Code;
    return false;
}

int TKorvelMailer::ServiceExecute() {
    using Clock = std::chrono::steady_clock;
    const auto Hours = std::clamp(FOptions.PurgeHours, 0, 23);
    const auto Minutes = std::clamp(FOptions.PurgeMinutes, 0, 59);
    const auto Interval = std::chrono::hours(Hours) + std::chrono::minutes(Minutes);
    bool Purged = false;
    Clock::time_point LastPurge{};

    FWindow->Send(WM_SERVICE_REQUEST, 0, 'S');
    KvNotifyServiceManager(FEngineRunning ? "READY=1" : "READY=1\nSTATUS=Rebuilding the job database");
    if (!FEngineRunning) {
        // A service whose engine did not start (its LPD port taken, its
        // database not rebuilt) receives and converts nothing: it ends with
        // its start error, which the service manager sees and acts on,
        // rather than running on and listening nowhere.
        FEngineRunning = StartEngine();
        if (!FEngineRunning) {
            KvNotifyServiceManager("STATUS=The engine did not start");
            return FStartError;
        }
        KvNotifyServiceManager("STATUS=Running");
    }
    try {
        FClients->Listen();
        FControlThread =
            std::make_unique<TThreadPipeControl>(*FWindow, WM_SERVICE_REQUEST, 'R', FBase.ControlSocket());
        FControlThread->Start();
    } catch (const KvError& Error) {
        // Without its sockets the service still converts; monitors cannot attach.
        Report(EVENTTYPE_ERROR, EV_SERVICE_TEXT, {ServiceDisplayName, Error.what()});
    }

    const auto Ticks = std::max<long long>(1, FCycle / CycleTick);
    const auto HandleStopRequest = [this] {
        if (FStopRequested.exchange(false) && ServiceStop())
            FTerminated = true;
    };
    while (!FTerminated) {
        if (!FStopping && !FStopRequested && !FPurging && (!Purged || Clock::now() - LastPurge >= Interval)) {
            Purged = true;
            LastPurge = Clock::now();
            StartPurge();
        }
        if (!FStopping && !FAutoMailOff && !FMailStarted) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            FWindow->Post(WM_SERVICE_REQUEST, 0, 'M');
        }
        for (long long Tick = 0; Tick < Ticks && !FTerminated; ++Tick) {
            HandleStopRequest();
            if (FTerminated)
                break;
            if (FRereadRequested.exchange(false))
                FWindow->Post(WM_SERVICE_REQUEST, 0, 'I');
            std::this_thread::sleep_for(CycleTick);
            if (Tick % KeepAliveTicks == 0 && !FStopping)
                FWindow->Post(WM_SERVICE_REQUEST, '0', 'R');
        }
    }
    return FStartError;
}

void TKorvelMailer::StartPurge() {
    EndPurge();
    FPurging = true;
    FPurger = std::thread([this] {
        Purge();
        FPurging = false;
    });
}

void TKorvelMailer::EndPurge() {
    if (FPurger.joinable())
        FPurger.join();
}

void TKorvelMailer::Purge() {
    int KeepDays;
    {
        std::lock_guard Lock(FOptionsGuard);
        KeepDays = FOptions.KeepDays;
    }
    // The engine runs: the purge's database and job-number calls hold their locks.
    const bool Ok = FEngine.PurgeOldJobs(KeepDays, true);
    // A purge the stop cut short is no purge to report.
    if (FStopping)
        return;
    {
        std::lock_guard Lock(FOptionsGuard);
        FPurgeText = Ok ? std::string(TextPurged) + NowText() : std::string(TextPurgeFailed);
    }
    FWindow->Post(WM_SERVICE_REQUEST, 0, 'P');
}

bool TKorvelMailer::ServiceStop() {
    if (FStopping)
        return false; // a stop is under way
    FStopping = true;
    KvNotifyServiceManager("STOPPING=1");
    FClients->SendStoppingAll();
    if (FControlThread)
        FControlThread->Terminate();
    // A service whose engine never got going (its deferred start failed)
    // has nothing to stop, and must still end when asked.
    if (!FEngine.Bound() || !FEngineRunning)
        return true;
    const std::chrono::milliseconds Limit = FShuttingDown ? std::chrono::milliseconds(StopDeadlineAtShutdown)
                                                          : std::chrono::milliseconds(StopDeadline);
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (FEngineRunning && !EngineHeld() && std::chrono::steady_clock::now() < Deadline) {
        FWindow->Send(WM_SERVICE_REQUEST, 0, 'T');
        if (FEngineRunning)
            std::this_thread::sleep_for(StopRetryPause);
    }
    if (EngineHeld()) {
        ReportHeld();
        return true;
    }
    const bool Stopped = !FEngineRunning;
    if (!Stopped && !FShuttingDown)
        FWindow->Post(WM_SERVICE_REQUEST, 1, 'T');
    return Stopped;
}

void TKorvelMailer::ReportHeld() {
    if (!FHeldReported.exchange(true))
        Report(EVENTTYPE_ERROR, EV_SERVICE_TEXT, {ServiceDisplayName, TextEndsWithoutEngine});
}

void TKorvelMailer::StopAttempt(int Level) {
    if (!FEngineCreated)
        return;
    FEngineRunning = !FEngine.Stop();
    if (EngineHeld() && Level > 1) {
        // Waiting would hold the service without end.
        ReportHeld();
        FTerminated = true;
        return;
    }
    if (FEngineRunning) {
        if (Level == 2 && !FShuttingDown)
            Report(EVENTTYPE_WARNING, EV_SERVICE_TEXT, {ServiceDisplayName, TextCannotStop});
        if (Level > 1) {
            KvNotifyServiceManager("STOPPING=1");
            std::this_thread::sleep_for(StopRetryPause);
            FWindow->Post(WM_SERVICE_REQUEST, 2, 'T');
        }
        return;
    }
    {
        std::lock_guard Lock(FStatsGuard);
        FClients->SendStatusAll(*FStats);
    }
    if (!FShuttingDown)
        Report(EVENTTYPE_WARNING, EV_SERVICE_STOPPED, {ServiceDisplayName, TextStopped});
    if (Level > 1)
        FTerminated = true;
}

void TKorvelMailer::StartMailRequest() {
    ReadOptions();
    if (!FEngineCreated || !FEngine.Api().StartMail())
        return;
    FEngine.WakeWorkers();
}

void TKorvelMailer::StopMailRequest() {
    // The engine answers true, the stop being under way; anything else is
    // logged rather than taken for done.
    if (FEngineCreated && !FEngine.Api().StopMail())
        Report(EVENTTYPE_ERROR, EV_SERVICE_TEXT, {ServiceDisplayName, "could not stop the mail step."});
}

void TKorvelMailer::WindowProc(unsigned Msg, intptr_t W, intptr_t L) {
    switch (Msg) {
    case WM_ENGINE_ACTIVITY: {
        std::lock_guard Lock(FStatsGuard);
        FStats->Update(0, EVENTTYPE_INFORMATION, static_cast<int>(W), 0);
        FClients->Notify(0, EVENTTYPE_INFORMATION, static_cast<uint16_t>(W), 0, " ");
        return;
    }
    case WM_ENGINE_STATE: {
        if (W == ecMail) {
            const bool Was = FMailStarted;
            FMailStarted = L == EngineStateStarted;
            if (L == EngineStateStarted && !Was)
                Report(EVENTTYPE_WARNING, EV_MAIL_STARTED, {ServiceDisplayName, TextMailStarted});
            if (L == EngineStateStopped && FEngineRunning && Was)
                Report(EVENTTYPE_WARNING, EV_MAIL_STOPPED,
                       {ServiceDisplayName, fmt::format("{} {}.", TextMailStopped,
                                                        FStopping                ? "as the service stops"
                                                        : FMailStopCause.empty() ? "on its own"
                                                                                 : FMailStopCause)});
            if (L == EngineStateStopped)
                FMailStopCause.clear();
        }
        std::lock_guard Lock(FStatsGuard);
        FStats->Update(0, NOTIFY_STATE, static_cast<int>(W), static_cast<int>(L));
        FClients->Notify(0, NOTIFY_STATE, static_cast<uint16_t>(W), static_cast<uint16_t>(L), " ");
        return;
    }
    case WM_ENGINE_REBUILD: {
        const TPipeRebuild Now{W, L};
        {
            std::lock_guard Lock(FRebuildGuard);
            FRebuild = Now;
            FRebuilding = !Now.Through();
        }
        // Every monitor hears how far it is: its list is partial until then.
        FClients->Notify(0, NOTIFY_REBUILD, ecGeneral, Now.Percent(), PipeRebuildText(Now));
        KvNotifyServiceManager(
            Now.Through() ? std::string("STATUS=Running")
            : Now.Total < 0
                ? std::string("STATUS=Rebuilding the job database: counting the jobs")
                : fmt::format("STATUS=Rebuilding the job database: {} of {} jobs read", Now.Read, Now.Total));
        return;
    }
    case WM_ENGINE_LOG: {
        if (!L)
            return;
        // The engine's thread goes on as soon as the message is copied.
        const TSrvMsgCopy Copy = TSrvMsgCopy::From(*reinterpret_cast<const TSrvMsg*>(L));
        FWindow->Reply();
        HandleEngineLog(Copy);
        return;
    }
    case WM_SERVICE_REQUEST: HandleRequest(W, static_cast<char>(L)); return;
    default: return;
    }
}

void TKorvelMailer::HandleEngineLog(const TSrvMsgCopy& Msg) {
    if (Msg.Kind == SRVMSG_JOB) {
        bool Switch;
        {
            std::lock_guard Lock(FOptionsGuard);
            Switch = Msg.Category == ecLpd          ? FOptions.LpdLog
                     : Msg.Category == ecConversion ? FOptions.CvtLog
                     : Msg.Category == ecKeep       ? FOptions.KeepLog
                     : Msg.Category == ecMail       ? FOptions.MailLog
                                                    : false;
        }
        if (Msg.EventType == EVENTTYPE_ERROR || Switch)
            FEventLog->ReportMessage(Msg);
        std::lock_guard Lock(FStatsGuard);
        FStats->Update(Msg.Kind, Msg.EventType, Msg.Category, Msg.EventId);
        FClients->Notify(1, static_cast<uint16_t>(Msg.EventType), static_cast<uint16_t>(Msg.Category),
                         Msg.EventId, Msg.Texts[smtDbRecord]);
        return;
    }
    // The engine refusing a settings file the service asked it to put in
    // force: the settings in force stay, and the reload answers with it.
    if (FReloading && FWindow->OnWindowThread()) {
        FReloadRefusal = Msg.Texts[0];
        return;
    }
    FEventLog->ReportMessage(Msg);
    if (Msg.Code == ErrScriptCallLost)
        FEngine.NoteLost();
    // An engine-wide failure (folders, job numbers, settings, database, a
    // script's call that does not return) stops the service, with an exit
    // status that lets the service manager start it again.
    if (Msg.Category == ecGeneral) {
        int None = seNone;
        if (!FStopping)
            FStartError.compare_exchange_strong(None, seEngineFailed);
        FStopping = true;
        KvNotifyServiceManager("STOPPING=1");
        FWindow->Post(WM_SERVICE_REQUEST, 1, 'T');
    }
}

void TKorvelMailer::HandleRequest(intptr_t W, char Letter) {
    switch (Letter) {
    case 'S':
        Report(EVENTTYPE_WARNING, EV_SERVICE_STARTING, {ServiceDisplayName, TextStarting});
        if (!FEngineRunning)
            Report(EVENTTYPE_WARNING, EV_SERVICE_TEXT, {ServiceDisplayName, TextRebuilding});
        return;
    case 'P': {
        std::string Text;
        {
            std::lock_guard Lock(FOptionsGuard);
            Text = FPurgeText;
        }
        Report(EVENTTYPE_WARNING, EV_SERVICE_TEXT, {ServiceDisplayName, Text});
        return;
    }
    case 'M': StartMailRequest(); return;
    case 'T': StopAttempt(static_cast<int>(W) + 1); return;
    case 'I':
        if (!FEngineCreated || FStopping)
            return;
        if (!ReloadSettings(TextOnHangUp).Refused)
            Report(EVENTTYPE_INFORMATION, EV_SERVICE_TEXT,
                   {ServiceDisplayName,
                    fmt::format("read the settings of {} again {}.", FIniPath, TextOnHangUp)});
        return;
    case 'R':
        if (W == '0') {
            const char KeepAlive = static_cast<char>(PIPE_MSG_KEEPALIVE);
            FClients->Broadcast(std::string_view(&KeepAlive, 1));
            return;
        }
        if (FControlThread) {
            const TPipeCommand Command = FControlThread->Command();
            FWindow->Reply();
            DispatchCommand(Command);
        }
        return;
    default: return;
    }
}

void TKorvelMailer::DispatchCommand(const TPipeCommand& Command) {
    // The command is carried out here, on the message thread; its answer is
    // queued for the client and goes out from a sender thread, so a monitor
    // that is slow to connect or to read never holds up this thread, the
    // engine's messages or the other monitors.
    std::lock_guard ClientsLock(FClients->Guard());
    TPipeDataSend* Client = FClients->FindOrAdd(Command.ClientKey);
    if (FStopping) {
        FClients->Queue(Client, [](TPipeDataSend& C) { return C.SendStopping(); });
        return;
    }
    // A monitor beyond those the service serves is told so in answer to its
    // attach or its list, which it does not get; any other command is
    // carried out and answered as ever. Its connection then closes, and it
    // is let in when it attaches again once a place is free.
    const bool KeptOut = Client->Refused() && Command.Letter != PIPE_CMD_DETACH;
    if (KeptOut && (Command.Letter == PIPE_CMD_ATTACH || Command.Letter == PIPE_CMD_LIST_JOBS))
        FClients->QueueMessage(Client, BuildPipeReply(Command.Letter, PipeFailedReplyText(TextMonitorsFull)));
    else
        CarryOut(Command, Client);
    if (KeptOut)
        FClients->Queue(Client, [](TPipeDataSend&) { return false; });
}

void TKorvelMailer::CarryOut(const TPipeCommand& Command, TPipeDataSend* Client) {
    const auto Ack = [&](char Letter) { FClients->QueueMessage(Client, BuildPipeReply(Letter, {})); };
    const auto Reply = [&](char Letter, std::string_view Text) {
        FClients->QueueMessage(Client, BuildPipeReply(Letter, Text));
    };
    switch (Command.Letter) {
    case PIPE_CMD_ATTACH: {
        std::string Counters;
        {
            std::lock_guard Lock(FStatsGuard);
            Counters = FStats->FormatCounters();
            Reply(PIPE_CMD_ATTACH, Counters);
            for (int Category : {ecLpd, ecConversion, ecKeep, ecMail})
                FClients->QueueMessage(
                    Client, BuildPipeNotify(0, NOTIFY_STATE, static_cast<uint16_t>(Category),
                                            static_cast<uint16_t>(FStats->GetState(Category)), {}));
        }
        // A monitor that comes while the records are rebuilt learns of it at once.
        if (const std::optional<TPipeRebuild> Rebuild = RebuildNow())
            FClients->QueueMessage(Client, BuildPipeNotify(0, NOTIFY_REBUILD, ecGeneral, Rebuild->Percent(),
                                                           PipeRebuildText(*Rebuild)));
        return;
    }
    case PIPE_CMD_LIST_JOBS:
        // The client's sender acknowledges in its turn, and the list thread
        // writes the list into the client's connection beside the other
        // clients' lists.
        if (!Client->AskList())
            return;
        FClients->Queue(Client, [this](TPipeDataSend& C) {
            C.ListBegun();
            if (!C.SendAck(PIPE_CMD_LIST_JOBS))
                return false;
            // A list read while the records are rebuilt holds those rebuilt
            // so far: its reply says so, and how far the rebuild is.
            const std::optional<TPipeRebuild> Rebuild = RebuildNow();
            const std::optional<bool> Whole = FJobLists->Send(C.Handle());
            if (!Whole)
                return false;
            return C.SendReply(PIPE_CMD_LIST_JOBS, !*Whole   ? std::string(PipeListCut)
                                                   : Rebuild ? PipePartialListText(*Rebuild)
                                                             : std::string(PipeListComplete));
        });
        return;
    case PIPE_CMD_UPDATE_JOB:
    case PIPE_CMD_DELETE_JOB: {
        const bool Update = Command.Letter == PIPE_CMD_UPDATE_JOB;
        int Result;
        {
            std::lock_guard Lock(FEngine.Lock(hlJobsDatabase));
            Result = FEngine.Api().UpdateDbRecord(Command.Argument.c_str(),
                                                  Update ? Command.Payload.c_str() : nullptr);
        }
        if (Result == SrvOk) {
            Ack(Command.Letter);
            return;
        }
        // The monitor is told, and the log keeps which job it was.
        Report(EVENTTYPE_ERROR, EV_SERVICE_TEXT,
               {ServiceDisplayName,
                fmt::format("could not {} the database record of job \"{}\" for a monitor (result {}).",
                            Update ? "store" : "delete", KvBlankControls(Command.Argument), Result)});
        Reply(Command.Letter, PipeCommandFailed);
        return;
    }
    case PIPE_CMD_NEXT_JOB: {
        std::string Name;
        {
            std::lock_guard Lock(FEngine.Lock(hlJobNumbers));
            const char* Next = FEngine.Api().GetNextJob();
            Name = Next ? Next : "";
        }
        Reply(PIPE_CMD_NEXT_JOB, Name);
        return;
    }
    case PIPE_CMD_START_MAIL:
        FAutoMailOff = false;
        StartMailRequest();
        Ack(Command.Letter);
        return;
    case PIPE_CMD_STOP_MAIL:
        FAutoMailOff = true;
        FMailStopCause = "at the command of the monitor " + KvBlankControls(Command.ClientKey);
        StopMailRequest();
        Ack(Command.Letter);
        return;
    case PIPE_CMD_STATISTICS: {
        std::string Line;
        {
            std::lock_guard Lock(FStatsGuard);
            FStats->ResetCounters();
            Line = FStats->FormatCounters();
        }
        StoreSessionStats();
        Reply(PIPE_CMD_STATISTICS, Line);
        FClients->Notify(0, NOTIFY_STATISTICS, 0, NotifyStatisticsValue, Line);
        return;
    }
    case PIPE_CMD_SEND_JOBS: {
        FEngine.WakeWorkers();
        Ack(Command.Letter);
        return;
    }
    case PIPE_CMD_RELOAD_SETTINGS: {
        const TReload Reloaded = ReloadSettings("for a monitor");
        if (Reloaded.Refused) {
            Reply(Command.Letter, PipeFailedReplyText(*Reloaded.Refused));
            return;
        }
        // Values taken as their defaults are named in the answer, as the
        // start names them in the log.
        Reply(Command.Letter, fmt::format("{}", fmt::join(Reloaded.Warnings, " ")));
        return;
    }
    case PIPE_CMD_DETACH: FClients->Remove(Client); return;
    default: Ack(Command.Letter); return;
    }
}

std::optional<TPipeRebuild> TKorvelMailer::RebuildNow() {
    std::lock_guard Lock(FRebuildGuard);
    if (!FRebuilding)
        return std::nullopt;
    return FRebuild;
}

void TKorvelMailer::StoreSessionStats() {
    std::string Line;
    {
        std::lock_guard Lock(FStatsGuard);
        Line = FStats->FormatCounters();
    }
    KvIgnoreFailure<std::exception>("the counters are a statistic; the next run starts them again", [&] {
        KvCreateFolders(FBase.Admin());
        TPinFile Registry(RegistryPath());
        Registry.WriteString(RegistrySection, RegistrySessionStats, Line);
        Registry.UpdateFile();
    });
}

void TKorvelMailer::Finish() {
    if (FFinished)
        return;
    FFinished = true;
    // The control thread may hand a command to the message thread: it ends
    // first, then the message thread, so no engine call runs beside _Destroy.
    if (FControlThread) {
        FControlThread->Terminate();
        FControlThread->Unblock();
    }
    FWindow->Quit();
    // A job list still asked for reads the engine's database: the list
    // thread and the monitors' senders end before the engine goes.
    FJobLists->Shutdown();
    FClients->Shutdown();
    // The engine's stop ended a purge under way: its thread is through
    // before the engine goes.
    if (!EngineHeld())
        EndPurge();
    else if (FPurger.joinable())
        FPurger.detach();
    // An engine held by a call that does not return is not destroyed (its
    // worker would be waited for without end): Destroy leaves it.
    if (FEngineCreated && !EngineHeld()) {
        FEngine.Destroy();
        FEngineCreated = false;
    }
    // A base folder refused at the start is not the service's to write:
    // it keeps no counters there.
    if (!FBaseRefused) {
        StoreSessionStats();
        const auto WriteStatsLog = [&] {
            std::string Line;
            {
                std::lock_guard Lock(FStatsGuard);
                Line = FStats->FormatCounters();
            }
            KvCreateFolders(FBase.Temp());
            KvWriteFile(FBase.StatsLogFile(), Line + "\r\n");
        };
        KvIgnoreFailure<std::exception>("the counters' file is a statistic; the service ends all the same",
                                        WriteStatsLog);
    }
    FControlThread.reset();
    // The host locks live until the object goes; the engine no longer holds them.
    FEngine.Free();
    FInstance.Release();
}

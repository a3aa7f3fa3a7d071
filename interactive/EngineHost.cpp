#include "interactive/EngineHost.h"

#include <utility>
#include <vector>

#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "jobs/JdescProp.h"
#include "service/PipeProtocol.h"

namespace {

constexpr int Stages[] = {ecLpd, ecConversion, ecKeep, ecMail};
// The code the settings box shows.
constexpr const char* SettingsInvalidCode = "999";

std::string TextOf(const char* Text) { return Text ? std::string(Text) : std::string(); }

// The error box: six inserts, the second and fourth a line break.
std::string BoxText(const std::string& Format, const std::string& First, const std::string& Category,
                    const std::string& Code, const std::string& Text) {
    return FormatMessageInserts(Format, {First, "\n", Category, "\n", Code, Text});
}

} // namespace

int EngineCategoryText(int Category) {
    switch (Category) {
    case ecLpd: return 13101;
    case ecConversion: return 13102;
    case ecKeep: return 13103;
    case ecMail: return 13104;
    default: return 13100;
    }
}

TEngineHost::TEngineHost(TStatusHelpClient& Status, KvBaseFolder Base, std::string LibraryPath,
                         std::string IniPath)
    : FStatus(Status), FBase(std::move(Base)), FLibraryPath(std::move(LibraryPath)),
      FIniPath(std::move(IniPath)) {
    FSink.ctx = this;
    FSink.send = &TEngineHost::SinkSend;
    FSink.post = &TEngineHost::SinkPost;
    for (int I = 0; I < EngineTextCount; ++I)
        Texts[static_cast<size_t>(I)] = std::to_string(EngineTextFirst + I);
}

TEngineHost::~TEngineHost() { Exit(); }

std::string TEngineHost::Text(int Id) const {
    const int Index = Id - EngineTextFirst;
    if (Index < 0 || Index >= EngineTextCount)
        return std::to_string(Id);
    return Texts[static_cast<size_t>(Index)];
}

bool TEngineHost::Ready() const { return FEngine.Bound() && FStatus.EngineReady(); }

bool TEngineHost::Running() const { return FStatus.IsServiceRunning(); }

bool TEngineHost::BindEngine() { return FEngine.Bind(FLibraryPath, false); }

void TEngineHost::StartUp() {
    if (!FEngine.Bound())
        return;
    TStartUpPlan Plan;
    Plan.BaseDir = FBase.Root();
    Plan.ServiceMode = false;
    Plan.SettingsFile = FIniPath;
    Plan.KeepDays = Settings.KeepDays;
    Plan.OnCommand = true;
    const TStartFailure Failure = FEngine.StartUp(FSink, Plan);
    if (Failure != TStartFailure::CannotRun)
        FStatus.FSetEngineReady(Failure == TStartFailure::None);
}

void TEngineHost::SetBusy(bool Value) {
    FBusy = Value;
    if (OnCommands)
        OnCommands(!Value);
}

void TEngineHost::Warning(const std::string& Text) {
    if (OnWarning)
        OnWarning(Text);
}

void TEngineHost::StatusBar() {
    if (OnStatusBar)
        OnStatusBar();
}

void TEngineHost::CategoryState(bool Count) {
    if (OnCategoryState)
        OnCategoryState(Count);
}

bool TEngineHost::StartEngine() {
    if (!Ready() || FBusy)
        return false;
    SetBusy(true);
    bool Result = true;
    if (!Settings.Valid) {
        // The box names the setting and value that stop the start; the
        // reason names the settings file too.
        Warning(BoxText(Text(TextSettingsInvalidFormat), {}, Text(13100), SettingsInvalidCode,
                        Settings.Reason.empty() ? FIniPath : Settings.Reason));
        Result = false;
    }
    if (Result) {
        // Old jobs go before the start; the mail step starts with the
        // engine when the settings say so.
        TStartPlan Plan;
        Plan.Reorganise = false;
        Plan.PurgeOldJobs = true;
        Plan.KeepDays = Settings.KeepDays;
        Plan.WithMail = Settings.AutoMail;
        Result = FEngine.Start(Plan) == TStartFailure::None;
    }
    if (Result)
        StatusBar();
    SetBusy(false);
    return Result;
}

void TEngineHost::RunRetried(std::function<bool()> Attempt, std::function<void()> Done) {
    if (Retry) {
        Retry(std::move(Attempt), std::move(Done));
        return;
    }
    while (!Attempt()) {
    }
    Done();
}

bool TEngineHost::StopOrGiveUp() {
    if (FEngine.Stop())
        return true;
    if (!FEngine.Held())
        return false;
    // It cannot start again in this process either.
    FStatus.FSetEngineReady(false);
    return true;
}

void TEngineHost::StopEngine(std::function<void()> Done) {
    if (!FEngine.Bound() || FBusy)
        return;
    SetBusy(true);
    RunRetried([this] { return StopOrGiveUp(); },
               [this, Done = std::move(Done)] {
                   Drain();
                   for (const int Category : Stages)
                       FStatus.Update(SRVMSG_ENGINE, NOTIFY_STATE, Category, StageStopped);
                   CategoryState(false);
                   StatusBar();
                   SetBusy(false);
                   if (Done)
                       Done();
               });
}

void TEngineHost::PauseMail() {
    if (!Ready() || FBusy)
        return;
    SetBusy(true);
    RunRetried([this] { return FEngine.Api().StopMail(); },
               [this] {
                   Drain();
                   CategoryState(false);
                   StatusBar();
                   SetBusy(false);
               });
}

void TEngineHost::ContinueMail() {
    if (!Ready() || FBusy)
        return;
    SetBusy(true);
    FEngine.Api().StartMail();
    Drain();
    if (Running())
        FEngine.WakeWorkers();
    CategoryState(false);
    StatusBar();
    SetBusy(false);
}

void TEngineHost::CloseEngine(std::function<void()> Hide, std::function<void()> Done) {
    FBusy = true;
    if (OnCommands)
        OnCommands(false);
    auto Finish = [this, Hide = std::move(Hide), Done = std::move(Done)] {
        if (Hide)
            Hide();
        if (FEngine.Bound() && !FEngine.Held())
            FEngine.Api().ReorgDataBase();
        FBusy = false;
        if (Done)
            Done();
    };
    if (!FEngine.Bound()) {
        Finish();
        return;
    }
    RunRetried([this] { return StopOrGiveUp(); }, std::move(Finish));
}

void TEngineHost::Exit() {
    if (FGridLocked) {
        FGridLocked = false;
        FEngine.Lock(hlJobsDatabase).unlock();
    }
    // A held engine is left as it is (Free does nothing), its threads with it.
    FEngine.Free();
    // Engine threads have ended with _Destroy, or their notes are dropped from
    // now on: nothing reaches the window any more.
    std::lock_guard Lock(FQueueGuard);
    FClosed = true;
    FQueue.clear();
}

void TEngineHost::Reinitialise() {
    if (FEngine.Bound())
        FEngine.Api().Initialise(FIniPath.c_str());
}

bool TEngineHost::GetJobRequest(std::string& Job) {
    Job.clear();
    if (!FEngine.LocksHandedOver() || !Running())
        return false;
    std::lock_guard Lock(FEngine.Lock(hlJobNumbers));
    Job = TextOf(FEngine.Api().GetNextJob());
    return true;
}

bool TEngineHost::CommandCmp(const std::string& Job, const std::string& Record, int Command) {
    const auto UpdateDb = [this, &Job](const char* Text) {
        if (!FEngine.LocksHandedOver())
            return;
        std::lock_guard Lock(FEngine.Lock(hlJobsDatabase));
        FEngine.Api().UpdateDbRecord(Job.c_str(), Text);
    };
    switch (Command) {
    case JobCmdSend:
    case JobCmdResume:
    case JobCmdHold:
    case JobCmdCancel:
        UpdateDb(Record.c_str());
        if (OnJobEntry)
            OnJobEntry(Record);
        StatusBar();
        break;
    case JobCmdDelete:
        UpdateDb(nullptr);
        if (OnJobDeleted)
            OnJobDeleted(Job);
        StatusBar();
        break;
    default: break;
    }
    const bool Wakes = Command == JobCmdSend || Command == JobCmdResume || Command == JobCmdReprint;
    if (Wakes && Running())
        FEngine.WakeWorkers();
    return true;
}

void TEngineHost::BeginGridRead() {
    if (!FEngine.LocksHandedOver() || FGridLocked)
        return;
    FEngine.Lock(hlJobsDatabase).lock();
    FGridLocked = true;
    FEngine.Api().SynchDataBase();
}

void TEngineHost::EndGridRead() {
    if (!FGridLocked)
        return;
    FGridLocked = false;
    FEngine.Lock(hlJobsDatabase).unlock();
}

void TEngineHost::SinkSend(void* Ctx, unsigned Msg, intptr_t W, intptr_t L) {
    auto* Host = static_cast<TEngineHost*>(Ctx);
    TEngineNote Note;
    Note.Msg = Msg;
    Note.W = W;
    Note.L = L;
    if (Msg == WM_ENGINE_PROGRESS)
        return;
    if (Msg == WM_ENGINE_LOG) {
        // The message lives only while this call lasts: what the window
        // needs is copied now.
        Note.L = 0;
        const auto* M = reinterpret_cast<const TSrvMsg*>(L);
        if (!M)
            return;
        // A stop under way learns of it before the window does.
        if (M->Kind == SRVMSG_ENGINE && M->Code == ErrScriptCallLost)
            Host->FEngine.NoteLost();
        Note.Kind = M->Kind;
        Note.EventType = M->EventType;
        Note.Category = M->Category;
        Note.EventId = M->EventId;
        Note.Code = M->Code;
        Note.ErrorText = TextOf(M->Texts[smtErrorText]);
        Note.JobName = TextOf(M->Texts[smtJobName]);
        Note.HasRecord = M->Texts[smtDbRecord] != nullptr;
        Note.Record = TextOf(M->Texts[smtDbRecord]);
    }
    Host->Queue(std::move(Note));
}

void TEngineHost::SinkPost(void* Ctx, unsigned Msg, intptr_t W, intptr_t L) {
    if (Msg != WM_ENGINE_STATE && Msg != WM_ENGINE_ACTIVITY)
        return;
    TEngineNote Note;
    Note.Msg = Msg;
    Note.W = W;
    Note.L = L;
    static_cast<TEngineHost*>(Ctx)->Queue(std::move(Note));
}

void TEngineHost::Queue(TEngineNote Note) {
    {
        std::lock_guard Lock(FQueueGuard);
        if (FClosed)
            return;
        FQueue.push_back(std::move(Note));
    }
    if (OnWake)
        OnWake();
}

void TEngineHost::Drain() {
    // A box open inside the loop lets the event loop run; notes that come
    // meanwhile wait for the loop below, in their order.
    if (FDraining)
        return;
    FDraining = true;
    for (;;) {
        TEngineNote Note;
        {
            std::lock_guard Lock(FQueueGuard);
            if (FQueue.empty())
                break;
            Note = std::move(FQueue.front());
            FQueue.pop_front();
        }
        Handle(Note);
    }
    FDraining = false;
}

void TEngineHost::Handle(const TEngineNote& Note) {
    switch (Note.Msg) {
    case WM_ENGINE_STATE:
        FStatus.Update(SRVMSG_ENGINE, NOTIFY_STATE, static_cast<int>(Note.W), static_cast<int>(Note.L));
        StatusBar();
        CategoryState(false);
        return;
    case WM_ENGINE_ACTIVITY:
        FStatus.Update(SRVMSG_ENGINE, EVENTTYPE_INFORMATION, static_cast<int>(Note.W), 0);
        CategoryState(true);
        return;
    case WM_ENGINE_LOG: break;
    default: return;
    }
    FStatus.Update(Note.Kind, Note.EventType, Note.Category, Note.EventId & 0xFFFF);
    CategoryState(true);
    const bool JobRecord = (Note.EventType == EVENTTYPE_INFORMATION && (Note.EventId & 0xFFFF) != 0) ||
                           (Note.EventType == EVENTTYPE_ERROR && Note.Kind == SRVMSG_JOB);
    if (Note.HasRecord && JobRecord && OnJobEntry)
        OnJobEntry(Note.Record);
    if (Note.EventType != EVENTTYPE_ERROR)
        return;
    ShowError(Note);
    if (Note.Category == ecGeneral && Running())
        StopEngine();
}

void TEngineHost::ShowError(const TEngineNote& Note) {
    const bool Job = Note.Kind == SRVMSG_JOB;
    Warning(BoxText(Text(Job ? TextJobErrorFormat : TextEngineErrorFormat),
                    Job ? Note.JobName : std::string(), Text(EngineCategoryText(Note.Category)),
                    std::to_string(Note.Code), Note.ErrorText));
}

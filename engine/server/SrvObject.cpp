#include "engine/server/SrvObject.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "calc/CalcStoreFiles.h"
#include "engine/lpd/LpdJobFiles.h"
#include "engine/steps/StepBase.h"
#include "engine/steps/StepConv.h"
#include "engine/StepRegistry.h"
#include "engine/server/WorkerPool.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JdescConv.h"
#include "jobs/JdescKeep.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobControl.h"
#include "jobs/JobsDb.h"
#include "engine/SrvMsg.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvLibrary.h"
#include "platform/KvPrivateFiles.h"
#include "platform/KvProcess.h"
#include "platform/KvStoreLanes.h"
#include "platform/KvTrustedFiles.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/CryptBase.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"
#include "settings/TransTable.h"

namespace {

std::string EngineFileVersion() {
    static const int Anchor = 0;
    return KvFileVersionText(KvModulePathOf(&Anchor));
}

// Who besides the installation may write an entry, and what any of them
// could do, as a log names it.
std::string OutsidersText(const KvOthersWrite& Found, std::string_view Risk) {
    if (Found.Everyone)
        return fmt::format("every account (mode {:#o}): any account could {}", Found.Mode, Risk);
    return fmt::format(
        "the group {}, which is not the installation's (mode {:#o}): any of its members could {}",
        Found.Group, Found.Mode, Risk);
}

// The chmod permissions that take their write right away: o-w, g-w or go-w.
std::string WithdrawText(const KvOthersWrite& Found) {
    return std::string(Found.Group.empty() ? "" : "g") + (Found.Everyone ? "o" : "") + "-w";
}

// Who besides the installation may write Path: where someone does and the
// write right was taken away, a line for the log in Warnings; where it
// could not be taken away, the error that stops the engine (What names the
// entry, Risk what an outsider could do).
std::optional<std::string> OthersWriteError(const std::string& Path, const char* What, const char* Risk,
                                            const std::string& Root, std::vector<std::string>& Warnings) {
    const KvOthersWrite Found = KvWithdrawOthersWrite(Path, Root);
    const std::string Named =
        Found.Target.empty() ? Path : fmt::format("{} (a link to {})", Path, Found.Target);
    if (Found.State == KvOthersWrite::TState::Withdrawn)
        Warnings.push_back(fmt::format("{} {} could be written by {}. Its write permission for them was "
                                       "taken away ({}).",
                                       What, Named, OutsidersText(Found, Risk), WithdrawText(Found)));
    if (Found.State != KvOthersWrite::TState::Open)
        return std::nullopt;
    // A folder such as /tmp is every account's on purpose: the link must
    // lead elsewhere.
    const std::string Mend =
        Found.SharedFolder && !Found.Target.empty()
            ? fmt::format("until {} leads to a folder of the installation's own", Path)
            : fmt::format("until its owner or root takes that away: chmod {} {}", WithdrawText(Found), Path);
    return fmt::format("{} {} may be written by {}. The engine does not run {}", What, Named,
                       OutsidersText(Found, Risk), Mend);
}

// What the start's look at the keep folder found: lines for the log, and
// the error that stops the engine (empty: none).
struct TKeepLook {
    std::vector<std::string> Warnings;
    std::string Error;
};

// The start's judgement of the keep folder Keep, as of every working folder
// (see TSrvObject::OpenToEveryone and Untrusted); it may run on after the
// engine has gone, and uses nothing of it.
void LookAtKeepFolder(const std::string& Keep, const std::string& Root, TKeepLook& Look) {
    if (auto Error = OthersWriteError(Keep, "The keep folder", "put links where kept documents are written",
                                      Root, Look.Warnings)) {
        Look.Error = std::move(*Error);
        return;
    }
    const KvTrustedFolder Reached(Keep);
    if (!Reached.Trust())
        Look.Error =
            KvUntrustedStartText("The keep folder", Keep, Reached.Trust(), "change where kept documents go");
}

// Steps whose work still runs on a thread that may never come back, kept
// until the process ends; reachable from here, so no leak check counts them.
std::vector<std::unique_ptr<TStepBase>>& StrandedSteps() {
    static auto* Steps = new std::vector<std::unique_ptr<TStepBase>>;
    return *Steps;
}

} // namespace

TSrvObject::TSrvObject(const KvHostSink& Host, std::string BaseDir, bool ServiceMode)
    : FBase(BaseDir), FServiceMode(ServiceMode) {
    FCannotRun = false;
    FIniPath = FBase.SettingsFile();
    UseInstallationKey(FBase);

    FContext = std::make_unique<TEngineContext>(FBase.Root(), FServiceMode);
    FContext->FSetHostSink(Host);
    JdescInitTables(*FContext);
    FContext->FSetEngineVersionText(KvFileVersionText(KvProgramPath()) + ", " + EngineFileVersion());
    FContext->FSetWindowsVersionText(KvOsVersionText());

    FLpdSocket = KvCreateListener(FBase.Root());
    FLpdSocket->FSetServices(this);

    struct TStepPlan {
        std::unique_ptr<TStepBase>* Slot;
        int Id;
        std::string Folder;
        TEngineCategory Category;
        bool Wakes;
    };
    const TStepPlan Plans[] = {
        {&FConvStep, StepIdConversion, FBase.QueueLpd(), ecConversion, true},
        {&FKeepStep, StepIdKeep, FBase.QueueWork(), ecKeep, true},
        {&FMailStep, StepIdMail, FBase.QueueMail(), ecMail, false},
    };
    for (const TStepPlan& Plan : Plans) {
        auto Step = KvCreateStep(Plan.Id, FBase.Root());
        Step->FSetQueueFolder(Plan.Folder);
        Step->FSetCategory(Plan.Category);
        Step->FSetContext(FContext.get());
        Step->FSetServices(this);
        Step->FSetServiceMode(FServiceMode);
        Step->OnQueryErrorMail = [this](TStepBase&) { return QueryErrorMail(); };
        if (Plan.Wakes)
            Step->OnWake = [this](TStepBase&, TWorkerKind Kind) { WakeWorker(Kind); };
        *Plan.Slot = std::move(Step);
    }

    FWorkers = std::make_unique<TWorkerPool>([this](TAuxThread& Worker) { WorkerExecute(Worker); });

    FCannotRun = CheckFolders();
    // A base refused at its folders gets no file of the engine's.
    FJobFiles = std::make_unique<TLpdJobFiles>(FBase.Root(), !FCannotRun);
    if (FKeepUnanswered)
        FJobFiles->KeepUnanswered();
    if (!FCannotRun)
        FCannotRun = !JobFilesUsable();
    if (FCannotRun)
        return;
    // The base is one from its first start on: the marks of what its jobs
    // keep name it, before the first is received and after every stop.
    bool IdentityStored = true;
    static_cast<void>(TStorePlaces::BaseIdentity(FBase, &IdentityStored));
    if (!IdentityStored)
        KvSyslogWrite(KvLogLevel::Warning,
                      fmt::format("The base's identity cannot be kept in {}/{}: the files its jobs keep are "
                                  "marked with its folder's device and inode instead, until it can.",
                                  FBase.Admin(), BaseIdentityFileName));
    // No mail is being prepared before the engine runs: what a crash left
    // there (the fax folders of jobs cut short) goes.
    ClearFolder(FBase.TempMail());
    // Conversions a crash cut short are counted in their control files
    // before the job locks that noted them go.
    TJdescConv::FoldStartNotes(FBase.TempLock(), FBase.QueueLpd());
    ClearFolder(FBase.TempLock());
    if (FServiceMode)
        KvCreateSharedFileQuietly(FBase.StatsLogFile(), false);
    DecideRebuild();
    KvCreateSharedFileQuietly(FBase.JobsDbMarkerFile(), true);
}

TSrvObject::~TSrvObject() {
    StopUpkeep();
    // Parts that never started, or were stopped already, report nothing again.
    if (FLpdSocket->Active())
        FLpdSocket->Stop();
    FLpdSocket.reset();
    for (TStepBase* Step : {FConvStep.get(), FKeepStep.get()}) {
        if (Step->Active())
            Step->Stop();
    }
    if (FMailStepLock && (FMailStep->Active() || FMailStep->Starting()))
        FMailStep->Stop();
    // A host that did not wait for _Stop to succeed still gets its worker
    // threads ended before the library can go away.
    FWorkers->FreeWorkers();
    // A step whose work sits in a call that may never come back (a store
    // folder whose file system does not answer) is kept for that thread,
    // with this library's code; the end of the process ends the thread.
    for (std::unique_ptr<TStepBase>* Step : {&FConvStep, &FKeepStep, &FMailStep}) {
        if (!(*Step)->EngineGoes())
            continue;
        KvKeepModuleLoaded(reinterpret_cast<const void*>(&StrandedSteps));
        StrandedSteps().push_back(std::move(*Step));
    }
    FConvStep.reset();
    FKeepStep.reset();
    FMailStep.reset();
    FJobFiles.reset();
    {
        std::lock_guard Lock(FKeepRunsGuard);
        if (std::any_of(FKeepRuns.begin(), FKeepRuns.end(), [](const auto& Run) { return !Run->Ended(); }))
            KvSyslogWrite(KvLogLevel::Warning, fmt::format(TextCallLeft, FBase.Keep()));
    }
    FContext->FSetJobsDb(nullptr);
    // Jobs a crash left whose recovery a stop cut short are looked at again
    // by the next start, which the marker makes a rebuild.
    if (!FCannotRun && !FQueuesRecoveryPending)
        KvDeleteFileQuietly(FBase.JobsDbMarkerFile());
    FContext->FSetCurrentIniDesc(nullptr);
    JdescFreeTables(*FContext);
}

void TSrvObject::ReportDiskShort() const {
    const auto Desc = FContext->CurrentIniDesc();
    const int64_t Kept = int64_t{Desc && Desc->LpdMinFreeMb > 0 ? Desc->LpdMinFreeMb : 1} * 1024 * 1024;
    const int64_t Free = KvFreeDiskBytes(FBase.QueueLpd());
    if (Free < 0 || Free >= Kept)
        return;
    KvSyslogWrite(
        KvLogLevel::Warning,
        fmt::format("The disk of the base folder is full: {} MB free, {} MB are kept free. No job is "
                    "received and no conversion begins until there is room.",
                    Free / (1024 * 1024), Kept / (1024 * 1024)));
}

void TSrvObject::RemoveStoreLeftovers(const std::stop_token& Stop) {
    // A workbook store that a crash cut short left a whole copy of the
    // report's data, hidden beside the job's files or in the office's
    // private folder; no job comes back for it.
    const auto Remove = [Temp = FBase.Temp(), Before = FStartedAt](const std::vector<std::string>& Folders) {
        for (const std::string& Path : KvRemoveStoreLeftovers(Temp, Folders, Before))
            KvSyslogWrite(KvLogLevel::Information,
                          "The temporary workbook " + Path + " that a store cut short left was removed.");
    };
    std::vector<std::string> Folders = FBase.WorkingFolders();
    if (OnKeepFolder([Remove, Folders] { Remove(Folders); }, [&Stop] { return !Stop.stop_requested(); }) !=
        TKeepRun::NotStarted)
        return;
    std::erase_if(Folders, [this](const std::string& Folder) { return FBase.IsDestinationFolder(Folder); });
    Remove(Folders);
}

TSrvObject::TKeepRun TSrvObject::OnKeepFolder(std::function<void()> Work, const std::function<bool()>& GoOn) {
    const std::shared_ptr<KvStoreRun> Run = FContext->StoreLanes().Run(FBase.Keep(), std::move(Work));
    if (!Run)
        return TKeepRun::NotStarted;
    {
        std::lock_guard Lock(FKeepRunsGuard);
        std::erase_if(FKeepRuns, [](const auto& Done) { return Done->Ended(); });
        FKeepRuns.push_back(Run);
    }
    return Run->Wait(KvStoreLanes::AnswerWait, GoOn) ? TKeepRun::Ended : TKeepRun::NotEnded;
}

bool TSrvObject::JobFilesUsable() {
    try {
        FJobFiles->CheckUsable();
    } catch (const KvError& E) {
        SendEngineError(E.Code(), EngineMessageText(E, EV_GENERAL_ERROR));
        return false;
    }
    return true;
}

bool TSrvObject::OpenToEveryone() {
    // Whoever may write these chooses the libraries the programs load, the
    // settings they run with, the scripts and the jobs the engine runs and
    // where it writes. What the engine's account owns it closes itself;
    // for another account's it says how. Keep/ is looked at by CheckFolders.
    struct TGuarded {
        std::string Path;
        const char* What;
        const char* Risk;
    };
    std::vector<TGuarded> Entries = {
        {FBase.Root(), "The base folder", "replace its resources or its settings"},
        {FBase.Res(), "The resources folder", "replace the libraries the programs load"},
        {FIniPath, "The settings file", "change the settings"},
        {FBase.Markup(), "The markup folder", "put in the markups and the job script the engine runs"},
        {FBase.Admin(), "The administration folder",
         "replace the certificate stores and the administrators' filters the engine reads"},
    };
    for (const std::string& Folder : FBase.WorkingFolders()) {
        if (!FBase.IsDestinationFolder(Folder))
            Entries.push_back(
                {Folder, "The working folder", "put in or replace the jobs and files the engine works on"});
    }
    for (const TGuarded& Entry : Entries) {
        std::vector<std::string> Warnings;
        const auto Error = OthersWriteError(Entry.Path, Entry.What, Entry.Risk, FBase.Root(), Warnings);
        for (const std::string& Warning : Warnings)
            KvSyslogWrite(KvLogLevel::Warning, Warning);
        if (!Error)
            continue;
        SendEngineError(ErrEngineGeneral, *Error);
        return true;
    }
    return false;
}

bool TSrvObject::Untrusted() {
    // The same rule the markup, script and library loaders ask for each
    // file; here it stops the start at the folders, where one command mends
    // them all. Each is judged with every folder above it, the base folder's
    // too: whoever may move a folder above the base could put another base,
    // or links, in its place while the engine runs.
    struct TTrusted {
        std::string Path;
        const char* What;
        bool File;
    };
    const TTrusted Entries[] = {
        {FBase.Root(), "The base folder", false},
        {FBase.Res(), "The resources folder", false},
        {FIniPath, "The settings file", true},
        {FBase.Markup(), "The markup folder", false},
        {FBase.Admin(), "The administration folder", false},
    };
    const KvTrustedAccounts Accounts = KvTrustedAccounts::OfService(FBase.Root());
    for (const TTrusted& Entry : Entries) {
        const KvTrust Trust =
            Entry.File ? KvTrustOfFile(Entry.Path, Accounts) : KvTrustOfFolder(Entry.Path, Accounts);
        if (Trust)
            continue;
        SendEngineError(ErrEngineGeneral, KvUntrustedStartText(Entry.What, Entry.Path, Trust));
        return true;
    }
    // The folders the engine writes into are reached as every such path is
    // (KvTrustedFolder): a link on the way must be the installation's, and
    // the folder it ends on too, by its owner as by its mode. One that is
    // not there yet is made below a folder judged so.
    for (const std::string& Folder : FBase.WorkingFolders()) {
        if (FBase.IsDestinationFolder(Folder))
            continue; // looked at by CheckFolders
        const KvTrustedFolder Reached(Folder);
        if (Reached.Trust())
            continue;
        SendEngineError(ErrEngineGeneral,
                        KvUntrustedStartText("The working folder", Folder, Reached.Trust(),
                                             "put in or replace the jobs and files the engine works on"));
        return true;
    }
    return false;
}

void TSrvObject::KeepUnanswered() {
    FKeepUnanswered = true;
    KvSyslogWrite(KvLogLevel::Warning,
                  fmt::format("The keep folder {} does not answer within {} seconds (a disk or network file "
                              "system that is slow or does not answer?): the engine starts without looking "
                              "at it. The jobs that keep their documents there wait until it answers; the "
                              "other jobs go on.",
                              FBase.Keep(), KvStoreLanes::AnswerWait.count()));
}

bool TSrvObject::CheckFolders() {
    if (OpenToEveryone() || Untrusted())
        return true;
    // Keep/ may be a link to an archive disk, or a mount, that does not
    // answer: the engine, which does not write it, starts without it, and
    // only the jobs that keep there wait for it.
    const std::string Keep = FBase.Keep();
    const auto Look = std::make_shared<TKeepLook>();
    if (OnKeepFolder([Look, Keep, Root = FBase.Root()] { LookAtKeepFolder(Keep, Root, *Look); }) ==
        TKeepRun::Ended) {
        for (const std::string& Warning : Look->Warnings)
            KvSyslogWrite(KvLogLevel::Warning, Warning);
        if (!Look->Error.empty()) {
            SendEngineError(ErrEngineGeneral, Look->Error);
            return true;
        }
    } else {
        KeepUnanswered();
    }
    KvCreateFolderQuietly(FBase.Markup());
    for (const std::string& Path : FBase.WorkingFolders()) {
        // A folder that only receives kept documents fails the jobs that
        // store there, with the folder and the cause in their logs; every
        // other job goes on.
        if (FBase.IsDestinationFolder(Path)) {
            if (FKeepUnanswered)
                continue;
            auto Usable = std::make_shared<KvSysResult>();
            if (OnKeepFolder([Usable, Path] { *Usable = KvMakeWritableFolder(Path); }) != TKeepRun::Ended)
                KeepUnanswered();
            else if (!Usable->Ok())
                KvSyslogWrite(KvLogLevel::Warning,
                              fmt::format("The folder {} cannot be written ({}): the jobs that keep their "
                                          "documents there fail until it can.",
                                          Path, KvErrnoText(Usable->Errno())));
            continue;
        }
        const KvSysResult Usable = KvMakeWritableFolder(Path);
        if (Usable.Ok())
            continue;
        SendEngineError(ErrEngineGeneral,
                        TextNotAuthorisedFolder + Path + ": " + KvErrnoText(Usable.Errno()));
        return true;
    }
    return false;
}

void TSrvObject::ClearFolder(const std::string& Folder) {
    std::error_code Ec;
    for (auto It = std::filesystem::directory_iterator(Folder, Ec);
         !Ec && It != std::filesystem::directory_iterator(); It.increment(Ec)) {
        std::error_code Gone;
        std::filesystem::remove_all(It->path(), Gone);
    }
}

void TSrvObject::DecideRebuild() {
    if (KvFileExists(FBase.JobsDbMarkerFile())) {
        FRebuild = true;
        return;
    }
    FRebuild = !KvFileExists(FBase.JobsDbFile());
    if (!FRebuild) {
        const auto Desc = ReadServedSettings(FBase, FIniPath);
        FRebuild = Desc->Valid && Desc->Rebuild;
    }
    if (!FRebuild)
        FRebuild = SetAsideDamagedDataBase();
}

bool TSrvObject::SetAsideDamagedDataBase() {
    const std::string Path = FBase.JobsDbFile();
    const std::string Damage = TJobsDb::Damage(Path, FBase.JobsDbLockFile());
    if (Damage.empty())
        return false;
    // The database only indexes the control files: a damaged one is kept
    // for a look and rebuilt from them, and the engine runs on.
    std::string Kept = FBase.JobsDbDamagedFile();
    try {
        KvMoveFile(Path, Kept);
    } catch (const KvError&) {
        Kept = "nowhere";
        KvDeleteFileQuietly(Path);
    }
    KvSyslogWrite(KvLogLevel::Warning, "The job database " + Path + " is damaged (" + Damage +
                                           "); it was kept as " + Kept +
                                           " and is rebuilt from the control files.");
    return true;
}

void TSrvObject::SendEngineError(int Code, const std::string& Text, uint16_t EventId,
                                 TEngineCategory Category) {
    TSrvMsg Msg;
    TSrvMsg::InitMessageText(&Msg, EVENTTYPE_ERROR, Category, EventId, Code, Text.c_str());
    SendSrvMsg(Msg, *FContext);
}

void TSrvObject::UseLock(int Index, std::recursive_mutex* Lock) {
    switch (Index) {
    case hlJobsDatabase:
        FContext->FSetJobsDbLock(Lock);
        FHostDbLock = Lock != nullptr;
        break;
    case hlJobNumbers: FJobNumbersLock = Lock; break;
    case hlWorkerWake: FWorkerWakeLock = Lock; break;
    case hlMailStep: FMailStepLock = Lock; break;
    default: break;
    }
}

std::recursive_mutex* TSrvObject::HostLock(THostLock Lock) {
    switch (Lock) {
    case hlJobsDatabase: return &FContext->JobsDbLock();
    case hlJobNumbers: return FJobNumbersLock;
    case hlWorkerWake: return FWorkerWakeLock;
    case hlMailStep: return FMailStepLock;
    }
    return nullptr;
}

TStepBase* TSrvObject::Step(int Id) const {
    switch (Id) {
    case StepIdConversion: return FConvStep.get();
    case StepIdKeep: return FKeepStep.get();
    case StepIdMail: return FMailStep.get();
    default: return nullptr;
    }
}

TSrvResult TSrvObject::Initialise(std::string_view IniPath) {
    // The start and every reread judge the file alike: a settings file the
    // engine would not start on is never put in force while it runs.
    auto Desc = ReadServedSettings(FBase, IniPath);
    if (!Desc->Valid) {
        SendEngineError(ErrEngineGeneral, std::string(KvTrim(Desc->ErrorText)));
        return TSrvResult::Failed;
    }
    // Values taken as their defaults, and passwords that cannot be read, are
    // named once each time the settings come into force.
    for (const std::string& Warning : Desc->Warnings)
        KvSyslogWrite(KvLogLevel::Warning, "Settings " + Desc->IniFileName + ": " + Warning);
    // A key that cannot be read fails every job and step that needs a
    // password, whether or not the settings hold one.
    if (const std::string Key = TCryptBase::InstallationKeyFailure(); !Key.empty())
        KvSyslogWrite(KvLogLevel::Error, Key);
    // Document summaries are a feature of every platform this engine runs on.
    const std::string& Os = FContext->WindowsVersionText();
    const bool SummaryAllowed = !KvStartsText(Os, "NT4") && !KvStartsText(Os, "Win");
    const bool Boost = !FServiceMode || Desc->Boost;
    FLpdSocket->ApplySettings(*Desc, Boost);
    for (TStepBase* Step : {FConvStep.get(), FKeepStep.get(), FMailStep.get()})
        Step->ApplySettings(*Desc, Boost, SummaryAllowed);
    FContext->FSetCurrentIniDesc(std::move(Desc));
    return TSrvResult::Done;
}

bool TSrvObject::ErrorMail() const {
    const auto Desc = FContext->CurrentIniDesc();
    return Desc && Desc->ErrorMail;
}

bool TSrvObject::QueryErrorMail() { return ErrorMail(); }

TSrvResult TSrvObject::Start(bool WithMail) {
    if (!FTransTable) {
        auto Tables = std::make_unique<TTransTable>(FBase.Res());
        for (const std::string& Warning : Tables->Warnings())
            KvSyslogWrite(KvLogLevel::Warning, "Code pages: " + Warning);
        try {
            Tables->GetTable(0);
        } catch (const KvError& Ex) {
            // Unusable tables are not kept: the next start loads them again
            // instead of running with tables that cannot translate.
            SendEngineError(Ex.Code(), Ex.Text());
            return TSrvResult::Failed;
        } catch (const std::exception& Ex) {
            SendEngineError(ErrTranslationTable, Ex.what());
            return TSrvResult::Failed;
        }
        KvSyslogWrite(KvLogLevel::Information, Tables->LoadedText());
        FTransTable = std::move(Tables);
    }
    if (!JobFilesUsable())
        return TSrvResult::Failed;
    ReportDiskShort();
    FLpdSocket->RecoverReceivedJobs();
    // Stores start with the steps: what is older is a leftover.
    FStartedAt = std::filesystem::file_time_type::clock::now();
    FLeftoversPending = true;
    struct TStartPlan {
        TStepBase* Step;
        bool Wanted;
        uint16_t EventId;
        TEngineCategory Category;
    };
    const TStartPlan Plans[] = {
        {FConvStep.get(), true, EV_CONV_NOT_STARTED, ecConversion},
        {FKeepStep.get(), true, EV_KEEP_NOT_STARTED, ecKeep},
        {FMailStep.get(), WithMail, EV_MAIL_NOT_STARTED, ecMail},
    };
    for (const TStartPlan& Plan : Plans) {
        if (!Plan.Wanted)
            continue;
        try {
            Plan.Step->Start();
        } catch (const KvError& E) {
            SendEngineError(E.Code(), EngineMessageText(E, Plan.EventId), Plan.EventId, Plan.Category);
            Stop();
            return TSrvResult::Failed;
        }
    }
    try {
        FLpdSocket->Start();
    } catch (const KvError& E) {
        SendEngineError(E.Code(), EngineMessageText(E, EV_LPD_NOT_STARTED), EV_LPD_NOT_STARTED, ecLpd);
        Stop();
        return TSrvResult::Failed;
    }
    FConvStep->EngineStarted();
    FStartedOnce = true;
    // The host hears of a rebuild before any list it makes can be asked for.
    if (FRebuildingBeside)
        KvHostPost(FContext->HostSink(), WM_ENGINE_REBUILD, 0, RebuildCounting);
    StartUpkeep();
    return TSrvResult::Done;
}

bool TSrvObject::Stop() {
    // A purge of old jobs under way ends too (a purge of many thousand jobs
    // takes minutes).
    FJobFiles->StopPurge();
    StopUpkeep();
    if (FLpdSocket->Active())
        FLpdSocket->Stop();
    // A step whose start still tries its servers ends that trial: it has
    // stopped once the trial has ended.
    for (TStepBase* Step : {FConvStep.get(), FKeepStep.get(), FMailStep.get()}) {
        if (Step->Active() || Step->Starting())
            Step->Stop();
    }
    if (FLpdSocket->Active() || FConvStep->Active() || FKeepStep->Active() || FMailStep->Active() ||
        FMailStep->Starting())
        return false;
    FTransTable.reset();
    FWorkers->FreeWorkers();
    return true;
}

bool TSrvObject::StartMail() {
    // The host's thread carries engine messages, monitor commands and the
    // stop: it does not wait while the mail servers are tried. The step
    // starts once they answer (and wakes a worker for the mail queue), or
    // reports 123 itself; true here is a start that is under way.
    try {
        FMailStep->StartAfterCheck();
    } catch (const KvError& E) {
        SendEngineError(E.Code(), EngineMessageText(E, EV_MAIL_NOT_STARTED), EV_MAIL_NOT_STARTED, ecMail);
        return false;
    }
    return true;
}

bool TSrvObject::StopMail() {
    if (FMailStep->Active() || FMailStep->Starting())
        FMailStep->Stop();
    return true;
}

const char* TSrvObject::GetNextJob() {
    FLastJobName = FJobFiles->NextJobName();
    return FLastJobName.c_str();
}

std::string TSrvObject::NewJobPath() {
    std::string Name;
    if (FJobNumbersLock) {
        std::lock_guard Lock(*FJobNumbersLock);
        Name = FJobFiles->NextJobName();
    } else {
        Name = FJobFiles->NextJobName();
    }
    return FBase.QueueLpd() + "/" + Name;
}

void TSrvObject::ReleaseJobName(const std::string& Name) {
    if (FJobNumbersLock) {
        std::lock_guard Lock(*FJobNumbersLock);
        FJobFiles->Release(Name);
    } else {
        FJobFiles->Release(Name);
    }
}

void TSrvObject::SndJob() { FWorkers->AcquireWorker(wkAllSteps); }

void TSrvObject::WakeWorker(TWorkerKind Kind) {
    // A job for the conversion while a worker is inside it: that worker
    // makes one more pass and finds it, where a second worker woken for it
    // would only be turned away at the step's door.
    if (Kind == wkConversion && FConvStep && FConvStep->AskPass())
        return;
    if (FWorkerWakeLock) {
        std::lock_guard Lock(*FWorkerWakeLock);
        FWorkers->AcquireWorker(Kind);
    } else {
        FWorkers->AcquireWorker(Kind);
    }
}

void TSrvObject::LpdJobEnd(TJdescBase* Job) {
    if (!Job || Job->ErrorCode == 0) {
        WakeWorker(wkConversion);
        return;
    }
    if (!ErrorMail())
        return;
    try {
        // A job received whole whose conversion could not be had (its host
        // language has no table) is reported as the conversion's failure.
        const char* Prefix = Job->StatCode == StatConvFailed ? TextCvtErrorReport : TextRcvErrorReport;
        Job->CreateErrorReport(Prefix + std::to_string(Job->ErrorCode) + " - " + Job->ErrorText);
    } catch (const KvError& Ex) {
        // The failed job itself is already in Queue/Final; a report that
        // cannot be written (a full disk) is the listener's error, not a
        // reason to stop the engine.
        SendEngineError(Ex.Code(), EngineMessageText(Ex, EV_GENERAL_ERROR), EV_GENERAL_ERROR, ecLpd);
    }
    WakeWorker(wkMailOnly);
}

void TSrvObject::RunStep(TStepBase& Step, TAuxThread& Worker) {
    while (Step.Run(&Worker)) {
    }
}

void TSrvObject::WorkerExecute(TAuxThread& Worker) {
    const unsigned Steps = Worker.Steps();
    if (Steps & ssConversion)
        RunStep(*FConvStep, Worker);
    if (Steps & ssKeep)
        RunStep(*FKeepStep, Worker);
    if (Steps & ssMail)
        RunStep(*FMailStep, Worker);
}

#include "engine/steps/StepBase.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "engine/security/PdfSecurity.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescWrite.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "engine/SrvMsg.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvFreeSpace.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"

TStepBase::TStepBase(std::string BaseDir, int Id) : FId(Id), FBase(BaseDir) {}

TStepBase::~TStepBase() = default;

void TStepBase::ApplySettings(const TIniDesc& Desc, bool Boost, bool SummaryAllowed) {
    FSigning = Desc.Signing;
    FSummaryAllowed = SummaryAllowed;
    FPriority = Boost ? 3 : 2;
}

void TStepBase::Start() {
    if (FActive)
        return;
    FStopRequested = false;
    FPasses = 0;
    FJobCount = 0;
    FActive = true;
    FRunner = nullptr;
    {
        // A new start looks at every job afresh.
        std::lock_guard Lock(FSpaceGuard);
        FSpaceWaits.clear();
        FSetAside.clear();
    }
    if (FSummaryAllowed && !FSummary)
        FSummary = KvCreateDocSummary(FBase.Root());
    ReportControlFolders();
    PostState(EngineStateStarted);
}

void TStepBase::ReportControlFolders() const {
    // The queue is listed for its files only: a folder in a control file's
    // place would be passed over without a word. It is left as it is (what
    // is in it may be someone's), and said once a start.
    if (FQueueFolder.empty())
        return;
    for (const std::string& Name : KvListSubfolders(FQueueFolder))
        if (IsControlFileName(Name))
            KvSyslogWrite(
                KvLogLevel::Warning,
                fmt::format("The entry {} in {} is a folder, not a job's control file: no step takes "
                            "it up, and it is left as it is.",
                            Name, FQueueFolder));
}

void TStepBase::Stop() {
    FStopRequested = true;
    WakePause();
    FActive = FRunning.load();
    if (!FActive)
        PostState(EngineStateStopped);
}

bool TStepBase::Run(TAuxThread* Worker) {
    if (!FActive || FStopRequested || FQueueHeld)
        return false;
    // A worker already inside sees this and makes one more pass.
    FPasses = 2;
    if (!FMutex.try_lock()) {
        WakePause();
        return false;
    }
    FRunner = Worker;
    FRunning = true;
    FPasses = 1;
    while (FPasses > 0 && FActive && !FStopRequested) {
        FJobCount = 0;
        FSpaceShort = false;
        FInPass = true;
        ScanQueue();
        FFinisher.Drain();
        FInPass = false;
        --FPasses;
        // Jobs that wait for space are looked at again after a pause; a
        // new job or a stop ends the pause.
        if (FSpaceShort && FPasses <= 0 && !FStopRequested) {
            PauseForSpace();
            FPasses = std::max(FPasses.load(), 1);
        }
    }
    try {
        AfterRun();
    } catch (const std::exception& Ex) {
        ReportException(Ex);
    }
    FRunning = false;
    FRunner = nullptr;
    FMutex.unlock();
    // Read after the mutex is free: a worker refused in between has asked
    // for a pass that this worker must make, or its jobs would wait.
    return FPasses > 0;
}

bool TStepBase::AskPass() {
    if (!FActive || FStopRequested)
        return false;
    FPasses = 2;
    if (!FMutex.try_lock()) {
        WakePause();
        return true;
    }
    FMutex.unlock();
    return false;
}

void TStepBase::ScanQueue() {
    const std::string Folder = FQueueFolder + "/";
    // Every entry with a control file's name is a job: a FIFO or folder put
    // in its control file's place is refused by its description, and the
    // job set aside with the reason, where a listing of files alone would
    // leave it waiting unseen. Jobs are taken in the order they came,
    // whatever order the folder lists them in: a site that prints or mails
    // in sequence gets them so.
    std::vector<std::string> Jobs = KvListFolderEntries(Folder);
    std::erase_if(Jobs, [](const std::string& Name) { return !IsControlFileName(Name); });
    SortInArrivalOrder(Jobs);
    for (const std::string& Name : Jobs) {
        if (FStopRequested)
            break;
        // A job that went since the listing is found gone by its
        // description, which finds no control file to read; only then is it
        // looked at here again.
        const std::string Path = Folder + Name;
        if (IsSetAside(Path))
            continue;
        // A job that waits for space its disk does not have yet, or for
        // work under way beside the step, is not taken up: the jobs behind
        // it go on.
        if (ShortOfSpace(Path) || JobWaits(Path)) {
            FSpaceShort = true;
            continue;
        }
        FTickCount = 0;
        FDeferred = false;
        if (!ProcessJobTrapped(Path)) {
            if (!KvFileExists(Path)) {
                ForgetSpaceWait(Path);
                continue;
            }
            if (SpaceWaited(Path) || JobWaits(Path)) {
                FSpaceShort = true;
                continue;
            }
            FPasses = 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
            continue;
        }
        ++FJobCount;
        if (!FDeferred)
            JobLeftQueue(Path);
    }
}

void TStepBase::PauseForSpace() {
    std::unique_lock Lock(FPauseLock);
    FPauseChanged.wait_for(Lock, SpacePause, [this] { return FPasses > 0 || FStopRequested; });
}

void TStepBase::WakePause() {
    // Taken, so that a worker between its look and its wait cannot miss it.
    { std::lock_guard Lock(FPauseLock); }
    FPauseChanged.notify_all();
}

void TStepBase::HoldForSpace(const std::string& ConPath, const std::string& Folder, int64_t Need) {
    std::lock_guard Lock(FSpaceGuard);
    const auto [It, New] = FSpaceWaits.try_emplace(ConPath);
    if (New)
        It->second.Since = std::chrono::steady_clock::now();
    It->second.Folder = Folder;
    It->second.Need = Need;
}

void TStepBase::ForgetSpaceWait(const std::string& ConPath) {
    std::lock_guard Lock(FSpaceGuard);
    FSpaceWaits.erase(ConPath);
}

std::optional<std::chrono::steady_clock::duration> TStepBase::SpaceWaited(const std::string& ConPath) const {
    std::lock_guard Lock(FSpaceGuard);
    const auto It = FSpaceWaits.find(ConPath);
    if (It == FSpaceWaits.end())
        return std::nullopt;
    return std::chrono::steady_clock::now() - It->second.Since;
}

int64_t TStepBase::SpaceWanted(const std::string& ConPath) const {
    std::lock_guard Lock(FSpaceGuard);
    const auto It = FSpaceWaits.find(ConPath);
    return It == FSpaceWaits.end() ? 0 : It->second.Need;
}

bool TStepBase::ShortOfSpace(const std::string& ConPath) const {
    TSpaceWait Wait;
    {
        std::lock_guard Lock(FSpaceGuard);
        const auto It = FSpaceWaits.find(ConPath);
        if (It == FSpaceWaits.end())
            return false;
        Wait = It->second;
    }
    // A job that has waited its time is taken up: its step fails it.
    if (std::chrono::steady_clock::now() - Wait.Since > SpaceWaitLimit)
        return false;
    const int64_t Free = FreeBytesFor(Wait.Folder, Wait.Need);
    return Free >= 0 && Free < Wait.Need;
}

int64_t TStepBase::FreeBytesFor(const std::string& Folder, int64_t Need) const {
    return KvFreeDiskBytesFor(Folder, Need);
}

std::optional<std::string> TStepBase::SpaceWaitEnds(const std::string& ConPath, const std::string& Folder,
                                                    int64_t Need) const {
    return SpaceWaitEnds(ConPath, Folder, Need, KvDiskSizeBytes(Folder));
}

std::optional<std::string> TStepBase::SpaceWaitEnds(const std::string& ConPath, const std::string& Folder,
                                                    int64_t Need, int64_t Size) const {
    constexpr int64_t Mb = 1024 * 1024;
    if (Size > 0 && Need > Size)
        return fmt::format(
            "The job needs {} MB on the disk of {}, which holds {} MB in all: it cannot wait for "
            "free space. Its data are kept.",
            (Need + Mb - 1) / Mb, Folder, Size / Mb);
    const auto Waited = SpaceWaited(ConPath);
    if (Waited && *Waited > SpaceWaitLimit)
        return fmt::format(
            "The job waited more than {} minutes for {} MB of free space on the disk of {}: it "
            "is not taken up again. Its data are kept.",
            SpaceWaitLimit.count(), (Need + Mb - 1) / Mb, Folder);
    return std::nullopt;
}

void TStepBase::SetAside(const std::string& ConPath) {
    SetAside(ConPath, ErrControlFileNotMoved, std::string(TextControlFileNotMoved));
}

void TStepBase::SetAside(const std::string& ConPath, int Code, const std::string& Reason) {
    {
        std::lock_guard Lock(FSpaceGuard);
        if (!FSetAside.insert(ConPath).second)
            return;
    }
    const std::string Text = fmt::format("{} The job {} stays in {} and is not taken up again until the step "
                                         "starts again.",
                                         Reason, KvFileNameOf(ConPath), FQueueFolder);
    AppendJobLog(ConPath, Text);
    KvSyslogWrite(KvLogLevel::Error, Text);
    SendStepError(Code, Text);
}

bool TStepBase::IsSetAside(const std::string& ConPath) const {
    std::lock_guard Lock(FSpaceGuard);
    return FSetAside.contains(ConPath);
}

bool TStepBase::JobLeftQueue(const std::string& ConPath, bool Wake, bool MoveSeen) {
    if (!MoveSeen && KvFileExists(ConPath)) {
        SetAside(ConPath);
        return false;
    }
    if (Wake && OnWake)
        OnWake(*this, static_cast<TWorkerKind>(FId));
    return true;
}

bool TStepBase::FinishLater(const std::string& ConPath, std::function<TJobExit()> End) {
    if (!FInPass)
        return End().Left != TJobLeft::Held;
    FDeferred = true;
    FFinisher.Post([this, ConPath, End = std::move(End)] {
        TJobExit Exit;
        try {
            Exit = End();
        } catch (const std::exception& Ex) {
            ReportException(Ex);
        }
        // A job held in its queue is taken up again by another pass.
        if (Exit.Left == TJobLeft::Held)
            FPasses = 2;
        else
            JobLeftQueue(ConPath, Exit.Left == TJobLeft::Moved, Exit.MoveSeen);
    });
    return true;
}

bool TStepBase::ProcessJobTrapped(const std::string& ConPath) {
    // A step that lets an error escape has still handled the job as far as
    // it could: the error is reported, and a job left in the queue then is
    // set aside instead of being taken up again and again. A full disk is
    // not the job's fault nor the engine's: the job waits for room.
    try {
        return ProcessJob(ConPath);
    } catch (const KvError& Ex) {
        if (IsDiskFull(Ex, FQueueFolder)) {
            HoldForSpace(ConPath, Ex);
            return false;
        }
        ReportException(Ex);
    } catch (const std::exception& Ex) {
        ReportException(Ex);
    }
    return true;
}

bool TStepBase::IsDiskFull(const KvError& Error, const std::string& Folder) {
    if (Error.Errno() != 0)
        return KvIsDiskFull(Error.Errno());
    const int64_t Free = KvFreeDiskBytes(Folder);
    return Free >= 0 && Free < DiskFullMargin;
}

void TStepBase::HoldForSpace(const std::string& ConPath, const KvError& Error) {
    if (!SpaceWaited(ConPath))
        KvSyslogWrite(KvLogLevel::Warning,
                      fmt::format("The disk is full: the job {} of {} waits for free disk "
                                  "space ({}).",
                                  KvFileNameOf(ConPath), FQueueFolder, Error.what()));
    constexpr int64_t Room = 1024 * 1024;
    HoldForSpace(ConPath, FQueueFolder, Room);
}

void TStepBase::ReportException(const std::exception& Ex) {
    // An error that escaped one job's handling is that job's: the step
    // reports it and goes on, the engine with it.
    const auto* Error = dynamic_cast<const KvError*>(&Ex);
    SendStepError(Error ? Error->Code() : ErrEngineGeneral, EngineMessageText(Ex, EV_GENERAL_ERROR));
}

void TStepBase::Tick() {
    if (FServiceMode || !FContext)
        return;
    const int N = FTickCount++;
    KvHostSend(FContext->HostSink(), N % 4 == 1 ? WM_ENGINE_ACTIVITY : WM_ENGINE_PROGRESS, FCategory, 0);
}

TStepBase::TJobEnd TStepBase::RunJob(TJdescWrite& Job, const std::function<void()>& Work) {
    std::optional<KvError> Error;
    try {
        // A password that cannot be read fails the job before anything is
        // made without it.
        if (!Job.UnreadableSecret.empty())
            throw KvError(ErrSecureFailed, Job.UnreadableSecret);
        Work();
        return TJobEnd::Done;
    } catch (const KvError& E) {
        Error = E;
    } catch (const std::exception& E) {
        Error = KvError(FJobErrors.UnexpectedCode, E.what());
    }
    const TJobEnd End = JobEndOf(Job, *Error);
    if (End == TJobEnd::Failed)
        FailJob(Job, *Error);
    return End;
}

TStepBase::TJobEnd TStepBase::JobEndOf(TJdescWrite&, const KvError&) { return TJobEnd::Failed; }

void TStepBase::FailJob(TJdescWrite& Job, const KvError& Error) {
    // The control file, the log and the event carry one code and one text:
    // the job's own when it has one, else the error's. A failure always has
    // a code and a text, or the operator reads a failed job without reason.
    if (Job.ErrorCode == 0) {
        Job.ErrorCode = Error.Code() != 0 ? Error.Code() : FJobErrors.UnexpectedCode;
        Job.ErrorText = Error.Text();
    }
    if (KvTrim(Job.ErrorText).empty())
        Job.ErrorText = KvTrim(Error.Text()).empty() ? std::string(Error.what()) : Error.Text();
    if (KvTrim(Job.ErrorText).empty())
        Job.ErrorText = TextUnexpectedFailure;
    // A control file taken away from the queue meanwhile is not written
    // again where it was: the job is not here to fail.
    if (!KvFileExists(Job.ConPath)) {
        const std::string Text =
            fmt::format("The job {} failed ({} {}: {}), but its control file is gone from {}.", Job.JobName,
                        Job.ErrorType, Job.ErrorCode, Job.ErrorText, KvFolderOf(Job.ConPath));
        KvSyslogWrite(KvLogLevel::Error, Text);
        SendStepError(Job.ErrorCode, Text);
        return;
    }
    // Where it happened is for the person who looks into the job, in its log.
    std::string Line = fmt::format("{} {}: {}", Job.ErrorType, Job.ErrorCode, Job.ErrorText);
    if (!Error.Where().empty())
        Line += " (" + Error.Where() + ")";
    AppendJobLog(Job.ConPath, Line);
    Job.WriteStepStatus();
    // A job that cannot move stays where it is, its error written already.
    Job.MoveLeavingStream([&] { static_cast<void>(Job.MoveToFolder(FBase.QueueFinal())); });
    Job.CopyControlFile();
    ReportJobEnd(Job, false);
    if (OnQueryErrorMail && OnQueryErrorMail(*this))
        Job.CreateErrorReport(
            fmt::format("{}{} - {}", FJobErrors.ReportPrefix, Job.ErrorCode, Job.ErrorText));
}

void TStepBase::FailUndescribed(const std::string& ConPath, const std::exception& Error, bool& Taken) {
    auto Bare = TJdescWrite::Describe(*FContext, ConPath, FJobErrors.Type);
    Taken = static_cast<bool>(Bare);
    if (Taken)
        FailJob(*Bare, KvError(FJobErrors.UnexpectedCode, Error.what()));
}

bool TStepBase::SetAsideUndescribed(const std::string& ConPath, TDescribeFault Fault, const KvError& Error) {
    if (Fault != TDescribeFault::Refused)
        return false;
    SetAside(ConPath, Error.Code(), Error.Text());
    return true;
}

void TStepBase::FinishJob(TJdescWrite& Job) { ReportJobEnd(Job, true); }

void TStepBase::ReportJobEnd(TJdescWrite& Job, bool Ok) {
    if (!FServiceMode && FContext)
        KvHostSend(FContext->HostSink(), WM_ENGINE_ACTIVITY, FCategory, 0);
    // The job's messages follow its records in order.
    std::unique_lock<std::recursive_mutex> Report;
    if (FContext)
        Report = std::unique_lock(FContext->JobReportLock(Job.JobName));
    Job.StoreDbRecord();
    uint16_t EventId = 0;
    switch (FCategory) {
    case ecConversion: EventId = Ok ? EV_CONV_JOB_DONE : EV_CONV_JOB_FAILED; break;
    case ecKeep: EventId = Ok ? EV_KEEP_JOB_DONE : EV_KEEP_JOB_FAILED; break;
    case ecMail: EventId = Ok ? EV_MAIL_JOB_DONE : EV_MAIL_JOB_FAILED; break;
    default: break;
    }
    if (!FContext)
        return;
    TSrvMsg Msg;
    // A job that ended with a code (its output is not whole) is a warning.
    const int16_t EventType = !Ok                  ? EVENTTYPE_ERROR
                              : Job.ErrorCode != 0 ? EVENTTYPE_WARNING
                                                   : EVENTTYPE_INFORMATION;
    TSrvMsg::InitJob(&Msg, EventType, FCategory, EventId, Job);
    SendSrvMsg(Msg, *FContext);
}

TSecureRequest TStepBase::SecureRequestOf(const TJdescWrite& Job) {
    TSecureRequest R;
    R.ConPath = Job.ConPath;
    R.MasterPassword = Job.Encrypt.Master;
    R.UserPassword = Job.Encrypt.User;
    R.AllowPrint = Job.Encrypt.AllowPrint;
    R.AllowChange = Job.Encrypt.AllowChange;
    R.AllowCopy = Job.Encrypt.AllowCopy;
    R.AllowFields = Job.Encrypt.AllowFields;
    R.Bit128 = Job.Encrypt.Bit128;
    R.SignRequested = Job.IsSignRequested();
    if (R.SignRequested) {
        TStringList Params;
        Job.BuildSignParams(Params);
        R.SignParams.assign(Params.begin(), Params.end());
    }
    return R;
}

void TStepBase::SecureOrSign(const TJdescWrite& Job) { SecureOrSign(SecureRequestOf(Job)); }

void TStepBase::SecureOrSign(const TSecureRequest& Job) {
    // Signing switched on by settings read again while the step runs is
    // loaded for the first job to be signed, never skipped.
    if (Job.SignRequested && !FSigner && !FSigningFailure) {
        try {
            LoadSigning();
        } catch (const KvError& E) {
            FSigningFailure = E;
        }
    }
    if (Job.SignRequested && FSigner) {
        SignPdf(Job);
        return;
    }
    // A job to be signed while signing could not be loaded fails with the
    // reason, rather than go out unsigned.
    if (Job.SignRequested && FSigningFailure)
        throw *FSigningFailure;
    if (FSecurity && (!Job.MasterPassword.empty() || !Job.UserPassword.empty()))
        SecurePdf(Job);
}

void TStepBase::SecurePdf(const TSecureRequest& Job) {
    const int Level = Job.Bit128 ? PdfLevelStrong : PdfLevelStandard;
    unsigned Permissions = PdfPermBase;
    if (Job.AllowPrint)
        Permissions += PdfPermPrint;
    if (Job.AllowChange)
        Permissions += PdfPermChange + PdfPermAssemble;
    if (Job.AllowCopy)
        Permissions += PdfPermCopy;
    if (Job.AllowFields)
        Permissions += PdfPermFields;
    Permissions += PdfPermAlways;
    if (!Job.UserPassword.empty())
        Permissions += PdfPermUserPassword;
    const std::string& Owner = Job.MasterPassword.empty() ? Job.UserPassword : Job.MasterPassword;
    FSecurity->Apply(TJobFiles(Job.ConPath).Pdf(), Level, Permissions, Job.UserPassword, Owner);
}

void TStepBase::SignPdf(const TSecureRequest& Job) {
    constexpr size_t SlotCount = 32;
    std::vector<std::string> Params(
        Job.SignParams.begin(),
        Job.SignParams.begin() + static_cast<std::ptrdiff_t>(std::min(SlotCount, Job.SignParams.size())));
    const TSignResult Signed = FSigner->SignFile(Params);
    if (!Signed.Ok())
        throw KvError(ErrSignBase + Signed.Code, TextCannotSign + Signed.Reason);
}

int TStepBase::WriteDocSummary(const std::string& File, const std::string& Title, const std::string& Subject,
                               const std::string& Author, const std::string& Keywords,
                               const std::string& Comments) {
    if (!FSummary)
        return 0;
    // The summary's comment is one line: at most 12 lines, joined by ";".
    TStringList Lines = KvSplitLines(Comments);
    if (Lines.size() > 12)
        Lines.resize(12);
    const std::string Joined = KvJoinLines(Lines, ";");
    FSummary->WriteSummary(File, Title, Subject, Author, Keywords, std::string(KvTrim(Joined)));
    return 0;
}

void TStepBase::LoadSecurity() {
    if (!FSecurity)
        FSecurity = KvCreatePdfSecurity();
}

void TStepBase::FreeSecurity() { FSecurity.reset(); }

void TStepBase::UseSecurity(std::unique_ptr<TPdfSecurity> Security) { FSecurity = std::move(Security); }

void TStepBase::LoadSigning() {
    if (FSigner)
        return;
    FSigner = KvCreatePdfSigning(FBase.Root());
    if (!FSigner)
        return;
    const TSignResult Loaded = FSigner->LoadCert({"CUSTOMSIGNATURE=" + FBase.CustomSignatureFile()});
    if (!Loaded.Ok()) {
        FSigner.reset();
        throw KvError(ErrSignBase + Loaded.Code, TextCannotLoadSignature + Loaded.Reason);
    }
}

void TStepBase::FreeSigning() {
    FSigner.reset();
    FSigningFailure.reset();
}

void TStepBase::StartSecured(std::optional<KvError> Failure) {
    LoadSecuring();
    if (Failure)
        throw *Failure;
    TStepBase::Start();
}

void TStepBase::LoadSecuring() {
    LoadSecurity();
    // Signing that cannot be loaded (a damaged signature description, a
    // missing provider) fails only the jobs to be signed: it is reported
    // once here, and the step starts for every other job.
    FSigningFailure.reset();
    if (FSigning) {
        try {
            LoadSigning();
        } catch (const KvError& E) {
            FSigningFailure = E;
            SendStepWarning(E.Code(), E.what());
        }
    }
}

void TStepBase::SendStepError(int Code, const std::string& Text) {
    if (!FContext)
        return;
    TSrvMsg Msg;
    TSrvMsg::InitMessageText(&Msg, EVENTTYPE_ERROR, FCategory, EV_GENERAL_ERROR, Code, Text.c_str());
    SendSrvMsg(Msg, *FContext);
}

void TStepBase::SendStepWarning(int Code, const std::string& Text) {
    if (!FContext)
        return;
    TSrvMsg Msg;
    TSrvMsg::InitMessageText(&Msg, EVENTTYPE_WARNING, FCategory, EV_GENERAL_ERROR, Code, Text.c_str());
    SendSrvMsg(Msg, *FContext);
}

void TStepBase::PostState(intptr_t State) {
    if (FContext)
        KvHostPost(FContext->HostSink(), WM_ENGINE_STATE, FCategory, State);
}

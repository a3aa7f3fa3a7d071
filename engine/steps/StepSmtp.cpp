#include "engine/steps/StepSmtp.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/EngineServices.h"
#include "engine/SrvMsg.h"
#include "engine/mail/Pop3Obj.h"
#include "engine/mail/SmtpImport.h"
#include "engine/StepRegistry.h"
#include "platform/ExtrasApi.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "jobs/JdescSmtp.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvLibrary.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

const KvStepRegistration MailRegistration(StepIdMail, [](const std::string& Base) {
    return std::make_unique<TStepSmtp>(Base);
});

bool HasExtension(const std::string& Path, std::string_view Ext) {
    return KvSameText(KvExtensionOf(Path), Ext);
}

// Server-level failures: the job waits in the queue, the step stops.
bool IsServerFailure(int Code) {
    return Code == ErrSmtpTimeout || Code == ErrSmtpConnect || Code == ErrSmtpNotFound;
}

// A set folder is listed, mailed and deleted whole: it must be a real
// folder strictly below Queue/Hold, reached through no symbolic link, or the
// step would send and delete files elsewhere.
bool IsRealSetFolder(const KvBaseFolder& Base, const std::string& Folder) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    const fs::path Hold = Base.QueueHold();
    const fs::path Path(Folder);
    const auto Rel = Path.lexically_normal().lexically_relative(Hold.lexically_normal());
    if (Rel.empty() || *Rel.begin() == ".." || *Rel.begin() == ".")
        return false;
    fs::path At = Hold;
    if (fs::is_symlink(fs::symlink_status(At, Ec)))
        return false;
    for (const auto& Part : Rel) {
        At /= Part;
        const auto Status = fs::symlink_status(At, Ec);
        if (Ec || fs::is_symlink(Status) || !fs::is_directory(Status))
            return false;
    }
    return true;
}

} // namespace

TStepSmtp::TStepSmtp(std::string BaseDir, int Id) : TStepBase(std::move(BaseDir), Id) {
    FSetJobErrors({ErrTypeSmtp, ErrMailNotSendable, TextMailErrorReport});
}

TStepSmtp::~TStepSmtp() {
    // A trial of the servers still under way (the host did not wait for the
    // stop) gives up at once; its thread is waited for.
    {
        std::lock_guard Guard(FCheckGuard);
        FCheckAborted = true;
    }
    {
        std::lock_guard Lock(MailLock());
        AbortConnections();
    }
    if (FCheck.joinable())
        FCheck.join();
}

std::recursive_mutex& TStepSmtp::MailLock() {
    std::recursive_mutex* Host = Services() ? Services()->HostLock(hlMailStep) : nullptr;
    return Host ? *Host : FOwnMailLock;
}

void TStepSmtp::ApplySettings(const TIniDesc& Desc, bool Boost, bool SummaryAllowed) {
    TStepBase::ApplySettings(Desc, Boost, SummaryAllowed);
    // The worker may be inside a send: it takes the settings up itself.
    auto Copy = std::make_shared<const TIniDesc>(Desc);
    std::lock_guard Lock(FNewSettingsGuard);
    FNewSettings = std::move(Copy);
}

bool TStepSmtp::TakeNewSettings() {
    std::shared_ptr<const TIniDesc> Desc;
    {
        std::lock_guard Lock(FNewSettingsGuard);
        Desc.swap(FNewSettings);
    }
    if (!Desc)
        return false;
    AdoptSettings(*Desc);
    return true;
}

void TStepSmtp::AdoptSettings(const TIniDesc& Desc) {
    FServer = Desc.SmtpServer;
    FPort = Desc.SmtpPort;
    FFromAddress = Desc.FromAddress;
    FLogFile = Desc.SmtpLogFile;
    FTimeout = Desc.SmtpTimeout;
    FRetries = Desc.SmtpRetry;
    FDelay = Desc.SmtpDelay;
    FMinWait = Desc.SmtpMinWait;
    FPop3Server = Desc.Pop3Server;
    FPop3Port = Desc.Pop3Port;
    FPop3Timeout = Desc.Pop3Timeout;
    FUser = Desc.Pop3User;
    FPassword = Desc.Pop3Pass;
    FPasswordError = Desc.Pop3PassError;
    FAuthMode = Desc.Authenticate;
    FApop = Desc.Pop3Secure;
    FSmtpRequireTls = Desc.SmtpRequireTls;
    FPop3RequireTls = Desc.Pop3RequireTls;
}

// ---- Start and stop

void TStepSmtp::Start() {
    if (Active() || Starting())
        return;
    std::optional<KvError> Failure = BeginStart();
    Failure = TryServers(std::move(Failure));
    StartSecured(Failure);
}

void TStepSmtp::StartAfterCheck() {
    if (Active() || Starting())
        return;
    std::optional<KvError> Failure = BeginStart();
    if (AsksServers(Failure)) {
        {
            std::lock_guard Guard(FCheckGuard);
            FStarting = true;
            FCheckAborted = false;
        }
        try {
            FCheck = std::thread([this, Failure] { CheckThenStart(Failure); });
            return;
        } catch (const std::system_error&) {
            // No thread to spare: the servers are tried here, as Start does.
            std::lock_guard Guard(FCheckGuard);
            FStarting = false;
        }
    }
    // Nothing to ask a server: the start ends here, as Start ends it.
    Failure = TryServers(std::move(Failure));
    StartSecured(Failure);
}

std::optional<KvError> TStepSmtp::BeginStart() {
    JoinCheck();
    TakeNewSettings();
    {
        std::lock_guard Lock(MailLock());
        FreeMailer();
        FreePop3();
    }
    // A stop before this start ends none of its retries.
    FStopRequested = false;
    // A problem found here keeps the step from starting; a later one
    // replaces an earlier one where TryServers says so.
    std::optional<KvError> Failure;
    if (!FLogFile.empty()) {
        if (!KvFolderExists(KvFolderOf(FLogFile)))
            Failure = KvError(ErrMailLogFile, TextMailLogFile + FLogFile);
        else if (!KvFileExists(FLogFile) && !KvCreateSharedFileQuietly(FLogFile, false))
            throw KvError(ErrMailLogFile, TextMailLogFile + FLogFile);
    }
    return Failure;
}

bool TStepSmtp::AsksServers(const std::optional<KvError>& Failure) const {
    if (!FPop3Server.empty() && !FUser.empty())
        return true;
    if (Failure || !TSmtpImport(BaseDir()).Usable())
        return false;
    return KvIgnoreFailure<KvError>(
        "settings that are not complete are the start's failure, found again there",
        [&] { CheckMailSettings(); });
}

std::optional<KvError> TStepSmtp::TryServers(std::optional<KvError> Failure) {
    bool Refused = false;
    if (!FPop3Server.empty() && !FUser.empty()) {
        {
            std::lock_guard Lock(MailLock());
            CreatePop3();
        }
        try {
            Pop3Login();
        } catch (const KvError& E) {
            Failure = E;
            Refused = true;
        }
    }
    if (!FPop3 || !Refused) {
        {
            std::lock_guard Lock(MailLock());
            CreateMailer();
        }
        // The mailer's own failure replaces any earlier one; the settings are
        // checked and the server tried only while nothing failed yet.
        if (!FMailer->Usable()) {
            Failure = KvError(ErrMailSettings, TextSmtpUnusable);
        } else if (!Failure) {
            try {
                CheckMailSettings();
                FSending = false;
                FMailer->TestConnection();
            } catch (const KvError& E) {
                Failure = E;
            }
        }
    }
    // The test connection is not kept.
    ReleaseMailing();
    return Failure;
}

void TStepSmtp::CheckThenStart(std::optional<KvError> Failure) {
    Failure = TryServers(std::move(Failure));
    const auto Aborted = [this] {
        std::lock_guard Guard(FCheckGuard);
        return FCheckAborted;
    };
    if (!Failure && !Aborted())
        LoadSecuring();
    // The start and a stop exclude each other: a stop that came during the
    // trial leaves the step stopped, and one that comes after finds it active.
    bool Started = false;
    bool Failed = false;
    {
        std::lock_guard Guard(FCheckGuard);
        if (!FCheckAborted) {
            Failed = Failure.has_value();
            if (!Failed) {
                TStepBase::Start();
                Started = true;
            }
        }
    }
    if (!Started) {
        FreeSecurity();
        FreeSigning();
    }
    if (Failed)
        SendNotStarted(*Failure);
    // Mail queued while the servers were tried goes out now.
    if (Started && Services())
        Services()->WakeWorker(wkMailOnly);
    std::lock_guard Guard(FCheckGuard);
    FStarting = false;
}

void TStepSmtp::SendNotStarted(const KvError& Error) {
    if (!Context())
        return;
    TSrvMsg Msg;
    const std::string Text = EngineMessageText(Error, EV_MAIL_NOT_STARTED);
    TSrvMsg::InitMessageText(&Msg, EVENTTYPE_ERROR, ecMail, EV_MAIL_NOT_STARTED, Error.Code(), Text.c_str());
    SendSrvMsg(Msg, *Context());
}

void TStepSmtp::AbortConnections() {
    // Whatever talks to a server now gives up at once: a send, a test, a
    // login, or the close of a connection.
    for (TSmtpImport* Mailer : {FMailer.get(), FClosingMailer.get()})
        if (Mailer)
            Mailer->FSetAbort(true);
    for (TPop3Obj* Pop3 : {FPop3.get(), FClosingPop3.get()})
        if (Pop3)
            Pop3->Abort();
}

void TStepSmtp::JoinCheck() {
    if (FCheck.joinable())
        FCheck.join();
}

void TStepSmtp::Stop() {
    bool Checking;
    {
        std::lock_guard Guard(FCheckGuard);
        Checking = FStarting;
        if (Checking) {
            FCheckAborted = true;
            FStopRequested = true;
        }
    }
    std::lock_guard Lock(MailLock());
    AbortConnections();
    // A start still trying its servers ends with its trial, never started;
    // the engine asks again until it has.
    if (Checking && !Active())
        return;
    TStepBase::Stop();
    if (!Active()) {
        ReleaseMailing();
        FreeSecurity();
        FreeSigning();
    }
}

void TStepSmtp::AfterRun() {
    ReleaseMailing();
    if (StopRequested() && Active())
        EndActive();
}

// ---- Mail connection

void TStepSmtp::CreateMailer() {
    FMailer = std::make_unique<TSmtpImport>(BaseDir());
    FMailer->FSetServer(FServer);
    FMailer->FSetPort(FPort);
    FMailer->FSetEnvelopeSender(FFromAddress);
    FMailer->FSetTimeout(FTimeout);
    FMailer->FSetMinWait(FMinWait);
    FMailer->FSetRetries(FRetries);
    FMailer->FSetDelay(FDelay);
    FMailer->FSetLogFile(FLogFile);
    if (FPop3Server.empty() && !FUser.empty() && !FPassword.empty()) {
        FMailer->FSetUser(FUser);
        FMailer->FSetPassword(FPassword);
        FMailer->FSetAuthMode(FAuthMode);
    }
    FMailer->FSetRequireTls(FSmtpRequireTls);
    FMailer->FSetTlsSeen(FSmtpTlsSeen);
    if (!ServiceMode())
        FMailer->OnProgress = [this] { MailerProgress(); };
    // Made under the mail lock: a stop that came before it (and so found no
    // mailer to end) is seen here.
    if (StopRequested())
        FMailer->FSetAbort(true);
}

void TStepSmtp::CheckMailSettings() const {
    if (FServer.empty())
        throw KvError(ErrMailSettings, TextMailNoServer);
    if (FPort <= 0)
        throw KvError(ErrMailSettings, TextMailNoPort);
    if (FFromAddress.empty())
        throw KvError(ErrMailSettings, TextMailNoFrom);
    if (!FUser.empty() && !FPasswordError.empty())
        throw KvError(ErrMailSettings, FPasswordError);
    if (!FUser.empty() && FPassword.empty())
        throw KvError(ErrMailSettings, TextMailNoPassword);
    if (FUser.empty() && !FPassword.empty())
        throw KvError(ErrMailSettings, TextMailNoUser);
}

void TStepSmtp::FreeMailer() {
    if (FMailer)
        FSmtpTlsSeen = FSmtpTlsSeen || FMailer->TlsSeen();
    FMailer.reset();
}

void TStepSmtp::CreatePop3() {
    FPop3 = std::make_unique<TPop3Obj>();
    FPop3->FSetServer(FPop3Server);
    FPop3->FSetPort(FPop3Port);
    FPop3->FSetTimeout(FPop3Timeout);
    FPop3->FSetUser(FUser);
    FPop3->FSetPassword(FPassword);
    FPop3->FSetApop(FApop);
    FPop3->FSetRequireTls(FPop3RequireTls);
    FPop3->FSetTlsSeen(FPop3TlsSeen);
    if (StopRequested())
        FPop3->Abort();
}

void TStepSmtp::Pop3Login() {
    if (FPop3Server.empty())
        return;
    // A password that cannot be read is not tried as an empty one.
    if (!FPasswordError.empty())
        throw KvError(ErrPop3Refused, FPasswordError);
    // The last attempt's failure is the one reported.
    std::optional<KvError> Last;
    for (int Attempt = 0; Attempt <= FRetries; ++Attempt) {
        try {
            FPop3->Login();
            return;
        } catch (const KvError& E) {
            Last = E;
        }
        if (StopRequested())
            break;
        // No pause follows the last attempt; a stop ends it early.
        if (Attempt < FRetries) {
            for (int I = 0; I < FDelay * 4 && !StopRequested(); ++I)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (StopRequested())
            break;
    }
    throw *Last;
}

void TStepSmtp::FreePop3() {
    if (FPop3)
        FPop3TlsSeen = FPop3TlsSeen || FPop3->TlsSeen();
    FPop3.reset();
}

void TStepSmtp::PrepareMailing() {
    // Settings put in force since the last job: the connection made with
    // the earlier ones (server, port, login) goes, and the next is made
    // with these.
    if (TakeNewSettings())
        ReleaseMailing();
    if (!FPop3 && !FPop3Server.empty()) {
        {
            std::lock_guard Lock(MailLock());
            CreatePop3();
        }
        KvIgnoreFailure("a server that wants the login refuses the mail, and the send reports it",
                        [&] { Pop3Login(); });
    }
    if (!FMailer) {
        // A mailer with unusable settings fails the job when it sends.
        std::lock_guard Lock(MailLock());
        CreateMailer();
    }
}

void TStepSmtp::ReleaseMailing() {
    // The connection is closed outside the mail lock, since its QUIT waits
    // for the server; a stop meanwhile shuts it, through the closing slots.
    {
        std::lock_guard Lock(MailLock());
        if (FMailer)
            FSmtpTlsSeen = FSmtpTlsSeen || FMailer->TlsSeen();
        FClosingMailer = std::move(FMailer);
        FClosingPop3 = std::move(FPop3);
    }
    if (FClosingMailer)
        FClosingMailer->Disconnect();
    if (FClosingPop3) {
        if (!FPop3Server.empty())
            FClosingPop3->Logout();
        FPop3TlsSeen = FPop3TlsSeen || FClosingPop3->TlsSeen();
    }
    std::lock_guard Lock(MailLock());
    FClosingMailer.reset();
    FClosingPop3.reset();
}

void TStepSmtp::MailerProgress() {
    if (FSending)
        Tick();
}

// ---- Jobs

bool TStepSmtp::JobWaits(const KvError& Error) const {
    // A server that answered everything up to the message's data and then
    // did not take the message in time is there: the mail fails alone, and
    // the mails behind it go on.
    const bool MailsOwn = Error.Code() == ErrSmtpTimeout && FMailer && FMailer->TimedOutInMessage();
    return (IsServerFailure(Error.Code()) && !MailsOwn) || (StopRequested() && FMailer && FMailer->Abort());
}

TStepBase::TJobEnd TStepSmtp::JobEndOf(TJdescWrite& Job, const KvError& Error) {
    // The server is away, or a stop cut the send short: the job is not at
    // fault and waits in the queue for the next run.
    if (JobWaits(Error))
        return TJobEnd::Waits;
    auto& Mail = static_cast<TJdescSmtp&>(Job);
    if (!Mail.IsReceivedJob) {
        Mail.DeleteJobFiles();
        return TJobEnd::Dropped;
    }
    return TJobEnd::Failed;
}

bool TStepSmtp::ProcessJob(const std::string& ConPath) {
    auto Described = TJdescSmtp::Describe(*Context(), ConPath);
    if (!Described)
        return SetAsideUndescribed(ConPath, Described.Fault(), Described.Error());
    auto Job = Described.Release();
    if (Job->IsReceivedJob) {
        KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecMail, 0);
        FSending = true;
    } else {
        FSending = false;
    }
    PrepareMailing();
    const std::string WarnedBefore = Job->WarningText;
    const TJobEnd End = RunJob(*Job, [this, &Job] {
        // A crash between the send and the job's end left the job here with
        // its mail gone out: it ends without a second one.
        if (Job->MailedBefore())
            AppendJobLog(Job->ConPath, fmt::format(TextMailedBefore, Job->MessageId));
        else
            SendJob(*Job);
        if (Job->IsReceivedJob)
            Job->WriteSentResult();
    });
    FSending = false;
    // A fax job's files are its own and go after every attempt, whatever
    // ended it (sent, failed before the send, or waiting for the server).
    if (Job->SpecialQueue)
        Job->RemoveFaxFiles();
    switch (End) {
    case TJobEnd::Done:
        // A mail some recipients were refused ends with a warning that names them.
        if (Job->WarningText.size() > WarnedBefore.size()) {
            Job->ErrorCode = WarnRecipientRefused;
            Job->ErrorText = KvTrim(std::string_view(Job->WarningText).substr(WarnedBefore.size()));
        }
        if (Job->IsReceivedJob)
            FinishJob(*Job);
        else
            Job->DeleteJobFiles();
        break;
    case TJobEnd::Waits: FStopRequested = true; break;
    case TJobEnd::Failed:
        // The error report goes out in this run.
        if (OnQueryErrorMail && OnQueryErrorMail(*this))
            FPasses = 2;
        break;
    case TJobEnd::Dropped: break;
    }
    Job.reset();
    if (JobCount() > 0 && JobCount() % MailJobsPerConnection == 0)
        ReleaseMailing();
    return End != TJobEnd::Waits;
}

void TStepSmtp::SendJob(TJdescSmtp& Job) {
    TStringList Files;
    const bool IsSet = Job.AddressType == DEST_SET || Job.AddressType == DEST_MERGE;
    if (IsSet && Job.ErrorCode == 0 && !IsRealSetFolder(Base(), Job.SetDirectory))
        throw KvError(ErrStoreFolderRefused, std::string(TextSetOutsideHold) + KvTextOfFs(Job.SetDirectory));
    if (!Job.ChooseAttachments(Files))
        throw KvError(Job.ErrorCode, Job.ErrorText);
    // The files of a set go out, and are merged, in the order of their
    // names, whatever order the file system lists them in.
    if (IsSet) {
        const auto First =
            Files.begin() + static_cast<std::ptrdiff_t>(Job.SpecialQueue ? Job.FaxFiles().size() : 0);
        std::sort(First, Files.end());
    }
    // A failure before the message is sent (merge, size limit) leaves the
    // collected documents of a set in their folder.
    bool Sending = false;
    try {
        SendFiles(Job, Files, Sending);
    } catch (const KvError& E) {
        EndSend(Job, IsSet && Sending, &E);
        throw;
    }
    EndSend(Job, IsSet, nullptr);
}

void TStepSmtp::SendFiles(TJdescSmtp& Job, TStringList& Files, bool& Sending) {
    // A file of the queues that is no job file of the service's own (a
    // link, FIFO or device put in its place) fails the job before anything
    // of it is merged or goes out; the mailer reads each file through the
    // descriptor of its own check.
    for (const auto& F : Files)
        if (KvIsBelow(F, Base().Queue()))
            KvCheckJobFile(F);
    if (Job.AddressType == DEST_MERGE)
        MergePdfAttachments(Job, Files);
    // The merged file is held to the same limit as the files it replaced.
    if (Job.Mail.MaxAttSize > 0) {
        for (const auto& F : Files) {
            if (TJdescBase::GetFileSize(F) > int64_t{Job.Mail.MaxAttSize} * 1024)
                throw KvError(ErrMailNotSendable, fmt::format("{}{}{}", TextAttachmentExceeds,
                                                              Job.Mail.MaxAttSize, TextAttachmentUnit));
        }
    }
    Sending = true;
    SendMail(Job, Files);
    Job.SetAttachments(TStringList(FMailer->AttachedNames().begin(), FMailer->AttachedNames().end()));
    if (Job.PropSet) {
        for (const auto& F : Files) {
            WriteDocSummary(F, Job.DocTitle, Job.DocSubject, Job.DocAuthor, Job.DocKeywords, Job.ToAddr);
            if (HasExtension(F, TJobFiles::ExtZip))
                WriteDocSummary(TJobFiles(F).Pdf(), Job.DocTitle, Job.DocSubject, Job.DocAuthor,
                                Job.DocKeywords, Job.ToAddr);
        }
    }
}

void TStepSmtp::EndSend(TJdescSmtp& Job, bool IsSet, const KvError* Error) {
    // A set is mailed once: its folder goes, also when the send failed, but
    // never while the server is away and the job waits for another try.
    if (IsSet && !(Error && JobWaits(*Error)))
        Job.DeleteSetFolder();
}

void TStepSmtp::SendMail(TJdescSmtp& Job, const TStringList& Files) {
    if (!FMailer || !FMailer->Usable())
        throw KvError(ErrMailNotSendable, TextMailUnknown);
    TSmtpImport& M = *FMailer;
    M.FSetEnvelopeSender(FFromAddress);
    M.FSetTimeout(FTimeout);
    M.FSetMinWait(FMinWait);
    M.FSetRetries(FRetries);
    M.FSetDelay(FDelay);
    M.FSetLogFile(FLogFile);
    M.FSetJobFolder(Base().Queue());
    M.SetTo(Job.ToList);
    M.SetCc(Job.CcList);
    M.SetBcc(Job.BccList);
    M.SetSender(Job.Mail.From);
    M.FSetReceipt(Job.Mail.Receipt);
    M.FSetSubject(Job.Mail.Subject);
    M.SetQuoteType(Job.Mail.QuoteType);
    M.SetBody(Job.Mail.Body);
    M.FSetDocName(Job.DocName);
    M.SetAttachments(KvJoinLines(Files, "\r\n"));
    M.FSetMessageId(Job.PrepareMessageId(FFromAddress));
    // An address beyond ASCII (a book's entry written before books took
    // ASCII addresses alone, a sender's tag) fails the job, naming it: the
    // server would take it for other bytes, or refuse it.
    if (const std::string Unsendable = M.UnsendableAddress(); !Unsendable.empty())
        throw KvError(ErrMailNotSendable, Unsendable);
    M.Send();
    Job.RecordMailed();
    // The server refused some recipients and took the others.
    for (const TSmtpImport::TRefusal& R : M.Refused())
        Job.AddWarning(WarnRecipientRefused, fmt::format(TextRecipientRefused, R.Address, R.Reply));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void TStepSmtp::MergePdfAttachments(TJdescSmtp& Job, TStringList& Files) {
    const std::string Output = TJobFiles(Job.ConPath).Pdf();
    TStringList Pdfs;
    for (const auto& F : Files)
        if (HasExtension(F, TJobFiles::ExtPdf))
            Pdfs.push_back(F);
    if (Pdfs.size() >= 2) {
        // The library is loaded for this one merge and freed right after.
        KvLibrary Extras = KvOpenLibrary(BaseDir(), "KorvelExtras");
        const auto Merge = Extras.Loaded() ? Extras.Entry<TExtrasMergeFiles>(ExtrasMergeFilesName) : nullptr;
        if (Merge) {
            const int32_t Merged = Merge(KvJoinLines(Pdfs, "\n").c_str(), Output.c_str());
            if (Merged == static_cast<int32_t>(Pdfs.size())) {
                std::erase_if(Files, [](const std::string& F) { return HasExtension(F, TJobFiles::ExtPdf); });
                Files.push_back(Output);
            } else {
                throw KvError(ErrMailMerge, TextMailMerge);
            }
        }
    }
    SecureOrSign(Job);
}

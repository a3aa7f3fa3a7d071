#include "engine/steps/StepSmtp.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "engine/EngineServices.h"
#include "engine/mail/Pop3Obj.h"
#include "engine/mail/SmtpImport.h"
#include "engine/StepRegistry.h"
#include "platform/ExtrasApi.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "jobs/JdescSmtp.h"
#include "platform/FileHelpers.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvLibrary.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"

namespace {

const KvStepRegistration MailRegistration(StepIdMail, [](const std::string& Base) {
    return std::make_unique<TStepSmtp>(Base);
});

bool HasExtension(const std::string& Path, std::string_view Ext) {
    return KvSameText(KvExtensionOf(Path), Ext);
}

std::string JoinLines(const TStringList& Files, std::string_view Separator) {
    std::string Out;
    for (const auto& F : Files) {
        if (!Out.empty())
            Out += Separator;
        Out += F;
    }
    return Out;
}

// Server-level failures: the job waits in the queue, the step stops.
bool IsServerFailure(int Code) { return Code == ErrSmtpTimeout || Code == ErrSmtpConnect || Code == ErrSmtpNotFound; }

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

}  // namespace

TStepSmtp::TStepSmtp(std::string BaseDir, int Id) : TStepBase(std::move(BaseDir), Id) {}

TStepSmtp::~TStepSmtp() = default;

std::recursive_mutex& TStepSmtp::MailLock() {
    std::recursive_mutex* Host = Services() ? Services()->HostLock(hlMailStep) : nullptr;
    return Host ? *Host : FOwnMailLock;
}

void TStepSmtp::ApplySettings(const TIniDesc& Desc, bool Boost, bool SummaryAllowed) {
    TStepBase::ApplySettings(Desc, Boost, SummaryAllowed);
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
    FAuthMode = Desc.Authenticate;
    FApop = Desc.Pop3Secure;
}

// ---- Start and stop

void TStepSmtp::Start() {
    if (Active())
        return;
    FreeMailer();
    FreePop3();
    SetError(0, {});
    bool Refused = false;
    if (!FLogFile.empty()) {
        if (!KvFolderExists(KvFolderOf(FLogFile))) {
            SetError(ErrMailLogFile, TextMailLogFile + FLogFile);
        } else if (!IsPlainFile(FLogFile) && !CreateSharedFile(FLogFile, false)) {
            SetError(ErrMailLogFile, TextMailLogFile + FLogFile);
            return;
        }
    }
    if (!FPop3Server.empty() && !FUser.empty()) {
        CreatePop3();
        if (!Pop3Login()) {
            SetError(FPop3->ErrorCode(), FPop3->ErrorText());
            Refused = true;
        }
    }
    if (!FPop3 || !Refused) {
        const int Code = CreateMailer();
        if (Code == 0) {
            FSending = false;
            TestMailer();
        }
    }
    ReleaseMailing();
    LoadSecurity();
    if (Signing())
        LoadSigning();
    if (ErrorCode() != 0)
        return;  // the engine reports the step as not started
    TStepBase::Start();
}

void TStepSmtp::Stop() {
    std::lock_guard Lock(MailLock());
    if (FMailer)
        FMailer->FSetAbort(true);
    TStepBase::Stop();
    if (!Active()) {
        ReleaseMailing();
        FreeSecurity();
        FreeSigning();
    }
}

void TStepSmtp::AfterRun() {
    {
        std::lock_guard Lock(MailLock());
        ReleaseMailing();
    }
    if (StopRequested() && Active())
        EndActive();
}

// ---- Mail connection

int TStepSmtp::CreateMailer() {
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
    if (!ServiceMode())
        FMailer->OnProgress = [this] { MailerProgress(); };
    // The mailer's own failure replaces any earlier one; the settings are
    // checked only while nothing failed yet.
    if (FMailer->ErrorCode() != 0) {
        SetError(ErrMailSettings, FMailer->ErrorText());
        return ErrorCode();
    }
    if (ErrorCode() != 0)
        return ErrorCode();
    if (FServer.empty())
        SetError(ErrMailSettings, TextMailNoServer);
    else if (FPort <= 0)
        SetError(ErrMailSettings, TextMailNoPort);
    else if (FFromAddress.empty())
        SetError(ErrMailSettings, TextMailNoFrom);
    else if (!FUser.empty() && FPassword.empty())
        SetError(ErrMailSettings, TextMailNoPassword);
    else if (FUser.empty() && !FPassword.empty())
        SetError(ErrMailSettings, TextMailNoUser);
    return ErrorCode();
}

int TStepSmtp::TestMailer() {
    if (!FMailer->TestConnection())
        SetError(FMailer->ErrorCode(), FMailer->ErrorText());
    return ErrorCode();
}

void TStepSmtp::FreeMailer() { FMailer.reset(); }

void TStepSmtp::CreatePop3() {
    FPop3 = std::make_unique<TPop3Obj>();
    FPop3->FSetServer(FPop3Server);
    FPop3->FSetPort(FPop3Port);
    FPop3->FSetTimeout(FPop3Timeout);
    FPop3->FSetUser(FUser);
    FPop3->FSetPassword(FPassword);
    FPop3->FSetApop(FApop);
}

bool TStepSmtp::Pop3Login() {
    if (FPop3Server.empty())
        return true;
    for (int Attempt = 0; Attempt <= FRetries; ++Attempt) {
        if (FPop3->Login())
            return true;
        if (StopRequested())
            return false;
        // No pause follows the last attempt; a stop ends it early.
        if (Attempt < FRetries) {
            for (int I = 0; I < FDelay * 4 && !StopRequested(); ++I)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (StopRequested())
            return false;
    }
    return false;
}

void TStepSmtp::Pop3Logout() {
    if (FPop3 && !FPop3Server.empty())
        FPop3->Logout();
}

void TStepSmtp::FreePop3() { FPop3.reset(); }

void TStepSmtp::PrepareMailing() {
    if (!FPop3 && !FPop3Server.empty()) {
        CreatePop3();
        Pop3Login();
    }
    if (!FMailer) {
        // A mailer that cannot work fails the job when it sends.
        const int Saved = ErrorCode();
        const std::string SavedText = ErrorText();
        std::lock_guard Lock(MailLock());
        CreateMailer();
        SetError(Saved, SavedText);
    }
}

void TStepSmtp::ReleaseMailing() {
    FreeMailer();
    if (FPop3) {
        Pop3Logout();
        FreePop3();
    }
}

void TStepSmtp::MailerProgress() {
    if (FSending)
        Tick();
}

// ---- Jobs

bool TStepSmtp::JobWaits() const {
    return IsServerFailure(ErrorCode()) || (StopRequested() && FMailer && FMailer->Abort());
}

bool TStepSmtp::ProcessJob(const std::string& ConPath) {
    auto Job = std::make_unique<TJdescSmtp>(*Context(), ConPath);
    if (!Job->Locked)
        return false;
    if (Job->IsReceivedJob) {
        KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecMail, 0);
        FSending = true;
    } else {
        FSending = false;
    }
    PrepareMailing();
    bool Ok = false;
    try {
        Ok = SendJob(*Job);
    } catch (const KvError& Ex) {
        SetError(Ex.Code(), Ex.what());
    } catch (const std::exception& Ex) {
        SetError(ErrMailNotSendable, Ex.what());
    }
    FSending = false;
    bool Left = true;
    if (Ok) {
        if (Job->IsReceivedJob) {
            Job->WriteSentResult();
            FinishJob(*Job, true);
        } else {
            Job->DeleteJobFiles();
        }
    } else if (JobWaits()) {
        // The server is away, or a stop cut the send short: the job is not
        // at fault and waits in the queue for the next run.
        FStopRequested = true;
        Left = false;
    } else if (Job->IsReceivedJob) {
        FinishJob(*Job, false);
        if (OnQueryErrorMail && OnQueryErrorMail(*this)) {
            Job->CreateErrorReport(fmt::format("{}{} - {}", TextMailErrorReport, Job->ErrorCode, Job->ErrorText));
            FPasses = 2;  // the report goes out in this run
        }
    } else {
        Job->DeleteJobFiles();
    }
    Job.reset();
    if (JobCount() > 0 && JobCount() % MailJobsPerConnection == 0) {
        std::lock_guard Lock(MailLock());
        ReleaseMailing();
    }
    return Left;
}

bool TStepSmtp::SendJob(TJdescSmtp& Job) {
    TStringList Files;
    const bool IsSet = Job.AddressType == DEST_SET || Job.AddressType == DEST_MERGE;
    if (IsSet && Job.ErrorCode == 0 && !IsRealSetFolder(Base(), Job.SetDirectory)) {
        SetError(ErrStoreFolderRefused, std::string(TextSetOutsideHold) + Job.SetDirectory);
        return false;
    }
    if (!Job.ChooseAttachments(Files)) {
        SetError(Job.ErrorCode, Job.ErrorText);
        return false;
    }
    // The files of a set go out, and are merged, in the order of their
    // names, whatever order the file system lists them in.
    if (IsSet) {
        const auto First = Files.begin() + static_cast<std::ptrdiff_t>(Job.SpecialQueue ? Job.FaxFiles().size() : 0);
        std::sort(First, Files.end());
    }
    if (Job.AddressType == DEST_MERGE)
        MergePdfAttachments(Job, Files);
    // The merged file is held to the same limit as the files it replaced.
    if (ErrorCode() == 0 && Job.MaxAttSize > 0) {
        for (const auto& F : Files) {
            if (TJdescBase::GetFileSize(F) > int64_t{Job.MaxAttSize} * 1024) {
                SetError(ErrMailNotSendable, fmt::format("{}{}{}", TextAttachmentExceeds, Job.MaxAttSize,
                                                        TextAttachmentUnit));
                break;
            }
        }
    }
    if (ErrorCode() == 0) {
        SendMail(Job, Files);
        if (ErrorCode() == 0 && FMailer)
            Job.SetAttachments(TStringList(FMailer->AttachedNames().begin(), FMailer->AttachedNames().end()));
    }
    if (ErrorCode() == 0 && Job.PropSet) {
        for (const auto& F : Files) {
            WriteDocSummary(F, Job.DocTitle, Job.DocSubject, Job.DocAuthor, Job.DocKeywords, Job.ToAddr);
            if (HasExtension(F, ".zip"))
                WriteDocSummary(KvChangeExtension(F, ".pdf"), Job.DocTitle, Job.DocSubject, Job.DocAuthor,
                                Job.DocKeywords, Job.ToAddr);
        }
    }
    // A set is mailed once: its folder goes, also when the send failed, but
    // never while the server is away and the job waits for another try.
    if (IsSet && !JobWaits())
        Job.DeleteSetFolder();
    if (Job.SpecialQueue) {
        for (const auto& F : Job.FaxFiles())
            KvDeleteFileQuietly(F);
    }
    return ErrorCode() == 0;
}

void TStepSmtp::SendMail(TJdescSmtp& Job, const TStringList& Files) {
    if (!FMailer || FMailer->ErrorCode() == ErrSmtpUnusable) {
        SetError(ErrMailNotSendable, TextMailUnknown);
        return;
    }
    TSmtpImport& M = *FMailer;
    M.FSetEnvelopeSender(FFromAddress);
    M.FSetTimeout(FTimeout);
    M.FSetMinWait(FMinWait);
    M.FSetRetries(FRetries);
    M.FSetDelay(FDelay);
    M.FSetLogFile(FLogFile);
    M.SetTo(Job.ToList);
    M.SetCc(Job.CcList);
    M.SetBcc(Job.BccList);
    M.SetSender(Job.FromAddress);
    M.FSetReceipt(Job.Receipt);
    M.FSetSubject(Job.MailSubject);
    M.SetQuoteType(Job.QuoteType);
    M.SetBody(Job.MailBody);
    M.FSetDocName(Job.DocName);
    M.SetAttachments(JoinLines(Files, "\r\n"));
    if (!M.Send())
        SetError(M.ErrorCode(), M.ErrorText());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void TStepSmtp::MergePdfAttachments(TJdescSmtp& Job, TStringList& Files) {
    const std::string Output = KvChangeExtension(Job.ConPath, ".pdf");
    TStringList Pdfs;
    for (const auto& F : Files)
        if (HasExtension(F, ".pdf"))
            Pdfs.push_back(F);
    if (Pdfs.size() >= 2) {
        // The library is loaded for this one merge and freed right after.
        KvLibrary Extras = KvOpenLibrary(BaseDir(), "KorvelExtras");
        const auto Merge = Extras.Loaded() ? Extras.Entry<TExtrasMergeFiles>(ExtrasMergeFilesName) : nullptr;
        if (Merge) {
            const int32_t Merged = Merge(JoinLines(Pdfs, "\n").c_str(), Output.c_str());
            if (Merged == static_cast<int32_t>(Pdfs.size())) {
                std::erase_if(Files, [](const std::string& F) { return HasExtension(F, ".pdf"); });
                Files.push_back(Output);
            } else {
                SetError(ErrMailMerge, TextMailMerge);
            }
        }
    }
    if (ErrorCode() == 0)
        SecureOrSign(Job);
}

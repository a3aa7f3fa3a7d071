// The write side: defaults from the settings, the two status records of a
// step, the user log copy and the readers of the document and security keys.

#include "jobs/JdescWrite.h"

#include "jobs/JdescKeep.h"

#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvStoreLanes.h"
#include "platform/KvSyslog.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/CryptBase.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

// A user log whose folder holds an earlier write that has not ended; one
// written late. The user log's name, the seconds waited.
constexpr const char* TextUserLogHeld =
    "The user log {} is not written: its folder has not yet answered an earlier write (a disk or network "
    "file system that does not answer?).";
constexpr const char* TextUserLogLate =
    "The user log {} is written once its folder answers: it has not answered within {} seconds (a disk or "
    "network file system that does not answer?).";

} // namespace

TJdescWrite::TJdescWrite(TEngineContext& Context, std::string ConPath)
    : TJdescBase(Context, std::move(ConPath)) {}

TJdescWrite::~TJdescWrite() {
    if (Locked)
        Unlock();
}

TDescribed<TJdescWrite> TJdescWrite::Describe(TEngineContext& Context, std::string ConPath,
                                              std::string_view ErrorType) {
    std::unique_ptr<TJdescWrite> Job(new TJdescWrite(Context, std::move(ConPath)));
    Job->ErrorType = std::string(ErrorType);
    return Finish(std::move(Job));
}

void TJdescWrite::Build() {
    MarkupFolder = Context().Base().Markup() + "/";
    ScriptOutput.clear();
    ExtractedFields.clear();
    Lock(!ReadsControlFileLocked);
}

void TJdescWrite::ClearFields() {
    ResetFields(TJdescReset::Write);
    Compress = 0;
    ExcelTemplate.clear();
    ZipPassword.clear();
    DocTitle.clear();
    DocSubject.clear();
    DocKeywords.clear();
    DocAuthor.clear();
    SigningEnabled = false;
    Sign = {};
    KeepSpoolData = false;
    KeepAttachments = false;
    BurstCount = 0;
    AfterFunction.clear();
    UserLogName.clear();
}

void TJdescWrite::LoadDefaults() {
    const auto Ini = Context().CurrentIniDesc();
    if (!Ini)
        return;
    DefaultAddress = Ini->DefaultAddress;
    CreateFolders = Ini->CreateFolders;
    NotifyAddress = Ini->NotifyAddress;
    NotifyUrl = Ini->NotifyUrl;
    ExtraAddress = Ini->ExtraAddress;
    DocName = Ini->SpecialName;
    RenameLatest = Ini->RenameLatest;
    Generations = Ini->Generations;
    GenPrefix = Ini->GenPrefix;
    PrinterName = Ini->PrintName;
    PrintCopies = Ini->PrintCopies;
    PrintQuality = Ini->PrintQuality;
    PrintParams = Ini->PrintParameters;
    CreatePdf = Ini->KeepPdf;
    Compress = Ini->Compress;
    CreateAsc = Ini->KeepAscii;
    CreateRtf = Ini->CreateRtf;
    CreateExl = Ini->CreateExl;
    ExcelTemplate = Ini->ExlTemplate;
    CreateZip = Ini->ZipRequired;
    ZipPassword = Ini->ZipPassword;
    DocTitle = Ini->PdfTitle;
    DocSubject = Ini->PdfSubject;
    DocKeywords = Ini->PdfKeywords;
    DocAuthor = Ini->PdfAuthor;
    PropSet = Ini->AddPropSet;
    Mail = {.From = Ini->FromAddress,
            .Hold = Ini->Hold,
            .AlsoAttach = Ini->NotifyAttach,
            .Subject = Ini->MailSubject,
            .Body = Ini->MailBody,
            .QuoteType = Ini->QuoteType,
            .MaxAttSize = Ini->MaxSize,
            .Receipt = Ini->ReturnReceipt,
            .Bcc = Ini->Bcc};
    SigningEnabled = Ini->Signing;
    Sign.Reason = Ini->SignReason;
    Sign.Author = Ini->SignAuthor;
    Sign.Contact = Ini->SignContact;
    Sign.Locate = Ini->SignLocate;
    KeepSpoolData = Ini->LpdLog;
    KeepAttachments = Ini->KeepAtt;
}

void TJdescWrite::WriteStepStatus() {
    TPinFile File = JobControlFile(TJobFiles(ConPath).Control());
    File.WriteString(SecError, KeyType, ErrorType);
    File.WriteInteger(SecError, KeyCode, ErrorCode);
    File.WriteLines(KvSplitLines(ErrorText), SecError, KeyTxt, false);
    File.WriteString(SecWork, KeyCompleted, FormatJobDate(JobDateLong, KvNow()));

    // A leading "0" marks the job failed at the stage it was waiting for.
    const std::string Stat = File.ReadString(SecWork, KeyStatCode, "");
    SetJobState(WithJobState(KvTrim(Stat).empty() ? StatRecvFailed : std::string_view(Stat), StateFailed),
                &File);

    if (!ScriptOutput.empty())
        File.WriteLines(ScriptOutput, SecLua, KeyPrint, false);
    WriteStepMarks(File);
    // The job database record stored next must reflect the file.
    ReadPageSection(File);
    ReadBurstSection(File);
    ReadDestination(File);
    FControlCopy.reset();
    File.UpdateFile();
    DropRecoveryData();
}

void TJdescWrite::UpdateControlFile(const TPinFile& File, KvWriteSync Sync) {
    FControlCopy.reset();
    std::string Text = File.Text();
    // The control file is there: it was just read.
    KvReplaceFile(ConPath, Text, Sync);
    if (SoleWriter) {
        FControlCopy = TControlCopy{{}, std::move(Text)};
        return;
    }
    if (const KvFileStamp Stamp = KvFileStampOf(ConPath); Stamp.Exists)
        FControlCopy = TControlCopy{Stamp, std::move(Text)};
}

void TJdescWrite::KeepControlText(std::string Text) {
    FControlCopy.reset();
    if (SoleWriter)
        FControlCopy = TControlCopy{{}, std::move(Text)};
}

void TJdescWrite::ForgetJobFiles() {
    TJdescBase::ForgetJobFiles();
    SoleWriter = false;
}

int32_t TJdescWrite::ControlFileAge() const {
    // The copy's stamp is the file's only while nothing else writes it: a
    // file written over since is aged by itself, as it is read.
    if (!FControlCopy || !FControlCopy->Stamp.Exists || !SoleWriter)
        return TJdescBase::ControlFileAge();
    return KvDosDateTime(KvLocalTime(FControlCopy->Stamp.ModifiedNs / 1000000000));
}

TPinFile TJdescWrite::ReadControlFile() const {
    if (FControlCopy &&
        (SoleWriter || (FControlCopy->Stamp.Exists && KvFileStampOf(ConPath) == FControlCopy->Stamp)))
        return TPinFile::FromText(FControlCopy->Text, ConPath);
    return JobControlFile(ConPath);
}

void TJdescWrite::DropRecoveryData() {
    if (!RecoveryDataKept)
        return;
    // The receipt was there when the job was taken up, and the received
    // control text lies beside it: neither is looked for first.
    DeleteJobFile(TJobFiles(ConPath).ControlData(), true);
    DeleteJobFile(TJobFiles(ConPath).Receipt(), true);
    RecoveryDataKept = false;
}

void TJdescWrite::AddWarning(int32_t Code, std::string_view Text) {
    const std::string Line = KvBlankControls(Text);
    if (WarningCode == 0)
        WarningCode = Code;
    WarningText += (WarningText.empty() ? "" : "\r\n") + Line;
    AppendJobLog(ConPath, fmt::format("Warning {}: {}", Code, Line));
}

void TJdescWrite::WriteWarnings(TPinFile& File) const {
    File.EraseSection(SecWarning);
    if (WarningCode == 0)
        return;
    File.WriteInteger(SecWarning, KeyCode, WarningCode);
    File.WriteLines(KvSplitLines(WarningText), SecWarning, KeyTxt, false);
}

void TJdescWrite::WriteCompletion(TPinFile& File) {
    File.EraseSection(SecError);
    SetJobState(StatCode, &File);
    File.WriteString(SecWork, KeyCompleted, FormatJobDate(JobDateLong, KvNow()));
    File.WriteString(SecWork, KeyCompletedN, FormatJobDate(JobDateNumeric, KvNow()));
    if (!ScriptOutput.empty())
        File.WriteLines(ScriptOutput, SecLua, KeyPrint, false);
    ReadPageSection(File);
    ReadBurstSection(File);
    ReadDestination(File);
}

void TJdescWrite::FinishInFinalFolder() {
    if (!KeepAttachments)
        DeleteOutputFiles();
    // The spool data is the job's input: it moves ahead of the control file
    // and goes only once that is in the final folder, so that a crash before
    // finds the job whole where it was, to be taken up again.
    if (!MoveToNextQueue(Context().Base().QueueFinal()))
        return;
    if (!KeepSpoolData)
        DeleteJobFile(TJobFiles(ConPath).SpoolData());
    CopyControlFile();
}

void TJdescWrite::CopyControlFile() {
    if (UserLogName.empty())
        return;
    // The user log's folder is a store folder: it lies in or below a folder
    // allowed for file destinations and is reached without following a link.
    const TStorePlaces Places = TStorePlaces::Of(Context());
    const std::string LogPath = KvFsPath(UserLogName);
    const std::string Folder = KvFolderOf(LogPath);
    if (Places.RootOf(DEST_FILE, Folder).empty()) {
        AppendJobLog(ConPath, std::string(TextUserLogNotAllowed) + UserLogName);
        return;
    }
    std::optional<std::string> Bytes;
    KvIgnoreFailure("the copy is a courtesy to the user; the job goes on without it",
                    [&] { Bytes = KvReadJobFile(ConPath); });
    if (!Bytes)
        return;
    // The folder may lie on a disk or network file system that stops
    // answering: the copy is written on a thread of the store lanes, and the
    // job waits for it only as long as a store is waited for. What the copy
    // finds wrong goes into the job's log while the job waits, else into the
    // system log.
    struct TCopy {
        std::mutex Guard;
        bool Done = false;
        bool GaveUp = false;
        std::string Failure;
    };
    const auto Copy = std::make_shared<TCopy>();
    const auto Run = Context().StoreLanes().Run(
        Folder, [Copy, Places, Folder, LogPath, Log = UserLogName, Job = JobName, Bytes = std::move(*Bytes)] {
            std::string Failure;
            KvIgnoreFailure("the copy is a courtesy to the user; the job goes on without it", [&] {
                try {
                    const KvStoreFolder Into = Places.Open(DEST_FILE, Folder, false);
                    KvWriteFile(Into.PathThrough(KvFileNameOf(LogPath)), Bytes);
                } catch (const KvStoreFolderRefused& E) {
                    Failure = "The user log " + Log + " is not written: " + KvTextOfFs(E.Text());
                }
            });
            std::lock_guard Lock(Copy->Guard);
            Copy->Done = true;
            Copy->Failure = Failure;
            if (Copy->GaveUp && !Failure.empty())
                KvSyslogWrite(KvLogLevel::Warning, Job + ": " + Failure);
        });
    if (!Run) {
        AppendJobLog(ConPath, fmt::format(TextUserLogHeld, UserLogName));
        return;
    }
    Run->Wait(KvStoreLanes::AnswerWait);
    std::lock_guard Lock(Copy->Guard);
    Copy->GaveUp = true;
    if (!Copy->Done)
        AppendJobLog(ConPath, fmt::format(TextUserLogLate, UserLogName, KvStoreLanes::AnswerWait.count()));
    else if (!Copy->Failure.empty())
        AppendJobLog(ConPath, Copy->Failure);
}

void TJdescWrite::AddScriptOutput(std::string_view Text) {
    for (std::string& Line : KvSplitLines(Text))
        ScriptOutput.push_back(std::move(Line));
}

void TJdescWrite::ReadConvertedJob(const TPinFile& File) {
    ReadLpdSection(File);
    ReadWarningSection(File);
    ReadOs400Section(File);
    ReadDocSection(File);
    ReadPageSection(File);
}

void TJdescWrite::ReadDocSection(const TPinFile& File) {
    DocName = File.ReadString(SecPage, KeyDocName, "");
    DocTitle = File.ReadString(SecPage, KeyTitle, "");
    DocSubject = File.ReadString(SecPage, KeySubject, "");
    DocAuthor = File.ReadString(SecPage, KeyAuthor, "");
    DocKeywords = File.ReadString(SecPage, KeyKeywords, "");
    CreatePdf = File.ReadBool(SecPage, KeyCreatPdf, false);
    Compress = File.ReadInteger(SecPage, KeyCompress, 0);
    CreateRtf = File.ReadBool(SecPage, KeyCreatRtf, false);
    CreateAsc = File.ReadBool(SecPage, KeyCreatAsc, false);
    CreateExl = File.ReadBool(SecPage, KeyCreateExl, false);
    ExcelTemplate = File.ReadString(SecPage, KeyExlTemplate, "");
    CreateZip = File.ReadBool(SecPage, KeyCreatZip, false);
    ZipPassword = ReadZipPassword(File, SecPage, KeyZipPassword);
    UserLogName = File.ReadString(SecPage, KeyUserLogName, "");
    File.ReadLines(ExtractedFields, SecPage, KeyExtract, true);
}

std::string TJdescWrite::ReadSecret(const TPinFile& File, std::string_view Section, std::string_view Key,
                                    std::string_view Default) {
    try {
        return File.ReadCrypt(Section, Key, Default);
    } catch (const KvError& E) {
        if (UnreadableSecret.empty())
            UnreadableSecret = E.Text();
    }
    return std::string();
}

std::string TJdescWrite::UnscrambleSecret(std::string_view Scrambled, std::string_view What) {
    try {
        return TCryptBase::Unscramble(Scrambled, What);
    } catch (const KvError& E) {
        if (UnreadableSecret.empty())
            UnreadableSecret = E.Text();
    }
    return std::string();
}

void TJdescWrite::ReadSecuritySections(const TPinFile& File) {
    Encrypt.Master = ReadSecret(File, SecEncrypt, KeyMaster, "");
    Encrypt.User = ReadSecret(File, SecEncrypt, KeyUser, "");
    Encrypt.AllowPrint = File.ReadBool(SecEncrypt, KeyPrint, true);
    Encrypt.AllowChange = File.ReadBool(SecEncrypt, KeyChange, true);
    Encrypt.AllowCopy = File.ReadBool(SecEncrypt, KeyCopy, true);
    Encrypt.AllowFields = File.ReadBool(SecEncrypt, KeyFields, true);
    Encrypt.Bit128 = File.ReadBool(SecEncrypt, KeyBit128, false);
    Encrypt.MaxPages = File.ReadInteger(SecEncrypt, KeyMaxPages, 1000000);
    Sign.Store = File.ReadInteger(SecSign, KeySigning, 0);
    Sign.Author = File.ReadString(SecSign, KeyAuthor, Sign.Author);
    Sign.Contact = File.ReadString(SecSign, KeyContact, Sign.Contact);
    Sign.Locate = File.ReadString(SecSign, KeyLocate, Sign.Locate);
    Sign.Page = File.ReadInteger(SecSign, KeyPage, 0);
    // The control file holds the two positions under crossed keys.
    Sign.Left = File.ReadInteger(SecSign, KeyTop, 0);
    Sign.Top = File.ReadInteger(SecSign, KeyLeft, 0);
    Sign.Scale = File.ReadFloat(SecSign, KeyScale, 1.0f);
    Sign.Type = File.ReadString(SecSign, KeyType, "");
}

std::optional<std::string> TJdescWrite::FieldText(std::string_view Name) const {
    using W = TJdescWrite;
    static const TJdescOwnField<W> Own[] = {
        {"UserLogName", JdescAt<&W::UserLogName>},
        {"ErrorType", JdescAt<&W::ErrorType>},
        {"DocTitle", JdescAt<&W::DocTitle>},
        {"DocSubject", JdescAt<&W::DocSubject>},
        {"DocAuthor", JdescAt<&W::DocAuthor>},
        {"DocKeywords", JdescAt<&W::DocKeywords>},
        {"Compress", JdescAt<&W::Compress>},
        {"ExcelTemplate", JdescAt<&W::ExcelTemplate>},
        {"ZipPassword", JdescAt<&W::ZipPassword>},
        {"SigningEnabled", JdescAt<&W::SigningEnabled>},
        {"KeepSpoolData", JdescAt<&W::KeepSpoolData>},
        {"KeepAttachments", JdescAt<&W::KeepAttachments>},
        {"BurstCount", JdescAt<&W::BurstCount>},
        {"AfterFunction", JdescAt<&W::AfterFunction>},
        {"UnreadableSecret", JdescAt<&W::UnreadableSecret>},
        {"RecoveryDataKept", JdescAt<&W::RecoveryDataKept>},
    };
    if (auto Text = JdescFieldText(*this, std::span<const TJdescOwnField<W>>(Own), Name))
        return Text;
    return TJdescBase::FieldText(Name);
}

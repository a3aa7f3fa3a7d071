// The mail-step description: recipients, online-fax files, attachments and
// the sent result.

#include "jobs/JdescSmtp.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "jobs/UserAttachment.h"
#include "platform/KvClock.h"
#include "platform/KvDiskSync.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

// Line prefixes of the online-fax configuration files (exact case).
constexpr std::string_view FaxOwner = "Owner:";
constexpr std::string_view FaxJob = "Job:";
constexpr std::string_view FaxServer = "Online Fax Email Server:";
constexpr std::string_view FaxSenderName = "Sender Name:";
constexpr std::string_view FaxSenderEmail = "Sender Email:";
constexpr std::string_view FaxUserCover = "User cover page:";
constexpr std::string_view FaxSenderLines = "Sender ";

// The value of the first line starting with Prefix: the trimmed line after
// its first ":" (a blank after the ":" stays).
std::string FaxValue(const TStringList& Lines, std::string_view Prefix) {
    for (const auto& Line : Lines) {
        const std::string_view T = KvTrim(Line);
        if (T.substr(0, Prefix.size()) != Prefix)
            continue;
        return std::string(T.substr(T.find(':') + 1));
    }
    return {};
}

bool ReadLines(const std::string& Path, TStringList& Lines) {
    std::optional<std::string> Bytes;
    KvIgnoreFailure("a file that cannot be read counts as missing", [&] { Bytes = KvReadFile(Path); });
    if (!Bytes)
        return false;
    Lines = KvSplitLines(*Bytes);
    return true;
}

bool HasText(const TStringList& List, std::string_view Text) {
    for (const auto& Item : List)
        if (KvSameText(Item, Text))
            return true;
    return false;
}

// Entries at their first occurrence only, and only when in none of Others.
TStringList Reduced(const TStringList& List, std::initializer_list<const TStringList*> Others) {
    TStringList Out;
    for (const auto& Item : List) {
        if (HasText(Out, Item))
            continue;
        bool Elsewhere = false;
        for (const auto* Other : Others)
            Elsewhere = Elsewhere || HasText(*Other, Item);
        if (!Elsewhere)
            Out.push_back(Item);
    }
    return Out;
}

std::string_view Head(std::string_view Text, size_t N) { return Text.substr(0, std::min(N, Text.size())); }

} // namespace

TJdescSmtp::TJdescSmtp(TEngineContext& Context, std::string ConPath, std::string FaxFolder)
    : TJdescWrite(Context, std::move(ConPath)), FFaxFolder(std::move(FaxFolder)) {
    ErrorType = std::string(ErrTypeSmtp);
}

TDescribed<TJdescSmtp> TJdescSmtp::Describe(TEngineContext& Context, std::string ConPath,
                                            std::string FaxFolder) {
    return Finish(
        std::unique_ptr<TJdescSmtp>(new TJdescSmtp(Context, std::move(ConPath), std::move(FaxFolder))));
}

TJdescSmtp::~TJdescSmtp() = default;

void TJdescSmtp::Build() {
    ToList.clear();
    CcList.clear();
    BccList.clear();
    FaxError.clear();
    TJdescWrite::Build();
    if (!Locked)
        return;
    IsReceivedJob = IsReceivedJobName(JobName);

    TPinFile File = JobControlFile(ConPath);
    ReadConvertedJob(File);
    ReadSecuritySections(File);
    ReadStoreSection(File);
    ReadSentSection(File);
    MessageId = File.ReadString(SecSent, KeyMessageId, "");
    MailedId = File.ReadString(SecSent, KeyMailedId, "");
    DocName = CleanNameText(DocName);
    ToAddr = RemoveEmptyLines(ToAddr);
    if (SpecialQueue) {
        ToList = PrepareOnlineFax(ToAddr);
        File.WriteString(SecSent, KeyFromAddress, Mail.From);
    } else {
        SplitRecipients(ToAddr);
    }
    if (AddressType == DEST_SET || SpecialQueue)
        DocName.clear();

    try {
        TJdescKeep::CheckUserLogPath(UserLogName);
        if (AddressType == DEST_SET || AddressType == DEST_MERGE)
            TJdescKeep::CheckStoreFolder(TStorePlaces::Of(Context()), AddressType, SetDirectory);
    } catch (const KvError& E) {
        ErrorCode = E.Code();
        ErrorText = E.Text();
        UserLogName.clear();
        SetDirectory.clear();
    }
    File.UpdateFile();
}

std::string TJdescSmtp::RemoveEmptyLines(std::string_view Text) {
    TStringList Lines = KvSplitLines(Text);
    std::erase_if(Lines, [](const std::string& L) { return L.empty(); });
    return KvJoinLines(Lines, "\r\n", KvEmptyLines::EndsLast);
}

void TJdescSmtp::SplitRecipients(std::string_view Text) {
    TStringList To, Cc, Bccs, Untagged;
    bool ToSeen = false;
    for (const auto& Line : KvSplitLines(Text)) {
        const std::string Upper = KvUpper(Head(Line, 4));
        if (Upper.starts_with("TO:")) {
            if (Line.size() > 3) {
                To.push_back(Line.substr(3));
                ToSeen = true;
            }
        } else if (Upper.starts_with("CC:")) {
            if (Line.size() > 3)
                Cc.push_back(Line.substr(3));
        } else if (Upper.starts_with("BCC:")) {
            if (Line.size() > 4)
                Bccs.push_back(Line.substr(4));
        } else if (Mail.Bcc) {
            Bccs.push_back(Line);
        } else {
            Untagged.push_back(Line);
        }
    }
    for (size_t I = 0; I < Untagged.size(); ++I) {
        if (I == 0 && !ToSeen)
            To.push_back(Untagged[I]);
        else
            Cc.push_back(Untagged[I]);
    }
    // Each address is sent once, in its strongest role.
    const TStringList BccKept = Reduced(Bccs, {&Cc, &To});
    const TStringList CcKept = Reduced(Cc, {&To});
    ToList = KvJoinLines(To, "\r\n", KvEmptyLines::EndsLast);
    CcList = KvJoinLines(CcKept, "\r\n", KvEmptyLines::EndsLast);
    BccList = KvJoinLines(BccKept, "\r\n", KvEmptyLines::EndsLast);
}

// EgdText of a special queue is the queue's kind, a backslash and the
// account (ONLINEFAX, Sales): the kind is one of ours, the account the host's.
std::string TJdescSmtp::FaxAccount() const { return EgdText.substr(EgdText.find('\\') + 1); }

std::optional<std::string> TJdescSmtp::FaxAccountFolder() const {
    const std::optional<std::string> Kind =
        KvJoinTextName(MarkupFolder, EgdText.substr(0, EgdText.find('\\')));
    return Kind ? KvJoinTextName(*Kind, FaxAccount()) : std::nullopt;
}

std::string TJdescSmtp::FaxFolder() const {
    return FFaxFolder.empty() ? Context().Base().TempMailJob(JobName) : FFaxFolder;
}

TStringList TJdescSmtp::FaxFiles() const {
    const std::string Folder = FaxFolder() + "/";
    return {Folder + std::string(FaxRoutingFile), Folder + std::string(FaxListFile),
            Folder + std::string(FaxCoverFile)};
}

void TJdescSmtp::RemoveFaxFiles() const {
    for (const auto& F : FaxFiles())
        KvDeleteFileQuietly(F);
    // Only an empty folder goes: whatever else stands there is not ours.
    std::error_code Ec;
    std::filesystem::remove(FaxFolder(), Ec);
}

std::string TJdescSmtp::PrepareOnlineFax(std::string_view Text) {
    FaxError.clear();
    // Files an earlier attempt left (a crash during its send) never go out
    // with this one: a job sends what this preparation wrote or fails.
    RemoveFaxFiles();
    bool Failed = false;
    // The account comes from the host: it names a folder, never a path.
    const std::optional<std::string> AccountFolder = FaxAccountFolder();
    if (!AccountFolder) {
        FaxError = std::string(TextFaxAccountName) + FaxAccount();
        return {};
    }
    const std::string& Folder = *AccountFolder;

    TStringList AccountLines, Control;
    const std::string AccountPath = Folder + "/" + std::string(FaxAccountFile);
    if (!ReadLines(AccountPath, AccountLines)) {
        FaxError = std::string(TextFaxFileMissing) + AccountPath;
        Failed = true;
    }
    const std::string Owner = FaxValue(AccountLines, FaxOwner);
    const std::string JobId = FaxValue(AccountLines, FaxJob);

    const std::string ControlPath = Folder + "/" + std::string(FaxControlFile);
    if (!ReadLines(ControlPath, Control)) {
        FaxError = std::string(TextFaxFileMissing) + ControlPath;
        Failed = true;
    }
    const std::string Server = FaxValue(Control, FaxServer);
    const std::string SenderName = FaxValue(Control, FaxSenderName);
    const std::string SenderEmail = FaxValue(Control, FaxSenderEmail);
    std::string Cover = FaxValue(Control, FaxUserCover);
    if (!KvFileExists(std::string(KvTrim(Cover)))) {
        Cover = Folder + "/" + std::string(FaxCoverFile);
        if (!KvFileExists(Cover)) {
            FaxError = std::string(TextFaxFileMissing) + Cover;
            Failed = true;
        }
    }

    TStringList Routing{"Date:",
                        "Time:",
                        "NotifySuccess: 0",
                        "NotifyFail: 0",
                        "Fax Header: To: ^routeto From: ^xm_sender_name",
                        "List:",
                        "From: " + SenderName,
                        "Sender: " + SenderName,
                        "Address: " + SenderEmail,
                        "Job Owner: " + Owner,
                        "Job ID: " + JobId,
                        "Cover Sheet: " + Cover};
    for (const auto& Line : Control)
        if (KvTrim(Line).substr(0, FaxSenderLines.size()) == FaxSenderLines)
            Routing.push_back(Line);

    if (!Failed) {
        const TStringList Out = FaxFiles();
        TStringList CoverLines;
        ReadLines(std::string(KvTrim(Cover)), CoverLines);
        KvCreateFolders(FaxFolder());
        KvWriteFile(Out[0], KvJoinLines(Routing, "\r\n", KvEmptyLines::EndsLast));
        KvWriteFile(Out[1], KvJoinLines(KvSplitLines(Text), "\r\n", KvEmptyLines::EndsLast));
        KvWriteFile(Out[2], KvJoinLines(CoverLines, "\r\n", KvEmptyLines::EndsLast));
        Mail.From = SenderName + " <" + SenderEmail + ">";
    }
    return Server;
}

bool TJdescSmtp::ChooseAttachments(TStringList& Files) {
    Files.clear();
    const auto Fail = [this](int Code, std::string Text) {
        ErrorCode = Code;
        ErrorText = std::move(Text);
        return false;
    };
    if (ErrorCode != 0)
        return false;
    if (AddressType == DEST_NONE && AddrSubType == DEST_NONE)
        return Fail(ErrUnexpectedStatus, std::string(TextUnexpectedStatus));
    // A fax job whose preparation failed (its account refused, its files
    // missing) has no fax server to send to either: the preparation says why.
    if (SpecialQueue && !FaxError.empty())
        return Fail(ErrFaxFiles, FaxError);
    if (ToList.empty() && CcList.empty() && BccList.empty())
        return Fail(ErrNoRecipient, std::string(TextNoRecipient));
    const bool IsSet = AddressType == DEST_SET || AddressType == DEST_MERGE;
    if (!IsSet && (AddressType == DEST_MAIL || Mail.AlsoAttach)) {
        try {
            ListMailDocuments(Files, ConPath);
        } catch (const KvError& E) {
            return Fail(E.Code(), E.Text());
        }
    }
    if (IsSet) {
        // The set's files are those of the folder the keep step stored into,
        // never of a folder a link put in its place leads to.
        try {
            static_cast<void>(TStorePlaces::Of(Context()).Open(AddressType, SetDirectory, false));
        } catch (const KvError& E) {
            return Fail(ErrStoreFolderRefused, E.Text());
        }
        Files.clear();
        ListFolderFiles(Files, SetDirectory);
    }
    // The job's own files never go out, whatever extensions it was given.
    std::erase_if(Files, [](const std::string& F) { return TJobFiles::IsOwnExtension(KvExtensionOf(F)); });
    if (Mail.MaxAttSize > 0)
        for (const auto& F : Files)
            if (GetFileSize(F) > int64_t{Mail.MaxAttSize} * 1024)
                return Fail(ErrAttachmentSize, fmt::format("{}{}{}", TextAttachmentExceeds, Mail.MaxAttSize,
                                                           TextAttachmentUnit));
    if (SpecialQueue) {
        const TStringList Fax = FaxFiles();
        for (const auto& F : Fax)
            if (!KvFileExists(F))
                return Fail(ErrFaxFiles, std::string(TextFaxFileMissing) + F);
        Files.insert(Files.begin(), Fax.begin(), Fax.end());
    }
    return true;
}

bool TJdescSmtp::DeleteSetFolder() {
    if (AddressType != DEST_SET && AddressType != DEST_MERGE)
        return false;
    try {
        TJdescKeep::CheckStoreFolder(TStorePlaces::Of(Context()), AddressType, SetDirectory);
    } catch (const KvError&) {
        return false;
    }
    // The files go through the folder as the keep step reached it: a set
    // folder replaced by a link meanwhile is left alone, and so is what the
    // link points at.
    try {
        const KvStoreFolder Set = TStorePlaces::Of(Context()).Open(AddressType, SetDirectory, false);
        for (const std::string& Name : Set.ListFiles())
            static_cast<void>(Set.Delete(Name));
    } catch (const KvError&) {
        return false;
    }
    std::error_code Ec;
    std::filesystem::remove(SetDirectory, Ec);
    return !Ec;
}

bool TJdescSmtp::SetAttachments(const TStringList& Files) {
    OutputFiles = KvJoinLines(Files, "\r\n", KvEmptyLines::EndsLast);
    return true;
}

void TJdescSmtp::WriteSentResult() {
    TPinFile File = JobControlFile(ConPath);
    if (AddrSubType != DEST_MAIL || AddressType == DEST_SET || AddressType == DEST_MERGE || Mail.AlsoAttach)
        File.WriteText(SecSent, KeyAttached, OutputFiles, false);
    File.WriteText(SecSent, KeyToAddr, ToAddr, false);
    File.WriteString(SecSent, KeyExists, "1");
    // A recipient the server refused is named beside what the conversion warned of.
    WriteWarnings(File);
    SetJobState(StateDone);
    // The job message shows what the mail carried.
    const std::string Carried = OutputFiles;
    WriteCompletion(File);
    OutputFiles = Carried;
    File.UpdateFile();
    FinishMailedJob();
    ToAddr = LinesToCommaText(ToAddr);
    OutputFiles = LinesToCommaText(OutputFiles);
}

std::string TJdescSmtp::PrepareMessageId(std::string_view From) {
    if (!MessageId.empty())
        return MessageId;
    const size_t At = From.rfind('@');
    std::string Domain(At == std::string_view::npos ? std::string_view() : KvTrim(From.substr(At + 1)));
    while (!Domain.empty() && (Domain.back() == '>' || Domain.back() == ' '))
        Domain.pop_back();
    if (Domain.empty() || Domain.find_first_of("<>\"\r\n ") != std::string::npos)
        Domain = "korvel.invalid";
    std::random_device Random;
    const std::string Id = fmt::format("{}.{}.{:08x}@{}", JobName, FormatJobDate(JobDateNumeric, KvNow()),
                                       static_cast<uint32_t>(Random()), Domain);
    // Kept before the send, so that a send after a crash uses the same one.
    TPinFile File = JobControlFile(ConPath);
    File.WriteString(SecSent, KeyMessageId, Id);
    File.UpdateFile(KvWriteSync::Rename);
    MessageId = Id;
    return MessageId;
}

void TJdescSmtp::RecordMailed() {
    TPinFile File = JobControlFile(ConPath);
    File.WriteString(SecSent, KeyMailedId, MessageId);
    // The server has taken the mail: the mark is put in place at once, so
    // that the service killed from here on finds it and sends the mail no
    // second time, and then made durable, for a power loss as well. (Writing
    // it synced first held it back for as long as the disk took, on a busy
    // disk a good part of a second.)
    File.UpdateFile(KvWriteSync::Rename);
    MailedId = MessageId;
    try {
        KvSyncFile(ConPath);
        KvSyncFolder(KvFolderOf(ConPath));
    } catch (const KvError&) {
        File.UpdateFile(KvWriteSync::FileAndFolder);
    }
}

void TJdescSmtp::FinishMailedJob() {
    DeleteStreamFiles();
    if (!KeepAttachments)
        DeleteOutputFiles();
    if (!KeepSpoolData)
        KvDeleteFileQuietly(TJobFiles(ConPath).SpoolData());
    MoveToNextQueue(Context().Base().QueueFinal());
    CopyControlFile();
}

void TJdescSmtp::DeleteJobFiles() {
    DeleteOutputFiles();
    DeleteStreamFiles();
    DeleteWorkFiles();
}

std::optional<std::string> TJdescSmtp::FieldText(std::string_view Name) const {
    using S = TJdescSmtp;
    static const TJdescOwnField<S> Own[] = {
        {"MessageId", JdescAt<&S::MessageId>},
        {"MailedId", JdescAt<&S::MailedId>},
        {"IsReceivedJob", JdescAt<&S::IsReceivedJob>},
        {"ToList", JdescAt<&S::ToList>},
        {"CcList", JdescAt<&S::CcList>},
        {"BccList", JdescAt<&S::BccList>},
        {"FaxError", JdescAt<&S::FaxError>},
    };
    if (auto Text = JdescFieldText(*this, std::span<const TJdescOwnField<S>>(Own), Name))
        return Text;
    return TJdescWrite::FieldText(Name);
}

// The six job actions on the job's files: send and resume, hold, cancel,
// delete and reprint. Each runs while the description holds the job lock.

#include "jobs/JdescProp.h"

#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvExclusiveFile.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"

namespace {

// The lines up to the one named ENDLPDSECTION (none when it is missing),
// followed by the empty sections the later steps fill.
std::string ReprintControlText(std::string_view Text) {
    TStringList Lines = KvSplitLines(Text);
    size_t End = 0;
    for (size_t I = 0; I < Lines.size(); ++I) {
        const std::string_view Line = Lines[I];
        if (KvSameText(KvTrim(Line.substr(0, Line.find('='))), KeyEndLpdSection)) {
            End = I + 1;
            break;
        }
    }
    Lines.resize(End);
    for (const std::string_view Section : {SecAnalysis, SecWork, SecBurst, SecPage, SecStore, SecSent}) {
        Lines.emplace_back();
        Lines.push_back("[" + std::string(Section) + "]");
    }
    std::string Out;
    for (const auto& L : Lines)
        Out += L + "\r\n";
    return Out;
}

} // namespace

std::optional<std::string> TJdescProp::BookAddresses() const {
    const std::string_view JobCode = KvTrim(Code);
    const auto Ini = Context().CurrentIniDesc();
    if (JobCode.empty() || AddrBook == DestNoBook || !Ini)
        return std::nullopt;
    // The book is read with the rules the conversion looked the code up by.
    TAddresses Book(Markup, MarkupFolder, Ini->OtherCaseSensitive, Ini->UncKeepStr1, Ini->AlwDollSepr);
    Book.LoadList(AddrBook, JobCode);
    std::string Mail;
    if (Book.HasMail())
        Book.GetMail(Mail, DEST_NONE);
    return Mail;
}

bool TJdescProp::DoSend() {
    FActionResult = MoveToFolder(Context().Base().QueueMail());
    if (!FActionResult.Ok())
        return false;
    TPinFile File = JobControlFile(ConPath);
    const bool SentBefore = File.ReadBool(SecSent, KeyExists, false);
    // RESEND tells a later cancel that a mail of the job went out before
    // this send: only a mail really sent, now or at an earlier send, counts.
    const bool MailedBefore = SentBefore || File.ReadBool(SecSent, KeyResend, false);
    File.EraseSection(SecError);
    // Sent again on purpose: a new message, with an identity of its own.
    File.DeleteKey(SecSent, KeyMessageId);
    File.DeleteKey(SecSent, KeyMailedId);
    const bool Notify = StatCode.size() > 1 && StatCode[1] == StageNotify;
    if (Notify) {
        if (File.ReadInteger(SecSent, KeyAddrSubType, 0) == 0)
            File.WriteInteger(SecSent, KeyAddrSubType, DEST_MAIL);
    } else if (IsKeptJob()) {
        // A kept job is mailed with its documents, as a mail job is; where
        // it was kept stays in [STORE].
        File.WriteInteger(SecSent, KeyAddressType, DEST_MAIL);
        // A mail nobody gave texts says what was stored.
        if (KvTrim(EditSubject).empty() && KvTrim(EditBody).empty() && !KvTrim(SavedFiles).empty()) {
            const TStringList Stored = KvSplitLines(SavedFiles);
            const auto [Subject, Body] = TJdescKeep::StoredMailTexts(!NotifyUrl.empty(), true);
            EditSubject = ExpandTags(Subject, &Stored, false);
            EditBody = ExpandTags(Body, &Stored, false);
        }
    } else {
        if (File.ReadInteger(SecSent, KeyAddressType, 0) == 0)
            File.WriteInteger(SecSent, KeyAddressType, DEST_MAIL);
    }
    File.WriteText(SecSent, KeyToAddr, EditToAddr, false);
    SetJobState(Notify ? StatNotifyWaiting : StatMailWaiting, &File);
    // A mail sent before is sent whole again: the set and the attachment
    // list of the last sending are not its parts.
    if (SentBefore) {
        File.EraseSection(SecSets);
        File.WriteText(SecSent, KeyAttached, "", false);
    }
    File.WriteString(SecSent, KeyMailSubject, EditSubject);
    File.WriteText(SecSent, KeyMailBody, EditBody, true);
    File.WriteString(SecSent, KeyFromAddress, EditFrom);
    File.WriteString(SecSent, KeyMaxAttSize, "0");
    File.WriteString(SecSent, KeyResend, MailedBefore ? "1" : "0");
    File.DeleteKey(SecSent, KeyExists);
    File.UpdateFile();
    ToAddr = EditToAddr;
    Mail.Subject = EditSubject;
    Mail.Body = EditBody;
    Mail.From = EditFrom;
    return true;
}

bool TJdescProp::DoHold() {
    FActionResult = MoveToFolder(Context().Base().QueueHold());
    if (!FActionResult.Ok())
        return false;
    TPinFile File = JobControlFile(ConPath);
    SetJobState(StateHeld, &File);
    File.UpdateFile();
    return true;
}

bool TJdescProp::DoCancel() {
    if (!KeepAttachments)
        DeleteOutputFiles();
    DeleteStreamFiles();
    KvDeleteFileQuietly(LxPath);
    FActionResult = MoveToFolder(Context().Base().QueueFinal());
    if (!FActionResult.Ok())
        return false;
    TPinFile File = JobControlFile(ConPath);
    SetJobState(MailSent ? StateDone : StateCancelled, &File);
    File.UpdateFile();
    return true;
}

bool TJdescProp::DoDelete() {
    TStringList Files, Work;
    ListOutputFiles(Files, ConPath);
    ListWorkFiles(Work, ConPath);
    Files.insert(Files.end(), Work.begin(), Work.end());
    // Every file is tried; one that stays makes the action fail.
    bool AllGone = true;
    for (const auto& Path : Files) {
        try {
            KvDeleteFile(Path);
        } catch (const KvError& E) {
            AllGone = false;
            FActionResult = KvSysResult::Failed(E.Errno());
        }
    }
    if (AllGone)
        KvDeleteFileQuietly(LxPath);
    return AllGone;
}

bool TJdescProp::DoReprint(std::string_view NewJob) {
    const KvDateTime Now = KvNow();
    const TJobFiles New(Context().Base().QueueLpd(), NewJob);
    const std::string TmpPath = New.ControlData();
    const std::string NewCon = New.Control();
    const std::string NewLpr = New.SpoolData();
    try {
        const auto Text = KvReadJobFile(ConPath);
        if (!Text)
            return false;
        TPinFile File = TPinFile::FromText(ReprintControlText(*Text), TmpPath);
        File.WriteString(SecLpd, KeyDateL, FormatJobDate(JobDateLong, Now));
        File.WriteString(SecLpd, KeyDateN, FormatJobDate(JobDateNumeric, Now));
        File.WriteString(SecLpd, KeyDateS, FormatJobDate(JobDateShort, Now));
        WriteJobState(File, StatConvWaiting);
        // A new job, with an identity of its own.
        File.WriteString(SecWork, KeyJobId, NewJobIdentity());
        File.UpdateFile();
    } catch (const KvError& E) {
        FActionResult = KvSysResult::Failed(E.Errno());
        KvDeleteFileQuietly(TmpPath);
        return false;
    }
    // A new job without its spool data would fail in the conversion: a
    // failed copy ends the reprint before the control file appears.
    try {
        KvCopyJobFile(TJobFiles(ConPath).SpoolData(), NewLpr, true);
    } catch (const KvError& E) {
        FActionResult = KvSysResult::Failed(E.Errno());
        KvDeleteFileQuietly(TmpPath);
        return false;
    }
    KvIgnoreFailure("the time of the copy is a courtesy; the reprint needs only its bytes", [&] {
        // The copy carries the time of the reprint, like data just received.
        if (auto Copy = KvExclusiveFile::TryOpen(NewLpr)) {
            const std::string First = Copy->ReadAt(0, 1);
            if (!First.empty())
                Copy->WriteAt(0, First);
        }
    });
    try {
        KvMoveFile(TmpPath, NewCon);
    } catch (const KvError& E) {
        FActionResult = KvSysResult::Failed(E.Errno());
        KvDeleteFileQuietly(TmpPath);
        return false;
    }
    return true;
}

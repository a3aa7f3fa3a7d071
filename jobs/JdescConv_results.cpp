// The last work of the conversion step on a job it converted: which outputs
// the job delivers and their sizes, the document, security and delivery
// settings as they stand after every layer, the status code, and the move
// to Queue/Work, Queue/Mail, Queue/Hold or Queue/Final.

#include "jobs/JdescConv.h"

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/TextLines.h"

namespace {

// [PAGE] FILE and SIZE hold at most this many lines.
constexpr size_t MaxOutputLines = 99;

} // namespace

void TJdescConv::WriteConversionResults(bool WasBurstNow) {
    // From here to the move, only this description changes the job's files.
    const TFileCensus Census(*this);
    const bool Delivers = !(WasBurstNow && SkipAfterBurst) && MacroNumber <= 0;

    // A folder that would leave its place fails the job before anything is
    // written or moved, so nothing outside the base folder is touched later.
    try {
        TJdescKeep::CheckUserLogPath(UserLogName);
    } catch (const KvError&) {
        UserLogName.clear();
        throw;
    }
    if (Delivers && IsStoreKind(AddressType))
        TJdescKeep::ResolveStorePath(TStorePlaces::Of(Context()), AddressType, DefaultAddress);

    TStringList Names, Sizes;
    ListAttachments(Names, ConPath);
    if (Names.size() > MaxOutputLines)
        Names.resize(MaxOutputLines);
    for (auto& Name : Names) {
        Sizes.push_back(fmt::format("{}", JobFileSize(Name)));
        Name = KvFileNameOf(Name);
    }
    OutputFiles = KvJoinLines(Names, "\r\n", KvEmptyLines::EndsLast);

    TPinFile File = ReadControlFile();
    WritePageSection(File);
    File.WriteLines(Names, SecPage, KeyFile, false);
    File.WriteLines(Sizes, SecPage, KeySize, false);
    if (!Encrypt.Master.empty() || !Encrypt.User.empty() || IsSignRequested())
        WriteSecuritySection(File);

    if (!Delivers) {
        File.EraseSection(SecEncrypt);
        File.EraseSection(SecBurst);
        File.EraseSection(SecStore);
        File.EraseSection(SecSent);
        if (WasBurstNow)
            File.WriteBool(SecBurst, KeyWasBurst, true);
        if (MacroNumber > 0 && !MacroFile.empty()) {
            File.WriteString(SecStore, KeyMain, KvFolderOf(MacroFile));
            File.WriteLines(TStringList{KvFileNameOf(MacroFile)}, SecStore, KeySaved, false);
            File.WriteString(SecStore, KeyDate, FormatJobDate(JobDateShort, KvNow()));
            File.WriteString(SecStore, KeyExists, "1");
        }
        AddressType = DEST_NONE;
        AddrSubType = DEST_NONE;
        SetJobState(StatConvDone);
    } else if (IsStoreKind(AddressType)) {
        NotifyUrl = ExpandTags(NotifyUrl, nullptr, true);
        WriteStoreOptions(File, DefaultAddress, AddressType);
        // The store folder is the destination text again: a job finished
        // once more has it resolved anew when it is kept ([STORE] SAVED
        // still names its own earlier copies).
        File.DeleteKey(SecStore, KeyExists);
        File.WriteInteger(SecSent, KeyAddressType, AddressType);
        File.WriteString(SecSent, KeyFromAddress, Mail.From);
        File.WriteInteger(SecSent, KeyAddrSubType, AddrSubType);
        File.WriteText(SecSent, KeyToAddr, NotifyAddress, false);
        File.WriteInteger(SecSent, KeyBcc, Mail.Bcc ? 1 : 0);
        File.WriteInteger(SecSent, KeyReceipt, Mail.Receipt ? 1 : 0);
        File.WriteInteger(SecSent, KeyQuoteType, Mail.QuoteType);
        File.WriteInteger(SecSent, KeyMaxAttSize, Mail.MaxAttSize);
        File.WriteBool(SecSent, KeyHold, Mail.Hold);
        File.WriteBool(SecSent, KeyAlsoAttach, Mail.AlsoAttach);
        // The keep step expands the subject with the names it stored.
        File.WriteString(SecSent, KeyMailSubject, Mail.Subject);
        File.WriteText(SecSent, KeyMailBody, Mail.Body, true);
        SetJobState(StatKeepWaiting);
        if (AddrSubType == DEST_MAIL)
            SetJobState(Mail.Hold ? StatNotifyHeld : StatNotifyWaiting);
    } else if (AddressType == DEST_MAIL || AddressType == DEST_NONE) {
        NotifyUrl = ExpandTags(NotifyUrl, nullptr, true);
        // A held job without destination waits as a mail without recipients.
        if (AddressType == DEST_NONE && Mail.Hold && (HoldNoDestination || HeldForCode))
            AddressType = DEST_MAIL;
        File.WriteString(SecSent, KeyFromAddress, Mail.From);
        File.WriteInteger(SecSent, KeyAddressType, AddressType);
        File.WriteText(SecSent, KeyToAddr, DefaultAddress, false);
        File.WriteInteger(SecSent, KeyBcc, Mail.Bcc ? 1 : 0);
        File.WriteInteger(SecSent, KeyReceipt, Mail.Receipt ? 1 : 0);
        File.WriteInteger(SecSent, KeyQuoteType, Mail.QuoteType);
        File.WriteInteger(SecSent, KeyMaxAttSize, Mail.MaxAttSize);
        File.WriteBool(SecSent, KeyHold, Mail.Hold);
        ReadPageSection(File);

        // The mail texts name the attachments as the mail will carry them.
        TStringList Attached = KvSplitLines(OutputFiles);
        if (!DocName.empty()) {
            if (CreateZip)
                Attached.assign(1, DocName + std::string(TJobFiles::ExtZip));
            for (auto& Name : Attached)
                Name = DocName + KvExtensionOf(Name);
        }
        Mail.Subject = ExpandTags(Mail.Subject, &Attached, false);
        Mail.Body = ExpandTags(Mail.Body, &Attached, false);
        File.WriteString(SecSent, KeyMailSubject, Mail.Subject);
        File.WriteText(SecSent, KeyMailBody, Mail.Body, true);
        SetJobState(StatConvDone);
        if (AddressType == DEST_MAIL)
            SetJobState(Mail.Hold ? StatMailHeld : StatMailWaiting);
    }
    if (StatCode == StatConvWaiting)
        SetJobState(StatConvDone);

    WriteCompletion(File);
    WriteWarnings(File);
    File.WriteInteger(SecWork, KeyDebug, DebugResultsWritten);
    File.DeleteKey(SecWork, KeyConvStarts);
    UpdateControlFile(File, KvWriteSync::File);
    FStartNoted = false;
    NoteControlFileWritten();
    DropRecoveryData();
    MoveToNextQueue();
    OutputFiles = LinesToCommaText(OutputFiles);
}

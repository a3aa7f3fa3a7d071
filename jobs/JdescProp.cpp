// Loading a job for its actions and the properties dialog, the job-action
// texts and the checks that come before an action.

#include "jobs/JdescProp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvExclusiveFile.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/Addresses.h"
#include "settings/IniDesc.h"
#include "settings/ResLoader.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

// One allow list per command number, so IsJobActionAllowed refuses any command below 0 or from 8
// on unless it is one of the three always-allowed commands.
constexpr int AllowListCount = 8;
constexpr int StatusEntryCount = 23;
constexpr int MessageCount = 20;
constexpr int ActionNameCount = 7;

// The process-wide texts, read on the window thread; the mutex only keeps
// a tool or test that loads them on another thread safe.
struct TJobActionTexts {
    // Guards all five tables; Entry and StatusExplanation take it for each read, and
    // LoadJobActionTexts and FreeJobActionTexts take it for the whole refill or clear.
    std::mutex Guard;
    std::vector<std::string> AllowLists, StatusCodes, StatusExplanations, Messages, ActionNames;

    // Under Guard.
    void Clear() {
        AllowLists.clear();
        StatusCodes.clear();
        StatusExplanations.clear();
        Messages.clear();
        ActionNames.clear();
    }
};

// A function-local static, so the tables are built on the first call from any thread.
TJobActionTexts& Texts() {
    static TJobActionTexts Tables;
    return Tables;
}

// A table entry, or the text's number when the table was not loaded.
std::string Entry(const std::vector<std::string>& Table, size_t Index, int Number) {
    // When the table is shorter than Index, as after FreeJobActionTexts or before any load, the
    // resource number is returned as text. For example, action 2 with no names loaded gives the
    // decimal value of JobActionNameText + 2.
    std::lock_guard<std::mutex> Lock(Texts().Guard);
    if (Index < Table.size())
        return Table[Index];
    return std::to_string(Number);
}

// The key is everything before the first '='; a line without one is its own key, so "EEM=x" gives
// "EEM" and "Run" gives "Run".
std::string KeyOf(std::string_view Line) { return std::string(Line.substr(0, Line.find('='))); }

} // namespace

// Clears first so that a second load replaces the texts instead of appending to them, which keeps
// each vector's index equal to its resource offset.
void LoadJobActionTexts(TResLoader& Loader) {
    auto& T = Texts();
    std::lock_guard<std::mutex> Lock(T.Guard);
    T.Clear();
    for (int I = 0; I < AllowListCount; ++I)
        T.AllowLists.push_back(Loader.GetText(JobAllowListText + I));
    for (int I = 0; I < StatusEntryCount; ++I) {
        T.StatusCodes.push_back(Loader.GetText(JobStatusCodeText + 3 * I));
        T.StatusExplanations.push_back(Loader.GetText(JobStatusExplainText + 3 * I));
    }
    for (int I = 0; I < MessageCount; ++I)
        T.Messages.push_back(Loader.GetText(JobMessageText + I));
    for (int I = 0; I < ActionNameCount; ++I)
        T.ActionNames.push_back(Loader.GetText(JobActionNameText + I));
}

// Afterwards every lookup falls back to resource numbers (see Entry).
void FreeJobActionTexts() {
    auto& T = Texts();
    std::lock_guard<std::mutex> Lock(T.Guard);
    T.Clear();
}

// Messages, attributes and history are allowed in every status. For the other commands, the
// command's list names status codes. For delete it names the codes where deletion is refused, and
// JobCmdFiles is allowed whatever its list says. Codes are compared whole after trimming, so
// status "1M" against the list "21,M0" checks "21" and "M0" and finds no match.
bool IsJobActionAllowed(std::string_view StatusCode, int Command) {
    if (Command == JobCmdMessage || Command == JobCmdAttributes || Command == JobCmdHistory)
        return true;
    if (Command < 0 || Command >= AllowListCount)
        return false;
    // The lists name whole codes: "1M" must not be found inside "21,M0".
    const std::string List =
        Entry(Texts().AllowLists, static_cast<size_t>(Command), JobAllowListText + Command);
    const TStringList Codes = ParseCommaList(List);
    const bool Named = std::any_of(Codes.begin(), Codes.end(),
                                   [&](const std::string& C) { return KvTrim(C) == KvTrim(StatusCode); });
    // For delete the list works the other way: a named status blocks it.
    if (Command == JobCmdDelete)
        return !Named;
    return Named || Command == JobCmdFiles;
}

// "%1" to "%9" take the insert with that number, and a missing insert becomes nothing. "%%"
// becomes one '%'. A '%' before any other character, or at the very end, is copied as it is. For
// example, "Job %1 at 100%%" with {"A"} gives "Job A at 100%", while "%0" stays "%0".
std::string FormatMessageInserts(std::string_view Text, const std::vector<std::string>& Inserts) {
    std::string Out;
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (C != '%' || I + 1 >= Text.size()) {
            Out += C;
            continue;
        }
        const char N = Text[I + 1];
        if (N == '%') {
            Out += '%';
            ++I;
        } else if (N >= '1' && N <= '9') {
            const size_t Index = static_cast<size_t>(N - '1');
            if (Index < Inserts.size())
                Out += Inserts[Index];
            ++I;
        } else {
            Out += C;
        }
    }
    return Out;
}

TJdescProp::TJdescProp(TEngineContext& Context, std::string ConPath, int Command, TJobActionHost Host)
    : TJdescWrite(Context, std::move(ConPath)), Command(Command), FHost(std::move(Host)) {}

// When Load fails, the description is discarded on return and only its fault, ErrGeneral and the
// message Load set reach the caller.
TDescribed<TJdescProp> TJdescProp::Describe(TEngineContext& Context, std::string ConPath, int Command,
                                            TJobActionHost Host) {
    std::unique_ptr<TJdescProp> Job(new TJdescProp(Context, std::move(ConPath), Command, std::move(Host)));
    if (const auto Fault = Job->Load())
        return TDescribed<TJdescProp>(*Fault, ErrGeneral, Job->Message);
    return TDescribed<TJdescProp>(std::move(Job));
}

TJdescProp::~TJdescProp() = default;

// Rejects a name that is not a control file name and any path with a parent-level step. It then
// accepts only a folder equal, without its final separator, to one of the five queue folders, so a
// path into a subfolder of a queue is refused too.
bool TJdescProp::IsQueueControlFile() const {
    // Paths come from the service and the job database: only a job's own
    // control file in one of the queue folders may be acted on.
    const std::string Name = KvFileNameOf(ConPath);
    if (!IsControlFileName(Name) || KvHasParentLevel(ConPath))
        return false;
    const std::string Folder = KvFolderOf(ConPath);
    const KvBaseFolder& Base = Context().Base();
    for (const std::string& Queue :
         {Base.QueueLpd(), Base.QueueWork(), Base.QueueMail(), Base.QueueHold(), Base.QueueFinal()})
        if (KvWithoutFinalSeparator(Folder) == Queue)
            return true;
    return false;
}

// The order matters. The path is checked before any file is touched. A missing control file stops
// every action but delete, which may still remove the rest of a job. The lock is taken before the
// control file is read.
std::optional<TDescribeFault> TJdescProp::Load() {
    if (!IsQueueControlFile()) {
        SetMessage(MsgNotAJob, {ConPath});
        return TDescribeFault::Unreadable;
    }
    if (!KvFileExists(ConPath) && Command != JobCmdDelete) {
        SetMessage(MsgNoControlFile, {JobName});
        return TDescribeFault::NoControlData;
    }
    // Cleared so that the errno read after Build is Build's own: EACCES means the lock was denied,
    // and any other value is reported as a failed lock.
    errno = 0;
    Build();
    const int LockError = errno;
    if (!Locked) {
        SetMessage(LockError == EACCES ? MsgLockDenied : MsgLockFailed, {JobName});
        return TDescribeFault::InUse;
    }
    LxPath = TJobFiles(KvFolderOf(ConPath), ReportJobName(JobName)).Control();
    std::optional<TPinFile> Read;
    try {
        // On refusal the lock taken by Build is released before returning, so a refused job is not
        // left locked.
        Read.emplace(JobControlFile(ConPath));
    } catch (const KvRefusedFile& Refusal) {
        // No action touches a job whose control file is not its own.
        Message = Refusal.Text();
        Unlock();
        return TDescribeFault::Refused;
    }
    const TPinFile& File = *Read;
    ReadAll(File);
    ReadDocSection(File);
    ReadPropFields(File);
    // A raw-port job shows "*JetDirect" as its stream type in place of whatever was read.
    if (JetDirect)
        StreamType = "*JetDirect";
    // The dialog edits these copies; To, subject, body and sender as read stay as they were.
    EditToAddr = ToAddr;
    EditSubject = Mail.Subject;
    EditBody = Mail.Body;
    EditFrom = Mail.From;
    return std::nullopt;
}

void TJdescProp::ReadPropFields(const TPinFile& File) {
    SavedFiles = File.ReadText(SecStore, KeySaved, false);
    KeepDisplay = StoreMain;
    // Replaces the base folder and the one character after it with a mark. For example, with a
    // keep folder "C:\K" and StoreMain "C:\K\Sales", Rest is "\Sales", its first character is
    // dropped, and the result is "*KEEP*Sales". A folder outside the base is left as it is.
    const auto CutPrefix = [&](const std::string& Prefix, std::string_view Mark) {
        if (KeepDisplay.compare(0, Prefix.size(), Prefix) != 0)
            return;
        std::string Rest = KeepDisplay.substr(Prefix.size());
        if (!Rest.empty())
            Rest.erase(0, 1);
        KeepDisplay = std::string(Mark) + Rest;
    };
    if (StoreType == DEST_KEEP)
        CutPrefix(Context().Base().Keep(), "*KEEP*");
    else if (StoreType == DEST_SET)
        CutPrefix(Context().Base().QueueHold(), "*SET*");
    else if (StoreType == DEST_MERGE)
        CutPrefix(Context().Base().QueueHold(), "*MERGE*");
    // The folder is a path: shown as a text.
    KeepDisplay = KvTextOfFs(KeepDisplay);
    // With nothing saved, no folder is shown at all.
    if (SavedFiles.empty())
        KeepDisplay.clear();

    TStringList Attached;
    File.ReadLines(Attached, SecSent, KeyAttached, false);
    AttachedFiles = KvJoinLines(Attached, "\r\n");
    TStringList Sets;
    File.ReadLines(Sets, SecSets, KeyJob, false);
    // For a merged set that has attachments, but fewer than it has set lines, the set's PDF lines
    // are replaced by the single merged document "<job> <doc>.pdf".
    if (AddressType == DEST_MERGE && !Attached.empty() && Attached.size() < Sets.size()) {
        std::erase_if(Sets,
                      [](const std::string& L) { return KvLower(KvExtensionOf(L)) == TJobFiles::ExtPdf; });
        Sets.push_back(JobName + " " + DocName + std::string(TJobFiles::ExtPdf));
    }
    SetFiles =
        AddressType == DEST_SET || AddressType == DEST_MERGE ? KvJoinLines(Sets, "\r\n") : std::string();

    // Keeps only the lines whose key is three characters starting with 'E' or 'e' and that have
    // text after the key. Sorting makes the display order independent of the order in the file.
    TStringList Tags;
    for (const auto& Line : File.ReadSectionValues(SecLpd)) {
        const std::string Key = KeyOf(Line);
        if (Key.size() == 3 && (Key[0] == 'E' || Key[0] == 'e') && Line.size() > Key.size())
            Tags.push_back(Line);
    }
    std::sort(Tags.begin(), Tags.end());
    TagsText = KvJoinLines(Tags, "\r\n");

    // Skips lines without '=', the Run key, and keys that contain the Print key name and are at
    // most seven characters long. Keys are shown lowercased, with the rest of the line unchanged.
    TStringList ScriptKeys;
    for (const auto& Line : File.ReadSectionValues(SecLua)) {
        const std::string Key = KeyOf(Line);
        const std::string Name = KvUpper(Key);
        if (Line.size() == Key.size() || Name == KeyRun ||
            (Name.find(KeyPrint) != std::string::npos && Name.size() <= 7))
            continue;
        ScriptKeys.push_back(KvLower(Key) + Line.substr(Key.size()));
    }
    ScriptKeysText = KvJoinLines(ScriptKeys, "\r\n");

    // Either a sent mail or a resend counts; only then are the addresses read and joined with ';'.
    MailSent = File.ReadBool(SecSent, KeyExists, false) || File.ReadBool(SecSent, KeyResend, false);
    if (MailSent) {
        TStringList To;
        File.ReadLines(To, SecSent, KeyToAddr, false);
        MailedTo = KvJoinLines(To, ";");
    }
    ScriptPrintText = File.ReadText(SecLua, KeyPrint, false);
    CompletedDate = File.ReadString(SecWork, KeyCompleted, "");
    RejectMark = File.ReadBool(SecWork, KeyRejectMark, false);
    DefaultCode = File.ReadString(SecWork, KeyDestDeft, "");

    // An error takes precedence over a warning, and with neither the description is left as it
    // was. The error text field holds only the first TXT line, while the description joins all of
    // them.
    ErrorCode = File.ReadInteger(SecError, KeyCode, 0);
    TStringList Txt;
    File.ReadLines(Txt, SecError, KeyTxt, false);
    ErrorText = Txt.empty() ? std::string() : Txt.front();
    if (ErrorCode != 0)
        ErrorDescription = File.ReadString(SecError, KeyType, "") + " (" + std::to_string(ErrorCode) + ") " +
                           KvJoinLines(Txt, "\r\n");
    else if (WarningCode != 0)
        ErrorDescription = "Warning (" + std::to_string(WarningCode) + ") " + WarningText;
}

// Holds Guard itself rather than calling Entry, because Entry would lock the same non-recursive
// mutex again. An unknown code gets the second explanation, or, when no texts are loaded, the
// resource number that explanation would have.
std::string TJdescProp::StatusExplanation(std::string_view Code) const {
    auto& T = Texts();
    std::lock_guard<std::mutex> Lock(T.Guard);
    for (size_t I = 0; I < T.StatusCodes.size() && I < T.StatusExplanations.size(); ++I)
        if (KvSameText(T.StatusCodes[I], Code))
            return T.StatusExplanations[I];
    if (T.StatusExplanations.size() > 1)
        return T.StatusExplanations[1];
    return std::to_string(JobStatusExplainText + 3);
}

// An index out of range, negative included, gives an empty value rather than failing.
std::string TJdescProp::ExtractValue(int Index) const {
    if (Index < 0 || static_cast<size_t>(Index) >= ExtractedFields.size())
        return {};
    return ExtractedFields[static_cast<size_t>(Index)];
}

// With no inserts the format is used as it is, so a "%%" in it is not reduced to one '%'.
void TJdescProp::SetMessage(int Index, const std::vector<std::string>& Inserts) {
    const std::string Format = Entry(Texts().Messages, static_cast<size_t>(Index), JobMessageText + Index);
    Message = Inserts.empty() ? Format : FormatMessageInserts(Format, Inserts);
}

// Overwrites any earlier message and then appends the number in parentheses and the system's text
// for it on a new line.
void TJdescProp::SetSystemMessage(int Index, int Errno) {
    SetMessage(Index);
    Message += "(" + std::to_string(Errno) + ")\r\n" + KvErrnoText(Errno);
}

std::string TJdescProp::ActionName() const {
    return Entry(Texts().ActionNames, static_cast<size_t>(Command), JobActionNameText + Command);
}

// The second character of the status code is the stage; a code shorter than two characters is
// never a kept job.
bool TJdescProp::IsKeptJob() const { return StatCode.size() > 1 && StatCode[1] == StageKeep; }

bool TJdescProp::CheckDocuments() {
    // The mail carries the job's own documents, as the send makes it: a
    // kept job's always; a notification's where they go with it; any other
    // mail's unless it sends the files of a set.
    const bool IsSet = AddressType == DEST_SET || AddressType == DEST_MERGE;
    const bool Notify = StatCode.size() > 1 && StatCode[1] == StageNotify;
    // For a notification the documents go only when the mail also attaches them and the job is not
    // a set; otherwise they go for every job that is not a set.
    const bool Carries = IsKeptJob() || (Notify ? Mail.AlsoAttach && !IsSet : !IsSet);
    if (!Carries)
        return true;
    TStringList Documents;
    // A kept job must have attachments listed before its mail documents are checked.
    if (IsKeptJob() && !ListAttachments(Documents, ConPath)) {
        SetMessage(MsgNoDocuments, {ActionName(), JobName});
        return false;
    }
    try {
        ListMailDocuments(Documents, ConPath);
    } catch (const KvError& E) {
        SetMessage(MsgDocumentRefused, {ActionName(), E.Text()});
        return false;
    }
    return true;
}

bool TJdescProp::CheckMailAddresses() {
    if (KvSplitLines(EditToAddr).empty()) {
        SetMessage(MsgNoAddress);
        return false;
    }
    if (KvTrim(EditFrom).empty()) {
        SetMessage(MsgNoReplyAddress);
        return false;
    }
    return true;
}

// Next is called once on each path that reaches it; with a later answer it is not called at all
// when the run has ended. The name is trimmed only for the check here, and FNewJob keeps it as
// given until DoReprint trims it.
void TJdescProp::GetNewJobName(std::function<void(bool Checked)> Next) {
    if (!FHost.AllowReprint || !FHost.AllowReprint(*this)) {
        SetMessage(MsgReprintRefused, {JobName});
        Next(false);
        return;
    }
    const std::string SpoolData = TJobFiles(ConPath).SpoolData();
    if (!KvFileExists(SpoolData)) {
        SetMessage(MsgNoSpoolData, {SpoolData});
        Next(false);
        return;
    }
    auto Named = [this, Next = std::move(Next)](const std::optional<std::string>& Name) {
        // The name becomes a file name in Queue/Lpd: only a job name will do.
        if (!Name || !IsReceivedJobName(KvTrim(*Name))) {
            SetMessage(MsgNoNewJob, {JobName});
            Next(false);
            return;
        }
        FNewJob = *Name;
        Next(true);
    };
    if (FHost.NewJobNameLater) {
        // Holds FRun only weakly, so an answer that arrives after the run was reset or replaced by
        // a new one is ignored.
        FHost.NewJobNameLater(*this, [Run = std::weak_ptr<const char>(FRun),
                                      Named = std::move(Named)](std::optional<std::string> Name) {
            if (!Run.expired())
                Named(Name);
        });
        return;
    }
    // A host with neither callback gives no name, which ends in MsgNoNewJob.
    Named(FHost.NewJobName ? FHost.NewJobName(*this) : std::nullopt);
}

// An empty result means the current settings are usable; otherwise it is the reason shown to the
// user, trimmed.
std::string TJdescProp::SettingsProblem() const {
    const auto Ini = Context().CurrentIniDesc();
    if (!Ini)
        return "No settings file was read.";
    if (!Ini->Valid)
        return std::string(KvTrim(Ini->ErrorText));
    return {};
}

// A document counts as held only when it cannot be opened exclusively and still exists, so a file
// that vanished in between does not block the action. Any failure of the check itself counts as
// not held.
bool TJdescProp::FilesNotInUse() const {
    TStringList Files;
    ListOutputFiles(Files, ConPath);
    // A document is in use while another program holds its lock; one we
    // may only read (a kept, write-protected copy) is not.
    for (const auto& Path : Files) {
        bool Held = false;
        KvIgnoreFailure("a document that cannot be opened at all is not held by a program",
                        [&] { Held = !KvExclusiveFile::TryOpen(Path) && KvFileExists(Path); });
        if (Held)
            return false;
    }
    return true;
}

// If the host answers within the call, that answer is returned. Otherwise FRun is reset, so a
// later answer finds its weak pointer expired, and the action is reported as failed.
bool TJdescProp::Execute() {
    std::optional<bool> Outcome;
    Execute([&Outcome](bool Ok) { Outcome = Ok; });
    if (Outcome)
        return *Outcome;
    // The host's answer is not waited for.
    FRun.reset();
    SetMessage(MsgActionFailed, {ActionName()});
    return false;
}

void TJdescProp::Execute(std::function<void(bool Ok)> Done) {
    // Commands outside the range from send to reprint do nothing here and count as done.
    if (Command < JobCmdSend || Command > JobCmdReprint) {
        Done(true);
        return;
    }
    // Without usable settings the job's file extensions are unknown: an
    // action would move or delete a part of the job and leave the rest.
    if (const std::string Why = SettingsProblem(); !Why.empty()) {
        SetMessage(MsgSettingsInvalid, {ActionName(), Why});
        Done(false);
        return;
    }
    if (!IsJobActionAllowed(StatCode, Command)) {
        SetMessage(MsgNotAllowed, {ActionName(), StatusExplanation(StatCode)});
        Done(false);
        return;
    }
    // A new run: answers still due to an earlier one are dropped.
    FRun = std::make_shared<const char>();
    if (Command == JobCmdReprint) {
        GetNewJobName([this, Done = std::move(Done)](bool Checked) mutable {
            ExecuteChecked(Checked, std::move(Done));
        });
        return;
    }
    // Send and resume need addresses first, then documents; the other actions need no check.
    const bool Checked =
        Command == JobCmdSend || Command == JobCmdResume ? CheckMailAddresses() && CheckDocuments() : true;
    ExecuteChecked(Checked, std::move(Done));
}

void TJdescProp::ExecuteChecked(bool Checked, std::function<void(bool Ok)> Done) {
    // The host is asked to allow the action even when a check failed. A failed check then ends the
    // action with the message that check set.
    if (Checked && !FilesNotInUse()) {
        SetMessage(MsgFilesInUse, {ActionName()});
        Done(false);
        return;
    }
    if (FHost.AllowAction && !FHost.AllowAction(*this)) {
        SetMessage(MsgActionRefused, {ActionName()});
        Done(false);
        return;
    }
    if (!Checked) {
        Done(false);
        return;
    }

    // Cleared so that a system error left by an earlier action is not reported for this one.
    FActionResult = {};
    bool Acted = false;
    switch (Command) {
    case JobCmdSend:
    case JobCmdResume: Acted = DoSend(); break;
    case JobCmdHold: Acted = DoHold(); break;
    case JobCmdCancel: Acted = DoCancel(); break;
    case JobCmdDelete: Acted = DoDelete(); break;
    case JobCmdReprint: Acted = DoReprint(KvTrim(FNewJob)); break;
    default: break;
    }
    if (!Acted) {
        SetMessage(MsgActionFailed, {ActionName()});
        // When the action recorded a system error, its text replaces the general failure message,
        // because SetSystemMessage rewrites the message from the start.
        if (!FActionResult.Ok())
            SetSystemMessage(MsgSystemError, FActionResult.Errno());
        Done(false);
        return;
    }
    // A job sent again is mailed as new: its earlier error is gone.
    if (Command == JobCmdSend || Command == JobCmdResume)
        ErrorCode = 0;
    TellHost(std::move(Done));
}

// Without CommandDone or CommandDoneLater the host is taken to accept. A refusal keeps the action
// done but sets MsgHostRefused before Done is called.
void TJdescProp::TellHost(std::function<void(bool Ok)> Done) {
    // Done comes last wherever it is called: it may end this description.
    auto Taken = [this, Done = std::move(Done)](bool Ok) {
        if (!Ok)
            SetMessage(MsgHostRefused, {ActionName()});
        Done(Ok);
    };
    if (FHost.CommandDoneLater) {
        FHost.CommandDoneLater(*this, BuildDbRecord(),
                               [Run = std::weak_ptr<const char>(FRun), Taken = std::move(Taken)](bool Ok) {
                                   if (!Run.expired())
                                       Taken(Ok);
                               });
        return;
    }
    Taken(!FHost.CommandDone || FHost.CommandDone(*this, BuildDbRecord()));
}

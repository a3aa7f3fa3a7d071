#pragma once
// TJdescProp: one user action on one queued or finished job, done by a
// client program itself on the job's files.
//
// A monitor or the interactive program describes one job for one action
// code (JobCmd*) with Describe, giving the host's answers (TJobActionHost).
// The description takes the job's lock for its whole life, reads everything
// the job properties dialog shows, lets the dialog edit the mail fields
// (EditToAddr, EditSubject, EditBody, EditFrom) and then, in Execute, edits
// the control file and moves, copies or deletes the job's files between
// Queue/Lpd, Work, Mail, Hold and Final. It never asks the service or the
// engine to act: it tells its host afterwards (CommandDone), which stores
// the changed job database record and wakes the engine.
//
// The process-wide texts (allow lists, status explanations, messages and
// action names) come from LoadJobActionTexts; without them every text reads
// as its number. Threads: the window thread only (the tools: their one
// thread). Bad input: a control file outside the base folder's queue
// folders or not named like a job, and a new job name that is not "LP" and
// six digits, are refused before any file is touched; a job that cannot be
// described comes back undescribed with the text of why, and every failure
// of Execute leaves its text in Message.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JdescWrite.h"

class TResLoader;

// Action codes: the tags of the job popup items. 0 opens the job's document;
// 7 to 10 only open the properties dialog on their page.
inline constexpr int JobCmdOpen = 0;
inline constexpr int JobCmdSend = 1;
inline constexpr int JobCmdResume = 2;
inline constexpr int JobCmdHold = 3;
inline constexpr int JobCmdCancel = 4;
inline constexpr int JobCmdDelete = 5;
inline constexpr int JobCmdReprint = 6;
inline constexpr int JobCmdFiles = 7;
inline constexpr int JobCmdMessage = 8;
inline constexpr int JobCmdAttributes = 9;
inline constexpr int JobCmdHistory = 10;

// Numbered texts of the job actions.
inline constexpr int JobAllowListText = 23101;     // + action code 0..7
inline constexpr int JobStatusCodeText = 23200;    // + 3i
inline constexpr int JobStatusExplainText = 23202; // + 3i
inline constexpr int JobMessageText = 23300;       // + message index 0..19
inline constexpr int JobActionNameText = 23400;    // + action code 0..6

// Message indexes (text 23300 + index).
inline constexpr int MsgFilesInUse = 0;
inline constexpr int MsgNoAddress = 1;
inline constexpr int MsgReprintRefused = 2;
inline constexpr int MsgActionRefused = 4;
inline constexpr int MsgNoSpoolData = 6;
inline constexpr int MsgNoNewJob = 7;
inline constexpr int MsgNotAllowed = 8;
inline constexpr int MsgNoReplyAddress = 9;
inline constexpr int MsgNotAJob = 10;
inline constexpr int MsgNoControlFile = 11;
inline constexpr int MsgLockFailed = 12;
inline constexpr int MsgLockDenied = 13;
inline constexpr int MsgSettingsInvalid = 14;
inline constexpr int MsgNoDocuments = 15;
inline constexpr int MsgDocumentRefused = 16;
inline constexpr int MsgHostRefused = 17;
inline constexpr int MsgActionFailed = 18;
inline constexpr int MsgSystemError = 19;

// Fills the process-wide job-action texts from Loader; FreeJobActionTexts
// empties them again.
void LoadJobActionTexts(TResLoader& Loader);
void FreeJobActionTexts();

// Whether the action Command may be taken on a job of status StatusCode.
bool IsJobActionAllowed(std::string_view StatusCode, int Command);

// Text with its inserts %1 to %9 filled from Inserts. Each insert is
// expanded once: a filled-in text holding "%2" stays as it is.
std::string FormatMessageInserts(std::string_view Text, const std::vector<std::string>& Inserts);

class TJdescProp;

// What a job action asks of its host, each answer a value. An answer the
// host leaves empty reads as: the action allowed, no reprint, no new job
// name, the changed job taken. The new job name and the taking of the
// changed job may also be answered later (a monitor: when its service
// replied): then the action goes on when the answer comes.
struct TJobActionHost {
    using TNameAnswer = std::function<void(std::optional<std::string> Name)>;
    using TDoneAnswer = std::function<void(bool Taken)>;
    // Whether the action may go on (a monitor: while the service runs).
    std::function<bool(const TJdescProp& Job)> AllowAction;
    // Whether a reprint may ask for a new job.
    std::function<bool(const TJdescProp& Job)> AllowReprint;
    // The reprint's new job name; nullopt when none came.
    std::function<std::optional<std::string>(const TJdescProp& Job)> NewJobName;
    // The changed job's database record handed to the host (the job is
    // Job.JobName, the action Job.Command); false when the host refused it.
    std::function<bool(const TJdescProp& Job, const std::string& Record)> CommandDone;
    // The same two answered through Answer, once, at once or later; set,
    // they are asked in place of NewJobName and CommandDone.
    std::function<void(const TJdescProp& Job, TNameAnswer Answer)> NewJobNameLater;
    std::function<void(const TJdescProp& Job, const std::string& Record, TDoneAnswer Answer)>
        CommandDoneLater;
};

class TJdescProp : public TJdescWrite {
public:
    // The job at ConPath described and locked for the action Command, or
    // why not (its text one of the job-action messages): a control file
    // that is no job of this base's queues, a job that no longer exists
    // (but for Delete), or one whose lock another holds.
    static TDescribed<TJdescProp> Describe(TEngineContext& Context, std::string ConPath, int Command,
                                           TJobActionHost Host = {});
    ~TJdescProp() override;

    // Runs the action; Done gets the outcome once, at once or when the host
    // answered (not at all when this description is gone by then; Done may
    // end it). A failure leaves its text in Message.
    void Execute(std::function<void(bool Ok)> Done);
    // The same with a host that answers at once: the outcome. An answer the
    // host leaves for later counts as none and is dropped when it comes.
    bool Execute();
    std::string StatusExplanation(std::string_view Code) const;
    std::string ExtractValue(int Index) const;
    // The mail addresses the job's address book holds now for the job's
    // address code, one per line: a part that was held because the book
    // lacked its code goes where the book says once the book has it.
    // Nullopt for a job without a code to look up; empty while the book
    // still lacks the code (or holds no mail address for it).
    std::optional<std::string> BookAddresses() const;

    void SetMessage(int Index, const std::vector<std::string>& Inserts = {});
    // Message Index with the system's reason for Errno.
    void SetSystemMessage(int Index, int Errno);

    // The reprint's new job name, once Execute got one.
    const std::string& NewJob() const { return FNewJob; }

    // ---- Fields, in declaration order.
    int Command = 0;
    std::string LxPath;
    bool MailSent = false;
    std::string Message;
    std::string TagsText;
    std::string ScriptKeysText;
    std::string MailedTo;
    std::string ScriptPrintText;
    std::string SavedFiles;
    std::string KeepDisplay;
    std::string AttachedFiles;
    std::string SetFiles;
    std::string CompletedDate;
    std::string ErrorDescription;
    bool RejectMark = false;
    std::string DefaultCode;
    std::string EditToAddr;
    std::string EditSubject;
    std::string EditBody;
    std::string EditFrom;

private:
    TJdescProp(TEngineContext& Context, std::string ConPath, int Command, TJobActionHost Host);
    // Checks the path, takes the lock and reads the job; the fault (and why
    // in Message) when it cannot.
    std::optional<TDescribeFault> Load();
    // Why the settings in force cannot carry a job action; empty when they can.
    std::string SettingsProblem() const;
    void ReadPropFields(const TPinFile& File);
    bool IsQueueControlFile() const;
    std::string ActionName() const;
    bool CheckMailAddresses();
    // A job's mail carries its documents: the send or resume of a kept job
    // whose documents are gone is refused, and so is that of any job whose
    // mail would lack a document its conversion made, or find something
    // other than a file of the job in a document's place.
    bool IsKeptJob() const;
    bool CheckDocuments();
    // Checks a reprint and asks the host for its new name; Next gets whether
    // the job may go on (the name in FNewJob).
    void GetNewJobName(std::function<void(bool Checked)> Next);
    // The rest of Execute once the checks that may wait are done.
    void ExecuteChecked(bool Checked, std::function<void(bool Ok)> Done);
    // Hands the changed job to the host; Done gets the outcome.
    void TellHost(std::function<void(bool Ok)> Done);
    bool FilesNotInUse() const;
    bool DoSend();
    bool DoHold();
    bool DoCancel();
    bool DoDelete();
    bool DoReprint(std::string_view NewJob);

    TJobActionHost FHost;
    std::string FNewJob;
    // Lives as long as this description and the run of Execute: a host's
    // answer that comes after either is dropped.
    std::shared_ptr<const char> FRun;
    // Why a file operation stopped the action; the job's own error stays in
    // ErrorCode.
    KvSysResult FActionResult;
};

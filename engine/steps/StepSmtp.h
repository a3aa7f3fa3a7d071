#pragma once
// TStepSmtp: the mail step, which sends converted jobs by e-mail.
//
// It drains Queue/Mail: for each job it reads the mail-step description
// (TJdescSmtp), chooses the attachments (the job's outputs, or the files of
// a set or merge folder below Queue/Hold, merged into one PDF through the
// extras library for a merge), sends one message through TSmtpImport after a
// POP3 login when one is configured, writes the sent result and lets the job
// end in Queue/Final. Each mail carries a Message-ID kept in the job's
// control file before it is sent; once the server took the message that is
// recorded and synced before anything else, so a job the engine finds again
// after a crash with its mail gone out ends without a second one. Generated mail jobs ("LX" error reports)
// are deleted after their attempt. A job that cannot be sent fails alone (Queue/Final with its error, and an
// error report when those are mailed); a server that cannot be found, refuses the connection or does not
// answer (8, 36, 46) leaves the job queued and stops the step until the host starts it again. A server that
// answered up to the message's data and then did not take the message within the time-out (8) is there:
// that mail fails alone after its attempts, and the mails behind it are sent.
//
// The mail connection is opened lazily before a job, kept across the jobs of
// a pass and closed after every 16th job, at the end of each pass and at a
// stop. A start tries the servers (the POP3 login, a test connection to the
// SMTP server); started while the engine runs (StartAfterCheck, _StartMail)
// it tries them on a thread of the step's own, so a server that never
// answers holds neither the host's thread (its engine messages, monitors and
// stop) nor the conversion: the step starts when they answered, or reports
// EV_MAIL_NOT_STARTED with their failure. Ownership: the step owns the
// mailer and the POP3 client. Threads: Start, StartAfterCheck and Stop run
// on the host's thread, the trial of the servers on the step's check thread,
// everything else on the one worker the step admits. The mail lock
// (hlMailStep) guards the replacement of the mailer and the POP3 client;
// they talk to their servers outside it, so Stop, which shuts every
// connection to a server under it, never waits for one.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/steps/StepBase.h"
#include "jobs/JobControl.h"
#include "settings/PinFile.h"

class TJdescSmtp;
class TPop3Obj;
class TSmtpImport;

// Start-up and job errors of the mail step, and their texts.
inline constexpr int ErrMailSettings = 100;
inline constexpr int ErrMailNotSendable = 102;
inline constexpr int ErrMailLogFile = 199;
inline constexpr int ErrMailMerge = 601;
inline constexpr const char* TextMailNoServer = "Server name not specified";
inline constexpr const char* TextMailNoPort = "Server port not specified";
inline constexpr const char* TextMailNoFrom = "From address not specified";
inline constexpr const char* TextMailNoPassword =
    "ESMTP user-name specified, ESMTP password MUST be specified";
inline constexpr const char* TextMailNoUser = "ESMTP password specified, ESMTP user-name MUST be specified";
inline constexpr const char* TextMailLogFile = "Cannot create SMTP log-file: ";
inline constexpr const char* TextMailUnknown = "Unknown mail sending error";
inline constexpr const char* TextMailMerge = "PDF merge failed";
inline constexpr const char* TextMailErrorReport = "MAIL Error: ";
inline constexpr const char* TextRecipientRefused =
    "The SMTP server refused the recipient <{}> ({}): the mail went to the other recipients.";
inline constexpr const char* TextMailedBefore =
    "The mail of this job (Message-ID <{}>) went out before the engine stopped: it is not sent again.";
// The mail connection is renewed after this many jobs of a pass.
inline constexpr int MailJobsPerConnection = 16;

class TStepSmtp : public TStepBase {
public:
    explicit TStepSmtp(std::string BaseDir, int Id = 3);
    ~TStepSmtp() override;

    bool ProcessJob(const std::string& ConPath) override;
    void AfterRun() override;
    void Start() override;
    void StartAfterCheck() override;
    bool Starting() const override { return FStarting; }
    void Stop() override;
    // Leaves the mail settings of Desc for the step (any thread): a start
    // takes them up, and so does the worker before its next job, closing
    // a mail connection made with the earlier ones first. So settings put
    // in force while a job's send is retrying hold for every job after it.
    void ApplySettings(const TIniDesc& Desc, bool Boost, bool SummaryAllowed) override;

    // Sends the job's mail; a failure throws KvError.
    void SendJob(TJdescSmtp& Job);

protected:
    TJobEnd JobEndOf(TJdescWrite& Job, const KvError& Error) override;

private:
    // Takes up the settings ApplySettings left; false when there were none.
    bool TakeNewSettings();
    // The beginning of a start: the settings taken up and the log file
    // looked at (one that cannot be created throws at once); the failure
    // found so far, which a later one may replace.
    std::optional<KvError> BeginStart();
    // Whether the start asks a server (a POP3 login, or the SMTP test, which
    // is made only where nothing failed before it).
    bool AsksServers(const std::optional<KvError>& Failure) const;
    // The POP3 login and the SMTP test of a start, in their order, and the
    // failure that stands after them.
    std::optional<KvError> TryServers(std::optional<KvError> Failure);
    // The check thread of StartAfterCheck: the servers tried, then the step
    // started or EV_MAIL_NOT_STARTED sent, unless a stop ended the trial.
    void CheckThenStart(std::optional<KvError> Failure);
    void SendNotStarted(const KvError& Error);
    // Waits for a check thread that has ended.
    void JoinCheck();
    void AdoptSettings(const TIniDesc& Desc);
    void PrepareMailing();
    void ReleaseMailing();
    void CreateMailer();
    // The mail settings are complete; throws ErrMailSettings.
    void CheckMailSettings() const;
    void FreeMailer();
    void CreatePop3();
    // Logs in with retries; throws the last attempt's error.
    void Pop3Login();
    void FreePop3();
    // Sending is set once the checks are passed and the message goes out.
    void SendFiles(TJdescSmtp& Job, TStringList& Files, bool& Sending);
    // What follows a send, whether it worked (Error null) or not.
    void EndSend(TJdescSmtp& Job, bool IsSet, const KvError* Error);
    void SendMail(TJdescSmtp& Job, const TStringList& Files);
    void MergePdfAttachments(TJdescSmtp& Job, TStringList& Files);
    void MailerProgress();
    // Error is the server's or a stop's, not the job's: the job stays
    // queued, its set folder in place.
    bool JobWaits(const KvError& Error) const;
    std::recursive_mutex& MailLock();
    // Ends every connection's wait at once; the caller holds MailLock().
    void AbortConnections();

    std::unique_ptr<TSmtpImport> FMailer;
    std::unique_ptr<TPop3Obj> FPop3;
    bool FSending = false;
    std::string FServer;
    int FPort = 25;
    std::string FFromAddress;
    std::string FLogFile;
    int FTimeout = 20;
    int FRetries = 3;
    int FDelay = 5;
    int FMinWait = 0;
    std::string FPop3Server;
    int FPop3Port = 110;
    int FPop3Timeout = 10;
    std::string FUser;
    std::string FPassword;
    std::string FPasswordError; // why the POP3 password could not be read; empty: it could
    int FAuthMode = 0;
    bool FApop = false;
    bool FSmtpRequireTls = false;
    bool FPop3RequireTls = false;
    // The servers spoke TLS with an earlier connection of this step: one
    // that stops offering it is not trusted with the login.
    bool FSmtpTlsSeen = false;
    bool FPop3TlsSeen = false;
    std::recursive_mutex FOwnMailLock;
    // The connection being closed outside the mail lock, which Stop shuts.
    std::unique_ptr<TSmtpImport> FClosingMailer;
    std::unique_ptr<TPop3Obj> FClosingPop3;
    // The trial of the servers of a start under way, guarded by FCheckGuard.
    std::thread FCheck;
    std::mutex FCheckGuard;
    std::atomic<bool> FStarting{false};
    bool FCheckAborted = false;
    // Settings put in force and not yet taken up, guarded by FNewSettingsGuard.
    std::mutex FNewSettingsGuard;
    std::shared_ptr<const TIniDesc> FNewSettings;
};

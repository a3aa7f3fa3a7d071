#pragma once
// The processing step frame: what the conversion, keep and mail steps share.
//
// A step drains one queue folder (Queue/Lpd, Queue/Work, Queue/Mail). It has
// no thread of its own: workers of the pool call Run, and the step's mutex,
// tried without waiting, admits one of them; a worker that finds the step
// busy leaves a request for one more pass with the worker inside. The frame
// starts and stops the step, scans the folder for control files and hands
// each to ProcessJob, sends progress ticks, reports the end of every job with
// its database record, wakes the next step and secures, signs and summarises
// finished PDFs through the interfaces of PdfSecurity.h.
//
// A step class derives from TStepBase, implements ProcessJob and AfterRun
// and registers a factory for its id (StepRegistry.h); the engine object
// knows steps only through this class.
//
// Errors: a step's work throws KvError with the code and text the control
// file is to carry. RunJob is the one place where such an error becomes the
// job's failure: [ERROR] and the failed STATCODE in the control file, the
// whole error with where it happened in <job>.Log, the job in Queue/Final,
// its record and job message, and the error report when reports are mailed.
// No error of one job ends the engine: a job a full disk cuts short waits
// for room while the jobs behind it go on (HoldForSpace), and one that does
// not leave its queue is set aside with the reason (SetAside).
// A step that cannot start throws KvError from Start; the engine reports it. Ownership: the engine object
// owns its steps; a step borrows the engine's context and services. Threads: Start and Stop run on the host's
// thread, Run and everything below it on a worker; Stop only sets flags the worker reads between jobs. The
// end of a job that a step hands to FinishLater runs on a thread of the step's finisher, beside the worker,
// and touches only that job and the shared services.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvThreadPool.h"

enum class TDescribeFault;
class TAuxThread;
class TEngineContext;
class TEngineServices;
class TIniDesc;
class TJdescWrite;
class TPdfSecurity;
class TPdfSigning;
class TDocSummary;

// What securing and signing need of a finished job (SecureRequestOf takes
// it from the job's description).
struct TSecureRequest {
    std::string ConPath; // the PDF is this path with extension TJobFiles::ExtPdf
    std::string MasterPassword;
    std::string UserPassword;
    bool AllowPrint = false;
    bool AllowChange = false;
    bool AllowCopy = false;
    bool AllowFields = false;
    bool Bit128 = false;
    bool SignRequested = false;          // signing on and the job asks for it
    std::vector<std::string> SignParams; // "PDFFILE=..." lines
};

class TStepBase {
public:
    // How many job ends a step's finisher runs at once at most.
    static constexpr int FinisherWidth = 32;

    TStepBase(std::string BaseDir, int Id);
    virtual ~TStepBase();
    TStepBase(const TStepBase&) = delete;
    TStepBase& operator=(const TStepBase&) = delete;

    // Processes one job (path of its .Con). True: the job was taken up and
    // has left this queue (or failed and went to Queue/Final); false: not
    // taken up now, to be retried.
    virtual bool ProcessJob(const std::string& ConPath) = 0;
    // Called once each time a worker leaves the step.
    virtual void AfterRun() = 0;
    // Starts the step; a step that cannot start throws KvError and stays inactive.
    virtual void Start();
    // Starts the step while the engine runs, without holding the caller (the
    // host's thread) while outside servers are tried: a step that asks them
    // does so on a thread of its own and starts, or reports that it could
    // not start, when they have answered; Starting holds meanwhile, and Stop
    // ends the trial at once. A start that fails before any server is asked
    // throws KvError as Start does. Here: Start.
    virtual void StartAfterCheck() { Start(); }
    virtual bool Starting() const { return false; }
    virtual void Stop();
    // Called once the engine as a whole has started (the listener holds
    // its port), for work that only a running engine needs.
    virtual void EngineStarted() {}
    // The engine goes (its workers have ended): true when work of the step
    // still runs on a thread that may never come back (a store folder whose
    // file system does not answer). The step then reports nothing more from
    // that work, and the engine keeps it, never freed, for that thread,
    // which the end of the process ends.
    virtual bool EngineGoes() { return false; }
    // Takes the step's values from the settings now in force (called by the
    // engine in _Initialise, under no lock). Steps with settings of their own
    // override it and call this one.
    virtual void ApplySettings(const TIniDesc& Desc, bool Boost, bool SummaryAllowed);

    // The worker entry: runs passes over the queue; true only when a stop
    // ended the loop with passes still pending.
    bool Run(TAuxThread* Worker);
    // Asks the worker inside Run for one more pass over the queue, as a
    // worker refused at its door does: true when one is inside (the pass
    // will be made, no worker needs waking), false when none is.
    bool AskPass();
    // While held, no worker takes up a job of the queue (the engine puts
    // right what a crash left of the queue's jobs beside the started engine
    // first); whoever lets it go wakes a worker for it.
    void HoldQueue(bool Held) { FQueueHeld = Held; }

    bool Active() const { return FActive; }
    bool Running() const { return FRunning; }
    bool StopRequested() const { return FStopRequested; }
    int Id() const { return FId; }
    TEngineCategory Category() const { return FCategory; }
    const std::string& BaseDir() const { return FBase.Root(); }
    const KvBaseFolder& Base() const { return FBase; }
    // The queue folder the step drains (a folder of Base()).
    const std::string& QueueFolder() const { return FQueueFolder; }
    int Priority() const { return FPriority; }
    bool Signing() const { return FSigning; }
    bool SummaryAllowed() const { return FSummaryAllowed; }
    int JobCount() const { return FJobCount; }

    // Set by the engine object after construction.
    void FSetQueueFolder(std::string Value) { FQueueFolder = std::move(Value); }
    void FSetCategory(TEngineCategory Value) { FCategory = Value; }
    void FSetContext(TEngineContext* Value) { FContext = Value; }
    void FSetServices(TEngineServices* Value) { FServices = Value; }
    void FSetServiceMode(bool Value) { FServiceMode = Value; }
    void FSetPriority(int Value) { FPriority = Value; }
    void FSetSigning(bool Value) { FSigning = Value; }
    void FSetSummaryAllowed(bool Value) { FSummaryAllowed = Value; }

    // Asked to wake the next step after a job left the queue (Sender, kind).
    std::function<void(TStepBase& Sender, TWorkerKind Kind)> OnWake;
    // Answers whether error reports are mailed.
    std::function<bool(TStepBase& Sender)> OnQueryErrorMail;

    // Pause after a job that was not taken up.
    static constexpr int RetryPauseMs = 250;
    // How long a job may wait for free disk space before it fails, its data
    // kept; the pause between two looks at the disk for the jobs that wait.
    static constexpr std::chrono::minutes SpaceWaitLimit{60};
    static constexpr std::chrono::seconds SpacePause{1};

protected:
    // How a job ends.
    enum class TJobEnd {
        Done,    // the work succeeded
        Failed,  // the job failed: written, moved to Queue/Final, reported
        Waits,   // left untouched in the queue for a later pass
        Dropped, // removed by the step (a generated job)
    };

    // What the step's jobs fail with: the control file's [ERROR] TYPE, the
    // code of an error that is no KvError, and the error report's prefix
    // ("CVT Error: ").
    struct TJobErrors {
        std::string_view Type;
        int UnexpectedCode;
        std::string_view ReportPrefix;
    };
    void FSetJobErrors(TJobErrors Value) { FJobErrors = Value; }

    // One pass over the queue folder.
    virtual void ScanQueue();
    // The job at ConPath waits for work of its own under way beside the
    // step, or behind such work of another job: the pass goes on without
    // it, and another pass looks again after a pause, as for the jobs that
    // wait for free space. Here: never.
    virtual bool JobWaits(const std::string&) { return false; }
    // The free bytes of the disk of Folder for a job that needs Need of
    // them; -1 when that cannot be told. Here: KvFreeDiskBytesFor.
    virtual int64_t FreeBytesFor(const std::string& Folder, int64_t Need) const;

    // One progress tick of the current job.
    void Tick();

    // Whether Error is a write the file system refused for want of room,
    // judged from the file system alone: by the error's errno (ENOSPC,
    // EDQUOT) or, for an error that carries none (a library's, whose errno
    // is gone), by Folder's file system having less than DiskFullMargin
    // free now. Never by the error's text: a program's output that quotes
    // "No space left on device" (an office refused a namespace, a script
    // names it) is that program's failure, not a full disk.
    static bool IsDiskFull(const KvError& Error, const std::string& Folder);
    static constexpr int64_t DiskFullMargin = 1024 * 1024;

    // Runs the step's Work on the locked Job. An error Work throws ends the
    // job as JobEndOf decides, by default as failed (FailJob). Done when
    // Work succeeded; the caller then finishes the job.
    TJobEnd RunJob(TJdescWrite& Job, const std::function<void()>& Work);
    // How a job whose work threw Error ends; Failed here.
    virtual TJobEnd JobEndOf(TJdescWrite& Job, const KvError& Error);
    // The step's description of the job at ConPath: a new TJob, when it holds
    // the job's lock. A control file that cannot even be described fails
    // alone; Taken tells whether the job was taken up at all.
    template <class TJob> std::unique_ptr<TJob> DescribeJob(const std::string& ConPath, bool& Taken);
    // A job left undescribed (Fault, Error) whose control file is not its
    // own cannot fail in its control file either: it is set aside with the
    // reason, and true is returned (the job was handled). Any other fault
    // gives false: a later pass takes the job up.
    bool SetAsideUndescribed(const std::string& ConPath, TDescribeFault Fault, const KvError& Error);
    // Reports the successful end of a job: its database record is stored
    // and the host told.
    void FinishJob(TJdescWrite& Job);
    // Where the end of a job left it.
    enum class TJobLeft {
        Held,     // still in the queue (a full disk): a later pass takes it up
        Moved,    // out of the queue, where a later step may take it up
        Finished, // ended in Queue/Final, with nothing for a later step
    };
    struct TJobExit {
        TJobExit(TJobLeft Left = TJobLeft::Moved, bool MoveSeen = false) : Left(Left), MoveSeen(MoveSeen) {}
        TJobLeft Left;
        // End moved the control file out of the queue itself and saw the
        // move succeed: the job need not be looked for there again.
        bool MoveSeen;
    };
    // Hands the end of the job at ConPath (End: its syncs, moves and report;
    // it handles its own errors) to the step's finisher, which runs it while
    // the step takes the next job; the check that the job left the queue and
    // the wake-up of the next step follow it there (no wake-up for a job
    // that End finished). Outside a pass of Run (a caller of ProcessJob) End
    // runs at once and whether the job left the queue is returned; else true.
    bool FinishLater(const std::string& ConPath, std::function<TJobExit()> End);

    // ---- Jobs that wait for free disk space. A job the disk has no room for
    // steps aside: the step notes the folder whose disk it needs and how many
    // bytes, and takes the next jobs. A later pass does not take the job up
    // while that disk still lacks the room; it looks again after SpacePause.
    // Notes the wait of the job at ConPath (its start is kept when it waits already).
    void HoldForSpace(const std::string& ConPath, const std::string& Folder, int64_t Need);
    // The job ended or was taken up: it waits no more.
    void ForgetSpaceWait(const std::string& ConPath);
    // How long the job at ConPath has waited for space; nullopt when it does not wait.
    std::optional<std::chrono::steady_clock::duration> SpaceWaited(const std::string& ConPath) const;
    // The bytes the job at ConPath waits for; 0 when it does not wait.
    int64_t SpaceWanted(const std::string& ConPath) const;
    // Why a job that needs Need bytes on the disk of Folder cannot wait for
    // them: more than the whole disk holds, or waited longer than
    // SpaceWaitLimit; nullopt when it can wait.
    std::optional<std::string> SpaceWaitEnds(const std::string& ConPath, const std::string& Folder,
                                             int64_t Need) const;
    // The same where the size of that disk is known already (DiskSize, -1
    // when it cannot be told).
    std::optional<std::string> SpaceWaitEnds(const std::string& ConPath, const std::string& Folder,
                                             int64_t Need, int64_t DiskSize) const;

    // Signs or secures the job's PDF; a failure throws the signing (700 + n)
    // or securing (600) error.
    void SecureOrSign(const TJdescWrite& Job);
    void SecureOrSign(const TSecureRequest& Job);
    static TSecureRequest SecureRequestOf(const TJdescWrite& Job);
    void SecurePdf(const TSecureRequest& Job);
    void SignPdf(const TSecureRequest& Job);
    // Writes the document summary of File when a summary writer is attached; always 0.
    int WriteDocSummary(const std::string& File, const std::string& Title, const std::string& Subject,
                        const std::string& Author, const std::string& Keywords, const std::string& Comments);

    void LoadSecurity();
    void FreeSecurity();
    // Attaches another securing implementation in place of the built-in one.
    void UseSecurity(std::unique_ptr<TPdfSecurity> Security);
    // Loads the signing provider and its signature description; a failure
    // throws 700 + n and leaves signing unavailable.
    void LoadSigning();
    // The end of a step's start: loads securing and, when signing is on,
    // signing (whose failure is reported and kept for the jobs to be signed);
    // with a Failure the step stays inactive and it is thrown, else the step
    // starts.
    void StartSecured(std::optional<KvError> Failure);
    // Its first half: securing and signing loaded, the step not started yet.
    void LoadSecuring();
    void FreeSigning();

    // Sends a warning of this step (kind 0, the step's category, 106): a part
    // that did not load fails the jobs that need it, and the step runs on.
    void SendStepWarning(int Code, const std::string& Text);
    void PostState(intptr_t State);
    // A step that stops itself from its worker (the mail step after a
    // server failure): inactive now, and the host is told.
    void EndActive() {
        FActive = false;
        PostState(EngineStateStopped);
    }

    TEngineContext* Context() const { return FContext; }
    TEngineServices* Services() const { return FServices; }
    bool ServiceMode() const { return FServiceMode; }
    TPdfSecurity* Security() const { return FSecurity.get(); }
    TPdfSigning* Signer() const { return FSigner.get(); }

    std::atomic<int> FPasses{0};
    std::atomic<bool> FStopRequested{false};

private:
    bool ProcessJobTrapped(const std::string& ConPath);
    // A job whose handling a full disk cut short stays in the queue: the
    // step says so, and the job waits for room while the others go on.
    void HoldForSpace(const std::string& ConPath, const KvError& Error);
    // The job at ConPath waits for space its disk does not have yet.
    bool ShortOfSpace(const std::string& ConPath) const;
    // Waits SpacePause, or less when a pass is asked for or the step stops.
    void PauseForSpace();
    // Wakes a worker that pauses in PauseForSpace.
    void WakePause();
    // After a job was handled: false when its control file is still in the
    // queue (the job is set aside, with the reason), else the next step is
    // woken when the job may be its work (Wake). A job whose move out of the
    // queue was seen to succeed (MoveSeen) is not looked for there.
    bool JobLeftQueue(const std::string& ConPath, bool Wake = true, bool MoveSeen = false);
    // A job that did not leave the queue when its step was done with it
    // would be taken up again and again: it is passed over until the step
    // starts again, and the reason is given in its log, the system log and
    // an error message of the step. The other jobs go on. Without a reason,
    // it is that the control file could not be moved (7777).
    void SetAside(const std::string& ConPath);
    void SetAside(const std::string& ConPath, int Code, const std::string& Reason);
    // Logs each folder of the queue that bears a control file's name.
    void ReportControlFolders() const;
    bool IsSetAside(const std::string& ConPath) const;
    // Sends an error message of this step (kind 0, the step's category, 106).
    void SendStepError(int Code, const std::string& Text);
    void ReportException(const std::exception& Ex);
    // The job's failure with Error, written, moved, stored, reported.
    void FailJob(TJdescWrite& Job, const KvError& Error);
    void FailUndescribed(const std::string& ConPath, const std::exception& Error, bool& Taken);
    void ReportJobEnd(TJdescWrite& Job, bool Ok);

    std::mutex FMutex;
    // Ticks come from the worker and from the threads its work runs on.
    std::atomic<int> FTickCount{0};
    std::unique_ptr<TPdfSecurity> FSecurity;
    std::unique_ptr<TPdfSigning> FSigner;
    std::optional<KvError> FSigningFailure; // why signing could not be loaded at the start
    std::unique_ptr<TDocSummary> FSummary;
    std::atomic<TAuxThread*> FRunner{nullptr};
    std::atomic<bool> FRunning{false};
    int FJobCount = 0;
    int FId;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FQueueHeld{false};
    KvBaseFolder FBase;
    std::string FQueueFolder;
    TEngineCategory FCategory = ecGeneral;
    TEngineContext* FContext = nullptr;
    TEngineServices* FServices = nullptr;
    int FPriority = 3;
    bool FServiceMode = false;
    bool FSigning = false;
    bool FSummaryAllowed = false;
    TJobErrors FJobErrors{"", ErrEngineGeneral, ""};
    // The jobs waiting for free space (under FSpaceGuard: the finisher's
    // ends note them too): the folder whose disk each needs, the bytes, and
    // since when.
    struct TSpaceWait {
        std::string Folder;
        int64_t Need = 0;
        std::chrono::steady_clock::time_point Since;
    };
    mutable std::mutex FSpaceGuard;
    std::map<std::string, TSpaceWait> FSpaceWaits;
    std::set<std::string> FSetAside; // under FSpaceGuard
    bool FSpaceShort = false;        // a job of this pass waits (for space, or JobWaits)
    std::mutex FPauseLock;
    std::condition_variable FPauseChanged;
    bool FInPass = false;   // the worker is in a pass of Run
    bool FDeferred = false; // the job just handled ends on the finisher
    // The threads that end the step's jobs while the step works on the next
    // ones. The end of a converted job is mostly waiting on the disk (its
    // control file synced, its LPD data deleted, its files moved on, its
    // record stored); up to FinisherWidth ends run at once, so that their
    // syncs reach the disk together (a journaled file system commits the
    // syncs that wait at the same time in one go), and a step with that many
    // under way waits for one. The pool starts a thread only for an end that
    // finds none free, so the finisher is as wide as the load makes it: one
    // or two threads for a single sender, up to the width under many. The ends of different jobs touch only
    // their own job's files and the shared services, and may finish in any order. A step drains its finisher
    // before it leaves a pass over its queue, so a pass never meets a job whose end is still to come. Last:
    // joined before the members its ends use are gone.
    KvThreadPool FFinisher{FinisherWidth};
};

template <class TJob> std::unique_ptr<TJob> TStepBase::DescribeJob(const std::string& ConPath, bool& Taken) {
    Taken = false;
    try {
        auto Described = TJob::Describe(*FContext, ConPath);
        Taken = static_cast<bool>(Described);
        if (!Described)
            Taken = SetAsideUndescribed(ConPath, Described.Fault(), Described.Error());
        return Described.Release();
    } catch (const std::exception& Error) {
        FailUndescribed(ConPath, Error, Taken);
        return nullptr;
    }
}

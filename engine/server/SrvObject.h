#pragma once
// TSrvObject: the one engine object of a process, behind the exports of
// libServer.so.
//
// It owns the engine context (base folder, settings in force, job database,
// host sink), the listener, the three processing steps, the job-number
// allocator, the code-page tables and the worker pool. It checks and creates
// the base folders, puts new settings in force, starts and stops the
// listener and the steps, keeps the job database and reports to the host
// through the host sink. Steps and listener come from the registry
// (StepRegistry.h) and reach the engine through TEngineServices.
//
// Threads: the host calls the operations from its own threads under the
// host locks the exports name; the engine does not serialise them against
// each other. Workers and connection threads call the TEngineServices
// operations. After a start, one thread of its own makes the job records
// agree with the control files (after a crash: builds them anew) until it is
// through or the engine stops; so does a reorganisation of the job database
// asked for before the first start. Texts passed in are copied before use.
// At its end a step whose work still sits in a call on another thread (a
// store folder that does not answer, TStepBase::EngineGoes) is not freed: it
// is kept, with the library's code, for that thread until the process ends.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvHostSink.h"

// The results of the engine object's operations. Only the exports turn them
// into the numbers a host sees (SrvCreateReady, SrvDone, SrvOk, ... in
// engine/export/ServerApi.h), each export into its own.
enum class [[nodiscard]] TSrvCreateResult{Ready, CannotRun, RebuildDb};
enum class [[nodiscard]] TSrvResult{Done, Failed};

class KvStoreRun;
class TAuxThread;
class TEngineContext;
class TListenerBase;
class TLpdJobFiles;
class TStepBase;
class TTransTable;
class TWorkerPool;

class TSrvObject : public TEngineServices {
public:
    // _Create: builds the engine on BaseDir. Result() tells whether it can run.
    TSrvObject(const KvHostSink& Host, std::string BaseDir, bool ServiceMode);
    ~TSrvObject() override;
    TSrvObject(const TSrvObject&) = delete;
    TSrvObject& operator=(const TSrvObject&) = delete;

    // The result of _Create.
    TSrvCreateResult CreateResult() const {
        return FCannotRun ? TSrvCreateResult::CannotRun
               : FRebuild ? TSrvCreateResult::RebuildDb
                          : TSrvCreateResult::Ready;
    }

    // The exports.
    void UseLock(int Index, std::recursive_mutex* Lock);
    TSrvResult Initialise(std::string_view IniPath);
    bool PurgeJobs(int Days, int Mode);
    void PurgeDbRecords();
    TSrvResult UpdateDbRecord(std::string_view JobName, const char* Record);
    bool PipeDbRecords(int Socket);
    TSrvResult Start(bool WithMail);
    bool Stop();
    bool StartMail();
    bool StopMail();
    const char* GetNextJob();
    void SndJob();
    TSrvResult BuildDataBase();
    TSrvResult ReorgDataBase();
    void SynchDataBase();

    // TEngineServices.
    TEngineContext& Context() override { return *FContext; }
    std::string NewJobPath() override;
    void ReleaseJobName(const std::string& Name) override;
    void WakeWorker(TWorkerKind Kind) override;
    void LpdJobEnd(TJdescBase* Job) override;
    bool QueryErrorMail() override;
    TTransTable* TransTable() override { return FTransTable.get(); }
    std::recursive_mutex* HostLock(THostLock Lock) override;

    // Reports a failure that reached the export boundary (event 106).
    void ReportFailure(int Code, const std::string& Text) { SendEngineError(Code, Text); }

    // For the hosts' tests and tools.
    bool CannotRun() const { return FCannotRun; }
    // The reorganisation a start asked for is still to run beside the engine.
    bool ReorganisationPending() const { return FReorgPending; }
    bool Rebuild() const { return FRebuild; }
    const std::string& BaseDir() const { return FBase.Root(); }
    const KvBaseFolder& Base() const { return FBase; }
    TLpdJobFiles* JobFiles() const { return FJobFiles.get(); }
    TStepBase* Step(int Id) const;
    TListenerBase* Listener() const { return FLpdSocket.get(); }
    TWorkerPool& Workers() const { return *FWorkers; }
    // Time allowed for one listing into a monitor's socket.
    static constexpr int PipeDeadlineSeconds = 120;

private:
    // The job-number file is held: otherwise its error is reported (106).
    bool JobFilesUsable();
    // Says in the system log when the base folder's disk is short of the
    // free space the settings keep: the engine starts all the same, and its
    // steps wait for room.
    void ReportDiskShort() const;
    // Removes the temporary workbooks that stores cut short by a crash left
    // (those written before the start: the listing of every job folder runs
    // beside the started engine, whose own stores it leaves alone). The
    // listing holds Keep/, on a store lane: it is waited for until Stop, at
    // most KvStoreLanes::AnswerWait. Where work below Keep/ holds it (a keep
    // under way), the other folders are listed here, and Keep/'s leftovers
    // wait for a later start.
    void RemoveStoreLeftovers(const std::stop_token& Stop);
    // The base folder, its resources or its settings may be written by
    // every account and cannot be closed: reported (106), true then.
    bool OpenToEveryone();
    // What the engine runs or reads as its settings (Res/, Korvel.ini,
    // Markup/, Admin/), or a working folder it writes into (Queue/ and its
    // folders, Temp/ and its folders, as what their links lead to; Keep/ is
    // CheckFolders'),
    // belongs to an account other than root, the engine's own or a member of
    // its group, or is open to a group not the engine's: reported (106) with
    // the command that mends it, true then.
    bool Untrusted();
    // The folders are there and usable: otherwise the first one that is not
    // is reported (106) with its cause, and the answer is true (cannot run).
    // Keep/, which may lie on a disk that does not answer, is looked at on a
    // store lane, at most KvStoreLanes::AnswerWait: without an answer the
    // engine runs without that look, and the log says so.
    bool CheckFolders();
    // Keep/ did not answer the start's look: noted, and said in the log.
    void KeepUnanswered();
    // Runs Work on a store lane for Keep/ and waits for it as long as GoOn
    // holds, at most KvStoreLanes::AnswerWait. A run not ended by the
    // engine's end is named in the log then.
    enum class TKeepRun { Ended, NotEnded, NotStarted };
    TKeepRun OnKeepFolder(std::function<void()> Work, const std::function<bool()>& GoOn = {});
    void ClearFolder(const std::string& Folder);
    void DecideRebuild();
    // A database file that is damaged is moved aside (and logged); true then.
    bool SetAsideDamagedDataBase();
    // The rebuild: the queue folders' names are listed once and what a crash
    // cut short is put right (RecoverInterruptedWork: the files of moves a
    // crash cut short are put back, the parts of a conversion cut short and
    // its outputs go); then the control files are read on several threads
    // and stored in order (RebuildFromFolder), or, where the host has handed
    // over its database lock, made to agree beside the started engine.
    struct TQueueListing {
        std::string Folder;
        std::vector<std::string> Names;
    };
    // WholeFinal: Queue/Final is listed whole (every record is rebuilt
    // now); else only the names of its files that moves of the jobs with a
    // file in Queue/Lpd concern are looked for there (FinalNamesOfJobsInFlight),
    // and those of the jobs of the other queues beside the started engine
    // (RecoverQueuesBeside).
    std::vector<TQueueListing> RecoverInterruptedWork(bool WholeFinal);
    std::vector<std::string> FinalNamesOfJobsInFlight(const std::vector<TQueueListing>& Queues,
                                                      const std::set<std::string>& Jobs);
    // Beside the started engine, while the keep and mail steps hold their
    // queues: each job that the start found in Queue/Work, Mail or Hold (and
    // not in Queue/Lpd) gets, under its lock, what a move to or from
    // Queue/Final that a crash cut short left there put back beside its
    // control file; a control file of Queue/Work or Mail without its [WORK]
    // section is set aside (KeepUnreadableJob) before a step meets it. Then
    // the steps take up their queues. False when Stop asked it to end first
    // (the queues stay held, and the next start does it).
    bool RecoverQueuesBeside(std::stop_token Stop);
    // Deletes a leftover of a write found beside the running engine when it
    // was written before this start.
    void RemoveLeftoverOfCrash(const std::string& Path) const;
    void ReclaimInterruptedMoves(const std::vector<TQueueListing>& Queues);
    void DropPartsOfInterruptedJobs(TQueueListing& Lpd);
    void DropOutputsOfInterruptedConversions(TQueueListing& Lpd);
    void RebuildFromFolder(const TQueueListing& Queue);
    // At a start: each record made to agree with its job's control file
    // (built again where the file moved or changed, removed where the job
    // is gone, added where a job has none, as every job after a crash; a
    // control file without its [WORK] section outside Queue/Lpd is set aside
    // as a rebuild sets it aside). It runs beside the started engine, once
    // its listener is open, so that a start does not wait for every kept
    // job: what the engine changes meanwhile it leaves to the change's own
    // record. False when Stop asked it to end before it was through.
    bool AgreeRecordsWithControlFiles(std::stop_token Stop);
    // The reorganisation (ReorgDataBase) as a start asks for it: beside the
    // started engine, once its listener is open, so that a start does not
    // wait for every record to be read and stored again. The records are
    // read under the database's lock and stored into a copy without it;
    // what the engine stores or deletes meanwhile is noted (the handle's
    // journal) and taken into the copy under the lock, which then replaces
    // the database file: no record is lost or held twice, and a listing for
    // a monitor reads the one file or the other, whole. A copy that cannot
    // be made leaves the database as it is (logged); false when Stop asked
    // it to end first (the database is left as it is).
    bool ReorganiseBeside(std::stop_token Stop);
    // The work above on a thread of its own, when it is still to do: the
    // reorganisation, then the agreement; ended (and left to do) by a stop.
    void StartUpkeep();
    void StopUpkeep();
    // The reorganisation of a stopped engine, done at once.
    TSrvResult ReorganiseNow();
    // A job of Folder (not Queue/Lpd) whose control file the rebuild cannot
    // take: failed and kept with all its files in Queue/Final, the control
    // file's bytes as <job>.Bad; logged. Its record, when it has one now.
    std::optional<std::pair<std::string, std::string>> KeepUnreadableJob(const std::string& Folder,
                                                                         const std::string& Job);
    void SendEngineError(int Code, const std::string& Text, uint16_t EventId = EV_GENERAL_ERROR,
                         TEngineCategory Category = ecGeneral);
    void WorkerExecute(TAuxThread& Worker);
    void RunStep(TStepBase& Step, TAuxThread& Worker);
    bool ErrorMail() const;

    std::unique_ptr<TEngineContext> FContext;
    std::unique_ptr<TListenerBase> FLpdSocket;
    std::unique_ptr<TStepBase> FConvStep;
    std::unique_ptr<TStepBase> FKeepStep;
    std::unique_ptr<TStepBase> FMailStep;
    std::unique_ptr<TLpdJobFiles> FJobFiles;
    std::unique_ptr<TTransTable> FTransTable;
    std::unique_ptr<TWorkerPool> FWorkers;
    std::recursive_mutex* FJobNumbersLock = nullptr;
    std::recursive_mutex* FWorkerWakeLock = nullptr;
    std::recursive_mutex* FMailStepLock = nullptr;
    KvBaseFolder FBase;
    bool FServiceMode = false;
    std::string FIniPath;
    std::string FLastJobName;
    bool FCannotRun = false;
    bool FRebuild = false;
    // The database was rebuilt by this engine: it is compact already.
    bool FRebuilt = false;
    // What the start listed of the queues other than Queue/Final after a
    // crash, whose jobs RecoverQueuesBeside still has to look at.
    std::vector<TQueueListing> FQueuesToRecover;
    std::atomic<bool> FQueuesRecoveryPending = false;
    // The records are still to be made to agree with the control files.
    std::atomic<bool> FAgreementPending = false;
    // That agreement is the rebuild after a crash, from an empty database.
    std::atomic<bool> FRebuildingBeside = false;
    // The host has handed over its database lock (hlJobsDatabase).
    bool FHostDbLock = false;
    // The database is still to be reorganised beside the started engine.
    std::atomic<bool> FReorgPending = false;
    // The engine has been started since it was made.
    bool FStartedOnce = false;
    // What stores left before this start is still to be removed.
    std::atomic<bool> FLeftoversPending = false;
    // The retention the start's marking of the numbers in use was given.
    int FKeepDays = 0;
    std::filesystem::file_time_type FStartedAt;
    // The engine's own work on Keep/ handed to the store lanes (the start's
    // look, the leftovers' listing), guarded for the upkeep thread.
    std::mutex FKeepRunsGuard;
    std::vector<std::shared_ptr<KvStoreRun>> FKeepRuns;
    // Keep/ did not answer the start's look.
    bool FKeepUnanswered = false;
    std::jthread FUpkeep;
    // Reads the job numbers the queues hold, beside the running engine.
    std::jthread FNumbersWalk;
};

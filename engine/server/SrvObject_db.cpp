// TSrvObject: job numbers and the job database.
#include "engine/server/SrvObject.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/lpd/LpdJobFiles.h"
#include "engine/steps/StepBase.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobDbRecord.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobLock.h"
#include "jobs/JobsDb.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvLockFile.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "platform/KvSocket.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"

namespace {

// Control files the rebuild reads: those of received jobs.
bool IsRebuildName(std::string_view Name) {
    return IsControlFileName(Name) && IsReceivedJobName(JobOfFileName(Name));
}

// The job a file of a job belongs to ("LP000001.pdf": "LP000001"); empty
// for any other name.
std::string JobOfFile(std::string_view Name) { return std::string(JobOfFileName(Name)); }

// The jobs whose control files a folder's names hold.
std::unordered_set<std::string> JobsWithControlFiles(const std::vector<std::string>& Names) {
    std::unordered_set<std::string> Jobs;
    for (const std::string& Name : Names)
        if (IsRebuildName(Name))
            Jobs.insert(JobOfFile(Name));
    return Jobs;
}

// One control file as the job list reads it: the job's name and record, or
// that the file has no [WORK] section; and, where the reader asked for it,
// the file's stamp from before the read.
struct TControlRead {
    std::string Path;
    KvFileStamp Stamp;
    std::optional<std::pair<std::string, std::string>> Record;
    bool Unusable = false;
};

// What a control file that cannot be read does to the reading.
enum class TUnreadable { StopsAll, GetsNoRecord };

// Runs Do(0) .. Do(Count - 1) on up to four threads. The first failure
// ends the rest and is passed on; so does a stop, which leaves the ones not
// begun undone.
void OnFourThreads(size_t Count, const std::function<void(size_t)>& Do, const std::stop_token& Stop = {}) {
    std::atomic<size_t> Next{0};
    std::exception_ptr Failure;
    std::mutex FailureLock;
    const auto DoSome = [&] {
        try {
            for (size_t I = Next++; I < Count && !Stop.stop_requested(); I = Next++)
                Do(I);
        } catch (...) {
            std::lock_guard Lock(FailureLock);
            if (!Failure)
                Failure = std::current_exception();
            Next = Count;
        }
    };
    {
        const size_t ThreadCount = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
        std::vector<std::jthread> Threads;
        for (size_t T = 1; T < std::min(ThreadCount, Count); ++T)
            Threads.emplace_back(DoSome);
        DoSome();
    }
    if (Failure)
        std::rethrow_exception(Failure);
}

// Reads the control files Paths and builds their records on up to four
// threads: reading and parsing them is most of the work of a rebuild. A
// file that is not the job's own (a link or a device in its place) gets no
// record, and the system log says so; one that cannot be read stops the
// reading (passed on) or gets no record, as Unreadable says. With Stamps,
// each file's stamp is taken before it is read, and a file gone by then is
// not read. A stop ends the reading: the files not read then have neither
// record nor mark.
std::vector<TControlRead> ReadControlFiles(TEngineContext& Context, const std::vector<std::string>& Paths,
                                           bool Stamps, TUnreadable Unreadable,
                                           const std::stop_token& Stop = {}) {
    std::vector<TControlRead> Read(Paths.size());
    const auto ReadOne = [&](TControlRead& Out) {
        if (Stamps) {
            Out.Stamp = KvFileStampOf(Out.Path);
            if (!Out.Stamp.Exists)
                return;
        }
        try {
            TJdescBase Job(Context, Out.Path);
            try {
                if (Job.ReadSummary())
                    Out.Record.emplace(Job.JobName, Job.BuildDbRecord());
                else
                    Out.Unusable = true;
            } catch (const KvRefusedFile& Refusal) {
                // Not the job's: it keeps no record, and what lies there
                // stays as it is.
                KvSyslogWrite(KvLogLevel::Error,
                              fmt::format("The job list leaves out job {}: {}", Job.JobName, Refusal.what()));
            }
        } catch (const KvError&) {
            if (Unreadable == TUnreadable::StopsAll)
                throw;
        }
    };
    for (size_t I = 0; I < Paths.size(); ++I)
        Read[I].Path = Paths[I];
    OnFourThreads(
        Read.size(), [&](size_t I) { ReadOne(Read[I]); }, Stop);
    return Read;
}

// Stores the records Read holds, a few hundred at a time, each hold of the
// database's lock short, and each record only while its control file is
// still as it was read (its stamp): what changed in between has its own
// record. The number stored; nullopt once the database is gone.
std::optional<size_t> StoreUnchangedRecords(TEngineContext& Context, const std::vector<TControlRead>& Read) {
    constexpr size_t StoreSize = 256;
    size_t Stored = 0;
    for (size_t From = 0; From < Read.size(); From += StoreSize) {
        std::lock_guard Lock(Context.JobsDbLock());
        TJobsDb* Db = Context.JobsDb();
        if (!Db)
            return std::nullopt;
        for (size_t I = From; I < std::min(Read.size(), From + StoreSize); ++I) {
            const TControlRead& Control = Read[I];
            if (!Control.Record)
                continue;
            const auto& [Job, Record] = *Control.Record;
            const KvFileStamp Now = KvFileStampOf(Control.Path);
            if (Now == Control.Stamp) {
                Stored += Context.AdmitRecord(Job, 0) && Db->Store(Job, Record) ? 1 : 0;
                continue;
            }
            // Changed where it lies, by a writer that stores no record
            // with every write (a conversion that begins): a job that
            // has none yet gets the one its file holds now. A job moved
            // on meanwhile has its record from the mover.
            if (!Now.Exists || Db->Fetch(Job))
                continue;
            KvIgnoreFailure("a control file that cannot be read now gets its record from its next change",
                            [&] {
                                TJdescBase Again(Context, Control.Path);
                                if (Again.ReadSummary() && Context.AdmitRecord(Again.JobName, 0) &&
                                    Db->Store(Again.JobName, Again.BuildDbRecord()))
                                    ++Stored;
                            });
        }
    }
    return Stored;
}

} // namespace

bool TSrvObject::PurgeJobs(int Days, int Mode) {
    if (!JobFilesUsable())
        return false;
    switch (Mode) {
    case 0:
        // The numbers in use are read from the queues beside the started
        // engine where they can be; where not, now, and the log says why.
        if (const auto Why = FJobFiles->MarkNumbersInUse(Days))
            KvSyslogWrite(KvLogLevel::Information,
                          "The job numbers in use were read from every queue before the listener opened: " +
                              *Why + ".");
        break;
    case 1: FJobFiles->ScanQueues(Days, false); break;
    case 2: FJobFiles->DeleteListed(); break;
    case 3: FJobFiles->ReleaseListed(); break;
    default: break;
    }
    // At the start and after each purge, the numbers left are counted: an
    // administrator hears of numbers running short before every job is
    // refused for want of one. (A start whose queues are read beside the
    // engine counts them once they are.)
    if ((Mode == 0 && !FJobFiles->NumbersPending()) || Mode == 3)
        if (const auto Short = FJobFiles->NumbersShortText(Days))
            KvSyslogWrite(KvLogLevel::Warning, *Short);
    if (Mode == 0)
        FKeepDays = Days;
    return true;
}

void TSrvObject::PurgeDbRecords() {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db)
        return;
    std::string Previous;
    for (const std::string& Entry : FJobFiles->PurgeList()) {
        const std::string Name = JobOfFile(Entry);
        if (!Name.empty() && Name != Previous && IsReceivedJobName(Name) && FContext->AdmitRecord(Name, 0))
            Db->Delete(Name);
        Previous = Name;
    }
}

TSrvResult TSrvObject::UpdateDbRecord(std::string_view JobName, const char* Record) {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db)
        return TSrvResult::Failed;
    // A record under a name that is no job's, or one the job lists cannot
    // carry, is refused, never stored.
    if (!IsJobName(JobName) || (Record && !TJobDbRecord::IsListable(Record)))
        return TSrvResult::Failed;
    // The host holds the database lock, and its monitor held the job's lock
    // while it changed the job's files: the record is the job's latest.
    static_cast<void>(FContext->AdmitRecord(JobName, 0));
    if (Record)
        return Db->Store(JobName, Record) ? TSrvResult::Done : TSrvResult::Failed;
    // While the records are rebuilt, a job the rebuild has not come to has
    // none yet; the rebuild builds no record of a job whose control file
    // is gone, so the job is taken out of the lists all the same.
    if (Db->Delete(JobName) || (FRebuildingBeside && !Db->Fetch(JobName)))
        return TSrvResult::Done;
    return TSrvResult::Failed;
}

bool TSrvObject::PipeDbRecords(int Socket) {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto Deadline = Clock::now() + std::chrono::seconds(PipeDeadlineSeconds);
    // The engine's own handle is written without syncing; the listing reads
    // the file after a sync, as any reader does. Only that is done under the
    // database lock: the records go to the monitors at their pace while the
    // steps and a rebuild beside the engine store theirs.
    std::vector<std::pair<std::string, std::string>> Records;
    {
        std::lock_guard Lock(FContext->JobsDbLock());
        Db->Sync();
        Records = TJobsDb::ReadAll(Db->DbPath(), FContext->Base().JobsDbLockFile());
    }
    bool Result = true;
    for (size_t Index = 0; Index < Records.size(); ++Index) {
        // A record that a list cannot carry (stored by an older program or
        // a tool) is left out: the jobs after it are still listed.
        if (TJobDbRecord::IsListable(Records[Index].second) && !KvSendMessage(Socket, Records[Index].second))
            return false;
        if (Index % 1000 == 0 && Index + 1 < Records.size() && Clock::now() > Deadline) {
            Result = false;
            break;
        }
    }
    if (!KvSendMessage(Socket, std::string_view("\0", 1)))
        return false;
    return Result;
}

void TSrvObject::SynchDataBase() {
    if (TJobsDb* Db = FContext->JobsDb())
        Db->Sync();
}

TSrvResult TSrvObject::BuildDataBase() {
    // A start begins here: a purge a stop cut short may run again.
    FJobFiles->AllowPurge();
    const std::string Path = FBase.JobsDbFile();
    const bool Opening = !FContext->JobsDb();
    if (Opening) {
        // Whatever stands in the file's place may be someone's (a folder a
        // restore made): it is left as it is, and an open would wait on a
        // named pipe for good.
        const KvEntryKind Kind = KvEntryKindOf(Path);
        if (Kind == KvEntryKind::Folder || Kind == KvEntryKind::Other) {
            SendEngineError(
                ErrJobsDbNotOpened,
                fmt::format("{}{} is {}, not the job database's file. Move it out of the way: the "
                            "next start makes the job database anew from the jobs' control files.",
                            TextCannotOpenJobsDb, Path,
                            Kind == KvEntryKind::Folder ? "a folder"
                                                        : "no file (a named pipe, a socket or a device)"));
            return TSrvResult::Failed;
        }
        if (!FRebuild && Kind == KvEntryKind::File) {
            KvCreateSharedFileQuietly(Path, false);
        } else {
            KvCreateSharedFileQuietly(Path, true);
            FRebuild = true;
        }
        KvIgnoreFailure("a database that does not open is set aside below", [&] { FContext->OpenJobsDb(); });
        // A file that became unusable since the engine was created is set
        // aside and made anew like a missing one.
        if (!FContext->JobsDb() && !FRebuild && SetAsideDamagedDataBase()) {
            KvCreateSharedFileQuietly(Path, true);
            FRebuild = true;
            KvIgnoreFailure("an engine without its database reports it when it starts",
                            [&] { FContext->OpenJobsDb(); });
        }
    }
    if (!FContext->JobsDb()) {
        SendEngineError(ErrJobsDbNotOpened, TextCannotOpenJobsDb + Path);
        return TSrvResult::Failed;
    }
    if (FRebuild) {
        try {
            // What a crash cut short is put right before any step or
            // listener runs: the steps would take those jobs up as they are.
            const std::vector<TQueueListing> Queues = RecoverInterruptedWork(!FHostDbLock);
            // Where the host has handed over its database lock, the records
            // are built beside the started engine, as they are made to agree
            // after a clean stop: the start does not wait for every kept
            // job's control file. The host reads them under its lock as they
            // come; a job received meanwhile has a number that no queue
            // holds (a number is given only once none does), and its record
            // is its own stage's. Only the queues the keep and mail steps
            // drain, which hold the few jobs in flight, are read now: a
            // control file there that lost its [WORK] section is set aside
            // before a step meets it (Queue/Lpd's are the listener's).
            // The other queues are not read before the listener opens
            // either: their jobs, whose moves to and from Queue/Final a crash
            // may have cut short, are put right beside the started engine
            // (RecoverQueuesBeside), the keep and mail steps holding their
            // queues until then; a control file there that lost its [WORK]
            // section is set aside before a step meets it (Queue/Lpd's are
            // the listener's).
            if (!FHostDbLock)
                for (const TQueueListing& Queue : Queues)
                    RebuildFromFolder(Queue);
            FContext->JobsDb()->Sync();
            if (FHostDbLock) {
                FAgreementPending = true;
                FRebuildingBeside = true;
                FQueuesToRecover = Queues;
                FQueuesRecoveryPending = true;
                for (TStepBase* Step : {FKeepStep.get(), FMailStep.get()})
                    Step->HoldQueue(true);
            }
        } catch (const std::exception&) {
            SendEngineError(ErrEngineGeneral, TextCannotRebuildJobsDb + Path);
            return TSrvResult::Failed;
        }
        FRebuild = false;
        FRebuilt = true;
    } else if (Opening) {
        FAgreementPending = true;
    }
    return TSrvResult::Done;
}

void TSrvObject::StartUpkeep() {
    // The numbers in use are read on a thread of their own, beside the
    // records: until they are read, each number given is looked for in
    // every queue.
    if (FJobFiles->NumbersPending() && !FNumbersWalk.joinable())
        FNumbersWalk = std::jthread([this](std::stop_token Stop) {
            FJobFiles->ScanQueuesBeside(Stop);
            if (Stop.stop_requested())
                return;
            if (const auto Short = FJobFiles->NumbersShortText(FKeepDays))
                KvSyslogWrite(KvLogLevel::Warning, *Short);
        });
    if ((!FQueuesRecoveryPending && !FAgreementPending && !FReorgPending && !FLeftoversPending) ||
        FUpkeep.joinable())
        return;
    FUpkeep = std::jthread([this](std::stop_token Stop) {
        if (FQueuesRecoveryPending) {
            if (!RecoverQueuesBeside(Stop))
                return;
            FQueuesRecoveryPending = false;
            for (TStepBase* Step : {FKeepStep.get(), FMailStep.get()})
                Step->HoldQueue(false);
            WakeWorker(wkKeepAndMail);
        }
        if (FLeftoversPending.exchange(false))
            RemoveStoreLeftovers(Stop);
        if (Stop.stop_requested())
            return;
        if (FReorgPending) {
            try {
                if (!ReorganiseBeside(Stop))
                    return;
            } catch (const std::exception& E) {
                KvSyslogWrite(KvLogLevel::Warning,
                              std::string("The job database was not reorganised: ") + E.what());
            }
            FReorgPending = false;
        }
        if (!FAgreementPending)
            return;
        try {
            if (AgreeRecordsWithControlFiles(Stop))
                FAgreementPending = false;
        } catch (const std::exception& E) {
            FAgreementPending = false;
            KvSyslogWrite(KvLogLevel::Warning,
                          std::string("The job records could not be compared with the control files: ") +
                              E.what());
        }
    });
}

void TSrvObject::StopUpkeep() {
    // Both are asked to end before either is waited for.
    for (std::jthread* Thread : {&FNumbersWalk, &FUpkeep})
        if (Thread->joinable())
            Thread->request_stop();
    for (std::jthread* Thread : {&FNumbersWalk, &FUpkeep})
        if (Thread->joinable()) {
            Thread->join();
            *Thread = std::jthread();
        }
}

bool TSrvObject::AgreeRecordsWithControlFiles(std::stop_token Stop) {
    // The monitors act on a job's files themselves and then send the job's
    // new record; a record that never arrived (the service stopped between
    // the two) would show the job as it was for good. Each record names the
    // place and the age of the control file it was built from: a record
    // whose control file is elsewhere now, or has changed since, is built
    // again from it, a job without a record gets one, and the record of a
    // job that is gone is removed. Only those control files are read.
    //
    // The engine runs meanwhile, and every change it makes to a control
    // file (a step, a monitor's command, the purge) stores or removes the
    // job's record after it: a record is stored here only while the file
    // it was read from is still as it was read, and removed only while the
    // record the database holds then still names a file that is gone, each
    // under the database's lock. What changed in between has its own record.
    //
    // A stop is looked for every few thousand names or records: a base
    // keeps near a million jobs.
    constexpr size_t StopLook = 4096;
    size_t Looked = 0;
    const auto Stopped = [&] { return ++Looked % StopLook == 0 && Stop.stop_requested(); };
    std::unordered_map<std::string, std::string> ControlFiles; // later folders win, as in a rebuild
    for (const std::string& Folder :
         {FBase.QueueFinal(), FBase.QueueMail(), FBase.QueueWork(), FBase.QueueHold(), FBase.QueueLpd()}) {
        if (Stop.stop_requested())
            return false;
        for (const std::string& Name : KvListFolderFiles(Folder)) {
            if (Stopped())
                return false;
            if (IsRebuildName(Name))
                ControlFiles[JobOfFile(Name)] = Folder + "/" + Name;
            // After a crash, what its writes left in Queue/Final (which the
            // start did not list) goes here; a write begun since the start
            // is left alone.
            else if (FRebuildingBeside && Folder == FBase.QueueFinal() && TJobFiles::IsWriteLeftover(Name))
                RemoveLeftoverOfCrash(Folder + "/" + Name);
        }
    }
    // The records are read as the engine's handle last wrote them; stores
    // wait for the read (a listing for a monitor holds them up likewise).
    std::recursive_mutex& DbLock = FContext->JobsDbLock();
    std::vector<std::pair<std::string, std::string>> Records;
    {
        std::lock_guard Lock(DbLock);
        if (!FContext->JobsDb())
            return true;
        FContext->JobsDb()->Sync();
        Records = TJobsDb::ReadAll(FBase.JobsDbFile(), FBase.JobsDbLockFile(), Stop);
    }
    if (Stop.stop_requested())
        return false;
    const std::string& Base = FContext->BaseFolder();
    const auto Line = [](const std::string& Record, int Index) {
        const std::vector<std::string> Lines = KvSplitLines(Record, KvEmptyLines::Keep);
        return static_cast<size_t>(Index) < Lines.size()
                   ? std::string(KvTrim(Lines[static_cast<size_t>(Index)]))
                   : std::string();
    };
    const auto Agrees = [&](const std::string& Record, const std::string& Con) {
        return Con.size() > Base.size() && Line(Record, JOBREC_CONPATH) == Con.substr(Base.size()) &&
               Line(Record, JOBREC_FILEAGE) == KvIntText(KvFileAge(Con));
    };
    // A job counts as gone only when the control file its record names is
    // not there either: a queue folder that could not be listed takes no
    // record away.
    const auto Gone = [&](const std::string& Record) {
        const std::string Con = Line(Record, JOBREC_CONPATH);
        return Con.empty() || !KvFileExists(Base + Con);
    };
    std::vector<std::string> Removed;
    std::vector<std::string> ToRead;
    std::unordered_set<std::string> Recorded;
    for (const auto& [Job, Record] : Records) {
        if (Stopped())
            return false;
        if (!IsReceivedJobName(Job))
            continue;
        Recorded.insert(Job);
        const auto Found = ControlFiles.find(Job);
        if (Found == ControlFiles.end()) {
            if (Gone(Record))
                Removed.push_back(Job);
        } else if (!Agrees(Record, Found->second))
            ToRead.push_back(Found->second);
    }
    for (const auto& [Job, Con] : ControlFiles) {
        if (Stopped())
            return false;
        if (!Recorded.count(Job))
            ToRead.push_back(Con);
    }
    ControlFiles.clear();
    Records.clear();
    // A rebuild tells the host how far it is: the lists are partial until
    // it is through.
    const bool Rebuilding = FRebuildingBeside;
    const auto Progress = [&](size_t Read) {
        if (Rebuilding)
            KvHostPost(FContext->HostSink(), WM_ENGINE_REBUILD, static_cast<intptr_t>(Read),
                       static_cast<intptr_t>(ToRead.size()));
    };

    // The changed control files are read a batch at a time on several
    // threads, and their records stored (StoreUnchangedRecords).
    size_t Stored = 0;
    std::vector<std::string> Unreadable; // control files without their [WORK] section
    constexpr size_t ReadSize = 4096;
    for (size_t First = 0; First < ToRead.size(); First += ReadSize) {
        if (Stop.stop_requested())
            return false;
        Progress(First);
        const std::vector<TControlRead> Read = ReadControlFiles(
            *FContext,
            std::vector<std::string>(
                ToRead.begin() + static_cast<std::ptrdiff_t>(First),
                ToRead.begin() + static_cast<std::ptrdiff_t>(std::min(ToRead.size(), First + ReadSize))),
            true, TUnreadable::GetsNoRecord, Stop);
        if (Stop.stop_requested())
            return false;
        for (const TControlRead& Control : Read)
            if (Control.Unusable && KvFolderOf(Control.Path) != FBase.QueueLpd())
                Unreadable.push_back(Control.Path);
        const std::optional<size_t> Now = StoreUnchangedRecords(*FContext, Read);
        if (!Now)
            return true;
        Stored += *Now;
    }
    size_t Deleted = 0;
    {
        std::lock_guard Lock(DbLock);
        TJobsDb* Db = FContext->JobsDb();
        if (!Db)
            return true;
        for (const std::string& Job : Removed) {
            const std::optional<std::string> Now = Db->Fetch(Job);
            if (Now && Gone(*Now) && FContext->AdmitRecord(Job, 0) && Db->Delete(Job))
                ++Deleted;
        }
    }
    // A control file without its [WORK] section is all that is known of a
    // job whose sender was told it is ours: it is kept, failed, as a rebuild
    // keeps it (Queue/Lpd's are the listener's recovery's). A step or a
    // monitor that holds the job deals with it itself.
    for (const std::string& Con : Unreadable) {
        if (Stop.stop_requested())
            return false;
        const std::string Job = JobOfFile(KvFileNameOf(Con));
        const TJobLock Held(*FContext, Job);
        if (!Held.Held())
            continue;
        bool StillUnreadable = false;
        KvIgnoreFailure("a control file that cannot be read now is looked at again at the next start", [&] {
            StillUnreadable = KvFileExists(Con) && !TJdescBase(*FContext, Con).ReadSummary();
        });
        if (!StillUnreadable)
            continue;
        if (auto Record = KeepUnreadableJob(KvFolderOf(Con), Job)) {
            std::lock_guard Lock(DbLock);
            if (TJobsDb* Db = FContext->JobsDb();
                Db && FContext->AdmitRecord(Record->first, 0) && Db->Store(Record->first, Record->second))
                ++Stored;
        }
    }
    {
        std::lock_guard Lock(DbLock);
        if (TJobsDb* Db = FContext->JobsDb())
            Db->Sync();
    }
    if (FRebuildingBeside.exchange(false)) {
        Progress(ToRead.size());
        KvSyslogWrite(
            KvLogLevel::Information,
            fmt::format("The job database was rebuilt from the control files: {} record(s).", Stored));
    } else if (Stored > 0 || Deleted > 0)
        KvSyslogWrite(KvLogLevel::Information,
                      fmt::format("The job list was made to agree with the control files: {} record(s) built "
                                  "again from control files that changed after their records were stored, {} "
                                  "record(s) of jobs that are gone removed.",
                                  Stored, Deleted));
    return true;
}

void TSrvObject::RemoveLeftoverOfCrash(const std::string& Path) const {
    std::error_code Error;
    const auto Written = std::filesystem::last_write_time(Path, Error);
    if (!Error && Written < FStartedAt)
        KvDeleteFileQuietly(Path);
}

std::vector<TSrvObject::TQueueListing> TSrvObject::RecoverInterruptedWork(bool WholeFinal) {
    // Later folders win: a job found twice keeps the record of its control
    // file in Queue/Lpd over one in Queue/Final.
    std::vector<TQueueListing> Queues;
    for (const std::string& Folder :
         {FBase.QueueFinal(), FBase.QueueMail(), FBase.QueueWork(), FBase.QueueHold(), FBase.QueueLpd()})
        Queues.push_back({Folder, Folder == FBase.QueueFinal() && !WholeFinal ? std::vector<std::string>()
                                                                              : KvListFolderFiles(Folder)});
    if (!WholeFinal) {
        // The listener's recovery and the conversion meet the jobs with a
        // file in Queue/Lpd as soon as the engine runs: only they are
        // looked for in Queue/Final now.
        std::set<std::string> Jobs;
        for (const std::string& Name : Queues.back().Names)
            if (const std::string Job = JobOfFile(Name); !Job.empty())
                Jobs.insert(Job);
        Queues.front().Names = FinalNamesOfJobsInFlight(Queues, Jobs);
    }
    ReclaimInterruptedMoves(Queues);
    DropPartsOfInterruptedJobs(Queues.back());
    DropOutputsOfInterruptedConversions(Queues.back());
    return Queues;
}

namespace {

// Adds to Names the names of Job's files that lie in Queue/Final: its
// control file, the bytes of one set aside, and, where its control file Con
// lies in a queue a step moves jobs out of, the files a move of it takes
// along there, by the job's own extensions. False when Con was read and has
// no [WORK] section. With Read, Con's stamp from before the read and its
// record go there.
bool AddFinalNamesOfJob(TEngineContext& Context, const KvBaseFolder& Base, const std::string& Job,
                        const std::string& Con, std::set<std::string>& Names, TControlRead* Read = nullptr) {
    const TJobFiles Kept(Base.QueueFinal(), Job);
    for (const std::string& Path : {Kept.Control(), Kept.Unreadable()})
        if (KvEntryKindOf(Path) != KvEntryKind::None)
            Names.insert(KvFileNameOf(Path));
    if (Con.empty())
        return true;
    if (Read) {
        Read->Path = Con;
        Read->Stamp = KvFileStampOf(Con);
    }
    TJdescBase Flight(Context, Con);
    bool Usable = true;
    KvIgnoreFailure("a control file that cannot be read is looked for by the extensions in force alone", [&] {
        Usable = Flight.ReadSummary();
        if (Usable && Read)
            Read->Record.emplace(Flight.JobName, Flight.BuildDbRecord());
    });
    TStringList Files;
    for (const auto List :
         {&TJdescBase::ListOutputFiles, &TJdescBase::ListWorkFiles, &TJdescBase::ListStreamFiles}) {
        (Flight.*List)(Files, Kept.Control());
        for (const std::string& File : Files)
            Names.insert(KvFileNameOf(File));
    }
    return Usable;
}

} // namespace

std::vector<std::string> TSrvObject::FinalNamesOfJobsInFlight(const std::vector<TQueueListing>& Queues,
                                                              const std::set<std::string>& Jobs) {
    // Queue/Final holds the kept jobs, many thousands of them: it is not
    // listed before the start. A move that a crash cut short concerns a job
    // in flight, whose control file lies in another queue, or lies in
    // Queue/Final while files of the job lie in another queue (a job sent
    // again): only the names of Jobs are looked for there. A held job is
    // moved by no step: its control file is not read before the start (a
    // hold may keep many).
    std::vector<std::unordered_set<std::string>> Owned;
    for (const TQueueListing& Queue : Queues)
        Owned.push_back(Queue.Folder == FBase.QueueFinal() || Queue.Folder == FBase.QueueHold()
                            ? std::unordered_set<std::string>()
                            : JobsWithControlFiles(Queue.Names));
    std::set<std::string> Names;
    for (const std::string& Job : Jobs) {
        std::string Con;
        for (size_t Q = 0; Q < Queues.size() && Con.empty(); ++Q)
            if (Owned[Q].count(Job))
                Con = TJobFiles(Queues[Q].Folder, Job).Control();
        static_cast<void>(AddFinalNamesOfJob(*FContext, FBase, Job, Con, Names));
    }
    return std::vector<std::string>(Names.begin(), Names.end());
}

bool TSrvObject::RecoverQueuesBeside(std::stop_token Stop) {
    // The jobs of the queues the keep and mail steps drain and of the hold,
    // with the names of their files the start listed; those with a file in
    // Queue/Lpd were put right before the start.
    std::map<std::string, std::set<std::string>> Jobs;
    std::unordered_set<std::string> OfLpd;
    for (const TQueueListing& Queue : FQueuesToRecover) {
        if (Queue.Folder == FBase.QueueFinal())
            continue;
        for (const std::string& Name : Queue.Names) {
            const std::string Job = JobOfFile(Name);
            if (Job.empty() || TJobFiles::IsWriteLeftover(Name))
                continue;
            if (Queue.Folder == FBase.QueueLpd())
                OfLpd.insert(Job);
            else
                Jobs[Job].insert(Name);
        }
    }
    for (const std::string& Job : OfLpd)
        Jobs.erase(Job);
    const std::string Lpd = FBase.QueueLpd(), Work = FBase.QueueWork(), Mail = FBase.QueueMail();
    // What a job asks for: where its control file lies, which of its files
    // lie in Queue/Final, and whether its control file has its [WORK]
    // section.
    struct TLook {
        std::string Job;
        const std::set<std::string>* Listed = nullptr;
        std::string Con;
        std::set<std::string> InFinal;
        bool Usable = true;
        bool Failed = false;
        // The record of a control file of Queue/Work or Mail, as it was read.
        TControlRead Read;
        // Moves among the other queues were put right before the start:
        // only a job with files in Queue/Final, or a control file that
        // cannot be read, asks for more.
        bool Asks() const { return Failed || !Usable || !InFinal.empty(); }
    };
    const auto Look = [&](TLook& L) {
        L.Con.clear();
        L.InFinal.clear();
        L.Read = TControlRead();
        for (const std::string& Folder : {Mail, Work, Lpd})
            if (L.Con.empty() && KvFileExists(TJobFiles(Folder, L.Job).Control()))
                L.Con = TJobFiles(Folder, L.Job).Control();
        L.Usable = AddFinalNamesOfJob(*FContext, FBase, L.Job, L.Con, L.InFinal,
                                      KvFolderOf(L.Con) == Lpd ? nullptr : &L.Read);
    };
    std::vector<TLook> Looks;
    for (const auto& [Job, Names] : Jobs) {
        Looks.emplace_back();
        Looks.back().Job = Job;
        Looks.back().Listed = &Names;
    }
    // Each job is looked at first without its lock, on several threads;
    // only what asks for more is looked at again under the lock and acted on.
    OnFourThreads(
        Looks.size(),
        [&](size_t I) {
            try {
                Look(Looks[I]);
            } catch (const std::exception&) {
                Looks[I].Failed = true;
            }
        },
        Stop);
    if (Stop.stop_requested())
        return false;
    // The jobs that ask for nothing more have their records now, as the
    // start stored them before the listener opened: the lists show the
    // jobs in flight first.
    std::vector<TControlRead> Records;
    for (TLook& L : Looks)
        if (!L.Asks() && L.Read.Record)
            Records.push_back(std::move(L.Read));
    static_cast<void>(StoreUnchangedRecords(*FContext, Records));
    std::erase_if(Looks, [](const TLook& L) { return !L.Asks(); });
    // A job stays as the start found it, since no step takes up these
    // queues meanwhile, unless a monitor acts on it, which it does under
    // the job's lock: under that lock, it is looked at as it is now.
    const auto RecoverJob = [&](TLook& L) {
        const TJobLock Held(*FContext, L.Job);
        if (!Held.Held())
            return false;
        Look(L);
        if (!L.InFinal.empty()) {
            std::vector<TQueueListing> Own{{FBase.QueueFinal(), {L.InFinal.begin(), L.InFinal.end()}}};
            for (const std::string& Folder : {Mail, Work, FBase.QueueHold(), Lpd}) {
                Own.push_back({Folder, {}});
                for (const std::string& Name : *L.Listed)
                    if (KvEntryKindOf(Folder + "/" + Name) != KvEntryKind::None)
                        Own.back().Names.push_back(Name);
            }
            ReclaimInterruptedMoves(Own);
        }
        // A control file without its [WORK] section is all that is known of
        // a job whose sender was told it is ours: it is kept, failed.
        if (!L.Usable && KvFolderOf(L.Con) != Lpd && KvFileExists(L.Con))
            if (auto Record = KeepUnreadableJob(KvFolderOf(L.Con), L.Job)) {
                std::lock_guard Lock(FContext->JobsDbLock());
                if (TJobsDb* Db = FContext->JobsDb(); Db && FContext->AdmitRecord(Record->first, 0))
                    Db->Store(Record->first, Record->second);
            }
        return true;
    };
    // A job whose lock a monitor holds is looked at again after a pause.
    std::condition_variable_any Pause;
    std::mutex PauseLock;
    while (!Looks.empty()) {
        for (auto L = Looks.begin(); L != Looks.end();) {
            if (Stop.stop_requested())
                return false;
            bool Done = true;
            try {
                Done = RecoverJob(*L);
            } catch (const std::exception& E) {
                KvSyslogWrite(KvLogLevel::Warning, "Job " + L->Job +
                                                       ": what the engine's stop left of it could not be "
                                                       "looked at; it is left as it is: " +
                                                       E.what());
            }
            L = Done ? Looks.erase(L) : std::next(L);
        }
        std::unique_lock Lock(PauseLock);
        if (!Looks.empty() &&
            Pause.wait_for(Lock, Stop, std::chrono::milliseconds(100), [] { return false; }))
            return false;
        if (Stop.stop_requested())
            return false;
    }
    FQueuesToRecover.clear();
    return true;
}

void TSrvObject::ReclaimInterruptedMoves(const std::vector<TQueueListing>& Queues) {
    // A job moves to its next folder file by file, its control file last. A
    // crash in between leaves some of its files in the new folder while its
    // control file, and so its step, is still in the old one: the step would
    // take the job up again without its spool data or documents and fail it.
    // Those files go back beside the control file, and the step runs the job
    // again from the start. What a crash left of a write is removed.
    std::vector<std::unordered_set<std::string>> Owned;
    for (const TQueueListing& Queue : Queues)
        Owned.push_back(JobsWithControlFiles(Queue.Names));
    std::set<std::string> Reclaimed;
    for (size_t Q = 0; Q < Queues.size(); ++Q) {
        for (const std::string& Name : Queues[Q].Names) {
            const std::string Path = Queues[Q].Folder + "/" + Name;
            if (TJobFiles::IsWriteLeftover(Name)) {
                KvDeleteFileQuietly(Path);
                continue;
            }
            const std::string Job = JobOfFile(Name);
            if (Job.empty() || Owned[Q].count(Job))
                continue;
            size_t Home = 0;
            while (Home < Queues.size() && (Home == Q || !Owned[Home].count(Job)))
                ++Home;
            if (Home == Queues.size())
                continue;
            const std::string Target = Queues[Home].Folder + "/" + Name;
            try {
                // A copy to another file system whose source was not yet
                // deleted: the file beside the control file is the whole one.
                if (KvFileExists(Target))
                    KvDeleteFile(Path);
                else
                    KvMoveFile(Path, Target);
                Reclaimed.insert(Queues[Home].Folder + "/" + Job);
            } catch (const KvError& E) {
                KvSyslogWrite(KvLogLevel::Warning, E.what());
            }
        }
    }
    for (const std::string& Stem : Reclaimed) {
        const std::string Text = "Job " + KvFileNameOf(Stem) +
                                 ": the files of a move that the engine's stop cut short were put "
                                 "back beside its control file; the job is processed again.";
        AppendJobLog(TJobFiles(Stem).Control(), Text);
        KvSyslogWrite(KvLogLevel::Information, Text);
    }
}

void TSrvObject::DropPartsOfInterruptedJobs(TQueueListing& Lpd) {
    // The conversion makes a job's burst parts and clones in Queue/Lpd and
    // takes them up only once the job has left the folder. A job still there
    // with parts beside it was cut short while it made them: it is converted
    // again from the start and makes them anew, so the parts of the attempt
    // that never ended go, with their files and job numbers.
    const std::unordered_set<std::string> Jobs = JobsWithControlFiles(Lpd.Names);
    std::unordered_set<std::string> Dropped;
    for (const std::string& Name : Lpd.Names) {
        if (!IsRebuildName(Name))
            continue;
        const std::string Job = JobOfFile(Name);
        std::string Parent;
        try {
            Parent = JobControlFile(Lpd.Folder + "/" + Name).ReadString(SecBurst, KeyFromJob, "");
        } catch (const KvError&) {
            continue;
        }
        if (Parent.empty() || Parent == Job || !Jobs.count(Parent))
            continue;
        Dropped.insert(Job);
        const std::string Text = "Job " + Job + ", made by an attempt of job " + Parent +
                                 " that the engine's stop cut short, was removed; job " + Parent +
                                 " is converted again.";
        AppendJobLog(TJobFiles(Lpd.Folder, Parent).Control(), Text);
        KvSyslogWrite(KvLogLevel::Information, Text);
    }
    std::erase_if(Lpd.Names, [&](const std::string& Name) {
        const std::string Job = JobOfFile(Name);
        if (Job.empty() || !Dropped.count(Job))
            return false;
        KvDeleteFileQuietly(Lpd.Folder + "/" + Name);
        return true;
    });
    for (const std::string& Job : Dropped)
        ReleaseJobName(Job);
}

void TSrvObject::DropOutputsOfInterruptedConversions(TQueueListing& Lpd) {
    // Documents and formatted streams lie in Queue/Lpd only while the
    // conversion makes them; it moves the documents on with the job and
    // deletes the stream. Those of a job still there are what an attempt
    // that a crash cut short made: they go, so that the job's next
    // conversion starts clean even where the crash lost the mark its
    // control file was to get. A burst part's stream is the exception: the
    // job it came from wrote it, and it is the part's input.
    const auto Settings = FContext->JdescUnit().Settings();
    const std::unordered_set<std::string> Jobs = JobsWithControlFiles(Lpd.Names);
    std::unordered_map<std::string, bool> StreamIsInput;
    const auto MadeByConversion = [&](const std::string& Job, std::string_view Ext) {
        if (KvSameText(Ext, TJobFiles::ExtLik) || KvSameText(Ext, TJobFiles::ExtLix)) {
            const auto Entry = StreamIsInput.try_emplace(Job, true);
            bool& IsInput = Entry.first->second;
            if (Entry.second) {
                KvIgnoreFailure("a control file that cannot be read keeps the stream", [&] {
                    IsInput =
                        TJdescBase::IsBurstPartFile(JobControlFile(TJobFiles(Lpd.Folder, Job).Control()));
                });
            }
            return !IsInput;
        }
        return std::any_of(Settings->OutputExtensions.begin(), Settings->OutputExtensions.end(),
                           [Ext](const std::string& Output) { return KvSameText(Output, Ext); });
    };
    std::erase_if(Lpd.Names, [&](const std::string& Name) {
        const std::string Job = JobOfFile(Name);
        if (Job.empty() || !Jobs.count(Job))
            return false;
        if (!MadeByConversion(Job, std::string_view(Name).substr(Job.size())))
            return false;
        KvDeleteFileQuietly(Lpd.Folder + "/" + Name);
        return true;
    });
}

void TSrvObject::RebuildFromFolder(const TQueueListing& Queue) {
    std::vector<std::string> Paths;
    for (const std::string& Name : Queue.Names)
        if (IsRebuildName(Name))
            Paths.push_back(Queue.Folder + "/" + Name);
    // A batch at a time is read, and stored in the folder's order under one
    // hold of the database's lock.
    constexpr size_t BatchSize = 4096;
    for (size_t First = 0; First < Paths.size(); First += BatchSize) {
        const std::vector<TControlRead> Read = ReadControlFiles(
            *FContext,
            std::vector<std::string>(
                Paths.begin() + static_cast<std::ptrdiff_t>(First),
                Paths.begin() + static_cast<std::ptrdiff_t>(std::min(Paths.size(), First + BatchSize))),
            false, TUnreadable::StopsAll);
        std::vector<std::pair<std::string, std::string>> Records;
        Records.reserve(Read.size());
        for (const TControlRead& Control : Read)
            if (Control.Record)
                Records.push_back(*Control.Record);
        // A control file without its [WORK] section is all that is known of
        // a job whose sender was told it is ours: the job is kept, failed.
        // The listener's recovery does so for the jobs of Queue/Lpd, with
        // what their receipts tell; this does it for the other queues.
        if (Queue.Folder != FBase.QueueLpd())
            for (const TControlRead& Control : Read)
                if (Control.Unusable)
                    if (auto Record = KeepUnreadableJob(Queue.Folder, JobOfFile(KvFileNameOf(Control.Path))))
                        Records.push_back(std::move(*Record));
        std::lock_guard Lock(FContext->JobsDbLock());
        FContext->JobsDb()->StoreAll(Records);
    }
}

namespace {

// How a job set aside in a queue fails: as the step of that queue would
// fail it. A job that had ended (Queue/Final) fails as a received job does
// that cannot be read.
std::pair<std::string_view, std::string_view> FailureOfQueue(const KvBaseFolder& Base,
                                                             const std::string& Folder) {
    if (Folder == Base.QueueWork())
        return {ErrTypeSave, StatKeepFailed};
    if (Folder == Base.QueueMail() || Folder == Base.QueueHold())
        return {ErrTypeSmtp, StatMailFailed};
    return {ErrTypeLpd, StatRecvFailed};
}

} // namespace

std::optional<std::pair<std::string, std::string>> TSrvObject::KeepUnreadableJob(const std::string& Folder,
                                                                                 const std::string& Job) {
    const TJobFiles Files(Folder, Job);
    const TJobFiles Kept(FBase.QueueFinal(), Job);
    const std::string Con = Files.Control();
    // What can be read of the control file (its host, user and queue) goes
    // into the failed job's control file; its bytes stay as they are.
    TPinFile Out = TPinFile::FromText(std::string(), Kept.Control());
    KvIgnoreFailure("a control file that cannot be read at all gives a failed job of its name only",
                    [&] { TJdescBase::KeepSetAsideValues(JobControlFile(Con), Out); });
    try {
        KvCreateFolders(FBase.QueueFinal());
        KvMoveFile(Con, Kept.Unreadable());
    } catch (const KvError& E) {
        // Left where it is, the job is looked at again at the next rebuild.
        KvSyslogWrite(KvLogLevel::Error, "Job " + Job + ": " + TextControlUnreadable + " " + E.what());
        return std::nullopt;
    }
    // The job's files follow it; a file of the same name that is there
    // already is the job's own, kept there, and the one here stays.
    std::vector<std::string> Left;
    if (Folder != FBase.QueueFinal())
        for (const std::string& Name : KvListFolderFiles(Folder)) {
            if (JobOfFile(Name) != Job)
                continue;
            try {
                if (KvFileExists(FBase.QueueFinal() + "/" + Name))
                    Left.push_back(Name);
                else
                    KvMoveFile(Folder + "/" + Name, FBase.QueueFinal() + "/" + Name);
            } catch (const KvError& E) {
                Left.push_back(Name + " (" + E.what() + ")");
            }
        }
    std::string Text = "Job " + Job + ": " + TextControlUnreadable;
    if (Folder != FBase.QueueFinal())
        Text += " It was in " + Folder + "; it is in " + FBase.QueueFinal() + " now.";
    if (!Left.empty())
        Text += " Left in " + Folder + ": " + KvJoinLines(Left, ", ") + ".";
    KvSyslogWrite(KvLogLevel::Warning, Text);
    // A job whose control file was moved there meanwhile keeps that one.
    TJdescBase Failed(*FContext, Kept.Control());
    if (!KvFileExists(Kept.Control())) {
        const auto [Type, Stat] = FailureOfQueue(FBase, Folder);
        Out.WriteString(SecError, KeyType, Type);
        Out.WriteInteger(SecError, KeyCode, ErrControlUnreadable);
        Out.WriteText(SecError, KeyTxt, TextControlUnreadable, false);
        Out.WriteString(SecError, KeyText, TextControlUnreadable);
        Failed.SetJobState(Stat, &Out);
        Out.WriteString(SecWork, KeyCompleted, Failed.FormatJobDate(JobDateLong, KvNow()));
        try {
            Out.UpdateFile();
        } catch (const KvError& E) {
            KvSyslogWrite(KvLogLevel::Error,
                          "Job " + Job + ": its failed control file could not be written: " + E.what());
            return std::nullopt;
        }
        AppendJobLog(Kept.Control(),
                     fmt::format("{} {}: {}", Type, ErrControlUnreadable, TextControlUnreadable));
    }
    if (!Failed.ReadSummary())
        return std::nullopt;
    return std::make_pair(Failed.JobName, Failed.BuildDbRecord());
}

TSrvResult TSrvObject::ReorgDataBase() {
    TJobsDb* Db = FContext->JobsDb();
    // A database this engine has just rebuilt holds nothing to compact.
    if (!Db || FCannotRun || FRebuilt)
        return TSrvResult::Done;
    // Before the first start, the start does it, beside the running engine.
    if (!FStartedOnce) {
        FReorgPending = true;
        return TSrvResult::Done;
    }
    return ReorganiseNow();
}

bool TSrvObject::ReorganiseBeside(std::stop_token Stop) {
    const std::string TempPath = FBase.JobsDbReorgFile();
    const std::string LockPath = FBase.JobsDbLockFile();
    std::recursive_mutex& DbLock = FContext->JobsDbLock();
    std::vector<std::pair<std::string, std::string>> Records;
    {
        std::lock_guard Lock(DbLock);
        TJobsDb* Db = FContext->JobsDb();
        if (!Db)
            return true;
        Db->Sync();
        Records = TJobsDb::ReadAll(Db->DbPath(), LockPath, Stop);
        if (Stop.stop_requested())
            return false;
        Db->BeginJournal();
    }
    // What the engine changes from here on is taken up below; a copy given
    // up leaves the database as it was, its journal no longer kept.
    const auto GiveUp = [&](std::unique_ptr<TJobsDb> Fresh) {
        Fresh.reset();
        KvDeleteFileQuietly(TempPath);
        std::lock_guard Lock(DbLock);
        if (TJobsDb* Db = FContext->JobsDb())
            Db->TakeJournal();
    };
    if (!KvCreateSharedFileQuietly(TempPath, true)) {
        GiveUp(nullptr);
        KvSyslogWrite(KvLogLevel::Warning, "The job database was not reorganised: its copy " + TempPath +
                                               " could not be made; it is used as it is.");
        return true;
    }
    std::unique_ptr<TJobsDb> Fresh;
    try {
        Fresh = TJobsDb::OpenWriter(TempPath, LockPath);
        constexpr size_t BatchSize = 1024;
        for (size_t First = 0; First < Records.size(); First += BatchSize) {
            if (Stop.stop_requested()) {
                GiveUp(std::move(Fresh));
                return false;
            }
            const std::vector<std::pair<std::string, std::string>> Batch(
                Records.begin() + static_cast<std::ptrdiff_t>(First),
                Records.begin() + static_cast<std::ptrdiff_t>(std::min(Records.size(), First + BatchSize)));
            if (!Fresh->StoreAll(Batch))
                throw KvError(ErrGeneral, "a record could not be stored in " + TempPath);
        }
        Records.clear();
    } catch (const std::exception& E) {
        GiveUp(std::move(Fresh));
        KvSyslogWrite(KvLogLevel::Warning, std::string("The job database was not reorganised (") + E.what() +
                                               "); it is used as it is.");
        return true;
    }
    std::lock_guard Lock(DbLock);
    TJobsDb* Db = FContext->JobsDb();
    if (!Db) {
        GiveUp(std::move(Fresh));
        return true;
    }
    // The records the engine stored or deleted during the copy, as they are now.
    bool Copied = true;
    for (const std::string& Key : Db->TakeJournal()) {
        if (const std::optional<std::string> Now = Db->Fetch(Key))
            Copied = Fresh->Store(Key, *Now) && Copied;
        else
            Fresh->Delete(Key);
    }
    if (!Copied) {
        GiveUp(std::move(Fresh));
        KvSyslogWrite(KvLogLevel::Warning,
                      "The job database was not reorganised: a record could not be stored in " + TempPath +
                          "; it is used as it is.");
        return true;
    }
    Fresh->Sync();
    Fresh.reset();
    FContext->FSetJobsDb(nullptr);
    try {
        KvFileLockGuard FileLock(LockPath, KvFileLockGuard::TMode::Exclusive);
        KvMoveFile(TempPath, FBase.JobsDbFile());
    } catch (const KvError& E) {
        KvDeleteFileQuietly(TempPath);
        KvSyslogWrite(KvLogLevel::Warning, std::string("The job database was not reorganised (") + E.what() +
                                               "); it is used as it is.");
    }
    KvIgnoreFailure("a database that does not open again is reported below", [&] { FContext->OpenJobsDb(); });
    // The records' file cannot be used: an engine-wide failure, and the open
    // marker stays so that the next start rebuilds.
    if (!FContext->JobsDb())
        SendEngineError(ErrJobsDbNotOpened, TextCannotOpenJobsDb + FBase.JobsDbFile());
    return true;
}

TSrvResult TSrvObject::ReorganiseNow() {
    TJobsDb* Db = FContext->JobsDb();
    const std::string DbPath = Db->DbPath();
    const std::string TempPath = FBase.JobsDbReorgFile();
    const std::string LockPath = FContext->Base().JobsDbLockFile();
    bool Done = false;
    bool Replaced = false; // the database file was replaced by its copy
    std::string Why = "its copy could not be made";
    try {
        Db->Sync();
        const auto Records = TJobsDb::ReadAll(DbPath, LockPath);
        if (KvCreateSharedFileQuietly(TempPath, true)) {
            auto Fresh = TJobsDb::OpenWriter(TempPath, LockPath);
            bool Copied = true;
            for (const auto& [Key, Content] : Records) {
                if (!Fresh->Store(Key, Content)) {
                    Copied = false;
                    break;
                }
            }
            if (Copied) {
                Fresh->Sync();
                Fresh.reset();
                FContext->FSetJobsDb(nullptr);
                {
                    KvFileLockGuard Lock(LockPath, KvFileLockGuard::TMode::Exclusive);
                    KvMoveFile(TempPath, DbPath);
                    Done = Replaced = true;
                }
                if (Done)
                    FContext->OpenJobsDb();
            }
        }
    } catch (const std::exception& E) {
        Done = false;
        Why = E.what();
    }
    if (Done && FContext->JobsDb())
        return TSrvResult::Done;
    // A copy that a full disk kept from being made leaves the database as
    // it was: the engine goes on with it, and says why it is not compacted.
    // Any other failure leaves the engine unable to run.
    const int64_t Free = KvFreeDiskBytes(FBase.Temp());
    const bool DiskFull = Free >= 0 && Free < std::max<int64_t>(0, KvFileSize(DbPath)) + 1024 * 1024;
    if (!Replaced && DiskFull) {
        KvDeleteFileQuietly(TempPath);
        KvIgnoreFailure<std::exception>("a database that does not open again is reported below", [&] {
            if (!FContext->JobsDb())
                FContext->OpenJobsDb();
        });
        if (FContext->JobsDb()) {
            KvSyslogWrite(KvLogLevel::Warning, "The disk is full: the job database was not reorganised (" +
                                                   Why + "); it is used as it is.");
            return TSrvResult::Done;
        }
    }
    // The handle of a failed reorganisation is closed, not just forgotten,
    // and the open marker stays so that the next start rebuilds.
    FContext->FSetJobsDb(nullptr);
    KvDeleteFileQuietly(TempPath);
    FCannotRun = true;
    return TSrvResult::Failed;
}

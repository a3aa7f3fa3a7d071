#pragma once
// The job-number allocator: names received jobs "LP" + six digits from a
// usage file of one byte per number, and purges old finished jobs.
//
// The usage file Temp/JobsUsed.lck holds 1,000,000 bytes, "0" for a free and
// "1" for a used number; two jobs never share a name while one of them still
// has files in a queue folder. The allocator holds the file open under an
// exclusive lock for its whole life: that lock is what keeps a second engine
// off the same base folder, so it is taken before the file is rewritten.
//
// Numbers go on from a mark beside the kept files (Keep/.JobNumbers), not
// only from the jobs the queues hold: a base folder whose queues were lost
// or purged, with Keep/ restored or kept, must not name new jobs like the
// jobs whose files it keeps. The allocator reserves numbers a block at a
// time in the mark (one locked change of a small file per block, none per
// job), and at its end lowers the mark to the number it reached. Engines
// of several base folders that keep into one Keep/ share the mark and take
// blocks of their own. A mark that cannot be read or written (no Keep/, a
// folder that takes no file) leaves the numbering to the queues.
//
// Keep/ may lie on a disk that stops answering (an archive disk): the mark
// is read and written on a thread of its own (KvStoreLanes), waited for at
// most KvStoreLanes::AnswerWait, and not at all while an earlier look at it
// has not come back. Until it answers, numbers go on from the queues past
// the block the mark holds, never one a queue holds; the system log says
// once that the mark cannot be written and why, and the next block, or the
// end, raises the mark past the numbers given meanwhile.
//
// At a start, where numbers go on from the mark, the queues are walked for
// the numbers in use beside the running engine (MarkNumbersInUse, then
// ScanQueuesBeside), so that the listener opens without waiting for a walk
// of every kept job: until that walk is through, a number is given only
// once no queue folder holds a job of it (its control file, or one set
// aside as unreadable). Without a mark to go on from, the walk is made at
// once, before any number is given.
//
// Threads: NextJobName and ReleaseListed run under the host's hlJobNumbers;
// ScanQueues and DeleteListed run on the host's purge thread and only read
// folders, delete files and change PurgeList; ScanQueuesBeside runs on the
// engine's own thread. The usage file is changed under a lock of its own.
// File names found in the queue folders that do not carry a number are
// ignored.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <vector>

#include "platform/KvBaseFolder.h"

class KvExclusiveFile;
class KvStoreLanes;
class KvStoreRun;

class TLpdJobFiles {
public:
    static constexpr int NumberCount = 1000000;
    // The numbers reserved in the mark at a time.
    static constexpr int MarkBlock = 1000;
    // Numbers found held in a row, before the queues are walked, after which
    // the walk is waited for (up to HeldRunWait) before the next is looked at.
    static constexpr int HeldRun = 64;
    static constexpr std::chrono::seconds HeldRunWait{30};

    // Opens (recreates) the usage file of BaseDir; Usable tells whether it
    // worked. Without OpenFiles nothing is opened or made (an engine that cannot
    // run): it is not Usable.
    explicit TLpdJobFiles(std::string BaseDir, bool OpenFiles = true);
    virtual ~TLpdJobFiles();
    TLpdJobFiles(const TLpdJobFiles&) = delete;
    TLpdJobFiles& operator=(const TLpdJobFiles&) = delete;

    // The usage file is open: no other engine holds this base folder.
    bool Usable() const { return FStream != nullptr; }
    // Throws 9999 "Another instance of Korvel is running." when not Usable.
    void CheckUsable() const;

    // "LP" + six digits, or an empty text when every number is in use.
    std::string NextJobName();

    // Marks the numbers of every job in the queue folders as used (Rewrite,
    // start-up) or lists the old files of Queue/Final for purging (no Rewrite).
    void ScanQueues(int Days, bool Rewrite);
    // The start's marking of the numbers in use: where numbers go on from
    // the mark, the walk of the queues is left to ScanQueuesBeside and
    // nullopt returned; else the queues are walked now (ScanQueues) and the
    // reason the walk could not wait is returned.
    std::optional<std::string> MarkNumbersInUse(int Days);
    // The walk MarkNumbersInUse left: the numbers the queues hold, with
    // those given since, become the numbers in use. Ends early, the walk
    // still to be made, once Stop is asked for.
    void ScanQueuesBeside(std::stop_token Stop);
    // The queues are still to be walked for the numbers in use.
    bool NumbersPending() const { return FNumbersPending; }
    // Deletes the listed files job by job; a job kept or not fully deleted
    // has its names emptied in PurgeList.
    void DeleteListed();
    // The engine stops (any thread): a purge under way ends at the next file
    // it looks at, and a wait for the mark ends. A listing cut short lists
    // nothing; a deletion cut short ends between two jobs and empties the
    // names of the jobs it did not delete, so that no record of theirs is
    // removed and no number freed. AllowPurge lets the next purge run whole
    // again.
    void StopPurge() { FPurgeStopped = true; }
    void AllowPurge() { FPurgeStopped = false; }
    // Keep/ did not answer the start's look at it: the mark is not waited
    // for until it has answered.
    void KeepUnanswered() { FMarkUnanswered = true; }
    // Frees the number of one job name that never became a job.
    void Release(std::string_view Name);
    // Frees the numbers of the listed "LP" jobs and empties PurgeList.
    void ReleaseListed();

    const std::vector<std::string>& PurgeList() const { return FPurgeList; }

    // Below this many free numbers a purge warns that they run short: at a
    // steady rate a site then has a tenth of its numbers' round left.
    static constexpr int FewFreeNumbers = NumberCount / 10;
    // How many numbers are free now.
    int FreeNumbers() const;
    // The warning that the numbers run short, for the system log, with Days
    // the retention the purge applies ([GENERAL] KEEPDAYS); nothing while
    // FewFreeNumbers or more are free.
    std::optional<std::string> NumbersShortText(int Days) const;

private:
    void Open();
    // The first free number from From on (wrapping), or NumberCount.
    int FindFree(int From) const;
    int Allocate();
    // Reserves the block from Number in the mark: -1 when it is this
    // allocator's now, else the number another engine's block ends at.
    int Reserve(int Number);
    // Where the mark says numbers go on from; 0 without a usable mark, or
    // while it does not answer.
    int ReadMark();
    // Runs Work on the mark's lane and waits for it as said above (at most
    // Wait, and with UntilStop only until the engine stops); whether it
    // ended. Where it did not, the log says so once.
    bool OnMark(std::function<void()> Work, std::chrono::milliseconds Wait, bool UntilStop = true);
    void ScanFolder(const std::string& Folder, std::chrono::system_clock::time_point Limit, std::string& Map,
                    bool Listing, const std::stop_token& Stop = {});
    void WriteUsage(const std::string& Map);
    // A queue folder holds a job of Number: its control file, or one set
    // aside as unreadable (or a folder cannot be looked into).
    bool NumberHeld(int Number) const;

    std::atomic<bool> FPurgeStopped{false};
    std::atomic<bool> FNumbersPending{false};
    // Guards the usage file's changes: the walk beside the engine merges
    // into it while numbers are given.
    mutable std::mutex FUsageGuard;
    std::condition_variable FWalked; // the walk beside the engine is through
    std::unique_ptr<KvExclusiveFile> FStream;
    // The mark's lane, and its look that had not come back when last
    // waited for (changed under FUsageGuard, or before the engine runs).
    std::unique_ptr<KvStoreLanes> FMarkLane;
    std::shared_ptr<KvStoreRun> FMarkRun;
    bool FMarkUnanswered = false;
    bool FMarkSaid = false;
    // The block [FReservedFrom, FReservedTo) was taken while the mark did
    // not answer: the mark does not hold it yet.
    bool FBlockOwed = false;
    KvBaseFolder FBase;
    std::vector<std::string> FPurgeList;
    int FCursor = 0; // where the next search for a free number starts
    // The block this allocator reserved in the mark: [FReservedFrom, FReservedTo).
    int FReservedFrom = 0;
    int FReservedTo = 0;
};

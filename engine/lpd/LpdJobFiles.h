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
// Threads: NextJobName and ReleaseListed run under the host's hlJobNumbers;
// ScanQueues and DeleteListed run on the host's purge thread and only read
// folders, delete files and change PurgeList. File names found in the queue
// folders that do not carry a number are ignored.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KvBaseFolder.h"

class KvExclusiveFile;

class TLpdJobFiles {
public:
    static constexpr int NumberCount = 1000000;

    // Opens (recreates) the usage file of BaseDir; Usable tells whether it worked.
    explicit TLpdJobFiles(std::string BaseDir);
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
    // Deletes the listed files job by job; a job kept or not fully deleted
    // has its names emptied in PurgeList.
    void DeleteListed();
    // Frees the number of one job name that never became a job.
    void Release(std::string_view Name);
    // Frees the numbers of the listed "LP" jobs and empties PurgeList.
    void ReleaseListed();

    const std::vector<std::string>& PurgeList() const { return FPurgeList; }

private:
    void Open();
    int Allocate();
    void ScanFolder(const std::string& Folder, std::chrono::system_clock::time_point Limit, std::string& Map,
                    bool Listing);
    void WriteUsage(const std::string& Map);

    std::unique_ptr<KvExclusiveFile> FStream;
    KvBaseFolder FBase;
    std::vector<std::string> FPurgeList;
    int FCursor = 0; // where the next search for a free number starts
};

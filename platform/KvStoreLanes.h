#pragma once
// KvStoreLanes: work on store folders, each piece on a thread of its own, so
// that a folder whose disk or network file system stops answering holds only
// the work for that folder.
//
// A store folder (a keep folder, an allowed root for file destinations, a
// user log's folder) may lie on a disk or a network file system that stops
// answering: a call on it (an open, a listing, a write, a free-space
// reading) then waits in the kernel until the file system comes back. A
// thread that waits so can neither be interrupted nor joined; only the end
// of the process ends it. Work that may wait so runs here, on a thread of
// the lanes, and its caller waits for it only as long as it chooses
// (KvStoreRun::Wait).
//
// Work under way holds its area: its folder, or, where the folder lies on a
// mount of its own that does not hold the base folder (a network disk
// mounted below Keep/), that whole mount, since a file system that does not
// answer holds every call on it. Work for a folder in, above or below a
// held area is not started (Run answers nullptr) until the work that holds
// it has ended: the work for one folder is done in the order it is asked
// for, and a folder that does not answer never holds more than one thread.
// At most MaxThreads pieces are under way at once.
//
// A thread whose work has ended waits for the next piece and ends after an
// idle while. The destructor ends the idle threads; a thread whose work is
// still under way is left to finish it, or to the end of the process, and
// the code of this module stays loaded for it. Work must therefore own what
// it uses, or use only what its owner keeps for it (TStepBase::EngineGoes).
// A process that calls exit() while such a thread still sits in its call
// ends at once, its buffered output written, without the rest of exit()'s
// work: a leak check there stops every thread, and would wait for that one
// without end.
//
// Threads: any. Work must not throw (what it throws is dropped).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// One piece of work handed to the lanes.
class KvStoreRun {
public:
    using TClock = std::chrono::steady_clock;
    explicit KvStoreRun(std::string Folder) : FFolder(std::move(Folder)), FSince(TClock::now()) {}
    KvStoreRun(const KvStoreRun&) = delete;
    KvStoreRun& operator=(const KvStoreRun&) = delete;

    // The folder the work is for.
    const std::string& Folder() const { return FFolder; }
    // When the work was handed over.
    TClock::time_point Since() const { return FSince; }
    // The work has returned; what it wrote is then visible to the caller.
    bool Ended() const { return FEnded.load(std::memory_order_acquire); }
    // Waits until the work has returned, at most Limit, and only while GoOn
    // (asked at least every 100 ms) holds; whether it has returned.
    bool Wait(std::chrono::milliseconds Limit, const std::function<bool()>& GoOn = {});

private:
    friend class KvStoreLanes;
    void End();

    const std::string FFolder;
    const TClock::time_point FSince;
    std::atomic<bool> FEnded{false};
    std::mutex FGuard;
    std::condition_variable FDone;
    // The area the work holds, worked out at the first look (under the
    // lanes' lock); empty until then.
    std::string FArea;
};

class KvStoreLanes {
public:
    // How long a caller waits for the work it handed over before it goes on
    // without it (the work then goes on, holding its area).
    static constexpr std::chrono::seconds AnswerWait{10};
    static constexpr size_t DefaultMaxThreads = 16;
    static constexpr std::chrono::seconds IdleLimit{30};

    // Home: the base folder, whose mount is never held whole.
    explicit KvStoreLanes(std::string_view Home, size_t MaxThreads = DefaultMaxThreads);
    ~KvStoreLanes();
    KvStoreLanes(const KvStoreLanes&) = delete;
    KvStoreLanes& operator=(const KvStoreLanes&) = delete;

    // Starts Work for Folder (an absolute path) on a thread of the lanes:
    // its run; nullptr, Work not started, while Held(Folder), while
    // MaxThreads pieces are under way, or when no thread can be started.
    std::shared_ptr<KvStoreRun> Run(const std::string& Folder, std::function<void()> Work);
    // Work under way holds an area that Folder lies in, above or below.
    bool Held(const std::string& Folder) const;
    // Pieces of work under way.
    size_t UnderWay() const;

private:
    struct TShared;
    struct TLane;
    static void Serve(std::shared_ptr<TShared> Shared, std::shared_ptr<TLane> Lane);
    std::shared_ptr<TShared> FShared;
};

// The deepest mount point of MountInfo (the text of /proc/self/mountinfo)
// that is Path or lies above it, compared as written; empty when none is.
std::string KvMountPointOf(std::string_view MountInfo, std::string_view Path);

#include "platform/KvFreeLater.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"

namespace {

// More held files than this are closed by their caller: the descriptors a
// slow disk would otherwise pile up stay few.
constexpr size_t MaxHeld = 256;

// Files are closed in batches. The closer is woken for the first file that
// reaches it while it sleeps; it then gathers for a moment, or until a batch
// is waiting, and closes them together. Waking a thread costs its waker more
// than the close it saves: a busy queue folder hands over several files per
// job, and one wakeup per batch keeps that cost off the steps.
constexpr size_t Batch = 64;
constexpr auto GatherTime = std::chrono::milliseconds(20);

// One closer thread and its queue of held files.
class TCloser {
public:
    ~TCloser() { Stop(); }

    // False when the file is not taken (too many held, or no thread).
    bool Post(int Fd) {
        bool Wake;
        {
            std::lock_guard Lock(FLock);
            if (FStopped || FHeld.size() >= MaxHeld || !Started())
                return false;
            FHeld.push_back(Fd);
            ++FPosted;
            Wake = FState == TState::Sleeping || (FState == TState::Gathering && FHeld.size() == Batch);
        }
        if (Wake)
            FWork.notify_one();
        return true;
    }

    void Flush() {
        std::unique_lock Lock(FLock);
        const unsigned long long Target = FPosted;
        ++FFlushing;
        FWork.notify_one();
        FDone.wait(Lock, [&] { return FClosed >= Target || FStopped; });
        --FFlushing;
    }

    // Closes what is queued and ends the thread.
    void Stop() {
        {
            std::lock_guard Lock(FLock);
            FStopped = true;
        }
        FWork.notify_one();
        if (FThread.joinable())
            FThread.join();
    }

private:
    enum class TState { Sleeping, Gathering, Closing };

    bool Started() {
        if (!FThread.joinable()) {
            try {
                FThread = std::thread([this] { Run(); });
            } catch (const std::exception&) {
                return false;
            }
        }
        return true;
    }

    void Run() {
        std::unique_lock Lock(FLock);
        for (;;) {
            FState = TState::Sleeping;
            FWork.wait(Lock, [this] { return !FHeld.empty() || FStopped; });
            if (FHeld.empty())
                break;
            FState = TState::Gathering;
            FWork.wait_for(Lock, GatherTime,
                           [this] { return FHeld.size() >= Batch || FStopped || FFlushing > 0; });
            FState = TState::Closing;
            std::deque<int> Closing;
            Closing.swap(FHeld);
            Lock.unlock();
            // The kernel frees the files' storage on the way back from here.
            for (const int Fd : Closing)
                ::close(Fd);
            Lock.lock();
            FClosed += Closing.size();
            FDone.notify_all();
        }
        FDone.notify_all();
    }

    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<int> FHeld;
    unsigned long long FPosted = 0;
    unsigned long long FClosed = 0;
    int FFlushing = 0; // callers of Flush() waiting
    TState FState = TState::Closing;
    bool FStopped = false;
    std::thread FThread;
};

// The closer is made at the first use and goes when the program (or the
// library holding this code) is unloaded; a file handed over after that is
// closed by its caller. The lock is constant-initialized and has nothing to
// destroy, so it still works while static objects are being destroyed.
std::mutex GLock;
static_assert(std::is_trivially_destructible_v<std::mutex>);
TCloser* GCloser = nullptr; // under GLock
bool GEnded = false;        // under GLock

struct TCloserEnd {
    ~TCloserEnd() {
        TCloser* Closer;
        {
            std::lock_guard Lock(GLock);
            GEnded = true;
            Closer = std::exchange(GCloser, nullptr);
        }
        delete Closer;
    }
} CloserEnd;

std::atomic<bool> GHoldEverywhere{false};

// Whether freeing a file's blocks in Folder waits for the disk, by folder:
// a step works in a handful of folders, each looked up once.
class TMountCensus {
public:
    bool FreeingWaits(const std::string& Folder) {
        {
            std::lock_guard Lock(FLock);
            if (const auto It = FFolders.find(Folder); It != FFolders.end())
                return It->second;
        }
        struct stat St;
        if (::stat(Folder.c_str(), &St) != 0)
            return true; // not there (yet): the call itself will tell
        bool Waits = true;
        KvIgnoreFailure<std::exception>("without the mount table every mount is taken to discard", [&] {
            if (const auto MountInfo = KvReadFile("/proc/self/mountinfo"))
                Waits = KvFreeLater::MountDiscards(*MountInfo, major(St.st_dev), minor(St.st_dev));
        });
        std::lock_guard Lock(FLock);
        // Folders a user named (archive places) could be many: the census
        // starts again rather than grow without end.
        if (FFolders.size() >= 256)
            FFolders.clear();
        FFolders.emplace(Folder, Waits);
        return Waits;
    }

private:
    std::mutex FLock;
    std::unordered_map<std::string, bool> FFolders;
};

bool FreeingWaits(const std::string& Path) {
    if (GHoldEverywhere.load(std::memory_order_relaxed))
        return true;
    static TMountCensus* const Census = new TMountCensus; // lives to the very end
    return Census->FreeingWaits(KvFolderOf(Path));
}

// The file at Path itself (a symbolic link, not what it points to), or -1.
int Hold(const std::string& Path) { return ::open(Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

void Release(int Fd) {
    if (Fd < 0)
        return;
    {
        std::lock_guard Lock(GLock);
        if (!GEnded && !GCloser)
            GCloser = new (std::nothrow) TCloser;
        if (GCloser && GCloser->Post(Fd))
            return;
    }
    ::close(Fd);
}

} // namespace

KvSysResult KvFreeLater::Unlink(const std::string& Path, bool Seen) noexcept {
    if (!FreeingWaits(Path)) {
        // Not held: a file that is not there is still only looked for. An
        // unlink() of a missing name locks the folder against every change
        // before it finds the name missing, and callers delete "whatever is
        // there" in the busiest folders.
        struct stat St;
        if (!Seen && ::lstat(Path.c_str(), &St) != 0 && errno == ENOENT)
            return KvSysResult::Failed(ENOENT);
        return ::unlink(Path.c_str()) == 0 ? KvSysResult() : KvSysResult::Failed(errno);
    }
    const int Fd = Hold(Path);
    if (Fd < 0 && errno == ENOENT)
        return KvSysResult::Failed(ENOENT);
    const KvSysResult Result = ::unlink(Path.c_str()) == 0 ? KvSysResult() : KvSysResult::Failed(errno);
    Release(Fd);
    return Result;
}

KvSysResult KvFreeLater::RenameOver(const std::string& Source, const std::string& Target) noexcept {
    const int Fd = FreeingWaits(Target) ? Hold(Target) : -1;
    const KvSysResult Result =
        ::rename(Source.c_str(), Target.c_str()) == 0 ? KvSysResult() : KvSysResult::Failed(errno);
    Release(Fd);
    return Result;
}

void KvFreeLater::CloseLater(int Fd) noexcept { Release(Fd); }

void KvFreeLater::HoldEverywhere(bool Hold) noexcept { GHoldEverywhere = Hold; }

bool KvFreeLater::MountDiscards(std::string_view MountInfo, unsigned Major, unsigned Minor) {
    // A line: id parent major:minor root mount-point options [optional...] -
    // type source super-options. Discarding is a mount or a super option.
    const auto Discards = [](std::string_view Options) {
        while (!Options.empty()) {
            const size_t Comma = Options.find(',');
            const std::string_view Option = Options.substr(0, Comma);
            if (Option == "discard" || Option == "discard=sync")
                return true;
            Options = Comma == std::string_view::npos ? std::string_view() : Options.substr(Comma + 1);
        }
        return false;
    };
    const std::string Device = std::to_string(Major) + ":" + std::to_string(Minor);
    bool Listed = false;
    while (!MountInfo.empty()) {
        const size_t End = MountInfo.find('\n');
        std::string_view Line = MountInfo.substr(0, End);
        MountInfo = End == std::string_view::npos ? std::string_view() : MountInfo.substr(End + 1);
        std::vector<std::string_view> Fields;
        while (!Line.empty()) {
            const size_t Space = Line.find(' ');
            if (Space != 0)
                Fields.push_back(Line.substr(0, Space));
            Line = Space == std::string_view::npos ? std::string_view() : Line.substr(Space + 1);
        }
        if (Fields.size() < 10 || Fields[2] != Device)
            continue;
        Listed = true;
        size_t Dash = 6;
        while (Dash < Fields.size() && Fields[Dash] != "-")
            ++Dash;
        if (Discards(Fields[5]) || (Dash + 3 < Fields.size() && Discards(Fields[Dash + 3])))
            return true;
    }
    return !Listed;
}

void KvFreeLater::Flush() noexcept {
    // Only at the end of the program can the closer go while this waits.
    TCloser* Closer;
    {
        std::lock_guard Lock(GLock);
        Closer = GCloser;
    }
    if (Closer)
        Closer->Flush();
}

#include "platform/KvStoreLanes.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvLibrary.h"
#include "platform/KvPath.h"

namespace {

// Folder is Area, or lies in it, or above it. A folder without a name (work
// that touches no folder) holds nothing and is held by nothing.
bool Overlaps(const std::string& Folder, const std::string& Area) {
    if (Folder.empty() || Area.empty())
        return false;
    return Folder == Area || KvIsBelow(Folder, Area) || KvIsBelow(Area, Folder);
}

bool InOrBelow(std::string_view Path, std::string_view Folder) {
    if (Folder == "/")
        return !Path.empty() && Path.front() == '/';
    return Path == Folder || KvIsBelow(Path, Folder);
}

// A mount point as mountinfo writes it: blank, tab, new line and backslash
// as three octal digits after a backslash.
std::string Unescaped(std::string_view Field) {
    std::string Out;
    for (size_t I = 0; I < Field.size(); ++I) {
        const auto IsOctal = [&](size_t At) {
            return At < Field.size() && Field[At] >= '0' && Field[At] <= '7';
        };
        if (Field[I] == '\\' && IsOctal(I + 1) && IsOctal(I + 2) && IsOctal(I + 3)) {
            Out += static_cast<char>((Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 +
                                     (Field[I + 3] - '0'));
            I += 3;
            continue;
        }
        Out += Field[I];
    }
    return Out;
}

// Threads left to their work by lanes that have gone, and not yet through.
std::atomic<int> LeftUnderWay{0};

// At the end of a process one of whose threads still sits in a call that
// only that end ends, exit() goes straight to the end, its buffered output
// written: what exit() would do after this (a leak check that stops every
// thread to look at it) would wait for that thread without end.
void EndWithoutWaiting(int Status, void*) {
    if (LeftUnderWay.load() == 0)
        return;
    std::fflush(nullptr);
    std::_Exit(Status);
}

std::string AbsoluteHome(std::string_view Home) {
    std::error_code Error;
    const auto Absolute = std::filesystem::absolute(std::string(Home), Error);
    return KvWithoutFinalSeparator(Error ? std::string(Home) : Absolute.lexically_normal().string());
}

} // namespace

std::string KvMountPointOf(std::string_view MountInfo, std::string_view Path) {
    std::string Deepest;
    while (!MountInfo.empty()) {
        const size_t End = MountInfo.find('\n');
        std::string_view Line = MountInfo.substr(0, End);
        MountInfo = End == std::string_view::npos ? std::string_view() : MountInfo.substr(End + 1);
        // "36 35 98:0 /root /mnt/point options ...": the fifth field.
        for (int Field = 0; Field < 4 && !Line.empty(); ++Field) {
            const size_t Blank = Line.find(' ');
            Line = Blank == std::string_view::npos ? std::string_view() : Line.substr(Blank + 1);
        }
        const std::string Point = Unescaped(Line.substr(0, Line.find(' ')));
        if (!Point.empty() && InOrBelow(Path, Point) && Point.size() > Deepest.size())
            Deepest = Point;
    }
    return Deepest;
}

bool KvStoreRun::Wait(std::chrono::milliseconds Limit, const std::function<bool()>& GoOn) {
    constexpr std::chrono::milliseconds Slice{100};
    const TClock::time_point Deadline = TClock::now() + Limit;
    std::unique_lock Lock(FGuard);
    while (!Ended()) {
        if (GoOn && !GoOn())
            return false;
        const TClock::time_point Now = TClock::now();
        if (Now >= Deadline)
            return false;
        FDone.wait_for(Lock, std::min<TClock::duration>(Slice, Deadline - Now));
    }
    return true;
}

void KvStoreRun::End() {
    {
        std::lock_guard Lock(FGuard);
        FEnded.store(true, std::memory_order_release);
    }
    FDone.notify_all();
}

struct KvStoreLanes::TLane {
    std::thread Thread;
    bool Left = false; // the lanes went while its work was under way
    std::condition_variable Wake;
    std::function<void()> Work;      // handed over under the lanes' lock
    std::shared_ptr<KvStoreRun> Run; // the run of Work; null while idle
};

struct KvStoreLanes::TShared {
    std::string Home;
    size_t MaxThreads = DefaultMaxThreads;
    mutable std::mutex Guard;
    bool Ending = false;
    std::list<std::shared_ptr<TLane>> Lanes;           // every thread that has not ended
    std::vector<std::thread> Ended;                    // threads that left after an idle while, to be joined
    std::vector<std::shared_ptr<KvStoreRun>> UnderWay; // in the order handed over

    // The area Run holds (under Guard): worked out once, from the mounts as
    // they are when it is first asked for.
    const std::string& AreaOf(KvStoreRun& Run) const {
        if (!Run.FArea.empty())
            return Run.FArea;
        Run.FArea = Run.Folder();
        std::optional<std::string> MountInfo;
        // The mounts the calling thread sees, where the system tells them.
        KvIgnoreFailure("without the mounts a run holds its folder alone", [&] {
            MountInfo = KvReadFile("/proc/thread-self/mountinfo");
            if (!MountInfo)
                MountInfo = KvReadFile("/proc/self/mountinfo");
        });
        if (!MountInfo)
            return Run.FArea;
        const std::string Mount = KvMountPointOf(*MountInfo, Run.Folder());
        if (!Mount.empty() && !InOrBelow(Home, Mount))
            Run.FArea = Mount;
        return Run.FArea;
    }
    bool HeldLocked(const std::string& Folder) const {
        return std::any_of(UnderWay.begin(), UnderWay.end(), [&](const std::shared_ptr<KvStoreRun>& Run) {
            return Overlaps(Folder, AreaOf(*Run));
        });
    }
};

KvStoreLanes::KvStoreLanes(std::string_view Home, size_t MaxThreads) : FShared(std::make_shared<TShared>()) {
    FShared->Home = AbsoluteHome(Home);
    FShared->MaxThreads = std::max<size_t>(MaxThreads, 1);
}

KvStoreLanes::~KvStoreLanes() {
    std::vector<std::thread> Join, Leave;
    {
        std::lock_guard Lock(FShared->Guard);
        FShared->Ending = true;
        for (const std::shared_ptr<TLane>& Lane : FShared->Lanes) {
            Lane->Left = Lane->Run != nullptr;
            (Lane->Left ? Leave : Join).push_back(std::move(Lane->Thread));
            Lane->Wake.notify_all();
        }
        LeftUnderWay += static_cast<int>(Leave.size());
        for (std::thread& Thread : FShared->Ended)
            Join.push_back(std::move(Thread));
        FShared->Ended.clear();
    }
    for (std::thread& Thread : Join)
        Thread.join();
    // A thread whose call does not return is ended by the process's end; it
    // still runs this module's code when its call comes back before that.
    if (!Leave.empty()) {
        KvKeepModuleLoaded(reinterpret_cast<const void*>(&KvMountPointOf));
        static std::once_flag Registered;
        std::call_once(Registered, [] { ::on_exit(EndWithoutWaiting, nullptr); });
    }
    for (std::thread& Thread : Leave)
        Thread.detach();
}

void KvStoreLanes::Serve(std::shared_ptr<TShared> Shared, std::shared_ptr<TLane> Lane) {
    std::unique_lock Lock(Shared->Guard);
    for (;;) {
        if (!Lane->Run) {
            if (Shared->Ending) {
                if (Lane->Left)
                    --LeftUnderWay;
                return;
            }
            if (!Lane->Wake.wait_for(Lock, IdleLimit, [&] { return Lane->Run || Shared->Ending; })) {
                // Idle too long: a later Run or the destructor joins it.
                Shared->Ended.push_back(std::move(Lane->Thread));
                Shared->Lanes.remove(Lane);
                return;
            }
            continue;
        }
        std::function<void()> Work = std::move(Lane->Work);
        Lock.unlock();
        KvIgnoreAnyFailure("the work reports its own failures", Work);
        // What the work owned goes before its end is told.
        Work = nullptr;
        Lock.lock();
        const std::shared_ptr<KvStoreRun> Run = std::move(Lane->Run);
        std::erase(Shared->UnderWay, Run);
        Run->End();
    }
}

std::shared_ptr<KvStoreRun> KvStoreLanes::Run(const std::string& Folder, std::function<void()> Work) {
    auto Run = std::make_shared<KvStoreRun>(KvWithoutFinalSeparator(Folder));
    std::vector<std::thread> Ended;
    std::shared_ptr<KvStoreRun> Started;
    {
        std::lock_guard Lock(FShared->Guard);
        Ended.swap(FShared->Ended);
        if (!FShared->HeldLocked(Run->Folder()) && FShared->UnderWay.size() < FShared->MaxThreads) {
            const auto Idle = std::find_if(FShared->Lanes.begin(), FShared->Lanes.end(),
                                           [](const std::shared_ptr<TLane>& Lane) { return !Lane->Run; });
            std::shared_ptr<TLane> Lane = Idle != FShared->Lanes.end() ? *Idle : nullptr;
            if (!Lane) {
                Lane = std::make_shared<TLane>();
                try {
                    Lane->Thread = std::thread(&KvStoreLanes::Serve, FShared, Lane);
                    FShared->Lanes.push_back(Lane);
                } catch (const std::system_error&) {
                    Lane.reset();
                }
            }
            if (Lane) {
                Lane->Work = std::move(Work);
                Lane->Run = Run;
                FShared->UnderWay.push_back(Run);
                Lane->Wake.notify_one();
                Started = Run;
            }
        }
    }
    for (std::thread& Thread : Ended)
        Thread.join();
    return Started;
}

bool KvStoreLanes::Held(const std::string& Folder) const {
    std::lock_guard Lock(FShared->Guard);
    return FShared->HeldLocked(KvWithoutFinalSeparator(Folder));
}

size_t KvStoreLanes::UnderWay() const {
    std::lock_guard Lock(FShared->Guard);
    return FShared->UnderWay.size();
}

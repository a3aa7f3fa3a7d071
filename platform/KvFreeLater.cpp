#include "platform/KvFreeLater.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// More held files than this are closed by their caller: the descriptors a
// slow disk would otherwise pile up stay few.
constexpr size_t MaxHeld = 256;

// The queue outlives every static object (it is never destroyed); the
// thread is joined by the static below, after which callers close their
// files themselves.
class TCloser {
public:
    void Close(int Fd) {
        {
            std::lock_guard Lock(FLock);
            if (!FStopped && FHeld.size() < MaxHeld && Started()) {
                FHeld.push_back(Fd);
                ++FPosted;
                FWork.notify_one();
                return;
            }
        }
        ::close(Fd);
    }

    void Flush() {
        std::unique_lock Lock(FLock);
        const unsigned long long Target = FPosted;
        FDone.wait(Lock, [&] { return FClosed >= Target || FStopped; });
    }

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
            FWork.wait(Lock, [this] { return !FHeld.empty() || FStopped; });
            if (FHeld.empty())
                break;
            const int Fd = FHeld.front();
            FHeld.pop_front();
            Lock.unlock();
            // The kernel frees the file's storage on the way back from here.
            ::close(Fd);
            Lock.lock();
            ++FClosed;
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
    bool FStopped = false;
    std::thread FThread;
};

TCloser& Closer() {
    static TCloser* const Instance = new TCloser;
    return *Instance;
}

struct TCloserStop {
    ~TCloserStop() { Closer().Stop(); }
} CloserStop;

// The file at Path itself (a symbolic link, not what it points to), or -1.
int Hold(const std::string& Path) {
    return ::open(Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void Release(int Fd) {
    if (Fd >= 0)
        Closer().Close(Fd);
}

}  // namespace

int KvFreeLater::Unlink(const std::string& Path) noexcept {
    const int Fd = Hold(Path);
    if (Fd < 0 && errno == ENOENT)
        return ENOENT;
    const int Result = ::unlink(Path.c_str()) == 0 ? 0 : errno;
    Release(Fd);
    return Result;
}

int KvFreeLater::RenameOver(const std::string& Source, const std::string& Target) noexcept {
    const int Fd = Hold(Target);
    const int Result = ::rename(Source.c_str(), Target.c_str()) == 0 ? 0 : errno;
    Release(Fd);
    return Result;
}

void KvFreeLater::Flush() noexcept { Closer().Flush(); }

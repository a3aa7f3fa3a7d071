// Preloaded into the test host (LD_PRELOAD) by the crash tests: the host is
// killed with SIGKILL at the first rename onto a chosen path, just before
// that rename or just after it, so that a test stops the engine between two
// writes of its choice as a crash would, on every machine and under any load.
//
//   KVTEST_KILL_RENAME_ONTO   the end of the target's path, from a folder on
//                             ("Queue/Work/LP000001.Con")
//   KVTEST_KILL_RENAME_AFTER  when set, the rename is made first
//
// Every rename of the engine goes through rename(), renameat() or
// renameat2(); a process without KVTEST_KILL_RENAME_ONTO renames as ever.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

// Whether Target is the chosen path: it ends with it, after a "/" or whole.
bool Chosen(const char* Target) {
    const char* Onto = std::getenv("KVTEST_KILL_RENAME_ONTO");
    if (!Onto || !*Onto || !Target)
        return false;
    const std::string_view Path(Target), End(Onto);
    return Path == End ||
           (Path.size() > End.size() && Path.ends_with(End) && Path[Path.size() - End.size() - 1] == '/');
}

// Renames through Real, killing the process at the chosen path.
template <typename TRename> int Guarded(const char* Target, TRename Real) {
    if (!Chosen(Target))
        return Real();
    const bool After = std::getenv("KVTEST_KILL_RENAME_AFTER") != nullptr;
    if (!After)
        ::kill(::getpid(), SIGKILL);
    const int Result = Real();
    ::kill(::getpid(), SIGKILL);
    return Result;
}

template <typename TFunction> TFunction Next(const char* Name) {
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" int rename(const char* From, const char* To) {
    static const auto Real = Next<int (*)(const char*, const char*)>("rename");
    return Guarded(To, [&] { return Real(From, To); });
}

extern "C" int renameat(int FromDir, const char* From, int ToDir, const char* To) {
    static const auto Real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return Guarded(To, [&] { return Real(FromDir, From, ToDir, To); });
}

extern "C" int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
    static const auto Real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return Guarded(To, [&] { return Real(FromDir, From, ToDir, To, Flags); });
}

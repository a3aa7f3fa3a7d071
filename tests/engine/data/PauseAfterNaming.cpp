// Preloaded into the test host (LD_PRELOAD) by the listener's tests: a
// thread that gives a file a chosen kind of name for the first time (by a
// rename or a link) pauses just after that, so that a test lets the
// engine's other threads go on between the file's appearance and what that
// thread does next, on every machine and under any load.
//
//   KVTEST_PAUSE_NAME_INTO  the end of the name's folder ("Queue/Lpd")
//   KVTEST_PAUSE_NAME_EXT   the end of the name (".Con")
//   KVTEST_PAUSE_MS         how long the thread pauses, in milliseconds
//   KVTEST_PAUSE_EVERY      N: only the first of every N such names pauses
//                           (default 1: each)
//
// A later rename or link onto the same name does not pause; a process
// without KVTEST_PAUSE_NAME_INTO names its files as ever.

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "tests/engine/data/RenameHooks.h"

namespace {

// Whether Target is of the chosen kind and renamed onto for the first time.
bool Chosen(const char* Target) {
    const char* Into = std::getenv("KVTEST_PAUSE_NAME_INTO");
    const char* Ext = std::getenv("KVTEST_PAUSE_NAME_EXT");
    if (!Into || !*Into || !Target)
        return false;
    const std::string_view Path(Target);
    const size_t Slash = Path.rfind('/');
    if (Slash == std::string_view::npos || !Path.substr(0, Slash).ends_with(Into) ||
        !Path.ends_with(Ext ? Ext : ""))
        return false;
    static std::mutex Guard;
    static std::set<std::string, std::less<>> Seen;
    std::lock_guard Lock(Guard);
    if (!Seen.emplace(Path).second)
        return false;
    const char* Every = std::getenv("KVTEST_PAUSE_EVERY");
    const size_t N = Every && std::atoi(Every) > 0 ? static_cast<size_t>(std::atoi(Every)) : 1;
    return (Seen.size() - 1) % N == 0;
}

} // namespace

template <typename TNaming> int NamingHook(const char* Target, TNaming Real) {
    const bool Pause = Chosen(Target);
    const int Result = Real();
    if (Pause) {
        const char* Ms = std::getenv("KVTEST_PAUSE_MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(Ms ? std::atoi(Ms) : 0));
    }
    return Result;
}

extern "C" int link(const char* From, const char* To) {
    static const auto Real = kvtest::Next<int (*)(const char*, const char*)>("link");
    return NamingHook(To, [&] { return Real(From, To); });
}

extern "C" int linkat(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
    static const auto Real = kvtest::Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return NamingHook(To, [&] { return Real(FromDir, From, ToDir, To, Flags); });
}

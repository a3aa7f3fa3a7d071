// Preloaded into the test host (LD_PRELOAD) by the crash tests: the host is
// killed with SIGKILL at the first rename onto a chosen path, just before
// that rename or just after it, so that a test stops the engine between two
// writes of its choice as a crash would, on every machine and under any load.
//
//   KVTEST_KILL_RENAME_ONTO   the end of the target's path, from a folder on
//                             ("Queue/Work/LP000001.Con")
//   KVTEST_KILL_RENAME_AFTER  when set, the rename is made first
//
// A process without KVTEST_KILL_RENAME_ONTO renames as ever.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "tests/engine/data/RenameHooks.h"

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

} // namespace

// Renames through Real, killing the process at the chosen path.
template <typename TRename> int NamingHook(const char* Target, TRename Real) {
    if (!Chosen(Target))
        return Real();
    const bool After = std::getenv("KVTEST_KILL_RENAME_AFTER") != nullptr;
    if (!After)
        ::kill(::getpid(), SIGKILL);
    const int Result = Real();
    ::kill(::getpid(), SIGKILL);
    return Result;
}

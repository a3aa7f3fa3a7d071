#include "platform/KvOrphans.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/KvProc_p.h"

namespace {

// Rounds of KvEndOrphans: each takes what the ends of the round before left.
constexpr int Rounds = 16;
// How long KvEndOrphans waits for the processes it killed to end: one the
// system holds longer (in a call that cannot be left) is reaped by a later
// call.
constexpr auto EndWait = std::chrono::seconds(2);

struct TChild {
    pid_t Pid;
    pid_t Group;
    bool Ended; // a zombie, to be reaped only
};

std::atomic<unsigned> CommandsStarted{0};

// The numbers of a text separated by blanks, in their order (a task's
// children; the fields of a process's stat line).
std::vector<long> Numbers(std::string_view Text) {
    std::vector<long> Found;
    for (;;) {
        const size_t At = Text.find_first_not_of(" \n");
        if (At == std::string_view::npos)
            break;
        Text.remove_prefix(At);
        long Value = 0;
        const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
        if (Error != std::errc())
            break;
        Found.push_back(Value);
        Text.remove_prefix(static_cast<size_t>(End - Text.data()));
    }
    return Found;
}

// The state, parent, group and session of a process from /proc/<pid>/stat
// ("pid (name) state ppid pgrp session ..."; the name may hold blanks and
// parentheses); false when it has gone. An ended process tells them too.
bool ReadProcess(long Pid, char& State, pid_t& Parent, pid_t& Group, pid_t& Session) {
    const std::string Line = KvReadProcFile("/proc/" + std::to_string(Pid) + "/stat");
    const size_t Name = Line.rfind(')');
    if (Name == std::string::npos || Line.size() < Name + 3)
        return false;
    State = Line[Name + 2];
    const std::vector<long> Fields = Numbers(std::string_view(Line).substr(Name + 3));
    if (Fields.size() < 3)
        return false;
    Parent = static_cast<pid_t>(Fields[0]);
    Group = static_cast<pid_t>(Fields[1]);
    Session = static_cast<pid_t>(Fields[2]);
    return true;
}

// This process's children outside its own session. Each thread's children
// are listed apart (an orphan goes to one of them).
std::vector<TChild> Orphans() {
    std::vector<TChild> Found;
    const KvDirHandle Tasks(::opendir("/proc/self/task"));
    if (!Tasks)
        return Found;
    std::string Children;
    while (const dirent* Entry = ::readdir(Tasks.get()))
        if (Entry->d_name[0] != '.')
            Children += KvReadProcFile(std::string("/proc/self/task/") + Entry->d_name + "/children") + " ";
    const pid_t Me = ::getpid();
    const pid_t MySession = ::getsid(0);
    for (const long Pid : Numbers(Children)) {
        char State = 0;
        pid_t Parent = 0;
        pid_t Group = 0;
        pid_t Session = 0;
        if (ReadProcess(Pid, State, Parent, Group, Session) && Parent == Me && Session != MySession)
            Found.push_back({static_cast<pid_t>(Pid), Group, State == 'Z'});
    }
    return Found;
}

} // namespace

unsigned KvTakeCommandsStarted() { return CommandsStarted.exchange(0); }

void KvNoteCommandStarted() { ++CommandsStarted; }

bool KvAdoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

int KvEndOrphans() {
    int Ended = 0;
    const auto Deadline = std::chrono::steady_clock::now() + EndWait;
    for (int Round = 0; Round < Rounds && std::chrono::steady_clock::now() < Deadline; ++Round) {
        const std::vector<TChild> Found = Orphans();
        if (Found.empty())
            break;
        // The whole group at once, so that none of it starts more meanwhile;
        // what it started in groups of their own comes to this process as
        // its parents end, and goes in the next round.
        for (const TChild& Child : Found) {
            if (Child.Ended)
                continue;
            // A group of another session: never this process's own.
            if (Child.Group > 1)
                ::kill(-Child.Group, SIGKILL);
            ::kill(Child.Pid, SIGKILL);
        }
        for (const TChild& Child : Found) {
            for (;;) {
                const pid_t Done = ::waitpid(Child.Pid, nullptr, WNOHANG);
                if (Done == Child.Pid) {
                    Ended += Child.Ended ? 0 : 1;
                    break;
                }
                // Reaped meanwhile, or held in the system past the wait.
                if ((Done < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= Deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    return Ended;
}

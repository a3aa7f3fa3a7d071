#pragma once
// A helper program that runs beside the process for a long time (the
// headless office of the spreadsheet layer), owned by the object that
// started it.
//
// The child runs in its own process group, so the group can be stopped as
// a whole even when the program starts children of its own; it gets none of
// the parent's descriptors but standard input (/dev/null) and its output
// (a log file or /dev/null), a signal mask and dispositions of its own, and
// the given umask for the files and sockets it creates. Destroying the
// object kills the group. It stays in this process's session, so that
// KvEndOrphans never takes its processes for what a script left behind.
// Start, Running and Reap belong to one thread at a time; KillGroup may be
// called from any thread (a watchdog).
//
// Nothing runs in the parent when it is killed (SIGKILL), and a parent-death
// signal goes to a child when the thread that started it ends, not the
// process. So the child gets a lifeline instead: descriptor
// KvLifelineDescriptor is the read end of a pipe whose write end only this
// object holds, outside every other program (close-on-exec). A read of it
// waits until the object stops the child or the process that started it
// ends, however it ends, and then returns nothing: a program that watches
// it (the office's confining shell) ends its whole group then.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// The child's descriptor of its lifeline.
inline constexpr int KvLifelineDescriptor = 4;

class KvBackgroundProcess {
public:
    KvBackgroundProcess() = default;
    ~KvBackgroundProcess();
    KvBackgroundProcess(KvBackgroundProcess&& Other) noexcept;
    KvBackgroundProcess& operator=(KvBackgroundProcess&& Other) noexcept;
    KvBackgroundProcess(const KvBackgroundProcess&) = delete;
    KvBackgroundProcess& operator=(const KvBackgroundProcess&) = delete;

    // Starts Argv[0] (a path, or a name looked up in PATH) with Argv. Output
    // goes to LogPath (created or emptied) or, when empty, nowhere. The
    // child's environment is this process's, with each "NAME=VALUE" of
    // Environment in place of the variable of that name. Throws KvError
    // with the errno beside: ENOENT when the program was not found, or the
    // errno of the failed start.
    static KvBackgroundProcess Start(const std::vector<std::string>& Argv, unsigned Umask,
                                     const std::string& LogPath = {},
                                     const std::vector<std::string>& Environment = {});

    // The process id of the started program (its process group too); 0 for none.
    int Pid() const { return FPid; }
    // The program has not ended yet (an ended one is reaped here).
    bool Running();
    // Sends SIGKILL to the whole group; safe on any thread, also after the end.
    void KillGroup() const { KillGroupOf(FPid); }
    // The same for the group of a child known by its Pid (0: nothing).
    static void KillGroupOf(int Pid);
    // The exit status of a program that ended by itself (after Running or
    // WaitFor saw its end); -1 while it runs or when a signal ended it.
    int ExitCode() const { return FExitCode; }
    // Waits up to Limit for the program's end; true when it ended.
    bool WaitFor(std::chrono::milliseconds Limit);
    // Kills the group and waits for the program's end.
    void Stop();

private:
    int FPid = 0;
    bool FReaped = true;
    int FExitCode = -1;
    int FLifeline = -1; // the write end of the child's lifeline
};

// The full path of Program: itself when it holds a "/", else the first
// executable file of that name in PATH; empty when there is none.
std::string KvFindProgram(std::string_view Program);

// Sends SIGKILL to every process of this account whose command line holds
// an argument equal to Argument (left behind by an earlier process that
// ended without stopping them); returns how many.
int KvKillProcessesWithArgument(std::string_view Argument);

#pragma once
// Helpers for Korvel's tests: temporary folders, running programs of the
// build (korvel-tool and the hosts) and reading what they wrote.

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KvBaseFolder.h"

class KvTcpListener;

// A fresh folder below $TMPDIR, removed with everything in it at the end.
class KvTempDir {
public:
    KvTempDir();
    ~KvTempDir();
    KvTempDir(const KvTempDir&) = delete;
    KvTempDir& operator=(const KvTempDir&) = delete;

    const std::string& Root() const { return FRoot; }
    std::string Path(std::string_view Name) const;
    // Writes Bytes to Name (creating its folders) and returns the full path.
    std::string Write(std::string_view Name, std::string_view Bytes) const;

private:
    std::string FRoot;
};

struct KvRunResult {
    int Status = -1; // exit status, or 128 + signal
    std::string Out; // standard output
    std::string Err; // standard error
};

// A program running in the background with one of its output streams (OutFd,
// standard output by default) in a file; killed when the object goes.
class KvChildProcess {
public:
    KvChildProcess(const std::string& Program, const std::vector<std::string>& Args,
                   const std::string& OutPath, int OutFd = 1);
    virtual ~KvChildProcess();
    KvChildProcess(const KvChildProcess&) = delete;
    KvChildProcess& operator=(const KvChildProcess&) = delete;

    std::string Output() const;
    bool Running() const;
    // Waits until the output holds Text, or until Seen says it holds what
    // the test waits for; false when the program ended without it.
    bool WaitForOutput(std::string_view Text) const;
    bool WaitForOutput(const std::function<bool(const std::string& Output)>& Seen) const;
    // Sends Signal (0: none) while the program runs and waits for its end; the
    // exit status, or 128 + the signal that ended it.
    int Finish(int Signal);
    int Pid() const { return FPid; }
    // Sends Signal and waits for the end as long as Limit, a bound the
    // program must keep (a service manager's patience): past it the program
    // is killed, and the result is -1.
    int FinishWithin(int Signal, std::chrono::milliseconds Limit);
    // Sends Signal while the program runs, without waiting.
    void Signal(int Signal) const;

private:
    std::string FOutPath;
    mutable int FPid = -1;
    mutable int FStatus = 0;
};

// Waits until Ready() holds, asking again as the awaited work goes on.
// Tests wait on what they wait for, never on a time: the only end besides
// Ready is Gone() (the party that was to do the work has ended: false is
// returned) and, against a test that would otherwise hang, KvWaitLimit; or
// Limit, where what the test waits for has a bound of its own ("within 10
// seconds").
inline constexpr int KvWaitLimitSeconds = 150;
// A bound the program keeps ("within a second"), as a test checks it. The
// sanitizers' checks make every allocation and copy several times slower,
// so under them the bound is five times as long.
constexpr std::chrono::milliseconds KvBound(std::chrono::milliseconds Bound) {
#if defined(__SANITIZE_ADDRESS__)
    return Bound * 5;
#else
    return Bound;
#endif
}
inline constexpr int KvWaitLimitMs = KvWaitLimitSeconds * 1000;
// The start of a command ("/usr/bin/env" and its assignments) that runs a
// program with Library, a test's hook on the C library, preloaded. Under
// AddressSanitizer, whose library would have to come first of all, its
// check of the libraries' order is turned off.
inline std::vector<std::string> KvPreloading(const std::string& Library) {
    std::vector<std::string> Command = {"/usr/bin/env", "LD_PRELOAD=" + Library};
#if defined(__SANITIZE_ADDRESS__)
    const char* Asan = std::getenv("ASAN_OPTIONS");
    Command.push_back(std::string("ASAN_OPTIONS=") + (Asan ? Asan : "") + ":verify_asan_link_order=0");
#endif
    return Command;
}
bool KvWaitUntil(const std::function<bool()>& Ready, const std::function<bool()>& Gone = {},
                 std::chrono::seconds Limit = std::chrono::seconds(KvWaitLimitSeconds));
// Waits until Path exists; false when Owner (if given) ended first.
bool KvWaitForFile(const std::string& Path, const KvChildProcess* Owner = nullptr);
// The processes of this machine whose command line holds Text anywhere,
// its arguments' ending NUL bytes included (a zombie's has none).
std::vector<int> KvProcessesWith(const std::string& Text);
// Whether a TCP socket of this machine listens on Port now, as the system's
// socket table says: no connection is made, so a listener that takes every
// connection for a job sees nothing.
bool KvPortListens(int Port);
// Waits until a socket listens on Port; false when Owner (if given) ended
// first. A program's other signs of life (its control socket, its first log
// line) come before its listener is open.
bool KvWaitForListener(int Port, const KvChildProcess* Owner = nullptr);

// Runs Program with Args (no shell), with Input on standard input.
KvRunResult KvRun(const std::string& Program, const std::vector<std::string>& Args,
                  std::string_view Input = {});
// Sends File to Queue of the LPD listener on 127.0.0.1:Port with rlpr, as a
// host would (no privileged source port; Extra goes before the file, e.g.
// {"-U", "alice"}).
KvRunResult KvSendWithRlpr(int Port, const std::string& Queue, const std::string& File,
                           const std::vector<std::string>& Extra = {});
// Runs the staged korvel-tool with Args.
KvRunResult KvRunTool(const std::vector<std::string>& Args, std::string_view Input = {});
// The value of Name in the "Name=value" lines a tool printed; "<missing>"
// when it printed none.
std::string KvOutputField(std::string_view Out, std::string_view Name);

// Runs Body in a child process (another program on the same files) and
// gives its exit status: Body's result, or -1 when it did not exit.
int KvInChild(const std::function<int()>& Body);

// A loopback TCP port in [Low, High] that nothing listens on now and that
// no other test program takes until this one ends: each pick holds a lock
// file for the life of the process, so tests running side by side, which
// bind their ports only later (a host started after its settings were
// written), never get the same one. 0 when none is free.
int KvFreePort(int Low, int High);
// Any such port, for peers that speak on a port of their own.
inline int KvFreePort() { return KvFreePort(20000, 29999); }
// Waits until no other test program holds Port (by KvFreePort or by this)
// and holds it until this one ends: for a test whose program listens on a
// fixed port, such as the delivered settings' 515.
void KvHoldPort(int Port);
// Opens Listener on such a port in [Low, High], for tests of a port that is
// in use already: the port, or 0 when none could be taken.
int KvOccupyFreePort(KvTcpListener& Listener, int Low, int High);

// What a test needs of the machine besides the build: the peers and files
// that scripts/install-deps.sh installs.
enum class KvNeed {
    Soffice,     // LibreOffice Calc, /usr/bin/soffice
    Ghostscript, // /usr/bin/gs
    TlwgMono,    // the Thai monospaced TrueType font
    Dovecot,     // the POP3 server
    Cupsd,       // the print server
};
// What of Needs this machine lacks, as a skip's reason ("not installed:
// ghostscript (ghostscript)"); empty when it has them all.
std::string KvMissingNeeds(std::initializer_list<KvNeed> Needs);
// Whether the environment variable CI is set (not empty): a machine that
// scripts/install-deps.sh set up, where every need is there.
bool KvOnCi();

// Ends the test when Reason is not empty: skipped on a machine that lacks a
// peer, but failed under CI, so a broken installation never passes as a
// green run. For the environment only, never for the code under test.
#define KV_ENVIRONMENT_SKIP(Reason)                                                                          \
    do {                                                                                                     \
        if (const std::string KvSkipReason_ = (Reason); !KvSkipReason_.empty()) {                            \
            if (KvOnCi())                                                                                    \
                GTEST_FAIL() << KvSkipReason_ << " (CI is set: every need is installed there)";              \
            else                                                                                             \
                GTEST_SKIP() << KvSkipReason_;                                                               \
        }                                                                                                    \
    } while (false)
// Names every need of a test in one call, first in its body or SetUp:
// KV_NEEDS(KvNeed::Dovecot, KvNeed::Soffice).
#define KV_NEEDS(...) KV_ENVIRONMENT_SKIP(KvMissingNeeds({__VA_ARGS__}))

// Paths of the build: the staged base folder and its programs.
std::string KvStageFolder();                       // build/stage
std::string KvStageProgram(std::string_view Name); // build/stage/bin/<Name>
// The staged installation as a base folder (bin/, Res/, Korvel.inx, Help/):
// tests take the paths of its files from the layout, as the programs do.
KvBaseFolder KvStagedBase();
// Gives the base folder Base the staged resources: its Res/ becomes a link
// to them (a Res/ already there stays as it is).
void KvLinkStagedResources(const KvBaseFolder& Base);
// Gives Base a Res/ of its own (in place of a link) with a link to each
// staged resource but those named in Except, for a test that adds files of
// its own or leaves one out.
void KvLinkEachStagedResource(const KvBaseFolder& Base, std::initializer_list<std::string_view> Except = {});
// Copies the staged resource Name into Base's Res/ (a folder of its own, in
// place of a link), for a library that must be loaded from there.
void KvCopyStagedResource(const KvBaseFolder& Base, std::string_view Name);
std::string KvSourceFolder();                   // the checkout
std::string KvReadAll(const std::string& Path); // "" when missing
// How often Part stands in Text (overlapping places too).
size_t KvCountOf(std::string_view Text, std::string_view Part);
std::string KvUnhex(std::string_view Hex); // "C1 C2" -> bytes

// While it lives, this thread blocks SIGTERM and SIGINT and the process
// ignores SIGPIPE, as the hosts do (KvProcess.h): for a test of what a
// program started meanwhile inherits.
class KvHostSignals {
public:
    KvHostSignals();
    ~KvHostSignals();
    KvHostSignals(const KvHostSignals&) = delete;
    KvHostSignals& operator=(const KvHostSignals&) = delete;

private:
    sigset_t FSaved;
    void (*FPipe)(int);
};
// The command that writes a process's signal state (its SigBlk and SigIgn
// lines of /proc/self/status), and whether such a text says what a program
// expects at its start: no signal blocked, SIGPIPE not ignored.
inline constexpr const char* KvSignalStateCommand = "grep -E '^Sig(Blk|Ign)' /proc/self/status";
bool KvHasProgramSignals(const std::string& SignalState);

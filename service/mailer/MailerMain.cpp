// korvel-mailer [--foreground] [--base DIR]
// korvel-mailer --install [--base DIR] [--user NAME] [--unit-dir DIR]
// korvel-mailer --uninstall [--unit-dir DIR]
//
// The service host. It serves the base folder DIR (default: the folder
// above its bin/), loads bin/libServer.so from beside itself, and runs until
// SIGTERM or SIGINT, in the process that started it (a service manager keeps
// it in the background: the systemd unit is Type=notify); SIGHUP has it read
// its settings again, as the monitor command "I" does. The event log goes
// to syslog; --foreground, or a machine without a system log (/dev/log),
// also writes it to standard error. The exit status is the start error (1 engine library not usable,
// 2 engine cannot run, 3 settings invalid, 4 job numbers in use not read,
// 5 job database not rebuilt, 6 job database not reorganised, 7 listener or
// steps did not start), 8 when an error of
// the engine stopped it while it ran (settings it is told to read again and
// refuses are none: it runs on with those in force), 0 after a clean stop.

#include <sys/stat.h>

#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "platform/KvSyslog.h"
#include "platform/KvTrustedFiles.h"
#include "platform/KvVersion.h"
#include "settings/ProgramHelp.h"
#include "service/KorvelMailer.h"
#include "service/ServiceSetup.h"

KV_VERSION_MARKER("korvel-mailer");

namespace fs = std::filesystem;

namespace {

// The service being run, for the signal thread; the guard keeps it alive
// while a stop is asked for.
std::mutex RunningGuard;
TKorvelMailer* Running = nullptr;

void SetRunning(TKorvelMailer* Mailer) {
    std::lock_guard Lock(RunningGuard);
    Running = Mailer;
}

int Usage() {
    std::fprintf(stderr, "usage: korvel-mailer [--foreground] [--base DIR]\n"
                         "       korvel-mailer --install [--base DIR] [--user NAME] [--unit-dir DIR]\n"
                         "       korvel-mailer --uninstall [--unit-dir DIR]\n");
    return 64;
}

} // namespace

int main(int Argc, char** Argv) {
    if (AnswerHelpOrVersion(Argc, Argv, "korvel-mailer"))
        return 0;
    KvBlockStopSignals();
    // Files and sockets are for the service's group, never for others.
    KvKeepSharedUmask();
    std::string Base, Account = DefaultServiceAccount, UnitFolder = SystemUnitFolder;
    bool Foreground = false, Install = false, Uninstall = false;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        if (Arg == "--base" && I + 1 < Argc)
            Base = Argv[++I];
        else if (Arg == "--user" && I + 1 < Argc)
            Account = Argv[++I];
        else if (Arg == "--unit-dir" && I + 1 < Argc)
            UnitFolder = Argv[++I];
        else if (Arg == "--foreground")
            Foreground = true;
        else if (Arg == "--install")
            Install = true;
        else if (Arg == "--uninstall")
            Uninstall = true;
        else
            return Usage();
    }
    // The engine is loaded from beside this program, never from the current folder.
    const std::string Program = KvProgramPath();
    const KvBaseFolder Installation = KvBaseFolder::OfProgram(Program);
    Base = (Base.empty() ? Installation : KvBaseFolder(Base)).Absolute().Root();

    if (Install || Uninstall) {
        TServiceSetup Setup{Program, Base, Account, UnitFolder};
        try {
            const auto Say = [](const std::string& Done) {
                std::printf("korvel-mailer: %s\n", Done.c_str());
            };
            if (Install)
                InstallService(Setup, Say);
            else
                UninstallService(Setup, Say);
        } catch (const KvError& Error) {
            std::fprintf(stderr, "korvel-mailer: %s\n", Error.what());
            return 1;
        }
        return 0;
    }

    // A base folder the service refuses at its start (one below another
    // account's folder) gets nothing from the installation first.
    if (KvTrustOfFolder(Base, KvTrustedAccounts::OfService(Base)))
        PrepareBaseFolder(Base, Installation.Root());
    // Without a system log the event log goes to standard error, where a
    // terminal or the service manager keeps it.
    KvSyslogOpen(ServiceDisplayName, Foreground || !KvSyslogAvailable());
    int Code = 0;
    {
        TKorvelMailer Mailer(Base, Installation.EngineLibrary());
        SetRunning(&Mailer);
        // Signals wait for this thread; the service thread carries the stop
        // out. SIGHUP has the settings read again, as a monitor's "I" does.
        std::thread([] {
            for (;;) {
                const int Signal = KvWaitStopSignal();
                std::lock_guard Lock(RunningGuard);
                if (!Running)
                    return;
                if (KvIsRereadSignal(Signal)) {
                    Running->RequestReread();
                    continue;
                }
                Running->RequestStop();
                return;
            }
        }).detach();
        Code = Mailer.ServiceStart();
        // Without its engine the service has no event to tell: an
        // installation below a folder an outsider may change, or a library
        // missing, is said here.
        if (Code == seEngineNotBound)
            std::fprintf(stderr, "korvel-mailer: %s\n",
                         Mailer.EngineLibraryError().empty() ? "the engine library cannot be used."
                                                             : Mailer.EngineLibraryError().c_str());
        if (Code == 0)
            Code = Mailer.ServiceExecute();
        SetRunning(nullptr);
        Mailer.Finish();
        // An engine that cannot stop keeps its code in use: the program ends
        // without unloading it or running anything more of it.
        if (Mailer.EngineHeld()) {
            KvSyslogClose();
            std::fflush(nullptr);
            std::_Exit(Code);
        }
    }
    KvSyslogClose();
    return Code;
}

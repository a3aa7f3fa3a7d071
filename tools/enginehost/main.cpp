// korvel-enginehost --base DIR [--service] [--mail]
//
// Loads libServer.so from beside this program, runs the service's start-up
// order on DIR (create, host locks, settings, job numbers, job database,
// reorganisation, start without mail, wake the workers, then the mail step
// with --mail), prints every engine message on standard output and stops the
// engine cleanly on SIGTERM or SIGINT. SIGHUP has it put the settings file in
// force again, as the service does: a file the engine refuses leaves the
// settings in force (its message is printed) and the engine runs on.
//
// Output, one flushed line each:
//   <event id> <code> <text>          an engine message (job messages: the
//                                     job name, then the error text)
//   state <category> started|stopped  a step or the listener changed state
//   ready                             start-up done; stopping on a signal
//   reread done|refused               the settings file read again on SIGHUP
//   stopped                           the engine was stopped and destroyed, or
//                                     it cannot stop (a job's script sits in a
//                                     call the process cannot leave,
//                                     ErrScriptCallLost) and the host ends
//                                     without its end
// Exit status: 0 after a clean stop, 1 when the engine cannot run, 2 when the
// library cannot be used, 3 to 7 for the start-up call that failed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/EngineTypes.h"
#include "engine/SrvMsg.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvHostSink.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "settings/Installation.h"
#include "settings/ProgramHelp.h"
#include "service/EngineStartUp.h"
#include "service/ServiceSetup.h"

namespace fs = std::filesystem;

namespace {

std::mutex OutputGuard;

void PrintLine(const std::string& Line) {
    std::lock_guard Lock(OutputGuard);
    std::fwrite(Line.data(), 1, Line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* TextOf(const char* Text) { return Text ? Text : ""; }

void OnSend(void* Ctx, unsigned Msg, intptr_t, intptr_t L) {
    if (Msg != WM_ENGINE_LOG || !L)
        return;
    const auto* M = reinterpret_cast<const TSrvMsg*>(L);
    if (M->Kind == SRVMSG_ENGINE && M->Code == ErrScriptCallLost)
        static_cast<TEngineStartUp*>(Ctx)->NoteLost();
    std::string Line = std::to_string(M->EventId) + " " + std::to_string(M->Code) + " ";
    if (M->Kind == SRVMSG_JOB) {
        Line += TextOf(M->Texts[smtJobName]);
        if (*TextOf(M->Texts[smtErrorText]))
            Line += std::string(" ") + M->Texts[smtErrorText];
    } else {
        Line += TextOf(M->Texts[0]);
    }
    PrintLine(Line);
}

void OnPost(void*, unsigned Msg, intptr_t W, intptr_t L) {
    if (Msg != WM_ENGINE_STATE)
        return;
    PrintLine("state " + std::to_string(W) + (L == EngineStateStarted ? " started" : " stopped"));
}

constexpr auto StopPause = std::chrono::milliseconds(100);

// The exit status of the start-up step that failed.
int ExitStatusOf(TStartFailure Failure) {
    switch (Failure) {
    case TStartFailure::None: return 0;
    case TStartFailure::CannotRun: return 1;
    case TStartFailure::Library: return 2;
    case TStartFailure::Settings: return 3;
    case TStartFailure::JobNumbers:
    case TStartFailure::OldJobs: return 4;
    case TStartFailure::Database: return 5;
    case TStartFailure::Reorganise: return 6;
    case TStartFailure::Start: return 7;
    }
    return 7;
}

int Usage() {
    std::fprintf(stderr, "usage: korvel-enginehost --base DIR [--service] [--mail]\n");
    return 2;
}

} // namespace

int main(int Argc, char** Argv) {
    if (AnswerHelpOrVersion(Argc, Argv, "korvel-enginehost"))
        return 0;
    KvBlockStopSignals();
    // The engine's files are for the service's group, as under the service.
    KvKeepSharedUmask();
    std::string Base;
    bool ServiceMode = false;
    bool WithMail = false;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        if (Arg == "--base" && I + 1 < Argc)
            Base = Argv[++I];
        else if (Arg == "--service")
            ServiceMode = true;
        else if (Arg == "--mail")
            WithMail = true;
        else
            return Usage();
    }
    const KvBaseFolder Install = KvBaseFolder::OfProgram(KvProgramPath());
    const KvBaseFolder Layout = (Base.empty() ? Install : KvBaseFolder(Base)).Absolute();
    Base = Layout.Root();
    // A data folder that is not an installation gets the installation's
    // resources and delivered settings, as the service host gives them.
    PrepareBaseFolder(Base, Install.Root());
    UseInstallationKey(Layout);

    TEngineStartUp Engine;
    if (!Engine.Bind(Install.EngineLibrary())) {
        const KvLibrary& Lib = Engine.Library();
        const std::string Why = Lib.Error().empty() ? Lib.Path() + " lacks an export" : Lib.Error();
        std::fprintf(stderr, "korvel-enginehost: %s\n", Why.c_str());
        return 2;
    }

    KvHostSink Sink;
    Sink.ctx = &Engine;
    Sink.send = OnSend;
    Sink.post = OnPost;
    TStartUpPlan Plan;
    Plan.BaseDir = Base;
    Plan.ServiceMode = ServiceMode;
    Plan.SettingsFile = Layout.SettingsFile();
    // The start-up scan only marks the numbers in use; its day count matters
    // for listing old jobs, which it does not do.
    Plan.KeepDays = 0;
    TStartFailure Failure = Engine.StartUp(Sink, Plan);
    if (Failure == TStartFailure::None)
        Failure = Engine.Start(TStartPlan());
    if (Failure != TStartFailure::None) {
        Engine.StopAndFree(StopPause);
        return ExitStatusOf(Failure);
    }
    if (WithMail)
        Engine.Api().StartMail();
    PrintLine("ready");

    while (KvIsRereadSignal(KvWaitStopSignal()))
        PrintLine(Engine.Api().Initialise(Plan.SettingsFile.c_str()) == SrvDone ? "reread done"
                                                                                : "reread refused");
    const bool Freed = Engine.StopAndFree(StopPause);
    PrintLine("stopped");
    // A worker that sits in a call holds the engine's code: the host ends
    // without unloading it.
    if (!Freed)
        std::_Exit(0);
    return 0;
}

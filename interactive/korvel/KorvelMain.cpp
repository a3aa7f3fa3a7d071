// korvel [--base DIR] [--view joblist]
//
// The desktop program that runs the engine in its own process on the base
// folder DIR (default: the folder above its bin/): it shows the engine's
// stages and its job list, and starts, stops and pauses the engine. The
// engine is bin/libServer.so beside this program; without it, or when the
// engine cannot run (another engine on the same base folder), the program
// says so and runs on without an engine. --view joblist opens the job list
// at start. One korvel runs per user: a second start shows the first one's
// window and ends. SIGTERM, SIGINT and SIGHUP close it as a confirmed close
// (exit status 0). An engine that cannot stop (a job's script sits in a call
// that does not return) does not hold the program: it ends without the
// engine's end, and the job is failed at the next start. An account that
// may not use DIR is told which folder is closed to it, and the program
// ends with status 77.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "components/StatusForm.h"
#include "components/StopSignals.h"
#include "components/UnusableBase.h"
#include "components/ViewArgs.h"
#include "interactive/EngineHost.h"
#include "interactive/MenuForm.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "platform/KvVersion.h"
#include "settings/ProgramHelp.h"
#include "service/ServiceSetup.h"

KV_VERSION_MARKER("korvel");

namespace {
constexpr TStartViewName StartViews[] = {{"joblist", SwitchToJobList}};
} // namespace

int main(int Argc, char** Argv) {
    if (AnswerHelpOrVersion(Argc, Argv, "korvel"))
        return 0;
    KvBlockStopSignals();
    // The engine's files are for the service's group as well.
    KvKeepSharedUmask();
    const KvBaseFolder Install = KvBaseFolder::OfProgram(KvProgramPath());
    TViewArgs Args{Install.Absolute().Root()};
    if (const int Status = ReadViewArgs(Argc, Argv, "korvel", StartViews, Args))
        return Status;
    // A data folder that is not an installation gets the installation's
    // resources and delivered settings.
    PrepareBaseFolder(Args.Base, Install.Absolute().Root());

    int Status = 0;
    bool Held = false;
    {
        QApplication App(Argc, Argv);
        QApplication::setApplicationDisplayName("Korvel");
        QApplication::setQuitOnLastWindowClosed(false);
        KvStopSignals Stop;
        if (KvRefuseUnusableBase("korvel", KvBaseFolder(Args.Base), Stop))
            return KvUnusableBaseStatus;
        std::unique_ptr<TMenuForm> Form;
        try {
            Form = std::make_unique<TMenuForm>(Args.Base);
            Form->FSetStartView(Args.StartView);
            QObject::connect(&Stop, &KvStopSignals::StopRequested, Form.get(), [&Form] { Form->Shutdown(); });
            QObject::connect(Form.get(), &TMenuForm::Finished, &App, &QApplication::quit,
                             Qt::QueuedConnection);
            if (!Form->Start())
                return 0;
        } catch (const KvError& Failed) {
            Form.reset();
            KvReportStartFailure("korvel", Failed.what(), Stop);
            return KvUnusableBaseStatus;
        }
        Status = App.exec();
        Held = Form->Engine().Held();
    }
    // An engine that cannot stop keeps its code in use: the program ends
    // without unloading it or running anything more of it.
    if (Held) {
        std::fflush(nullptr);
        std::_Exit(Status);
    }
    return Status;
}

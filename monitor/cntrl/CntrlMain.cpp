// korvel-cntrl [--base DIR] [--view joblist|status]
//
// The monitor of the service korvel-mailer serving the base folder DIR
// (default: the folder above its bin/). It lives in the desktop's
// notification area, shows the stages and counters of the service and its
// job list, and ends through its Exit item, SIGTERM, SIGINT or SIGHUP (exit
// status 0). --view opens that view once the service was tried (for scripts and
// tests). A second start for the same service host and user shows the first
// one's window and ends.

#include <QApplication>

#include "components/StatusForm.h"
#include "components/StopSignals.h"
#include "components/ViewArgs.h"
#include "monitor/MenuForm.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "platform/KvVersion.h"
#include "settings/ProgramHelp.h"

KV_VERSION_MARKER("korvel-cntrl");

namespace {
constexpr TStartViewName StartViews[] = {{"joblist", SwitchToJobList}, {"status", SwitchToStatus}};
} // namespace

int main(int Argc, char** Argv) {
    if (AnswerHelpOrVersion(Argc, Argv, "korvel-cntrl"))
        return 0;
    KvBlockStopSignals();
    // Files the monitor writes into the base folder are for the service's group.
    KvKeepSharedUmask();
    TViewArgs Args{KvBaseFolder::OfProgram(KvProgramPath()).Root()};
    if (const int Status = ReadViewArgs(Argc, Argv, "korvel-cntrl", StartViews, Args))
        return Status;

    QApplication App(Argc, Argv);
    QApplication::setApplicationDisplayName("Korvel Service Client");
    QApplication::setQuitOnLastWindowClosed(false);
    KvStopSignals Stop;
    TSMenuForm Form(Args.Base);
    Form.FSetStartView(Args.StartView);
    QObject::connect(&Stop, &KvStopSignals::StopRequested, &Form, [&Form] { Form.Shutdown(); });
    QObject::connect(&Form, &TSMenuForm::Finished, &App, &QApplication::quit, Qt::QueuedConnection);
    if (!Form.Start())
        return 0;
    return App.exec();
}

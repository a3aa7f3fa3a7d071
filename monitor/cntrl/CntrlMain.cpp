// korvel-cntrl [--base DIR] [--view joblist|status]
//
// The monitor of the service korvel-mailer serving the base folder DIR
// (default: the folder above its bin/). It lives in the desktop's
// notification area, shows the stages and counters of the service and its
// job list, and ends through its Exit item, SIGTERM, SIGINT or SIGHUP (exit
// status 0). --view opens that view once the service was tried (for scripts and
// tests). A second start for the same service host and user shows the first
// one's window and ends. An account that may not use DIR is told which
// folder is closed to it, and the monitor ends with status 77.

#include <memory>

#include <QApplication>

#include "components/StatusForm.h"
#include "components/StopSignals.h"
#include "components/UnusableBase.h"
#include "components/ViewArgs.h"
#include "monitor/MenuForm.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "platform/KvTrustedFiles.h"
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

    // The service's files are judged as the service judges them.
    KvTrustedAccounts::WorkForServices();

    QApplication App(Argc, Argv);
    QApplication::setApplicationDisplayName("Korvel Service Client");
    QApplication::setQuitOnLastWindowClosed(false);
    KvStopSignals Stop;
    if (KvRefuseUnusableBase("korvel-cntrl", KvBaseFolder(Args.Base), Stop))
        return KvUnusableBaseStatus;
    std::unique_ptr<TSMenuForm> Form;
    try {
        Form = std::make_unique<TSMenuForm>(Args.Base);
        Form->FSetStartView(Args.StartView);
        QObject::connect(&Stop, &KvStopSignals::StopRequested, Form.get(), [&Form] { Form->Shutdown(); });
        QObject::connect(Form.get(), &TSMenuForm::Finished, &App, &QApplication::quit, Qt::QueuedConnection);
        if (!Form->Start())
            return 0;
    } catch (const KvError& Failed) {
        Form.reset();
        KvReportStartFailure("korvel-cntrl", Failed.what(), Stop);
        return KvUnusableBaseStatus;
    }
    return App.exec();
}

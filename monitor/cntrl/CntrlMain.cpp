// korvel-cntrl [--base DIR] [--view joblist|status]
//
// The monitor of the service korvel-mailer serving the base folder DIR
// (default: the folder above its bin/). It lives in the desktop's
// notification area, shows the stages and counters of the service and its
// job list, and ends through its Exit item, SIGTERM or SIGINT (exit status
// 0). --view opens that view once the service was tried (for scripts and
// tests). A second start for the same service host and user shows the first
// one's window and ends.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

#include <QApplication>

#include "components/StatusForm.h"
#include "components/StopSignals.h"
#include "monitor/MenuForm.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvProcess.h"
#include "platform/KvVersion.h"

KV_VERSION_MARKER("korvel-cntrl");

namespace {
int Usage() {
    std::fprintf(stderr, "usage: korvel-cntrl [--base DIR] [--view joblist|status]\n");
    return 64;
}
} // namespace

int main(int Argc, char** Argv) {
    KvBlockStopSignals();
    // Files the monitor writes into the base folder are for the service's group.
    ::umask(007);
    std::string Base = KvBaseFolder::OfProgram(KvProgramPath()).Root();
    int StartView = -1;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        if (Arg == "--base" && I + 1 < Argc)
            Base = KvBaseFolder(Argv[++I]).Absolute().Root();
        else if (Arg == "--view" && I + 1 < Argc && std::string_view(Argv[I + 1]) == "joblist" && ++I)
            StartView = SwitchToJobList;
        else if (Arg == "--view" && I + 1 < Argc && std::string_view(Argv[I + 1]) == "status" && ++I)
            StartView = SwitchToStatus;
        else
            return Usage();
    }

    QApplication App(Argc, Argv);
    QApplication::setApplicationDisplayName("Korvel Service Client");
    QApplication::setQuitOnLastWindowClosed(false);
    KvStopSignals Stop;
    TSMenuForm Form(Base);
    Form.FSetStartView(StartView);
    QObject::connect(&Stop, &KvStopSignals::StopRequested, &Form, [&Form] { Form.Shutdown(); });
    QObject::connect(&Form, &TSMenuForm::Finished, &App, &QApplication::quit, Qt::QueuedConnection);
    if (!Form.Start())
        return 0;
    return App.exec();
}

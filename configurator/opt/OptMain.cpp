// korvel-opt [--base DIR] [MODE [MARKUP]]
//
// The settings editor of the base folder DIR (default: the folder above its
// bin/, but only when that folder holds Korvel.ini: an installation that is
// no base in use is never edited by accident). MODE "0" (or none, or any
// other text) edits Korvel.ini, "1" a markup, "2" and "3" the same for the
// service's monitor. MARKUP, a bare
// name in DIR/Markup, is the markup to edit without the open dialog; a
// markup of that name that does not exist is created. SIGTERM, SIGINT and
// SIGHUP close the window as if the save question were answered No (exit
// status 0). An account that may not use DIR is told which folder is closed
// to it, and the program ends with status 77.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>

#include "components/StopSignals.h"
#include "components/UnusableBase.h"
#include "configurator/FmMain.h"
#include "configurator/OptRules.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvProcess.h"
#include "platform/KvTrustedFiles.h"
#include "platform/KvVersion.h"
#include "settings/Installation.h"
#include "settings/ProgramHelp.h"

KV_VERSION_MARKER("korvel-opt");

namespace {
int Usage() {
    std::fprintf(stderr, "usage: korvel-opt [--base DIR] [MODE [MARKUP]]\n");
    return 64;
}
} // namespace

int main(int Argc, char** Argv) {
    if (AnswerHelpOrVersion(Argc, Argv, "korvel-opt"))
        return 0;
    KvBlockStopSignals();
    // Settings and markups are shared with the service's group.
    KvKeepSharedUmask();
    std::string_view Given;
    std::vector<std::string> Args;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        if (Arg == "--base" && I + 1 < Argc)
            Given = Argv[++I];
        else if (Args.size() < 2)
            Args.emplace_back(Arg);
        else
            return Usage();
    }
    const KvBaseFolder Installed = KvBaseFolder::OfProgram(KvProgramPath());
    if (Given.empty() && !KvFileExists(Installed.SettingsFile())) {
        std::fprintf(
            stderr,
            "korvel-opt: no base folder: %s holds no Korvel.ini; name the base folder the service serves "
            "with --base DIR\n",
            Installed.Root().c_str());
        return Usage();
    }
    const std::string Base = (Given.empty() ? Installed : KvBaseFolder(Given).Absolute()).Root();
    if (Args.size() == 2 && !KvIsBareName(Args[1])) {
        std::fprintf(stderr, "korvel-opt: %s is no markup name (a name in %s/Markup)\n", Args[1].c_str(),
                     Base.c_str());
        return Usage();
    }
    UseInstallationKey(KvBaseFolder(Base));
    // The service's files are judged as the service judges them.
    KvTrustedAccounts::WorkForServices();

    QApplication App(Argc, Argv);
    QApplication::setApplicationName("Configuration");
    KvStopSignals Stop;
    if (KvRefuseUnusableBase("korvel-opt", KvBaseFolder(Base), Stop))
        return KvUnusableBaseStatus;
    std::unique_ptr<TFmMain> Form;
    try {
        Form = std::make_unique<TFmMain>(Base, Args);
        QObject::connect(&Stop, &KvStopSignals::StopRequested, Form.get(), &TFmMain::StopRequested);
        QObject::connect(Form.get(), &TFmMain::Closed, &App, &QApplication::quit, Qt::QueuedConnection);
        if (!Form->Start())
            return 0;
    } catch (const KvError& Failed) {
        Form.reset();
        KvReportStartFailure("korvel-opt", Failed.what(), Stop);
        return KvUnusableBaseStatus;
    }
    Form->show();
    return App.exec();
}

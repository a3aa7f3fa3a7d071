#include "components/UnusableBase.h"

#include <cstdio>
#include <vector>

#include <QApplication>
#include <QWidget>

#include <fmt/format.h>

#include "components/MessageBoxes.h"
#include "components/StopSignals.h"
#include "platform/KvAccess.h"
#include "platform/KvAccounts.h"
#include "platform/KvBaseFolder.h"

std::string KvUnusableBaseText(std::string_view Program, const KvBaseFolder& Base) {
    const KvAccessFault Fault = KvProcessFolderFault({Base.Root(), Base.Temp(), Base.Queue(), Base.Markup()});
    if (!Fault)
        return {};
    const std::string Closed = fmt::format("The account {} may not use the base folder {}: {} {}",
                                           KvCurrentUserName(), Base.Root(), Fault.Path, Fault.Fault);
    if (Fault.Mend.empty())
        return Closed + ".";
    return fmt::format("{}. {} starts once that is mended: {}", Closed, Program, Fault.Mend);
}

void KvReportStartFailure(std::string_view Program, const std::string& Text, KvStopSignals& Stop) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(Program.size()), Program.data(), Text.c_str());
    std::fflush(stderr);
    const QMetaObject::Connection Closing = QObject::connect(&Stop, &KvStopSignals::StopRequested, [] {
        if (QWidget* Box = QApplication::activeModalWidget())
            Box->close();
    });
    WarningBox(Text, {});
    QObject::disconnect(Closing);
}

bool KvRefuseUnusableBase(std::string_view Program, const KvBaseFolder& Base, KvStopSignals& Stop) {
    const std::string Text = KvUnusableBaseText(Program, Base);
    if (Text.empty())
        return false;
    KvReportStartFailure(Program, Text, Stop);
    return true;
}

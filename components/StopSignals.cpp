#include "components/StopSignals.h"

#include <QSocketNotifier>

#include "platform/KvProcess.h"

KvStopSignals::KvStopSignals(QObject* Parent) : QObject(Parent), FDescriptor(KvStopSignalDescriptor()) {
    if (FDescriptor < 0)
        return;
    auto* Notifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] {
        if (const int Signal = KvReadStopSignal(FDescriptor))
            emit StopRequested(Signal);
    });
}

KvStopSignals::~KvStopSignals() {
    // The notifier goes before its descriptor.
    for (QSocketNotifier* Notifier : findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly))
        delete Notifier;
    KvCloseStopSignalDescriptor(FDescriptor);
}

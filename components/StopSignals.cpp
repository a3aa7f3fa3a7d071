#include "components/StopSignals.h"

#include <QSocketNotifier>

#include "platform/KvHangUp.h"
#include "platform/KvProcess.h"

KvStopSignals::KvStopSignals(QObject* Parent)
    : QObject(Parent), FDescriptor(KvStopSignalDescriptor()), FHangUp(KvHangUpDescriptor()) {
    Watch(FDescriptor);
    Watch(FHangUp);
}

void KvStopSignals::Watch(int Descriptor) {
    if (Descriptor < 0)
        return;
    auto* Notifier = new QSocketNotifier(Descriptor, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this, Descriptor] {
        if (const int Signal = KvReadStopSignal(Descriptor))
            emit StopRequested(Signal);
    });
}

KvStopSignals::~KvStopSignals() {
    // The notifiers go before their descriptors.
    for (QSocketNotifier* Notifier : findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly))
        delete Notifier;
    KvCloseStopSignalDescriptor(FDescriptor);
    KvCloseStopSignalDescriptor(FHangUp);
}

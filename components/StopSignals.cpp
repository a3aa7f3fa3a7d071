#include "components/StopSignals.h"

#include <QSocketNotifier>

#include "platform/KvProcess.h"

KvStopSignals::KvStopSignals(QObject* Parent) : QObject(Parent), FDescriptor(KvStopSignalDescriptor()) {
    if (FDescriptor < 0)
        return;
    FNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        if (const int Signal = KvReadStopSignal(FDescriptor))
            emit StopRequested(Signal);
    });
}

KvStopSignals::~KvStopSignals() {
    delete FNotifier;
    KvCloseStopSignalDescriptor(FDescriptor);
}

#pragma once
// SIGTERM, SIGINT and SIGHUP for the desktop programs: they arrive as a Qt
// signal on the GUI thread, so a program ends through its own exit path
// (closing views, detaching, writing its window state) instead of dying.
// SIGHUP (the terminal or session the program was started from ended)
// closes a desktop program as a stop signal does.
//
// KvBlockStopSignals (platform/KvProcess.h) must run first in main, before
// any thread exists; the object is then made once the application exists.

#include <QObject>

class QSocketNotifier;

class KvStopSignals : public QObject {
    Q_OBJECT
public:
    explicit KvStopSignals(QObject* Parent = nullptr);
    ~KvStopSignals() override;

signals:
    void StopRequested(int Signal);

private:
    int FDescriptor;
};

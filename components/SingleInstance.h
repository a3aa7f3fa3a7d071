#pragma once
// One running copy of a desktop program per user and name.
//
// The first copy holds an flock on <Folder>/<Name>.lock for its life and
// listens on the local socket <Folder>/<Name>.sock; a later copy finds the
// lock taken, asks the first through the socket to show its window, and
// ends. A copy that crashed leaves no lock behind (the lock ends with the
// process), and its stale socket is replaced by the next first copy. GUI
// thread only.

#include <string>

#include <QObject>

#include "platform/KvInstanceLock.h"

class QLocalServer;

class KvSingleInstance : public QObject {
    Q_OBJECT
public:
    KvSingleInstance(std::string Folder, std::string Name, QObject* Parent = nullptr);
    ~KvSingleInstance() override;

    // True when this is the first copy (it now listens); false when another
    // copy runs, which has been asked to raise its window.
    bool Acquire();
    bool Owner() const { return FOwner; }
    std::string SocketPath() const;

signals:
    // A later copy asked this one to show its window.
    void RaiseRequested();

private:
    void AskFirst();

    std::string FFolder;
    std::string FName;
    KvInstanceLock FLock;
    QLocalServer* FServer = nullptr;
    bool FOwner = false;
};

#include "components/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "components/KvQtText.h"

namespace {
constexpr const char* RaiseRequest = "raise\n";
constexpr int AskTimeoutMs = 2000;
} // namespace

KvSingleInstance::KvSingleInstance(std::string Folder, std::string Name, QObject* Parent)
    : QObject(Parent), FFolder(std::move(Folder)), FName(std::move(Name)) {}

KvSingleInstance::~KvSingleInstance() {
    if (FServer)
        FServer->close();
}

std::string KvSingleInstance::SocketPath() const { return FFolder + "/" + FName + ".sock"; }

bool KvSingleInstance::Acquire() {
    FOwner = FLock.TryAcquire(FFolder + "/" + FName + ".lock");
    if (!FOwner) {
        AskFirst();
        return false;
    }
    const QString Path = KvQtPath(SocketPath());
    QLocalServer::removeServer(Path);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* Client = FServer->nextPendingConnection()) {
            connect(Client, &QLocalSocket::readyRead, this, [this, Client] {
                if (Client->readAll().startsWith("raise"))
                    emit RaiseRequested();
                Client->disconnectFromServer();
            });
            connect(Client, &QLocalSocket::disconnected, Client, &QObject::deleteLater);
        }
    });
    // Without the socket the lock still keeps a second copy out; it only cannot raise this one.
    FServer->listen(Path);
    return true;
}

void KvSingleInstance::AskFirst() {
    QLocalSocket Socket;
    Socket.connectToServer(KvQtPath(SocketPath()));
    if (!Socket.waitForConnected(AskTimeoutMs))
        return;
    Socket.write(RaiseRequest);
    Socket.waitForBytesWritten(AskTimeoutMs);
    Socket.disconnectFromServer();
    if (Socket.state() != QLocalSocket::UnconnectedState)
        Socket.waitForDisconnected(AskTimeoutMs);
}

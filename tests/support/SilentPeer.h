#pragma once
// A server that takes every connection and never answers: a print server or
// mail server that hangs. It listens on a free loopback port, accepts each
// connection and keeps it open without reading or writing a byte, until the
// object goes. Tests wait for its connections (WaitForConnections) rather
// than for time.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KvTcp.h"
#include "tests/support/TestSupport.h"

class KvSilentPeer {
public:
    KvSilentPeer() {
        FPort = KvOccupyFreePort(FListener, 20000, 29999);
        FThread = std::thread([this] { Serve(); });
    }
    ~KvSilentPeer() {
        FListener.Wake();
        FThread.join();
        FListener.Close();
    }
    KvSilentPeer(const KvSilentPeer&) = delete;
    KvSilentPeer& operator=(const KvSilentPeer&) = delete;

    int Port() const { return FPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    int Connections() const { return FCount; }
    // Waits until Count connections have been taken in all.
    bool WaitForConnections(int Count, const KvChildProcess* Owner = nullptr) const {
        return KvWaitUntil([&] { return FCount >= Count; }, [Owner] { return Owner && !Owner->Running(); });
    }

private:
    void Serve() {
        for (;;) {
            KvTcpConnection C = FListener.Accept();
            if (!C.Valid()) {
                if (FListener.Woken())
                    return;
                continue;
            }
            std::lock_guard Lock(FGuard);
            FKept.push_back(std::move(C));
            ++FCount;
        }
    }

    KvTcpListener FListener;
    int FPort = 0;
    std::atomic<int> FCount{0};
    std::mutex FGuard;
    std::vector<KvTcpConnection> FKept;
    std::thread FThread;
};

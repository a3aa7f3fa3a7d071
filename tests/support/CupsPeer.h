#pragma once
// A CUPS scheduler of a test's own, as root starts it: a private cupsd on a
// folder of its own, listening on loopback, with the raw queue "sink" whose
// device is a loopback socket sink of the test, keeping the bytes of every
// print it is sent.

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "tests/support/TestSupport.h"

// A TCP sink on loopback keeping the bytes of every connection.
class KvPrintSink {
public:
    KvPrintSink() {
        for (int Port = 21000 + int(::getpid() % 4000);; ++Port) {
            try {
                FListener.Open(Port);
                FPort = Port;
                break;
            } catch (const KvError& E) {
                if (!KvIsAddressInUse(E) || Port > 65000)
                    throw;
            }
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~KvPrintSink() {
        FStop = true;
        FListener.Wake();
        FThread.join();
    }
    int Port() const { return FPort; }
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FReceived;
    }
    // Waits until Count connections have ended.
    bool WaitFor(size_t Count) {
        return KvWaitUntil([&] { return Received().size() >= Count; });
    }

private:
    void Serve() {
        while (!FStop) {
            KvTcpConnection C = FListener.Accept();
            if (!C.Valid())
                continue;
            std::string Data;
            char Buffer[65536];
            while (C.WaitReadable(10000) == KvWaitResult::Ready) {
                const int64_t N = C.Receive(Buffer, sizeof Buffer);
                if (N <= 0)
                    break;
                Data.append(Buffer, size_t(N));
            }
            std::lock_guard<std::mutex> Lock(FMutex);
            FReceived.push_back(std::move(Data));
        }
    }
    KvTcpListener FListener;
    int FPort = 0;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::vector<std::string> FReceived;
};

// The private scheduler: configuration below a folder of its own.
struct KvPrivateCups {
    std::unique_ptr<KvTempDir> Dir;
    std::string Pid;
    int Port = 0;
    std::string Server;
    bool Running = false;

    // Starts it on OnPort (0: a free port of its own).
    bool Start(int SinkPort, int OnPort = 0) {
        if (::geteuid() != 0)
            return false;
        Dir = std::make_unique<KvTempDir>();
        const std::string D = Dir->Root();
        KvRun("/bin/chmod", {"755", D});
        for (const char* Sub : {"spool", "tmp", "cache", "state", "ppd"})
            Dir->Write(std::string(Sub) + "/.keep", "");
        Port = OnPort != 0 ? OnPort : KvFreePort();
        Server = "127.0.0.1:" + std::to_string(Port);
        Dir->Write("cups-files.conf", "ServerRoot " + D + "\nRequestRoot " + D + "/spool\nTempDir " + D +
                                          "/tmp\nCacheDir " + D + "/cache\nStateDir " + D +
                                          "/state\nAccessLog " + D + "/access_log\nErrorLog " + D +
                                          "/error_log\nPageLog " + D + "/page_log\nUser lp\nGroup lp\n");
        Dir->Write("cupsd.conf",
                   "Listen " + Server + "\nListen " + D +
                       "/cups.sock\nBrowsing No\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const KvRunResult R =
            KvRun("/bin/sh", {"-c", "/usr/sbin/cupsd -f -c " + D + "/cupsd.conf -s " + D +
                                        "/cups-files.conf >" + D + "/out 2>&1 </dev/null & echo $!"});
        Pid = R.Out.substr(0, R.Out.find('\n'));
        const auto Gone = [this] { return KvRun("/bin/sh", {"-c", "kill -0 " + Pid}).Status != 0; };
        Running = KvWaitUntil(
            [&] {
                return KvRun("/usr/bin/lpstat", {"-h", Server, "-r"}).Out.find("is running") !=
                       std::string::npos;
            },
            Gone);
        if (!Running)
            return false;
        const KvRunResult Add =
            KvRun("/usr/sbin/lpadmin", {"-h", Server, "-p", "sink", "-E", "-v",
                                        "socket://127.0.0.1:" + std::to_string(SinkPort), "-m", "raw"});
        return Add.Status == 0;
    }
    ~KvPrivateCups() {
        if (!Pid.empty())
            KvRun("/bin/sh", {"-c", "kill " + Pid});
        // cupsd leaves its folder when it ends: the folder goes after it.
        if (!Pid.empty())
            KvWaitUntil([this] { return KvRun("/bin/sh", {"-c", "kill -0 " + Pid}).Status != 0; });
    }
};

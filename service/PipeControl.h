#pragma once
// The control-socket server of the service: reads one command per
// connection from <base>/Temp/Korvel_00_Control and hands it to the
// service's message thread.
//
// Only peers of the service's account or group get through (others are
// closed at once). Connections wait for their command side by side, each at
// most 2 seconds, so a client that sends nothing holds up no other. A
// message shorter than 2 bytes, a failed read, or the
// letter "C" is ignored. For every other command the thread parses it into
// the four fields and sends the request (message, letter) to the window; the
// window copies the fields with Command() and replies before it carries the
// command out. The thread ends when terminated and unblocked.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/KvMessageServer.h"
#include "service/PipeProtocol.h"

class TMessageWindow;

class TThreadPipeControl {
public:
    // Listens at SocketPath (throws KvError); Start begins serving.
    TThreadPipeControl(TMessageWindow& Window, unsigned Message, char RequestLetter,
                       const std::string& SocketPath);
    void Start();
    ~TThreadPipeControl();
    TThreadPipeControl(const TThreadPipeControl&) = delete;
    TThreadPipeControl& operator=(const TThreadPipeControl&) = delete;

    // Asks the thread to end; the next Unblock lets it see that.
    void Terminate() { FTerminated = true; }
    // Wakes the thread and waits until it has ended.
    void Unblock();
    // The last command (read by the window while the thread waits).
    TPipeCommand Command();
    int LastError() const { return FLastError; }

private:
    void Execute();
    // One command read: handed to the window unless it is to be ignored.
    void Handle(const std::string& Message);

    TMessageWindow& FWindow;
    unsigned FMessage;
    char FRequestLetter;
    KvMessageServer FServer;
    std::atomic<bool> FTerminated{false};
    int FLastError = 0;
    std::mutex FGuard;
    TPipeCommand FCommand;
    std::thread FThread;
};

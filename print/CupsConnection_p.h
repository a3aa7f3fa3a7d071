#pragma once
// A connection to the CUPS server the process is set up for (client.conf,
// or CUPS_SERVER) that lasts no longer than its bound: the look-up of the
// server's name, the connect and every request on it, from the first byte
// to the last of every answer, end within TimeoutSeconds of the connection's
// start. A server that has not answered by then gives up the request at
// hand (TimedOut), however it sends what it sends: one that trickles its
// answer a byte at a time is cut off at the bound as one that stays silent.
// A cancel does the same at once (Cancelled). A watch of the connection's
// socket (KvSocketWatch) ends it at the bound or on the cancel, so a wait
// inside libcups returns whatever the server does.
// libcups's own calls that open connections of their own (looking a printer
// up by name falls back to other connections with waits of a minute each)
// are not used on it: requests go out on this connection alone.
//
// Threads: one thread uses a connection; the cancel flag is set from any.

#include <cups/cups.h>

#include <chrono>
#include <string>

#include "platform/KvSocketWatch.h"
#include "print/PdfPrint.h"

class TCupsConnection {
public:
    // How the connect went.
    enum class TState {
        Connected,
        Unreachable,  // no such server, or it refused the connection
        NotAnswering, // the name's look-up or the connect took the whole bound
        Cancelled,
    };

    explicit TCupsConnection(const TPrintLimits& Limits);
    ~TCupsConnection();
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;

    TState State() const { return FState; }
    http_t* Http() const { return FHttp; }
    // The server as its settings name it: a socket's path, or host:port.
    const std::string& ServerName() const { return FServerName; }
    // Why the connect failed (for a state other than Connected), as what
    // the server did, to follow its name ("did not take the connection ...").
    const std::string& Why() const { return FWhy; }

    // The connection's bound has passed: a request under way was given up,
    // and no request is sent any more.
    bool TimedOut() const;
    bool Cancelled() const { return IsCancelled(); }
    // A request may begin: false once the bound has passed or the cancel
    // came (nothing is to be sent then).
    bool BeginRequest();

    int TimeoutSeconds() const { return FTimeoutSeconds; }
    bool IsCancelled() const;

private:
    using TClock = std::chrono::steady_clock;
    static int OnSilence(http_t* Http, void* Data);
    void Connect(const TPrintLimits& Limits);

    http_t* FHttp = nullptr;
    TState FState = TState::Unreachable;
    std::string FServerName;
    std::string FWhy;
    int FTimeoutSeconds = 10;
    int* FCancel = nullptr;
    TClock::time_point FDeadline;
    int FWatchedSocket = -1;
    KvSocketWatch FWatch;
};

// The server the process is set up for, as its settings name it: a
// socket's path, or host:port.
std::string CupsServerName();

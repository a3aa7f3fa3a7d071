#pragma once
// A connection to the CUPS server the process is set up for (client.conf,
// or CUPS_SERVER) whose every wait is bounded: the look-up of the server's
// name, the connect, and each wait for an answer or for room to send. A
// server that stays silent for the bound gives up the request at hand
// (TimedOut), and so does a cancel (Cancelled): the flag is looked at
// between slices of a second, and by the connect every quarter of one.
// libcups's own calls that open connections of their own (looking a printer
// up by name falls back to other connections with waits of a minute each)
// are not used on it: requests go out on this connection alone.
//
// Threads: one thread uses a connection; the cancel flag is set from any.

#include <cups/cups.h>

#include <chrono>
#include <string>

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

    // The last wait of a request ended unanswered: the server was silent for
    // the bound, or the cancel came.
    bool TimedOut() const { return FWait.TimedOut; }
    bool Cancelled() const { return FWait.Cancelled || IsCancelled(); }
    // A request may begin: its waits are judged afresh.
    void BeginRequest();

    int TimeoutSeconds() const { return FWait.TimeoutSeconds; }
    bool IsCancelled() const;

private:
    struct TWait {
        int TimeoutSeconds = 10;
        int* Cancel = nullptr;
        std::chrono::steady_clock::time_point SilentSince{};
        std::chrono::steady_clock::time_point LastSilence{};
        bool TimedOut = false;
        bool Cancelled = false;
    };
    static int OnSilence(http_t* Http, void* Data);
    void Connect(const TPrintLimits& Limits);

    http_t* FHttp = nullptr;
    TState FState = TState::Unreachable;
    std::string FServerName;
    std::string FWhy;
    TWait FWait;
};

// The server the process is set up for, as its settings name it: a
// socket's path, or host:port.
std::string CupsServerName();

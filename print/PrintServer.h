#pragma once
// TPrintServer: the CUPS server as the conversion step prints to it, job
// after job.
//
// Print prints a job's PDF (PdfPrint) with the bound of the settings
// ([PRINT] TIMEOUT), which bounds the whole print. A server that has not
// answered when it passes (silent, or trickling its answer) fails that
// print with the cause ("did not answer ... within N s"), and is marked as
// not answering: the prints asked for while the mark holds are not tried,
// and fail at once with the same cause and the time it was found; a watch
// on a thread of its own asks the server every WatchPause (each question
// with the same bound) and lifts the mark as soon as it answers. So a
// server that takes connections and never answers costs one job its bound,
// never each job after it, and the jobs are converted, kept and mailed in
// their order all the same, each saying it was not printed. A server that
// is not there or refuses the connection is no mark: each print finds that
// out at once.
//
// Abort ends every wait for the server at once (the engine's stop): a
// print under way gives up (its result says Cancelled), the watch ends, and
// prints are not tried until Resume (the next start, which forgets the
// mark: the server is tried afresh).
//
// Threads: Print and Resume on one thread at a time (the conversion step's
// worker, its start); Abort from any. The watch thread only asks the server
// and lifts the mark; the destructor waits for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "print/PdfPrint.h"

class TPrintServer {
public:
    // How long the watch waits between two questions to a server that did
    // not answer.
    static constexpr std::chrono::seconds WatchPause{5};

    TPrintServer() = default;
    ~TPrintServer();
    TPrintServer(const TPrintServer&) = delete;
    TPrintServer& operator=(const TPrintServer&) = delete;

    TPrintResult Print(std::string_view PdfPath, std::string_view Printer, int Copies,
                       std::string_view Params, std::string_view Title, int TimeoutSeconds);
    void Abort();
    void Resume();
    // The server is marked as not answering.
    bool Marked() const;

private:
    void Mark(int TimeoutSeconds);
    void Watch(int TimeoutSeconds);
    void EndWatch();

    mutable std::mutex FGuard;
    std::condition_variable FWake;
    bool FMarked = false;
    bool FStopped = false;
    bool FWatching = false;
    std::string FMarkedAt; // the time of day the server was found not answering
    int FMarkedBound = 0;  // the bound it did not answer within
    // Read by libcups's waits, set by Abort (atomically).
    int FCancel = 0;
    std::thread FWatch;
};

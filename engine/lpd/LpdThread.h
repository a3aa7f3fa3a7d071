#pragma once
// TLpdThread: one accepted connection of the print-job listener, from its
// first byte to its close.
//
// Below port 9000 the connection speaks the receive-job part of the LPD
// protocol (control file and data file in either order, data of unknown
// length, abort); on a raw port the whole connection is one print stream,
// answered with one zero byte after the first block when PjlDriver is set.
// It writes <job>.Tmp (control data), <job>.lpr (print data) and, with
// Logging, <job>.Log beside each other in Queue/Lpd, then hands everything
// to OnEnd, which describes the job, and closes the connection. One
// connection carries one job. A reception that fails before a data file of
// it came whole (a counted file with its zero byte, print data until the
// close with the sender's close) is no job: its files are removed and
// OnNoJob reports it instead, so a sender that breaks off again and again
// leaves nothing on the disk.
//
// Ownership: the thread owns its socket and, until OnEnd takes them, the
// open job files (Connection().CtlStream and DtaStream). Threads: everything
// runs on the connection's own thread; the events are called there.
// Bad input: the protocol itself is TLpdParser's, which frames command
// lines by their LF whatever TCP does to them, refuses lines over 512 bytes,
// bad or oversized counts and files not ended by a zero byte; this class
// acts on its events. The first command (on a raw port the first block) and
// each later command line must come whole within LineTimeOut, inside a file
// each stretch of LineTimeOut must bring at least 512 bytes a second, and the
// whole job must come within JobTimeOut, so a sender that trickles bytes or
// stops cannot hold a connection slot for long; file sizes and counts
// from the wire are only numbers, the queue name only text (never part of a
// path); every failure becomes the connection's ErrorCode and ErrorText, the
// first one winning. The job's last acknowledgement, the one that tells the
// sender the job is ours, goes only once its files, their folder entries and
// its receipt are on the disk; the earlier ones promise nothing a crash
// could break, since a job without its receipt is received again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lpd/LpdParser.h"
#include "jobs/JdescLpd.h"
#include "jobs/JobFiles.h"
#include "platform/KvPlainFile.h"
#include "platform/KvTcp.h"

class KvGroupSync;
class KvUnnamedFile;

// Thread priorities as the settings and the listener name them.
enum TThreadPriority : int {
    tpIdle = 0,
    tpLowest = 1,
    tpLower = 2,
    tpNormal = 3,
    tpHigher = 4,
    tpHighest = 5,
    tpTimeCritical = 6,
};

// Receive errors of a connection.
inline constexpr int ErrLpdAckFailed = 9991;
inline constexpr int ErrLpdWriteFiles = 9993;
inline constexpr int ErrLpdTimeOut = 9995;
inline constexpr int ErrLpdReadFailed = 9996;
inline constexpr int ErrLpdMissingFile = 9999;
inline constexpr const char* TextLpdWriteFiles = "Unable to write LPR job files";
inline constexpr const char* TextLpdTimeOut = "LPD Read time-out expired";
inline constexpr const char* TextLpdRdFul = "LPR job terminated while in RDFUL.";
inline constexpr const char* TextLpdNoFiles = "Did not receive Control nor Data files";
inline constexpr const char* TextLpdNoDataFile = "Did not receive Data file";
inline constexpr const char* TextLpdNoControlFile = "Did not receive Control file";
inline constexpr const char* TextLpdNoJobNumber = "No job number is free for a received job.";

// Lines of <job>.Log.
inline constexpr const char* LogCommand = "Command: ";
inline constexpr const char* LogSubCommand = "Sub-Command: ";
inline constexpr const char* LogControlLength = "Control data length: ";
inline constexpr const char* LogPrintLength = "Print data length: ";
inline constexpr const char* LogJobDone = "Job received successfully.";
inline constexpr const char* LogJobFailed = "Job did NOT complete successfully.";

// The raw-port control file and queue.
inline constexpr const char* QueueJetDirect = "*JetDirect";
inline constexpr const char* RawControlName = "N*JetDirect";
inline constexpr const char* RawControlUser = "P*JetDirect";

class TLpdThread {
public:
    using TClock = std::chrono::steady_clock;
    explicit TLpdThread(KvTcpConnection Socket);
    ~TLpdThread();
    TLpdThread(const TLpdThread&) = delete;
    TLpdThread& operator=(const TLpdThread&) = delete;

    // The connection's whole life; runs on the connection's thread.
    void ClientExecute();
    // Ends the connection from another thread: the receive loop stops at
    // its current wait, and the job ends as failed.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // Properties.
    int LowPty() const { return FLowPty; }
    void FSetLowPty(int Value) { FLowPty = Value; }
    int HiPty() const { return FHiPty; }
    void FSetHiPty(int Value) { FHiPty = Value; }
    bool RdFul() const { return FRdFul; }
    void FSetRdFul(bool Value) { FRdFul = Value; }
    bool JetDirect() const { return FConnection.JetDirect; }
    void FSetJetDirect(bool Value) { FConnection.JetDirect = Value; }
    bool PjlDriver() const { return FConnection.PjlDriver; }
    void FSetPjlDriver(bool Value) { FConnection.PjlDriver = Value; }
    int TimeOut() const { return FTimeOut; }
    void FSetTimeOut(int Ms) { FTimeOut = Ms; }
    // Time for the first command and for each command line, and for the
    // whole job, from the connection's start.
    int LineTimeOut() const { return FLineTimeOut; }
    void FSetLineTimeOut(int Ms) { FLineTimeOut = Ms; }
    int64_t JobTimeOut() const { return FJobTimeOut; }
    void FSetJobTimeOut(int64_t Ms) { FJobTimeOut = Ms; }
    int Delay() const { return FDelay; }
    void FSetDelay(int Ms) { FDelay = Ms; }
    bool Logging() const { return FLogging; }
    // Largest data file or print stream in bytes; free space below which
    // no job is received (0: no check).
    void FSetMaxJobBytes(int64_t Value) { FMaxJobBytes = Value; }
    void FSetMinFreeBytes(int64_t Value) { FMinFreeBytes = Value; }
    void FSetLogging(bool Value) { FLogging = Value; }
    // The syncs shared with the other connections; without one the
    // connection syncs its files alone.
    void FSetGroupSync(KvGroupSync* Value) { FGroupSync = Value; }
    const std::string& FileName() const { return FConnection.FileName; }
    void FSetFileName(std::string Value) { FConnection.FileName = std::move(Value); }
    TScsStream* CtlStream() const { return FConnection.CtlStream.get(); }
    TScsStream* DtaStream() const { return FConnection.DtaStream.get(); }
    const std::string& Host() const { return FConnection.Host; }
    const std::string& Queue() const { return FConnection.Queue; }
    const std::string& LocalHost() const { return FConnection.LocalHost; }
    const std::string& UsedPort() const { return FConnection.UsedPort; }
    const KvDateTime& DateTime() const { return FConnection.DateTime; }
    int ErrorCode() const { return FConnection.ErrorCode; }
    const std::string& ErrorText() const { return FConnection.ErrorText; }
    // The connection was refused before it named a job, for a line too
    // long (OnNoJob came for it all the same); whether a line too long was
    // the refusal of a job's reception.
    bool RefusedUnnamed() const { return FRefusedUnnamed; }
    bool LineTooLong() const { return FParser.LineTooLong(); }
    // The priority the connection runs at now.
    int CurrentPty() const { return FCurrentPty; }

    // What the received-job description reads in OnEnd; it takes the streams.
    TLpdConnection& Connection() { return FConnection; }

    // Events, called on the connection's thread.
    std::function<void(TLpdThread&)> OnStart;      // connection begins
    std::function<void(TLpdThread&)> OnGetJob;     // must set FileName
    std::function<void(TLpdThread&)> OnProgress;   // reading progress
    std::function<void(TLpdThread&)> OnAnswer;     // the job's last answer is about to go out
    std::function<void(TLpdThread&)> OnEnd;        // finished; streams still open
    std::function<void(TLpdThread&)> OnReleaseJob; // the named job became none
    // The reception failed before a data file came whole: its files are gone
    // (its error is still set); OnReleaseJob follows.
    std::function<void(TLpdThread&)> OnNoJob;

private:
    // Steps of the receive.
    void ReSet();
    // Raw mode: the whole connection is one print stream.
    void SetJetDirect();
    // A raw stream's first block has come: the job is named and its control
    // file written; false when no job could be named.
    bool StartRawJob();
    // The control lines a raw stream's job gets.
    std::string RawControlText() const;
    void WriteLog(std::string_view Text);
    // Sends one acknowledgement byte; false when it could not be sent.
    bool SendAck(unsigned char Value);
    // Print data until the close did not end with a printer reset, a zero
    // byte or a form feed.
    bool RdFulError();
    void SetError(int Code, std::string Text);
    void SetPriority(int Value) { FCurrentPty = Value; }
    // Reads what has arrived into the parser, waiting at most the read
    // time-out, what is left of the job's time and, with a line deadline,
    // what is left of the line's time; false on an error (recorded), the
    // peer's close, or a time that ran out.
    // PaceDue: when the file's pace is to be looked at again; the wait ends
    // there with true and nothing read.
    bool ReceiveMore(std::optional<TClock::time_point> LineDeadline,
                     std::optional<TClock::time_point> PaceDue = std::nullopt);
    // A file's bytes are due (a raw stream's too).
    bool InFile() const;
    // False, with the connection's error, when Came bytes of a file in one
    // stretch of the line time-out are fewer than its pace asks for.
    bool KeptPace(int64_t Came);
    void ReceiveLoop();
    // Acts on one event of the parser; false when the receive ends.
    bool OnEvent(const TLpdEvent& Event);
    bool OnCommand(const TLpdEvent& Event);
    bool OnSubCommand(const TLpdEvent& Event);
    void OnControlChunk(const TLpdEvent& Event);
    void OnDataChunk(const TLpdEvent& Event);
    bool OnEndOfFile(const TLpdEvent& Event);
    // The connection's priority follows what it reads: low inside a file,
    // high at a file's closing byte; below high each read is followed by
    // the pause Delay.
    void Pace(const TLpdEvent& Event);
    // Flushes the written job files and forces them and the receipt onto
    // the disk, then gives the receipt its name and forces the folder, so the
    // last acknowledgement never covers data a crash could lose, and a
    // receipt that survives a crash never stands beside files that did not.
    void SyncFiles();
    // Writes the job's receipt once both files came whole, without a name
    // (FReceipt) until SyncFiles names it <job>.Rcv.
    void WriteReceipt();
    // Takes the job's number and name at its first receive-job command.
    void NameJob();
    // The job's files go (an aborted job that was not sent again).
    void DropJobFiles();
    // Refuses the job when the queue's file system is short of space: it
    // keeps [LPD] MINFREEMB free beside Incoming bytes of data still to come
    // and the documents their conversion makes (reckoned at their size again).
    void CheckFreeSpace(int64_t Incoming = 0);
    // The files of the job being received.
    TJobFiles JobFiles() const;

    KvTcpConnection FSocket;
    std::mutex FSocketLock; // Terminate against the final close
    TLpdConnection FConnection;
    std::atomic<bool> FTerminated{false};
    int FLowPty = tpLower;
    int FHiPty = tpHigher;
    bool FRdFul = false;
    int FTimeOut = 300000;
    int FLineTimeOut = 30000;
    int64_t FJobTimeOut = int64_t{60} * 60000;
    TClock::time_point FJobDeadline = TClock::time_point::max();
    int FDelay = 0;
    bool FLogging = false;
    KvGroupSync* FGroupSync = nullptr;
    std::unique_ptr<KvUnnamedFile> FReceipt; // the receipt not yet named <job>.Rcv
    int FCurrentPty = tpTimeCritical;

    // Receive state.
    TLpdParser FParser;
    bool FRefusedUnnamed = false;
    std::unique_ptr<char[]> FChunk; // what a read takes
    int FReads = 0;                 // reads since the last event
    bool FFirstBlock = false;       // raw mode: the first block has come
    bool FPeerClosed = false;       // the sender closed its side of the connection
    bool FAborted = false;          // the sender aborted the job
    int64_t FBytesRead = 0;         // bytes read from the sender so far
    int64_t FMaxJobBytes = int64_t{2048} * 1024 * 1024;
    int64_t FMinFreeBytes = 0;

    // The job's log <job>.Log: made with its first line, its lines kept
    // and written to it as it closes (or once they make a large piece).
    KvPlainFile FLog;
    std::string FLogText;
    void FlushLog();
    void CloseLog() noexcept;
};

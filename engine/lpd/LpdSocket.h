#pragma once
// TLpdSocket: the engine's one listening TCP socket for incoming print jobs.
//
// It accepts connections on the configured port and runs each on its own
// TLpdThread; the port decides the mode of every connection (below 9000
// LPD, from 9000 a raw print stream, from 9109 raw with the one zero byte).
// When a connection ends it describes the job (TJdescLpd: <job>.Con, or the
// job moved to Queue/Final when it failed), stores the job's database
// record, reports the job to the host (event 110 received, 109 failed) and
// hands it to the engine, which wakes a conversion worker or mails an error
// report. A reception that failed before a data file came whole leaves no
// job: the host gets a warning (event 109 as an engine message) instead,
// at most one a second. Start and stop are reported to the host with WM_ENGINE_STATE.
//
// Ownership: the engine object owns the socket; the socket owns the threads
// that accept connections and serve them. Threads: Start, Stop and the
// setters run on the host's thread; each connection is served on the
// thread that accepted it, which accepts again once it is done (or ends
// when as many others wait already as the listener served connections at
// once lately, six at least), one more waiting in the accept whenever the
// last one waiting takes a connection;
// the job start, progress and end handlers on the connection's thread, the job
// descriptions one at a time (the code-page tables are shared); the jobs
// that end together share their syncs. Stop never waits for a transfer:
// while connections are active it leaves the listener open (new
// connections are closed at once) and the host calls it again.
// Bad input: whatever a peer sends ends in that connection's job (received
// or failed); nothing a peer does stops the listener. The connections still
// sending are capped ([LPD] MAXCONNECTIONS), one address may hold only
// its share of them ([LPD] ADDRESSSHARE), and the last eighth of them is
// kept for addresses that hold none, so that a few addresses together
// cannot fill the cap; with the time-outs of each connection (first command
// and command lines, data that stops or slows to a trickle inside a file,
// whole job) no sender can keep the others out for long.

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/StepRegistry.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvDiskSync.h"
#include "platform/KvTcp.h"

class KvError;
class TLpdThread;
struct TLpdConnection;
class TTransTable;

// Start failures of the listener.
inline constexpr int ErrLpdPortInUse = 10048;
inline constexpr int ErrLpdNotStarted = 9999;
inline constexpr const char* TextLpdPortInUse = "Another application is listening on port: ";

// Ports that decide the mode of a connection.
inline constexpr int PortFirstRaw = 9000;
inline constexpr int PortFirstPjl = 9109;
// The log line of a listener opened on Port: the port and what it serves.
std::string ListeningText(int Port);

// The start-up recovery's reasons for a job it keeps but cannot read (the
// unreadable control file is kept as TJobFiles::Unreadable, with
// TextControlUnreadable of jobs/JobControl.h).
inline constexpr const char* TextReceiptUnreadable =
    "The job was received whole, but its receipt could not be read when the engine started again: the "
    "job is kept as it was.";

class TLpdSocket : public TListenerBase {
public:
    explicit TLpdSocket(std::string BaseDir);
    ~TLpdSocket() override;
    TLpdSocket(const TLpdSocket&) = delete;
    TLpdSocket& operator=(const TLpdSocket&) = delete;

    // TListenerBase. Start throws KvError when the port cannot be opened.
    void Start() override;
    void Stop() override;
    bool Active() const override { return FActive; }
    void ApplySettings(const TIniDesc& Desc, bool Boost) override;
    void FSetServices(TEngineServices* Services) override { FServices = Services; }

    // Values the settings give (ApplySettings), settable one by one.
    int Port() const { return FPort; }
    void FSetPort(int Value) { FPort = Value; }
    int TimeOut() const { return FTimeOut; }
    void FSetTimeOut(int Ms) { FTimeOut = Ms; }
    int Delay() const { return FDelay; }
    void FSetDelay(int Ms) { FDelay = Ms; }
    bool Logging() const { return FLogging; }
    void FSetLogging(bool Value) { FLogging = Value; }
    bool RdFul() const { return FRdFul; }
    void FSetRdFul(bool Value) { FRdFul = Value; }
    int HighPriority() const { return FHighPriority; }
    int LowPriority() const { return FLowPriority; }
    bool Stopping() const { return FStopping; }
    // Connections being served now.
    int ActiveConnections() const { return FActiveConnections; }

    // The error of a failed start: the port taken by another program gives
    // 10048 with its text, anything else 9999 with the system's message.
    KvError ServerError(const KvError& Error) const;

    // The connection's events.
    void HandleJobStart(TLpdThread& Thread);
    void HandleJobEnd(TLpdThread& Thread);
    // Start-up recovery of Queue/Lpd, before the listener opens: a job
    // whose receipt is there (it was acknowledged) and that has no usable
    // control file is described as its job end would have; a job with a
    // control file or receipt that cannot be read is failed and kept in
    // Queue/Final with all its files, its control file and record telling
    // what its control file, receipt and data still tell (dated with its
    // files where nothing else dates it); the files of a reception that never
    // came whole (neither control file nor receipt: the sender was never
    // told, and sends again), and the leftovers of writes a crash cut
    // short, are removed and their job number freed.
    void RecoverReceivedJobs() override;
    void HandleProgress(TLpdThread& Thread);
    // A reception that left no job (it failed before a data file came
    // whole): one warning to the host for the first of each second, naming
    // the sender and the reason, the next one counting the others, so that
    // a sender that breaks off again and again leaves a line a second.
    void ReportNoJob(const TLpdThread& Thread);

private:
    // The job end of a received job: description, record, message, hook.
    void EndJob(const std::string& FileName, TLpdConnection& Connection);
    // A job of Queue/Lpd whose control file or receipt cannot be read after
    // a stop: failed with the reason and kept in Queue/Final with all its
    // files, the unreadable control file as <job>.Bad, described from what
    // is left (RecoverReceivedJobs).
    void KeepUnreadableJob(const std::string& Job, const std::optional<std::string>& Receipt);
    // A failed job whose control file is in Queue/Final already: its files
    // Names that a stop left in Queue/Lpd follow it (the control data and
    // receipt go).
    void FinishFailedMove(const std::string& Job, const std::vector<std::string>& Names);
    struct TConnectionSlot {
        std::unique_ptr<TLpdThread> Thread;
        std::string Peer;      // the sender's address, for its share of the connections
        bool Answered = false; // its sender has the answer (the connection's thread only)
    };
    using TSlots = std::list<TConnectionSlot>;
    using TAcceptors = std::list<std::thread>;

    // An accepting thread's life: it waits in the accept, serves the
    // connection it takes, and accepts again; it ends when the listener
    // stops, or when it has waited AcceptorIdleMs with others waiting too.
    void AcceptLoop(TAcceptors::iterator Self);
    // Starts one more accepting thread (none once the listener is woken to
    // stop). Throws std::system_error when no thread can be started.
    void StartAcceptor();
    // A connection whose sender is about to have its answer: from here on it
    // counts among the answered connections, not against the cap or its
    // sender's share, while its job ends.
    void CountAnswered(TConnectionSlot& Slot);
    // Wakes the accepting threads from their wait for answered connections to end.
    void WakeAcceptLoop();
    // A thread back from its connection counts as waiting again, unless as
    // many as WaitingCap wait already (false: it ends).
    bool TakeWaitingPlace();
    // How many accepting threads may wait: the most connections served at
    // once within the last idle time of a thread, six at least.
    int WaitingCap() const;
    // Served connections are served now: the peak of the current idle time
    // (a new one begins once the last has passed).
    void NotePeak(int Served);
    // The accepting thread Self ends: it goes to the ended threads, to be joined.
    void EndAcceptor(TAcceptors::iterator Self);
    void JoinEndedAcceptors();
    // The receptions without a job not yet reported, at the listener's stop.
    void ReportNoJobsLeft();
    static std::string NoJobsText(int64_t Count);
    void SendNoJobMessage(int Code, const std::string& Text);
    // Takes Socket as a connection to serve (its slot), or closes it at once
    // (FConnections.end()): beyond the cap or the address's share, from a
    // client not allowed, or while stopping.
    TSlots::iterator LpdOnAccept(KvTcpConnection Socket);
    // Runs the connection of Slot on this thread, then frees its slot.
    void Serve(TSlots::iterator Slot);
    // A connection no longer counts against the cap and its address's share.
    void ReleaseConnection(const std::string& Peer);
    // How many connections still sending one address may hold.
    int AddressLimit() const;
    // How many of the connections are kept for addresses that hold none.
    int Reserve() const;
    void GetJobFile(TLpdThread& Thread);
    // Wakes the listener and waits until every accepting thread has ended.
    void CloseListener();
    void PostState(intptr_t State);
    bool ServiceMode() const;
    TTransTable& Tables();

    KvBaseFolder FBase;
    TEngineServices* FServices = nullptr;
    KvTcpListener FListener;
    // The accepting threads (under FAcceptorsLock): running, and those that
    // have ended, to be joined; and how many wait in the accept now. A
    // connection goes straight to the thread that reads it, where a
    // hand-over from one accepting thread woke a second thread every job.
    std::mutex FAcceptorsLock;
    std::condition_variable FAcceptorsChanged;
    TAcceptors FAcceptors;
    TAcceptors FEndedAcceptors;
    std::atomic<int> FWaitingAcceptors{0};
    // The most connections served at once since FPeakSince (milliseconds of
    // the steady clock), set under FAcceptOrder.
    std::atomic<int> FPeakServed{0};
    std::atomic<int64_t> FPeakSince{0};
    // Held from the accept until the connection is counted (or refused):
    // connections are counted, and those beyond a cap refused, in the order
    // they came, whichever thread took each.
    std::mutex FAcceptOrder;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FStopping{false};
    std::atomic<int> FActiveConnections{0};
    // Settings may change (_Initialise) while connections read them.
    std::atomic<int> FPort{515};
    std::atomic<int> FOpenPort{515}; // the port the listener was opened on
    std::atomic<int> FTimeOut{600000};
    std::atomic<int> FDelay{1000};
    std::atomic<bool> FLogging{false};
    std::atomic<bool> FRdFul{false};
    std::atomic<int> FHighPriority{4};
    std::atomic<int> FLowPriority{2};
    std::atomic<int> FMaxConnections{256};
    std::atomic<int> FLineTimeOut{30000};
    std::atomic<int64_t> FJobTimeOut{int64_t{60} * 60000};
    std::atomic<int> FAddressShare{50}; // percent of FMaxConnections
    // Connections still sending, by address (under FConnectionLock): no
    // address holds more than its share of the cap, so one sender that
    // opens connections and sends nothing cannot keep the others out.
    std::map<std::string, int> FHeldByAddress;
    std::atomic<int64_t> FMaxJobBytes{int64_t{2048} * 1024 * 1024};
    std::atomic<int64_t> FMinFreeBytes{0};
    // The clients allowed ([LPD] ALLOW), read under FConnectionLock; empty: all.
    std::vector<std::string> FAllowed;
    // When a refused connection was last logged, so that a flood logs little.
    std::atomic<int64_t> FLastRefusalLog{0};
    // The second of the last reception without a job reported, and how many
    // more have come since (under FNoJobLock).
    std::mutex FNoJobLock;
    int64_t FNoJobSecond = -1;
    int64_t FNoJobsUnreported = 0;
    // True when Address may send jobs.
    bool Allowed(const std::string& Address) const;
    void LogRefusal(const std::string& Text);

    // Connections whose sender has its answer and that still end their job
    // (its description, record and message are serialised) or wait for the
    // sender to close. They do not count against [LPD] MAXCONNECTIONS, which
    // bounds the connections still sending: a burst of jobs that arrive
    // faster than they end would otherwise have good senders refused. When
    // that many are answered, the accepting threads take no new connection until
    // one has ended, so senders wait in the system's queue instead.
    int FAnswered = 0; // under FAnsweredLock
    std::mutex FAnsweredLock;
    std::condition_variable FAnsweredChanged;
    // Orders accepting a connection against a stop deciding there is none.
    std::mutex FConnectionLock;
    TSlots FConnections;
    // The connections' jobs that end at the same moment share their syncs.
    KvGroupSync FGroupSync;
    // Serialises the descriptions of ending jobs over the shared code-page tables.
    std::mutex FTablesLock;
    // Tables of our own when the engine has none to lend (a listener driven
    // without a started engine).
    std::unique_ptr<TTransTable> FOwnTables;
};

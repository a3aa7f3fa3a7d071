#include "engine/lpd/LpdSocket.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/lpd/LpdThread.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JdescLpd.h"
#include "engine/SrvMsg.h"
#include "engine/lpd/LpdJobFiles.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/PinFile.h"
#include "settings/TransTable.h"

namespace {

// The engine's listener is this one wherever the engine library is linked.
const KvListenerRegistration LpdRegistration([](const std::string& BaseDir) {
    return std::make_unique<TLpdSocket>(BaseDir);
});

constexpr int MsPerMinute = 60000;
constexpr int MsPerSecond = 1000;
constexpr int64_t BytesPerMb = 1024 * 1024;
// An accepting thread that has waited this long with others waiting beside
// it ends, so the threads a quiet listener keeps dwindle to one.
constexpr int AcceptorIdleMs = 30000;
// The accepting threads that may wait for connections: at least these, and
// as many as the listener served connections at once within the last
// AcceptorIdleMs (the burst it serves). Under a steady load of many
// senders each new connection then finds a thread waiting, where with six
// one connection in six of 64 senders started a thread and ended it again,
// each end unmapping a stack, which interrupts every processor. A thread
// back from its connection beyond them ends at once; so do the waiting ones
// beyond them, one after the other, once the burst is that long past: a
// burst leaves no crowd of threads behind.
constexpr int CachedAcceptors = 6;
// The part of [LPD] MAXCONNECTIONS kept for addresses that hold no
// connection: an eighth (none below eight connections).
constexpr int ReserveDivisor = 8;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TLpdSocket::TLpdSocket(std::string BaseDir) : FBase(BaseDir) {}

std::string ListeningText(int Port) {
    if (Port >= PortFirstPjl)
        return fmt::format("LPD listener: port {} serves raw print streams, each answered with a zero byte "
                           "(ports from {} on are raw, not LPD)",
                           Port, PortFirstRaw);
    if (Port >= PortFirstRaw)
        return fmt::format(
            "LPD listener: port {} serves raw print streams (ports from {} on are raw, not LPD)", Port,
            PortFirstRaw);
    return fmt::format("LPD listener: port {} serves the LPD protocol", Port);
}

TLpdSocket::~TLpdSocket() {
    // The engine is going away: transfers still running are cut off; what
    // they received stays in Queue/Lpd for the job description.
    FStopping = true;
    WakeAcceptLoop();
    {
        std::lock_guard Lock(FConnectionLock);
        for (TConnectionSlot& Slot : FConnections)
            Slot.Thread->Terminate();
    }
    CloseListener();
}

void TLpdSocket::ApplySettings(const TIniDesc& Desc, bool Boost) {
    FPort = Desc.LpdPort;
    // A time-out of no minutes would fail every job at its first wait.
    const int Minutes = Desc.LpdTimeout >= 1 ? Desc.LpdTimeout : TIniDesc::IntegerDefault("LpdTimeout");
    FTimeOut = Minutes > INT32_MAX / MsPerMinute ? INT32_MAX : Minutes * MsPerMinute;
    FDelay = Desc.LpdDelay > 0 ? Desc.LpdDelay : 0;
    FLogging = Desc.LpdLog;
    FRdFul = Desc.LpdRdFul;
    FHighPriority = Boost ? tpHighest : tpHigher;
    FLowPriority = FHighPriority - 3;
    FMaxConnections =
        Desc.LpdMaxConnections > 0 ? Desc.LpdMaxConnections : TIniDesc::IntegerDefault("LpdMaxConnections");
    const int LineSeconds =
        Desc.LpdLineTimeout >= 1 ? Desc.LpdLineTimeout : TIniDesc::IntegerDefault("LpdLineTimeout");
    FLineTimeOut = LineSeconds > INT32_MAX / MsPerSecond ? INT32_MAX : LineSeconds * MsPerSecond;
    FJobTimeOut =
        int64_t{Desc.LpdJobTimeout >= 1 ? Desc.LpdJobTimeout : TIniDesc::IntegerDefault("LpdJobTimeout")} *
        MsPerMinute;
    FAddressShare = Desc.LpdAddressShare >= 1 && Desc.LpdAddressShare <= 100
                        ? Desc.LpdAddressShare
                        : TIniDesc::IntegerDefault("LpdAddressShare");
    FMaxJobBytes =
        int64_t{Desc.LpdMaxJobMb > 0 ? Desc.LpdMaxJobMb : TIniDesc::IntegerDefault("LpdMaxJobMb")} *
        BytesPerMb;
    FMinFreeBytes = int64_t{Desc.LpdMinFreeMb > 0 ? Desc.LpdMinFreeMb : 0} * BytesPerMb;
    std::vector<std::string> Allowed;
    for (const std::string& Item : ParseCommaList(Desc.LpdAllow)) {
        const std::string_view Entry = KvTrim(Item);
        if (!Entry.empty())
            Allowed.emplace_back(Entry);
    }
    std::lock_guard Lock(FConnectionLock);
    FAllowed = std::move(Allowed);
}

bool TLpdSocket::Allowed(const std::string& Address) const {
    if (FAllowed.empty())
        return true;
    for (const std::string& Entry : FAllowed)
        if (KvAddressInNetwork(Address, Entry))
            return true;
    return false;
}

void TLpdSocket::LogRefusal(const std::string& Text) {
    const int64_t Now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (FLastRefusalLog.exchange(Now) != Now)
        KvSyslogWrite(KvLogLevel::Warning, Text);
}

bool TLpdSocket::ServiceMode() const { return FServices && FServices->Context().ServiceMode(); }

void TLpdSocket::PostState(intptr_t State) {
    if (FServices)
        KvHostPost(FServices->Context().HostSink(), WM_ENGINE_STATE, ecLpd, State);
}

KvError TLpdSocket::ServerError(const KvError& Error) const {
    if (KvIsAddressInUse(Error))
        return KvError(ErrLpdPortInUse, TextLpdPortInUse + std::to_string(FPort.load()));
    return KvError(ErrLpdNotStarted, Error.what());
}

void TLpdSocket::Start() {
    FStopping = false;
    if (FActive)
        return;
    try {
        FListener.Open(FPort);
    } catch (const KvError& E) {
        FListener.Close();
        throw ServerError(E);
    }
    // A port set while the listener runs takes effect at its next start; the
    // protocol spoken stays the one of the port it listens on.
    FOpenPort = FPort.load();
    FActive = true;
    try {
        StartAcceptor();
    } catch (const std::exception& E) {
        FActive = false;
        FListener.Close();
        throw KvError(ErrLpdNotStarted, E.what());
    }
    KvSyslogWrite(KvLogLevel::Information, ListeningText(FOpenPort));
    PostState(EngineStateStarted);
}

void TLpdSocket::Stop() {
    FStopping = true;
    WakeAcceptLoop();
    if (!FActive)
        return;
    {
        // Taken with the accepting threads' lock: a connection is either counted
        // here or refused there.
        std::lock_guard Lock(FConnectionLock);
        if (FActiveConnections > 0)
            return;
        std::lock_guard Answered(FAnsweredLock);
        if (FAnswered > 0)
            return;
    }
    CloseListener();
    FActive = false;
    ReportNoJobsLeft();
    PostState(EngineStateStopped);
}

void TLpdSocket::CloseListener() {
    // Every accepting thread leaves at the woken listener, one that serves
    // a connection once it is done (a stopping engine has cut it off).
    FListener.Wake();
    TAcceptors Ended;
    {
        std::unique_lock Lock(FAcceptorsLock);
        FAcceptorsChanged.wait(Lock, [this] { return FAcceptors.empty(); });
        Ended.splice(Ended.end(), FEndedAcceptors);
    }
    for (std::thread& Thread : Ended)
        Thread.join();
    FListener.Close();
}

void TLpdSocket::WakeAcceptLoop() {
    std::lock_guard Lock(FAnsweredLock);
    FAnsweredChanged.notify_all();
}

void TLpdSocket::StartAcceptor() {
    TAcceptors Ended;
    std::exception_ptr Failure;
    {
        std::lock_guard Lock(FAcceptorsLock);
        if (FListener.Woken())
            return;
        Ended.splice(Ended.end(), FEndedAcceptors);
        FAcceptors.emplace_front();
        // Counted as waiting from here: the next connection taken meanwhile
        // finds it on its way and starts no other.
        ++FWaitingAcceptors;
        try {
            FAcceptors.front() = std::thread([this, Self = FAcceptors.begin()] { AcceptLoop(Self); });
        } catch (...) {
            --FWaitingAcceptors;
            FAcceptors.pop_front();
            Failure = std::current_exception();
        }
    }
    for (std::thread& Thread : Ended)
        Thread.join();
    if (Failure)
        std::rethrow_exception(Failure);
}

int TLpdSocket::WaitingCap() const {
    const bool Recent = SteadyMs() - FPeakSince.load() < AcceptorIdleMs;
    return std::max(CachedAcceptors, Recent ? FPeakServed.load() : 0);
}

void TLpdSocket::NotePeak(int Served) {
    const int64_t Now = SteadyMs();
    if (Now - FPeakSince.load() >= AcceptorIdleMs) {
        FPeakSince = Now;
        FPeakServed = Served;
    } else if (Served > FPeakServed) {
        FPeakServed = Served;
    }
}

bool TLpdSocket::TakeWaitingPlace() {
    const int Cap = WaitingCap();
    int Waiting = FWaitingAcceptors.load();
    while (Waiting < Cap)
        if (FWaitingAcceptors.compare_exchange_weak(Waiting, Waiting + 1))
            return true;
    return false;
}

void TLpdSocket::EndAcceptor(TAcceptors::iterator Self) {
    std::lock_guard Lock(FAcceptorsLock);
    FEndedAcceptors.splice(FEndedAcceptors.end(), FAcceptors, Self);
    FAcceptorsChanged.notify_all();
}

void TLpdSocket::JoinEndedAcceptors() {
    TAcceptors Ended;
    {
        std::lock_guard Lock(FAcceptorsLock);
        Ended.splice(Ended.end(), FEndedAcceptors);
    }
    for (std::thread& Thread : Ended)
        Thread.join();
}

void TLpdSocket::AcceptLoop(TAcceptors::iterator Self) {
    // A thread is counted as waiting from its start (StartAcceptor) and
    // again each time it comes back to the accept, when fewer than the
    // cached threads wait; else it ends, as the ones waiting serve the next
    // connections.
    for (bool Counted = true;; Counted = false) {
        if (!Counted && !TakeWaitingPlace()) {
            EndAcceptor(Self);
            return;
        }
        {
            std::unique_lock Lock(FAnsweredLock);
            FAnsweredChanged.wait(Lock, [this] { return FAnswered < FMaxConnections || FStopping; });
        }
        bool Taken = false, Failed = false, Surplus = false;
        TSlots::iterator Slot = FConnections.end();
        int OthersWaiting = 0;
        {
            std::lock_guard Order(FAcceptOrder);
            // Threads beyond what the listener served lately end in turn,
            // where each would first wait its idle time alone in the accept.
            Surplus = FWaitingAcceptors > WaitingCap();
            KvTcpConnection Socket;
            if (!Surplus) {
                try {
                    Socket = FListener.Accept(AcceptorIdleMs);
                } catch (const KvError&) {
                    Failed = true;
                }
            }
            OthersWaiting = --FWaitingAcceptors;
            Taken = Socket.Valid();
            if (Taken)
                Slot = LpdOnAccept(std::move(Socket));
        }
        if (Surplus) {
            EndAcceptor(Self);
            return;
        }
        if (!Taken) {
            // Nothing came: the listener stops or failed, or this thread has
            // waited its time while another waits as well.
            if (!Failed && !FListener.Woken() && OthersWaiting == 0)
                continue;
            EndAcceptor(Self);
            return;
        }
        // The next connection finds a thread waiting for it while this one
        // serves its own; without a thread to spare, it waits in the
        // system's queue until this one is done.
        if (OthersWaiting == 0)
            KvIgnoreFailure<std::exception>("without a thread to spare the next connection waits its turn",
                                            [&] { StartAcceptor(); });
        if (Slot != FConnections.end())
            Serve(Slot);
        // The threads that ended meanwhile give their stacks back.
        JoinEndedAcceptors();
    }
}

TLpdSocket::TSlots::iterator TLpdSocket::LpdOnAccept(KvTcpConnection Socket) {
    std::lock_guard Lock(FConnectionLock);
    if (FStopping) {
        Socket.SetLingerZero();
        Socket.Close();
        return FConnections.end();
    }
    // Connections beyond the cap, and from clients not allowed, are closed
    // at once: idle connections cannot keep jobs out, and a host that may
    // not send never gets a job number.
    std::string Peer;
    KvIgnoreFailure("a peer whose address cannot be read is counted under no address",
                    [&] { Peer = Socket.PeerAddress(); });
    const auto Held = FHeldByAddress.find(Peer);
    const int HeldByPeer = Held == FHeldByAddress.end() ? 0 : Held->second;
    const bool Full = FActiveConnections >= FMaxConnections;
    // The last connections of the cap are kept for addresses that hold
    // none: a few addresses that fill their shares still leave room for
    // every other sender.
    const bool InReserve = !Full && HeldByPeer > 0 && FActiveConnections >= FMaxConnections - Reserve();
    const bool OverShare = HeldByPeer >= AddressLimit();
    if (Full || InReserve || OverShare || !Allowed(Peer)) {
        Socket.SetLingerZero();
        Socket.Close();
        LogRefusal(
            Full        ? fmt::format("LPD connection from {} refused: {} connections are open, the "
                                             "most allowed ([LPD] MAXCONNECTIONS).",
                                      Peer, FMaxConnections.load())
            : InReserve ? fmt::format("LPD connection from {} refused: it has {} connections open, and the "
                                      "last {} of the {} connections allowed ([LPD] MAXCONNECTIONS) are kept "
                                      "for addresses that hold none.",
                                      Peer, HeldByPeer, Reserve(), FMaxConnections.load())
            : OverShare ? fmt::format("LPD connection from {} refused: it has {} connections open, its "
                                      "share of the connections ([LPD] ADDRESSSHARE {} % of "
                                      "MAXCONNECTIONS).",
                                      Peer, HeldByPeer, FAddressShare.load())
                        : fmt::format("LPD connection from {} refused: the client is not in [LPD] "
                                      "ALLOW.",
                                      Peer));
        return FConnections.end();
    }
    TConnectionSlot& Slot = FConnections.emplace_back();
    Slot.Peer = Peer;
    Slot.Thread = std::make_unique<TLpdThread>(std::move(Socket));
    TLpdThread& Thread = *Slot.Thread;
    Thread.OnStart = [this](TLpdThread& T) { HandleJobStart(T); };
    Thread.OnGetJob = [this](TLpdThread& T) { GetJobFile(T); };
    Thread.OnAnswer = [this, &Slot](TLpdThread&) { CountAnswered(Slot); };
    Thread.OnEnd = [this](TLpdThread& T) { HandleJobEnd(T); };
    Thread.OnProgress = [this](TLpdThread& T) { HandleProgress(T); };
    Thread.OnNoJob = [this](TLpdThread& T) { ReportNoJob(T); };
    Thread.OnReleaseJob = [this](TLpdThread& T) {
        if (FServices)
            FServices->ReleaseJobName(KvFileNameOf(KvChangeExtension(T.FileName(), "")));
    };
    Thread.FSetRdFul(FRdFul);
    Thread.FSetGroupSync(&FGroupSync);
    Thread.FSetJetDirect(FOpenPort >= PortFirstRaw);
    Thread.FSetPjlDriver(FOpenPort >= PortFirstPjl);
    ++FActiveConnections;
    ++FHeldByAddress[Peer];
    NotePeak(static_cast<int>(FConnections.size()));
    return std::prev(FConnections.end());
}

void TLpdSocket::Serve(TSlots::iterator Slot) {
    // A connection that fails outside its own error handling (memory) ends
    // alone; the listener goes on.
    try {
        Slot->Thread->ClientExecute();
    } catch (const std::exception& Error) {
        KvSyslogWrite(KvLogLevel::Error,
                      "A connection from " + Slot->Peer + " ended on a failure: " + Error.what());
    }
    if (Slot->Answered) {
        std::lock_guard Lock(FAnsweredLock);
        --FAnswered;
        FAnsweredChanged.notify_all();
    } else {
        ReleaseConnection(Slot->Peer);
    }
    std::unique_ptr<TLpdThread> Ended;
    std::lock_guard Lock(FConnectionLock);
    Ended = std::move(Slot->Thread);
    FConnections.erase(Slot);
}

int TLpdSocket::Reserve() const { return FMaxConnections / ReserveDivisor; }

int TLpdSocket::AddressLimit() const {
    return std::max(1, static_cast<int>(int64_t{FMaxConnections} * FAddressShare / 100));
}

void TLpdSocket::ReleaseConnection(const std::string& Peer) {
    std::lock_guard Lock(FConnectionLock);
    const auto Held = FHeldByAddress.find(Peer);
    if (Held != FHeldByAddress.end() && --Held->second <= 0)
        FHeldByAddress.erase(Held);
    --FActiveConnections;
}

void TLpdSocket::CountAnswered(TConnectionSlot& Slot) {
    if (Slot.Answered)
        return;
    {
        std::lock_guard Lock(FAnsweredLock);
        ++FAnswered;
    }
    Slot.Answered = true;
    ReleaseConnection(Slot.Peer);
}

void TLpdSocket::GetJobFile(TLpdThread& Thread) {
    if (!FServices)
        return;
    const std::string Path = FServices->NewJobPath();
    // A path that ends in its folder means no job number is free.
    if (Path.empty() || Path.back() == '/')
        return;
    Thread.FSetFileName(TJobFiles(Path).ControlData());
}

void TLpdSocket::HandleJobStart(TLpdThread& Thread) {
    if (FServices)
        KvHostPost(FServices->Context().HostSink(), WM_ENGINE_ACTIVITY, ecLpd, 0);
    Thread.FSetHiPty(FHighPriority);
    Thread.FSetLowPty(FLowPriority);
    Thread.FSetRdFul(FRdFul);
    Thread.FSetTimeOut(FTimeOut);
    Thread.FSetLineTimeOut(FLineTimeOut);
    Thread.FSetJobTimeOut(FJobTimeOut);
    Thread.FSetDelay(FDelay);
    Thread.FSetLogging(FLogging);
    Thread.FSetMaxJobBytes(FMaxJobBytes);
    Thread.FSetMinFreeBytes(FMinFreeBytes);
}

void TLpdSocket::HandleProgress(TLpdThread&) {
    if (FServices && !ServiceMode() && FActive)
        KvHostSend(FServices->Context().HostSink(), WM_ENGINE_ACTIVITY, ecLpd, 0);
}

TTransTable& TLpdSocket::Tables() {
    if (FServices && FServices->TransTable())
        return *FServices->TransTable();
    if (!FOwnTables)
        FOwnTables = std::make_unique<TTransTable>(FBase.Res());
    return *FOwnTables;
}

void TLpdSocket::HandleJobEnd(TLpdThread& Thread) { EndJob(Thread.FileName(), Thread.Connection()); }

void TLpdSocket::ReportNoJob(const TLpdThread& Thread) {
    const int64_t Now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t Before = 0;
    {
        std::lock_guard Lock(FNoJobLock);
        if (FNoJobSecond == Now) {
            ++FNoJobsUnreported;
            return;
        }
        FNoJobSecond = Now;
        Before = std::exchange(FNoJobsUnreported, 0);
    }
    const std::string Why =
        Thread.ErrorText() +
        (Thread.LineTooLong() ? fmt::format(" (a line of {} bytes or more)", TLpdParser::MaxLineSize) : "");
    std::string Text =
        Thread.RefusedUnnamed()
            ? fmt::format("LPD connection from {} port {} was refused before it named a job: {}",
                          Thread.Host(), Thread.UsedPort(), Why)
            : fmt::format("LPD reception from {} port {} (queue \"{}\") left no job: it ended before a "
                          "data file came whole: {}",
                          Thread.Host(), Thread.UsedPort(), TJdescBase::MaskSecretTags(Thread.Queue()), Why);
    if (Before > 0)
        Text += " " + NoJobsText(Before);
    SendNoJobMessage(Thread.ErrorCode(), Text);
}

void TLpdSocket::ReportNoJobsLeft() {
    int64_t Left = 0;
    {
        std::lock_guard Lock(FNoJobLock);
        Left = std::exchange(FNoJobsUnreported, 0);
    }
    if (Left > 0)
        SendNoJobMessage(0, NoJobsText(Left));
}

std::string TLpdSocket::NoJobsText(int64_t Count) {
    return fmt::format("{} more LPD reception{} left no job since the last such line.", Count,
                       Count == 1 ? "" : "s");
}

void TLpdSocket::SendNoJobMessage(int Code, const std::string& Text) {
    // A warning of the listener, no job's message: neither the counts of
    // failed jobs nor the monitors' lists take it, and no error box shows it.
    if (!FServices)
        return;
    TSrvMsg Msg;
    TSrvMsg::InitMessageText(&Msg, EVENTTYPE_WARNING, ecLpd, EV_LPD_JOB_FAILED, Code, Text.c_str());
    SendSrvMsg(Msg, FServices->Context());
}

void TLpdSocket::EndJob(const std::string& FileName, TLpdConnection& Connection) {
    if (!FServices)
        return;
    TEngineContext& Context = FServices->Context();
    auto Job = std::make_unique<TJdescLpd>(Context, FileName);
    // The conversion may take the job up, and store its record, as soon as
    // its control file appears: the record of its reception comes before.
    Job->HoldRecordPlace();
    if (!ServiceMode())
        KvHostSend(Context.HostSink(), WM_ENGINE_ACTIVITY, ecLpd, 0);

    // Jobs of other connections end at the same time: only the lookups in
    // the code-page tables wait for them, as the tables remember their last
    // lookup; the rest of the description, the control file, the database
    // and the host do not.
    try {
        TTransTable* Shared;
        {
            std::lock_guard Lock(FTablesLock);
            Shared = &Tables();
        }
        const std::optional<std::string> Text = Job->DescribeReceived(Connection, *Shared, &FTablesLock);
        if (Connection.ErrorCode != 0)
            Job->FailJob(Connection, Text);
        else
            Job->CompleteJob(Text);
    } catch (const std::exception& E) {
        // The description reports its own failures; anything else (the
        // code-page folder missing) still leaves a failed job behind.
        if (Job->ErrorCode == 0) {
            Job->ErrorCode = ErrDescribeJob;
            Job->ErrorText = E.what();
        }
    }
    const bool Failed = Job->ErrorCode != 0;
    // The job's log ends with why it failed, as its control file and its
    // event say: a failure found while the received job was described comes
    // after the connection's last line. A job received whole whose host
    // language has no table fails as its conversion would (CVT): it was
    // received, and its conversion failed. A job whose control file could
    // not be written (a full disk) has no record either: the database holds
    // the jobs the control files hold.
    const bool ConversionFailed = Failed && Job->ConversionFailed();
    if (Failed && Job->ControlWritten())
        AppendJobLog(Job->ConPath, fmt::format("{} {}: {}", ConversionFailed ? ErrTypeCvt : ErrTypeLpd,
                                               Job->ErrorCode, Job->ErrorText));
    {
        // The job's messages follow its records in order.
        std::lock_guard Report(Context.JobReportLock(Job->JobName));
        if (Job->ControlWritten())
            Job->StoreDbRecord();
        if (Job->Dropped())
            FServices->ReleaseJobName(Job->JobName);

        TSrvMsg Msg;
        const bool ReceptionFailed = Failed && !ConversionFailed;
        TSrvMsg::InitJob(&Msg, ReceptionFailed ? EVENTTYPE_ERROR : EVENTTYPE_INFORMATION, ecLpd,
                         ReceptionFailed ? EV_LPD_JOB_FAILED : EV_LPD_JOB_RECEIVED, *Job);
        if (ConversionFailed) {
            // The reception itself had no failure to report.
            Msg.Code = 0;
            Msg.Texts[smtErrorText] = "";
        }
        SendSrvMsg(Msg, Context);
        if (ConversionFailed) {
            TSrvMsg::InitJob(&Msg, EVENTTYPE_ERROR, ecConversion, EV_CONV_JOB_FAILED, *Job);
            SendSrvMsg(Msg, Context);
        }
    }

    // A received job gets its name <job>.Con before a worker looks for it.
    if (!Failed) {
        Job.reset();
        FServices->LpdJobEnd(nullptr);
        return;
    }
    // A failure that was not written is no job to report on by mail.
    if (Job->ControlWritten())
        FServices->LpdJobEnd(Job.get());
}

namespace {

// Something of this name is there, whatever it is: a file, a folder made in
// a control file's place, a link.
bool EntryExists(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0;
}

// A control file the steps can take: it is there and has its [WORK] section.
bool UsableControlFile(const std::string& Path) {
    if (KvFileSize(Path) <= 0)
        return false;
    try {
        return JobControlFile(Path).SectionExists(SecWork);
    } catch (const KvRefusedFile& Refusal) {
        // The job is kept as one whose control file cannot be read, below;
        // here is why.
        KvSyslogWrite(KvLogLevel::Warning, Refusal.what());
        return false;
    } catch (const KvError&) {
        return false;
    }
}

} // namespace

void TLpdSocket::KeepUnreadableJob(const std::string& Job, const std::optional<std::string>& Receipt) {
    const std::string Folder = FBase.QueueLpd() + "/";
    const std::string Final = FBase.QueueFinal() + "/";
    const TJobFiles Files(FBase.QueueLpd(), Job);
    const std::string Con = Files.Control();
    const bool ControlFile = EntryExists(Con);
    TLpdConnection Connection;
    // Where nothing tells when the job came, the time its files were
    // written does: the receipt's, else its data's or its control file's.
    for (const std::string& Path : {Files.Receipt(), Files.SpoolData(), Files.ControlData(), Con})
        if (const KvFileStamp Stamp = KvFileStampOf(Path); Stamp.Exists) {
            Connection.DateTime = KvLocalTime(Stamp.ModifiedNs / 1000000000);
            break;
        }
    // What the control file still tells is kept in the failed job's.
    KvIgnoreFailure("a control file that cannot be read tells nothing",
                    [&] { Connection.SetAsideControl = KvReadJobFile(Con); });
    // The unreadable control file keeps its bytes beside the job (what
    // stands in its place, a folder, is kept likewise).
    if (ControlFile) {
        try {
            KvCreateFolders(FBase.QueueFinal());
            KvMoveFile(Con, TJobFiles(FBase.QueueFinal(), Job).Unreadable());
        } catch (const KvError& E) {
            // Left where it is, the job is looked at again at the next start.
            KvSyslogWrite(KvLogLevel::Error, "Job " + Job + ": " + TextControlUnreadable + " " + E.what());
            return;
        }
    }
    if (Receipt)
        LpdReadReceipt(*Receipt, Connection);
    const std::string Tmp = Files.ControlData();
    Connection.FileName = Tmp;
    Connection.Acknowledged = true;
    Connection.ErrorCode = ErrDescribeJob;
    Connection.ErrorText = ControlFile ? TextControlUnreadable : TextReceiptUnreadable;
    // The LPD control data (host, user, file name, tags) and the spool data
    // (its attribute record) are read as at the job's end.
    KvIgnoreFailure("the job is kept without its control data read; it follows the job below", [&] {
        if (KvFileExists(Tmp))
            Connection.CtlStream = std::make_unique<TScsStream>(Tmp, TScsOpenMode::ReadOnly);
    });
    KvIgnoreFailure("the job is kept without its data read; its data file follows it below", [&] {
        const std::string Lpr = Files.SpoolData();
        if (KvFileExists(Lpr))
            Connection.DtaStream = std::make_unique<TScsStream>(Lpr, TScsOpenMode::ReadOnly);
    });
    KvSyslogWrite(KvLogLevel::Warning, "Job " + Job + ": " + Connection.ErrorText);
    EndJob(Tmp, Connection);
    // Whatever of the job the failure did not move goes after it.
    for (const std::string& Name : KvListFolderFiles(FBase.QueueLpd()))
        if (KvStartsText(Name, Job + ".")) {
            try {
                KvMoveFile(Folder + Name, Final + Name);
            } catch (const KvError& E) {
                KvSyslogWrite(KvLogLevel::Warning, "Job " + Job + ": the file " + Name +
                                                       " of the unreadable job " + "could not be moved to " +
                                                       Final + ": " + E.what());
            }
        }
}

void TLpdSocket::FinishFailedMove(const std::string& Job, const std::vector<std::string>& Names) {
    const std::string Folder = FBase.QueueLpd() + "/";
    const std::string Final = FBase.QueueFinal() + "/";
    for (const std::string& Name : Names) {
        const std::string Ext = KvExtensionOf(Name);
        if (TJobFiles::IsWriteLeftover(Name))
            continue;
        if (Ext == TJobFiles::ExtCon)
            continue;
        if (Ext == TJobFiles::ExtTmp || Ext == TJobFiles::ExtRcv) {
            KvDeleteFileQuietly(Folder + Name);
            continue;
        }
        try {
            KvMoveFile(Folder + Name, Final + Name);
        } catch (const KvError& E) {
            KvSyslogWrite(KvLogLevel::Warning, "Job " + Job + ": the file " + Name + " of the failed job " +
                                                   "could not be moved to " + Final + ": " + E.what());
        }
    }
    KvSyslogWrite(KvLogLevel::Information,
                  "Job " + Job +
                      " had failed before the engine stopped; its files were moved after its "
                      "control file to " +
                      FBase.QueueFinal() + ".");
}

void TLpdSocket::RecoverReceivedJobs() {
    if (!FServices)
        return;
    const std::string Folder = FBase.QueueLpd();
    std::map<std::string, std::vector<std::string>> Jobs;
    for (std::string& Name : KvListFolderFiles(Folder)) {
        std::string Job(JobOfFileName(Name));
        if (IsReceivedJobName(Job))
            Jobs[std::move(Job)].push_back(std::move(Name));
    }
    for (const auto& [Job, Names] : Jobs) {
        const TJobFiles Files(Folder, Job);
        for (const std::string& Name : Names)
            if (TJobFiles::IsWriteLeftover(Name))
                KvDeleteFileQuietly(Folder + "/" + Name);
        const std::string Con = Files.Control();
        if (UsableControlFile(Con))
            continue;
        // A failed reception writes its control file into Queue/Final first:
        // what a stop left of it here follows it, and its number stays used.
        if (KvFileExists(TJobFiles(FBase.QueueFinal(), Job).Control())) {
            FinishFailedMove(Job, Names);
            continue;
        }
        // A folder or anything else in the control file's place is a control
        // file that cannot be read: the job is kept, never described over it
        // nor taken for one that never came.
        const bool ConEntry = EntryExists(Con);
        const std::string Tmp = Files.ControlData();
        // Only a file is read as the receipt: a read of a named pipe in its
        // place would wait for good.
        std::optional<std::string> Receipt;
        KvIgnoreFailure("a receipt that cannot be read keeps the job as unreadable below",
                        [&] { Receipt = KvReadJobFile(Files.Receipt()); });
        TLpdConnection Connection;
        if ((!ConEntry || KvFileExists(Con)) && Receipt && KvFileExists(Tmp) &&
            LpdReadReceipt(*Receipt, Connection)) {
            KvSyslogWrite(KvLogLevel::Information,
                          "Job " + Job +
                              " was received whole before the engine stopped; it is described now.");
            Connection.FileName = Tmp;
            Connection.Acknowledged = true;
            try {
                Connection.CtlStream = std::make_unique<TScsStream>(Tmp, TScsOpenMode::ReadOnly);
                const std::string Lpr = TJobFiles(Tmp).SpoolData();
                if (KvFileExists(Lpr))
                    Connection.DtaStream = std::make_unique<TScsStream>(Lpr, TScsOpenMode::ReadOnly);
            } catch (const KvError& E) {
                Connection.ErrorCode = ErrLpdWriteFiles;
                Connection.ErrorText = E.Text();
            }
            EndJob(Tmp, Connection);
            continue;
        }
        // A job with a control file or a receipt is kept, whatever cannot
        // be read of it; only a reception the sender was never told of
        // (neither a control file nor a receipt) goes.
        if (ConEntry || EntryExists(Files.Receipt())) {
            KeepUnreadableJob(Job, Receipt);
            continue;
        }
        // Never acknowledged: the sender was told nothing, and sends again.
        for (const std::string& Name : Names)
            KvDeleteFileQuietly(Folder + "/" + Name);
        FServices->ReleaseJobName(Job);
        KvSyslogWrite(KvLogLevel::Warning, "Job " + Job +
                                               " had not been received whole when the engine stopped; "
                                               "its files were removed.");
    }
}

#include "engine/lpd/LpdThread.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "jobs/JdescBase.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvDiskSync.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvFreeSpace.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"

namespace {

// A read takes what has arrived up to a block: 8 KB where Delay paces the
// sender after each block, 64 KB where nothing does, so a large file costs
// an eighth of the reads. The block is the connection's own, on the heap:
// a thread's stack keeps every page a read once filled for as long as the
// thread lives, where a freed block serves the next connection of any
// thread that shares its heap.
constexpr size_t PacedChunk = 8192;
constexpr size_t ReceiveChunk = 65536;
// The least a file's data must bring in each stretch of the line time-out.
constexpr int64_t MinFileBytesPerSecond = 512;

bool IsRawMode(const TLpdConnection& C) { return C.JetDirect || C.PjlDriver; }

// A time-out as the settings give it: whole minutes, else seconds.
std::string DurationText(int64_t Ms) {
    if (Ms >= 60000 && Ms % 60000 == 0)
        return fmt::format("{} minute{}", Ms / 60000, Ms == 60000 ? "" : "s");
    const int64_t Seconds = (Ms + 999) / 1000;
    return fmt::format("{} second{}", Seconds, Seconds == 1 ? "" : "s");
}

// Where the whole lines of a control text end (after its last line end, or
// its closing zero byte); 0 before the first whole line.
size_t LoggedControlEnd(std::string_view Text) {
    const size_t Last = Text.find_last_of(std::string_view("\n\0", 2));
    return Last == std::string_view::npos ? 0 : Last + 1;
}

} // namespace

TLpdThread::TLpdThread(KvTcpConnection Socket) : FSocket(std::move(Socket)) {
    FConnection.DateTime = KvNow();
}

TLpdThread::~TLpdThread() { CloseLog(); }

TJobFiles TLpdThread::JobFiles() const { return TJobFiles(FConnection.FileName); }

void TLpdThread::Terminate() {
    FTerminated = true;
    std::lock_guard Lock(FSocketLock);
    FSocket.Shutdown();
}

void TLpdThread::SetError(int Code, std::string Text) {
    if (FConnection.ErrorCode != 0)
        return;
    FConnection.ErrorCode = Code;
    FConnection.ErrorText = std::move(Text);
}

void TLpdThread::ReSet() {
    FConnection.ErrorCode = 0;
    FConnection.ErrorText.clear();
    FConnection.ControlText.reset();
    FParser = TLpdParser(FMaxJobBytes);
    FReads = 0;
    FAborted = false;
    FConnection.FileName.clear();
    FConnection.Host.clear();
    FConnection.Queue.clear();
    FConnection.LocalHost.clear();
    FConnection.UsedPort = "????";
    FConnection.DateTime = KvNow();
}

void TLpdThread::ClientExecute() {
    if (!FSocket.Valid())
        return;
    if (OnStart)
        OnStart(*this);
    ReSet();
    FJobDeadline =
        FJobTimeOut > 0 ? TClock::now() + std::chrono::milliseconds(FJobTimeOut) : TClock::time_point::max();

    // The socket and the names: a failure here is the system's own error.
    try {
        FSocket.SetNoDelay();
        FConnection.Host = FSocket.PeerAddress();
        FConnection.UsedPort = std::to_string(FSocket.PeerPort());
        // The machine's name is the same for every connection: asked once.
        static const std::string MachineName = KvHostName();
        FConnection.LocalHost = MachineName;
    } catch (const KvError& E) {
        SetError(E.Code(), E.Text());
    }

    // A raw stream becomes a job with its first byte, an LPD connection at
    // its first receive-job command: a connection that closes or idles out
    // before then leaves nothing behind.
    const bool Raw = IsRawMode(FConnection);
    if (Raw)
        SetJetDirect();
    if (FConnection.ErrorCode == 0)
        ReceiveLoop();

    bool Named = !FConnection.FileName.empty();
    // A connection is named at its receive-job command or, raw, at once.
    if (Named && FConnection.ErrorCode == 0) {
        if (!FParser.ControlReceived() && !FParser.DataReceived())
            SetError(ErrLpdMissingFile, TextLpdNoFiles);
        else if (!FParser.DataReceived())
            SetError(ErrLpdMissingFile, TextLpdNoDataFile);
        else if (!FParser.ControlReceived())
            SetError(ErrLpdMissingFile, TextLpdNoControlFile);
    }
    // A reception that failed before a data file of it came whole is no
    // job: its sender was never told the job is ours and sends it again,
    // and a failed job's files and record for each such reception would let
    // a sender that breaks off again and again fill the disk. Its files go
    // and so does its number; the listener reports the failure, but not
    // for a job its sender aborted and did not send again.
    if (Named && FConnection.ErrorCode != 0 && !FParser.DataReceived()) {
        const bool Aborted = FAborted && !FParser.ControlReceived();
        DropJobFiles();
        if (!Aborted && OnNoJob)
            OnNoJob(*this);
        if (OnReleaseJob)
            OnReleaseJob(*this);
        FConnection.FileName.clear();
        Named = false;
    } else if (!Named && FParser.LineTooLong() && OnNoJob) {
        // A sender refused before its receive-job command was taken, for a
        // line longer than any the protocol has (a queue name of 512 bytes
        // or more), is reported as well: its host was told nothing else.
        FRefusedUnnamed = true;
        OnNoJob(*this);
    }

    if (FLogging && Named)
        KvIgnoreFailure<std::exception>("the log only accompanies the job; the job itself is on disk", [&] {
            WriteLog(FConnection.ErrorCode != 0 ? LogJobFailed : LogJobDone);
        });
    CloseLog();

    // What the sender is about to be told is received must be on the disk,
    // with the receipt that makes it a job again after a crash.
    if (FConnection.ErrorCode == 0) {
        try {
            WriteReceipt();
            SyncFiles();
            // The control file holds just what was written to it: the
            // description takes the bytes from here.
            if (FConnection.CtlStream)
                FConnection.ControlText = Raw ? RawControlText() : FParser.ControlText();
        } catch (const std::exception&) {
            SetError(ErrLpdWriteFiles, TextLpdWriteFiles);
        }
        // A receipt that never got its name is no receipt.
        FReceipt.reset();
    }

    if (!FFirstBlock) {
        // Told before the sender hears it: a sender that opens its next
        // connection the moment it has its answer finds this one counted
        // out of its share already.
        if (OnAnswer)
            OnAnswer(*this);
        if (FConnection.ErrorCode != 0) {
            SendAck(1);
        } else {
            // A sender that went away before the last acknowledgement still
            // delivered the whole job.
            SendAck(0);
            FConnection.ErrorCode = 0;
            FConnection.ErrorText.clear();
        }
    }

    // The description reads the files through these streams; whatever they
    // still buffer belongs in the files too, also for a failed job.
    for (TScsStream* Stream : {FConnection.CtlStream.get(), FConnection.DtaStream.get()})
        if (Stream)
            KvIgnoreFailure<std::exception>(
                "the description reads what reached the file and says what is missing",
                [&] { Stream->Flush(); });
    SetPriority(tpTimeCritical);
    if (Named && OnEnd)
        OnEnd(*this);
    FConnection.CtlStream.reset();
    FConnection.DtaStream.reset();
    FConnection.ControlText.reset();

    // Give the sender the chance to read the answer and close first. (Most
    // senders have not closed yet when their job is described, so a look
    // before the wait would mostly be one call more.)
    if (!FFirstBlock && !FPeerClosed)
        FSocket.WaitReadable(FTimeOut / 1000);
    std::lock_guard Lock(FSocketLock);
    // A sender that is still connected (or already sends more) is cut off
    // with a reset. One that has closed its side gets the orderly close, so
    // an answer it has not read yet (the raw port's zero byte) is not
    // thrown away by the reset.
    if (!FPeerClosed && !FSocket.PeerHasClosed())
        FSocket.SetLingerZero();
    FSocket.Close();
}

void TLpdThread::ReceiveLoop() {
    const bool Raw = IsRawMode(FConnection);
    std::optional<TClock::time_point> LineDeadline;
    // Inside a file the data must keep coming: each stretch of the line's
    // time brings at least MinFileBytesPerSecond a second, so a sender that
    // drips its file, or stops in it, gives its place up long before the
    // job's time has run out.
    std::optional<TClock::time_point> PaceDue;
    int64_t PaceFrom = 0;
    while (!FTerminated && FSocket.Valid()) {
        const TLpdEvent Event = FParser.Next();
        if (Event.Kind == TLpdEventKind::NeedMore) {
            if (FParser.State() == TLpdState::Ended)
                break;
            // A command line, and a raw stream's first block that stands for
            // the first command, must come whole within the line's time.
            const bool LineDue = FParser.AwaitsLine() || (Raw && !FFirstBlock);
            if (LineDue && !LineDeadline)
                LineDeadline = TClock::now() + std::chrono::milliseconds(std::max(FLineTimeOut, 0));
            if (LineDue || !InFile()) {
                PaceDue.reset();
            } else if (const TClock::time_point Now = TClock::now(); !PaceDue) {
                PaceDue = Now + std::chrono::milliseconds(std::max(FLineTimeOut, 0));
                PaceFrom = FBytesRead;
            } else if (Now >= *PaceDue) {
                if (!KeptPace(FBytesRead - PaceFrom)) {
                    FParser.Close(TLpdClose::Broken);
                    continue;
                }
                PaceDue = Now + std::chrono::milliseconds(std::max(FLineTimeOut, 0));
                PaceFrom = FBytesRead;
            }
            if (!ReceiveMore(LineDue ? LineDeadline : std::nullopt, PaceDue))
                FParser.Close(FConnection.ErrorCode == 0 ? TLpdClose::Peer : TLpdClose::Broken);
            continue;
        }
        LineDeadline.reset();
        Pace(Event);
        // A job file or log that cannot be written ends the job.
        bool Go = false;
        try {
            Go = OnEvent(Event);
        } catch (const KvRefusedFile& Refusal) {
            // What lies in the new job's place is left as it is; the system
            // log says what it is.
            KvSyslogWrite(KvLogLevel::Warning, Refusal.what());
            SetError(ErrLpdWriteFiles, TextLpdWriteFiles);
            break;
        } catch (const std::exception&) {
            SetError(ErrLpdWriteFiles, TextLpdWriteFiles);
            break;
        }
        if (!Go || FConnection.ErrorCode != 0)
            break;
    }
}

bool TLpdThread::OnEvent(const TLpdEvent& Event) {
    switch (Event.Kind) {
    case TLpdEventKind::NeedMore: return true;
    case TLpdEventKind::Command: return OnCommand(Event);
    case TLpdEventKind::SubCommand: return OnSubCommand(Event);
    case TLpdEventKind::ControlChunk: OnControlChunk(Event); return true;
    case TLpdEventKind::DataChunk:
        if (IsRawMode(FConnection) && !FFirstBlock && !StartRawJob())
            return false;
        OnDataChunk(Event);
        // A raw stream's first block is answered at once when the port
        // answers at all.
        if (IsRawMode(FConnection) && !FFirstBlock) {
            FFirstBlock = true;
            if (FConnection.PjlDriver && !SendAck(0))
                return false;
        }
        return true;
    case TLpdEventKind::EndOfFile: return OnEndOfFile(Event);
    case TLpdEventKind::ProtocolError: SetError(Event.Code, Event.Text); return false;
    }
    return false;
}

bool TLpdThread::OnCommand(const TLpdEvent& Event) {
    FConnection.Queue.assign(Event.Queue);
    NameJob();
    if (FConnection.ErrorCode == 0)
        CheckFreeSpace();
    if (FConnection.ErrorCode != 0)
        return false;
    if (FLogging)
        WriteLog(fmt::format("{}{} - {}", LogCommand, Event.Code,
                             TJdescBase::MaskSecretTags(Event.Bytes.substr(1))));
    return SendAck(0);
}

bool TLpdThread::OnSubCommand(const TLpdEvent& Event) {
    if (FLogging)
        WriteLog(fmt::format("{}{} - {}", LogSubCommand, Event.Code,
                             TJdescBase::MaskSecretTags(Event.Bytes.substr(1))));
    // The parser's refusal follows as its next event.
    if (Event.Refused)
        return true;
    if (Event.Code == LpdAbortJob) {
        // What was received of the job goes; a job sent again after the
        // abort writes its files anew.
        FAborted = true;
        FConnection.CtlStream.reset();
        FConnection.DtaStream.reset();
        KvDeleteFileQuietly(JobFiles().ControlData());
        KvDeleteFileQuietly(JobFiles().SpoolData());
    } else if (Event.Code == LpdDataFile) {
        CheckFreeSpace(Event.Count);
        if (FConnection.ErrorCode != 0)
            return false;
    }
    return SendAck(0);
}

void TLpdThread::OnControlChunk(const TLpdEvent& Event) {
    if (!FConnection.CtlStream)
        FConnection.CtlStream = std::make_unique<TScsStream>(JobFiles().ControlData(), TScsOpenMode::Create);
    FConnection.CtlStream->Write(Event.Bytes);
    if (!FLogging)
        return;
    // A password line may arrive in two reads: the log gets whole lines
    // only, masked over the control text received so far.
    const std::string_view Text = FParser.ControlText();
    const size_t Start = LoggedControlEnd(Text.substr(0, Text.size() - Event.Bytes.size()));
    WriteLog(fmt::format("{}{}", LogControlLength, Event.Bytes.size()));
    const size_t End = Event.Last ? std::min(Text.find('\0', Start), Text.size()) : LoggedControlEnd(Text);
    if (End > Start)
        WriteLog(TJdescBase::MaskSecretLines(Text.substr(Start, End - Start)));
}

void TLpdThread::OnDataChunk(const TLpdEvent& Event) {
    if (!FConnection.DtaStream)
        FConnection.DtaStream = std::make_unique<TScsStream>(JobFiles().SpoolData(), TScsOpenMode::Create);
    FConnection.DtaStream->Write(Event.Bytes);
    if (FLogging)
        WriteLog(fmt::format("{}{}", LogPrintLength, Event.Bytes.size()));
}

bool TLpdThread::OnEndOfFile(const TLpdEvent& Event) {
    if (Event.Code == LpdDataUntilClose) {
        // Print data until the close: the sender has closed.
        if (FConnection.ErrorCode == 0 && !IsRawMode(FConnection) && FRdFul && RdFulError())
            SetError(ErrLpdNoData, TextLpdRdFul);
        return false;
    }
    // The job's last acknowledgement waits until its files are on the disk.
    if (Event.JobComplete)
        return false;
    return SendAck(0);
}

void TLpdThread::Pace(const TLpdEvent& Event) {
    const bool Chunk = Event.Kind == TLpdEventKind::ControlChunk || Event.Kind == TLpdEventKind::DataChunk;
    if (Chunk && Event.Bytes.size() > 1 && FCurrentPty != FLowPty)
        SetPriority(FLowPty);
    if (Chunk && Event.Bytes.size() == 1 && Event.Bytes[0] == 0 && FCurrentPty != FHiPty)
        SetPriority(FHiPty);
    if (FCurrentPty != FHiPty && FReads > 0 && FDelay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(FDelay));
    FReads = 0;
}

bool TLpdThread::InFile() const {
    switch (FParser.State()) {
    case TLpdState::ControlFile:
    case TLpdState::DataFile:
    case TLpdState::FileEnd:
    case TLpdState::UntilClose: return true;
    default: return false;
    }
}

bool TLpdThread::KeptPace(int64_t Came) {
    const int64_t Least = MinFileBytesPerSecond * std::max(FLineTimeOut, 0) / 1000;
    if (Came >= Least)
        return true;
    const bool Raw = IsRawMode(FConnection);
    if (Came == 0)
        SetError(ErrLpdTimeOut,
                 fmt::format("{} stopped: nothing came for {}.", Raw ? "Raw print data" : "LPD file data",
                             DurationText(FLineTimeOut)));
    else
        SetError(ErrLpdTimeOut,
                 fmt::format("{} came too slowly: {} bytes in {}, where at least {} bytes a second are "
                             "expected.",
                             Raw ? "Raw print data" : "LPD file data", Came, DurationText(FLineTimeOut),
                             MinFileBytesPerSecond));
    return false;
}

bool TLpdThread::ReceiveMore(std::optional<TClock::time_point> LineDeadline,
                             std::optional<TClock::time_point> PaceDue) {
    // The wait is the shortest of the times; the one that runs out names
    // the failure. The file's pace is only looked at when its time has come.
    using std::chrono::milliseconds;
    const TClock::time_point Now = TClock::now();
    enum { ReadLimit, JobLimit, LineLimit, PaceLimit } Limit = ReadLimit;
    int64_t Wait = FTimeOut;
    if (FJobDeadline != TClock::time_point::max()) {
        const int64_t Left = std::chrono::duration_cast<milliseconds>(FJobDeadline - Now).count();
        if (Left < Wait) {
            Wait = Left;
            Limit = JobLimit;
        }
    }
    if (LineDeadline) {
        const int64_t Left = std::chrono::duration_cast<milliseconds>(*LineDeadline - Now).count();
        if (Left <= Wait) {
            Wait = Left;
            Limit = LineLimit;
        }
    }
    if (PaceDue) {
        const int64_t Left = std::chrono::duration_cast<milliseconds>(*PaceDue - Now).count();
        if (Left < Wait) {
            Wait = std::max<int64_t>(Left, 0);
            Limit = PaceLimit;
        }
    }
    std::string Why;
    if (!FChunk)
        FChunk = std::make_unique_for_overwrite<char[]>(ReceiveChunk);
    char* const Chunk = FChunk.get();
    const size_t Max = FDelay > 0 ? PacedChunk : ReceiveChunk;
    int64_t N = 0;
    const KvWaitResult Waited = Wait > 0 ? FSocket.ReceiveWithin(Chunk, Max, static_cast<int>(Wait), N, &Why)
                                         : KvWaitResult::TimedOut;
    switch (Waited) {
    case KvWaitResult::Ready: break;
    case KvWaitResult::TimedOut:
        if (Limit == PaceLimit)
            return true;
        if (Limit == LineLimit && IsRawMode(FConnection))
            SetError(ErrLpdTimeOut,
                     fmt::format("Raw print data did not begin within {}.", DurationText(FLineTimeOut)));
        else if (Limit == LineLimit)
            SetError(ErrLpdTimeOut, fmt::format("LPD command line not received whole within {}.",
                                                DurationText(FLineTimeOut)));
        else if (Limit == JobLimit)
            SetError(ErrLpdTimeOut,
                     fmt::format("LPD job not received whole within {}.", DurationText(FJobTimeOut)));
        else
            SetError(ErrLpdTimeOut, TextLpdTimeOut);
        return false;
    case KvWaitResult::Failed: SetError(ErrLpdReadFailed, Why); return false;
    }
    if (N == 0) {
        FPeerClosed = true;
        return false;
    }
    FBytesRead += N;
    FParser.Feed(std::string_view(Chunk, static_cast<size_t>(N)));
    if (FReads++ % 4 == 0 && OnProgress)
        OnProgress(*this);
    return true;
}

void TLpdThread::NameJob() {
    if (!FConnection.FileName.empty())
        return;
    if (OnGetJob)
        OnGetJob(*this);
    // Without a job name there is no file to write and nothing to describe.
    if (FConnection.FileName.empty()) {
        SetError(ErrLpdMissingFile, TextLpdNoJobNumber);
        KvSyslogWrite(KvLogLevel::Error,
                      std::string(TextLpdNoJobNumber) + " A job from " + FConnection.Host + " was refused.");
    }
}

void TLpdThread::CheckFreeSpace(int64_t Incoming) {
    if (FMinFreeBytes <= 0)
        return;
    // The job and its conversion take twice the announced bytes; a count no
    // disk can hold stays a count no disk can hold.
    const int64_t Max = std::numeric_limits<int64_t>::max();
    const int64_t Need = Incoming > (Max - FMinFreeBytes) / 2 ? Max : FMinFreeBytes + 2 * Incoming;
    const int64_t Free = KvFreeDiskBytesFor(KvFolderOf(FConnection.FileName), Need);
    if (Free < 0 || Free >= Need)
        return;
    if (Incoming == 0)
        SetError(ErrLpdWriteFiles,
                 fmt::format("Not enough free disk space to receive a job: {} MB free, {} MB are "
                             "kept free.",
                             Free / (1024 * 1024), FMinFreeBytes / (1024 * 1024)));
    else
        SetError(ErrLpdWriteFiles,
                 fmt::format("Not enough free disk space to receive a job of {} MB and convert it: {} MB "
                             "free, {} MB are kept free.",
                             (Incoming + 1024 * 1024 - 1) / (1024 * 1024), Free / (1024 * 1024),
                             FMinFreeBytes / (1024 * 1024)));
}

void TLpdThread::DropJobFiles() {
    FConnection.CtlStream.reset();
    FConnection.DtaStream.reset();
    CloseLog();
    for (const std::string_view Ext : TJobFiles::ReceiverExtensions)
        KvDeleteFileQuietly(JobFiles().With(Ext));
}

void TLpdThread::SetJetDirect() {
    FParser.StartRaw();
    FConnection.Queue = QueueJetDirect;
}

bool TLpdThread::StartRawJob() {
    NameJob();
    if (FConnection.ErrorCode != 0)
        return false;
    // A control file that cannot be written ends the job as a failure to
    // write its files.
    FConnection.CtlStream = std::make_unique<TScsStream>(JobFiles().ControlData(), TScsOpenMode::Create);
    FConnection.CtlStream->Write(RawControlText());
    return true;
}

std::string TLpdThread::RawControlText() const {
    return "H" + FConnection.Host + "\r\n" + RawControlName + "\r\n" + RawControlUser + "\r\n";
}

void TLpdThread::WriteLog(std::string_view Text) {
    if (!FLog.IsOpen()) {
        FLog = KvPlainFile(JobFiles().Log(), KvPlainFile::TMode::CreateWriteOnly);
        FLogText.clear();
    }
    FLogText.append(Text);
    FLogText.append("\r\n");
    if (FLogText.size() >= size_t(64) << 10)
        FlushLog();
}

void TLpdThread::FlushLog() {
    // The log is written from its start to its end: each piece follows the last.
    try {
        FLog.Append(FLogText);
    } catch (const KvError&) {
        FLogText.clear();
        throw;
    }
    FLogText.clear();
}

void TLpdThread::CloseLog() noexcept {
    if (!FLog.IsOpen())
        return;
    KvIgnoreFailure<std::exception>("the log only accompanies the job", [&] { FlushLog(); });
    FLog.Close();
}

void TLpdThread::WriteReceipt() {
    FReceipt = std::make_unique<KvUnnamedFile>(JobFiles().Receipt(), LpdReceiptText(FConnection));
}

void TLpdThread::SyncFiles() {
    std::vector<std::pair<std::string, int>> Files;
    for (TScsStream* Stream : {FConnection.CtlStream.get(), FConnection.DtaStream.get()}) {
        if (!Stream)
            continue;
        Stream->Flush();
        Files.emplace_back(Stream->FileName(), Stream->Fd());
    }
    const std::string Folder = KvFolderOf(FConnection.FileName);
    // The receipt says the job came whole: a file system may put a name on
    // the disk before bytes written earlier, so the receipt is named only
    // once its own bytes and the job's are there.
    KvGroupSync::SyncFiles({}, {FReceipt.get()}, Files);
    FReceipt->Name();
    FReceipt.reset();
    if (FGroupSync)
        FGroupSync->SyncFolder(Folder);
    else
        KvSyncFolder(Folder);
}

bool TLpdThread::SendAck(unsigned char Value) {
    if (!FSocket.Valid())
        return false;
    std::string Why;
    const char Byte = static_cast<char>(Value);
    if (FSocket.SendAll(std::string_view(&Byte, 1), FTimeOut, &Why))
        return true;
    if (Value == 0)
        SetError(ErrLpdAckFailed, Why);
    return false;
}

bool TLpdThread::RdFulError() {
    unsigned char Last[2] = {0xFF, 0xFF};
    TScsStream* Data = FConnection.DtaStream.get();
    if (Data) {
        KvIgnoreFailure<std::exception>("unreadable bytes count as FF FF, which is not a proper end", [&] {
            Data->Flush();
            const int64_t Size = Data->Size();
            const int64_t Take = Size >= 2 ? 2 : Size;
            if (Take > 0) {
                Data->Seek(Size - Take);
                Data->Read(Last + (2 - Take), static_cast<size_t>(Take));
            }
        });
    }
    // A data file that ends with a printer reset, a NUL or a form feed
    // ended where its sender meant it to.
    if (Last[0] == 0x1B && Last[1] == 'E')
        return false;
    return !(Last[1] == 0x00 || Last[1] == 0x0C);
}

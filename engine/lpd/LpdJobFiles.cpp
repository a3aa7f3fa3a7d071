#include "engine/lpd/LpdJobFiles.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "engine/EngineTypes.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvExclusiveFile.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"
#include "platform/KvStoreLanes.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"

namespace fs = std::filesystem;

namespace {

constexpr char Free = '0';
constexpr char Used = '1';

std::chrono::system_clock::time_point LastWriteTime(const fs::path& Path, std::error_code& Ec) {
    const auto Stamp = fs::last_write_time(Path, Ec);
    return std::chrono::file_clock::to_sys(Stamp);
}

// The number a mark holds; nullopt for a mark that holds none.
std::optional<int> MarkNumber(std::string_view Text) {
    int Number = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Number);
    if (Error != std::errc() || End == Text.data() || Number < 0)
        return std::nullopt;
    return Number;
}

std::string MarkText(int Number) { return fmt::format("{}\n", Number); }

// How long the engine's end waits for the mark it lowers or raises.
constexpr std::chrono::seconds EndWait{2};

} // namespace

TLpdJobFiles::TLpdJobFiles(std::string BaseDir, bool OpenFiles) : FBase(BaseDir) {
    if (!OpenFiles)
        return;
    Open();
    FMarkLane = std::make_unique<KvStoreLanes>(FBase.Root(), 1);
}

TLpdJobFiles::~TLpdJobFiles() {
    // The numbers of the block not handed out are given back, unless
    // another engine has reserved behind it since; a block the mark does
    // not hold yet is written, so that the next start goes on behind the
    // numbers given.
    const std::string Mark = FBase.JobNumbersMarkFile();
    if (FStream && FReservedTo != 0) {
        const int ReservedTo = FReservedTo;
        const int Reached = FCursor;
        const bool Owed = FBlockOwed;
        OnMark(
            [Mark, ReservedTo, Reached, Owed] {
                KvIgnoreAnyFailure("the next start goes on behind the whole block", [&] {
                    KvRewriteLocked(Mark, [&](std::string_view Old) {
                        const std::optional<int> Number = MarkNumber(Old);
                        const bool ToReached = Number == ReservedTo || (Owed && Number.value_or(0) < Reached);
                        return ToReached ? MarkText(Reached) : std::string(Old);
                    });
                });
            },
            EndWait, false);
    }
    if (FMarkRun && !FMarkRun->Ended())
        KvSyslogWrite(KvLogLevel::Warning, fmt::format(TextCallLeft, Mark));
}

bool TLpdJobFiles::OnMark(std::function<void()> Work, std::chrono::milliseconds Wait, bool UntilStop) {
    if (!FMarkLane) {
        Work();
        return true;
    }
    if (FMarkRun) {
        if (!FMarkRun->Ended())
            return false;
        // It has answered since.
        FMarkRun.reset();
        FMarkUnanswered = FMarkSaid = false;
    }
    const std::shared_ptr<KvStoreRun> Run = FMarkLane->Run(FBase.JobNumbersMarkFile(), std::move(Work));
    if (!Run)
        return false;
    if (Run->Wait(FMarkUnanswered ? std::chrono::milliseconds(0) : Wait,
                  [this, UntilStop] { return !UntilStop || !FPurgeStopped; }))
        return true;
    FMarkRun = Run;
    FMarkUnanswered = true;
    if (!FMarkSaid && !(UntilStop && FPurgeStopped)) {
        FMarkSaid = true;
        KvSyslogWrite(
            KvLogLevel::Warning,
            fmt::format("The mark {} that job numbers go on from cannot be read or written: {} does not "
                        "answer within {} seconds. Jobs are still received: their numbers go on "
                        "from those the queues hold, none given twice, and the mark is raised past "
                        "them once it answers.",
                        FBase.JobNumbersMarkFile(), FBase.Keep(), KvStoreLanes::AnswerWait.count()));
    }
    return false;
}

void TLpdJobFiles::Open() {
    const std::string Path = FBase.JobNumbersFile();
    try {
        KvCreateFolders(FBase.Temp());
        // The lock comes first: a second engine must find the file held and
        // leave it alone, never empty the first engine's usage map.
        FStream = KvExclusiveFile::TryOpen(Path);
        if (FStream) {
            FStream->Resize(0);
            FStream->WriteAt(0, std::string(NumberCount, Free));
            FCursor = 0;
            return;
        }
    } catch (const KvError&) {
        FStream.reset();
    }
}

void TLpdJobFiles::CheckUsable() const {
    if (!FStream)
        throw KvError(ErrEngineGeneral, TextAnotherInstance);
}

int TLpdJobFiles::FindFree(int From) const {
    // Reads grow from a small first block: after the start scan the free
    // number is normally right at the cursor.
    size_t Chunk = 256;
    int Position = From;
    int Read = 0;
    while (Read < NumberCount) {
        if (Position >= NumberCount)
            Position = 0;
        const size_t Want = std::min<size_t>(Chunk, static_cast<size_t>(NumberCount - Read));
        std::string Bytes = FStream->ReadAt(static_cast<uint64_t>(Position), Want);
        if (Bytes.empty()) {
            // The end of the file: the search goes on at its start.
            if (Position == 0)
                break;
            Position = 0;
            continue;
        }
        const size_t Hit = Bytes.find(Free);
        if (Hit != std::string::npos)
            return Position + static_cast<int>(Hit);
        Position += static_cast<int>(Bytes.size());
        Read += static_cast<int>(Bytes.size());
        Chunk = std::min<size_t>(Chunk * 2, 65536);
    }
    return NumberCount;
}

int TLpdJobFiles::Allocate() {
    std::unique_lock Lock(FUsageGuard);
    int Number = FindFree(FCursor);
    for (int Met = 0, Tries = 0; Number < NumberCount;) {
        // Until the queues are walked, a number a queue holds a job of is
        // marked used as it is met, wherever the search came to it. In a
        // long run of them (numbers that came round to the kept jobs) the
        // walk, which marks them all, is waited for.
        if (FNumbersPending && NumberHeld(Number)) {
            FStream->WriteAt(static_cast<uint64_t>(Number), std::string_view(&Used, 1));
            if (Met++ == HeldRun)
                FWalked.wait_for(Lock, HeldRunWait, [this] { return !FNumbersPending; });
            Number = FindFree(Number + 1);
            continue;
        }
        // A number outside this allocator's block is reserved first; where
        // another engine holds the numbers from there on, the search goes on
        // behind them (a few times at most: their blocks are not endless).
        if ((Number >= FReservedFrom && Number < FReservedTo) || Tries++ == 4)
            break;
        const int Taken = Reserve(Number);
        if (Taken < 0)
            break;
        Number = FindFree(Taken);
    }
    if (Number >= NumberCount)
        return NumberCount;
    FStream->WriteAt(static_cast<uint64_t>(Number), std::string_view(&Used, 1));
    FCursor = Number + 1;
    return Number;
}

int TLpdJobFiles::Reserve(int Number) {
    const int To = std::min(Number + MarkBlock, NumberCount);
    // The work owns what it uses: it may come back after this allocator has
    // gone on without it.
    auto Taken = std::make_shared<int>(-1);
    const std::string Mark = FBase.JobNumbersMarkFile();
    const int ReservedTo = FReservedTo;
    const bool Answered = OnMark(
        [Taken, Mark, Number, To, ReservedTo] {
            KvIgnoreFailure(
                "numbers go on from the queues alone where the mark beside the kept files cannot be kept",
                [&] {
                    KvRewriteLocked(Mark, [&](std::string_view Old) {
                        const int Held = MarkNumber(Old).value_or(0);
                        // Another engine's block runs past Number (a mark
                        // at the end of the numbers starts them again).
                        if (Held > Number && Held < NumberCount && Held != ReservedTo) {
                            *Taken = Held;
                            return std::string(Old);
                        }
                        return MarkText(To);
                    });
                });
        },
        KvStoreLanes::AnswerWait);
    if (Answered && *Taken >= 0)
        return *Taken;
    // Without an answer the block is taken all the same (the queues keep
    // its numbers from being given twice), and the mark owes it.
    FBlockOwed = !Answered;
    FReservedFrom = Number;
    FReservedTo = To;
    return -1;
}

int TLpdJobFiles::ReadMark() {
    // Read under the lock its changes take: no other engine's block is half
    // written, and nothing but a plain file is read.
    auto Mark = std::make_shared<int>(0);
    const std::string Path = FBase.JobNumbersMarkFile();
    const bool Answered = OnMark(
        [Mark, Path] {
            KvIgnoreFailure(
                "numbers go on from the queues alone where the mark beside the kept files cannot be read",
                [&] { *Mark = MarkNumber(KvReadLocked(Path).value_or("")).value_or(0); });
        },
        KvStoreLanes::AnswerWait);
    return Answered && *Mark < NumberCount ? *Mark : 0;
}

std::string TLpdJobFiles::NextJobName() {
    if (!FStream)
        return {};
    const int Number = Allocate();
    return Number < NumberCount ? ReceivedJobName(Number) : std::string();
}

bool TLpdJobFiles::NumberHeld(int Number) const {
    const std::string Name = ReceivedJobName(Number);
    for (const std::string& Folder :
         {FBase.QueueLpd(), FBase.QueueWork(), FBase.QueueMail(), FBase.QueueHold(), FBase.QueueFinal()}) {
        const TJobFiles Files(Folder, Name);
        for (const std::string& Path : {Files.Control(), Files.Unreadable()})
            if (KvEntryKindOf(Path) != KvEntryKind::None)
                return true;
    }
    return false;
}

std::optional<std::string> TLpdJobFiles::MarkNumbersInUse(int Days) {
    if (!FStream)
        return std::nullopt;
    const int Mark = ReadMark();
    if (Mark > 0) {
        std::lock_guard Lock(FUsageGuard);
        FCursor = Mark;
        FReservedFrom = FReservedTo = 0;
        FNumbersPending = true;
        return std::nullopt;
    }
    ScanQueues(Days, true);
    if (FMarkRun)
        return fmt::format("the mark in {} does not answer, and a number given before every queue is read "
                           "could be a queued job's",
                           FBase.JobNumbersMarkFile());
    return fmt::format("there is no mark in {} to go on from, and a number given before every queue is read "
                       "could be a kept job's",
                       FBase.JobNumbersMarkFile());
}

void TLpdJobFiles::ScanQueuesBeside(std::stop_token Stop) {
    if (!FStream || !FNumbersPending)
        return;
    std::string Map(NumberCount, Free);
    const auto Limit = std::chrono::system_clock::now();
    for (const std::string& Folder :
         {FBase.QueueFinal(), FBase.QueueHold(), FBase.QueueLpd(), FBase.QueueMail(), FBase.QueueWork()}) {
        ScanFolder(Folder, Limit, Map, false, Stop);
        if (Stop.stop_requested())
            return;
    }
    // The numbers given meanwhile, and those found held as they were met,
    // stay used; the cursor goes on where it is.
    std::lock_guard Lock(FUsageGuard);
    const std::string Given = FStream->ReadAt(0, NumberCount);
    for (size_t Number = 0; Number < Map.size() && Number < Given.size(); ++Number)
        if (Given[Number] == Used)
            Map[Number] = Used;
    FStream->WriteAt(0, Map);
    FNumbersPending = false;
    FWalked.notify_all();
}

void TLpdJobFiles::ScanQueues(int Days, bool Rewrite) {
    if (!FStream || !FPurgeList.empty())
        return;
    using namespace std::chrono;
    const auto Now = system_clock::now();
    const auto Limit = Days <= 0 ? Now - hours(3) : Now - hours(24) * Days;
    std::string Map(NumberCount, Free);
    ScanFolder(FBase.QueueFinal(), Limit, Map, !Rewrite);
    if (!Rewrite) {
        // A purge lists the old jobs of Queue/Final alone; one the engine's
        // stop cut short deletes nothing.
        if (FPurgeStopped)
            FPurgeList.clear();
        std::sort(FPurgeList.begin(), FPurgeList.end(),
                  [](const std::string& A, const std::string& B) { return KvCompareText(A, B) < 0; });
        return;
    }
    for (const std::string& Folder :
         {FBase.QueueHold(), FBase.QueueLpd(), FBase.QueueMail(), FBase.QueueWork()})
        ScanFolder(Folder, Limit, Map, false);
    WriteUsage(Map);
    FPurgeList.clear();
}

void TLpdJobFiles::ScanFolder(const std::string& Folder, std::chrono::system_clock::time_point Limit,
                              std::string& Map, bool Listing, const std::stop_token& Stop) {
    size_t Seen = 0;
    for (const std::string& Name : KvListFolderFiles(Folder)) {
        if (++Seen % 4096 == 0 && Stop.stop_requested())
            return;
        const std::string_view Job = JobOfFileName(Name);
        const int Number = JobNumberOf(Job);
        if (Number < 0)
            continue;
        if (Listing && FPurgeStopped)
            return;
        if (Listing) {
            // The mails of error reports are purged whatever their age.
            bool Old = IsReportJobName(Job);
            if (!Old) {
                std::error_code Ec;
                const auto Written = LastWriteTime(fs::path(Folder) / Name, Ec);
                Old = !Ec && Written <= Limit;
            }
            if (Old)
                FPurgeList.push_back(Name);
        }
        Map[static_cast<size_t>(Number)] = Used;
    }
}

void TLpdJobFiles::WriteUsage(const std::string& Map) {
    std::lock_guard Lock(FUsageGuard);
    FNumbersPending = false;
    FStream->WriteAt(0, Map);
    const size_t Highest = Map.rfind(Used);
    FCursor = Highest == std::string::npos ? 0 : static_cast<int>(Highest);
    // Numbers below the mark may name files kept by jobs the queues no
    // longer hold.
    FCursor = std::max(FCursor, ReadMark());
    FReservedFrom = FReservedTo = 0;
}

void TLpdJobFiles::DeleteListed() {
    const std::string Final = FBase.QueueFinal() + "/";
    size_t First = 0;
    while (First < FPurgeList.size()) {
        // Stopped, the jobs not yet deleted stay whole, records, numbers and all.
        if (FPurgeStopped) {
            for (size_t I = First; I < FPurgeList.size(); ++I)
                FPurgeList[I].clear();
            return;
        }
        size_t End = First + 1;
        const std::string& Lead = FPurgeList[First];
        const std::string_view Job = JobOfFileName(Lead);
        while (End < FPurgeList.size() && JobOfFileName(FPurgeList[End]) == Job)
            ++End;
        // A job whose control file is not old enough keeps all its files: the
        // old data file of a recent job is still that job's data.
        bool Keep = KvExtensionOf(Lead) != TJobFiles::ExtCon && IsReceivedJobName(Job) &&
                    KvFileExists(TJobFiles(FBase.QueueFinal(), Job).Control());
        for (size_t I = End; !Keep && I > First; --I) {
            try {
                KvDeleteFile(Final + FPurgeList[I - 1]);
            } catch (const KvError&) {
                Keep = true;
            }
        }
        if (Keep) {
            for (size_t I = First; I < End; ++I)
                FPurgeList[I].clear();
        }
        First = End;
    }
}

void TLpdJobFiles::Release(std::string_view Name) {
    std::lock_guard Lock(FUsageGuard);
    const int Number = JobNumberOf(Name);
    if (FStream && Number >= 0 && Number < NumberCount)
        FStream->WriteAt(Number, std::string(1, Free));
}

int TLpdJobFiles::FreeNumbers() const {
    if (!FStream)
        return 0;
    const std::string Map = FStream->ReadAt(0, NumberCount);
    return static_cast<int>(std::count(Map.begin(), Map.end(), Free));
}

std::optional<std::string> TLpdJobFiles::NumbersShortText(int Days) const {
    const int Left = FreeNumbers();
    if (!FStream || Left >= FewFreeNumbers)
        return std::nullopt;
    const std::string Retention = Days > 0 ? fmt::format("{} days", Days) : std::string("3 hours");
    return fmt::format("Only {} of the {} job numbers are free. A job's number is free again once the purge "
                       "deletes the job from Queue/Final, {} after it ended ([GENERAL] KEEPDAYS); a job "
                       "waiting in another queue keeps its number. When none is free, every job received "
                       "is refused: KEEPDAYS times the jobs of a day must stay well below {}.",
                       Left, NumberCount, Retention, NumberCount);
}

void TLpdJobFiles::ReleaseListed() {
    if (!FStream || FPurgeList.empty())
        return;
    std::lock_guard Lock(FUsageGuard);
    std::string Map = FStream->ReadAt(0, NumberCount);
    for (const std::string& Name : FPurgeList) {
        const std::string_view Job = JobOfFileName(Name);
        if (!IsReceivedJobName(Job))
            continue;
        const int Number = JobNumberOf(Job);
        if (Number >= 0 && static_cast<size_t>(Number) < Map.size())
            Map[static_cast<size_t>(Number)] = Free;
    }
    FStream->WriteAt(0, Map);
    FPurgeList.clear();
}

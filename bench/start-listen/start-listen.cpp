// start-listen: how long the service's start takes to open its listener on a
// base folder that keeps many finished jobs, or where many mail jobs wait,
// after a clean stop and after a kill.
//
//   start-listen [--jobs N] [--mail M] [--runs R] [--engine PATH] [--engine-list-locked]
//                [--monitors K] [--folder DIR] [--keep]
//
// Makes three base folders below DIR (default $TMPDIR): one without jobs,
// one with N finished jobs in Queue/Final (default 50,000: each its control
// file, spool data, PDF and log, as a kept job leaves them) and one with M
// jobs waiting in Queue/Mail (default 10,000: each its control file, PDF and
// log, as the keep step leaves a job for the mail step, which these starts do
// not start; --mail 0 leaves that base out). Each gets its
// job database from a first start and a clean stop. Then the service's
// start-up calls of bin/libServer.so run on each, R times (default 3) two
// starts: one as after a clean stop, which ends with a kill (SIGKILL), and
// one as after that kill (the open marker of the job database left, so the
// database is rebuilt), which ends with a clean stop. The calls are
// _Create, _Initialise, _PurgeJobs mode 0, _BuildDataBase, _ReorgDataBase
// and _Start, which opens the listener at its end; the time from _Create
// until a client's connection is accepted is the listen time. After a kill,
// the time until the job database holds every job's record again is shown
// too. The reference, measured in the same run: the same starts on the base
// folder without jobs. With --engine, the libServer.so of another build (an
// older one) is timed the same way on the same folders in the same run, the
// two taking turns.
//
// With --monitors K, each start after a kill is made twice: once as above and
// once with K monitors asking for the job list in a loop while the records
// are rebuilt beside the engine, each list taken through the service's list
// relay as the service takes it. The rebuild's time (from _Create until the
// engine says every record is built) is shown for both, with how many lists
// the monitors got and how many had their first record within the 15 s a
// monitor waits for an answer. With --engine-list-locked, the host holds the
// database lock around the --engine's list, as the service of builds whose
// engine did not take it itself did.
//
// Each start runs in a child process of its own, so two engine libraries
// never share a process and every start begins as the service's does.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "engine/EngineTypes.h"
#include "engine/export/ServerApi.h"
#include "jobs/JobsDb.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvHostSink.h"
#include "platform/KvLibrary.h"
#include "platform/KvMessageServer.h"
#include "platform/KvSocket.h"
#include "platform/KvTcp.h"
#include "service/JobListRelay.h"
#include "service/ServiceSetup.h"

namespace fs = std::filesystem;

namespace {

// The times of one start, in seconds; Listen is what the benchmark is about.
// Recorded: when every job's record is in the job database again (after a
// kill), 0 when not waited for. Rebuilt: when the engine said that its
// rebuild beside it is through, 0 when it said nothing. Lists: the monitors'
// lists during the rebuild; Answered: those whose first record came within
// the monitor's wait; Slowest: the longest wait for a first record.
struct TStartTimes {
    double Create = 0, Settings = 0, JobNumbers = 0, Database = 0, Reorganise = 0, Start = 0, Listen = 0,
           Recorded = 0, Rebuilt = 0, Slowest = 0;
    int Lists = 0, Answered = 0;
    bool Ok = false;
};

// How long a monitor waits for the service's answer.
constexpr int MonitorAnswerMs = 15000;
// The monitor client's limit of one message.
constexpr size_t ListMessageMax = 1 << 20;

// The host's side of the engine's messages: the start and the end of a
// rebuild beside it.
struct TRebuildWatch {
    std::atomic<bool> Began = false, Through = false;
    std::chrono::steady_clock::time_point At;
    static void Post(void* Ctx, unsigned Msg, intptr_t W, intptr_t L) {
        auto* Watch = static_cast<TRebuildWatch*>(Ctx);
        if (Msg == WM_ENGINE_REBUILD && L == RebuildCounting)
            Watch->Began = true;
        if (Msg == WM_ENGINE_REBUILD && L >= 0 && W == L && !Watch->Through) {
            Watch->At = std::chrono::steady_clock::now();
            Watch->Through = true;
        }
    }
};

// One monitor asking for the job list in a loop until Over: each list is
// taken through Relay into a connection of its own and read as the monitor
// client reads it, giving up when no record comes within MonitorAnswerMs.
void ListInLoop(TJobListRelay& Relay, const std::atomic<bool>& Over, TStartTimes& T, std::mutex& Lock) {
    while (!Over) {
        const auto [Service, Monitor] = KvMessageSocketPair();
        const auto Asked = std::chrono::steady_clock::now();
        std::thread Sender([&Relay, S = Service] { Relay.Send(S); });
        bool Closed = false;
        const auto First = KvReceiveMessageWithin(Monitor, MonitorAnswerMs, ListMessageMax, Closed);
        const double Wait = KvBenchSeconds(Asked);
        for (auto Next = First; Next && !(Next->size() == 1 && (*Next)[0] == '\0');)
            Next = KvReceiveMessageWithin(Monitor, MonitorAnswerMs, ListMessageMax, Closed);
        KvCloseSocket(Monitor);
        Sender.join();
        KvCloseSocket(Service);
        std::lock_guard Held(Lock);
        ++T.Lists;
        T.Answered += First ? 1 : 0;
        T.Slowest = std::max(T.Slowest, Wait);
    }
}

// How a start ends, and so what the next one finds.
enum class TEnd { CleanStop, Kill };

// One start of the engine Library on Base (holding Jobs jobs) as the service
// starts it, then its end. Runs in the child process; the times go to the
// parent through Out before the end.
void TimeOneStart(const std::string& Library, const KvBaseFolder& Base, int Port, int Jobs, bool AfterKill,
                  TEnd End, int Monitors, bool ListLocked, int Out) {
    TStartTimes T;
    KvLibrary Lib = KvOpenLibraryPath(Library);
    TServerApi Api;
    if (!Lib.Loaded() || !Api.Bind(Lib))
        throw KvError(ErrGeneral, Library + " cannot be used: " + Lib.Error());
    TRebuildWatch Watch;
    KvHostSink Sink{&Watch, nullptr, &TRebuildWatch::Post};
    std::recursive_mutex Locks[HostLockCount];
    using Clock = std::chrono::steady_clock;
    const auto Begin = Clock::now();
    auto Lap = [Last = Begin]() mutable {
        const auto Now = Clock::now();
        const double S = std::chrono::duration<double>(Now - Last).count();
        Last = Now;
        return S;
    };
    const int Created = Api.Create(&Sink, Base.Root().c_str(), true);
    T.Create = Lap();
    for (int Index = 0; Index < HostLockCount; ++Index)
        Api.UseLock(Index, &Locks[Index]);
    const int Initialised = Api.Initialise(Base.SettingsFile().c_str());
    T.Settings = Lap();
    const bool Numbered = Api.PurgeJobs(999, 0);
    T.JobNumbers = Lap();
    const int Built = Api.BuildDataBase();
    T.Database = Lap();
    const int Reorganised = Api.ReorgDataBase();
    T.Reorganise = Lap();
    const int Started = Api.Start(false);
    T.Start = Lap();
    // The listener takes a client: the start is over for a sender.
    bool Accepted = false;
    KvIgnoreFailure("a listener that takes no connection fails the run below", [&] {
        KvTcpConnection C = KvTcpConnect("127.0.0.1", Port);
        Accepted = true;
    });
    T.Listen = std::chrono::duration<double>(Clock::now() - Begin).count();
    {
        std::lock_guard Held(Locks[hlWorkerWake]);
        Api.SndJob();
    }
    // The monitors list until the engine says that the rebuild is through;
    // without monitors, that is waited for without reading the database.
    if (AfterKill && Watch.Began && Monitors == 0)
        while (!Watch.Through && Clock::now() - Begin < std::chrono::minutes(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (AfterKill && Watch.Began && Monitors > 0) {
        TJobListRelay Relay([&](int Socket) {
            if (!ListLocked)
                return Api.PipeDbRecords(Socket);
            std::lock_guard Held(Locks[hlJobsDatabase]);
            return Api.PipeDbRecords(Socket);
        });
        std::atomic<bool> Over = false;
        std::mutex Lock;
        std::vector<std::thread> Listing;
        for (int Monitor = 0; Monitor < Monitors; ++Monitor)
            Listing.emplace_back([&] { ListInLoop(Relay, Over, T, Lock); });
        while (!Watch.Through && Clock::now() - Begin < std::chrono::minutes(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Over = true;
        for (std::thread& Monitor : Listing)
            Monitor.join();
        Relay.Shutdown();
    }
    // A rebuild that runs beside the engine is over once every job has its
    // record again; it is looked for once a second (each look reads every
    // record, and holds up the stores while it reads) where the engine does
    // not say when.
    if (AfterKill) {
        while (TJobsDb::ReadAll(Base.JobsDbFile(), Base.JobsDbLockFile()).size() <
                   static_cast<size_t>(Jobs) &&
               Clock::now() - Begin < std::chrono::minutes(10))
            std::this_thread::sleep_for(std::chrono::seconds(1));
        T.Recorded = std::chrono::duration<double>(Clock::now() - Begin).count();
        if (Watch.Through)
            T.Rebuilt = std::chrono::duration<double>(Watch.At - Begin).count();
    }
    T.Ok = Created != SrvCreateCannotRun && Initialised == SrvDone && Numbered && Built == SrvDone &&
           Reorganised == SrvOk && Started == SrvDone && Accepted;
    if (::write(Out, &T, sizeof T) != sizeof T || End == TEnd::Kill)
        ::kill(::getpid(), SIGKILL);
    // The stop is asked again until the engine's threads have ended, with a
    // pause between, as the service does.
    while (!Api.Stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Api.Destroy();
}

// Runs TimeOneStart in a child process and reads its times back.
TStartTimes TimeStartInChild(const std::string& Library, const KvBaseFolder& Base, int Port, int Jobs,
                             bool AfterKill, TEnd End, int Monitors = 0, bool ListLocked = false) {
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        throw KvError(ErrGeneral, "no pipe for the child");
    std::fflush(stdout);
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        try {
            TimeOneStart(Library, Base, Port, Jobs, AfterKill, End, Monitors, ListLocked, Pipe[1]);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "start-listen: %s\n", E.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    TStartTimes T;
    const ssize_t Read = ::read(Pipe[0], &T, sizeof T);
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    const bool Ended = End == TEnd::Kill ? WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL
                                         : WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    if (Read != sizeof T || !Ended)
        T.Ok = false;
    return T;
}

// A job waiting in Queue/Mail: the control file of a kept job, as the keep
// step leaves it for the mail step.
std::string MailWaitingControlFile(int Job) {
    std::string Con = KvBenchKeptControlFile(Job);
    const size_t At = Con.find("STATCODE=3K");
    Con.replace(At, 11, "STATCODE=1M");
    return Con;
}

// A base folder with Jobs finished jobs in Queue/Final, or with Jobs jobs
// waiting in Queue/Mail (Mail), listening on Port.
void MakeBase(const KvBaseFolder& Base, int Jobs, bool Mail, int Port, const std::string& Installation) {
    fs::create_directories(Base.QueueFinal());
    fs::create_directories(Base.QueueMail());
    KvWriteFile(Base.SettingsFile(), fmt::format("[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT={}\r\n"
                                                 "[GENERAL]\r\nKEEPDAYS=999\r\n",
                                                 Port));
    PrepareBaseFolder(Base.Root(), Installation);
    // As a service's base has them: Keep/, and the mark of the numbers given.
    fs::create_directories(Base.Keep());
    KvWriteFile(Base.JobNumbersMarkFile(), fmt::format("{}\n", Jobs + 1));
    const std::string Spool(2048, '\x40');
    const std::string Pdf = "%PDF-1.4\n" + std::string(20000, 'x') + "\n%%EOF\n";
    for (int Job = 1; Job <= Jobs; ++Job) {
        const TJobFiles Files(Mail ? Base.QueueMail() : Base.QueueFinal(), ReceivedJobName(Job));
        KvWriteNewFile(Files.Control(), Mail ? MailWaitingControlFile(Job) : KvBenchKeptControlFile(Job));
        if (!Mail)
            KvWriteNewFile(Files.SpoolData(), Spool);
        KvWriteNewFile(Files.Pdf(), Pdf);
        KvWriteNewFile(Files.Log(), "110 LPD: received\r\n117 Conversion: done\r\n120 Keep: kept\r\n");
    }
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(
        Argc, Argv, {"jobs", "mail", "runs", "engine", "monitors", "folder"}, {"keep", "engine-list-locked"},
        "start-listen [--jobs N] [--mail M] [--runs R] [--engine PATH] [--engine-list-locked] [--monitors K] "
        "[--folder DIR] [--keep]");
    const int Jobs = Args.Int("jobs", 50000);
    const int MailJobs = Args.Int("mail", 10000);
    const int Runs = std::max(1, Args.Int("runs", 3));
    const int Monitors = std::max(0, Args.Int("monitors", 0));
    std::string Folder = Args.Text("folder");
    if (Folder.empty())
        Folder = KvBenchScratchFolder("start-listen");
    const KvBinFolder StagedBin(KORVEL_STAGE_BIN_DEFAULT);
    const std::string Installation = KvBaseFolder::OfProgram(StagedBin.Program("x")).Root();
    std::vector<std::pair<std::string, std::string>> Engines = {{"this build", StagedBin.EngineLibrary()}};
    if (Args.Has("engine"))
        Engines.emplace_back("--engine", fs::absolute(Args.Text("engine")).string());
    int Status = 0;
    try {
        struct TBase {
            int Jobs;
            bool Mail;
            KvBaseFolder Folder;
            int Port;
            std::string What() const {
                return fmt::format("{:6d} {} jobs", Jobs, Mail ? "mail" : "finished");
            }
        };
        std::vector<TBase> Bases;
        std::vector<std::pair<int, bool>> Made = {{0, false}, {Jobs, false}};
        if (MailJobs > 0)
            Made.emplace_back(MailJobs, true);
        for (const auto& [Count, Mail] : Made) {
            const int Port = KvBenchFreePort();
            Bases.push_back({Count, Mail,
                             KvBaseFolder(fmt::format("{}/{}{}", Folder, Mail ? "mail" : "jobs", Count)),
                             Port});
            const auto Begun = std::chrono::steady_clock::now();
            MakeBase(Bases.back().Folder, Count, Mail, Port, Installation);
            // The first start builds the job database; the timed ones find it.
            const TStartTimes First = TimeStartInChild(Engines.front().second, Bases.back().Folder, Port,
                                                       Count, false, TEnd::CleanStop);
            std::printf("start-listen: %s written and their database built in %.2f s%s\n",
                        Bases.back().What().c_str(), KvBenchSeconds(Begun),
                        First.Ok ? "" : " (the first start failed)");
        }
        for (const auto& [Name, Library] : Engines)
            std::printf("  %s: %s\n", Name.c_str(), Library.c_str());
        // By the engine, the base folder, then after a clean stop (0) or a
        // kill (1). The engines take turns within each run, the first going
        // first in one run and last in the next, so that neither has the
        // warmer caches or the quieter machine throughout.
        std::vector<std::vector<std::array<std::vector<double>, 2>>> Listen(
            Engines.size(), std::vector<std::array<std::vector<double>, 2>>(Bases.size()));
        std::vector<std::vector<std::vector<double>>> Recorded(
            Engines.size(), std::vector<std::vector<double>>(Bases.size()));
        // The rebuild's time on the finished jobs' base without monitors (0)
        // and with them (1), and the monitors' lists.
        std::vector<std::array<std::vector<double>, 2>> Rebuilt(Engines.size());
        std::vector<std::array<int, 2>> Lists(Engines.size(), {0, 0});
        std::vector<double> Slowest(Engines.size(), 0.0);
        for (int Run = 0; Run < Runs; ++Run) {
            for (size_t Turn = 0; Turn < Engines.size(); ++Turn) {
                const size_t E = Run % 2 == 0 ? Turn : Engines.size() - 1 - Turn;
                for (size_t B = 0; B < Bases.size(); ++B) {
                    for (const bool AfterKill : {false, true}) {
                        const TStartTimes T =
                            TimeStartInChild(Engines[E].second, Bases[B].Folder, Bases[B].Port, Bases[B].Jobs,
                                             AfterKill, AfterKill ? TEnd::CleanStop : TEnd::Kill);
                        if (!T.Ok) {
                            std::printf("    %s: start on %s after a %s failed\n", Engines[E].first.c_str(),
                                        Bases[B].What().c_str(), AfterKill ? "kill" : "clean stop");
                            Status = 1;
                            continue;
                        }
                        Listen[E][B][AfterKill].push_back(T.Listen);
                        if (AfterKill)
                            Recorded[E][B].push_back(T.Recorded);
                        std::printf(
                            "    %s, %s, after a %-10s: listening after %.3f s (create %.3f, settings "
                            "%.3f, job numbers %.3f, database %.3f, reorganisation %.3f, start %.3f)",
                            Engines[E].first.c_str(), Bases[B].What().c_str(),
                            AfterKill ? "kill" : "clean stop", T.Listen, T.Create, T.Settings, T.JobNumbers,
                            T.Database, T.Reorganise, T.Start);
                        if (AfterKill)
                            std::printf(", every record back after %.3f s", T.Recorded);
                        std::printf("\n");
                        if (AfterKill && B == 1 && T.Rebuilt > 0)
                            Rebuilt[E][0].push_back(T.Rebuilt);
                    }
                    if (Monitors == 0 || B != 1)
                        continue;
                    // Once more after a kill, with the monitors listing.
                    const bool Locked = E > 0 && Args.Has("engine-list-locked");
                    const TStartTimes Killed = TimeStartInChild(
                        Engines[E].second, Bases[B].Folder, Bases[B].Port, Bases[B].Jobs, false, TEnd::Kill);
                    const TStartTimes T =
                        TimeStartInChild(Engines[E].second, Bases[B].Folder, Bases[B].Port, Bases[B].Jobs,
                                         true, TEnd::CleanStop, Monitors, Locked);
                    if (!Killed.Ok || !T.Ok || T.Rebuilt <= 0) {
                        std::printf("    %s: start on %s with %d monitors listing failed\n",
                                    Engines[E].first.c_str(), Bases[B].What().c_str(), Monitors);
                        Status = 1;
                        continue;
                    }
                    Rebuilt[E][1].push_back(T.Rebuilt);
                    Lists[E][0] += T.Lists;
                    Lists[E][1] += T.Answered;
                    Slowest[E] = std::max(Slowest[E], T.Slowest);
                    std::printf("    %s, %s, after a kill with %d monitors listing: rebuilt after %.3f s, %d "
                                "lists, %d answered within %d s, longest wait %.3f s\n",
                                Engines[E].first.c_str(), Bases[B].What().c_str(), Monitors, T.Rebuilt,
                                T.Lists, T.Answered, MonitorAnswerMs / 1000, T.Slowest);
                }
            }
        }
        for (size_t E = 0; E < Engines.size(); ++E) {
            std::printf("  %s:\n", Engines[E].first.c_str());
            for (size_t B = 1; B < Bases.size(); ++B) {
                for (const bool AfterKill : {false, true}) {
                    const double Empty = KvBenchMedian(Listen[E][0][AfterKill]),
                                 Full = KvBenchMedian(Listen[E][B][AfterKill]);
                    std::printf("    median listen time after a %s: %.3f s with 0 jobs (reference), %.3f s "
                                "with %s: %.1fx\n",
                                AfterKill ? "kill" : "clean stop", Empty, Full, Bases[B].What().c_str(),
                                Empty > 0 ? Full / Empty : 0.0);
                }
                std::printf("    median time until every record is back after a kill: %.3f s with %s\n",
                            KvBenchMedian(Recorded[E][B]), Bases[B].What().c_str());
            }
            if (Monitors > 0 && !Rebuilt[E][1].empty()) {
                const double Alone = KvBenchMedian(Rebuilt[E][0]), Listed = KvBenchMedian(Rebuilt[E][1]);
                std::printf("    median rebuild after a kill with %s: %.3f s without monitors (reference), "
                            "%.3f s with %d listing: %.2fx; %d of %d lists answered within %d s, longest "
                            "wait %.3f s\n",
                            Bases[1].What().c_str(), Alone, Listed, Monitors,
                            Alone > 0 ? Listed / Alone : 0.0, Lists[E][1], Lists[E][0],
                            MonitorAnswerMs / 1000, Slowest[E]);
            }
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "start-listen: %s\n", E.what());
        return 1;
    }
    // Deleting the jobs' files takes long on a disk that discards freed
    // blocks at once: the figures come first.
    std::fflush(stdout);
    if (!Args.Has("keep"))
        fs::remove_all(Folder);
    return Status;
}

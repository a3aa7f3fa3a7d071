// lpd-receive [--jobs N] [--connections K] [--size BYTES] [--port P] [--base DIR] [--compare]
//
// Starts an engine (the listener, empty steps) on a fresh base folder, sends
// N jobs of BYTES bytes of data each over K parallel LPD connections on
// loopback (control file first, one job per connection, as rlpr does) and
// prints the rate of acknowledged jobs, the slowest job, the processor time
// a job (of this process: the listener and the senders), and then counts
// what landed: control files in the queue folders and records in the job
// database.
// Every job is on the disk (its files and receipt written and synced, with
// their folder) before its last acknowledgement, so the figures include the
// durable writes. With --compare the bare reference
// (bench/common/BareReference.h) then receives the same jobs over as many
// connections the naive way, syncing each file and then its folder before
// each file's acknowledgement, and the ratio of the two rates is printed; it
// listens on the port after the engine's (--port P: P + 1).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "engine/EngineTypes.h"
#include "engine/lpd/LpdSocket.h"
#include "engine/server/SrvObject.h"
#include "jobs/JobsDb.h"
#include "engine/SrvMsg.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvHostSink.h"
#include "platform/KvIgnore.h"
#include "platform/KvTcp.h"
#include "platform/KvUsage.h"
#include "tests/engine/IdleParts.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The steps take no job: what is measured is the listener alone.
const KvStepRegistration Conversion(StepIdConversion, KvIdleStep(StepIdConversion));
const KvStepRegistration Keep(StepIdKeep, KvIdleStep(StepIdKeep));
const KvStepRegistration Mail(StepIdMail, KvIdleStep(StepIdMail));

struct TCounts {
    std::atomic<int> Received{0};
    std::atomic<int> Failed{0};
};

void OnSend(void* Ctx, unsigned Msg, intptr_t, intptr_t L) {
    if (Msg != WM_ENGINE_LOG || !L)
        return;
    auto* Counts = static_cast<TCounts*>(Ctx);
    const auto* M = reinterpret_cast<const TSrvMsg*>(L);
    if (M->EventId == EV_LPD_JOB_RECEIVED)
        ++Counts->Received;
    else if (M->EventId == EV_LPD_JOB_FAILED)
        ++Counts->Failed;
    else if (M->Kind == SRVMSG_ENGINE)
        std::fprintf(stderr, "engine: %d %d %s\n", M->EventId, M->Code, M->Texts[0] ? M->Texts[0] : "");
}

struct TSent {
    int Lost = 0;
    double SlowestMs = 0;
};

// Sends Jobs jobs of Data over Connections parallel connections, one job a
// connection as rlpr does.
TSent SendJobs(int Port, int Jobs, int Connections, const std::string& Data) {
    std::atomic<int> Next{0};
    std::atomic<int> Lost{0};
    std::mutex Guard;
    double Slowest = 0;
    std::vector<std::thread> Senders;
    for (int K = 0; K < Connections; ++K) {
        Senders.emplace_back([&] {
            for (int I = Next++; I < Jobs; I = Next++) {
                const auto T0 = Clock::now();
                bool Ok = false;
                KvIgnoreFailure("a job that fails to go is counted as lost", [&] {
                    Ok = KvBenchSendLpdJob(Port, I, fmt::format("job{}.txt", I), Data, 30000, 60000);
                });
                const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
                if (!Ok)
                    ++Lost;
                std::lock_guard Lock(Guard);
                Slowest = std::max(Slowest, Ms);
            }
        });
    }
    for (auto& T : Senders)
        T.join();
    return {Lost.load(), Slowest};
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"jobs", "connections", "size", "port", "base"}, {"compare"},
                          "lpd-receive [--jobs N] [--connections K] [--size BYTES] [--port P] [--base DIR] "
                          "[--compare]");
    const int Jobs = Args.Int("jobs", 2000), Connections = Args.Int("connections", 50);
    const int Size = Args.Int("size", 20 * 1024);
    int Port = Args.Int("port", 0);
    std::string Base = Args.Text("base");
    const bool Compare = Args.Has("compare");
    if (Port == 0)
        Port = KvBenchFreePort();
    const bool OwnBase = Base.empty();
    if (OwnBase)
        Base = (fs::temp_directory_path() / fmt::format("lpd-receive-{}", ::getpid())).string();
    fs::remove_all(Base);
    fs::create_directories(Base);
    const KvBaseFolder Layout(Base);
    fs::create_directory_symlink(KORVEL_STAGE_RES_DEFAULT, Layout.Res());
    {
        std::FILE* F = std::fopen(Layout.SettingsFile().c_str(), "wb");
        const std::string Ini =
            fmt::format("[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT={}\r\nLOG=1\r\n", Port);
        std::fwrite(Ini.data(), 1, Ini.size(), F);
        std::fclose(F);
    }

    TCounts Counts;
    KvHostSink Sink;
    Sink.ctx = &Counts;
    Sink.send = OnSend;
    std::recursive_mutex Locks[HostLockCount];
    auto Engine = std::make_unique<TSrvObject>(Sink, Base, true);
    for (int I = 0; I < HostLockCount; ++I)
        Engine->UseLock(I, &Locks[I]);
    // Naming the listener's class links it in, as libServer.so links it.
    if (!dynamic_cast<TLpdSocket*>(Engine->Listener())) {
        std::fprintf(stderr, "lpd-receive: the engine has no LPD listener\n");
        return 1;
    }
    if (Engine->CannotRun() || Engine->Initialise(Layout.SettingsFile()) != TSrvResult::Done ||
        !Engine->PurgeJobs(0, 0) || Engine->BuildDataBase() != TSrvResult::Done ||
        Engine->Start(false) != TSrvResult::Done) {
        std::fprintf(stderr, "lpd-receive: the engine did not start on port %d\n", Port);
        return 1;
    }

    const std::string Data = [&] {
        std::string D(static_cast<size_t>(Size), ' ');
        for (int I = 0; I < Size; ++I)
            D[static_cast<size_t>(I)] = (I % 133 == 132) ? '\n' : static_cast<char>('A' + I % 26);
        return D;
    }();
    const auto Start = Clock::now();
    const double CpuStart = KvCpuSeconds();
    const TSent Sent = SendJobs(Port, Jobs, Connections, Data);
    const int Lost = Sent.Lost;
    const double Slowest = Sent.SlowestMs;
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();

    // Every acknowledged job must be described, stored and reported.
    for (int I = 0; I < 6000 && Counts.Received + Counts.Failed < Jobs - Lost; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double AllDone = std::chrono::duration<double>(Clock::now() - Start).count();
    const double Cpu = KvCpuSeconds() - CpuStart;
    while (!Engine->Stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Engine.reset();

    // A job a conversion step has already taken up counts wherever it went.
    int ConFiles = 0;
    for (const auto& E : fs::recursive_directory_iterator(Layout.Queue()))
        if (E.path().extension() == ".Con")
            ++ConFiles;
    const auto Records = TJobsDb::ReadAll(Layout.JobsDbFile(), Layout.JobsDbLockFile()).size();

    std::printf("lpd-receive: %d jobs of %d bytes over %d parallel connections\n", Jobs, Size, Connections);
    std::printf("  acknowledged:  %.1f jobs/s (%.2f s)\n", (Jobs - Lost) / Seconds, Seconds);
    std::printf("  described:     %.1f jobs/s (%.2f s until the last job message)\n",
                (Counts.Received + Counts.Failed) / AllDone, AllDone);
    std::printf("  slowest job:   %.1f ms\n", Slowest);
    std::printf("  cpu:           %.3f ms a job (this process: the listener and the senders)\n",
                1000 * Cpu / Jobs);
    std::printf("  not acknowledged: %d, reported failed: %d\n", Lost, Counts.Failed.load());
    std::printf("  received (110): %d, control files in the queues: %d, database records: %zu\n",
                Counts.Received.load(), ConFiles, Records);
    const bool NoneLost =
        Lost == 0 && Counts.Received == Jobs && ConFiles == Jobs && Records == static_cast<size_t>(Jobs);
    std::printf("  %s\n", NoneLost ? "no job lost" : "JOBS LOST");
    if (Compare) {
        const std::string Bare = Base + "/bare";
        fs::create_directories(Bare);
        const int BarePort = Args.Has("port") ? Port + 1 : KvBenchFreePort();
        TBareLpdServer Server(BarePort, Bare);
        const auto BareStart = Clock::now();
        const double BareCpuStart = KvCpuSeconds();
        const TSent BareSent = SendJobs(BarePort, Jobs, Connections, Data);
        const double BareSeconds = std::chrono::duration<double>(Clock::now() - BareStart).count();
        const double BareCpu = KvCpuSeconds() - BareCpuStart;
        std::printf("  bare reference: %.1f jobs/s acknowledged (%.2f s), slowest %.1f ms, %d not "
                    "acknowledged, cpu %.3f ms a job\n",
                    (Jobs - BareSent.Lost) / BareSeconds, BareSeconds, BareSent.SlowestMs, BareSent.Lost,
                    1000 * BareCpu / Jobs);
        std::printf("  ratio %.2f (Korvel time / bare time)\n", Seconds / BareSeconds);
    }
    if (OwnBase)
        fs::remove_all(Base);
    return NoneLost ? 0 : 1;
}

// lpd-receive [--jobs N] [--connections K] [--size BYTES] [--port P] [--base DIR]
//
// Starts an engine (the listener, empty steps) on a fresh base folder, sends
// N jobs of BYTES bytes of data each over K parallel LPD connections on
// loopback (control file first, one job per connection, as rlpr does) and
// prints the rate of acknowledged jobs, the slowest job, and then counts
// what landed: control files in the queue folders and records in the job
// database.
// Every file is on the disk (written, synced, with its folder) before its
// acknowledgement, so the figures include the durable writes.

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

#include "bench/common/BenchSupport.h"
#include "engine/EngineTypes.h"
#include "engine/lpd/LpdSocket.h"
#include "engine/server/SrvObject.h"
#include "jobs/JobsDb.h"
#include "engine/SrvMsg.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvHostSink.h"
#include "platform/KvTcp.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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
        std::fprintf(stderr, "engine: %d %d %s\n", M->EventId, M->Code,
                     M->Texts[0] ? M->Texts[0] : "");
}

}  // namespace

int main(int Argc, char** Argv) {
    int Jobs = 2000, Connections = 50, Size = 20 * 1024, Port = 0;
    std::string Base;
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string_view Arg = Argv[I];
        if (Arg == "--jobs")
            Jobs = std::stoi(Argv[I + 1]);
        else if (Arg == "--connections")
            Connections = std::stoi(Argv[I + 1]);
        else if (Arg == "--size")
            Size = std::stoi(Argv[I + 1]);
        else if (Arg == "--port")
            Port = std::stoi(Argv[I + 1]);
        else if (Arg == "--base")
            Base = Argv[I + 1];
    }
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
        const std::string Ini = fmt::format(
            "[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT={}\r\nLOG=1\r\n", Port);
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
    if (Engine->CannotRun() || Engine->Initialise(Layout.SettingsFile()) != 1 ||
        !Engine->PurgeJobs(0, 0) || Engine->BuildDataBase() != 1 || Engine->Start(false) != 1) {
        std::fprintf(stderr, "lpd-receive: the engine did not start on port %d\n", Port);
        return 1;
    }

    const std::string Data = [&] {
        std::string D(static_cast<size_t>(Size), ' ');
        for (int I = 0; I < Size; ++I)
            D[static_cast<size_t>(I)] = (I % 133 == 132) ? '\n' : static_cast<char>('A' + I % 26);
        return D;
    }();
    std::atomic<int> Next{0};
    std::atomic<int> Lost{0};
    std::mutex Guard;
    double Slowest = 0;
    const auto Start = Clock::now();
    std::vector<std::thread> Senders;
    for (int K = 0; K < Connections; ++K) {
        Senders.emplace_back([&] {
            for (int I = Next++; I < Jobs; I = Next++) {
                const auto T0 = Clock::now();
                bool Ok = false;
                try {
                    Ok = KvBenchSendLpdJob(Port, I, fmt::format("job{}.txt", I), Data, 30000, 60000);
                } catch (const KvError&) {
                }
                const double Ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
                if (!Ok)
                    ++Lost;
                std::lock_guard Lock(Guard);
                Slowest = std::max(Slowest, Ms);
            }
        });
    }
    for (auto& T : Senders)
        T.join();
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();

    // Every acknowledged job must be described, stored and reported.
    for (int I = 0; I < 6000 && Counts.Received + Counts.Failed < Jobs - Lost; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double AllDone = std::chrono::duration<double>(Clock::now() - Start).count();
    while (!Engine->Stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Engine.reset();

    // A job a conversion step has already taken up counts wherever it went.
    int ConFiles = 0;
    for (const auto& E : fs::recursive_directory_iterator(Layout.Queue()))
        if (E.path().extension() == ".Con")
            ++ConFiles;
    const auto Records =
        TJobsDb::ReadAll(Layout.JobsDbFile(), Layout.JobsDbLockFile()).size();

    std::printf("lpd-receive: %d jobs of %d bytes over %d parallel connections\n", Jobs, Size,
                Connections);
    std::printf("  acknowledged:  %.1f jobs/s (%.2f s)\n", (Jobs - Lost) / Seconds, Seconds);
    std::printf("  described:     %.1f jobs/s (%.2f s until the last job message)\n",
                (Counts.Received + Counts.Failed) / AllDone, AllDone);
    std::printf("  slowest job:   %.1f ms\n", Slowest);
    std::printf("  not acknowledged: %d, reported failed: %d\n", Lost.load(), Counts.Failed.load());
    std::printf("  received (110): %d, control files in the queues: %d, database records: %zu\n",
                Counts.Received.load(), ConFiles, Records);
    const bool NoneLost = Lost == 0 && Counts.Received == Jobs && ConFiles == Jobs &&
                          Records == static_cast<size_t>(Jobs);
    std::printf("  %s\n", NoneLost ? "no job lost" : "JOBS LOST");
    if (OwnBase)
        fs::remove_all(Base);
    return NoneLost ? 0 : 1;
}

// end-to-end: N reports of P pages (132 x 66 SCS) sent over LPD to a running
// korvel-enginehost, timed from the first job sent until the last one is
// converted and in its final folder; prints pages and jobs per second overall
// and the host's peak memory (ru_maxrss).
//
//   end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--port P]
//              [--compare] [--folder DIR] [--keep]
//
// Defaults: 100 jobs of 100 pages, 4 parallel senders, the delivered
// compression level 0, a free port, in a temporary base folder below $TMPDIR.
// The jobs go to a queue without a destination, so each ends in Queue/Final
// after its conversion (the host prints "117 0 <job>"). With --compare the
// bare reference (bench/common/BareReference.h) then receives the same jobs
// from the same senders, syncing each file before its acknowledgement, and
// converts each to PDF on one thread; its time is printed beside Korvel's.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"

extern char** environ;

namespace {

// Sends Jobs copies of Data from Senders threads; the number not acknowledged.
int SendAll(int Port, int Jobs, int Senders, const std::string& Data) {
    std::atomic<int> Next{0}, Failed{0};
    std::vector<std::thread> Threads;
    for (int S = 0; S < Senders; ++S)
        Threads.emplace_back([&] {
            for (int I = Next++; I < Jobs; I = Next++)
                try {
                    if (!KvBenchSendLpdJob(Port, I, fmt::format("report{}.scs", I), Data, 60000, 120000) &&
                        Failed++ == 0)
                        std::fprintf(stderr, "  first failure: job %d not acknowledged\n", I);
                } catch (const KvError& E) {
                    if (Failed++ == 0)
                        std::fprintf(stderr, "  first failure: job %d: %s\n", I, E.what());
                }
        });
    for (auto& T : Threads)
        T.join();
    return Failed;
}

// The business report of bench/scs2pdf without its column titles, led by
// the NUL a host sends.
std::string Report(int Pages, const TTransBytes& ToEbcdic) {
    TBenchReportRows Rows;
    std::string Out(1, '\0');
    for (int P = 1; P <= Pages; ++P)
        Out += Rows.Page(P, ToEbcdic, false);
    return Out;
}

int FreePort() {
    const int Port = KvBenchFreePort();
    if (Port < 0)
        throw KvError(ErrGeneral, "no free port below 9000");
    return Port;
}

std::string ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

size_t CountOf(const std::string& Text, const std::string& What) {
    size_t N = 0;
    for (size_t P = Text.find(What); P != std::string::npos; P = Text.find(What, P + 1))
        ++N;
    return N;
}

// The same jobs through the bare reference: its seconds until the last job
// is converted (0 when it did not finish).
double RunBare(const std::string& Folder, int Jobs, int Senders, int Compress, const TBenchCodePage& Cp,
               const std::string& Data) {
    const std::string Spool = Folder + "/bare";
    std::filesystem::create_directories(Spool);
    const int Port = FreePort();
    TBareLpdServer Server(Port, Spool, [&](const std::string& Path) {
        BareScsToPdf(Path, Path + ".pdf", Cp.ToAnsi, Compress);
    });
    const auto T0 = std::chrono::steady_clock::now();
    const int Failed = SendAll(Port, Jobs, Senders, Data);
    const double Received = KvBenchSeconds(T0);
    const bool Done = Server.WaitConverted(Jobs - Failed, 600);
    const double Total = KvBenchSeconds(T0);
    std::printf("  bare reference: acknowledged after %.2f s (%d failed), converted %d after %.2f s, "
                "%.1f jobs/s\n",
                Received, Failed, Server.Converted(), Total, Server.Converted() / Total);
    return Done && Failed == 0 ? Total : 0;
}

}  // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"jobs", "pages", "senders", "compress", "port", "folder"},
                          {"compare", "keep"},
                          "end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--port P] "
                          "[--compare] [--folder DIR] [--keep]");
    const int Jobs = Args.Int("jobs", 100), Pages = Args.Int("pages", 100);
    const int Senders = Args.Int("senders", 4), Compress = Args.Int("compress", 0);
    int Port = Args.Int("port", 0);
    std::string Folder = Args.Text("folder");
    const bool Keep = Args.Has("keep"), Compare = Args.Has("compare");
    try {
        if (Folder.empty()) {
            const char* Tmp = std::getenv("TMPDIR");
            Folder = fmt::format("{}/end-to-end.{}", Tmp && *Tmp ? Tmp : "/tmp",
                                 std::chrono::steady_clock::now().time_since_epoch().count());
        }
        const std::string Base = Folder + "/base";
        const KvBaseFolder Layout(Base);
        std::filesystem::create_directories(Layout.Markup());
        if (Port <= 0)
            Port = FreePort();
        {
            std::ofstream Ini(Layout.SettingsFile(), std::ios::binary);
            Ini << "[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT=" << Port << "\r\n";
            Ini << "[PDF]\r\nCOMPRESS=" << Compress << "\r\n";
        }
        const TBenchCodePage Cp = KvBenchCodePage37();
        const std::string Data = Report(Pages, Cp.ToEbcdic);

        const std::string Program = std::string(KORVEL_STAGE_BIN_DEFAULT) + "/korvel-enginehost";
        const std::string OutPath = Folder + "/host.txt";
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> HostArgs{const_cast<char*>(Program.c_str()), const_cast<char*>("--base"),
                                    const_cast<char*>(Base.c_str()), const_cast<char*>("--service"),
                                    nullptr};
        pid_t Pid = -1;
        if (::posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, HostArgs.data(), environ) != 0)
            throw KvError(ErrGeneral, "cannot start " + Program);
        posix_spawn_file_actions_destroy(&Actions);
        for (int I = 0; I < 400 && ReadAll(OutPath).find("ready\n") == std::string::npos; ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));

        const auto T0 = std::chrono::steady_clock::now();
        const int Failed = SendAll(Port, Jobs, Senders, Data);
        const double Received = KvBenchSeconds(T0);
        const size_t DoneWhenReceived = CountOf(ReadAll(OutPath), "\n117 0 LP");
        size_t Done = 0, Errors = 0;
        while (KvBenchSeconds(T0) < 600) {
            const std::string Out = ReadAll(OutPath);
            Done = CountOf(Out, "\n117 0 LP");
            Errors = CountOf(Out, "\n114 ");
            if (Done + Errors >= size_t(Jobs - Failed))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double Total = KvBenchSeconds(T0);

        ::kill(Pid, SIGTERM);
        int Status = 0;
        struct rusage Usage {};
        ::wait4(Pid, &Status, 0, &Usage);
        const double TotalPages = double(Done) * Pages;
        std::printf("jobs %d x %d pages  senders %d  compress %d\n", Jobs, Pages, Senders, Compress);
        std::printf("  sent and acknowledged after %.2f s (%d failed)\n", Received, Failed);
        std::printf("  converted %zu, failed %zu; last in its final folder after %.2f s\n", Done,
                    Errors, Total);
        std::printf("  %.0f pages/s overall, %.1f jobs/s\n", TotalPages / Total, double(Done) / Total);
        if (Done > DoneWhenReceived && Total > Received)
            std::printf("  after the last acknowledgement: %zu jobs converted in %.2f s, %.1f jobs/s\n",
                        Done - DoneWhenReceived, Total - Received,
                        double(Done - DoneWhenReceived) / (Total - Received));
        std::printf("  host cpu user %.2f s system %.2f s\n",
                    double(Usage.ru_utime.tv_sec) + Usage.ru_utime.tv_usec / 1e6,
                    double(Usage.ru_stime.tv_sec) + Usage.ru_stime.tv_usec / 1e6);
        std::printf("  host peak memory %.1f MB (ru_maxrss)\n", double(Usage.ru_maxrss) / 1024.0);
        if (Compare) {
            if (const double Bare = RunBare(Folder, Jobs, Senders, Compress, Cp, Data); Bare > 0)
                std::printf("  ratio %.2f (Korvel time / bare time)\n", Total / Bare);
        }
        if (!Keep)
            std::filesystem::remove_all(Folder);
        return Done == size_t(Jobs) ? 0 : 1;
    } catch (const std::exception& Ex) {
        std::fprintf(stderr, "end-to-end: %s\n", Ex.what());
        return 1;
    }
}

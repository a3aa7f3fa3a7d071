// end-to-end: N reports of P pages (132 x 66 SCS) sent over LPD to a running
// korvel-enginehost, timed from the first job sent until the last one is
// converted and in its final folder; prints pages and jobs per second overall,
// the host's CPU time a job and the host's own peak memory (its VmHWM, read
// before it ends: the benchmark's memory is not counted).
//
//   end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--port P]
//              [--compare] [--syscalls] [--bin DIR] [--folder DIR] [--keep]
//              [--kept] [--document NAME]
//
// Defaults: 100 jobs of 100 pages, 4 parallel senders, the delivered
// compression level 0, a free port, in a temporary base folder below $TMPDIR.
// The jobs go to a queue without a destination, so each ends in Queue/Final
// after its conversion (the host prints "117 0 <job>"). --bin takes the host
// from another build's bin folder (to run an older build alternately with
// this one). --kept keeps every job in Keep/Bench, so each also passes the
// keep step (done at "120 0 <job>"); --document NAME keeps them all as the
// document NAME, so each keep also numbers the earlier generations. --syscalls counts the host's system calls
// (under perf stat) and prints them a job.
//
// With --compare two references follow in the same run, in the same folder:
// - the same-operations floor (BareJobFloor of bench/common/BareReference.h):
//   the file operations of as many durable jobs, with the data and document
//   sizes of this run, from as many threads as there were senders, with no
//   network and no conversion; Korvel's jobs per second are printed as a share
//   of its jobs per second, beside the CPU time the floor took a job (what
//   the file operations alone cost this machine);
// - the bare reference, which receives the same jobs from the same senders,
//   syncing each file before its acknowledgement, and converts each to PDF on
//   one thread; it listens on the port after Korvel's (--port P: P + 1).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "platform/KvUsage.h"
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
double RunBare(const std::string& Folder, int Port, int Jobs, int Senders, int Compress,
               const TBenchCodePage& Cp, const std::string& Data) {
    const std::string Spool = Folder + "/bare";
    std::filesystem::create_directories(Spool);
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

// The user and system CPU seconds of process Pid so far (/proc/<Pid>/stat).
std::pair<double, double> CpuSeconds(pid_t Pid) {
    const std::string Stat = ReadAll(fmt::format("/proc/{}/stat", Pid));
    std::istringstream In(Stat.substr(Stat.rfind(')') + 2));
    std::string Field;
    double User = 0, System = 0;
    for (int I = 3; I <= 15 && In >> Field; ++I) {
        if (I == 14)
            User = std::atof(Field.c_str());
        else if (I == 15)
            System = std::atof(Field.c_str());
    }
    const double Tick = double(::sysconf(_SC_CLK_TCK));
    return {User / Tick, System / Tick};
}

// The first child of process Pid (-1 while it has none).
pid_t ChildOf(pid_t Pid) {
    const std::string Children = ReadAll(fmt::format("/proc/{}/task/{}/children", Pid, Pid));
    return Children.empty() ? -1 : pid_t(std::atoi(Children.c_str()));
}

// The size of one file of Folder with extension Ext (0 when there is none).
size_t SizeOfOne(const std::string& Folder, const std::string& Ext) {
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
        if (Entry.path().extension() == Ext)
            return size_t(Entry.file_size());
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv,
                          {"jobs", "pages", "senders", "compress", "port", "bin", "folder", "document"},
                          {"compare", "syscalls", "keep", "kept"},
                          "end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--port P] "
                          "[--compare] [--syscalls] [--bin DIR] [--folder DIR] [--keep] [--kept] "
                          "[--document NAME]");
    const int Jobs = Args.Int("jobs", 100), Pages = Args.Int("pages", 100);
    const int Senders = Args.Int("senders", 4), Compress = Args.Int("compress", 0);
    int Port = Args.Int("port", 0);
    std::string Folder = Args.Text("folder");
    const bool Keep = Args.Has("keep"), Compare = Args.Has("compare"), Syscalls = Args.Has("syscalls");
    const std::string Document = Args.Text("document");
    const bool Kept = Args.Has("kept") || !Document.empty();
    // A job is done when it reaches its final folder: after its conversion,
    // or after its keep step.
    const std::string DoneLine = Kept ? "\n120 0 LP" : "\n117 0 LP";
    const std::string Bin = Args.Text("bin", KORVEL_STAGE_BIN_DEFAULT);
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
            Ini << "[SMTP]\r\nSERVER=mail.example.com\r\n";
            if (Kept)
                Ini << "DEFAULTADDRESS=*KEEP*Bench\r\n";
            Ini << "[LPD]\r\nPORT=" << Port << "\r\n";
            Ini << "[PDF]\r\nCOMPRESS=" << Compress << "\r\n";
            if (!Document.empty())
                Ini << "SPECIALNAME=" << Document << "\r\n";
        }
        const TBenchCodePage Cp = KvBenchCodePage37();
        const std::string Data = Report(Pages, Cp.ToEbcdic);

        const std::string Program = Bin + "/korvel-enginehost";
        const std::string CallsPath = Folder + "/calls.txt";
        const std::string OutPath = Folder + "/host.txt";
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> Line{Program, "--base", Base, "--service"};
        if (Syscalls)
            Line.insert(Line.begin(),
                        {"perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-o", CallsPath, "--"});
        std::vector<char*> HostArgs;
        for (std::string& Arg : Line)
            HostArgs.push_back(Arg.data());
        HostArgs.push_back(nullptr);
        pid_t Pid = -1;
        if (::posix_spawnp(&Pid, HostArgs[0], &Actions, nullptr, HostArgs.data(), environ) != 0)
            throw KvError(ErrGeneral, "cannot start " + Line.front());
        posix_spawn_file_actions_destroy(&Actions);
        for (int I = 0; I < 400 && ReadAll(OutPath).find("ready\n") == std::string::npos; ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));

        const auto T0 = std::chrono::steady_clock::now();
        const int Failed = SendAll(Port, Jobs, Senders, Data);
        const double Received = KvBenchSeconds(T0);
        const size_t DoneWhenReceived = CountOf(ReadAll(OutPath), DoneLine);
        size_t Done = 0, Errors = 0;
        while (KvBenchSeconds(T0) < 600) {
            const std::string Out = ReadAll(OutPath);
            Done = CountOf(Out, DoneLine);
            Errors = CountOf(Out, "\n114 ") + (Kept ? CountOf(Out, "\n120 ") - Done : 0);
            if (Done + Errors >= size_t(Jobs - Failed))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double Total = KvBenchSeconds(T0);

        // The host's own figures, read while it still runs (under perf, the
        // host is perf's child).
        const pid_t Host = Syscalls ? ChildOf(Pid) : Pid;
        const double PeakKb = static_cast<double>(std::max<int64_t>(KvPeakMemoryKbOf(Host), 0));
        const auto [User, System] = CpuSeconds(Host);
        const size_t PdfSize = SizeOfOne(Layout.QueueFinal(), ".pdf");
        ::kill(Host, SIGTERM);
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        const double TotalPages = double(Done) * Pages;
        std::printf("jobs %d x %d pages  senders %d  compress %d%s%s\n", Jobs, Pages, Senders, Compress,
                    Kept ? "  kept" : "", Document.empty() ? "" : ("  as " + Document).c_str());
        std::printf("  sent and acknowledged after %.2f s (%d failed)\n", Received, Failed);
        std::printf("  converted %zu, failed %zu; last in its final folder after %.2f s\n", Done, Errors,
                    Total);
        std::printf("  %.0f pages/s overall, %.1f jobs/s\n", TotalPages / Total, double(Done) / Total);
        if (Done > DoneWhenReceived && Total > Received)
            std::printf("  after the last acknowledgement: %zu jobs converted in %.2f s, %.1f jobs/s\n",
                        Done - DoneWhenReceived, Total - Received,
                        double(Done - DoneWhenReceived) / (Total - Received));
        std::printf("  host cpu user %.2f s system %.2f s, %.3f ms a job\n", User, System,
                    Done > 0 ? (User + System) * 1000 / double(Done) : 0.0);
        if (Syscalls) {
            const std::string Calls = ReadAll(CallsPath);
            // The line "<count>,,raw_syscalls:sys_enter,...".
            const size_t At = Calls.rfind('\n', Calls.find("raw_syscalls"));
            const double Count = std::atof(Calls.c_str() + (At == std::string::npos ? 0 : At + 1));
            std::printf("  host system calls %.0f, %.1f a job\n", Count,
                        Done > 0 ? Count / double(Done) : 0.0);
        }
        std::printf("  host peak memory %.1f MB (VmHWM)\n", PeakKb / 1024.0);
        if (Compare) {
            TBareJobSizes Sizes;
            Sizes.Data = Data.size();
            Sizes.Pdf = PdfSize;
            // The floor runs on this process's threads, and only it while it
            // runs: this process's CPU time across it is the floor's.
            const auto [UserBefore, SystemBefore] = CpuSeconds(::getpid());
            const double Floor = BareJobFloor(Folder + "/floor", Jobs, Senders, Sizes);
            const auto [UserAfter, SystemAfter] = CpuSeconds(::getpid());
            const double FloorCpu = (UserAfter - UserBefore) + (SystemAfter - SystemBefore);
            std::printf(
                "  same-operations floor: %d jobs' file operations from %d threads in %.2f s, %.1f jobs/s, "
                "cpu %.3f ms a job; Korvel at %.2fx of it\n",
                Jobs, Senders, Floor, Jobs / Floor, FloorCpu * 1000 / Jobs,
                (double(Done) / Total) / (Jobs / Floor));
            if (const double Bare = RunBare(Folder, Args.Has("port") ? Port + 1 : FreePort(), Jobs, Senders,
                                            Compress, Cp, Data);
                Bare > 0)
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

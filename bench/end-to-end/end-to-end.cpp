// end-to-end: N reports of P pages (132 x 66 SCS) sent over LPD to a running
// korvel-enginehost, timed from the first job sent until the last one is
// converted and in its final folder; prints pages and jobs per second overall,
// the host's CPU time a job and the host's own peak memory (its VmHWM, read
// before it ends: the benchmark's memory is not counted).
//
//   end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--port P]
//              [--compare] [--syscalls] [--script] [--markup] [--kept]
//              [--document NAME [--generations G] [--rename-latest]]
//              [--others N [--others-prefix TEXT]]
//              [--against DIR [--rounds R]] [--bin DIR] [--folder DIR] [--keep]
//
// Defaults: 100 jobs of 100 pages, 4 parallel senders, the delivered
// compression level 0, a free port, in a temporary base folder below $TMPDIR.
// The jobs go to a queue without a destination, so each ends in Queue/Final
// after its conversion (the host prints "117 0 <job>"). --bin takes the host
// from another build's bin folder (to run an older build alternately with
// this one). --syscalls counts the host's system calls (under perf stat) and
// prints them a job. --script puts a seven-line job script in place, which
// every job runs. --markup gives every job a markup (the settings' [OTHER]
// AUTOMARK) and the base a job script (one that leaves the jobs as they are,
// unless --script), so that each job also reads its markup and asks whether
// its script changed, as a job of a site with markups and a script does.
// --kept keeps every job in Keep/Bench, so each also passes the keep step
// (done at "120 0 <job>"); --document NAME keeps them all as the document
// NAME, so each keep also numbers the earlier generations (N jobs: N - 1
// of them at the last; shifted, as the delivered RENAMELATEST=0 does, or
// with --rename-latest numbered from the newest); --generations G puts G
// generations of the document in Keep/Bench before the host starts, each
// marked as kept by an earlier job of the base (a mark every build since
// marks reads as the document's of this base). --others N puts N other files in Keep/Bench before
// the host starts (named TEXT, default "Other", and a number: with the
// document's name as TEXT they look like its generations but carry no
// mark, as an archive restored without its attributes), so each keep works
// in a folder of that many files.
//
// --against DIR runs the host of another build's bin folder and this one's
// alternately, R rounds (default 5), each on a base folder of its own, and
// prints the median host CPU time a job of each and their ratio, and the
// median of the rounds' own ratios: what a change costs every job, side by
// side on one machine.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "jobs/JdescKeep.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "platform/KvStoreFolder.h"
#include "platform/KvUsage.h"
#include "platform/KvXattr.h"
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

// The job script of --script: seven lines that every job runs, as a site's
// script that names and titles its documents.
constexpr const char* BenchScript = "function Event.OnBeginConvert(page, message, job)\n"
                                    "  message.doctitle = \"Report for \" .. job.user\n"
                                    "  message.docname = job.spooledfile .. \"_\" .. job.jobpdf\n"
                                    "  print(\"converted for \" .. job.user)\n"
                                    "end\n"
                                    "function Event.OnEndConvert(page, message, job)\n"
                                    "end\n";

struct TRunSpec {
    int Jobs = 100;
    int Pages = 100;
    int Senders = 4;
    int Compress = 0;
    int Port = 0;
    bool Script = false;
    bool Markup = false;
    bool Kept = false;
    std::string Document;
    int Generations = 0;
    bool RenameLatest = false;
    int Others = 0;
    std::string OthersPrefix = "Other";
    bool Syscalls = false;
};

// What one run of a host measured.
struct TRunFigures {
    int Failed = 0;
    double Received = 0;
    double Total = 0;
    size_t Done = 0;
    size_t Errors = 0;
    size_t DoneWhenReceived = 0;
    double User = 0;
    double System = 0;
    double Calls = -1;
    double PeakKb = 0;
    size_t PdfSize = 0;
    double CpuMsAJob() const { return Done > 0 ? (User + System) * 1000 / double(Done) : 0.0; }
};

// Runs the korvel-enginehost of Bin on a new base folder below Folder and
// sends it the jobs of Spec.
TRunFigures RunHost(const std::string& Bin, const std::string& Folder, const TRunSpec& Spec,
                    const std::string& Data) {
    const std::string Base = Folder + "/base";
    const KvBaseFolder Layout(Base);
    std::filesystem::create_directories(Layout.Markup());
    {
        std::ofstream Ini(Layout.SettingsFile(), std::ios::binary);
        Ini << "[SMTP]\r\nSERVER=mail.example.com\r\n";
        if (Spec.Kept)
            Ini << "DEFAULTADDRESS=*KEEP*Bench\r\n";
        Ini << "[LPD]\r\nPORT=" << Spec.Port << "\r\n";
        Ini << "[PDF]\r\nCOMPRESS=" << Spec.Compress << "\r\n";
        if (!Spec.Document.empty())
            Ini << "SPECIALNAME=" << Spec.Document << "\r\n";
        if (Spec.RenameLatest)
            Ini << "[KEEP]\r\nRENAMELATEST=1\r\n";
        if (Spec.Markup)
            Ini << "[OTHER]\r\nAUTOMARK=BENCH\r\n";
    }
    if (Spec.Markup)
        std::ofstream(Layout.MarkupFile("BENCH"), std::ios::binary) << "[PDF]\r\nTITLE=Bench report\r\n";
    if (Spec.Generations > 0) {
        const std::string Kept = Layout.Keep() + "/Bench";
        std::filesystem::create_directories(Kept);
        for (int G = 0; G < Spec.Generations; ++G) {
            const std::string Name =
                fmt::format("{}/{}{}.pdf", Kept, Spec.Document, G == 0 ? std::string() : std::to_string(G));
            std::ofstream(Name, std::ios::binary) << "%PDF-1.4\n";
            static_cast<void>(KvSetUserAttribute(
                Name, KvKeptMark, TStorePlaces::BaseIdentity(Layout) + "/LP000000/" + Spec.Document));
        }
    }
    if (Spec.Others > 0) {
        const std::string Kept = Layout.Keep() + "/Bench";
        std::filesystem::create_directories(Kept);
        for (int I = 1; I <= Spec.Others; ++I)
            std::ofstream(fmt::format("{}/{}{}.pdf", Kept, Spec.OthersPrefix, I), std::ios::binary)
                << "%PDF-1.4\n";
    }
    if (Spec.Script)
        std::ofstream(Layout.JobScriptFile(), std::ios::binary) << BenchScript;
    else if (Spec.Markup)
        std::ofstream(Layout.JobScriptFile(), std::ios::binary)
            << "function Event.OnBeginConvert(page, message, job)\nend\n";

    const std::string Program = Bin + "/korvel-enginehost";
    const std::string CallsPath = Folder + "/calls.txt";
    const std::string OutPath = Folder + "/host.txt";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> Line{Program, "--base", Base, "--service"};
    if (Spec.Syscalls)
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

    // A job is done when it reaches its final folder: after its conversion,
    // or after its keep step.
    const std::string DoneLine = Spec.Kept ? "\n120 0 LP" : "\n117 0 LP";
    TRunFigures R;
    const auto T0 = std::chrono::steady_clock::now();
    R.Failed = SendAll(Spec.Port, Spec.Jobs, Spec.Senders, Data);
    R.Received = KvBenchSeconds(T0);
    R.DoneWhenReceived = CountOf(ReadAll(OutPath), DoneLine);
    while (KvBenchSeconds(T0) < 600) {
        const std::string Out = ReadAll(OutPath);
        R.Done = CountOf(Out, DoneLine);
        R.Errors = CountOf(Out, "\n114 ") + (Spec.Kept ? CountOf(Out, "\n120 ") - R.Done : 0);
        if (R.Done + R.Errors >= size_t(Spec.Jobs - R.Failed))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    R.Total = KvBenchSeconds(T0);

    // The host's own figures, read while it still runs (under perf, the
    // host is perf's child).
    const pid_t Host = Spec.Syscalls ? ChildOf(Pid) : Pid;
    R.PeakKb = static_cast<double>(std::max<int64_t>(KvPeakMemoryKbOf(Host), 0));
    std::tie(R.User, R.System) = CpuSeconds(Host);
    R.PdfSize = SizeOfOne(Layout.QueueFinal(), ".pdf");
    ::kill(Host, SIGTERM);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    if (Spec.Syscalls) {
        const std::string Calls = ReadAll(CallsPath);
        // The line "<count>,,raw_syscalls:sys_enter,...".
        const size_t At = Calls.rfind('\n', Calls.find("raw_syscalls"));
        R.Calls = std::atof(Calls.c_str() + (At == std::string::npos ? 0 : At + 1));
    }
    return R;
}

// Runs this build's host and the host of Against one after the other,
// Rounds times, and prints each run's host CPU time a job and the ratio of
// the medians (this build / the other).
void RunAgainst(const std::string& Bin, const std::string& Against, const std::string& Folder, int Rounds,
                const TRunSpec& Spec, const std::string& Data) {
    std::vector<double> Ours, Theirs, OursCalls, TheirsCalls, OursRate, TheirsRate;
    for (int Round = 0; Round < Rounds; ++Round)
        for (const bool Other : {false, true}) {
            const std::string RunFolder = fmt::format("{}/round{}{}", Folder, Round, Other ? "b" : "a");
            TRunSpec Run = Spec;
            Run.Port = FreePort();
            const TRunFigures R = RunHost(Other ? Against : Bin, RunFolder, Run, Data);
            std::filesystem::remove_all(RunFolder);
            std::printf("  round %d %-5s converted %zu of %d, %.1f jobs/s, host cpu %.3f ms a job", Round,
                        Other ? "other" : "this", R.Done, Spec.Jobs, double(R.Done) / R.Total, R.CpuMsAJob());
            if (R.Calls >= 0)
                std::printf(", %.1f system calls a job", R.Done > 0 ? R.Calls / double(R.Done) : 0.0);
            std::printf("\n");
            (Other ? Theirs : Ours).push_back(R.CpuMsAJob());
            (Other ? TheirsRate : OursRate).push_back(double(R.Done) / R.Total);
            if (R.Calls >= 0 && R.Done > 0)
                (Other ? TheirsCalls : OursCalls).push_back(R.Calls / double(R.Done));
        }
    const double Mine = KvBenchMedian(Ours), Other = KvBenchMedian(Theirs);
    std::printf("  median host cpu a job: this %.3f ms, other %.3f ms, ratio %.3f\n", Mine, Other,
                Other > 0 ? Mine / Other : 0.0);
    // Each round's two runs share the machine's load of that moment: the
    // median of their ratios is what a busy machine blurs least.
    std::vector<double> Ratios;
    for (size_t I = 0; I < std::min(Ours.size(), Theirs.size()); ++I)
        if (Theirs[I] > 0)
            Ratios.push_back(Ours[I] / Theirs[I]);
    if (!Ratios.empty())
        std::printf("  median of the rounds' ratios (this / other): %.3f\n", KvBenchMedian(Ratios));
    std::printf("  median jobs/s: this %.1f, other %.1f\n", KvBenchMedian(OursRate),
                KvBenchMedian(TheirsRate));
    if (!OursCalls.empty() && !TheirsCalls.empty())
        std::printf("  median system calls a job: this %.1f, other %.1f\n", KvBenchMedian(OursCalls),
                    KvBenchMedian(TheirsCalls));
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv,
                          {"jobs", "pages", "senders", "compress", "port", "bin", "folder", "document",
                           "against", "rounds", "others", "others-prefix", "generations"},
                          {"compare", "syscalls", "keep", "script", "markup", "kept", "rename-latest"},
                          "end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--port P] "
                          "[--compare] [--syscalls] [--script] [--markup] [--kept] "
                          "[--document NAME [--generations G] [--rename-latest]] [--others N "
                          "[--others-prefix TEXT]] [--against DIR [--rounds R]] [--bin DIR] "
                          "[--folder DIR] [--keep]");
    TRunSpec Spec;
    Spec.Jobs = Args.Int("jobs", 100);
    Spec.Pages = Args.Int("pages", 100);
    Spec.Senders = Args.Int("senders", 4);
    Spec.Compress = Args.Int("compress", 0);
    Spec.Port = Args.Int("port", 0);
    Spec.Script = Args.Has("script");
    Spec.Markup = Args.Has("markup");
    Spec.Document = Args.Text("document");
    Spec.Generations = Spec.Document.empty() ? 0 : Args.Int("generations", 0);
    Spec.RenameLatest = Args.Has("rename-latest");
    Spec.Others = Args.Int("others", 0);
    Spec.OthersPrefix = Args.Text("others-prefix", "Other");
    Spec.Kept = Args.Has("kept") || !Spec.Document.empty() || Spec.Others > 0;
    Spec.Syscalls = Args.Has("syscalls");
    std::string Folder = Args.Text("folder");
    const bool Keep = Args.Has("keep"), Compare = Args.Has("compare");
    const std::string Bin = Args.Text("bin", KORVEL_STAGE_BIN_DEFAULT);
    const std::string Against = Args.Text("against");
    try {
        if (Folder.empty())
            Folder = KvBenchScratchFolder("end-to-end");
        const TBenchCodePage Cp = KvBenchCodePage37();
        const std::string Data = Report(Spec.Pages, Cp.ToEbcdic);
        std::printf("jobs %d x %d pages  senders %d  compress %d%s\n", Spec.Jobs, Spec.Pages, Spec.Senders,
                    Spec.Compress, Spec.Script ? "  a job script on every job" : "");
        if (!Against.empty()) {
            RunAgainst(Bin, Against, Folder, Args.Int("rounds", 5), Spec, Data);
            if (!Keep)
                std::filesystem::remove_all(Folder);
            return 0;
        }
        if (Spec.Port <= 0)
            Spec.Port = FreePort();
        const TRunFigures R = RunHost(Bin, Folder, Spec, Data);
        const double TotalPages = double(R.Done) * Spec.Pages;
        std::printf("  sent and acknowledged after %.2f s (%d failed)\n", R.Received, R.Failed);
        std::printf("  converted %zu, failed %zu; last in its final folder after %.2f s\n", R.Done, R.Errors,
                    R.Total);
        std::printf("  %.0f pages/s overall, %.1f jobs/s\n", TotalPages / R.Total, double(R.Done) / R.Total);
        if (R.Done > R.DoneWhenReceived && R.Total > R.Received)
            std::printf("  after the last acknowledgement: %zu jobs converted in %.2f s, %.1f jobs/s\n",
                        R.Done - R.DoneWhenReceived, R.Total - R.Received,
                        double(R.Done - R.DoneWhenReceived) / (R.Total - R.Received));
        std::printf("  host cpu user %.2f s system %.2f s, %.3f ms a job\n", R.User, R.System, R.CpuMsAJob());
        if (R.Calls >= 0)
            std::printf("  host system calls %.0f, %.1f a job\n", R.Calls,
                        R.Done > 0 ? R.Calls / double(R.Done) : 0.0);
        std::printf("  host peak memory %.1f MB (VmHWM)\n", R.PeakKb / 1024.0);
        if (Compare) {
            TBareJobSizes Sizes;
            Sizes.Data = Data.size();
            Sizes.Pdf = R.PdfSize;
            // The floor runs on this process's threads, and only it while it
            // runs: this process's CPU time across it is the floor's.
            const auto [UserBefore, SystemBefore] = CpuSeconds(::getpid());
            const double Floor = BareJobFloor(Folder + "/floor", Spec.Jobs, Spec.Senders, Sizes);
            const auto [UserAfter, SystemAfter] = CpuSeconds(::getpid());
            const double FloorCpu = (UserAfter - UserBefore) + (SystemAfter - SystemBefore);
            std::printf(
                "  same-operations floor: %d jobs' file operations from %d threads in %.2f s, %.1f jobs/s, "
                "cpu %.3f ms a job; Korvel at %.2fx of it\n",
                Spec.Jobs, Spec.Senders, Floor, Spec.Jobs / Floor, FloorCpu * 1000 / Spec.Jobs,
                (double(R.Done) / R.Total) / (Spec.Jobs / Floor));
            if (const double Bare = RunBare(Folder, Args.Has("port") ? Spec.Port + 1 : FreePort(), Spec.Jobs,
                                            Spec.Senders, Spec.Compress, Cp, Data);
                Bare > 0)
                std::printf("  ratio %.2f (Korvel time / bare time)\n", R.Total / Bare);
        }
        if (!Keep)
            std::filesystem::remove_all(Folder);
        return R.Done == size_t(Spec.Jobs) ? 0 : 1;
    } catch (const std::exception& Ex) {
        std::fprintf(stderr, "end-to-end: %s\n", Ex.what());
        return 1;
    }
}

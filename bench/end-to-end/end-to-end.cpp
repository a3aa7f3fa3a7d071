// end-to-end: N reports of P pages (132 x 66 SCS) sent over LPD to a running
// korvel-enginehost, timed from the first job sent until the last one is
// converted and in its final folder; prints pages per second overall and the
// host's peak memory (ru_maxrss).
//
//   end-to-end [--jobs N] [--pages P] [--senders K] [--compress N] [--folder DIR] [--keep]
//
// Defaults: 100 jobs of 100 pages, 4 parallel senders, the delivered
// compression level 0, in a temporary base folder below $TMPDIR. The jobs go
// to a queue without a destination, so each ends in Queue/Final after its
// conversion (the host prints "117 0 <job>").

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

#include "bench/common/BenchSupport.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvCharset.h"
#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"

extern char** environ;

namespace {

constexpr int Columns = TBenchReportRows::Columns;
constexpr int Lines = TBenchReportRows::Lines;

std::array<unsigned char, 256> EbcdicTable() {
    std::array<unsigned char, 256> ToEbcdic{};
    auto Conv = KvConvertEachByte("IBM037", "CP1252");
    if (!Conv)
        throw KvError(ErrGeneral, "IBM037 converter missing");
    for (int C = 0x40; C < 256; ++C) {
        const std::string& S = (*Conv)[C];
        if (S.size() == 1)
            ToEbcdic[static_cast<unsigned char>(S[0])] = static_cast<unsigned char>(C);
    }
    return ToEbcdic;
}

// The business report of bench/scs2pdf without its column titles, led by
// the NUL a host sends.
std::string Report(int Pages, const std::array<unsigned char, 256>& ToEbcdic) {
    TBenchReportRows Rows;
    std::string Out(1, '\0'), Line;
    for (int P = 1; P <= Pages; ++P) {
        if (P > 1)
            Out.push_back('\x0C');
        for (int L = 1; L <= Lines; ++L) {
            if (L == 1)
                Line = Rows.Header(P);
            else if (L == 2 || L == Lines - 1)
                Line.clear();
            else if (L == Lines)
                Line = Rows.Footer();
            else
                Line = Rows.Detail();
            if (Line.size() > size_t(Columns))
                Line.resize(Columns);
            for (char C : Line)
                Out.push_back(char(ToEbcdic[static_cast<unsigned char>(C)]));
            if (L < Lines)
                Out.push_back('\x15');
        }
    }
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

}  // namespace

int main(int Argc, char** Argv) {
    int Jobs = 100, Pages = 100, Senders = 4, Compress = 0;
    std::string Folder;
    bool Keep = false;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        auto Next = [&]() -> std::string {
            if (I + 1 >= Argc) {
                std::fprintf(stderr, "%s needs a value\n", A.c_str());
                std::exit(2);
            }
            return Argv[++I];
        };
        if (A == "--jobs")
            Jobs = KvParseInt(Next()).value_or(Jobs);
        else if (A == "--pages")
            Pages = KvParseInt(Next()).value_or(Pages);
        else if (A == "--senders")
            Senders = KvParseInt(Next()).value_or(Senders);
        else if (A == "--compress")
            Compress = KvParseInt(Next()).value_or(Compress);
        else if (A == "--folder")
            Folder = Next();
        else if (A == "--keep")
            Keep = true;
        else {
            std::fprintf(stderr, "usage: end-to-end [--jobs N] [--pages P] [--senders K] "
                                 "[--compress N] [--folder DIR] [--keep]\n");
            return 2;
        }
    }
    try {
        if (Folder.empty()) {
            const char* Tmp = std::getenv("TMPDIR");
            Folder = fmt::format("{}/end-to-end.{}", Tmp && *Tmp ? Tmp : "/tmp",
                                 std::chrono::steady_clock::now().time_since_epoch().count());
        }
        const std::string Base = Folder + "/base";
        const KvBaseFolder Layout(Base);
        std::filesystem::create_directories(Layout.Markup());
        const int Port = FreePort();
        {
            std::ofstream Ini(Layout.SettingsFile(), std::ios::binary);
            Ini << "[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT=" << Port << "\r\n";
            Ini << "[PDF]\r\nCOMPRESS=" << Compress << "\r\n";
        }
        const std::string Data = Report(Pages, EbcdicTable());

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
        std::atomic<int> Next{0}, Failed{0};
        std::atomic<double> LastSent{0};
        std::vector<std::thread> Threads;
        for (int S = 0; S < Senders; ++S)
            Threads.emplace_back([&] {
                for (int I = Next++; I < Jobs; I = Next++)
                    if (!KvBenchSendLpdJob(Port, I, fmt::format("report{}.scs", I), Data, 60000, 120000))
                        ++Failed;
                LastSent = std::max(LastSent.load(), KvBenchSeconds(T0));
            });
        for (auto& T : Threads)
            T.join();
        const double Received = KvBenchSeconds(T0);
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
        std::printf("  sent and acknowledged after %.2f s (%d failed)\n", Received, Failed.load());
        std::printf("  converted %zu, failed %zu; last in its final folder after %.2f s\n", Done,
                    Errors, Total);
        std::printf("  %.0f pages/s overall, %.1f jobs/s\n", TotalPages / Total, double(Done) / Total);
        std::printf("  host cpu user %.2f s system %.2f s\n",
                    double(Usage.ru_utime.tv_sec) + Usage.ru_utime.tv_usec / 1e6,
                    double(Usage.ru_stime.tv_sec) + Usage.ru_stime.tv_usec / 1e6);
        std::printf("  host peak memory %.1f MB (ru_maxrss)\n", double(Usage.ru_maxrss) / 1024.0);
        if (!Keep)
            std::filesystem::remove_all(Folder);
        return Done == size_t(Jobs) ? 0 : 1;
    } catch (const std::exception& Ex) {
        std::fprintf(stderr, "end-to-end: %s\n", Ex.what());
        return 1;
    }
}

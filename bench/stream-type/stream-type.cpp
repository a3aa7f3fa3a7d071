// stream-type: times the type detection of received print data, which every
// job runs once, and prints the type each head gets.
//
//   stream-type [--files PATH[,PATH...]] [--rounds N] [--folder DIR]
//
// Each head is written as a spool data file (a file that opens with the NUL
// of SCS also without it, as a sender that drops it sends it) and opened
// once; the detection then runs N times (default 200,000) on the open
// stream, where it reads its head from the stream's buffer: the figure is
// the detection's own work, without the file system, as the least
// processor time of ten batches. Beside it, the same
// rounds of a bare read of the 16 bytes of the first rules stand as the
// reference of the same run. The built-in heads are a generated host report
// in code page 37, the same report in capitals, and PC texts in Shift-JIS,
// Big5 and CP1251.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "spool/ScsStream.h"

namespace {

// The processor time this thread has used, in seconds.
double ThreadSeconds() {
    timespec T{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

struct THead {
    std::string Name;
    std::string Bytes;
};

std::vector<THead> BuiltInHeads() {
    std::vector<THead> Heads;
    // "ACME Corporation - Open items by customer", then detail lines, in
    // code page 37 (a new line 0x15 after each).
    const std::string Line1 =
        "\xC1\xC3\xD4\xC5\x40\xC3\x96\x99\x97\x96\x99\x81\xA3\x89\x96\x95\x40\x60\x40\xD6"
        "\x97\x85\x95\x40\x89\xA3\x85\x94\xA2\x40\x40\x40\x40\x40\x40\x40\x40\xD7\x81\x87"
        "\x85\x40\xF1\x15";
    const std::string Detail =
        "\xF1\xF0\xF0\xF1\xF2\xF3\x40\x40\x40\x40\xC3\xA4\xA2\xA3\x96\x94\x85\x99\x40\xF4"
        "\xF2\x40\xD3\xA3\x84\x40\x40\x40\x40\x40\x40\xF2\xF0\xF2\xF6\x60\xF1\xF2\x60\xF3"
        "\xF1\x40\x40\x40\x40\xF1\xF2\xF3\x4B\xF4\xF5\x15";
    std::string Report = Line1;
    while (Report.size() < 512)
        Report += Detail;
    Heads.push_back({"host report, cp 37", Report});
    std::string Capitals =
        "\xE3\xD6\xE3\xC1\xD3\x40\xC4\xE4\xC5\x40\xC6\xD6\xD9\x40\xC1\xC3\xC3\xD6\xE4\xD5\xE3"
        "\x40\xF1\xF2\xF3\xF4\xF5\x15";
    while (Capitals.size() < 512)
        Capitals += Capitals;
    Heads.push_back({"host report in capitals", Capitals});
    // Item, quantity, unit price with ideographic blanks, in Shift-JIS and Big5.
    std::string Sjis = "\x95i\x96\xBC\x81@\x81@\x81@\x81@\x90\x94\x97\xCA\x81@\x81@\x92P\x89\xBF\x0D\x0A";
    std::string Big5 = "\xA1@\xA1@\xA1@\xA1@\xADq\xA1@\xC1\xCA\xA1@\xB3\xE6\x0D\x0A";
    while (Sjis.size() < 512)
        Sjis += Sjis;
    while (Big5.size() < 512)
        Big5 += Big5;
    Heads.push_back({"Shift-JIS form", Sjis});
    Heads.push_back({"Big5 form", Big5});
    Heads.push_back({"CP1251, discount%", "\xD1\xEA\xE8\xE4\xEA\xE0%"});
    return Heads;
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"files", "rounds", "folder"}, {},
                          "stream-type [--files PATH[,PATH...]] [--rounds N] [--folder DIR]");
    const int Rounds = Args.Ints("rounds", {200000}, 1).front();
    std::string Folder = Args.Text("folder");
    namespace fs = std::filesystem;
    const bool Temporary = Folder.empty();
    if (Temporary)
        Folder = (fs::temp_directory_path() /
                  fmt::format("stream-type-{}", std::chrono::steady_clock::now().time_since_epoch().count()))
                     .string();
    fs::create_directories(Folder);
    std::vector<THead> Heads = BuiltInHeads();
    const std::string Files = Args.Text("files");
    for (size_t Start = 0; Start < Files.size();) {
        size_t End = Files.find(',', Start);
        if (End == std::string::npos)
            End = Files.size();
        const std::string Path = Files.substr(Start, End - Start);
        Start = End + 1;
        const std::string Bytes = KvReadFile(Path).value_or(std::string()).substr(0, 4096);
        Heads.push_back({fs::path(Path).filename().string(), Bytes});
        if (!Bytes.empty() && Bytes.front() == '\0')
            Heads.push_back({fs::path(Path).filename().string() + " without its NUL", Bytes.substr(1)});
    }
    try {
        double Total = 0, BareTotal = 0;
        for (size_t I = 0; I < Heads.size(); ++I) {
            const std::string Spool = fmt::format("{}/LP{:06}.lpr", Folder, I);
            KvWriteFile(Spool, Heads[I].Bytes);
            TScsStream Stream(Spool, TScsOpenMode::ReadOnly);
            std::string Type = Stream.DetectStreamType(false);
            // The least of ten batches of the thread's own processor time: other
            // work on the machine lengthens a batch, never shortens one.
            constexpr int Batches = 10;
            const int PerBatch = std::max(1, Rounds / Batches);
            double Ns = 1e30, BareNs = 1e30;
            unsigned char Head[16];
            size_t Got = 0;
            for (int Batch = 0; Batch < Batches; ++Batch) {
                double Start = ThreadSeconds();
                for (int R = 0; R < PerBatch; ++R)
                    Type = Stream.DetectStreamType(false);
                Ns = std::min(Ns, (ThreadSeconds() - Start) * 1e9 / PerBatch);
                // The reference: the seek and the 16-byte read of the first rules.
                Start = ThreadSeconds();
                for (int R = 0; R < PerBatch; ++R) {
                    Stream.Seek(0);
                    Got = Stream.Read(Head, sizeof Head);
                }
                BareNs = std::min(BareNs, (ThreadSeconds() - Start) * 1e9 / PerBatch);
            }
            Total += Ns;
            BareTotal += BareNs;
            std::printf("%-40s %-8s %8.1f ns a detection (bare 16-byte read: %.1f ns, %zu bytes)\n",
                        Heads[I].Name.c_str(), Type.c_str(), Ns, BareNs, Got);
        }
        std::printf("all %zu heads: %.1f ns a detection on average (bare read %.1f ns)\n", Heads.size(),
                    Total / Heads.size(), BareTotal / Heads.size());
    } catch (const KvError& E) {
        std::fprintf(stderr, "stream-type: %s\n", E.what());
        return 1;
    }
    if (Temporary)
        fs::remove_all(Folder);
    return 0;
}

// pcl2pdf: converts a generated 132 x 66 text report in PCL, as the host print
// transform writes it (landscape, 16.67 pitch, 8 lines per inch, one row
// command per line, a rule under the page header), through the PCL kit and
// prints pages per second and peak memory; then the same data through the
// PCL interpreter into a formatted stream.
//
//   pcl2pdf [--pages N] [--compress none|speed|size] [--compare] [--folder DIR] [--keep]
//
// Defaults: 10,000 pages, -CSPEED, a temporary folder below $TMPDIR removed
// afterwards. The report is written first (not timed). With --compare the
// bare reference (bench/common/BareReference.h) then converts the same
// report's text lines to PDF at the kit's compression level.

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "formatting/PclStreamFmt.h"
#include "pcl2pdf/PclKitRun.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvUsage.h"

namespace {

constexpr int Columns = 132;
constexpr int Lines = 66;

void WriteReport(const std::string& Path, int Pages) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F)
        throw KvError::FromErrno("create", Path, errno);
    std::string Out = "\x1B"
                      "E\x1B&l1O\x1B&l2A\x1B&l0E\x1B&l8D\x1B(0N\x1B(s0p16.67h8.5v0s0b0T";
    for (int Page = 1; Page <= Pages; ++Page) {
        for (int Line = 1; Line <= Lines; ++Line) {
            std::string Text;
            if (Line == 1)
                Text = fmt::format("{:<40}{:^52}{:>40}", "KORVEL TRADING", "OPEN ITEMS BY CUSTOMER",
                                   fmt::format("PAGE {}", Page));
            else if (Line == 3)
                Text = fmt::format("{:<10} {:<30} {:<12} {:>14} {:>14} {:>14} {:<32}", "ACCOUNT", "NAME",
                                   "INVOICE", "AMOUNT", "PAID", "OPEN", "REMARK");
            else
                Text = fmt::format("{:010} {:<30} {:<12} {:>14.2f} {:>14.2f} {:>14.2f} {:<32}",
                                   Page * 100 + Line, fmt::format("Customer {} of page {}", Line, Page),
                                   fmt::format("INV{:08}", Page * 70 + Line), Line * 13.75, Line * 3.5,
                                   Line * 10.25, "net 30 days");
            Text.resize(Columns, ' ');
            Out += fmt::format("\x1B&a{}R", Line - 1) + Text + "\r\n";
            if (Line == 3)
                Out += "\x1B*p0x95Y\x1B*c3000a2b0P";
        }
        Out += "\f";
        if (Out.size() > (1 << 20)) {
            std::fwrite(Out.data(), 1, Out.size(), F);
            Out.clear();
        }
    }
    Out += "\x1B"
           "E";
    std::fwrite(Out.data(), 1, Out.size(), F);
    std::fclose(F);
}

struct TPageCount {
    int Messages = 0;
};

void Count(void* Context, unsigned Message, intptr_t, intptr_t) {
    if (Message == WM_PCLKIT_PAGE)
        ++static_cast<TPageCount*>(Context)->Messages;
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(
        Argc, Argv, {"pages", "compress", "folder"}, {"compare", "keep"},
        "pcl2pdf [--pages N] [--compress none|speed|size] [--compare] [--folder DIR] [--keep]");
    const int Pages = Args.Int("pages", 10000);
    const std::string Compress = "-C" + Args.Text("compress", "SPEED");
    std::string Folder = Args.Text("folder");
    const bool Keep = Args.Has("keep"), Compare = Args.Has("compare");
    try {
        const bool Temporary = Folder.empty();
        if (Temporary)
            Folder = (std::filesystem::temp_directory_path() / fmt::format("korvel-pcl2pdf-{}", ::getpid()))
                         .string();
        std::filesystem::create_directories(Folder);
        const std::string In = Folder + "/report.pcl", Out = Folder + "/report.pdf";
        WriteReport(In, Pages);

        const auto Start = std::chrono::steady_clock::now();
        const double Cpu0 = KvCpuSeconds();
        TPageCount Counted;
        const TPclKitResult Result =
            PclKitConvert({PclKitProgramName, In, Out, Compress}, Count, &Counted, WM_PCLKIT_PAGE);
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        const double Cpu = KvCpuSeconds() - Cpu0;
        const int Made = Counted.Messages - 1;
        std::printf("kit: result %d, %d pages, %.2f s, %.0f pages/s (%.0f pages per CPU second), input %.1f "
                    "MB, PDF %.1f MB, peak memory %.1f MB\n",
                    static_cast<int>(Result), Made, Seconds, Made / Seconds, Made / Cpu,
                    KvFileSize(In) / 1048576.0, KvFileSize(Out) / 1048576.0, KvPeakMemoryKb() / 1024.0);

        static const TTransBytes Same = [] {
            TTransBytes T{};
            for (int C = 0; C < 256; ++C)
                T[size_t(C)] = static_cast<unsigned char>(C);
            return T;
        }();
        const auto Start2 = std::chrono::steady_clock::now();
        TPclStreamFmt Fmt(Same);
        Fmt.Convert(In, Folder + "/report.lik", false, false, 1, 999999999);
        const double Seconds2 =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start2).count();
        std::printf("interpreter: %d pages, %.2f s, %.0f pages/s, peak memory %.1f MB\n",
                    Fmt.LastPageWritten(), Seconds2, Fmt.LastPageWritten() / Seconds2,
                    KvPeakMemoryKb() / 1024.0);
        if (Compare) {
            // The kit's levels: none 0, speed 1, size 9. Landscape letter at
            // 16.67 characters and 8 lines an inch.
            std::string Switch = Compress;
            for (char& C : Switch)
                C = char(std::tolower(static_cast<unsigned char>(C)));
            const int Level = Switch == "-cnone" ? 0 : Switch == "-csize" ? 9 : 1;
            const TBarePage Page{792, 612, 72 / 16.67, 9};
            const auto Start3 = std::chrono::steady_clock::now();
            const int BarePages = BarePclToPdf(In, Folder + "/bare.pdf", Level, Page);
            const double Seconds3 =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start3).count();
            std::printf("bare reference: %d pages, %.2f s, %.0f pages/s, PDF %.1f MB\n", BarePages, Seconds3,
                        BarePages / Seconds3, KvFileSize(Folder + "/bare.pdf") / 1048576.0);
            std::printf("ratio %.2f (kit time / bare time)\n", Seconds / Seconds3);
        }
        if (Temporary && !Keep)
            std::filesystem::remove_all(Folder);
        return Result == TPclKitResult::Done ? 0 : 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "pcl2pdf: %s\n", E.what());
        return 1;
    }
}

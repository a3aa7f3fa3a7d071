// scs2pdf: converts a generated 132 x 66 SCS report to PDF, the way the
// conversion step does for a job that needs only its PDF (the SCS
// interpreter's items straight into the PDF writer), and prints pages per
// second and peak memory. With --stream it goes through the formatted
// stream's files instead, as a job whose stream a later pass reads.
//
//   scs2pdf [--pages N[,N...]] [--compress N[,N...]] [--runs N] [--compare] [--stream] [--folder DIR]
//           [--keep]
//
// Defaults: 2,000 and 30,000 pages at the delivered compression level 0, in a
// temporary folder below $TMPDIR that is removed afterwards. The report is
// written to disk first (not timed); the figures cover interpretation and PDF
// writing in this one process. A report larger than the writer's head (4 MB)
// is interpreted on a thread of its own beside the writer, as the conversion
// step does it: "cpu" then counts both threads, and on a busy machine the
// total comes near it. With --compare the bare reference converts
// the same report at the same level right after (bench/common/BareReference.h)
// and the ratios of the two times are printed: to its whole conversion (the
// SCS file read and decoded, the PDF written) and to its PDF writer alone.
// At a level above 0 the reference runs twice, deflating with zlib and with
// libdeflate (as Korvel's writer does), and both ratios are printed.
// --runs N converts each report N times, Korvel and the reference taking
// turns at going first, and adds the ratio of the best times of each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "formatting/FmtStreamPdf.h"
#include "formatting/ScsStreamFmt.h"
#include "formatting/ScsStreamPdf.h"
#include "platform/KvError.h"
#include "platform/KvJobExtensions.h"
#include "platform/KvUsage.h"
#include "settings/AnsiText.h"

namespace {

constexpr int Columns = TBenchReportRows::Columns;
constexpr int Lines = TBenchReportRows::Lines;

// The business report with its column titles.
void WriteReport(const std::string& Path, int Pages, const TBenchCodePage& T) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F)
        throw KvError::FromErrno("create", Path, errno);
    std::vector<char> Buffer(1 << 20);
    std::setvbuf(F, Buffer.data(), _IOFBF, Buffer.size());
    TBenchReportRows Rows;
    for (int P = 1; P <= Pages; ++P) {
        const std::string Out = Rows.Page(P, T.ToEbcdic, true);
        if (std::fwrite(Out.data(), 1, Out.size(), F) != Out.size())
            throw KvError::FromErrno("write", Path, errno);
    }
    std::fclose(F);
}

void SetUp(TFmtStreamPdf& Pdf, int Compress) {
    auto& S = Pdf.Settings();
    S.PageWidth = 19008; // the delivered landscape sheet, 950.4 x 792 points
    S.PageHeight = 15840;
    S.CharWidth = 144;
    S.LineHeight = 240;
    S.FitToPage = true;
    S.Compress = Compress;
    S.Title = "Aged trial balance";
    S.Creator = "scs2pdf";
}

void PrintFigures(int Pages, int Compress, int PdfPages, const std::string& Base) {
    const auto PdfSize = std::filesystem::file_size(Base + ".pdf");
    std::printf("pages %d  compress %d  pdf pages %d  size %.1f MB\n", Pages, Compress, PdfPages,
                double(PdfSize) / 1e6);
}

// One conversion through Korvel's interpreter and PDF writer, the items
// going straight into the writer as the conversion step does for a job that
// needs no other document; prints its figures and returns its time.
double RunKorvel(const std::string& Scs, const std::string& Base, int Pages, int Compress,
                 const TBenchCodePage& T) {
    const double Cpu0 = KvCpuSeconds();
    const auto T0 = std::chrono::steady_clock::now();
    TScsPdfInput In;
    In.SpoolPath = Scs;
    In.PageWidth = Columns * 144;
    In.PageLength = Lines * 240;
    const TScsPdfResult R =
        ScsToPdf(T.ToAnsi, In, Base, [Compress](TFmtStreamPdf& Pdf) { SetUp(Pdf, Compress); });
    const double Total = KvBenchSeconds(T0);
    const double Cpu = KvCpuSeconds() - Cpu0;
    if (!R.Pdf)
        throw KvError(ErrGeneral, "no spool data", Scs);
    if (R.Pdf->ErrorCode() != 0)
        throw KvError(R.Pdf->ErrorCode(), R.Pdf->ErrorText());
    PrintFigures(Pages, Compress, R.Pdf->PageCount(), Base);
    std::printf("  straight into the writer%s\n", R.WalkedTwice ? " (walked twice)" : "");
    std::printf("  total %.3f s  %.0f pages/s  cpu %.3f s  %.0f pages/s per core\n", Total, Pages / Total,
                Cpu, Pages / Cpu);
    std::printf("  peak memory %.1f MB (ru_maxrss)\n", double(KvPeakMemoryKb()) / 1024.0);
    return Total;
}

// The same through the formatted stream's files, as a job with a later
// pass over the stream (burst, script, RTF, text) converts.
double RunKorvelStream(const std::string& Scs, const std::string& Base, int Pages, int Compress,
                       const TBenchCodePage& T) {
    const double Cpu0 = KvCpuSeconds();
    const auto T0 = std::chrono::steady_clock::now();
    TScsStreamFmt Scs2Stream(T.ToAnsi);
    Scs2Stream.Convert(Scs, Base, false, false, 100, 60, Columns * 144, Lines * 240, 1, 999999999);
    const double Interpret = KvBenchSeconds(T0);

    const auto T1 = std::chrono::steady_clock::now();
    TFmtStreamPdf Pdf(Base);
    SetUp(Pdf, Compress);
    Pdf.Open();
    Pdf.Run();
    const double Write = KvBenchSeconds(T1);
    const double Total = KvBenchSeconds(T0);
    const double Cpu = KvCpuSeconds() - Cpu0;
    if (Pdf.ErrorCode() != 0)
        throw KvError(Pdf.ErrorCode(), Pdf.ErrorText());
    PrintFigures(Pages, Compress, Pdf.PageCount(), Base);
    std::printf(
        "  through the stream files: interpreter %.3f s (%.0f pages/s)  writer %.3f s (%.0f pages/s)\n",
        Interpret, Pages / Interpret, Write, Pages / Write);
    std::printf("  total %.3f s  %.0f pages/s  cpu %.3f s  %.0f pages/s per core\n", Total, Pages / Total,
                Cpu, Pages / Cpu);
    std::printf("  peak memory %.1f MB (ru_maxrss)\n", double(KvPeakMemoryKb()) / 1024.0);
    for (const std::string_view Ext : {KvJobExt::Lik, KvJobExt::Lix})
        std::filesystem::remove(FmtStreamPath(Base, Ext));
    return Total;
}

// The same conversion through the bare reference; prints its figures and
// returns its whole time and its writer's.
std::pair<double, double> RunBare(const std::string& Scs, const std::string& Base, int Compress,
                                  const TBenchCodePage& T, TBareDeflate Deflate = TBareDeflate::Zlib) {
    const auto T2 = std::chrono::steady_clock::now();
    double Writer = 0;
    const int BarePages = BareScsToPdf(Scs, Base + ".bare.pdf", T.ToAnsi, Compress, {}, &Writer, Deflate);
    const double Bare = KvBenchSeconds(T2);
    std::printf("  bare reference%s %.3f s  %.0f pages/s  size %.1f MB  (%d pages); its writer alone %.3f s  "
                "%.0f pages/s\n",
                Deflate == TBareDeflate::Libdeflate ? " on libdeflate"
                : Compress > 0                      ? " on zlib"
                                                    : "",
                Bare, BarePages / Bare, double(std::filesystem::file_size(Base + ".bare.pdf")) / 1e6,
                BarePages, Writer, BarePages / Writer);
    return {Bare, Writer};
}

void PrintRatio(const char* What, double Korvel, double Bare, double Writer) {
    std::printf("  %sratio %.2f (Korvel time / bare time), %.2f (Korvel time / bare writer time)\n", What,
                Korvel / Bare, Korvel / Writer);
}

void RunOne(const std::string& Folder, int Pages, int Compress, bool Compare, int Runs, bool Stream,
            const TBenchCodePage& T) {
    const std::string Scs = Folder + fmt::format("/report{}.scs", Pages);
    const std::string Base = Folder + fmt::format("/report{}", Pages);
    if (!std::filesystem::exists(Scs))
        WriteReport(Scs, Pages, T);
    double BestKorvel = 0, BestBare = 0, BestWriter = 0, BestWhole = 0, BestWholeWriter = 0;
    auto Best = [](double& Best, double Time) { Best = Best == 0 ? Time : std::min(Best, Time); };
    for (int Run = 0; Run < Runs; ++Run) {
        // With several runs the two take turns at going first, so neither
        // always meets the other's leftovers (dirty pages, a warm cache).
        const bool BareFirst = Compare && Run % 2 == 1;
        std::pair<double, double> Bare{};
        if (BareFirst)
            Bare = RunBare(Scs, Base, Compress, T);
        const double Korvel = Stream ? RunKorvelStream(Scs, Base, Pages, Compress, T)
                                     : RunKorvel(Scs, Base, Pages, Compress, T);
        if (Compare && !BareFirst)
            Bare = RunBare(Scs, Base, Compress, T);
        Best(BestKorvel, Korvel);
        if (Compare) {
            PrintRatio("", Korvel, Bare.first, Bare.second);
            Best(BestBare, Bare.first);
            Best(BestWriter, Bare.second);
        }
        if (Compare && Compress > 0) {
            const auto Whole = RunBare(Scs, Base, Compress, T, TBareDeflate::Libdeflate);
            PrintRatio("on libdeflate: ", Korvel, Whole.first, Whole.second);
            Best(BestWhole, Whole.first);
            Best(BestWholeWriter, Whole.second);
        }
        std::fflush(stdout);
    }
    if (Compare && Runs > 1)
        PrintRatio(fmt::format("best of {}: ", Runs).c_str(), BestKorvel, BestBare, BestWriter);
    if (Compare && Runs > 1 && Compress > 0)
        PrintRatio(fmt::format("best of {} on libdeflate: ", Runs).c_str(), BestKorvel, BestWhole,
                   BestWholeWriter);
    std::fflush(stdout);
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(
        Argc, Argv, {"pages", "compress", "runs", "folder"}, {"compare", "keep", "stream"},
        "scs2pdf [--pages N[,N...]] [--compress N[,N...]] [--runs N] [--compare] [--stream] "
        "[--folder DIR] [--keep]");
    const std::vector<int> Sizes = Args.Ints("pages", {2000, 30000}, 1);
    const std::vector<int> Levels = Args.Ints("compress", {0});
    const int Runs = Args.Ints("runs", {1}, 1).front();
    std::string Folder = Args.Text("folder");
    const bool Keep = Args.Has("keep"), Compare = Args.Has("compare"), Stream = Args.Has("stream");
    try {
        bool Own = false;
        if (Folder.empty()) {
            Folder = KvBenchScratchFolder("scs2pdf");
            Own = true;
        }
        std::filesystem::create_directories(Folder);
        const TBenchCodePage T = KvBenchCodePage37();
        for (int Pages : Sizes)
            for (int Compress : Levels)
                RunOne(Folder, Pages, Compress, Compare, Runs, Stream, T);
        if (Own && !Keep)
            std::filesystem::remove_all(Folder);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "scs2pdf: %s\n", E.what());
        return 1;
    }
    return 0;
}

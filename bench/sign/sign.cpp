// sign: signs a large PDF the way the signing library's _SignFile does (the
// document read, the incremental update appended to a copy beside it, the
// bytes digested and signed, the copy synced and put in the document's
// place) and, in the same run, has `openssl cms` sign the same bytes with the
// same certificate and key (a detached SHA-256 signature in DER, the
// reference); prints both times and their ratio.
//
//   sign [--mb N] [--runs N] [--folder DIR] [--keep]
//
// Defaults: a 20 MB document (text pages of the bare writer, stored
// uncompressed), 5 runs, Korvel and the reference taking turns at going
// first; the best time of each is compared. Each run signs a fresh copy of
// the document (the copy is not timed). The certificate is a self-signed RSA
// 2048 one made by openssl, imported into store 1 of a base folder below
// DIR (default $TMPDIR).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BareReference.h"
#include "bench/common/BenchSupport.h"
#include "platform/KvError.h"
#include "signing/CertStore.h"
#include "signing/PdfSignUpdate.h"
#include "signing/PdfSigner.h"
#include "signing/SignParams.h"

namespace fs = std::filesystem;

namespace {

// Runs a command line through the shell; throws when it fails.
void Run(const std::string& Command) {
    if (std::system(Command.c_str()) != 0)
        throw KvError(ErrGeneral, "failed: " + Command);
}

// Writes text pages until the document holds at least Bytes bytes.
void WriteDocument(const std::string& Path, uint64_t Bytes) {
    TBarePdf Pdf(Path, 0, 612, 792, 10);
    TBenchReportRows Rows;
    for (uint64_t Written = 0; Written < Bytes;) {
        Pdf.BeginPage();
        for (int Line = 0; Line < 60; ++Line) {
            const std::string Text = Rows.Detail();
            Pdf.Text(20, 770 - Line * 12.5, Text);
            Written += Text.size() + 24;
        }
        Pdf.EndPage();
    }
    Pdf.Close();
}

double SignKorvel(const TCertStore& Store, const std::string& Path) {
    TSignParams Params;
    Params.Set("PDFFILE", Path);
    Params.Set("STORENUM", "1");
    const auto T0 = std::chrono::steady_clock::now();
    TPdfSigner(Store, TSignDescription{}).Sign(Params);
    return KvBenchSeconds(T0);
}

// The part of it that reads what the update needs of the document.
double ReadTarget(const std::string& Path) {
    const auto T0 = std::chrono::steady_clock::now();
    (void)ReadSignTarget(Path, 0);
    return KvBenchSeconds(T0);
}

double SignOpenssl(const std::string& Folder, const std::string& Path) {
    const auto T0 = std::chrono::steady_clock::now();
    Run(fmt::format("openssl cms -sign -binary -nosmimecap -md sha256 -in '{0}' -signer '{1}/cert.pem' "
                    "-inkey '{1}/key.pem' -outform DER -out '{0}.p7s'",
                    Path, Folder));
    return KvBenchSeconds(T0);
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"mb", "runs", "folder"}, {"keep"},
                          "sign [--mb N] [--runs N] [--folder DIR] [--keep]");
    const int Mb = Args.Int("mb", 20), Runs = std::max(1, Args.Int("runs", 5));
    std::string Folder = Args.Text("folder");
    try {
        if (Folder.empty())
            Folder = KvBenchScratchFolder("sign");
        fs::create_directories(Folder + "/base/Admin");
        Run(fmt::format(
            "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Bench -days 2 -keyout '{0}/key.pem' "
            "-out '{0}/cert.pem' 2>/dev/null",
            Folder));
        const TCertStore Store(Folder + "/base");
        Store.Import(1, Folder + "/cert.pem", Folder + "/key.pem", "");
        const std::string Original = Folder + "/document.pdf";
        WriteDocument(Original, uint64_t(Mb) << 20);
        const double Size = double(fs::file_size(Original)) / (1 << 20);
        std::printf("sign: a %.1f MB document, %d runs\n", Size, Runs);

        double BestKorvel = 0, BestOpenssl = 0, BestRead = 0;
        auto Best = [](double& Best, double Time) { Best = Best == 0 ? Time : std::min(Best, Time); };
        for (int R = 0; R < Runs; ++R) {
            const std::string Copy = Folder + fmt::format("/run{}.pdf", R);
            fs::copy_file(Original, Copy, fs::copy_options::overwrite_existing);
            double Korvel = 0, Openssl = 0;
            if (R % 2 == 1)
                Openssl = SignOpenssl(Folder, Copy);
            Korvel = SignKorvel(Store, Copy);
            if (R % 2 == 0)
                Openssl = SignOpenssl(Folder, Original);
            std::printf("  run %d: Korvel %.1f ms, openssl cms %.1f ms, ratio %.2f\n", R + 1, Korvel * 1000,
                        Openssl * 1000, Korvel / Openssl);
            Best(BestKorvel, Korvel);
            Best(BestOpenssl, Openssl);
            Best(BestRead, ReadTarget(Original));
            fs::remove(Copy);
        }
        std::printf("  of Korvel's time, reading what the update needs of the document: %.1f ms at best\n",
                    BestRead * 1000);
        std::printf("  best: Korvel %.1f ms (%.2f ms/MB), openssl cms %.1f ms (%.2f ms/MB); ratio %.2f "
                    "(Korvel time / openssl time)\n",
                    BestKorvel * 1000, BestKorvel * 1000 / Size, BestOpenssl * 1000,
                    BestOpenssl * 1000 / Size, BestKorvel / BestOpenssl);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "sign: %s\n", E.what());
        return 1;
    }
    if (!Args.Has("keep"))
        fs::remove_all(Folder);
    return 0;
}

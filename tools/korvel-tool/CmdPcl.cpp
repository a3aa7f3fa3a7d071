// PCL: the interpreter into a formatted stream, and the PCL kit.
//   stream pcl IN OUTBASE [--first F] [--last L] [--cpi N] [--lpi N] [--lt N]
//                         [--attributed] [--whole]
//   pcl2pdf IN.pcl OUT.pdf [--res FOLDER] [SWITCH ...]
// pcl2pdf loads the kit from the Res folder as the engine does and prints
// the pages it reported and its notes; the exit status is the kit's result.

#include <cstdio>
#include <string>
#include <vector>

#include "formatting/PclStreamFmt.h"
#include "pcl2pdf/PclKit.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvLibrary.h"
#include "settings/AnsiText.h"
#include "tools/korvel-tool/StreamCommand.h"

namespace {

int RunStreamPcl(const KvToolArgs& Args) {
    const auto O = KvToolOptions::Parse(Args, {"attributed", "whole"});
    if (O.Positional.size() != 2)
        throw KvUsageError{"expected IN OUTBASE"};
    const std::string& In = O.Positional[0];
    if (!KvFileExists(In))
        throw KvError(ErrGeneral, "Spool data file not found.", In);
    // The interpreter keeps every byte as it is: no code page is applied.
    static const TTransBytes Same = [] {
        TTransBytes T{};
        for (int I = 0; I < 256; ++I)
            T[size_t(I)] = static_cast<unsigned char>(I);
        return T;
    }();
    TPclStreamFmt Fmt(Same);
    Fmt.FSetCharsPerInch(KvStreamNumberOption(O, "cpi", 0));
    Fmt.FSetLinesPerInch(KvStreamNumberOption(O, "lpi", 0));
    Fmt.FSetLineTermination(int(KvStreamNumberOption(O, "lt", 0)));
    Fmt.Convert(In, KvStreamBase(O.Positional[1]), O.Has("attributed"), O.Has("whole"),
                int(KvStreamNumberOption(O, "first", 1)), int(KvStreamNumberOption(O, "last", 999999999)));
    std::printf("pages %d\nlastpage %d\n", Fmt.PageReached(), Fmt.LastPageWritten());
    return 0;
}

struct TKitReport {
    int Messages = 0;
};

void KitProgress(void* Context, unsigned Message, intptr_t, intptr_t L) {
    auto* Report = static_cast<TKitReport*>(Context);
    if (Message == WM_PCLKIT_PAGE)
        ++Report->Messages;
    else if (Message == WM_PCLKIT_NOTE && L)
        std::fprintf(stderr, "note: %s\n", reinterpret_cast<const char*>(L));
}

int RunPcl2Pdf(const KvToolArgs& Args) {
    std::vector<std::string> Vector{PclKitProgramName};
    std::string Res = KvToolResFolder();
    for (size_t I = 0; I < Args.size(); ++I) {
        if (Args[I] == "--res" && I + 1 < Args.size())
            Res = Args[++I];
        else
            Vector.push_back(Args[I]);
    }
    if (Vector.size() < 3)
        throw KvUsageError{"expected IN.pcl OUT.pdf"};
    KvLibrary Kit = KvOpenLibraryPath(KvResFolder(Res).Library(PclKitLibraryName));
    const auto Convert = Kit.Entry<TPclKitConvert>(PclKitEntryName);
    if (!Convert)
        throw KvError(ErrGeneral, "Could not load library: " + Kit.Path(), Kit.Error());
    std::vector<const char*> Argv;
    for (const auto& A : Vector)
        Argv.push_back(A.c_str());
    TKitReport Report;
    const int32_t Result = Convert(int32_t(Argv.size()), Argv.data(), KitProgress, &Report, WM_PCLKIT_PAGE);
    std::printf("result %d\npages %d\n", Result, Report.Messages > 0 ? Report.Messages - 1 : 0);
    return Result;
}

const KvStreamCommand
    StreamPcl("pcl",
              "pcl IN OUTBASE [--first F] [--last L] [--cpi N] [--lpi N] [--lt N] [--attributed] [--whole]",
              RunStreamPcl);
const KvToolCommand Pcl2Pdf("pcl2pdf", "pcl2pdf IN.pcl OUT.pdf [--res FOLDER] [SWITCH ...]", RunPcl2Pdf);

} // namespace

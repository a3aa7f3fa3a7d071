#include "components/ViewArgs.h"

#include <cstdio>

#include "platform/KvBaseFolder.h"

namespace {

// Bad command-line use (sysexits' EX_USAGE).
constexpr int ExitUsage = 64;

int Usage(std::string_view Program, std::span<const TStartViewName> Views) {
    std::string Line = "usage: " + std::string(Program) + " [--base DIR] [--view ";
    for (size_t I = 0; I < Views.size(); ++I)
        Line.append(I ? "|" : "").append(Views[I].Name);
    Line += "]\n";
    std::fputs(Line.c_str(), stderr);
    return ExitUsage;
}

const TStartViewName* FindView(std::span<const TStartViewName> Views, std::string_view Name) {
    for (const TStartViewName& View : Views)
        if (View.Name == Name)
            return &View;
    return nullptr;
}

} // namespace

int ReadViewArgs(int Argc, const char* const* Argv, std::string_view Program,
                 std::span<const TStartViewName> Views, TViewArgs& Args) {
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        const bool HasValue = I + 1 < Argc;
        if (Arg == "--base" && HasValue) {
            Args.Base = KvBaseFolder(Argv[++I]).Absolute().Root();
            continue;
        }
        const TStartViewName* View = Arg == "--view" && HasValue ? FindView(Views, Argv[I + 1]) : nullptr;
        if (!View)
            return Usage(Program, Views);
        Args.StartView = View->View;
        ++I;
    }
    return 0;
}

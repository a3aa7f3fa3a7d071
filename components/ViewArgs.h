#pragma once
// The command line of the desktop programs that can open a view at start:
// PROGRAM [--base DIR] [--view NAME], options in any order, the last one
// given counting. DIR is the base folder (made absolute); NAME one of the
// program's view names. Anything else, an option without its value included,
// prints the program's usage line, built from the same names, on stderr and
// gives exit status 64.

#include <span>
#include <string>
#include <string_view>

// A name --view takes and the view it opens (SwitchToJobList, SwitchToStatus).
struct TStartViewName {
    std::string_view Name;
    int View;
};

struct TViewArgs {
    // On entry the program's default base folder.
    std::string Base;
    // -1: no view asked for.
    int StartView = -1;
};

// Reads Argv[1..Argc) into Args for Program, whose views Views lists: 0, or
// 64 after the usage line.
int ReadViewArgs(int Argc, const char* const* Argv, std::string_view Program,
                 std::span<const TStartViewName> Views, TViewArgs& Args);

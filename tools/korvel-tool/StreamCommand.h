#pragma once
// The subcommands of "korvel-tool stream" (formatted streams).
//
// Each subcommand lives in a file of its own and registers itself with a
// static KvStreamCommand, the way commands register with KvToolCommand:
//
//   const KvStreamCommand Pdf("pdf", "pdf BASE OUT.pdf [...]", RunPdf);
//
// "korvel-tool stream NAME ARGS..." runs it with ARGS; "korvel-tool stream"
// alone lists them. Usage errors (KvUsageError) print the subcommand's usage.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobs/JobFiles.h"
#include "tools/korvel-tool/ToolCommand.h"

struct KvStreamCommand {
    using Handler = std::function<int(const KvToolArgs& Args)>;
    struct TEntry {
        std::string Usage;
        Handler Run;
    };
    KvStreamCommand(std::string Name, std::string Usage, Handler Run) {
        Registry()[std::move(Name)] = {std::move(Usage), std::move(Run)};
    }
    // Every registered subcommand by name (filled during static initialisation).
    static std::map<std::string, TEntry>& Registry() {
        static std::map<std::string, TEntry> Entries;
        return Entries;
    }
};

// "BASE" names the stream pair BASE.lik / BASE.lix (and BASE.asc, BASE.flt):
// the path handed to the stream classes, whose extension they replace.
inline std::string KvStreamBase(const std::string& Base) { return Base + std::string(TJobFiles::ExtLik); }

// The numbers the stream subcommands take, in options and in comma lists.
// What names the value in the usage error ("--lang", "--overlay SCALE").
std::vector<std::string> KvStreamSplitComma(const std::string& Text); // "a,,b": "a", "", "b"
int KvStreamInt(const std::string& Text, const std::string& What);
double KvStreamNumber(const std::string& Text, const std::string& What);
// Option --Name as a number, Default where it is not given.
int KvStreamIntOption(const KvToolOptions& Options, const std::string& Name, int Default);
double KvStreamNumberOption(const KvToolOptions& Options, const std::string& Name, double Default);

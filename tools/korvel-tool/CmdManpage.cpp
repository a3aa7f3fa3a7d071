// korvel-tool manpage NAME [--output FILE]: the man page of a Korvel program
// (korvel-mailer, korvel-tool, korvel-enginehost, korvel, korvel-cntrl,
// korvel-opt, korvel-codepage-gen) or of the settings file (korvel.ini), in
// the man(7) macros.

#include <cstdio>

#include "platform/KvFile.h"
#include "settings/IniHelp.h"
#include "settings/ProgramHelp.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

constexpr const char* Usage = "manpage NAME [--output FILE]";

int RunManpage(const KvToolArgs& Args) {
    const KvToolOptions Options = KvToolOptions::Parse(Args);
    if (Options.Positional.size() != 1)
        throw KvUsageError{Usage};
    const std::string& Name = Options.Positional[0];
    std::string Page;
    if (Name == "korvel.ini") {
        Page = SettingsReferenceMan(KORVEL_VERSION);
    } else if (const TProgramHelp* Help = FindProgramHelp(Name)) {
        Page =
            ProgramManPage(*Help, KORVEL_VERSION, Name == "korvel-tool" ? KvToolCommands() : TCommandList{});
    } else {
        throw KvUsageError{"no man page is named '" + Name + "'"};
    }
    if (Options.Has("output")) {
        KvWriteFile(Options.Get("output"), Page);
        return 0;
    }
    std::fwrite(Page.data(), 1, Page.size(), stdout);
    return 0;
}

const KvToolCommand Manpage("manpage", Usage, RunManpage);

} // namespace

// Every program answers --help and --version with exit status 0, and every
// man page the build installs renders without a formatter warning.

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

struct Program {
    const char* Name;
    const char* Usage;
};
const Program Programs[] = {
    {"korvel-mailer", "usage: korvel-mailer [--foreground] [--base DIR]"},
    {"korvel-tool", "usage: korvel-tool COMMAND ARGUMENTS..."},
    {"korvel-enginehost", "usage: korvel-enginehost --base DIR"},
    {"korvel", "usage: korvel [--base DIR] [--view joblist]"},
    {"korvel-cntrl", "usage: korvel-cntrl [--base DIR]"},
    {"korvel-opt", "usage: korvel-opt [--base DIR] [MODE [MARKUP]]"},
    {"korvel-codepage-gen", "usage: korvel-codepage-gen [--ansi CODEPAGE] EBCDIC-PAGE OUTPUT"},
};

} // namespace

TEST(ProgramHelp, EveryProgramAnswersHelpAndVersion) {
    for (const Program& P : Programs) {
        SCOPED_TRACE(P.Name);
        if (!std::filesystem::exists(KvStageProgram(P.Name)))
            continue; // a desktop program of a build without Qt
        const KvRunResult Help = KvRun(KvStageProgram(P.Name), {"--help"});
        EXPECT_EQ(Help.Status, 0) << Help.Err;
        EXPECT_EQ(Help.Out.rfind(P.Usage, 0), 0u) << Help.Out;
        EXPECT_NE(Help.Out.find("--version"), std::string::npos) << Help.Out;
        const KvRunResult Version = KvRun(KvStageProgram(P.Name), {"--version"});
        EXPECT_EQ(Version.Status, 0) << Version.Err;
        EXPECT_EQ(Version.Out.rfind(std::string(P.Name) + " ", 0), 0u) << Version.Out;
    }
}

TEST(ProgramHelp, KorvelToolListsItsCommandsAndEachCommandsUsage) {
    const KvRunResult Help = KvRunTool({"--help"});
    EXPECT_EQ(Help.Status, 0);
    EXPECT_NE(Help.Out.find("korvel-tool monitor BASE COMMAND"), std::string::npos) << Help.Out;
    const KvRunResult Command = KvRunTool({"settings", "--help"});
    EXPECT_EQ(Command.Status, 0);
    EXPECT_EQ(Command.Out.rfind("usage: korvel-tool settings FILE", 0), 0u) << Command.Out;
    EXPECT_EQ(KvRunTool({"nosuchcommand"}).Status, 2);
}

// The man page says what each command does, below its usage lines: every
// command of --help has a tag of its own and a paragraph after it, and a
// command with subcommands a tag for each.
TEST(ProgramHelp, KorvelToolsManPageDescribesEachCommand) {
    const std::string Help = KvRunTool({"--help"}).Out;
    const std::string Page = KvRunTool({"manpage", "korvel-tool"}).Out;
    const size_t Commands = Page.find(".SH COMMANDS\n");
    ASSERT_NE(Commands, std::string::npos) << Page;
    const std::string Section = Page.substr(Commands, Page.find(".SH OPTIONS") - Commands);
    size_t Listed = 0;
    for (size_t At = Help.find("\n  korvel-tool "); At != std::string::npos;
         At = Help.find("\n  korvel-tool ", At + 1)) {
        const std::string Usage = Help.substr(At + 15, Help.find('\n', At + 1) - At - 15);
        const std::string Name = Usage.substr(0, Usage.find(' '));
        SCOPED_TRACE(Usage);
        ++Listed;
        // The tag: the usage line, its minus signs escaped.
        std::string Tag;
        for (const char C : Usage)
            Tag += C == '-' ? std::string("\\-") : std::string(1, C);
        const size_t Line = Section.find("\n.B " + Tag + "\n");
        ASSERT_NE(Line, std::string::npos) << Section;
        // After the command's last tag comes its description, a line of text.
        size_t Next = Section.find('\n', Line + 1) + 1;
        while (Section.compare(Next, 4, ".TQ\n") == 0)
            Next = Section.find('\n', Section.find('\n', Next) + 1) + 1;
        ASSERT_LT(Next, Section.size());
        EXPECT_NE(Section[Next], '.') << Name << ": " << Section.substr(Next, 80);
    }
    EXPECT_GT(Listed, 25u) << Help;
    EXPECT_NE(Section.find(".TP\n.B job allowed [\\-\\-base DIR] STATCODE\n.TQ\n.B job action "),
              std::string::npos)
        << Section;
}

TEST(ProgramHelp, ManPagesAreInstalledAndRender) {
    const char* Pages[] = {"man8/korvel-mailer.8", "man1/korvel-tool.1",        "man1/korvel-enginehost.1",
                           "man1/korvel.1",        "man1/korvel-cntrl.1",       "man1/korvel-opt.1",
                           "man5/korvel.ini.5",    "man1/korvel-codepage-gen.1"};
    for (const char* Page : Pages) {
        SCOPED_TRACE(Page);
        const std::string Path = KvStageFolder() + "/man/" + Page;
        ASSERT_TRUE(std::filesystem::exists(Path));
        // groff's warnings (-ww) name any macro or escape the page gets wrong.
        const KvRunResult Groff = KvRun("groff", {"-man", "-Tutf8", "-ww", "-z", Path});
        EXPECT_EQ(Groff.Status, 0) << Groff.Err;
        EXPECT_EQ(Groff.Err, "");
        const KvRunResult Man = KvRun("man", {"-l", "-P", "cat", Path});
        EXPECT_EQ(Man.Status, 0) << Man.Err;
        EXPECT_NE(Man.Out.find("NAME"), std::string::npos) << Man.Out;
        EXPECT_NE(Man.Out.find("SEE ALSO"), std::string::npos) << Man.Out;
    }
    const std::string Ini = KvRun("man", {"-l", "-P", "cat", KvStageFolder() + "/man/man5/korvel.ini.5"}).Out;
    EXPECT_NE(Ini.find("AUTOACTIVE"), std::string::npos);
    EXPECT_NE(Ini.find("BURSTCODELEN"), std::string::npos);
}

TEST(ProgramHelp, HelpFolderHoldsTheGuideAndTheReference) {
    for (const char* File : {"index.html", "settings.html", "guide.md"})
        EXPECT_TRUE(std::filesystem::exists(KvStagedBase().Help() + "/" + File)) << File;
}

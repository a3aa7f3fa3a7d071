#pragma once
// What each Korvel program is for and how it is called: one table that
// gives both a program's --help text and its man page, so the two cannot
// disagree. korvel-tool writes the man pages from it (korvel-tool manpage),
// and the build installs them in the staged base folder's man/ folder.
//
// Plain data and pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

struct TProgramOption {
    std::string_view Flag; // "--base DIR"
    std::string_view Text;
};

struct TProgramHelp {
    std::string_view Name;                  // "korvel-mailer"
    int ManSection;                         // 1 or 8
    std::string_view Summary;               // one line, without a full stop
    std::vector<std::string_view> Synopsis; // usage lines, each starting with the name
    std::string_view Description;           // paragraphs separated by an empty line
    std::vector<TProgramOption> Options;
    std::string_view ExitStatus;
    std::string_view Examples = {}; // command lines, one a line
};

const std::vector<TProgramHelp>& ProgramHelpTable();
// The entry of the program Name; nullptr when there is none.
const TProgramHelp* FindProgramHelp(std::string_view Name);

// One command of a program with commands (korvel-tool): its usage lines
// (a command with subcommands has one each) and what it does.
struct TProgramCommand {
    std::vector<std::string> Usage;
    std::string Description; // one paragraph
};
using TCommandList = std::vector<TProgramCommand>;

// The --help text: usage lines, the summary, the options (and the commands).
std::string ProgramHelpText(const TProgramHelp& Help, const TCommandList& Commands = {});
// The --version line: "<name> <version>".
std::string ProgramVersionText(std::string_view Name);
// The man page in the man(7) macros.
std::string ProgramManPage(const TProgramHelp& Help, std::string_view Version,
                           const TCommandList& Commands = {});

// Text for a man page: backslashes and minus signs escaped, a leading dot or
// apostrophe kept from starting a request.
std::string RoffText(std::string_view Text);

// Text wrapped at Width columns at blanks, each line indented by Indent and
// ended by a line end.
std::string WrapWords(std::string_view Text, size_t Indent, size_t Width = 78);

// Answers --help (or -h) and --version when one of them is among the
// arguments: prints the text on standard output and returns true (the
// program then exits 0). Name must be in the table.
bool AnswerHelpOrVersion(int Argc, const char* const* Argv, std::string_view Name);

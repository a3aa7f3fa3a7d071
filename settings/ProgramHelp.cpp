/*
 * Holds the help of the system's programs as one table and renders an entry three ways: a terminal
 * usage text for --help, a one-line version answer and a roff man page. FindProgramHelp looks an
 * entry up by program name, and both renderers walk that entry's synopsis, options and an optional
 * list of commands that the caller passes in. Only the man page shows the description, exit
 * status, examples and see-also list. Every text that goes into the man page passes through
 * RoffText, while the usage text wraps option text with WrapWords. A program's main calls
 * AnswerHelpOrVersion with its arguments before doing anything else.
 */
#include "settings/ProgramHelp.h"

#include <cstdio>

#include <fmt/format.h>

#include "settings/TextLines.h"
#include "settings/TransTable.h"

namespace {

// Shared by every entry that takes --base; BaseText is the wording of those entries whose default
// is the folder above bin/, while korvel-enginehost and korvel-opt give their own text.
constexpr std::string_view BaseOption = "--base DIR";
constexpr std::string_view BaseText =
    "The base folder served (settings, queues, archive). Default: the folder above the program's bin/.";
// Every man page lists these pages except its own, which ProgramManPage finds by comparing the
// part before "(" with the program name. Each entry therefore needs the form name(section):
// without a "(" the later substr(npos) throws std::out_of_range.
constexpr std::string_view SeeAlsoPages[] = {
    "korvel-mailer(8)", "korvel-tool(1)", "korvel-enginehost(1)", "korvel(1)",
    "korvel-cntrl(1)",  "korvel-opt(1)",  "korvel.ini(5)",        "korvel-codepage-gen(1)"};

// The generator's names are the code-page tables' own rule.
const std::string CodepageOutputText = fmt::format(
    "The file to write. Among the server's tables in Res/ a numbered table is named {} ({}, {}): the "
    "language is the number after the first '0' of the name; {} is the default table, used for jobs that "
    "name no language. A table that would keep one of the server's 15 numbered tables from loading is "
    "refused, and nothing is written.",
    TTransTable::NumberedFileRule(), TTransTable::NumberedFileName(37), TTransTable::NumberedFileName(1141),
    TTransTable::DefaultFileName());
// Defined after CodepageOutputText and before Table in this translation unit, so both strings are
// initialized before Table copies them; moving them below Table would copy empty strings.
const std::string CodepageExamples =
    fmt::format("korvel-codepage-gen 273 /opt/korvel/Res/{}\nkorvel-codepage-gen --ansi 1253 4971 /tmp/{}",
                TTransTable::NumberedFileName(273), TTransTable::NumberedFileName(4971));

// clang-format off
const std::vector<TProgramHelp> Table = {
    {"korvel-mailer", 8, "the Korvel print server (service)",
     {"korvel-mailer [--foreground] [--base DIR]",
      "korvel-mailer --install [--base DIR] [--user NAME] [--unit-dir DIR]",
      "korvel-mailer --uninstall [--unit-dir DIR]"},
     "Receives print jobs over LPD (RFC 1179) on [LPD] PORT of Korvel.ini and turns each into PDF and the other "
     "outputs its settings and markup ask for; then archives, prints or mails them. A PORT of 9000 or above "
     "receives raw print streams instead of LPD (from 9109 on each answered with a zero byte); the log says at "
     "start which port serves what. It loads bin/libServer.so from beside itself and serves one base folder "
     "until SIGTERM or SIGINT (SIGHUP has it read its settings again, as the monitor command I does; SIGUSR1, "
     "SIGUSR2 and SIGALRM are logged and ignored), in the process that started "
     "it: it does not detach itself, and a service manager (the systemd unit, Type=notify) runs it in the "
     "background.\n\n"
     "A base folder that is not the installation gets links to the installation's Res/ and Help/ and a copy of "
     "its delivered Korvel.inx, which becomes Korvel.ini at the first start. Monitors talk to it through the sockets "
     "Temp/Korvel_00_Control and Temp/Korvel_00_Data (korvel-tool monitor, korvel-cntrl). Events go to syslog "
     "(ident KorvelMailer; journalctl -t KorvelMailer), and to standard error as well where the machine has no "
     "system log (/dev/log).",
     {{BaseOption, BaseText},
      {"--foreground", "Also write the event log to standard error, for a service run in a terminal."},
      {"--install", "Write and enable the systemd unit korvel-mailer.service for DIR (as root); the account and "
                    "group korvel are created when missing, and the installation's scrambler key Res/Crypt.key "
                    "when it has none and DIR has no Korvel.ini yet. Says what it did; fails, changing nothing, "
                    "where systemd does not run."},
      {"--uninstall", "Disable and remove the unit (stop it first: systemctl stop korvel-mailer); says what it "
                      "did."},
      {"--user NAME", "The account the unit runs as (default korvel)."},
      {"--unit-dir DIR", "Where the unit is written (default /etc/systemd/system)."},
      {"--help", "Show this help and exit."},
      {"--version", "Show the version and exit."}},
     "0 after a clean stop; 1 engine library not usable, 2 engine cannot run (another service on the base "
     "folder), 3 settings invalid, 4 job numbers in use not read from the queue folders, 5 job database not "
     "rebuilt, 6 job database not reorganised, 7 listener or steps did not start; 8 an engine error stopped the "
     "running service (the unit restarts it; settings read again that it cannot take are none: it runs on with "
     "those in force); 64 wrong arguments.",
     "korvel-mailer --foreground --base /srv/korvel\nsudo korvel-mailer --install --base /srv/korvel"},

    {"korvel-tool", 1, "read, check and drive Korvel's files and service from a shell",
     {"korvel-tool COMMAND ARGUMENTS...", "korvel-tool --help | --version"},
     "Reads and checks the system's files (settings, markups, control files, code pages, streams, the job "
     "database), runs conversions, scripts and signatures by hand, and talks to a running service (monitor). "
     "Each command prints its usage with --help. Passwords are read from standard input or a file, never from "
     "the command line.",
     {{"--help", "Show this help (after a command: the command's usage) and exit."},
      {"--version", "Show the version and exit."}},
     "0 success; 1 the command failed (\"error CODE: TEXT\" on standard error); 2 wrong arguments.",
     "korvel-tool settings --explain SMTP AUTOACTIVE\nkorvel-tool monitor /srv/korvel A\n"
     "korvel-tool ini set /srv/korvel/Korvel.ini SMTP SERVER 127.0.0.1"},

    {"korvel-enginehost", 1, "run the Korvel engine in the foreground and print its messages",
     {"korvel-enginehost --base DIR [--service] [--mail]"},
     "Loads bin/libServer.so from beside itself, starts it on DIR in the service's order and prints every engine "
     "message on standard output, one line each (\"EVENT CODE TEXT\", \"state CATEGORY started|stopped\", "
     "\"ready\", \"stopped\"). Stops cleanly on SIGTERM or SIGINT; SIGUSR1, SIGUSR2 and SIGALRM are ignored. "
     "Meant for tests and for watching the engine "
     "without installing the service.",
     {{BaseOption, "The base folder to serve (required)."},
      {"--service", "Run the engine in service mode."},
      {"--mail", "Also start e-mailing."},
      {"--help", "Show this help and exit."},
      {"--version", "Show the version and exit."}},
     "0 after a clean stop; 1 the engine cannot run; 2 the library cannot be used; 3 to 7 the start-up call that "
     "failed."},

    {"korvel", 1, "run the Korvel engine in a desktop window",
     {"korvel [--base DIR] [--view joblist]"},
     "Runs the engine in its own process on DIR and shows its stages and job list; starts, stops and pauses it. "
     "Only one engine may serve a base folder: stop the service first. One korvel runs per user. SIGTERM, "
     "SIGINT and SIGHUP stop the engine and close it; an engine a job's script holds in a call that does not "
     "return (error 9990) is left as it is, and the next start fails that job.",
     {{BaseOption, BaseText},
      {"--view joblist", "Open the job list at start."},
      {"--help", "Show this help and exit."},
      {"--version", "Show the version and exit."}},
     "0 after a close; 64 wrong arguments; 77 the account may not use DIR (the folder closed to it and what "
     "opens it are shown)."},

    {"korvel-cntrl", 1, "monitor the Korvel service from the desktop",
     {"korvel-cntrl [--base DIR] [--view joblist|status]"},
     "Shows the stages, counters and job list of the service serving DIR, and starts and pauses its e-mailing. "
     "Without a desktop use korvel-tool monitor instead. SIGTERM, SIGINT and SIGHUP end it as Exit does.",
     {{BaseOption, BaseText},
      {"--view joblist|status", "Open that view once the service was tried."},
      {"--help", "Show this help and exit."},
      {"--version", "Show the version and exit."}},
     "0 after Exit; 64 wrong arguments; 77 the account may not use DIR (the folder closed to it and what opens "
     "it are shown)."},

    {"korvel-opt", 1, "edit Korvel's settings and markups",
     {"korvel-opt [--base DIR] [MODE [MARKUP]]"},
     "The settings editor of the base folder DIR. Without --base it edits the installation it belongs to, and "
     "only when that folder holds Korvel.ini; otherwise it refuses to start. A missing Korvel.ini is made from a "
     "copy of the delivered Korvel.inx, which stays. A file that is no settings text (UTF-16, NUL bytes, no "
     "section line) is shown read-only, or not at all. Help shows the administrator's guide installed in "
     "DIR/Help. SIGTERM, SIGINT and SIGHUP close it without saving.",
     {{BaseOption, "The base folder whose Korvel.ini and Markup/ are edited."},
      {"MODE", "0 (or none) edits Korvel.ini, 1 a markup; 2 and 3 the same for the service's monitor."},
      {"MARKUP", "The markup to edit (a bare name in DIR/Markup), created when missing."},
      {"--help", "Show this help and exit."},
      {"--version", "Show the version and exit."}},
     "0 after a close; 64 wrong arguments or no base folder; 77 the account may not use DIR (the folder closed "
     "to it and what opens it are shown)."},

    {"korvel-codepage-gen", 1, "write a host code-page table for Korvel",
     {"korvel-codepage-gen [--ansi CODEPAGE] EBCDIC-PAGE OUTPUT", "korvel-codepage-gen --help | --version"},
     "Writes the code-page table of the host code page EBCDIC-PAGE (the host's number, e.g. 37, 273, 1141) to "
     "OUTPUT, translating each EBCDIC code to the matching Windows ANSI code page: 1250 for 870 and 1153 "
     "(Central European), 1251 for 1025 and 1154 (Cyrillic), 1253 for 875 and 4971 (Greek), 1254 for 1026 and "
     "1155 (Turkish), 1252 for every other page. Any single-byte EBCDIC page the system's converters know can "
     "be made; list them with: iconv -l | tr ',' '\\n' | grep '^IBM'\n\n"
     "The server loads at most 15 numbered tables from Res/ and reads them when it starts: restart the service "
     "after adding one. A table that would keep one of the others from loading is refused, and the message "
     "names the language that would be lost. The file is written readable by every account, as the "
     "installation's other files are (0644 under the umask 022), so the service's account reads a table that "
     "root made.",
     {{"--ansi CODEPAGE", "The Windows code page to translate to, in place of the one the host page has: 1250 for "
                          "870 and 1153, 1251 for 1025 and 1154, 1253 for 875 and 4971, 1254 for 1026 and 1155, "
                          "1252 for every other page."},
      {"EBCDIC-PAGE", "The host code page, by its number (37, 273, 1141, ...): any single-byte EBCDIC page the "
                      "system's converters know (iconv -l)."},
      {"OUTPUT", CodepageOutputText},
      {"--help", "Show this help and exit."},
      {"--version", "Show the version and exit."}},
     "0 the table was written; 1 it was not (no converter, not a single-byte EBCDIC page, or a name or a "
     "table the server would not load), nothing was written; 2 wrong arguments.",
     CodepageExamples},
};
// clang-format on

// Paragraphs of a description, each as one line.
std::vector<std::string_view> Paragraphs(std::string_view Text) {
    // Splits at each "\n\n"; "A\n\nB" gives "A" and "B". A text without a blank line stays one
    // paragraph, and an empty text gives none. A trailing "\n\n" adds no empty paragraph, because
    // the loop stops once Text is empty.
    std::vector<std::string_view> Out;
    while (!Text.empty()) {
        const size_t End = Text.find("\n\n");
        Out.push_back(Text.substr(0, End));
        if (End == std::string_view::npos)
            break;
        Text.remove_prefix(End + 2);
    }
    return Out;
}

} // namespace

// Man page text: backslashes and minus signs escaped, a leading dot or
// apostrophe kept from starting a request.
std::string RoffText(std::string_view Text) {
    // "\e" prints a backslash and "\-" a real minus sign, so options such as --base are not set
    // with hyphens that copy badly. Only the first character of Text gets the "\&" guard, which
    // stops a leading dot or apostrophe from being read as a request.
    std::string Out;
    for (char C : Text) {
        if (C == '\\')
            Out += "\\e";
        else if (C == '-')
            Out += "\\-";
        else
            Out += C;
    }
    if (!Out.empty() && (Out[0] == '.' || Out[0] == '\''))
        Out.insert(0, "\\&");
    return Out;
}

// Fills lines greedily, breaking only at blanks, and counts Indent against Width. With Indent 6
// and Width 20, "alpha beta gamma" becomes "alpha beta" (6+10=16) and then "gamma", because
// 6+10+1+5=22 exceeds 20. Every line, the last included, ends with "\n".
std::string WrapWords(std::string_view Text, size_t Indent, size_t Width) {
    std::string Out, Line;
    size_t At = 0;
    while (At < Text.size()) {
        size_t End = Text.find(' ', At);
        if (End == std::string_view::npos)
            End = Text.size();
        const std::string_view Word = Text.substr(At, End - At);
        // The test runs only when Line already holds a word, so a word longer than the width is
        // still placed, alone on its own line, and is never split.
        if (!Line.empty() && Indent + Line.size() + 1 + Word.size() > Width) {
            Out += std::string(Indent, ' ') + Line + "\n";
            Line.clear();
        }
        if (!Line.empty())
            Line += ' ';
        Line += Word;
        // Steps past the blank. At the last word End is Text.size(), so At goes beyond it and the
        // loop ends. Repeated blanks yield empty words that keep extra blanks inside a line.
        At = End + 1;
    }
    if (!Line.empty())
        Out += std::string(Indent, ' ') + Line + "\n";
    return Out;
}

// The table lives for the whole program, so references and pointers into it stay valid.
const std::vector<TProgramHelp>& ProgramHelpTable() { return Table; }

// Exact, case-sensitive comparison; a name not in the table gives nullptr.
const TProgramHelp* FindProgramHelp(std::string_view Name) {
    for (const TProgramHelp& H : Table)
        if (H.Name == Name)
            return &H;
    return nullptr;
}

// "usage: " is seven characters, so the seven blanks before each later synopsis line align it
// under the first. Commands appear only by their usage lines, and each option's text is wrapped at
// indent 6 below its flag at indent 2.
std::string ProgramHelpText(const TProgramHelp& Help, const TCommandList& Commands) {
    std::string Out;
    for (size_t I = 0; I < Help.Synopsis.size(); ++I)
        Out += fmt::format("{}{}\n", I ? "       " : "usage: ", Help.Synopsis[I]);
    Out += fmt::format("\n{}: {}.\n", Help.Name, Help.Summary);
    if (!Commands.empty()) {
        Out += "\ncommands:\n";
        for (const TProgramCommand& C : Commands)
            for (const std::string& Usage : C.Usage)
                Out += fmt::format("  {} {}\n", Help.Name, Usage);
    }
    Out += "\noptions:\n";
    for (const TProgramOption& O : Help.Options) {
        Out += fmt::format("  {}\n", O.Flag);
        Out += WrapWords(O.Text, 6);
    }
    Out += fmt::format("\nSee man {}; the administrator's guide is doc/ of the sources and Help/ of the "
                       "installation.\n",
                       Help.Name);
    return Out;
}

// KORVEL_VERSION is the build's version macro, giving for example "korvel-tool X\n" where X is
// that version.
std::string ProgramVersionText(std::string_view Name) { return fmt::format("{} {}\n", Name, KORVEL_VERSION); }

// The version comes from the caller rather than KORVEL_VERSION, and it goes into the .TH footer as
// "Korvel <Version>"; the man section number comes from the table entry.
std::string ProgramManPage(const TProgramHelp& Help, std::string_view Version, const TCommandList& Commands) {
    std::string Out = fmt::format(".TH {} {} \"\" \"Korvel {}\" \"Korvel\"\n", RoffText(Help.Name),
                                  Help.ManSection, Version);
    Out += fmt::format(".SH NAME\n{} \\- {}\n.SH SYNOPSIS\n", RoffText(Help.Name), RoffText(Help.Summary));
    // ".br" before every synopsis line after the first puts each form of the call on its own line
    // in bold.
    for (size_t I = 0; I < Help.Synopsis.size(); ++I)
        Out += fmt::format("{}.B {}\n", I ? ".br\n" : "", RoffText(Help.Synopsis[I]));
    Out += ".SH DESCRIPTION\n";
    // The first paragraph follows .SH directly; I++ makes every later paragraph start with .PP.
    for (size_t I = 0; const std::string_view P : Paragraphs(Help.Description))
        Out += fmt::format("{}{}\n", I++ ? ".PP\n" : "", RoffText(P));
    if (!Commands.empty()) {
        Out += ".SH COMMANDS\n";
        // Each usage line is a tag of its own; the description follows them.
        for (const TProgramCommand& C : Commands) {
            // ".TP" opens the tagged paragraph and ".TQ" adds each further usage line as another
            // tag of the same item, so a command with two forms shows both tags above one
            // description.
            for (size_t I = 0; I < C.Usage.size(); ++I)
                Out += fmt::format("{}\n.B {}\n", I ? ".TQ" : ".TP", RoffText(C.Usage[I]));
            // A command without a description still gets its tags, and the following .TP or .SH
            // ends the item.
            if (!C.Description.empty())
                Out += RoffText(C.Description) + "\n";
        }
    }
    Out += ".SH OPTIONS\n";
    for (const TProgramOption& O : Help.Options)
        Out += fmt::format(".TP\n.B {}\n{}\n", RoffText(O.Flag), RoffText(O.Text));
    Out += fmt::format(".SH EXIT STATUS\n{}\n", RoffText(Help.ExitStatus));
    if (!Help.Examples.empty()) {
        // Examples are printed in no-fill mode (.nf to .fi), so each line of Help.Examples stays a
        // line of the page; korvel-enginehost has none and gets no section.
        Out += ".SH EXAMPLES\n.nf\n";
        KvLineReader Examples(Help.Examples);
        for (std::string_view L; Examples.Next(L);)
            Out += RoffText(L) + "\n";
        Out += ".fi\n";
    }
    // The same two entries are written for every program, pointing to the settings page of section
    // 5 and the installed guide.
    Out += ".SH FILES\n.TP\n.I BASE/Korvel.ini\nthe settings, see\n.BR korvel.ini (5)\n"
           ".TP\n.I BASE/Help/\nthe administrator's guide and the settings reference\n";
    Out += ".SH SEE ALSO\n";
    bool First = true;
    // For korvel-mailer the first entry is skipped, so the list starts with ".BR korvel\-tool
    // (1)"; .BR sets the name in bold and the section in roman. Entries are joined by ",\n", and
    // First keeps a comma from leading the list.
    for (const std::string_view Page : SeeAlsoPages) {
        const size_t Open = Page.find('(');
        if (Page.substr(0, Open) == Help.Name)
            continue;
        Out +=
            fmt::format("{}.BR {} {}", First ? "" : ",\n", RoffText(Page.substr(0, Open)), Page.substr(Open));
        First = false;
    }
    Out += "\n";
    return Out;
}

// Scans the arguments in order, and the first "--help", "-h" or "--version" decides; any other
// argument, even one the program would reject, is passed over, so "prog --bogus --help" still
// prints help. True tells the caller the answer was given; false means none of these flags was
// present.
bool AnswerHelpOrVersion(int Argc, const char* const* Argv, std::string_view Name) {
    const TProgramHelp* Help = FindProgramHelp(Name);
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        std::string Text;
        if (Arg == "--help" || Arg == "-h")
            Text = Help ? ProgramHelpText(*Help) : std::string();
        else if (Arg == "--version")
            Text = ProgramVersionText(Name);
        else
            continue;
        std::fwrite(Text.data(), 1, Text.size(), stdout);
        // Flushed here so the answer does not wait in the stdio buffer after the function returns.
        std::fflush(stdout);
        return true;
    }
    return false;
}

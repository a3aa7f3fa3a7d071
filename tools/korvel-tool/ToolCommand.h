#pragma once
// The command registry of korvel-tool.
//
// Each Cmd*.cpp file of this folder registers its subcommands with a static
// KvToolCommand object, so adding a command never touches main.cpp. A command
// gets its arguments after the command word and returns the exit status; a
// KvError thrown by it is printed as "error <code>: <text>" on standard
// error and exits 1. Standard output holds results only, so a caller can
// take it as a value (a password, a job's name); every error goes to
// standard error. A command with subcommands gives one usage line each,
// separated by "\n". What each command does is told in CommandHelp.cpp, for
// the man page.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ProgramHelp.h"

using KvToolArgs = std::vector<std::string>;

struct KvToolCommand {
    using Handler = std::function<int(const KvToolArgs& Args)>;
    KvToolCommand(std::string Name, std::string Usage, Handler Run);
};

// Every registered command, in name order: its usage lines and what it does.
TCommandList KvToolCommands();

// What the command Name does, one paragraph; empty for a name not described.
std::string_view KvToolCommandDescription(std::string_view Name);

// Small helpers for option parsing shared by the commands.
struct KvToolOptions {
    KvToolArgs Positional;
    std::vector<std::pair<std::string, std::string>> Options; // --name value / --flag ""

    // Splits Args; names in Flags take no value. "--" ends the options.
    static KvToolOptions Parse(const KvToolArgs& Args, const std::vector<std::string>& Flags = {});
    bool Has(const std::string& Name) const;
    std::string Get(const std::string& Name, const std::string& Default = {}) const;
};

// What a command shows for a password: whether one is set, never its value.
inline const char* KvShownPassword(const std::string& Password) { return Password.empty() ? "" : "(set)"; }

// A secret given to a command: the content of File, or standard input when
// File is empty, without one final line end. Secrets never come as
// arguments, which every user of the machine can read in the process list.
// Throws KvError when File cannot be read.
std::string KvToolReadSecret(const std::string& File);

// The texts of the terminal are in its character set (KvTerminalCodeset:
// the locale's, UTF-8 under the C locale); the system's files keep texts in
// Windows-1252. A value goes from one to the other and back unchanged, so
// what ini get prints, ini set takes again.
//
// A text typed in the terminal as the files keep it. A text that is no text
// of the terminal's set, or holds a character Windows-1252 lacks, is a
// KvError that names What and the characters (a Secret's are not named): it
// would be stored as other characters.
std::string KvToolAnsiArg(std::string_view Text, std::string_view What, bool Secret = false);
// A text of the files for the terminal, as standard output gives a value.
// Throws KvError naming the characters the terminal's set lacks.
std::string KvToolTerminalText(std::string_view Ansi);
// The same for a text in UTF-8 (TPinFile::ValueInUtf8).
std::string KvToolTerminalTextOfUtf8(std::string_view Utf8);
// A message (UTF-8) for the terminal; where its set lacks a character, the
// message goes as it is.
std::string KvToolTerminalMessage(std::string_view Utf8);

// The Res folder of the installation this korvel-tool belongs to
// (<folder of the program>/../Res), used when a command is given none.
std::string KvToolResFolder();

// Puts in force the scrambler key of the base folder that File lies in (its
// settings file, a markup, a job's control file: the nearest of the three
// folders above File that holds Res/), or else of the tool's installation,
// so that a password is read and written as that base folder's programs do.
void KvToolUseKeyOf(const std::string& File);

// Why the service of the base folder Base would not read File, which a
// command wrote for it, as that service says so (KvTrustedFiles.h,
// KvAccess.h; What names the file as the service knows it: "The markup
// INVOICE"); empty where it reads it, where File is not there, or where
// Base holds no settings file (Korvel.ini) and so is no service's.
std::string KvToolServiceRefusal(const std::string& File, const std::string& Base, std::string_view What);
// The same for a file of a base folder's Markup/ (a markup, an address book).
std::string KvToolMarkupFileRefusal(const std::string& File, std::string_view What);

// Thrown for wrong command lines; main prints the usage.
struct KvUsageError {
    std::string Text;
};

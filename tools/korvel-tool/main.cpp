// korvel-tool: reads and checks Korvel's files from the command line.

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "platform/KvAccess.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvCharset.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvProcess.h"
#include "platform/KvTrustedFiles.h"
#include "settings/AnsiUnicode.h"
#include "settings/Installation.h"
#include "settings/ProgramHelp.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

struct TRegistered {
    std::string Usage;
    KvToolCommand::Handler Run;
};

std::map<std::string, TRegistered>& Registry() {
    static std::map<std::string, TRegistered> Commands;
    return Commands;
}

// The usage lines of a command, one per subcommand.
std::vector<std::string> UsageLines(const std::string& Usage) {
    std::vector<std::string> Lines;
    for (size_t From = 0;;) {
        const size_t End = Usage.find('\n', From);
        Lines.push_back(Usage.substr(From, End - From));
        if (End == std::string::npos)
            return Lines;
        From = End + 1;
    }
}

// "usage: korvel-tool ..." with a line for each subcommand.
std::string UsageText(const std::string& Usage) {
    std::string Out;
    for (const std::string& Line : UsageLines(Usage))
        Out += (Out.empty() ? "usage: korvel-tool " : "       korvel-tool ") + Line + "\n";
    return Out;
}

void PrintUsage() {
    std::fprintf(stderr, "usage: korvel-tool COMMAND ARGUMENTS...\n");
    for (const auto& [Name, Command] : Registry())
        for (const std::string& Line : UsageLines(Command.Usage))
            std::fprintf(stderr, "  korvel-tool %s\n", Line.c_str());
}

bool IsHelpWord(std::string_view Arg) { return Arg == "--help" || Arg == "-h" || Arg == "help"; }

} // namespace

TCommandList KvToolCommands() {
    TCommandList Out;
    for (const auto& [Name, Command] : Registry())
        Out.push_back({UsageLines(Command.Usage), std::string(KvToolCommandDescription(Name))});
    return Out;
}

KvToolCommand::KvToolCommand(std::string Name, std::string Usage, Handler Run) {
    Registry()[std::move(Name)] = {std::move(Usage), std::move(Run)};
}

KvToolOptions KvToolOptions::Parse(const KvToolArgs& Args, const std::vector<std::string>& Flags) {
    KvToolOptions Out;
    bool OptionsEnded = false;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        if (!OptionsEnded && A == "--") {
            OptionsEnded = true;
            continue;
        }
        if (OptionsEnded || A.size() < 3 || A.compare(0, 2, "--") != 0) {
            Out.Positional.push_back(A);
            continue;
        }
        std::string Name = A.substr(2), Value;
        if (const size_t Eq = Name.find('='); Eq != std::string::npos) {
            Value = Name.substr(Eq + 1);
            Name.resize(Eq);
        } else if (std::find(Flags.begin(), Flags.end(), Name) == Flags.end()) {
            if (I + 1 >= Args.size())
                throw KvUsageError{"option --" + Name + " needs a value"};
            Value = Args[++I];
        }
        Out.Options.emplace_back(std::move(Name), std::move(Value));
    }
    return Out;
}

bool KvToolOptions::Has(const std::string& Name) const {
    for (const auto& O : Options)
        if (O.first == Name)
            return true;
    return false;
}

std::string KvToolOptions::Get(const std::string& Name, const std::string& Default) const {
    for (auto It = Options.rbegin(); It != Options.rend(); ++It)
        if (It->first == Name)
            return It->second;
    return Default;
}

std::string KvToolReadSecret(const std::string& File) {
    std::string Secret;
    if (!File.empty()) {
        auto Bytes = KvReadFile(File);
        if (!Bytes)
            throw KvError::FromErrno("read", File, ENOENT);
        Secret = std::move(*Bytes);
    } else {
        char Buffer[4096];
        size_t N = 0;
        while ((N = std::fread(Buffer, 1, sizeof Buffer, stdin)) > 0)
            Secret.append(Buffer, N);
    }
    if (!Secret.empty() && Secret.back() == '\n')
        Secret.pop_back();
    if (!Secret.empty() && Secret.back() == '\r')
        Secret.pop_back();
    return Secret;
}

namespace {

const std::string& TerminalCodeset() {
    static const std::string Codeset = KvTerminalCodeset();
    return Codeset;
}

} // namespace

std::string KvToolAnsiArg(std::string_view Text, std::string_view What, bool Secret) {
    const std::string& Codeset = TerminalCodeset();
    const std::optional<std::string> Utf8 =
        KvIsUtf8Codeset(Codeset) ? std::optional<std::string>(Text) : KvTextToUtf8(Text, Codeset);
    const auto Unicode = Utf8 ? KvUtf8ToUtf16(*Utf8) : std::nullopt;
    if (!Unicode)
        throw KvError(ErrGeneral,
                      fmt::format("{} is no text in {}, the terminal's character set (by LC_ALL, LC_CTYPE or "
                                  "LANG; the C locale counts as UTF-8){}{}",
                                  What, Codeset, Secret ? "" : ": ", Secret ? std::string_view() : Text));
    if (auto Ansi = KvUtf16ToAnsi(*Unicode))
        return std::move(*Ansi);
    throw KvError(ErrGeneral, Secret
                                  ? fmt::format("{} holds a character that cannot be kept in Korvel's files: "
                                                "Windows-1252 lacks it",
                                                What)
                                  : fmt::format("{}: {}", What, KvAnsiRefusal(*Unicode, "Korvel's files")));
}

std::string KvToolTerminalText(std::string_view Ansi) {
    return KvToolTerminalTextOfUtf8(KvUtf16ToUtf8(KvAnsiToUtf16(Ansi)));
}

std::string KvToolTerminalTextOfUtf8(std::string_view Utf8) {
    const std::string& Codeset = TerminalCodeset();
    if (KvIsUtf8Codeset(Codeset))
        return std::string(Utf8);
    if (auto Text = KvUtf8ToText(Utf8, Codeset))
        return std::move(*Text);
    std::u32string Lacked;
    for (const char32_t C : KvHostTextToUtf32(Utf8))
        if (!KvUtf8ToText(KvUtf32ToUtf8(std::u32string(1, C)), Codeset) &&
            Lacked.find(C) == std::u32string::npos)
            Lacked += C;
    throw KvError(ErrGeneral,
                  fmt::format("The value holds {}, which {}, the terminal's character set, lacks; it "
                              "was not printed",
                              KvNameChars(Lacked), Codeset));
}

std::string KvToolTerminalMessage(std::string_view Utf8) {
    const std::string& Codeset = TerminalCodeset();
    if (KvIsUtf8Codeset(Codeset))
        return std::string(Utf8);
    return KvUtf8ToText(Utf8, Codeset).value_or(std::string(Utf8));
}

std::string KvToolResFolder() { return KvBaseFolder::OfProgram(KvProgramPath()).Res(); }

void KvToolUseKeyOf(const std::string& File) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    fs::path Folder = fs::absolute(File, Ec).lexically_normal().parent_path();
    for (int Level = 0; Level < 3 && !Ec && !Folder.empty(); ++Level, Folder = Folder.parent_path()) {
        const KvBaseFolder Base(Folder.string());
        if (fs::is_directory(Base.Res(), Ec)) {
            UseInstallationKey(Base);
            return;
        }
        if (Folder == Folder.root_path())
            break;
    }
    UseInstallationKey(KvBaseFolder::OfProgram(KvProgramPath()));
}

std::string KvToolServiceRefusal(const std::string& File, const std::string& Base, std::string_view What) {
    // A folder without settings is no service's base folder (a markup
    // made ready elsewhere before it is copied in).
    if (!KvFileExists(KvBaseFolder(Base).SettingsFile()))
        return {};
    const KvTrustedAccounts Accounts = KvTrustedAccounts::OfService(Base);
    const KvTrustedFile Opened(File, Accounts);
    if (!Opened.Trust())
        return KvUntrustedText(What, File, Opened.Trust());
    if (!Opened.Opened() && !Opened.Missing())
        return KvUnreadableText(What, File, Opened.Errno(), Accounts);
    return {};
}

std::string KvToolMarkupFileRefusal(const std::string& File, std::string_view What) {
    // A markup or an address book lies in its base folder's Markup/.
    const std::string Full = std::filesystem::absolute(File).lexically_normal().string();
    return KvToolServiceRefusal(File, KvFolderOf(KvFolderOf(Full)), What);
}

int main(int Argc, char** Argv) {
    KvIgnoreBrokenPipes();
    // Root and the administrators in a service's group run the commands: a
    // base folder's files are judged as its service judges them.
    KvTrustedAccounts::WorkForServices();
    UseInstallationKey(KvBaseFolder::OfProgram(KvProgramPath()));
    if (Argc < 2) {
        PrintUsage();
        return 2;
    }
    if (IsHelpWord(Argv[1])) {
        const std::string Text = ProgramHelpText(*FindProgramHelp("korvel-tool"), KvToolCommands());
        std::fwrite(Text.data(), 1, Text.size(), stdout);
        return 0;
    }
    if (std::string_view(Argv[1]) == "--version") {
        std::fputs(ProgramVersionText("korvel-tool").c_str(), stdout);
        return 0;
    }
    const auto It = Registry().find(Argv[1]);
    if (It == Registry().end()) {
        std::fprintf(stderr, "korvel-tool: unknown command '%s'\n", Argv[1]);
        PrintUsage();
        return 2;
    }
    // "korvel-tool COMMAND --help" shows the command's usage.
    if (Argc == 3 && IsHelpWord(Argv[2]) && std::string_view(Argv[2]) != "help") {
        std::fputs(UsageText(It->second.Usage).c_str(), stdout);
        return 0;
    }
    try {
        return It->second.Run(KvToolArgs(Argv + 2, Argv + Argc));
    } catch (const KvUsageError& E) {
        std::fprintf(stderr, "korvel-tool %s: %s\n%s", Argv[1], E.Text.c_str(),
                     UsageText(It->second.Usage).c_str());
        return 2;
    } catch (const KvError& E) {
        std::fprintf(stderr, "error %d: %s\n", E.Code(), KvToolTerminalMessage(E.what()).c_str());
        return 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "error: %s\n", E.what());
        return 1;
    }
}

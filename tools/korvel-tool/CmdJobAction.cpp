// korvel-tool job allowed [--base DIR] STATCODE: the actions (0 to 10) a
//   job of that status offers, blank-separated.
// korvel-tool job action [--base DIR] CONPATH COMMAND [--new-job NAME]
//   [--to ADDRESS]... [--from ADDRESS] [--subject TEXT]: does the action
//   (send, resume, hold, cancel, delete or reprint, by name or by its
//   number 1 to 6) on the job's files as a monitor does, every question answered
//   yes, and prints the job database record handed to the host (exit 0), or
//   the message for the user (exit 1). --to, --from and --subject replace
//   the mail fields as the properties dialog does; the new job name of a
//   reprint is --new-job.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "settings/ResLoader.h"
#include "tools/korvel-tool/ToolCommand.h"
#include "tools/korvel-tool/ToolJob.h"

namespace {

constexpr const char* AllowedUsage = "job allowed [--base DIR] STATCODE";
constexpr const char* ActionUsage =
    "job action [--base DIR] CONPATH COMMAND [--new-job NAME] [--to ADDRESS]... [--from ADDRESS] "
    "[--subject TEXT]  (COMMAND: send, resume, hold, cancel, delete or reprint, or its number 1 to 6)";

// The actions a command line may ask for, by name.
struct TActionName {
    const char* Name;
    int Command;
};
constexpr TActionName ActionNames[] = {
    {"send", JobCmdSend},     {"resume", JobCmdResume}, {"hold", JobCmdHold},
    {"cancel", JobCmdCancel}, {"delete", JobCmdDelete}, {"reprint", JobCmdReprint},
};

// The action named or numbered by Text; nothing for any other text.
std::optional<int> ActionOf(const std::string& Text) {
    for (const TActionName& A : ActionNames)
        if (Text == A.Name)
            return A.Command;
    int Command = -1;
    const auto [End, Err] = std::from_chars(Text.data(), Text.data() + Text.size(), Command);
    if (Err != std::errc() || End != Text.data() + Text.size() || Command < JobCmdSend ||
        Command > JobCmdReprint)
        return std::nullopt;
    return Command;
}

// The numbered texts of the base folder's installation, else of this tool's.
std::string TextsFile(const KvToolOptions& Options) {
    if (Options.Has("base")) {
        const std::string Texts = KvBaseFolder(Options.Get("base")).Resources().TextsFile();
        if (KvFileExists(Texts))
            return Texts;
    }
    return KvResFolder(KvToolResFolder()).TextsFile();
}

int RunAllowed(const KvToolOptions& Options) {
    if (Options.Positional.size() != 2)
        throw KvUsageError{AllowedUsage};
    TResLoader Loader(TextsFile(Options));
    LoadJobActionTexts(Loader);
    std::string Out;
    for (int Command = JobCmdOpen; Command <= JobCmdHistory; ++Command) {
        if (!IsJobActionAllowed(Options.Positional[1], Command))
            continue;
        if (!Out.empty())
            Out += ' ';
        Out += std::to_string(Command);
    }
    std::printf("%s\n", Out.c_str());
    return 0;
}

int RunAction(const KvToolOptions& Options) {
    if (Options.Positional.size() != 3)
        throw KvUsageError{ActionUsage};
    const std::optional<int> Action = ActionOf(Options.Positional[2]);
    if (!Action)
        throw KvUsageError{"no such action: '" + Options.Positional[2] + "'"};
    const int Command = *Action;

    TToolJobPlace Place(Options, Options.Positional[1]);
    TResLoader Loader(TextsFile(Options));
    LoadJobActionTexts(Loader);
    JdescInitTables(*Place.Context, Loader);

    std::string Record;
    TJobActionHost Host;
    Host.AllowAction = [](const TJdescProp&) { return true; };
    Host.AllowReprint = [](const TJdescProp&) { return true; };
    Host.NewJobName = [&Options](const TJdescProp&) {
        return Options.Has("new-job") ? std::optional<std::string>(Options.Get("new-job")) : std::nullopt;
    };
    Host.CommandDone = [&Record](const TJdescProp&, const std::string& Rec) {
        Record = Rec;
        return true;
    };
    auto Described = TJdescProp::Describe(*Place.Context, Place.ConPath, Command, std::move(Host));
    if (!Described) {
        std::printf("%s\n", Described.Error().Text().c_str());
        return 1;
    }
    TJdescProp& Job = *Described;
    std::string To;
    for (const auto& [Name, Value] : Options.Options)
        if (Name == "to")
            To += (To.empty() ? "" : "\r\n") + Value;
    if (!To.empty())
        Job.EditToAddr = To;
    if (Options.Has("from"))
        Job.EditFrom = Options.Get("from");
    if (Options.Has("subject"))
        Job.EditSubject = Options.Get("subject");

    if (!Job.Execute()) {
        std::printf("%s\n", Job.Message.c_str());
        return 1;
    }
    std::fwrite(Record.data(), 1, Record.size(), stdout);
    return 0;
}

int RunJob(const KvToolArgs& Args) {
    // "job action --help" and the like: the usage, actions named.
    for (const std::string& Arg : Args) {
        if (Arg == "--")
            break;
        if (Arg == "--help" || Arg == "-h") {
            std::printf("usage: korvel-tool %s\n       korvel-tool %s\n", AllowedUsage, ActionUsage);
            return 0;
        }
    }
    const auto Options = KvToolOptions::Parse(Args);
    const std::string Sub = Options.Positional.empty() ? std::string() : Options.Positional[0];
    if (Sub == "allowed")
        return RunAllowed(Options);
    if (Sub == "action")
        return RunAction(Options);
    throw KvUsageError{std::string(AllowedUsage) + " | " + ActionUsage};
}

const KvToolCommand JobCommand("job", std::string(AllowedUsage) + "\n  korvel-tool " + ActionUsage, RunJob);

} // namespace

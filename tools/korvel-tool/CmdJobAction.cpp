// korvel-tool job allowed [--base DIR] STATCODE: the actions job action
//   may take on a job of that status, by name.
// korvel-tool job action [--base DIR] CONPATH ACTION [--to ADDRESS]...
//   [--from ADDRESS] [--subject TEXT]: does the action (send, resume, hold,
//   cancel, delete or reprint, by name or by its number 1 to 6) on the job
//   as a monitor does, every question answered yes, and prints one line that
//   says what became of the job (exit 0), or why nothing was done (exit 1).
//   --to, --from and --subject replace the mail fields as the properties
//   dialog does; a resume without --to takes the addresses the job's
//   address book holds now for the job's code. A kept job is sent with its
//   documents (refused where they are gone), and without texts of its own
//   its mail says what was stored.
//
// The running service is told as a monitor tells it: it stores the job's
// new record, takes a reprint's job number and wakes its steps for a job
// that waits again. Without a running service the job's files are changed
// all the same and the service takes the job up when it starts; a reprint,
// whose number only the service gives, is refused then.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobControl.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "service/PipeProtocol.h"
#include "settings/ResLoader.h"
#include "settings/TextLines.h"
#include "tools/korvel-tool/ToolCommand.h"
#include "tools/korvel-tool/ToolJob.h"
#include "tools/korvel-tool/ToolService.h"

namespace {

constexpr const char* AllowedUsage = "job allowed [--base DIR] STATCODE";
constexpr const char* ActionUsage =
    "job action [--base DIR] CONPATH ACTION [--to ADDRESS]... [--from ADDRESS] [--subject TEXT]  "
    "(ACTION: send, resume, hold, cancel, delete or reprint, or its number 1 to 6)";

// The actions a command line may ask for, by name, and what the outcome
// says was done.
struct TActionName {
    const char* Name;
    int Command;
    const char* Done;
};
constexpr TActionName ActionNames[] = {
    {"send", JobCmdSend, "Sent"},        {"resume", JobCmdResume, "Resumed"},
    {"hold", JobCmdHold, "Held"},        {"cancel", JobCmdCancel, "Cancelled"},
    {"delete", JobCmdDelete, "Deleted"}, {"reprint", JobCmdReprint, "Reprinted"},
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
    for (const TActionName& A : ActionNames) {
        if (!IsJobActionAllowed(Options.Positional[1], A.Command))
            continue;
        if (!Out.empty())
            Out += ' ';
        Out += A.Name;
    }
    std::printf("%s\n", Out.empty() ? "none" : Out.c_str());
    return 0;
}

// A text of the job actions (it may hold a system message on lines of its
// own) on one line.
std::string OneLine(const std::string& Text) { return KvJoinLines(KvSplitLines(Text), " "); }

int Failed(const std::string& Text) {
    std::fprintf(stderr, "korvel-tool: %s\n", OneLine(Text).c_str());
    return 1;
}

// Whether the job waits for a step again after Command, so that the
// service's steps are woken for it.
bool WakesSteps(int Command) {
    return Command == JobCmdSend || Command == JobCmdResume || Command == JobCmdReprint;
}

// Tells the running service what the action did, as a monitor tells it:
// the job's new record (its removal for a delete), then a wake-up for a job
// that waits for a step again. False when the service did not take it.
bool TellService(TToolService& Service, const TJdescProp& Job, const std::string& Record) {
    if (!Service.Running())
        return true;
    bool Taken = true;
    if (Job.Command == JobCmdDelete)
        Taken = Service.Done(PIPE_CMD_DELETE_JOB, Job.JobName);
    else if (Job.Command != JobCmdReprint)
        Taken = Service.Done(PIPE_CMD_UPDATE_JOB, Job.JobName, Record);
    if (Taken && WakesSteps(Job.Command))
        Taken = Service.Done(PIPE_CMD_SEND_JOBS);
    return Taken;
}

// What became of the job, for people: the action, the job's state now and
// where it is, and whether the service goes on with it.
std::string Outcome(const TJdescProp& Job, const TToolService& Service) {
    namespace fs = std::filesystem;
    std::string_view Action;
    for (const TActionName& A : ActionNames)
        if (A.Command == Job.Command)
            Action = A.Done;
    const bool Wakes = WakesSteps(Job.Command);
    const std::string Later = Service.Running() ? (Wakes ? " The service takes it up now." : "")
                              : Wakes ? " The service is not running: it takes the job up when it starts."
                                      : " The service is not running and was not told.";
    if (Job.Command == JobCmdDelete)
        return fmt::format("Deleted job {}: its files are gone.{}", Job.JobName, Later);
    if (Job.Command == JobCmdReprint)
        return fmt::format("Reprinted job {} as new job {}: {}{}", Job.JobName, KvTrim(Job.NewJob()),
                           Job.StatusExplanation(StatConvWaiting), Later);
    const std::string Folder =
        fs::path(Job.ConPath).parent_path().lexically_relative(Service.Base().Root()).string();
    std::string To;
    if (Job.Command == JobCmdSend || Job.Command == JobCmdResume)
        To = " To: " + KvJoinLines(KvSplitLines(Job.EditToAddr), ", ") + ".";
    return fmt::format("{} job {} ({}): {}{}{}", Action, Job.JobName, Folder,
                       Job.StatusExplanation(Job.StatCode), To, Later);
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
    TToolService Service(Place.Context->Base());

    TJobActionHost Host;
    Host.AllowAction = [](const TJdescProp&) { return true; };
    // Job numbers are the service's to give: a reprint needs it running.
    Host.AllowReprint = [&Service](const TJdescProp&) { return Service.Running(); };
    Host.NewJobName = [&Service](const TJdescProp&) -> std::optional<std::string> {
        try {
            return Service.Ask(PIPE_CMD_NEXT_JOB);
        } catch (const KvError&) {
            return std::nullopt; // the service went away: no number
        }
    };
    Host.CommandDone = [&Service](const TJdescProp& Job, const std::string& Record) {
        try {
            return TellService(Service, Job, Record);
        } catch (const KvError&) {
            return false; // the service went away while it was told
        }
    };
    auto Described = TJdescProp::Describe(*Place.Context, Place.ConPath, Command, std::move(Host));
    if (!Described)
        return Failed(Described.Error().Text());
    TJdescProp& Job = *Described;
    std::string To;
    for (const auto& [Name, Value] : Options.Options)
        if (Name == "to")
            To += (To.empty() ? "" : "\r\n") + Value;
    // A part held for its address code goes where the book says now.
    if (To.empty() && Command == JobCmdResume)
        if (const auto Found = Job.BookAddresses(); Found && !Found->empty())
            To = *Found;
    if (!To.empty())
        Job.EditToAddr = To;
    if (Options.Has("from"))
        Job.EditFrom = Options.Get("from");
    if (Options.Has("subject"))
        Job.EditSubject = Options.Get("subject");

    if (!Job.Execute())
        return Failed(Job.Message);
    std::printf("%s\n", Outcome(Job, Service).c_str());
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

const KvToolCommand JobCommand("job", std::string(AllowedUsage) + "\n" + ActionUsage, RunJob);

} // namespace

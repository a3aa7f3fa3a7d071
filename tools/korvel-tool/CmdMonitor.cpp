// korvel-tool monitor BASE COMMAND [ARGUMENT] [--wait MS] [--raw]
//
// Talks to the service serving BASE as a monitor would: attaches its data
// connection, sends one command (the letter COMMAND; ARGUMENT is a job name;
// for "U" the new database record is read from standard input) and prints
// what comes back; "U" and "D" take a job's name alone (jobs/JobFiles.h,
// IsJobName). By default for people: the counters and stage states by
// name, the job list as a table, engine messages with their kind. With
// --raw, one line per protocol message:
//   reply <letter> <text>                  the answer (text may be empty)
//   record <record, CR LF shown as "|">    one job of a list
//   end                                    the end of a job list
//   notify <kind> <type> <category> <value> <text>
//   keepalive | stopping
// It stops after the answer once no message came for 300 ms (or MS with
// --wait). Standard output holds the answer alone: the events the service
// reports meanwhile (a job converted, a stage stopped, the counters reset
// by another monitor, how far a rebuild of the job records is) are printed
// on standard error, so that a script reads the job list's rows apart from
// them. A list made while the job records are rebuilt after an unclean
// stop ends "(a partial list: ...)", with how far the rebuild is, in place
// of "(the whole list)". An answer that says the command was not done is
// printed on standard error too (not with --raw, which prints every message
// on standard output as it came).
// The answer to "Z" shows the counters as the service holds them after the
// reset, once. Exit status 0; 1 when the job's name is none, the service
// cannot be reached, no answer came or the answer is a failure (a record
// not stored or deleted, the settings not read again, a list cut short, no
// job number free, the service stopping, the service serving as many
// monitors as it takes); 2 for a letter that is no command.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "service/MonitorClient.h"
#include "engine/SrvMsg.h"
#include "jobs/JobDbRecord.h"
#include "jobs/JobFiles.h"
#include "service/PipeProtocol.h"
#include "service/StatusHelp.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/TextLines.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

constexpr int AnswerTimeoutMs = 15000;
constexpr int DefaultQuietMs = 300;

void PrintLine(const std::string& Line, FILE* To = stdout) {
    std::fwrite(Line.data(), 1, Line.size(), To);
    std::fputc('\n', To);
    std::fflush(To);
}

// An answer that says the command was not done goes where errors go.
void PrintFailure(const std::string& Line) { PrintLine(Line, stderr); }

std::string OneLine(std::string Text) {
    std::string Out;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
            Out += '|';
            ++I;
        } else {
            Out += Text[I] == '\n' || Text[I] == '\r' ? '|' : Text[I];
        }
    }
    return Out;
}

// The commands a monitor may send, and what each does.
struct TMonitorCommand {
    char Letter;
    const char* Text;
};
constexpr TMonitorCommand Commands[] = {
    {PIPE_CMD_ATTACH, "statistics and stage states"},
    {PIPE_CMD_LIST_JOBS, "the job list"},
    {PIPE_CMD_UPDATE_JOB, "replace job ARGUMENT's database record (from standard input)"},
    {PIPE_CMD_DELETE_JOB, "delete job ARGUMENT's database record"},
    {PIPE_CMD_NEXT_JOB, "take the next job number"},
    {PIPE_CMD_START_MAIL, "start e-mailing"},
    {PIPE_CMD_STOP_MAIL, "pause e-mailing"},
    {PIPE_CMD_STATISTICS, "reset the counters"},
    {PIPE_CMD_SEND_JOBS, "wake the steps to take waiting jobs"},
    {PIPE_CMD_RELOAD_SETTINGS, "reread Korvel.ini"},
    {PIPE_CMD_DETACH, "detach"},
    {PIPE_CMD_IGNORED, "nothing (the service ignores it)"},
};

const TMonitorCommand* FindCommand(char Letter) {
    for (const TMonitorCommand& C : Commands)
        if (C.Letter == Letter)
            return &C;
    return nullptr;
}

// What the command did, with the job it was given in ARGUMENT's place.
std::string CommandLabel(const TMonitorCommand& C, const std::string& Argument) {
    std::string Text = C.Text;
    const size_t At = Text.find("ARGUMENT");
    if (At != std::string::npos && !Argument.empty())
        Text.replace(At, std::string_view("ARGUMENT").size(), Argument);
    return Text;
}

// The service's answer Text to the command Letter says it was not done.
// Whatever the command, an answer with a failure's reason is one (a monitor
// the service does not take is told so).
bool IsFailedAnswer(char Letter, const std::string& Text) {
    switch (Letter) {
    case PIPE_CMD_UPDATE_JOB:
    case PIPE_CMD_DELETE_JOB:
    case PIPE_CMD_RELOAD_SETTINGS:
    case PIPE_CMD_LIST_JOBS: return IsPipeFailedReply(Text);
    case PIPE_CMD_NEXT_JOB: return Text.empty(); // no job number free
    default: return !PipeFailureReason(Text).empty();
    }
}

// How far a rebuild of the job records is, in words.
std::string RebuildText(const TPipeRebuild& Rebuild) {
    if (Rebuild.Through())
        return "the job records are rebuilt: every job list is whole again";
    if (Rebuild.Total < 0)
        return "the job records are being rebuilt after an unclean stop: the jobs are being counted";
    return fmt::format("the job records are being rebuilt after an unclean stop: {} of {} jobs read ({}%)",
                       Rebuild.Read, Rebuild.Total, Rebuild.Percent());
}

std::string CommandList() {
    std::string Out;
    for (const TMonitorCommand& C : Commands)
        Out += fmt::format("\n  {}  {}", C.Letter, C.Text);
    return Out;
}

const char* CategoryName(int Category) {
    switch (Category) {
    case ecGeneral: return "engine";
    case ecLpd: return "LPD listener";
    case ecConversion: return "conversion";
    case ecKeep: return "archive";
    case ecMail: return "e-mailing";
    default: return "category";
    }
}

const char* StateName(int State) {
    switch (State) {
    case StageStopped: return "stopped";
    case StageStarted: return "started";
    case StageJobDone: return "started, last job done";
    case StageJobFailed: return "started, last job failed";
    case StageBusy:
    case StageBusyService: return "busy";
    default: return "unknown";
    }
}

const char* EventName(int EventType) {
    switch (EventType) {
    case EVENTTYPE_ERROR: return "error";
    case EVENTTYPE_WARNING: return "warning";
    case EVENTTYPE_INFORMATION: return "information";
    default: return "event";
    }
}

// The service keeps its counters across its restarts until a monitor resets
// them (command Z).
constexpr const char* TextCountersSinceReset =
    "Jobs since the counters were last reset (command Z; they go on "
    "across restarts of the service):";
constexpr const char* TextCountersReset = "The counters were reset (command Z); jobs since:";

// The eight counters (done and failed per stage) as one line per stage, to To.
void PrintCounters(const std::string& Line, FILE* To = stdout) {
    TStatusHelp Stats(true);
    Stats.ParseCounters(Line);
    const struct {
        const char* Name;
        int Slot;
    } Stages[] = {{"received", 0}, {"converted", 2}, {"archived", 4}, {"mailed", 6}};
    for (const auto& S : Stages)
        PrintLine(fmt::format("  {:<10} {:>8}   failed {:>6}", S.Name, Stats.Counter(S.Slot),
                              Stats.Counter(S.Slot + 1)),
                  To);
}

void StatsToEvents(const std::string& Line) { PrintCounters(Line, stderr); }

// The job list as a table: the record lines people read, by job number (the
// service lists them in the order of its database).
void PrintJobTable(const std::vector<std::string>& Records) {
    struct TColumn {
        const char* Title;
        int Line;
    };
    const TColumn Columns[] = {{"job", JOBREC_JOBNAME_KEY},   {"spooled file", JOBREC_FILE},
                               {"date", JOBREC_DATE},         {"pages", JOBREC_PAGES},
                               {"user", JOBREC_USER},         {"queue", JOBREC_QUEUE},
                               {"status", JOBREC_STATUSTEXT}, {"destination", JOBREC_DEST}};
    std::vector<std::vector<std::string>> Rows;
    for (const std::string& Record : Records) {
        std::vector<std::string> Lines = KvSplitLines(Record, KvEmptyLines::Keep);
        for (std::string& Line : Lines)
            Line = std::string(KvTrim(Line));
        std::vector<std::string> Row;
        for (const TColumn& C : Columns)
            Row.push_back(static_cast<size_t>(C.Line) < Lines.size() ? Lines[static_cast<size_t>(C.Line)]
                                                                     : "");
        Rows.push_back(std::move(Row));
    }
    // Job names carry their number in digits of one width after the prefix.
    std::stable_sort(Rows.begin(), Rows.end(), [](const auto& A, const auto& B) { return A[0] < B[0]; });
    std::vector<size_t> Widths;
    for (const TColumn& C : Columns)
        Widths.push_back(std::string_view(C.Title).size());
    // The cells are host texts (Windows-1252, or UTF-8 where a sender's
    // name needs it): the terminal gets them in UTF-8, padded by their
    // characters.
    for (const auto& Row : Rows)
        for (size_t I = 0; I + 1 < Row.size(); ++I)
            Widths[I] = std::max(Widths[I], KvHostTextLength(Row[I]));
    auto Print = [&](const std::vector<std::string>& Cells) {
        std::string Line;
        for (size_t I = 0; I < Cells.size(); ++I) {
            Line += KvHostTextToUtf8(Cells[I]);
            if (I + 1 < Cells.size())
                Line.append(Widths[I] - KvHostTextLength(Cells[I]) + 2, ' ');
        }
        PrintLine(Line);
    };
    std::vector<std::string> Titles;
    for (const TColumn& C : Columns)
        Titles.push_back(C.Title);
    Print(Titles);
    for (const auto& Row : Rows)
        Print(Row);
    PrintLine(fmt::format("{} job{}, by job number", Rows.size(), Rows.size() == 1 ? "" : "s"));
}

// A job's event carries its database record: the job, its status and
// destination say what happened. Other texts are shown on one line.
std::string EventText(const std::string& Text) {
    std::vector<std::string> Lines = KvSplitLines(Text, KvEmptyLines::Keep);
    for (std::string& Line : Lines)
        Line = std::string(KvTrim(Line));
    if (Lines.size() < JOBREC_LINES)
        return OneLine(Text);
    std::string Out = fmt::format("job {} ({}): {}", Lines[JOBREC_JOBNAME_KEY], Lines[JOBREC_FILE],
                                  Lines[JOBREC_STATUSTEXT]);
    if (!Lines[JOBREC_DEST].empty())
        Out += " " + Lines[JOBREC_DEST];
    return Out;
}

// What a person reads of the messages; the state of one command's answer.
struct TLabelled {
    char Letter = 0;
    std::string Argument;
    bool Listing = false;
    std::vector<std::string> Records;
    // The stage states that answer an attach still to come.
    int StatesToCome = 0;
};

// A line of what the service reported beside the answer.
// An event names jobs by their host texts: the terminal gets them in UTF-8.
void PrintEvent(const std::string& Line) { PrintLine(KvHostTextToUtf8(Line), stderr); }

// The state of one command's answer in either form: whether it failed.
struct TAnswer {
    bool Failed = false;
};

// Prints one message for people; true when it answers the command.
bool PrintLabelled(const std::string& Message, TLabelled& State, TAnswer& Answer) {
    const auto First = static_cast<uint8_t>(Message[0]);
    if (First == PIPE_MSG_KEEPALIVE && Message.size() == 1) {
        if (State.Listing)
            PrintJobTable(State.Records);
        State.Listing = false;
        return false;
    }
    if (const auto Reply = ParsePipeReply(Message)) {
        const char Letter = Reply->Letter;
        const std::string& Text = Reply->Text;
        if (Letter == static_cast<char>(PIPE_MSG_STOPPING)) {
            PrintFailure("The service is stopping.");
            Answer.Failed = true;
            return true;
        }
        if (Letter == PIPE_CMD_LIST_JOBS && Text.empty()) {
            State.Listing = true; // the acknowledgement opens the list
            return false;
        }
        if (Letter == State.Letter && IsFailedAnswer(Letter, Text))
            Answer.Failed = true;
        const std::optional<TPipeRebuild> Partial =
            Letter == PIPE_CMD_LIST_JOBS ? PipeListRebuild(Text) : std::nullopt;
        if (Letter == PIPE_CMD_LIST_JOBS && Text == PipeListComplete)
            PrintLine("(the whole list)");
        else if (Partial)
            PrintLine("(a partial list: " + RebuildText(*Partial) + ")");
        else if (Letter == PIPE_CMD_LIST_JOBS && !PipeFailureReason(Text).empty())
            PrintFailure("The job list was not sent: " + OneLine(std::string(PipeFailureReason(Text))));
        else if (Letter == PIPE_CMD_LIST_JOBS)
            PrintFailure("(the list was cut short: the service stopped listing)");
        else if ((Letter == PIPE_CMD_ATTACH || Letter == PIPE_CMD_STATISTICS) && IsPipeFailedReply(Text))
            PrintFailure(OneLine(std::string(PipeFailureReason(Text))));
        else if (Letter == PIPE_CMD_ATTACH || Letter == PIPE_CMD_STATISTICS) {
            PrintLine(Letter == PIPE_CMD_STATISTICS ? TextCountersReset : TextCountersSinceReset);
            PrintCounters(Text);
            if (Letter == PIPE_CMD_ATTACH) {
                PrintLine("Stages:");
                State.StatesToCome = 4;
            }
        } else if (const TMonitorCommand* C = FindCommand(Letter)) {
            const bool Failed = IsFailedAnswer(Letter, Text);
            const std::string Argument = Letter == State.Letter ? State.Argument : std::string();
            const std::string Line =
                fmt::format("{}: {}", CommandLabel(*C, Argument),
                            Failed && Letter == PIPE_CMD_NEXT_JOB ? "failed (no job number is free)"
                            : Failed && !PipeFailureReason(Text).empty()
                                ? "failed: " + OneLine(std::string(PipeFailureReason(Text)))
                            : Failed       ? "failed (the service's log says why)"
                            : Text.empty() ? "done"
                                           : OneLine(Text));
            Failed ? PrintFailure(Line) : PrintLine(Line);
        }
        return Letter == State.Letter;
    }
    if (const auto Notify = ParsePipeNotify(Message)) {
        // The states that answer an attach, and a rebuild that runs as it
        // is answered, are the answer; anything else came beside it.
        if (Notify->EventType == NOTIFY_STATE && State.StatesToCome > 0) {
            --State.StatesToCome;
            PrintLine(fmt::format("  {:<13} {}", CategoryName(Notify->Category), StateName(Notify->Value)));
        } else if (Notify->EventType == NOTIFY_STATE) {
            PrintEvent(fmt::format("stage {}: {}", CategoryName(Notify->Category), StateName(Notify->Value)));
        } else if (Notify->EventType == NOTIFY_REBUILD) {
            if (const auto Rebuild = ParsePipeRebuild(Notify->Text))
                State.Letter == PIPE_CMD_ATTACH ? PrintLine("  " + RebuildText(*Rebuild))
                                                : PrintEvent(RebuildText(*Rebuild));
        } else if (Notify->EventType == NOTIFY_STATISTICS) {
            // The answer to this tool's own reset showed the counters already.
            if (State.Letter == PIPE_CMD_STATISTICS)
                return false;
            PrintEvent(TextCountersReset);
            StatsToEvents(Notify->Text);
        } else if (!KvTrim(Notify->Text).empty())
            PrintEvent(fmt::format("{} ({}): {}", EventName(Notify->EventType),
                                   CategoryName(Notify->Category), EventText(Notify->Text)));
        return false;
    }
    // A record is what the job lists take as one, as the service lists them.
    if (!TJobDbRecord::IsListable(Message))
        return false;
    if (State.Listing)
        State.Records.push_back(Message);
    else
        PrintLine("record " + OneLine(Message));
    return false;
}

// Prints one message as the protocol has it; true when it answers the command.
bool PrintMessage(const std::string& Message, char Letter, bool& Listing, TAnswer& Answer) {
    const auto First = static_cast<uint8_t>(Message[0]);
    if (First == PIPE_MSG_KEEPALIVE && Message.size() == 1) {
        PrintLine(Listing ? "end" : "keepalive");
        Listing = false;
        return false;
    }
    if (const auto Reply = ParsePipeReply(Message)) {
        if (Reply->Letter == static_cast<char>(PIPE_MSG_STOPPING)) {
            PrintLine("stopping");
            Answer.Failed = true;
            return true;
        }
        PrintLine(fmt::format("reply {} {}", Reply->Letter, OneLine(Reply->Text)));
        if (Reply->Letter == PIPE_CMD_LIST_JOBS && Reply->Text.empty()) {
            Listing = true; // the acknowledgement opens the list
            return false;
        }
        if (Reply->Letter != Letter)
            return false;
        Answer.Failed = IsFailedAnswer(Letter, Reply->Text);
        return true;
    }
    if (const auto Notify = ParsePipeNotify(Message)) {
        PrintLine(fmt::format("notify {} {} {} {} {}", Notify->Kind, Notify->EventType, Notify->Category,
                              Notify->Value, OneLine(Notify->Text)));
        return false;
    }
    PrintLine("record " + OneLine(Message));
    return false;
}

int RunMonitor(const KvToolArgs& Args) {
    const KvToolOptions Options = KvToolOptions::Parse(Args, {"raw"});
    if (Options.Positional.size() < 2 || Options.Positional.size() > 3)
        throw KvUsageError{"monitor BASE COMMAND [ARGUMENT] [--wait MS] [--raw]"};
    if (Options.Positional[1].size() != 1 || !FindCommand(Options.Positional[1][0]))
        throw KvUsageError{"'" + Options.Positional[1] +
                           "' is no command; the commands are:" + CommandList()};
    const bool Raw = Options.Has("raw");
    const int QuietMs = KvParseInt(Options.Get("wait", "")).value_or(DefaultQuietMs);
    const char Letter = Options.Positional[1][0];
    const std::string Argument = Options.Positional.size() > 2 ? Options.Positional[2] : "";
    // The service takes the eight characters after the key as the job's
    // name and the rest as its record: any other name would store the
    // record shifted, under a key that is no job's.
    if ((Letter == PIPE_CMD_UPDATE_JOB || Letter == PIPE_CMD_DELETE_JOB) && !IsJobName(Argument))
        throw KvError(ErrGeneral,
                      "'" + Argument + "' is no job's name (LP or LX and six digits); nothing was sent");
    std::string Payload;
    if (Letter == PIPE_CMD_UPDATE_JOB)
        Payload.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    TMonitorClient Client(Options.Positional[0], TMonitorClient::MakeKey());
    Client.Attach();
    Client.SendCommand(Letter, Argument, Payload);
    // Detaching and ignored commands get no answer.
    bool Answered = Letter == PIPE_CMD_DETACH || Letter == PIPE_CMD_IGNORED;
    bool Listing = false;
    TLabelled Labelled;
    Labelled.Letter = Letter;
    Labelled.Argument = Argument;
    TAnswer Answer;
    for (;;) {
        const auto Message = Client.Receive(Answered ? QuietMs : AnswerTimeoutMs);
        if (!Message)
            break;
        if (Message->empty())
            continue;
        if (Raw ? PrintMessage(*Message, Letter, Listing, Answer) : PrintLabelled(*Message, Labelled, Answer))
            Answered = true;
    }
    if (!Answered) {
        std::fprintf(stderr, "korvel-tool: no answer from the service of %s\n",
                     Options.Positional[0].c_str());
        return 1;
    }
    // The service forgets this client.
    if (Letter != PIPE_CMD_DETACH)
        KvIgnoreFailure("a service that went away has forgotten the client already",
                        [&] { Client.SendCommand(PIPE_CMD_DETACH); });
    return Answer.Failed ? 1 : 0;
}

const KvToolCommand Monitor("monitor", "monitor BASE COMMAND [ARGUMENT] [--wait MS] [--raw]", RunMonitor);

} // namespace

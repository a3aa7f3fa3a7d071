// korvel-tool monitor BASE COMMAND [ARGUMENT] [--wait MS]
//
// Talks to the service serving BASE as a monitor would: attaches its data
// connection, sends one command (the letter COMMAND; ARGUMENT is a job name;
// for "U" the new database record is read from standard input) and prints
// what comes back, one line per message:
//   reply <letter> <text>                  the answer (text may be empty)
//   record <record, CR LF shown as "|">    one job of a list
//   end                                    the end of a job list
//   notify <kind> <type> <category> <value> <text>
//   keepalive | stopping
// It stops after the answer once no message came for 300 ms (or MS with
// --wait). Exit status 0, 1 when the service cannot be reached or no answer came.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"
#include "settings/AnsiText.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

constexpr int AnswerTimeoutMs = 15000;
constexpr int DefaultQuietMs = 300;

void PrintLine(const std::string& Line) {
    std::fwrite(Line.data(), 1, Line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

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

// Prints one message; true when it answers the command.
bool PrintMessage(const std::string& Message, char Letter, bool& Listing) {
    const auto First = static_cast<uint8_t>(Message[0]);
    if (First == PIPE_MSG_KEEPALIVE && Message.size() == 1) {
        PrintLine(Listing ? "end" : "keepalive");
        Listing = false;
        return false;
    }
    if (First == PIPE_MSG_STOPPING && Message.size() == 1) {
        PrintLine("stopping");
        return true;
    }
    if (First == PIPE_MSG_REPLY && Message.size() >= 2) {
        PrintLine(fmt::format("reply {} {}", Message[1], OneLine(Message.substr(2))));
        if (Message[1] == PIPE_CMD_LIST_JOBS && Message.size() == 2) {
            Listing = true; // the acknowledgement opens the list
            return false;
        }
        return Message[1] == Letter;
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
    const KvToolOptions Options = KvToolOptions::Parse(Args);
    if (Options.Positional.size() < 2 || Options.Positional.size() > 3 || Options.Positional[1].size() != 1)
        throw KvUsageError{"monitor BASE COMMAND [ARGUMENT] [--wait MS]"};
    const int QuietMs = KvParseInt(Options.Get("wait", "")).value_or(DefaultQuietMs);
    const char Letter = Options.Positional[1][0];
    const std::string Argument = Options.Positional.size() > 2 ? Options.Positional[2] : "";
    std::string Payload;
    if (Letter == PIPE_CMD_UPDATE_JOB)
        Payload.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    TMonitorClient Client(Options.Positional[0], TMonitorClient::MakeKey());
    Client.Attach();
    Client.SendCommand(Letter, Argument, Payload);
    // Detaching and ignored commands get no answer.
    bool Answered = Letter == PIPE_CMD_DETACH || Letter == PIPE_CMD_IGNORED;
    bool Listing = false;
    for (;;) {
        const auto Message = Client.Receive(Answered ? QuietMs : AnswerTimeoutMs);
        if (!Message)
            break;
        if (PrintMessage(*Message, Letter, Listing))
            Answered = true;
    }
    if (!Answered) {
        std::fprintf(stderr, "korvel-tool: no answer from the service of %s\n",
                     Options.Positional[0].c_str());
        return 1;
    }
    // The service forgets this client.
    if (Letter != PIPE_CMD_DETACH) {
        try {
            Client.SendCommand(PIPE_CMD_DETACH);
        } catch (const KvError&) {
        }
    }
    return 0;
}

const KvToolCommand Monitor("monitor", "monitor BASE COMMAND [ARGUMENT] [--wait MS]", RunMonitor);

} // namespace

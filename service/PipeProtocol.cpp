/*
 * Encodes and decodes the monitor protocol's messages and keeps no state. Control commands split
 * into a letter, a key, a job name and a payload. Data-socket replies carry a letter and text, and
 * notifications have a 9-byte header of four little-endian 16-bit values. The rebuild progress
 * text "<read> <total>" rides in notifications and in partial job-list replies.
 */
#include "service/PipeProtocol.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace {

// Low byte first: 0x1234 is written as 0x34, then 0x12.
void PutU16(std::string& Out, uint16_t Value) {
    Out.push_back(static_cast<char>(Value & 0xFF));
    Out.push_back(static_cast<char>(Value >> 8));
}

// The caller keeps Offset + 1 in range (ParsePipeNotify checks the header size first); the uint8_t
// casts stop bytes above 0x7F from sign-extending.
uint16_t GetU16(std::string_view Bytes, size_t Offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(Bytes[Offset]) | static_cast<uint8_t>(Bytes[Offset + 1])
                                                                           << 8);
}

} // namespace

TPipeCommand ParsePipeCommand(std::string_view Message) {
    TPipeCommand Command;
    if (Message.empty())
        return Command;
    Command.Letter = Message[0];
    const std::string_view Rest = Message.substr(1);
    const size_t Mark = Rest.find('?');
    // "Akey" and "A?x" keep everything after the letter as the key, a leading "?" included.
    if (Mark == std::string_view::npos || Mark == 0) {
        Command.ClientKey = Rest;
        return Command;
    }
    Command.ClientKey = Rest.substr(0, Mark);
    const std::string_view After = Rest.substr(Mark + 1);
    // "Ukey?JOBNAME1rest" gives key "key", argument "JOBNAME1" and payload "rest"; a tail of 8
    // characters or fewer is all argument.
    Command.Argument = After.substr(0, PipeArgumentLength);
    if (After.size() > PipeArgumentLength)
        Command.Payload = After.substr(PipeArgumentLength);
    return Command;
}

std::string BuildPipeCommand(char Letter, std::string_view Key, std::string_view Argument,
                             std::string_view Payload) {
    std::string Out(1, Letter);
    Out += Key;
    // The argument is not padded to 8 characters, so with a shorter argument the parse moves part
    // of the payload into the argument.
    if (!Argument.empty() || !Payload.empty()) {
        Out += '?';
        Out += Argument;
        Out += Payload;
    }
    return Out;
}

std::string BuildPipeReply(char Letter, std::string_view Text) {
    std::string Out;
    Out.push_back(static_cast<char>(PIPE_MSG_REPLY));
    Out.push_back(Letter);
    Out += Text;
    return Out;
}

std::string PipeFailedReplyText(std::string_view Reason) {
    std::string Text = PipeCommandFailed;
    if (Reason.empty())
        return Text;
    Text += ' ';
    // Control characters become blanks, so the reason stays on one line.
    for (const char C : Reason)
        Text += static_cast<unsigned char>(C) < ' ' ? ' ' : C;
    return Text;
}

bool IsPipeFailedReply(std::string_view Text) {
    const std::string_view Failed = PipeCommandFailed;
    // The blank is required after "N", so a text that only starts with "N" is not taken as a
    // failure.
    return Text.substr(0, Failed.size()) == Failed &&
           (Text.size() == Failed.size() || Text[Failed.size()] == ' ');
}

std::string_view PipeFailureReason(std::string_view Text) {
    if (!IsPipeFailedReply(Text))
        return {};
    // Skips "N" and its blank; a bare "N" has no reason.
    const size_t Skip = std::string_view(PipeCommandFailed).size() + 1;
    return Text.size() > Skip ? Text.substr(Skip) : std::string_view();
}

std::string BuildPipeNotify(uint16_t Kind, uint16_t EventType, uint16_t Category, uint16_t Value,
                            std::string_view Text) {
    // The message keeps the text's length, but a zero byte ends the text
    // (the rest is zeros). A job's record goes whole, whatever its length.
    const size_t Zero = Text.find('\0');
    std::string Out;
    Out.push_back(static_cast<char>(PIPE_MSG_NOTIFY));
    PutU16(Out, Kind);
    PutU16(Out, EventType);
    PutU16(Out, Category);
    PutU16(Out, Value);
    if (Zero == std::string_view::npos) {
        Out += Text;
    } else {
        Out += Text.substr(0, Zero);
        // Everything after the first zero byte becomes zeros, keeping the length: "ab\0cd" is sent
        // as "ab" and three zeros.
        Out.append(Text.size() - Zero, '\0');
    }
    return Out;
}

std::optional<TPipeReply> ParsePipeReply(std::string_view Message) {
    if (Message.empty())
        return std::nullopt;
    const auto First = static_cast<uint8_t>(Message[0]);
    // The stopping message is exactly one byte; 0x02 followed by more fails the reply check below.
    if (First == PIPE_MSG_STOPPING && Message.size() == 1)
        return TPipeReply{static_cast<char>(PIPE_MSG_STOPPING), {}};
    if (First != PIPE_MSG_REPLY || Message.size() < 2)
        return std::nullopt;
    const std::string_view Text = Message.substr(2);
    // The text ends at its first zero byte; a two-byte reply has empty text.
    return TPipeReply{Message[1], std::string(Text.substr(0, Text.find('\0')))};
}

std::optional<TPipeNotify> ParsePipeNotify(std::string_view Message) {
    if (Message.size() < PipeNotifyHeaderSize || static_cast<uint8_t>(Message[0]) != PIPE_MSG_NOTIFY)
        return std::nullopt;
    TPipeNotify Notify;
    Notify.Kind = GetU16(Message, 1);
    Notify.EventType = GetU16(Message, 3);
    Notify.Category = GetU16(Message, 5);
    Notify.Value = GetU16(Message, 7);
    // The text is kept whole, including any zero padding.
    Notify.Text = Message.substr(PipeNotifyHeaderSize);
    return Notify;
}

uint16_t TPipeRebuild::Percent() const {
    if (Through())
        return 100;
    if (Total <= 0 || Read <= 0)
        return 0;
    // Capped at 99, so only Through gives 100: Read 999 of 1000 gives 99, and Total 0 is through
    // at once.
    return static_cast<uint16_t>(std::min<int64_t>(99, Read * 100 / Total));
}

std::string PipeRebuildText(const TPipeRebuild& Rebuild) {
    return fmt::format("{} {}", Rebuild.Read, Rebuild.Total < 0 ? -1 : Rebuild.Total);
}

std::optional<TPipeRebuild> ParsePipeRebuild(std::string_view Text) {
    TPipeRebuild Rebuild;
    const char* End = Text.data() + Text.size();
    auto [At, Error] = std::from_chars(Text.data(), End, Rebuild.Read);
    // Read must be non-negative and followed by exactly one blank: "3 10" gives Read 3 and Total
    // 10.
    if (Error != std::errc() || At == End || *At != ' ' || Rebuild.Read < 0)
        return std::nullopt;
    auto [Rest, TotalError] = std::from_chars(At + 1, End, Rebuild.Total);
    // Total must end the text; -1 means still counting, and anything lower is refused.
    if (TotalError != std::errc() || Rest != End || Rebuild.Total < -1)
        return std::nullopt;
    return Rebuild;
}

std::string PipePartialListText(const TPipeRebuild& Rebuild) {
    return std::string(PipeListPartial) + " " + PipeRebuildText(Rebuild);
}

std::optional<TPipeRebuild> PipeListRebuild(std::string_view Text) {
    const std::string_view Partial = PipeListPartial;
    // Requires "P", a blank and at least one character after it; "Y" and "N" give nullopt.
    if (Text.size() <= Partial.size() || Text.substr(0, Partial.size()) != Partial ||
        Text[Partial.size()] != ' ')
        return std::nullopt;
    return ParsePipeRebuild(Text.substr(Partial.size() + 1));
}

#include "engine/lpd/LpdParser.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "jobs/HostTags.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

namespace {

// The count of a subcommand: the decimal digits from the second byte up to
// the blank before the file name. Anything else (nothing, a sign, letters, a
// number beyond 64 bits) is not a count and gives -1.
int64_t CountOf(std::string_view Line) {
    std::string_view Text = Line.substr(1);
    size_t End = 0;
    while (End < Text.size() && static_cast<unsigned char>(Text[End]) > ' ')
        ++End;
    Text = Text.substr(0, End);
    if (Text.empty())
        return -1;
    for (const char C : Text)
        if (C < '0' || C > '9')
            return -1;
    int64_t Value = 0;
    const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Ec == std::errc() && Ptr == Text.data() + Text.size() ? Value : -1;
}

// The data files a control file names: the distinct names of its lines
// with a lower-case letter (print formats and the like), at least one. The
// lines are the job's own (a CR on its own ends one too), and a host tag
// written in lower case ("eeu=x") is a tag there, no data file.
size_t DataFilesNamed(std::string_view Control) {
    std::vector<std::string_view> Names;
    KvLineReader Reader(Control);
    for (std::string_view Line; Reader.Next(Line);) {
        if (Line.size() <= 1 || Line[0] < 'a' || Line[0] > 'z')
            continue;
        if (const auto Tag = ReadHostTagLine(Line);
            Tag && KvUpperChar(static_cast<unsigned char>(Tag->Name[0])) == 'E')
            continue;
        if (std::find(Names.begin(), Names.end(), Line.substr(1)) == Names.end())
            Names.push_back(Line.substr(1));
    }
    return std::max<size_t>(1, Names.size());
}

// The refusal of a count: what came (the word after the subcommand code) and
// what is accepted.
std::string BadCountText(std::string_view Line, std::string_view What, int64_t Maximum) {
    std::string_view Count = Line.empty() ? Line : Line.substr(1);
    Count = Count.substr(0, std::min(Count.find(' '), size_t{40}));
    while (!Count.empty() && static_cast<unsigned char>(Count.back()) < ' ')
        Count.remove_suffix(1);
    if (Line.empty())
        return fmt::format("LPD {} larger than {} bytes: refused.", What, Maximum);
    return fmt::format("LPD {} count not accepted: \"{}\"; a decimal number of at most {} bytes is.", What,
                       KvBlankControls(Count), Maximum);
}

bool IsControlFile(int Code) { return Code == LpdControlFile || Code == LpdControlFileAlt; }

} // namespace

TLpdParser::TLpdParser(int64_t MaxDataBytes) : FMaxDataBytes(MaxDataBytes) {}

void TLpdParser::StartRaw() {
    FState = TLpdState::UntilClose;
    FFileCode = LpdDataUntilClose;
    FExpected = -1;
    FReceived = 0;
    FControlReceived = true;
}

void TLpdParser::Feed(std::string_view Bytes) {
    if (FClosed || FState == TLpdState::Ended)
        return;
    // What has been taken goes before the buffer grows.
    if (FPos > 0) {
        FBuffer.erase(0, FPos);
        FPos = 0;
    }
    FBuffer.append(Bytes);
}

void TLpdParser::Close(TLpdClose How) {
    if (FClosed)
        return;
    FClosed = true;
    FHow = How;
    if (How == TLpdClose::Broken && AwaitsLine()) {
        FBuffer.clear();
        FPos = 0;
    }
}

TLpdEvent TLpdParser::Next() {
    switch (FState) {
    case TLpdState::Command: return ParseCommand();
    case TLpdState::SubCommand: return ParseSubCommand();
    case TLpdState::ControlFile:
    case TLpdState::DataFile: return ParseFile();
    case TLpdState::FileEnd: return ParseFileEnd();
    case TLpdState::UntilClose: return ParseUntilClose();
    case TLpdState::Refused: return ParseRefused();
    case TLpdState::Ended: break;
    }
    return {};
}

std::string_view TLpdParser::TakeLine() {
    const std::string_view Rest = Pending();
    const size_t Lf = Rest.find('\n');
    // A line is framed by its LF whatever TCP did to it, and is short.
    if (Lf != std::string_view::npos && Lf < MaxLineSize) {
        FPos += Lf + 1;
        return Rest.substr(0, Lf + 1);
    }
    if (Lf != std::string_view::npos || Rest.size() >= MaxLineSize) {
        FLineTooLong = true;
        FState = TLpdState::Refused;
        FErrorCode = ErrLpdUnexpected;
        FErrorText = TextLpdUnexpected;
        return {};
    }
    // A last line cut off by the sender's close still counts.
    if (FClosed && FHow == TLpdClose::Peer && !Rest.empty()) {
        FPos += Rest.size();
        return Rest;
    }
    return {};
}

TLpdEvent TLpdParser::Refuse(TLpdEvent Event, int Code, std::string Text) {
    Event.Refused = true;
    FState = TLpdState::Refused;
    FErrorCode = Code;
    FErrorText = std::move(Text);
    return Event;
}

TLpdEvent TLpdParser::Fail(int Code, std::string Text) {
    FState = TLpdState::Ended;
    TLpdEvent Event;
    Event.Kind = TLpdEventKind::ProtocolError;
    Event.Code = Code;
    Event.Text = std::move(Text);
    return Event;
}

TLpdEvent TLpdParser::EndOfInput() {
    if (!FClosed)
        return {};
    return Fail(ErrLpdNoData, TextLpdNoData);
}

TLpdEvent TLpdParser::ParseCommand() {
    const std::string_view Line = TakeLine();
    if (FState == TLpdState::Refused)
        return ParseRefused();
    if (Line.empty())
        return EndOfInput();
    const int Code = static_cast<unsigned char>(Line[0]);
    // Queue state, removal and the other requests are no job.
    if (Code != LpdReceiveJob)
        return Fail(ErrLpdUnexpected, TextLpdUnexpected);
    TLpdEvent Event;
    Event.Kind = TLpdEventKind::Command;
    Event.Code = Code;
    Event.Bytes = Line;
    // The queue name and the tags behind it, up to the line end: a tag
    // behind a tab, a backspace or a CR is the sender's as much as one
    // behind a blank, and the job reads it as one.
    size_t End = Line.size();
    while (End > 1 && static_cast<unsigned char>(Line[End - 1]) < 32)
        --End;
    Event.Queue = Line.substr(1, End - 1);
    FControlReceived = false;
    FDataReceived = false;
    FState = TLpdState::SubCommand;
    return Event;
}

TLpdEvent TLpdParser::ParseSubCommand() {
    const std::string_view Line = TakeLine();
    if (FState == TLpdState::Refused)
        return ParseRefused();
    if (Line.empty())
        return EndOfInput();
    TLpdEvent Event;
    Event.Kind = TLpdEventKind::SubCommand;
    Event.Code = static_cast<unsigned char>(Line[0]);
    Event.Bytes = Line;
    FFileCode = Event.Code;
    FReceived = 0;
    // A code without a line end, cut off by the close, announces no bytes.
    FExpected = Line.size() > 1 ? CountOf(Line) : 0;
    switch (Event.Code) {
    case LpdAbortJob:
        // What was received of the job goes; a job sent again after the
        // abort starts anew with its receive-job command.
        FControlReceived = FDataReceived = false;
        FDataFiles = 0;
        FControlText.clear();
        FState = TLpdState::Command;
        return Event;
    case LpdControlFile:
    case LpdControlFileAlt: {
        // A control file is a few short lines; one announced beyond what the
        // job may still have is refused before a byte of it is taken.
        const int64_t Room = MaxControlSize - static_cast<int64_t>(FControlText.size());
        Event.Count = FExpected;
        if (FExpected < 0 || FExpected > Room)
            return Refuse(std::move(Event), ErrLpdUnexpected,
                          BadCountText(Line, "control file", std::max<int64_t>(Room, 0)));
        FState = TLpdState::ControlFile;
        return Event;
    }
    case LpdDataFile:
        Event.Count = FExpected;
        if (FExpected < 0 || FExpected > FMaxDataBytes)
            return Refuse(std::move(Event), ErrLpdUnexpected, BadCountText(Line, "data file", FMaxDataBytes));
        FState = TLpdState::DataFile;
        return Event;
    case LpdDataUntilClose:
        FExpected = -1;
        Event.Count = -1;
        FState = TLpdState::UntilClose;
        return Event;
    default:
        // An unknown subcommand is refused, never acknowledged.
        return Refuse(std::move(Event), ErrLpdUnexpected, TextLpdUnexpected);
    }
}

TLpdEvent TLpdParser::ParseFile() {
    const std::string_view Rest = Pending();
    if (Rest.empty())
        return EndOfInput();
    // The file's bytes and the one after them.
    const int64_t Left = FExpected - FReceived + 1;
    const size_t Take =
        static_cast<size_t>(std::min({Left, MaxChunkSize, static_cast<int64_t>(Rest.size())}));
    TLpdEvent Event;
    const bool Control = FState == TLpdState::ControlFile;
    Event.Kind = Control ? TLpdEventKind::ControlChunk : TLpdEventKind::DataChunk;
    Event.Code = FFileCode;
    Event.Bytes = Rest.substr(0, Take);
    FPos += Take;
    FReceived += static_cast<int64_t>(Take);
    if (Control)
        FControlText.append(Event.Bytes);
    if (FReceived > FExpected) {
        Event.Last = true;
        FLastByte = Event.Bytes.back();
        FState = TLpdState::FileEnd;
    }
    return Event;
}

TLpdEvent TLpdParser::ParseFileEnd() {
    const bool Control = IsControlFile(FFileCode);
    if (FLastByte != '\0')
        return Fail(ErrLpdUnexpected, Control ? "LPD control file not ended by a zero byte."
                                              : "LPD data file not ended by a zero byte.");
    if (Control) {
        FControlReceived = true;
    } else {
        FDataReceived = true;
        ++FDataFiles;
    }
    TLpdEvent Event;
    Event.Kind = TLpdEventKind::EndOfFile;
    Event.Code = FFileCode;
    // With the control file first, every data file it names is waited for.
    Event.JobComplete = FControlReceived && FDataReceived && FDataFiles >= DataFilesNamed(FControlText);
    FState = Event.JobComplete ? TLpdState::Ended : TLpdState::SubCommand;
    return Event;
}

TLpdEvent TLpdParser::ParseUntilClose() {
    const std::string_view Rest = Pending();
    if (!Rest.empty()) {
        // The stream is taken up to its limit, and refused at the first byte
        // beyond it, wherever the reads happened to end.
        const size_t Take = static_cast<size_t>(
            std::min({MaxChunkSize, static_cast<int64_t>(Rest.size()), FMaxDataBytes - FReceived}));
        if (Take == 0)
            return Fail(ErrLpdUnexpected, BadCountText({}, "print stream", FMaxDataBytes));
        TLpdEvent Event;
        Event.Kind = TLpdEventKind::DataChunk;
        Event.Code = FFileCode;
        Event.Bytes = Rest.substr(0, Take);
        FPos += Take;
        FReceived += static_cast<int64_t>(Take);
        return Event;
    }
    if (!FClosed)
        return {};
    // Print data until the close has come when any came at all, and came
    // whole only when the sender closed: a connection that broke or timed
    // out ends the data where it happened to stop.
    if (FReceived == 0)
        return Fail(ErrLpdNoData, TextLpdNoData);
    FDataReceived = FHow == TLpdClose::Peer;
    FState = TLpdState::Ended;
    TLpdEvent Event;
    Event.Kind = TLpdEventKind::EndOfFile;
    Event.Code = FFileCode;
    Event.JobComplete = FControlReceived && FDataReceived;
    return Event;
}

TLpdEvent TLpdParser::ParseRefused() { return Fail(FErrorCode, std::move(FErrorText)); }

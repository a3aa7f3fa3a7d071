#pragma once
// TLpdParser: the receive-job part of the LPD protocol as a push parser.
//
// The connection feeds it the bytes as they arrive, split or merged however
// TCP delivered them, and takes the events one at a time with Next until it
// answers NeedMore:
//
//   02 queue LF                  Command: receive a job for the queue
//   02 count SP name LF          SubCommand: a control file of count bytes,
//   (04 the same)                then ControlChunk events of its bytes and
//                                the zero byte after them, then EndOfFile
//   03 count SP name LF          SubCommand: a data file, then DataChunk
//                                events and EndOfFile likewise
//   05 LF                        SubCommand: print data until the sender
//                                closes, DataChunk events, and EndOfFile
//                                only once Close has been called
//   01 LF                        SubCommand: abort; the job starts again
//                                with its next receive-job command
//
// The job is complete with the EndOfFile that brings its control file and
// every data file the control file names (at least one); that EndOfFile has
// JobComplete set and the parser takes nothing more, since a connection
// carries one job. Every other command, every other subcommand, a line
// longer than MaxLineSize without its LF, a count that is not a decimal
// number or lies beyond its limit, a file whose byte after its count is not
// zero, print data beyond its limit, and a close before the job is whole end
// in one ProtocolError, after which the parser takes nothing more.
//
// A subcommand line that is refused still comes as a SubCommand event (for
// the connection's log) with Refused set; the ProtocolError follows it. A
// raw print connection (StartRaw) is one print stream from its first byte.
//
// The parser does no I/O: it writes no file, log or acknowledgement and
// knows no clock. It owns its input buffer; the views an event holds stay
// valid until the next Feed. It is used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>

// LPD command and subcommand codes.
inline constexpr int LpdReceiveJob = 2;
inline constexpr int LpdAbortJob = 1;
inline constexpr int LpdControlFile = 2;
inline constexpr int LpdDataFile = 3;
inline constexpr int LpdControlFileAlt = 4;
inline constexpr int LpdDataUntilClose = 5;

// Protocol errors of a connection.
inline constexpr int ErrLpdUnexpected = 9992;
inline constexpr int ErrLpdNoData = 9997;
inline constexpr const char* TextLpdUnexpected = "Unexpected LPD command or sub-command";
inline constexpr const char* TextLpdNoData = "No data read from LPR connection.";

enum class TLpdState {
    Command,     // a command line is due
    SubCommand,  // a subcommand line of the receive-job command is due
    ControlFile, // the bytes of a control file and the byte after them
    DataFile,    // the bytes of a data file and the byte after them
    FileEnd,     // a file's bytes are all there: its last byte decides
    UntilClose,  // print data until the sender closes
    Refused,     // a protocol error is yet to be reported
    Ended,       // the job is complete or failed: nothing more is taken
};

enum class TLpdEventKind {
    NeedMore,      // nothing whole is left: Feed more bytes, or Close
    Command,       // Code, Line and Queue of a receive-job command
    SubCommand,    // Code, Line and Count of a subcommand; Refused
    ControlChunk,  // Bytes of a control file; Last with the byte after it
    DataChunk,     // Bytes of a data file or print stream; Last likewise
    EndOfFile,     // Code: the file's subcommand; JobComplete
    ProtocolError, // Code and Text of the failure
};

struct TLpdEvent {
    TLpdEventKind Kind = TLpdEventKind::NeedMore;
    // The command or subcommand code; the error code of a ProtocolError.
    int Code = 0;
    // The whole line, its LF included, of a command or subcommand; the
    // bytes of a chunk.
    std::string_view Bytes;
    // The queue of a receive-job command: text up to the first control
    // character. It names the job's settings, never a file.
    std::string_view Queue;
    // A file's announced size; -1 for print data until the close.
    int64_t Count = 0;
    bool Refused = false;     // the subcommand is not accepted
    bool Last = false;        // the chunk ends with the byte after the file
    bool JobComplete = false; // the file completed the job
    std::string Text;         // the error text
};

// How the input ended.
enum class TLpdClose {
    Peer,   // the sender closed: a last line without its LF still counts
    Broken, // the connection failed or timed out: a partial line is dropped
};

class TLpdParser {
public:
    // Longest command or subcommand line, LF included.
    static constexpr size_t MaxLineSize = 512;
    // Most control bytes a job may have; a control file is a few dozen short lines.
    static constexpr int64_t MaxControlSize = 1024 * 1024;
    // Largest chunk of file data in one event.
    static constexpr int64_t MaxChunkSize = 7679;

    // MaxDataBytes: the largest data file or print stream.
    explicit TLpdParser(int64_t MaxDataBytes = int64_t{2048} * 1024 * 1024);

    // The connection is a raw print stream; its control file is the
    // receiver's own, so only the data is awaited.
    void StartRaw();
    // Adds received bytes.
    void Feed(std::string_view Bytes);
    // No more bytes will come.
    void Close(TLpdClose How);
    // The next event of what has been fed.
    TLpdEvent Next();

    TLpdState State() const { return FState; }
    // A command or subcommand line is due.
    bool AwaitsLine() const { return FState == TLpdState::Command || FState == TLpdState::SubCommand; }
    bool ControlReceived() const { return FControlReceived; }
    // A data file came whole: a counted one with the zero byte after it,
    // print data until the close with the sender's close.
    bool DataReceived() const { return FDataReceived; }
    // Bytes of the current file, or of the print stream, so far.
    int64_t FileBytes() const { return FReceived; }
    // The control bytes of the job so far, the zero bytes after files included.
    const std::string& ControlText() const { return FControlText; }
    // The refusal was of a command or subcommand line of MaxLineSize bytes or more.
    bool LineTooLong() const { return FLineTooLong; }

private:
    // One method per state.
    TLpdEvent ParseCommand();
    TLpdEvent ParseSubCommand();
    TLpdEvent ParseFile();
    TLpdEvent ParseFileEnd();
    TLpdEvent ParseUntilClose();
    TLpdEvent ParseRefused();

    // The next line, framed by its LF; empty while it has not come whole.
    // Sets Refused for a line that cannot be one.
    std::string_view TakeLine();
    TLpdEvent Refuse(TLpdEvent Event, int Code, std::string Text);
    TLpdEvent Fail(int Code, std::string Text);
    TLpdEvent EndOfInput();
    std::string_view Pending() const { return std::string_view(FBuffer).substr(FPos); }

    int64_t FMaxDataBytes;
    TLpdState FState = TLpdState::Command;
    std::string FBuffer;
    size_t FPos = 0; // bytes of FBuffer already taken
    bool FClosed = false;
    TLpdClose FHow = TLpdClose::Peer;
    int FFileCode = 0;     // subcommand of the current file
    int64_t FExpected = 0; // its count; -1 until the close
    int64_t FReceived = 0;
    char FLastByte = 0; // the byte after the file
    bool FControlReceived = false;
    bool FDataReceived = false;
    size_t FDataFiles = 0; // data files received whole
    std::string FControlText;
    int FErrorCode = 0; // the error a Refused state reports
    std::string FErrorText;
    bool FLineTooLong = false;
};

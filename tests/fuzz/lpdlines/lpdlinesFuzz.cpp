// LPD receive lines and files: any bytes go to the receive-job parser, once
// whole and once in pieces as TCP may deliver them, with no socket and no
// file. The first byte chooses the pieces' size (low six bits, 0: whole), a
// raw connection (bit 6) and how the input ends (bit 7: a broken
// connection, else the sender's close).
//
// The parser keeps the protocol's rules: the events do not depend on the
// pieces, beyond how a file's bytes are cut into chunks; only a receive-job
// command starts a job; a file count that is not a decimal number (a sign,
// letters, nothing) or lies above its limit is refused; a file is its
// announced bytes and one more, and ends only when that byte is zero; a job
// never holds more control bytes than its limit; after the job is complete
// or has failed nothing more comes; a data file counts as received only
// when it came whole (print data until the close only at the sender's close,
// and one the connection cut short leaves the job's data cut).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lpd/LpdParser.h"

namespace {

// A small limit for data files, which inputs of a few bytes can pass.
constexpr int64_t MaxDataBytes = 65536;

void Check(bool Holds) {
    if (!Holds)
        std::abort();
}

// The count a file subcommand line announces, read by the rules: the
// characters between the code and the first blank or control must all be
// decimal digits and give at most Limit; -1 when they do not.
int64_t AllowedCount(std::string_view Line, int64_t Limit) {
    std::string_view Text = Line.substr(1);
    const auto End =
        std::find_if(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) <= ' '; });
    Text = Text.substr(0, static_cast<size_t>(End - Text.begin()));
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    Text.remove_prefix(std::min(Text.find_first_not_of('0'), Text.size() - 1));
    if (Text.size() > 12)
        return -1;
    int64_t Value = 0;
    for (const char C : Text)
        Value = Value * 10 + (C - '0');
    return Value <= Limit ? Value : -1;
}

// One event as the comparison sees it: chunks of the same file joined.
struct TSeen {
    TLpdEventKind Kind;
    int Code;
    std::string Bytes;
    bool Flag; // Refused, or JobComplete
    bool operator==(const TSeen&) const = default;
};

// Checks each event against the rules and returns what was seen.
class TWatcher {
public:
    TWatcher(bool Raw, TLpdClose How) : FInFile(Raw), FUntilClose(Raw), FHow(How) {}

    void See(const TLpdParser& Parser, const TLpdEvent& E) {
        Check(!FEnded);
        switch (E.Kind) {
        case TLpdEventKind::NeedMore: std::abort();
        case TLpdEventKind::Command:
            FWholeData = false;
            Check(!FInFile && E.Code == LpdReceiveJob && !E.Bytes.empty() &&
                  E.Bytes.size() <= TLpdParser::MaxLineSize);
            // The queue is the rest of the line but its trailing controls:
            // tags behind a tab or a CR inside it belong to it.
            Check(E.Queue.find('\n') == std::string_view::npos &&
                  (E.Queue.empty() || static_cast<unsigned char>(E.Queue.back()) >= ' ') &&
                  E.Bytes.substr(1, E.Queue.size()) == E.Queue &&
                  E.Bytes.substr(1 + E.Queue.size())
                          .find_first_not_of(std::string_view(
                              "\0\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f"
                              "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
                              32)) == std::string_view::npos);
            break;
        case TLpdEventKind::SubCommand:
            Check(!FInFile && !E.Bytes.empty() && E.Bytes.size() <= TLpdParser::MaxLineSize);
            if (E.Code == LpdDataFile && E.Bytes.size() > 1)
                Check(E.Refused == (AllowedCount(E.Bytes, MaxDataBytes) < 0));
            if ((E.Code == LpdControlFile || E.Code == LpdControlFileAlt) && E.Bytes.size() > 1 &&
                AllowedCount(E.Bytes, TLpdParser::MaxControlSize) < 0)
                Check(E.Refused);
            if (!E.Refused && E.Code == LpdAbortJob)
                FWholeData = false;
            if (!E.Refused && E.Code != LpdAbortJob) {
                FInFile = true;
                FUntilClose = E.Code == LpdDataUntilClose;
                FLeft = E.Count + 1;
                Check(FUntilClose || E.Count >= 0);
            }
            break;
        case TLpdEventKind::ControlChunk:
        case TLpdEventKind::DataChunk:
            Check(FInFile && !E.Bytes.empty() && E.Bytes.size() <= size_t(TLpdParser::MaxChunkSize));
            if (!FUntilClose) {
                FLeft -= static_cast<int64_t>(E.Bytes.size());
                Check(FLeft >= 0 && E.Last == (FLeft == 0));
                FLastByte = E.Bytes.back();
            }
            break;
        case TLpdEventKind::EndOfFile:
            Check(FInFile && (FUntilClose || (FLeft == 0 && FLastByte == '\0')));
            // Print data until the close that the connection cut short
            // leaves the job's data cut, whatever data files came before.
            if (FUntilClose)
                FWholeData = FHow == TLpdClose::Peer;
            else if (E.Code == LpdDataFile)
                FWholeData = true;
            FInFile = false;
            FEnded = E.JobComplete || FUntilClose;
            break;
        case TLpdEventKind::ProtocolError:
            Check((E.Code == ErrLpdUnexpected || E.Code == ErrLpdNoData) && !E.Text.empty());
            FEnded = true;
            break;
        }
        Check(Parser.ControlText().size() <= size_t(TLpdParser::MaxControlSize) + 1);
        const bool Chunk = E.Kind == TLpdEventKind::ControlChunk || E.Kind == TLpdEventKind::DataChunk;
        if (Chunk && !FSeen.empty() && FSeen.back().Kind == E.Kind) {
            FSeen.back().Bytes.append(E.Bytes);
            return;
        }
        FSeen.push_back({E.Kind, E.Code, std::string(Chunk ? E.Bytes : std::string_view(E.Text)),
                         E.Refused || E.JobComplete});
    }
    // Takes the events of what was fed.
    void Drain(TLpdParser& Parser) {
        for (TLpdEvent E = Parser.Next(); E.Kind != TLpdEventKind::NeedMore; E = Parser.Next())
            See(Parser, E);
    }
    bool Ended() const { return FEnded; }
    // A data file of the job came whole.
    bool WholeData() const { return FWholeData; }
    const std::vector<TSeen>& Seen() const { return FSeen; }

private:
    bool FInFile;
    bool FUntilClose;
    int64_t FLeft = 0;
    char FLastByte = 0;
    bool FEnded = false;
    TLpdClose FHow;
    bool FWholeData = false;
    std::vector<TSeen> FSeen;
};

std::vector<TSeen> Run(std::string_view Bytes, size_t Piece, bool Raw, TLpdClose How) {
    TLpdParser Parser(MaxDataBytes);
    if (Raw)
        Parser.StartRaw();
    TWatcher Watcher(Raw, How);
    while (!Bytes.empty()) {
        const size_t Take = Piece == 0 ? Bytes.size() : std::min(Piece, Bytes.size());
        Parser.Feed(Bytes.substr(0, Take));
        Bytes.remove_prefix(Take);
        Watcher.Drain(Parser);
    }
    Parser.Close(How);
    Watcher.Drain(Parser);
    // The close ends every job that is not complete.
    Check(Watcher.Ended());
    Check(Parser.DataReceived() == Watcher.WholeData());
    Check(Parser.Next().Kind == TLpdEventKind::NeedMore);
    return Watcher.Seen();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return 0;
    const uint8_t Mode = Data[0];
    const std::string_view Bytes(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    const bool Raw = (Mode & 0x40) != 0;
    const TLpdClose How = (Mode & 0x80) != 0 ? TLpdClose::Broken : TLpdClose::Peer;
    const std::vector<TSeen> Whole = Run(Bytes, 0, Raw, How);
    if ((Mode & 0x3F) != 0)
        Check(Run(Bytes, Mode & 0x3F, Raw, How) == Whole);
    return 0;
}

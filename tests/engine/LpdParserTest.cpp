// The receive-job part of the LPD protocol (RFC 1179: the command 02 and
// its subcommands 01 abort, 02 control file, 03 data file, and the 04 and 05
// that senders add), fed to the parser as bytes: each case is a
// conversation a sender may have, and the events the receiver must see, in
// order.
#include "engine/lpd/LpdParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace std::string_literals;

// Bytes as a C literal would spell them.
std::string Escaped(std::string_view Bytes) {
    std::string Out;
    for (const char C : Bytes) {
        const auto U = static_cast<unsigned char>(C);
        if (C == '\0')
            Out += "\\0";
        else if (C == '\n')
            Out += "\\n";
        else if (C == '\r')
            Out += "\\r";
        else if (U < 32 || U > 126)
            Out += fmt::format("\\x{:02X}", U);
        else
            Out += C;
    }
    return Out;
}

std::string FileName(int Code) {
    switch (Code) {
    case LpdControlFile:
    case LpdControlFileAlt: return "control file";
    case LpdDataFile: return "data file";
    default: return "print data";
    }
}

std::string Described(const TLpdEvent& E) {
    switch (E.Kind) {
    case TLpdEventKind::NeedMore: return "need more";
    case TLpdEventKind::Command: return fmt::format("receive job \"{}\"", Escaped(E.Queue));
    case TLpdEventKind::SubCommand: {
        std::string Text;
        if (E.Code == LpdAbortJob)
            Text = "abort";
        else if (E.Code == LpdDataUntilClose)
            Text = "data until close";
        else if (E.Code == LpdControlFile || E.Code == LpdControlFileAlt || E.Code == LpdDataFile)
            Text = fmt::format("{} {}", FileName(E.Code), E.Count);
        else
            Text = fmt::format("subcommand {}", E.Code);
        return E.Refused ? Text + " refused" : Text;
    }
    case TLpdEventKind::ControlChunk: return fmt::format("control \"{}\"", Escaped(E.Bytes));
    case TLpdEventKind::DataChunk: return fmt::format("data \"{}\"", Escaped(E.Bytes));
    case TLpdEventKind::EndOfFile:
        return fmt::format("end of {}{}", FileName(E.Code), E.JobComplete ? ", job complete" : "");
    case TLpdEventKind::ProtocolError: return fmt::format("error {} {}", E.Code, E.Text);
    }
    return "?";
}

enum TEnd { endOpen, endPeer, endBroken };

// Feeds each piece and takes the events it brings, then closes as told.
// Largest, when given, gets the size of the largest chunk.
std::vector<std::string> Trace(TLpdParser& Parser, const std::vector<std::string>& Pieces, TEnd End,
                               size_t* Largest = nullptr) {
    std::vector<std::string> Events;
    auto Drain = [&] {
        for (int Guard = 0; Guard < 100000; ++Guard) {
            const TLpdEvent E = Parser.Next();
            if (E.Kind == TLpdEventKind::NeedMore)
                return;
            if (Largest && (E.Kind == TLpdEventKind::ControlChunk || E.Kind == TLpdEventKind::DataChunk))
                *Largest = std::max(*Largest, E.Bytes.size());
            Events.push_back(Described(E));
        }
        ADD_FAILURE() << "the parser never asked for more";
    };
    for (const std::string& Piece : Pieces) {
        Parser.Feed(Piece);
        Drain();
    }
    if (End != endOpen) {
        Parser.Close(End == endPeer ? TLpdClose::Peer : TLpdClose::Broken);
        Drain();
    }
    return Events;
}

const std::string Control = "Hhost\nPalice\nldfA001host\n"s; // 25 bytes, one data file
const std::string Nul = "\0"s;

struct TConversation {
    const char* Name;
    std::vector<std::string> Pieces;
    TEnd End;
    std::vector<std::string> Events;
    int64_t MaxDataBytes = 65536;
    bool Raw = false;
};

// clang-format off
const TConversation Conversations[] = {
    // 02 queue LF: receive a job; then its files in either order, each
    // acknowledged, each followed by one zero byte.
    {"control file first",
     {"\x02PRT01\n", "\x02" "25 cfA001host\n", Control + Nul, "\x03" "5 dfA001host\n", "hello" + Nul},
     endOpen,
     {"receive job \"PRT01\"", "control file 25", "control \"Hhost\\nPalice\\nldfA001host\\n\\0\"",
      "end of control file", "data file 5", "data \"hello\\0\"", "end of data file, job complete"}},
    {"data file first",
     {"\x02PRT01\n", "\x03" "5 dfA001host\n", "hello" + Nul, "\x02" "25 cfA001host\n", Control + Nul},
     endOpen,
     {"receive job \"PRT01\"", "data file 5", "data \"hello\\0\"", "end of data file", "control file 25",
      "control \"Hhost\\nPalice\\nldfA001host\\n\\0\"", "end of control file, job complete"}},
    {"04 announces a control file as 02 does",
     {"\x02Q\n", "\x04" "1 cfA\n", "H" + Nul, "\x03" "1 dfA\n", "x" + Nul},
     endOpen,
     {"receive job \"Q\"", "control file 1", "control \"H\\0\"", "end of control file", "data file 1",
      "data \"x\\0\"", "end of data file, job complete"}},
    {"a file of count 0 is its zero byte alone",
     {"\x02Q\n", "\x02" "0 cfA\n", Nul, "\x03" "0 dfA\n", Nul},
     endOpen,
     {"receive job \"Q\"", "control file 0", "control \"\\0\"", "end of control file", "data file 0",
      "data \"\\0\"", "end of data file, job complete"}},
    {"the queue is the text up to the line end, its last control characters left off",
     {"\x02PRT01 EDO=L\r\n"},
     endOpen,
     {"receive job \"PRT01 EDO=L\""}},
    {"tags behind a control character stay with the queue",
     {"\x02PRT01\bEEU=x\tEDO=L\rEDT=y\r\n"},
     endOpen,
     {"receive job \"PRT01\\x08EEU=x\\x09EDO=L\\rEDT=y\""}},
    {"a control file naming two data files waits for both",
     {"\x02Q\n", "\x02" "13 cfA\n", "Hh\nldfA\nldfB\n" + Nul, "\x03" "1 dfA\n", "a" + Nul, "\x03" "1 dfB\n",
      "b" + Nul},
     endOpen,
     {"receive job \"Q\"", "control file 13", "control \"Hh\\nldfA\\nldfB\\n\\0\"", "end of control file",
      "data file 1", "data \"a\\0\"", "end of data file", "data file 1", "data \"b\\0\"",
      "end of data file, job complete"}},
    {"a host tag in lower case names no data file",
     {"\x02Q\n", "\x02" "24 cfA\n", "Hh\neeu=x\nemail=a@b\nldfA\n" + Nul, "\x03" "1 dfA\n", "a" + Nul},
     endOpen,
     {"receive job \"Q\"", "control file 24", "control \"Hh\\neeu=x\\nemail=a@b\\nldfA\\n\\0\"",
      "end of control file", "data file 1", "data \"a\\0\"", "end of data file, job complete"}},
    {"a CR on its own ends a control line: two data files",
     {"\x02Q\n", "\x02" "10 cfA\n", "ldfA\rldfB\n" + Nul, "\x03" "1 dfA\n", "a" + Nul, "\x03" "1 dfB\n",
      "b" + Nul},
     endOpen,
     {"receive job \"Q\"", "control file 10", "control \"ldfA\\rldfB\\n\\0\"", "end of control file",
      "data file 1", "data \"a\\0\"", "end of data file", "data file 1", "data \"b\\0\"",
      "end of data file, job complete"}},
    {"leading zeros in a count",
     {"\x02Q\n", "\x03" "007 dfA\n"},
     endOpen,
     {"receive job \"Q\"", "data file 7"}},
    // 05 LF: print data until the sender closes.
    {"print data until the close",
     {"\x02Q\n", "\x02" "25 cfA\n", Control + Nul, "\x05\n", "page one", " page two"},
     endPeer,
     {"receive job \"Q\"", "control file 25", "control \"Hhost\\nPalice\\nldfA001host\\n\\0\"",
      "end of control file", "data until close", "data \"page one\"", "data \" page two\"",
      "end of print data, job complete"}},
    {"print data until a broken connection is kept as far as it came",
     {"\x02Q\n", "\x05\n", "page"},
     endBroken,
     {"receive job \"Q\"", "data until close", "data \"page\"", "end of print data"}},
    // 01 LF: abort; the job comes again with a new receive-job command.
    {"abort, then the job again",
     {"\x02Q\n", "\x03" "3 dfA\n", "old" + Nul, "\x01\n", "\x02Q\n", "\x03" "3 dfA\n", "new" + Nul,
      "\x02" "1 cfA\n", "H" + Nul},
     endOpen,
     {"receive job \"Q\"", "data file 3", "data \"old\\0\"", "end of data file", "abort", "receive job \"Q\"",
      "data file 3", "data \"new\\0\"", "end of data file", "control file 1", "control \"H\\0\"",
      "end of control file, job complete"}},
    {"a line of 512 bytes with its LF",
     {"\x02" + std::string(510, 'q') + "\n"},
     endOpen,
     {"receive job \"" + std::string(510, 'q') + "\""}},
    {"a last line without its LF at the sender's close",
     {"\x02Q\n", "\x03" "2 dfA"},
     endPeer,
     {"receive job \"Q\"", "data file 2", "error 9997 No data read from LPR connection."}},
    {"a raw connection is one print stream",
     {"\x1b%-12345X@PJL\r\n", "text\f"},
     endPeer,
     {"data \"\\x1B%-12345X@PJL\\r\\n\"", "data \"text\\x0C\"", "end of print data, job complete"},
     65536, true},
    {"nothing is taken after a complete job",
     {"\x02Q\n", "\x02" "1 cfA\n", "H" + Nul, "\x03" "1 dfA\n", "x" + Nul + "\x02Q\n"},
     endPeer,
     {"receive job \"Q\"", "control file 1", "control \"H\\0\"", "end of control file", "data file 1",
      "data \"x\\0\"", "end of data file, job complete"}},

    // What the receiver refuses.
    {"queue-state request", {"\x03PRT01\n"}, endOpen, {"error 9992 Unexpected LPD command or sub-command"}},
    {"remove-jobs request", {"\x05PRT01 root 12\n"}, endOpen,
     {"error 9992 Unexpected LPD command or sub-command"}},
    {"unknown subcommand", {"\x02Q\n", "\x07whatever\n", "\x03" "1 dfA\n"}, endOpen,
     {"receive job \"Q\"", "subcommand 7 refused", "error 9992 Unexpected LPD command or sub-command"}},
    {"count that is not a number", {"\x02Q\n", "\x03" "12x dfA\n"}, endOpen,
     {"receive job \"Q\"", "data file -1 refused",
      "error 9992 LPD data file count not accepted: \"12x\"; a decimal number of at most 65536 bytes is."}},
    {"negative count", {"\x02Q\n", "\x03" "-5 dfA\n"}, endOpen,
     {"receive job \"Q\"", "data file -1 refused",
      "error 9992 LPD data file count not accepted: \"-5\"; a decimal number of at most 65536 bytes is."}},
    {"no count", {"\x02Q\n", "\x02 cfA\n"}, endOpen,
     {"receive job \"Q\"", "control file -1 refused",
      "error 9992 LPD control file count not accepted: \"\"; a decimal number of at most 1048576 bytes is."}},
    {"count beyond 64 bits", {"\x02Q\n", "\x03" "99999999999999999999 dfA\n"}, endOpen,
     {"receive job \"Q\"", "data file -1 refused",
      "error 9992 LPD data file count not accepted: \"99999999999999999999\"; a decimal number of at most "
      "65536 bytes is."}},
    {"data file beyond its limit", {"\x02Q\n", "\x03" "65537 dfA\n"}, endOpen,
     {"receive job \"Q\"", "data file 65537 refused",
      "error 9992 LPD data file count not accepted: \"65537\"; a decimal number of at most 65536 bytes is."}},
    {"control file beyond its limit", {"\x02Q\n", "\x02" "2000000 cfA\n"}, endOpen,
     {"receive job \"Q\"", "control file 2000000 refused",
      "error 9992 LPD control file count not accepted: \"2000000\"; a decimal number of at most 1048576 bytes "
      "is."}},
    {"print data beyond its limit", {"\x02Q\n", "\x05\n", "abcd", "e"}, endOpen,
     {"receive job \"Q\"", "data until close", "data \"abcd\"",
      "error 9992 LPD print stream larger than 4 bytes: refused."},
     4},
    {"data file not ended by a zero byte", {"\x02Q\n", "\x03" "3 dfA\n", "abcX"}, endOpen,
     {"receive job \"Q\"", "data file 3", "data \"abcX\"", "error 9992 LPD data file not ended by a zero byte."}},
    {"control file not ended by a zero byte", {"\x02Q\n", "\x02" "1 cfA\n", "H\n"}, endOpen,
     {"receive job \"Q\"", "control file 1", "control \"H\\n\"",
      "error 9992 LPD control file not ended by a zero byte."}},
    {"a line of 513 bytes with its LF", {"\x02" + std::string(511, 'q') + "\n"}, endOpen,
     {"error 9992 Unexpected LPD command or sub-command"}},
    {"512 bytes without a LF", {std::string(512, 'a')}, endOpen,
     {"error 9992 Unexpected LPD command or sub-command"}},
    {"close before any command", {}, endPeer, {"error 9997 No data read from LPR connection."}},
    {"close inside a data file", {"\x02Q\n", "\x03" "100 dfA\n", "0123456789"}, endPeer,
     {"receive job \"Q\"", "data file 100", "data \"0123456789\"", "error 9997 No data read from LPR connection."}},
    {"close after an abort", {"\x02Q\n", "\x01\n"}, endPeer,
     {"receive job \"Q\"", "abort", "error 9997 No data read from LPR connection."}},
    {"a broken connection drops a partial line", {"\x02Q\n", "\x03" "2 dfA"}, endBroken,
     {"receive job \"Q\"", "error 9997 No data read from LPR connection."}},
    {"print data until a close with none", {"\x02Q\n", "\x05\n"}, endPeer,
     {"receive job \"Q\"", "data until close", "error 9997 No data read from LPR connection."}},
    {"a raw connection closed without data", {}, endPeer, {"error 9997 No data read from LPR connection."}, 65536,
     true},
    {"nothing is taken after an error", {"\x03Q\n", "\x02Q\n"}, endPeer,
     {"error 9992 Unexpected LPD command or sub-command"}},
};
// clang-format on

} // namespace

TEST(LpdParser, ReceiveJobConversations) {
    for (const TConversation& C : Conversations) {
        SCOPED_TRACE(C.Name);
        TLpdParser Parser(C.MaxDataBytes);
        if (C.Raw)
            Parser.StartRaw();
        EXPECT_EQ(Trace(Parser, C.Pieces, C.End), C.Events);
    }
}

// TCP may split the sender's bytes anywhere and merge its sends: the events
// are the same, only the chunks of a file follow the pieces, each at most
// MaxChunkSize bytes.
TEST(LpdParser, EventsDoNotDependOnHowTheBytesArrive) {
    const std::string Big(20000, 'p');
    // clang-format off
    const std::vector<std::string> Senders[] = {
        {"\x02PRT01\n", "\x02" "25 cfA001host\n", Control + Nul, "\x03" "20000 dfA001host\n", Big + Nul},
        {"\x02Q\n", "\x03" "3 dfA\n", "old" + Nul, "\x01\n", "\x02Q\n", "\x05\n", Big},
        {"\x02Q\n", "\x07whatever\n"},
        {"\x02Q\n", "\x03" "3 dfA\n", "abcX"},
    };
    // clang-format on
    // The events with the chunks of each file joined.
    auto KindOfChunk = [](const std::string& E) {
        return E.substr(0, E.find('"') == E.find(' ') + 1 ? E.find(' ') : 0);
    };
    auto Joined = [&](const std::vector<std::string>& Events) {
        std::vector<std::string> Out;
        for (const std::string& E : Events) {
            if (!KindOfChunk(E).empty() && !Out.empty() && KindOfChunk(Out.back()) == KindOfChunk(E)) {
                Out.back().pop_back();
                Out.back() += E.substr(E.find('"') + 1);
            } else {
                Out.push_back(E);
            }
        }
        return Out;
    };
    for (const auto& Sends : Senders) {
        std::string All;
        for (const std::string& S : Sends)
            All += S;
        SCOPED_TRACE(Escaped(All.substr(0, 40)));
        TLpdParser AsSent;
        const std::vector<std::string> Expected = Joined(Trace(AsSent, Sends, endPeer));
        for (const size_t Piece : {size_t{1}, size_t{2}, size_t{7}, size_t{8192}}) {
            SCOPED_TRACE(Piece);
            std::vector<std::string> Pieces;
            for (size_t At = 0; At < All.size(); At += Piece)
                Pieces.push_back(All.substr(At, Piece));
            TLpdParser Parser;
            size_t Largest = 0;
            const std::vector<std::string> Events = Trace(Parser, Pieces, endPeer, &Largest);
            EXPECT_LE(Largest, size_t(TLpdParser::MaxChunkSize));
            EXPECT_EQ(Joined(Events), Expected);
        }
    }
}

// A job's control files share one limit: a sender cannot pile up control
// text file by file.
TEST(LpdParser, ControlFilesOfAJobShareTheirLimit) {
    const std::string First(TLpdParser::MaxControlSize - 10, 'H');
    TLpdParser Parser;
    const auto Events = Trace(Parser,
                              {"\x02Q\n", "\x02" + std::to_string(First.size()) + " cfA\n", First + Nul,
                               "\x02"
                               "10 cfB\n"},
                              endOpen);
    ASSERT_EQ(Events.size(), size_t(2 + 137 + 1 + 2)); // chunks of at most 7679 bytes
    EXPECT_EQ(Events[Events.size() - 3], "end of control file");
    EXPECT_EQ(Events[Events.size() - 2], "control file 10 refused");
    EXPECT_EQ(
        Events.back(),
        "error 9992 LPD control file count not accepted: \"10\"; a decimal number of at most 9 bytes is.");
}

// A data file counts as received only when it came whole: a counted file
// with the zero byte after it, print data until the close (and a raw
// stream) only when the sender closed, never where the connection broke.
TEST(LpdParser, DataCountsAsReceivedOnlyWhenItCameWhole) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Pieces;
        TEnd End;
        bool Raw;
        bool Received;
    };
    // clang-format off
    const TCase Cases[] = {
        {"counted data file, then the close", {"\x02Q\n", "\x03" "3 dfA\n", "abc" + Nul}, endPeer, false, true},
        {"counted data file cut off", {"\x02Q\n", "\x03" "3 dfA\n", "ab"}, endPeer, false, false},
        {"control file only", {"\x02Q\n", "\x02" "25 cfA\n", Control + Nul}, endPeer, false, false},
        {"data until the sender's close", {"\x02Q\n", "\x05\n", "page"}, endPeer, false, true},
        {"data until a broken connection", {"\x02Q\n", "\x05\n", "page"}, endBroken, false, false},
        {"raw stream closed by the sender", {"page"}, endPeer, true, true},
        {"raw stream broken off", {"page"}, endBroken, true, false},
        {"whole data file, then an abort", {"\x02Q\n", "\x03" "3 dfA\n", "abc" + Nul, "\x01\n"}, endPeer, false,
         false},
    };
    // clang-format on
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLpdParser Parser;
        if (C.Raw)
            Parser.StartRaw();
        Trace(Parser, C.Pieces, C.End);
        EXPECT_EQ(Parser.DataReceived(), C.Received);
    }
}

// LPD receive lines and files: any bytes, framed as the receive loop frames
// them (a command line up to its LF; a file's announced bytes and the byte
// after them, in blocks that may end inside a line), go through the
// connection's parser with its job log on. It never fails other than by its
// result codes, never stores a control file beyond its limit, and keeps the
// count rules: a file count that is not a decimal number (a sign, letters,
// nothing) or lies above its limit is refused, and a file is taken only when
// the byte after it is zero.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "engine/lpd/LpdThread.h"
#include "tests/fuzz/FuzzSupport.h"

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
    const auto End = std::find_if(Text.begin(), Text.end(),
                                  [](char C) { return static_cast<unsigned char>(C) <= ' '; });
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

// The next block of a file: at most Left bytes and the receive loop's
// block, ended early after a line end or a tag's "=", as network reads may
// cut a password line.
size_t FileBlock(std::string_view Bytes, int64_t Left) {
    const size_t Most = static_cast<size_t>(std::min<int64_t>(Left, TLpdThread::MaxBlockSize));
    const std::string_view Block = Bytes.substr(0, Most);
    const size_t Mark = Block.find_first_of("\n=");
    return Mark == std::string_view::npos ? Block.size() : Mark + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string& Folder = KvFuzzFolder("lpdlines");
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    TLpdThread Thread{KvTcpConnection()};
    Thread.ReSet();
    Thread.FSetFileName(Folder + "/LP000001.Tmp");
    Thread.FSetMaxJobBytes(MaxDataBytes);
    Thread.FSetLogging(true);
    // Throws for a job file that cannot be written (9993) or a print stream
    // past its limit, as in the receive loop.
    auto Parse = [&Thread](std::string_view Block) {
        const int Result = Thread.ParseBuffer(Block);
        Check(Result >= prMoreData && Result <= prUnexpected);
        return Result;
    };
    bool JobStarted = false;
    try {
        while (!Bytes.empty()) {
            // A line longer than the limit is refused before it is parsed;
            // the last one, cut off by the sender's close, still counts.
            const size_t Lf = Bytes.find('\n');
            if (Lf != std::string_view::npos ? Lf >= TLpdThread::MaxLineSize
                                             : Bytes.size() >= TLpdThread::MaxLineSize)
                break;
            const bool Whole = Lf != std::string_view::npos;
            const std::string_view Line = Bytes.substr(0, Whole ? Lf + 1 : Bytes.size());
            Bytes.remove_prefix(Line.size());
            const int Code = static_cast<unsigned char>(Line[0]);
            int Result = Parse(Line);
            if (!JobStarted) {
                Check((Result == prAcknowledge) == (Code == LpdReceiveJob));
                if (Result != prAcknowledge)
                    break;
                JobStarted = true;
                continue;
            }
            if (Code == LpdAbortJob) {
                Check(Result == prAcknowledge);
                JobStarted = false;
                continue;
            }
            if (Code == LpdDataUntilClose) {
                // The rest of the connection is the print stream.
                Check(Result == prAcknowledge);
                while (!Bytes.empty()) {
                    const size_t Block = FileBlock(Bytes, TLpdThread::MaxBlockSize);
                    Check(Parse(Bytes.substr(0, Block)) == prMoreData);
                    Bytes.remove_prefix(Block);
                }
                break;
            }
            if (Code != LpdControlFile && Code != LpdControlFileAlt && Code != LpdDataFile) {
                Check(Result == prUnexpected);
                break;
            }
            if (!Whole)
                break;
            const int64_t Count =
                AllowedCount(Line, Code == LpdDataFile ? MaxDataBytes : TLpdThread::MaxControlSize);
            Check((Result == prAcknowledge) == (Count >= 0));
            if (Count < 0)
                break;
            // The file, then the byte that must be zero.
            int64_t Left = Count + 1;
            while (Left > 0 && !Bytes.empty()) {
                const size_t Block = FileBlock(Bytes, Left);
                const std::string_view Piece = Bytes.substr(0, Block);
                Bytes.remove_prefix(Block);
                Left -= static_cast<int64_t>(Block);
                Result = Parse(Piece);
                if (Left > 0)
                    Check(Result == prMoreData);
                else
                    Check((Result == prUnexpected) == (Piece.back() != '\0'));
            }
            if (Left > 0 || Result == prUnexpected || Result == prJobComplete)
                break;
        }
    } catch (const std::exception&) {
    }
    if (Thread.CtlStream() && Thread.CtlStream()->Size() > TLpdThread::MaxControlSize + 512)
        std::abort();
    return 0;
}

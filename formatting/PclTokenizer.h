#pragma once
// TPclTokenizer: PCL 5 print data as a sequence of tokens.
//
// Both readers of PCL, the interpreter that fills the formatted stream and
// the kit that draws pages, see the data through this one grammar:
//   - a text run: bytes from 0x20 on (0x7F to 0xFF included), up to the
//     next control byte or ESC (a long run may come as several tokens);
//   - a control byte: one byte below 0x20 other than ESC;
//   - a two-character escape: ESC and one byte from 0x30 to 0x7E (ESC E);
//   - a parameterised escape: ESC, a group byte from 0x21 to 0x2F, an
//     optional parameter byte from 0x60 to 0x7E, then one or more commands
//     of a value ([+-] digits [. digits]) and a terminator; a lower-case
//     terminator chains the next command (ESC & l 1 o 0 O is two commands).
//     Each command is one token; the first carries the ESC.
//   - data blocks: the bytes a command announces (ESC * b 30 W and its 30
//     bytes); only the reader knows which commands carry data, so it asks
//     for them with ReadData right after the command's token.
// Sections with a grammar of their own (PJL lines, HP-GL/2) are read byte by
// byte with ReadByte and Unread.
//
// Every byte of the data belongs to exactly one token or data block, and a
// token's Bytes are the bytes it was read from, so a reader that copies them
// gets the data back unchanged.
//
// Clamp policy (the same for every reader): a value's magnitude is held at
// PclValueLimit, whatever digits follow; Int() truncates toward zero within
// that. A terminator outside 0x40..0x7E (an ESC or a control byte where the
// terminator belongs) ends the sequence as malformed: the token has
// Terminator 0 and the byte is left for the next token. Data ending inside a
// sequence gives a token with Terminator 0. Data counts below 0 read nothing.
//
// Ownership: a memory tokenizer borrows the bytes; a source tokenizer
// borrows the source and reads it in blocks. Views returned (token Bytes,
// data) stay valid until the next call. One thread.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Values beyond this magnitude are held at it.
inline constexpr double PclValueLimit = 1e9;
// Bytes a reader may step back.
inline constexpr size_t PclLookBack = 16;

// Where the tokenizer reads from when the data is not in memory.
class TPclByteSource {
public:
    virtual ~TPclByteSource() = default;
    // Up to Size bytes into Buffer; 0 at the end of the data.
    virtual size_t Read(unsigned char* Buffer, size_t Size) = 0;
};

// A file opened by the caller.
class TPclFileSource : public TPclByteSource {
public:
    explicit TPclFileSource(std::FILE* File) : FFile(File) {}
    size_t Read(unsigned char* Buffer, size_t Size) override { return std::fread(Buffer, 1, Size, FFile); }

private:
    std::FILE* FFile;
};

enum class TPclTokenKind : uint8_t { End, Text, Control, Escape, Command };

struct TPclToken {
    TPclTokenKind Kind = TPclTokenKind::End;
    std::string_view Bytes; // the bytes the token was read from
    unsigned char Char = 0; // Control: the byte; Escape: the byte after ESC
    char Group = 0;         // Command: the byte after ESC ('&', '*', '(', ...)
    char Parameter = 0;     // Command: the parameter byte ('l' of ESC & l), 0 when none
    char Terminator = 0;    // Command: as read; 0 when malformed or cut short
    bool First = true;      // Command: the first of its sequence (its Bytes begin with ESC)
    bool Signed = false;    // Command: '+' or '-' given (a relative value)
    double Value = 0;       // Command: within +-PclValueLimit

    // The terminator in upper case (0 when none).
    char Final() const { return Terminator >= 'a' && Terminator <= 'z' ? char(Terminator - 32) : Terminator; }
    // Another command of the same sequence follows.
    bool Chained() const { return Terminator >= 'a' && Terminator <= 'z'; }
    // The value truncated toward zero.
    int64_t Int() const { return static_cast<int64_t>(Value); }
    // True for the command of group G, parameter P and terminator T (upper case).
    bool Is(char G, char P, char T) const {
        return Kind == TPclTokenKind::Command && Group == G && Parameter == P && Final() == T;
    }
};

class TPclTokenizer {
public:
    explicit TPclTokenizer(std::string_view Bytes);
    explicit TPclTokenizer(TPclByteSource& Source);
    TPclTokenizer(const TPclTokenizer&) = delete;
    TPclTokenizer& operator=(const TPclTokenizer&) = delete;

    // The next token; Kind End once the data is used up.
    const TPclToken& Next();
    const TPclToken& Current() const { return FToken; }

    // Byte by byte: the next byte (0..255) or -1 at the end; Unread steps
    // back over the byte read last, up to PclLookBack bytes in a row (also
    // across a block).
    int ReadByte() {
        if (FPos < FEnd)
            return FBlock[FPos++];
        return Refill() ? FBlock[FPos++] : -1;
    }
    void Unread() {
        if (FPos > 0)
            --FPos;
    }

    // The data block of the command just read: Count bytes, fewer when the
    // data ends first. Sink(std::string_view) is called with consecutive
    // pieces; returns the number of bytes read.
    template <class F> int64_t ReadData(int64_t Count, F&& Sink) {
        int64_t Done = 0;
        while (Done < Count) {
            if (FPos >= FEnd && !Refill())
                break;
            const size_t Piece = size_t(std::min<int64_t>(Count - Done, int64_t(FEnd - FPos)));
            Sink(std::string_view(reinterpret_cast<const char*>(FBlock + FPos), Piece));
            FPos += Piece;
            Done += int64_t(Piece);
        }
        return Done;
    }
    // The same, keeping at most Keep bytes of it in Out (the rest is read
    // and dropped); returns the number of bytes read.
    int64_t ReadData(int64_t Count, std::string& Out, size_t Keep);
    int64_t SkipData(int64_t Count) {
        return ReadData(Count, [](std::string_view) {});
    }

    // Bytes read so far.
    int64_t Offset() const { return FBase + int64_t(FPos); }

private:
    bool Refill();
    void ReadCommand(bool First);

    TPclByteSource* FSource = nullptr;
    std::vector<unsigned char> FOwned; // the block of a source, led by the last bytes of the one before
    std::vector<unsigned char> FSpare; // the next block while it is read
    const unsigned char* FBlock = nullptr;
    size_t FPos = 0, FEnd = 0;
    int64_t FBase = 0; // offset of FBlock[0] in the data
    bool FMemory = false;

    TPclToken FToken;
    std::string FRaw; // bytes of the current escape token
    char FGroup = 0;  // the sequence being read, for chained commands
    char FParameter = 0;
    bool FInSequence = false;
};

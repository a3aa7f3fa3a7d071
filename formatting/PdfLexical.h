#pragma once
// The tokens of PDF as every Korvel program writes them: numbers, literal and
// hexadecimal strings, names and text strings. The page writer (TPdfDoc) and
// the signer's incremental update both go through here, so a value reads the
// same in every file Korvel makes, and whatever bytes come in, the token is
// one a PDF reader takes:
//
// | value                      | written as            |
// |----------------------------|-----------------------|
// | 72, 36.5, -0.125           | 72 36.5 -0.125        |
// | 0.0625 (a tie)             | 0.063 (away from 0)   |
// | -0.0004, NaN               | 0                     |
// | 1e20, -inf                 | 10000000 0            |
// | literal a(b)\c, CR, LF     | (a\(b\)\\c\r\n)       |
// | other bytes of a literal   | unchanged             |
// | name "A B#/", byte 0       | /A#20B#23#2F, left out |
// | hex string of 0x00 0xAB    | <00AB>                |
//
// A number beyond 10,000,000 (no page comes near) is clamped, so that an
// integer stays inside the 32-bit range readers hold numbers in. A name
// cannot carry byte 0, even as #00, so it is left out.
//
// The Append forms add to Out; the others return the token. None throws
// except for memory.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Largest magnitude of a number written.
inline constexpr double PdfNumberLimit = 1e7;

// Room PdfPutNumber needs.
inline constexpr size_t PdfNumberRoom = 24;

// At most three decimals, no exponent, trailing zeros dropped, rounded half
// away from zero in integer arithmetic after one multiplication: a page of
// text writes two of these for every item. Writes into Into (PdfNumberRoom
// bytes) and returns the end.
inline char* PdfPutNumber(char* Into, double Value) {
    if (!std::isfinite(Value))
        Value = 0;
    else if (std::fabs(Value) > PdfNumberLimit)
        Value = std::copysign(PdfNumberLimit, Value);
    const double Scaled = Value * 1000.0;
    int64_t Milli = static_cast<int64_t>(Scaled); // toward zero; the rest is exact
    const double Rest = Scaled - static_cast<double>(Milli);
    if (Rest >= 0.5)
        ++Milli;
    else if (Rest <= -0.5)
        --Milli;
    char* P = Into;
    if (Milli < 0) {
        *P++ = '-';
        Milli = -Milli;
    }
    P = std::to_chars(P, Into + PdfNumberRoom - 4, Milli / 1000).ptr;
    if (const int Frac = int(Milli % 1000); Frac != 0) {
        *P++ = '.';
        *P++ = char('0' + Frac / 100);
        if (Frac % 100 != 0) {
            *P++ = char('0' + Frac / 10 % 10);
            if (Frac % 10 != 0)
                *P++ = char('0' + Frac % 10);
        }
    }
    return P;
}

// The numbers a page writer writes again and again (the x of a column, the
// y of a line: a report repeats a few dozen on every page), kept as written.
// A value not kept is written and takes the place of the one that shared its
// slot; the text is always PdfPutNumber's.
class TPdfNumberCache {
public:
    TPdfNumberCache() {
        // Every slot starts as 0, whose text is "0".
        for (TEntry& E : FEntries) {
            E.Length = 1;
            E.Text[0] = '0';
        }
    }
    std::string_view Text(double Value) {
        uint64_t Bits;
        std::memcpy(&Bits, &Value, sizeof Bits);
        TEntry& E = FEntries[(Bits * 0x9E3779B97F4A7C15u) >> (64 - SlotBits)];
        if (E.Bits != Bits) {
            E.Bits = Bits;
            E.Length = static_cast<uint8_t>(PdfPutNumber(E.Text, Value) - E.Text);
        }
        return {E.Text, E.Length};
    }
    // Writes the text of Value at Into, which has PdfNumberRoom bytes of
    // room (all of them may be written); returns its end.
    char* Put(char* Into, double Value) {
        const std::string_view Kept = Text(Value);
        std::memcpy(Into, Kept.data(), PdfNumberRoom);
        return Into + Kept.size();
    }

private:
    static constexpr int SlotBits = 9;
    struct TEntry {
        uint64_t Bits = 0;
        uint8_t Length = 0;
        char Text[PdfNumberRoom];
    };
    std::array<TEntry, size_t(1) << SlotBits> FEntries{};
};

// A page's content as the page writer puts it together: a growing run of
// bytes whose small appends (operators, numbers, strings, many for every
// line of text) cost no call each. Room(N) gives the place for N more bytes
// at the end, which Commit then takes; resize leaves what it adds unset.
class TPdfBytes {
public:
    using value_type = char;

    TPdfBytes() = default;
    TPdfBytes(TPdfBytes&&) noexcept = default;
    TPdfBytes& operator=(TPdfBytes&&) noexcept = default;

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    size_t capacity() const { return FCapacity; }
    const char* data() const { return FData.get(); }
    char* data() { return FData.get(); }
    operator std::string_view() const { return {FData.get(), FSize}; }

    char* Room(size_t Count) {
        if (FCapacity - FSize < Count)
            Grow(Count);
        return FData.get() + FSize;
    }
    void Commit(const char* End) { FSize = static_cast<size_t>(End - FData.get()); }
    void resize(size_t Size) {
        if (Size > FSize)
            Room(Size - FSize);
        FSize = Size;
    }
    void clear() { FSize = 0; }
    void push_back(char C) {
        *Room(1) = C;
        ++FSize;
    }
    void append(const char* Bytes, size_t Count) {
        std::memcpy(Room(Count), Bytes, Count);
        FSize += Count;
    }
    void append(std::string_view Bytes) { append(Bytes.data(), Bytes.size()); }
    TPdfBytes& operator+=(std::string_view Bytes) {
        append(Bytes);
        return *this;
    }
    TPdfBytes& operator+=(char C) {
        push_back(C);
        return *this;
    }

private:
    void Grow(size_t Count) {
        const size_t Capacity = std::max(FSize + Count, FCapacity * 2 > 4096 ? FCapacity * 2 : size_t(4096));
        std::unique_ptr<char[]> Data(new char[Capacity]);
        if (FSize > 0)
            std::memcpy(Data.get(), FData.get(), FSize);
        FData = std::move(Data);
        FCapacity = Capacity;
    }

    std::unique_ptr<char[]> FData;
    size_t FSize = 0, FCapacity = 0;
};

template <class TOut> inline void PdfAppendNumber(TOut& Out, double Value) {
    char Buf[PdfNumberRoom];
    Out.append(Buf, size_t(PdfPutNumber(Buf, Value) - Buf));
}

inline std::string PdfNumber(double Value) {
    std::string Out;
    PdfAppendNumber(Out, Value);
    return Out;
}

template <class TOut> inline void PdfAppendInt(TOut& Out, int64_t Value) {
    char Buf[24];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value);
    Out.append(Buf, size_t(End - Buf));
}

// A literal string "(...)": its delimiters, the backslash and the line ends
// (which a reader would change) escaped, every other byte unchanged.
void PdfAppendLiteral(std::string& Out, std::string_view Bytes);
void PdfAppendLiteral(TPdfBytes& Out, std::string_view Bytes);
// What goes between the parentheses of a literal string of Bytes, written
// at Into, which has PdfLiteralRoom(Bytes.size()) bytes of room (all of them
// may be written); returns its end.
char* PdfPutLiteralBody(char* Into, std::string_view Bytes);
constexpr size_t PdfLiteralRoom(size_t Size) { return 2 * Size + 18; }
std::string PdfLiteral(std::string_view Bytes);

// A hexadecimal string "<...>", upper-case digits.
std::string PdfHexString(std::string_view Bytes);

// A name object "/..."; bytes outside the regular characters as #xx.
std::string PdfName(std::string_view Name);

// A text string: a literal where Text is printable ASCII, else its characters
// in UTF-16BE after a byte-order mark, as a hexadecimal string. Unicode gives
// each byte's character (its code page); a byte without one shows as a blank
// when it is a control, else as "?".
std::string PdfTextString(std::string_view Text, const std::array<char32_t, 256>& Unicode);
// The same of characters given as Unicode.
std::string PdfTextString(std::u32string_view Text);

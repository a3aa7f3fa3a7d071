#include "spool/ScsStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "spool/StreamGeometry.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"

namespace {

// The EBCDIC text SPLA0 at byte 8 marks a spooled-file attribute record.
constexpr unsigned char RecordMark[] = {0xE2, 0xD7, 0xD3, 0xC1, 0xF0};
constexpr size_t DetectHeadSize = 16;
constexpr const char* TextNoTable = "Cannot decode the spooled-file attributes: no code-page table is set.";

// A centimetre is 0.3937... inch.
constexpr double InchPerCm = 0.39370078740157477;

// How many first bytes the SCS rule weighs: a few lines of a report, more
// than an opening run of SCS controls takes.
constexpr size_t ScsHeadSize = 256;
// Host text has an EBCDIC blank or line feed at least in every HostWordSpan
// bytes, or a new line in every HostLineSpan bytes: the widest line of
// print (198 characters) with its controls.
constexpr size_t HostWordSpan = 32;
constexpr size_t HostLineSpan = 256;

// A byte of a host file mapped or not: printable ASCII for the PCL rules.
bool IsPrintableAscii(unsigned char C) { return C >= 0x20 && C <= 0x7F; }

// Bytes that open SCS print data as host programs and print sessions send
// it: a control (CSP 0x2B, presentation position 0x34, form feed 0x0C, new
// line 0x15), or EBCDIC text (the blank 0x40, letters and digits
// 0x81-0xF9).
bool OpensScs(unsigned char C) {
    return C == 0x2B || C == 0x34 || C == 0x0C || C == 0x15 || C == 0x40 || (C >= 0x81 && C <= 0xF9);
}

// What a byte of the head says about the text it belongs to.
enum class THeadByte { EbcdicText, AsciiText, Binary, Either };

constexpr THeadByte ClassOf(unsigned char C) {
    // EBCDIC blank, letters, digits and national letters; SCS new line,
    // line feed and tab.
    if (C == 0x40 || (C >= 0x81 && C <= 0xF9) || C == 0x15 || C == 0x25 || C == 0x05)
        return THeadByte::EbcdicText;
    // ASCII blank, punctuation, digits, letters, tab and line feed. EBCDIC
    // text has only a few punctuation marks here ('.', ':', ',', '/').
    if ((C >= 0x20 && C <= 0x5A) || (C >= 0x61 && C <= 0x7A) || C == 0x09 || C == 0x0A)
        return THeadByte::AsciiText;
    // NUL, carriage return, form feed, and the rest of 0x5B-0x7F, where
    // ASCII and EBCDIC punctuation meet ($ * ) ; - and # @ ' = ").
    if (C == 0x00 || C == 0x0C || C == 0x0D || (C >= 0x5B && C <= 0x60) || C >= 0x7B) {
        if (C < 0xFA && C != 0x80)
            return THeadByte::Either;
    }
    return THeadByte::Binary;
}

// Whether the head reads as EBCDIC text with SCS controls rather than as
// ASCII text or binary data. EBCDIC punctuation shares 0x4A-0x7F with the
// ASCII letters and a CP1252 text has its accented letters where EBCDIC has
// its letters, so no one byte decides: what most bytes are decides.
// - The parameters of the SCS controls (CSP 0x2B sequences, presentation
//   positions 0x34) are any small numbers: they are skipped, and a head that
//   is mostly such parameters says nothing.
// - A run of one byte (blank padding, a separator line) counts once.
// - EBCDIC text bytes must be at least twice the ASCII text and binary bytes
//   together. Random bytes are about half EBCDIC text bytes, half others,
//   so noise is never taken for SCS.
// A byte-order mark opens text written by a PC program, never host data.
bool OpensWithByteOrderMark(const unsigned char* B, size_t N) {
    return (N >= 3 && B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF) ||
           (N >= 2 && ((B[0] == 0xFF && B[1] == 0xFE) || (B[0] == 0xFE && B[1] == 0xFF)));
}

// Whether the head is UTF-8 with at least one character beyond ASCII. SCS
// is never that: EBCDIC letters follow one another, and a lead byte of
// UTF-8 (0xC2-0xF4) followed by another lead byte, or a lower-case letter
// (0x81-0xA9) after a blank, breaks UTF-8 at once. A sequence cut by the
// end of the head counts as whole.
bool ReadsAsUtf8Text(const unsigned char* B, size_t N) {
    bool Beyond = false;
    for (size_t I = 0; I < N;) {
        const unsigned char C = B[I];
        if (C < 0x80) {
            ++I;
            continue;
        }
        const KvUtf8Lead Sequence = KvUtf8LeadOf(C);
        if (Sequence.Length == 0)
            return false;
        for (size_t K = 1; K < Sequence.Length && I + K < N; ++K) {
            if (!Sequence.Continues(K, B[I + K]))
                return false;
        }
        Beyond = true;
        I += Sequence.Length;
    }
    return Beyond;
}

// Where EBCDIC has its letters and digits in every Latin host code page.
// A byte at or above 0x80 elsewhere is a national letter or a sign on the
// host, but a letter of the Windows code pages (CP1251 "\xEA" is a small
// ka, CP1253 "\xEC" a small mu) or a byte of a double-byte character.
constexpr bool IsEbcdicLetterOrDigit(unsigned char C) {
    return (C >= 0x81 && C <= 0x89) || (C >= 0x91 && C <= 0x99) || (C >= 0xA2 && C <= 0xA9) ||
           (C >= 0xC1 && C <= 0xC9) || (C >= 0xD1 && C <= 0xD9) || (C >= 0xE2 && C <= 0xE9) ||
           (C >= 0xF0 && C <= 0xF9);
}

// What a byte is in a double-byte code page of PC text: a byte of its own
// (ASCII, and the tab, line feed, form feed and carriage return of text),
// the first byte of a character as texts use them (unassigned and
// user-defined rows left out), a half-width katakana of its own
// (Shift-JIS), or none of these.
enum class TDoubleByteRole : unsigned char { Broken, Single, Lead };

struct TDoubleByteCode {
    std::array<TDoubleByteRole, 256> Role;
    std::array<bool, 256> Trail;         // may follow a first byte
    unsigned char BlankLead, BlankTrail; // the ideographic blank
};

constexpr TDoubleByteCode MakeDoubleByteCode(int Kind) {
    TDoubleByteCode Code{};
    for (int C = 0; C < 256; ++C) {
        const bool Text = (C >= 0x20 && C < 0x80) || C == 0x09 || C == 0x0A || C == 0x0C || C == 0x0D;
        bool Lead = false, Kana = false;
        switch (Kind) {
        case 0: // Shift-JIS (CP932)
            Lead = (C >= 0x81 && C <= 0x84) || (C >= 0x87 && C <= 0x9F) || (C >= 0xE0 && C <= 0xEA) ||
                   (C >= 0xED && C <= 0xEE) || (C >= 0xFA && C <= 0xFC);
            Kana = C >= 0xA1 && C <= 0xDF;
            Code.Trail[C] = (C >= 0x40 && C <= 0x7E) || (C >= 0x80 && C <= 0xFC);
            break;
        case 1: // Big5: symbols, then the two levels of hanzi
            Lead = (C >= 0xA1 && C <= 0xC6) || (C >= 0xC9 && C <= 0xF9);
            Code.Trail[C] = (C >= 0x40 && C <= 0x7E) || (C >= 0xA1 && C <= 0xFE);
            break;
        default: // GBK, and the EUC codes within it (EUC-CN, EUC-KR, EUC-JP)
            Lead = C >= 0x81 && C <= 0xFE;
            Code.Trail[C] = (C >= 0x40 && C <= 0x7E) || (C >= 0x80 && C <= 0xFE);
            break;
        }
        Code.Role[C] = Text || Kana ? TDoubleByteRole::Single
                       : Lead       ? TDoubleByteRole::Lead
                                    : TDoubleByteRole::Broken;
    }
    Code.BlankLead = Kind == 0 ? 0x81 : 0xA1;
    Code.BlankTrail = Kind == 2 ? 0xA1 : 0x40;
    return Code;
}

constexpr TDoubleByteCode DoubleByteCodes[] = {MakeDoubleByteCode(0), MakeDoubleByteCode(1),
                                               MakeDoubleByteCode(2)};

// How many EBCDIC blanks (0x40) of the head are the second bytes of
// characters where the head reads as double-byte PC text with ideographic
// blanks; 0 where it reads so in none of the codes. PC text has no control
// bytes but tab, line feed, form feed and carriage return, and no half of a
// character but at the end of the head.
size_t BlanksInDoubleByteText(const unsigned char* B, size_t N) {
    size_t Most = 0;
    for (const TDoubleByteCode& Code : DoubleByteCodes) {
        size_t Pairs = 0, Singles = 0, Blanks = 0, Ideographic = 0;
        size_t I = 0;
        while (I < N) {
            const unsigned char C = B[I];
            const TDoubleByteRole Role = Code.Role[C];
            if (Role == TDoubleByteRole::Single) {
                Singles += C >= 0x80;
                ++I;
                continue;
            }
            if (Role == TDoubleByteRole::Broken || (I + 1 < N && !Code.Trail[B[I + 1]]))
                break;
            if (I + 1 < N) {
                const unsigned char T = B[I + 1];
                ++Pairs;
                Blanks += T == 0x40;
                Ideographic += C == Code.BlankLead && T == Code.BlankTrail;
            }
            I += 2;
        }
        // Host text in capitals reads as half-width katakana in Shift-JIS,
        // one byte a letter: PC text is mostly whole characters.
        if (I >= N && Ideographic > 0 && Singles <= Pairs)
            Most = std::max(Most, Blanks);
    }
    return Most;
}

// What a byte of the head counts for, as counts side by side in one word
// (10 bits each, more than a head's 256 bytes need), so that a byte costs
// one addition: HeadCounts for every byte judged, HeadClasses for a byte
// that is not a repeat of the one before (ClassOf).
enum THeadCount : unsigned {
    CountAsciiBreak,     // ASCII blank, line feed
    CountEbcdicBreak,    // EBCDIC blank, SCS line feed
    CountNewLine,        // SCS new line
    CountPcLetter,       // a high byte where EBCDIC has no letter or digit
    CountNoPcText,       // a control byte no PC text holds
    CountEbcdicText = 0, // (HeadClasses) EBCDIC text or SCS line control
    CountOthers = 1,     // (HeadClasses) ASCII text or binary
};
constexpr unsigned CountBits = 10;
static_assert(ScsHeadSize < (size_t(1) << CountBits), "a count of the head fits its bits");
constexpr uint64_t One(unsigned Count) { return uint64_t(1) << (Count * CountBits); }
constexpr size_t CountOf(uint64_t Counts, unsigned Count) {
    return static_cast<size_t>((Counts >> (Count * CountBits)) & ((uint64_t(1) << CountBits) - 1));
}

constexpr std::array<uint64_t, 256> MakeHeadCounts() {
    std::array<uint64_t, 256> Counts{};
    for (int I = 0; I < 256; ++I) {
        const auto C = static_cast<unsigned char>(I);
        uint64_t N = 0;
        if (C == 0x20 || C == 0x0A)
            N += One(CountAsciiBreak);
        else if (C == 0x40 || C == 0x25)
            N += One(CountEbcdicBreak);
        else if (C == 0x15)
            N += One(CountNewLine);
        if (C >= 0x80 && !IsEbcdicLetterOrDigit(C))
            N += One(CountPcLetter);
        if (C < 0x20 && C != 0x09 && C != 0x0A && C != 0x0C && C != 0x0D)
            N += One(CountNoPcText);
        Counts[static_cast<size_t>(I)] = N;
    }
    return Counts;
}

constexpr std::array<uint64_t, 256> MakeHeadClasses() {
    std::array<uint64_t, 256> Classes{};
    for (int I = 0; I < 256; ++I) {
        switch (ClassOf(static_cast<unsigned char>(I))) {
        case THeadByte::EbcdicText: Classes[static_cast<size_t>(I)] = One(CountEbcdicText); break;
        case THeadByte::AsciiText:
        case THeadByte::Binary: Classes[static_cast<size_t>(I)] = One(CountOthers); break;
        case THeadByte::Either: break;
        }
    }
    return Classes;
}

constexpr std::array<uint64_t, 256> HeadCounts = MakeHeadCounts();
constexpr std::array<uint64_t, 256> HeadClasses = MakeHeadClasses();

// Whether the head holds an ideographic blank of a double-byte code: 81 40
// (Shift-JIS), A1 40 (Big5), A1 A1 (GBK, EUC).
bool HoldsIdeographicBlank(const unsigned char* B, size_t N) {
    for (size_t I = 1; I < N; ++I)
        if ((B[I] == 0x40 && (B[I - 1] == 0x81 || B[I - 1] == 0xA1)) || (B[I] == 0xA1 && B[I - 1] == 0xA1))
            return true;
    return false;
}

bool ReadsAsEbcdicText(const unsigned char* B, size_t N) {
    if (OpensWithByteOrderMark(B, N) || ReadsAsUtf8Text(B, N))
        return false;
    // Words and lines: text in an ASCII-based code page (CP1251, CP1252 and
    // the like) parts them with 0x20 and ends lines with 0x0A, where EBCDIC
    // text has its blank at 0x40 and SCS its new line at 0x15 (line feed
    // 0x25). An 8-bit text's letters may all read as EBCDIC letters; its
    // blanks and line ends never do, but its at and percent signs are the
    // EBCDIC blank and line feed.
    uint64_t Counts = 0, Classes = 0;
    size_t Judged = 0;
    int Last = -1;
    for (size_t I = 0; I < N; ++I) {
        const unsigned char C = B[I];
        if (C == 0x2B) {
            // CSP, class, count (counting itself and what follows), parameters.
            I = I + 2 < N && B[I + 2] > 0 ? I + 1 + B[I + 2] : N;
            Last = -1;
            continue;
        }
        if (C == 0x34) { // presentation position: direction and value
            I += 2;
            Last = -1;
            continue;
        }
        ++Judged;
        Counts += HeadCounts[C];
        if (C == Last)
            continue;
        Last = C;
        Classes += HeadClasses[C];
    }
    const size_t AsciiBreaks = CountOf(Counts, CountAsciiBreak), NewLines = CountOf(Counts, CountNewLine);
    const size_t PcLetters = CountOf(Counts, CountPcLetter);
    const size_t Ebcdic = CountOf(Classes, CountEbcdicText), Others = CountOf(Classes, CountOthers);
    size_t EbcdicBreaks = CountOf(Counts, CountEbcdicBreak);
    // Forms in Shift-JIS, Big5, GBK or EUC are aligned with ideographic
    // blanks, whose second byte (Shift-JIS, Big5) is the EBCDIC blank, and
    // their characters may end in it: where the head reads as such text,
    // those bytes are no blanks. Host text reads so rarely: its new lines
    // are control bytes no PC text holds, which spares the reading.
    if (CountOf(Counts, CountNoPcText) == 0 && HoldsIdeographicBlank(B, N))
        EbcdicBreaks -= std::min(EbcdicBreaks, BlanksInDoubleByteText(B, N));
    if (AsciiBreaks > 0 && AsciiBreaks >= EbcdicBreaks + NewLines)
        return false;
    // Host data has words and lines all through its head: a report's lines
    // hold EBCDIC blanks (one byte in 3 to 11 in real reports, a ruler of
    // digits included), and end at the latest after the widest line of
    // print. An at or percent sign in an 8-bit PC file (CP1251, KOI8-R,
    // CP1253) whose first line of separated fields runs past the head is
    // far rarer: one blank or line feed stands for HostWordSpan bytes of
    // the head, a new line (which no PC text holds) for HostLineSpan.
    if (Judged > HostWordSpan * EbcdicBreaks + HostLineSpan * NewLines)
        return false;
    // A short head whose one break is a blank or line feed, which a PC
    // text's at or percent sign is too ("\xD1\xEA\xE8\xE4\xEA\xE0%", discount%
    // in CP1251), is host text only where each of its letters is where
    // EBCDIC has its letters: a PC text's letters of its own code page
    // (CP1251, CP1253, KOI8-R) are there only some of them.
    if (NewLines == 0 && EbcdicBreaks <= 1 && PcLetters > 0)
        return false;
    return 2 * Judged >= N && Ebcdic > 0 && Ebcdic >= 2 * Others;
}

std::string_view FieldAt(std::string_view Record, size_t Offset, size_t Length) {
    if (Offset > Record.size() || Length > Record.size() - Offset)
        throw KvError(
            ErrCannotDecode, "Cannot decode the spooled-file attributes: a field lies beyond the record.",
            fmt::format("field at offset {} ({} bytes), record of {} bytes", Offset, Length, Record.size()));
    return Record.substr(Offset, Length);
}

// A page size from the host can be any packed value; keep the twips inside
// 32 bits so no host value makes the conversion undefined.
int32_t TwipsOf(double Value) {
    if (!(Value > -2147483648.0))
        return std::numeric_limits<int32_t>::min();
    if (!(Value < 2147483647.0))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(Value); // truncated toward zero
}

} // namespace

void CheckStreamAccepted(std::string_view StreamType, std::string_view DeviceType) {
    if (StreamType == StreamUnknown)
        throw KvError(ErrStreamNotSupported, TextUnknownStream);
    if (StreamType == StreamPdf)
        throw KvError(ErrStreamNotSupported, TextPdfStream);
    if (DeviceType == DevTypeAfpds && StreamType != StreamPcl400)
        throw KvError(ErrAfpdsIpds, TextAfpdsStream);
    if (DeviceType == DevTypeIpds && (StreamType == StreamEbcdic || StreamType == StreamEbc400))
        throw KvError(ErrAfpdsIpds, TextIpdsStream);
}

// Plain descriptor reads and writes at known offsets, through buffers of
// the stream's own: no seeks, and no questions the C library's streams ask
// of a file when they open it.
TScsStream::TScsStream(std::string FileName, TScsOpenMode Mode)
    : FFileName(std::move(FileName)),
      FFile(FFileName, Mode == TScsOpenMode::Create     ? KvPlainFile::TMode::Create
                       : Mode == TScsOpenMode::ReadOnly ? KvPlainFile::TMode::ReadOnly
                                                        : KvPlainFile::TMode::ReadWrite) {
    constexpr int64_t Block = 4096, MaxBuffer = int64_t(256) << 10;
    FWindowSize = 4 * Block;
    if (Mode == TScsOpenMode::Create)
        return;
    if (const auto Size = FFile.RegularSize()) {
        FSize = *Size;
        FReadOnly = Mode == TScsOpenMode::ReadOnly;
        // A reader takes a small file in one read and a large one in few,
        // where the file's own block size would cost a read every 4 KB.
        if (Mode == TScsOpenMode::ReadOnly)
            FWindowSize = static_cast<size_t>(std::clamp((FSize + Block) / Block * Block, Block, MaxBuffer));
        return;
    }
    FSize = FFile.SeekEnd();
}

TScsStream::~TScsStream() {
    KvIgnoreFailure("a write that failed now was never acknowledged to anyone", [&] { Flush(); });
}

void TScsStream::FillWindow() {
    if (!FWindow)
        FWindow = std::make_unique<char[]>(FWindowSize);
    FWindowStart = FPosition;
    FWindowLength = 0;
    FWindowLength = FFile.ReadSomeAt(FPosition, FWindow.get(), FWindowSize);
    if (FReadOnly && FWindowLength < FWindowSize)
        FEndMet = FPosition + static_cast<int64_t>(FWindowLength);
}

size_t TScsStream::Read(void* Buffer, size_t Count) {
    if (Count == 0)
        return 0;
    Flush();
    auto* Out = static_cast<char*>(Buffer);
    size_t Got = 0;
    while (Got < Count) {
        if (FPosition < FWindowStart || FPosition >= FWindowStart + static_cast<int64_t>(FWindowLength)) {
            // A reader that met the end of its regular file does not ask the
            // file again for what lies past it.
            if (FPosition == FEndMet)
                break;
            // A read larger than the window goes to the caller's buffer.
            if (Count - Got >= FWindowSize) {
                const size_t N = FFile.ReadSomeAt(FPosition, Out + Got, Count - Got);
                if (FReadOnly && N < Count - Got)
                    FEndMet = FPosition + static_cast<int64_t>(N);
                if (N == 0)
                    break;
                Got += N;
                FPosition += static_cast<int64_t>(N);
                continue;
            }
            FillWindow();
            if (FWindowLength == 0)
                break;
        }
        const size_t At = static_cast<size_t>(FPosition - FWindowStart);
        const size_t Take = std::min(Count - Got, FWindowLength - At);
        std::memcpy(Out + Got, FWindow.get() + At, Take);
        Got += Take;
        FPosition += static_cast<int64_t>(Take);
    }
    return Got;
}

void TScsStream::Write(std::string_view Bytes) {
    if (!FPending.empty() && FPendingStart + static_cast<int64_t>(FPending.size()) != FPosition)
        Flush();
    if (FPending.empty())
        FPendingStart = FPosition;
    KeepInWindow(Bytes);
    FPending.append(Bytes);
    FPosition += static_cast<int64_t>(Bytes.size());
    if (FPosition > FSize)
        FSize = FPosition;
    constexpr size_t PendingLimit = size_t(64) << 10;
    if (FPending.size() >= PendingLimit)
        Flush();
}

void TScsStream::Flush() {
    if (FPending.empty())
        return;
    try {
        FFile.WriteAllAt(FPendingStart, FPending);
    } catch (const KvError&) {
        // What could not be written is dropped with the error, as a failed
        // write of the C library's streams drops it; the read window may
        // hold some of it.
        FPending.clear();
        FWindowLength = 0;
        throw;
    }
    FPending.clear();
}

void TScsStream::KeepInWindow(std::string_view Bytes) {
    const int64_t At = FPosition;
    const int64_t WindowEnd = FWindowStart + static_cast<int64_t>(FWindowLength);
    // A stream written from its start keeps a copy of its first bytes as its
    // read window: the listener reads a job's head back to tell the type of
    // its data, and finds it here without asking the file again.
    if (FWindowStart == 0 && At == WindowEnd && FWindowLength < FWindowSize) {
        if (!FWindow)
            FWindow = std::make_unique<char[]>(FWindowSize);
        const size_t Take = std::min(Bytes.size(), FWindowSize - FWindowLength);
        std::memcpy(FWindow.get() + FWindowLength, Bytes.data(), Take);
        FWindowLength += Take;
        return;
    }
    // What was read ahead may hold the bytes written over.
    if (At < WindowEnd && At + static_cast<int64_t>(Bytes.size()) > FWindowStart)
        FWindowLength = 0;
}

int64_t TScsStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t Target = Offset;
    if (Origin == TSeekOrigin::Current)
        Target = FPosition + Offset;
    else if (Origin == TSeekOrigin::End)
        Target = FSize + Offset;
    if (Target < 0 || Target > std::numeric_limits<long>::max())
        return FPosition;
    FPosition = Target;
    return FPosition;
}

bool TScsStream::ReadExact(void* Buffer, size_t Count) { return Read(Buffer, Count) == Count; }

uint32_t TScsStream::ReadUInt32BE() {
    unsigned char B[4];
    if (!ReadExact(B, 4))
        return 0;
    return (uint32_t{B[0]} << 24) | (uint32_t{B[1]} << 16) | (uint32_t{B[2]} << 8) | B[3];
}

uint16_t TScsStream::ReadUInt16BE() {
    unsigned char B[2];
    if (!ReadExact(B, 2))
        return 0;
    return static_cast<uint16_t>((B[0] << 8) | B[1]);
}

const std::string& TScsStream::DetectStreamType(bool RawPort) {
    FDataType = StreamUnknown;
    FAttributed = false;
    FByExitProgram = false;

    Seek(0);
    unsigned char B[DetectHeadSize] = {};
    const size_t N = Read(B, DetectHeadSize);

    if (N == DetectHeadSize && B[0] == 0x00 &&
        std::memcmp(B + ScsRecord::FormatName, RecordMark, sizeof RecordMark) == 0) {
        FAttributed = true;
        FDataType = StreamEbc400;
        ReadAttributes();
        const std::string& Dev = FAttributes.DeviceType;
        if (Dev.empty())
            FDataType = StreamUnknown;
        else if (Dev == DevTypeUserAscii)
            FDataType = StreamPcl400;
        else if (Dev == DevTypeAfpds && FByExitProgram)
            FDataType = StreamPcl400;
        else if (Dev == DevTypeScs && FByExitProgram &&
                 (FAttributes.ScsAsPclFlag || FAttributes.ScsAsPclObject))
            FDataType = StreamPcl400;
        return FDataType;
    }

    if (N >= 1 && (B[0] == 0x1B || B[0] == 0x0D))
        FDataType = StreamPcl;
    else if (N >= 1 && IsPrintableAscii(B[0]) && RawPort)
        FDataType = StreamPcl;
    else if (N >= 5 && IsPrintableAscii(B[0]) && B[3] == 0x1B && B[4] == 0x45)
        FDataType = StreamPcl;
    else if (N >= 1 && (B[0] == 0x00 || B[0] == 0x20))
        FDataType = StreamEbcdic;
    else if (N >= 2 && ((B[0] == 'M' && B[1] == 'M') || (B[0] == 'I' && B[1] == 'I')))
        FDataType = StreamTiff;
    else if (N >= 3 && B[0] == '%' && B[1] == 'P' && B[2] == 'D')
        FDataType = StreamPdf;
    else if (N >= 1 && OpensScs(B[0]) && HeadReadsAsEbcdic())
        FDataType = StreamEbcdic;
    return FDataType;
}

bool TScsStream::HeadReadsAsEbcdic() {
    unsigned char Head[ScsHeadSize];
    Seek(0);
    size_t N = Read(Head, sizeof Head);
    // Zero bytes that end the data say nothing of its text: the receive
    // protocol closes each file it sends with one, which the spool data file
    // keeps, and a short list would be weighed with it, as host text, where
    // the same data sent otherwise is not. They are left out, the sender's
    // own ones too, so the data gets one type however it came.
    if (N > 0 && Head[N - 1] == 0 && OnlyZerosFrom(static_cast<int64_t>(N)))
        while (N > 0 && Head[N - 1] == 0)
            --N;
    return ReadsAsEbcdicText(Head, N);
}

bool TScsStream::OnlyZerosFrom(int64_t Offset) {
    Seek(Offset);
    char Chunk[512];
    for (size_t Got; (Got = Read(Chunk, sizeof Chunk)) > 0;)
        if (std::any_of(Chunk, Chunk + Got, [](char C) { return C != 0; }))
            return false;
    return true;
}

void TScsStream::ReadAttributes() {
    Seek(0);
    const uint32_t Length = ReadUInt32BE();
    if (Length < ScsRecord::MinLength)
        throw KvError(
            ErrCannotDecode, "Cannot decode the spooled-file attributes: the record is too short.",
            fmt::format("{}: record length {}, at least {} needed", FFileName, Length, ScsRecord::MinLength));
    // A record announcing more bytes than the file holds is a short record:
    // nothing is decoded and the values stay as they were.
    if (static_cast<int64_t>(Length) > FSize)
        return;
    std::string Record(Length, '\0');
    Seek(0);
    if (!ReadExact(Record.data(), Record.size()))
        return;
    try {
        DecodeRecord(Record);
    } catch (KvError& E) {
        E.AddWhere(FFileName);
        throw;
    }
}

void TScsStream::DecodeRecord(std::string_view R) {
    if (!FTransTable)
        throw KvError(ErrCannotDecode, TextNoTable);
    TScsAttributes& A = FAttributes;
    auto Int = [&](size_t Offset) { return static_cast<int32_t>(UInt32BEAt(R, Offset)); };
    auto Text = [&](size_t Offset, size_t Length) { return EbcdicTextAt(R, Offset, Length); };

    A.HostJobName = Text(ScsRecord::JobName, 10);
    A.HostJobUser = Text(ScsRecord::JobUser, 10);
    A.HostJobNumber = Text(ScsRecord::JobNumber, 6);
    A.HostFileName = Text(ScsRecord::FileName, 10);
    A.HostFileNumber = KvIntText(Int(ScsRecord::FileNumber));
    A.FormType = Text(ScsRecord::FormType, 10);
    A.UserData = Text(ScsRecord::UserData, 10);
    if (A.UserData.empty())
        A.UserData = BlankUserDataText;
    A.HostPages = Int(ScsRecord::TotalPages);
    A.RangeStart = Int(ScsRecord::StartPage);
    A.RangeEnd = Int(ScsRecord::EndPage);
    if (A.RangeEnd <= 0 || A.RangeEnd > A.HostPages)
        A.RangeEnd = A.HostPages;
    if (A.RangeStart == 0) {
        A.RangeStart = 1;
        A.RangeEnd = A.HostPages;
    }
    if (A.RangeStart < 0)
        A.RangeStart = A.RangeEnd;
    A.LinesPer10In = Int(ScsRecord::LinesPerInch);
    A.CharsPer10In = Int(ScsRecord::CharsPerInch);
    A.OutputQueue = Text(ScsRecord::OutputQueue, 10);
    A.PrintText = Text(ScsRecord::PrintText, 30);

    // CYYMMDDHHMMSS: century digit 0 is the 1900s, anything else the 2000s.
    const std::string Date = Text(ScsRecord::DateTime, 13);
    if (Date.empty())
        throw KvError(ErrCannotDecode, "Cannot decode the spooled-file attributes: the date is empty.",
                      fmt::format("offset {}", ScsRecord::DateTime));
    A.HostDateShort = (Date[0] == '0' ? "19" : "20") + Date.substr(1, 12);

    A.DeviceFile = Text(ScsRecord::DeviceFile, 10);
    A.ProgramName = Text(ScsRecord::ProgramName, 10);
    if (A.ProgramName.empty())
        A.ProgramName = A.DeviceFile;
    A.DeviceType = Text(ScsRecord::DeviceType, 10);
    const std::string Unit = Text(ScsRecord::UnitOfMeasure, 10);
    A.ScsAsPclFlag = Text(ScsRecord::ScsAsPclFlag, 1) == "Y";
    A.ScsAsPclObject = Text(ScsRecord::ScsAsPclObject, 10) != ObjectNone;
    const float Length = PackedAt(R, ScsRecord::PageLength, 15, 5);
    const float Width = PackedAt(R, ScsRecord::PageWidth, 15, 5);
    const std::string Method = Text(ScsRecord::MeasureMethod, 10);

    // Rows and columns by default: the pitch gives the size of a cell.
    if (A.LinesPer10In == 0 || A.CharsPer10In == 0)
        throw KvError(ErrCannotDecode,
                      "Cannot decode the spooled-file attributes: the line or character pitch is 0.",
                      fmt::format("lines per 10 inches {}, characters per 10 inches {}", A.LinesPer10In,
                                  A.CharsPer10In));
    // The pitch is given per ten inches.
    const int CharWidth = TwipsPerTenInches / A.CharsPer10In;
    const int LineHeight = TwipsPerTenInches / A.LinesPer10In;
    A.PageWidth = TwipsOf(static_cast<double>(CharWidth) * Width);
    A.PageHeight = TwipsOf(static_cast<double>(LineHeight) * Length);
    if (Method == "*UOM" && Unit == "*INCH") {
        A.PageWidth = TwipsOf(static_cast<double>(Width) * TwipsPerInch);
        A.PageHeight = TwipsOf(static_cast<double>(Length) * TwipsPerInch);
    } else if (Method == "*UOM" && Unit == "*CM") {
        A.PageWidth = TwipsOf(static_cast<double>(Width) * TwipsPerInch * InchPerCm);
        A.PageHeight = TwipsOf(static_cast<double>(Length) * TwipsPerInch * InchPerCm);
    }
    A.HostOrient = A.PageWidth < A.PageHeight ? 2 : 1;

    A.HostJobUsct = Text(ScsRecord::JobUsct, 10);
    A.UserDefinedData = Text(ScsRecord::UserDefinedData, 255);
    A.UserObject = Text(ScsRecord::UserObject, 10);
    FByExitProgram = A.UserObject == UserObjectExitProgram;
}

int TScsStream::CountTiffPages() {
    Seek(0);
    unsigned char Order[2] = {};
    if (!ReadExact(Order, 2))
        return 0;
    const bool BigEndian = Order[0] == 'M';
    auto U32 = [&]() -> uint32_t {
        unsigned char B[4];
        if (!ReadExact(B, 4))
            return 0;
        return BigEndian ? (uint32_t{B[0]} << 24) | (uint32_t{B[1]} << 16) | (uint32_t{B[2]} << 8) | B[3]
                         : (uint32_t{B[3]} << 24) | (uint32_t{B[2]} << 16) | (uint32_t{B[1]} << 8) | B[0];
    };
    auto U16 = [&]() -> uint32_t {
        unsigned char B[2];
        if (!ReadExact(B, 2))
            return 0;
        return BigEndian ? (uint32_t{B[0]} << 8) | B[1] : (uint32_t{B[1]} << 8) | B[0];
    };

    Seek(4);
    uint32_t Offset = U32();
    // A directory holds at least its entry count and its next offset, so a
    // file cannot hold more directories than this; a chain that comes back to
    // a directory already counted, or leaves the file, ends the walk.
    const int64_t MaxDirectories = FSize / 6 + 1;
    std::unordered_set<uint32_t> Seen;
    int Count = 0;
    while (Offset != 0 && static_cast<int64_t>(Offset) < FSize && Count < MaxDirectories) {
        if (!Seen.insert(Offset).second)
            break;
        ++Count;
        Seek(Offset);
        const uint32_t Entries = U16();
        const int64_t Next = static_cast<int64_t>(Offset) + 2 + int64_t{Entries} * 12;
        if (Next + 4 > FSize)
            break;
        Seek(Next);
        Offset = U32();
    }
    return Count;
}

void TScsStream::SkipAttributes() {
    Seek(0);
    const uint32_t Length = ReadUInt32BE();
    Seek(Length);
}

int64_t TScsStream::ReadGroupHeader(int64_t G) {
    Seek(G);
    const uint32_t FirstSegment = ReadUInt32BE();
    Seek(G + 36);
    const uint32_t Count = ReadUInt32BE();
    Seek(G + FirstSegment);
    return Count;
}

int64_t TScsStream::ReadSegmentHeader(int64_t G) {
    int64_t Start = 0;
    return ReadSegment(G, Start);
}

int64_t TScsStream::ReadSegment(int64_t G, int64_t& Start) {
    Seek(32, TSeekOrigin::Current);
    const uint32_t D = ReadUInt32BE();
    const uint32_t L = ReadUInt32BE();
    Start = G + int64_t{D} - 64;
    Seek(Start);
    return Start + L;
}

void TScsStream::NextSegment() {
    const int64_t PreviousEnd = FDataEnd;
    Seek(FDataEnd);
    ++FSegmentIndex;
    if (FSegmentIndex >= FSegmentCount) {
        FDataStart = FDataEnd;
        FSegmentCount = ReadGroupHeader(FDataStart);
        FSegmentIndex = 0;
    }
    if (FSegmentCount == 0) {
        Seek(0, TSeekOrigin::End);
        return;
    }
    int64_t Start = 0;
    const int64_t End = ReadSegment(FDataStart, Start);
    // A segment's data lies behind the one before (its header stands
    // between them) and inside the file: a chain that points back or outside
    // ends the data part, so a damaged file can neither loop nor replay bytes.
    if (Start < PreviousEnd || End <= PreviousEnd || Start > FSize) {
        FSegmentCount = 0;
        FDataEnd = FSize;
        Seek(0, TSeekOrigin::End);
        return;
    }
    FDataEnd = End < FSize ? End : FSize;
}

uint32_t TScsStream::UInt32BEAt(std::string_view Record, size_t Offset) {
    const std::string_view F = FieldAt(Record, Offset, 4);
    const auto B = [&](size_t I) { return uint32_t{static_cast<unsigned char>(F[I])}; };
    return (B(0) << 24) | (B(1) << 16) | (B(2) << 8) | B(3);
}

float TScsStream::PackedAt(std::string_view Record, size_t Offset, int Digits, int Decimals) {
    const size_t Bytes = static_cast<size_t>(Digits) / 2 + 1;
    const std::string_view F = FieldAt(Record, Offset, Bytes);
    // Two digits a byte, high half first; the last half byte is the sign.
    float Weight = std::pow(10.0f, static_cast<float>(Digits - Decimals - 1));
    float Sum = 0.0f;
    for (int I = 0; I < Digits; ++I) {
        const auto Byte = static_cast<unsigned char>(F[static_cast<size_t>(I / 2)]);
        const unsigned Digit = (I % 2 == 0) ? (Byte >> 4) : (Byte & 0x0F);
        Sum += static_cast<float>(Digit) * Weight;
        Weight /= 10.0f;
    }
    const unsigned Sign = static_cast<unsigned char>(F[Bytes - 1]) & 0x0F;
    return (Sign == 0x0B || Sign == 0x0D) ? -Sum : Sum;
}

std::string TScsStream::EbcdicTextAt(std::string_view Record, size_t Offset, size_t Length) const {
    const std::string_view F = FieldAt(Record, Offset, Length);
    if (!FTransTable)
        throw KvError(ErrCannotDecode, TextNoTable);
    std::string Out;
    Out.reserve(Length);
    for (const char C : F) {
        const unsigned char Mapped = (*FTransTable)[static_cast<unsigned char>(C)];
        if (Mapped == 0)
            break;
        Out.push_back(static_cast<char>(Mapped));
    }
    return std::string(KvTrim(Out));
}

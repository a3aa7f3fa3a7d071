#pragma once
// The spool data file <job>.lpr of a received job.
//
// TScsStream is the file stream through which the listener writes the bytes
// it receives and through which the job description and the conversion step
// learn what the data is: its type ("EBC400", "PCL400", "PCL", "EBCDIC",
// "TIFF", "PDF", "UNKNOWN") from the first bytes, the IBM i spooled-file
// attribute record that may lead the data, the page count of TIFF data, and
// the walk over the segmented form of the data part behind a record.
//
// Ownership: the stream owns its open file from construction to destruction.
// The code-page table used to decode the record's EBCDIC texts is borrowed
// (FSetTransTable); it must outlive every detection that uses it.
// Threads: one thread at a time per object.
// Bad input: detection never fails on short or empty files. The record reader
// throws KvError(ErrCannotDecode, ...) for a record it cannot decode (a
// length below the fields read, an empty date, a zero pitch); the caller turns
// that into the job's error. Walks over offsets taken from the file (TIFF
// directories, segment chains) are bounded by the file size and stop on a
// chain that does not advance, so no file makes them loop or read elsewhere.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/KvPlainFile.h"
#include "settings/TransTable.h"

// Data types of the spool data, as [LPD] STREAMTYPE holds them.
inline constexpr const char* StreamEbc400 = "EBC400";
inline constexpr const char* StreamPcl400 = "PCL400";
inline constexpr const char* StreamPcl = "PCL";
inline constexpr const char* StreamEbcdic = "EBCDIC";
inline constexpr const char* StreamTiff = "TIFF";
inline constexpr const char* StreamPdf = "PDF";
inline constexpr const char* StreamUnknown = "UNKNOWN";

// Error code of a spooled-file attribute record that cannot be decoded.
inline constexpr int ErrCannotDecode = 999;

// Spool data the conversion refuses, with the job error it gets.
inline constexpr int ErrStreamNotSupported = 9980;
inline constexpr int ErrAfpdsIpds = 9981;
inline constexpr const char* TextUnknownStream = "Unknown type of data-stream.";
inline constexpr const char* TextPdfStream = "PDF data-streams are not supported.";
inline constexpr const char* TextAfpdsStream = "*AFPDS spooled-file must be transformed by OS400.";
inline constexpr const char* TextIpdsStream = "*IPDS spooled-file cannot be processed by Korvel.";
inline constexpr const char* DevTypeIpds = "*IPDS";

// Throws KvError with the code and text above when data of StreamType (with
// the record's printer DeviceType, empty without a record) cannot be
// converted: unknown data, PDF, AFPDS not transformed to PCL by the host,
// IPDS that is not PCL. The first rule that holds decides.
void CheckStreamAccepted(std::string_view StreamType, std::string_view DeviceType);

// Printer device types and names the record is compared with.
inline constexpr const char* DevTypeUserAscii = "*USERASCII";
inline constexpr const char* DevTypeAfpds = "*AFPDS";
inline constexpr const char* DevTypeScs = "*SCS";
inline constexpr const char* UserObjectExitProgram = "*KORVEL";
inline constexpr const char* ObjectNone = "*NONE";
inline constexpr const char* BlankUserDataText = "BlankUserData";

// Offsets and lengths of the fields of the attribute record that are read.
namespace ScsRecord {
inline constexpr size_t FormatName = 8;         // E2 D7 D3 C1 F0, the EBCDIC text SPLA0
inline constexpr size_t JobName = 48;           // text 10
inline constexpr size_t JobUser = 58;           // text 10
inline constexpr size_t JobNumber = 68;         // text 6
inline constexpr size_t FileName = 74;          // text 10
inline constexpr size_t FileNumber = 84;        // integer
inline constexpr size_t FormType = 88;          // text 10
inline constexpr size_t UserData = 98;          // text 10
inline constexpr size_t TotalPages = 148;       // integer
inline constexpr size_t StartPage = 156;        // integer
inline constexpr size_t EndPage = 160;          // integer
inline constexpr size_t LinesPerInch = 180;     // integer, tenths
inline constexpr size_t CharsPerInch = 184;     // integer, tenths
inline constexpr size_t OutputQueue = 190;      // text 10
inline constexpr size_t DateTime = 210;         // text 13, CYYMMDDHHMMSS
inline constexpr size_t DeviceFile = 223;       // text 10
inline constexpr size_t ProgramName = 243;      // text 10
inline constexpr size_t PrintText = 278;        // text 30
inline constexpr size_t DeviceType = 326;       // text 10
inline constexpr size_t ScsAsPclObject = 736;   // text 10, "*NONE" means none
inline constexpr size_t UnitOfMeasure = 808;    // text 10, "*INCH" or "*CM"
inline constexpr size_t ScsAsPclFlag = 1052;    // text 1, "Y"
inline constexpr size_t PageLength = 3184;      // packed 15.5
inline constexpr size_t PageWidth = 3192;       // packed 15.5
inline constexpr size_t MeasureMethod = 3200;   // text 10, "*UOM"
inline constexpr size_t JobUsct = 3436;         // text 10
inline constexpr size_t UserDefinedData = 3460; // text 255
inline constexpr size_t UserObject = 3715;      // text 10
// The last field read ends here: a shorter record cannot be decoded.
inline constexpr size_t MinLength = 3725;
} // namespace ScsRecord

// What the attribute record says about the spooled file, decoded.
struct TScsAttributes {
    std::string HostJobName, HostJobUser, HostJobNumber, HostJobUsct;
    std::string HostFileName, HostFileNumber;
    std::string FormType, UserData, PrintText, OutputQueue, DeviceFile, ProgramName;
    std::string DeviceType, UserObject;
    std::string UserDefinedData; // up to 255 characters; carries user-data tags
    std::string HostDateShort;   // YYYYMMDDHHMMSS
    int32_t HostPages = 0, RangeStart = 0, RangeEnd = 0;
    int32_t LinesPer10In = 0, CharsPer10In = 0;
    int32_t PageWidth = 0, PageHeight = 0; // twips
    int32_t HostOrient = 0;                // 2 portrait (width < height), else 1
    bool ScsAsPclFlag = false, ScsAsPclObject = false;
};

// How the file is opened: created (the listener), read-only (the readers),
// or read-write (the PCL preparation, which rewrites it in place).
enum class TScsOpenMode { Create, ReadOnly, ReadWrite };
// Seek origins as the file stream's own.
enum class TSeekOrigin { Beginning, Current, End };

class TScsStream {
public:
    // Opens or creates FileName. Throws KvError when it cannot.
    TScsStream(std::string FileName, TScsOpenMode Mode);
    virtual ~TScsStream();
    TScsStream(const TScsStream&) = delete;
    TScsStream& operator=(const TScsStream&) = delete;

    const std::string& FileName() const { return FFileName; }
    // The open file, for a sync of what Flush gave it.
    int Fd() const { return FFile.Fd(); }

    // File stream operations. Read returns the bytes read (fewer at the end of
    // the file); Write throws KvError when not all bytes can be written.
    size_t Read(void* Buffer, size_t Count);
    void Write(std::string_view Bytes);
    // Flushes what was written to the file (not to the disk).
    void Flush();
    // New position; a seek before byte 0 leaves the position unchanged.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin = TSeekOrigin::Beginning);
    int64_t Position() const { return FPosition; }
    int64_t Size() const { return FSize; }

    // Type detection from the first 16 bytes (the first 256 where SCS data
    // without a leading NUL is told from PC text, zero bytes that end the
    // data left out); reads the record when there is one. RawPort: the data
    // came on a raw print-stream port.
    const std::string& DetectStreamType(bool RawPort);
    // Reads the record at byte 0 into Attributes(). Needs TransTable.
    void ReadAttributes();
    // Number of image directories of a TIFF file (each distinct directory
    // counted once; a chain that loops or leaves the file ends the count).
    int CountTiffPages();
    // Positions the file at the first byte after the record.
    void SkipAttributes();
    // Group header at G: returns its segment count and seeks to its first segment.
    int64_t ReadGroupHeader(int64_t G);
    // Segment header at the current position of group G: seeks to the
    // segment's data and returns the end of that data.
    int64_t ReadSegmentHeader(int64_t G);
    // Moves to the next segment of the data part, or to the end of the file
    // when the data part is finished (or its chain does not advance).
    void NextSegment();
    // Big-endian numbers at the current position; 0 when fewer bytes remain.
    uint32_t ReadUInt32BE();
    uint16_t ReadUInt16BE();

    // Field decoders of a record held in memory. A field beyond the record's
    // end throws KvError(ErrCannotDecode).
    static uint32_t UInt32BEAt(std::string_view Record, size_t Offset);
    // IBM packed decimal of (Digits + 1) / 2 bytes, sign in the last half byte:
    // 0xB and 0xD are negative, every other sign positive.
    static float PackedAt(std::string_view Record, size_t Offset, int Digits, int Decimals);
    // Length bytes through TransTable, ended at the first byte without a
    // character, trimmed of blanks and control characters at both ends.
    std::string EbcdicTextAt(std::string_view Record, size_t Offset, size_t Length) const;

    const TTransBytes* TransTable() const { return FTransTable; }
    void FSetTransTable(const TTransBytes* Table) { FTransTable = Table; }

    const std::string& DataType() const { return FDataType; }
    bool Attributed() const { return FAttributed; }
    void FSetAttributed(bool Value) { FAttributed = Value; }
    bool ByExitProgram() const { return FByExitProgram; }
    const TScsAttributes& Attributes() const { return FAttributes; }

    int64_t DataStart() const { return FDataStart; }
    int64_t SegmentCount() const { return FSegmentCount; }
    int64_t SegmentIndex() const { return FSegmentIndex; }
    int64_t DataEnd() const { return FDataEnd; }

protected:
    int64_t FDataStart = 0;
    int64_t FSegmentCount = 0;
    int64_t FSegmentIndex = 0;
    int64_t FDataEnd = 0;

private:
    void DecodeRecord(std::string_view Record);
    // The first bytes read as EBCDIC text with SCS controls, not as ASCII.
    bool HeadReadsAsEbcdic();
    // Whether every byte from Offset to the end of the file is zero.
    bool OnlyZerosFrom(int64_t Offset);
    // Segment header at the current position; Start receives the data start.
    int64_t ReadSegment(int64_t G, int64_t& Start);
    bool ReadExact(void* Buffer, size_t Count);

    // Reads the file into the read window from FPosition on.
    void FillWindow();
    // Keeps the read window true to the file for Bytes written at FPosition.
    void KeepInWindow(std::string_view Bytes);

    std::string FFileName;
    KvPlainFile FFile;
    int64_t FPosition = 0;
    int64_t FSize = 0;
    // Bytes read ahead: FWindowLength bytes of the file from FWindowStart.
    std::unique_ptr<char[]> FWindow;
    size_t FWindowSize = 0;
    int64_t FWindowStart = 0;
    size_t FWindowLength = 0;
    // A reader's end of the file, where a read gave less than it asked for
    // (a regular file's end then); -1 while none was met or for a stream
    // that writes.
    int64_t FEndMet = -1;
    bool FReadOnly = false;
    // Bytes written but not yet given to the file, from FPendingStart on.
    std::string FPending;
    int64_t FPendingStart = 0;

    const TTransBytes* FTransTable = nullptr;
    std::string FDataType;
    bool FAttributed = false;
    bool FByExitProgram = false;
    TScsAttributes FAttributes;
};

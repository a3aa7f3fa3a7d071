#pragma once
// The formatted stream: the page model between the interpreters of spooled
// data and the document writers.
//
// A stream is a file pair beside the job: <base>.lik holds a 96-byte header
// and one 35-byte record per positioned text item, <base>.lix the item texts
// (already translated to the job's single-byte code page). Every integer is
// little-endian and every record packed; fields are encoded and decoded one by
// one with an explicit byte order. Positions are twips (1/1440 inch): x from
// the left page edge to the first character, y from the top edge down to the
// baseline.
//
// TFmtStream opens the pair and gives buffered sequential access and random
// access to records and texts. Records and texts move between memory and disk
// in large blocks at explicit offsets: appending never seeks, a block written
// out is never read back first, and the records whose end flags the writer
// may still change stay in memory until they are final. TFmtStreamWrite and
// TFmtStreamRead build on it. One object belongs to one conversion on one
// thread; nothing is locked.
//
// Bad input: a header whose item count does not fit the file, a text offset or
// length outside the text file, or a record cut short is a KvError (code 9999)
// that names the file and offset; nothing from the file indexes memory before
// it has been checked. A stream that cannot be opened at all reads as empty.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spool/StreamGeometry.h"
#include "platform/KvBlockFile.h"

inline constexpr int64_t FmtHeaderSize = 96;
inline constexpr int64_t FmtItemSize = 35;
// Records and texts move between memory and disk in blocks of up to this
// size (a buffer starts small and grows to it as the stream does).
inline constexpr size_t FmtItemBlockSize = 8192 * FmtItemSize;
inline constexpr size_t FmtTextBlockSize = 256 * 1024;
// The longest text one item may carry.
inline constexpr int32_t FmtMaxTextLength = 4096;

// Line numbers from this value on belong to no text line (untracked items).
inline constexpr int FmtUntrackedLine = 9999;
// +45 and +49 of a stream made from PCL data (the no-CR-LF form).
inline constexpr int32_t FmtPclMark = -99;

// Item flag bits (+0).
inline constexpr uint8_t FmtItemBold = 0x01;
inline constexpr uint8_t FmtItemUnderline = 0x02;
inline constexpr uint8_t FmtItemLastOfPage = 0x04;
inline constexpr uint8_t FmtItemLastOfLine = 0x08;

// The 96-byte header of <base>.lik: the item count, the last page and the
// page geometry (+8 to +49, spool/StreamGeometry.h), then zeros.
struct TFmtStreamHeader : TStreamGeometry {
    int32_t ItemCount = 0; // +0
    int32_t LastPage = 0;  // +4

    static constexpr size_t Size = 96;
    void Encode(char* Out) const; // writes exactly Size bytes
    // The one reader of the header; throws KvError when Bytes are too few.
    static TFmtStreamHeader Decode(std::string_view Bytes, int64_t BaseOffset = 0);

    // Streams made from PCL data carry texts without CR LF behind them.
    bool IsNoCrLf() const { return CharWidth == FmtPclMark && LineHeight == FmtPclMark; }
    bool operator==(const TFmtStreamHeader&) const = default;
};

// One 35-byte item record of <base>.lik.
struct TFmtStreamItem {
    uint8_t Flags = 0;       // +0
    int32_t Page = 0;        // +1, from 1
    int16_t Column = 0;      // +5, from 1
    int32_t X = 0;           // +7
    int16_t Line = 0;        // +11; FmtUntrackedLine and above: untracked
    int32_t Y = 0;           // +13
    int16_t CharWidth = 0;   // +17
    int16_t LineHeight = 0;  // +19
    int16_t FontId = 0;      // +21; the segment kind in PCL origin
    int32_t TextLength = 0;  // +23
    int64_t TextOffset = -1; // +27; -1: no text

    static constexpr size_t Size = 35;
    // A new item as an item sink takes it: the last of its line until the
    // next item on the line, no text offset yet.
    static TFmtStreamItem Added(int32_t Page, int16_t Column, int32_t X, int16_t Line, int32_t Y, bool Bold,
                                bool Underline, int16_t CharWidth, int16_t LineHeight, int16_t FontId) {
        return {static_cast<uint8_t>(FmtItemLastOfLine | (Bold ? FmtItemBold : 0) |
                                     (Underline ? FmtItemUnderline : 0)),
                Page,
                Column,
                X,
                Line,
                Y,
                CharWidth,
                LineHeight,
                FontId};
    }
    void Encode(char* Out) const; // writes exactly Size bytes
    static TFmtStreamItem Decode(std::string_view Bytes, int64_t BaseOffset = 0);

    bool Bold() const { return Flags & FmtItemBold; }
    bool Underline() const { return Flags & FmtItemUnderline; }
    bool LastOfPage() const { return Flags & FmtItemLastOfPage; }
    bool LastOfLine() const { return Flags & FmtItemLastOfLine; }
    bool Untracked() const { return Line >= FmtUntrackedLine; }
    bool operator==(const TFmtStreamItem&) const = default;
};

// <base>.lik / <base>.lix: the base path with its extension replaced.
std::string FmtStreamPath(std::string_view BasePath, std::string_view Extension);

enum class TFmtOpenMode : uint16_t {
    Create,    // writers: create and truncate
    ReadOnly,  // readers
    ReadWrite, // the extraction stream that rewrites items in place
};

class TFmtStream {
public:
    using TPageDoneEvent = std::function<void(TFmtStream& Sender)>;

    TFmtStream(std::string_view BasePath, TFmtOpenMode Mode);
    virtual ~TFmtStream();
    TFmtStream(const TFmtStream&) = delete;
    TFmtStream& operator=(const TFmtStream&) = delete;

    // Opens (or, in create mode, creates) both files and returns the header
    // copy; nullopt when the base path is empty or a file cannot be opened.
    // Throws KvError when the item file is damaged (header cut short, item
    // count beyond the file).
    std::optional<TFmtStreamHeader> Open();

    // Writes what the buffers still hold, then the header at offset 0; the
    // last write of a stream.
    void WriteHeader(const TFmtStreamHeader& Header);
    // Buffered appends; AppendText returns the text's offset in <base>.lix.
    void AppendItem(const TFmtStreamItem& Record);
    int64_t AppendText(std::string_view Text);

    // Buffered sequential reading: the record at Index (false past the file),
    // and Length text bytes at Offset (nullopt when they lie outside the
    // file or exceed FmtMaxTextLength). The view is valid until the next read.
    bool ReadNextItem(int64_t Index, TFmtStreamItem& Out);
    std::optional<std::string_view> ReadText(int32_t Length, int64_t Offset);

    // Buffered in-place update of one record (used for the end flags).
    TFmtStreamItem FetchItem(int64_t Index);
    void StoreItem(const TFmtStreamItem& Record, int64_t Index);
    // Unbuffered record and text access; the buffers are kept in step.
    bool ReadItemAt(TFmtStreamItem& Out, int64_t Index);
    void WriteItemAt(const TFmtStreamItem& Record, int64_t Index);
    bool ReadItemText(const TFmtStreamItem& Record, std::string& Out);
    void WriteItemText(const TFmtStreamItem& Record, std::string_view Text);

    void SavePosition();
    void RestorePosition();
    // Makes Index (clamped to 0 .. item count) the next item to read.
    void SeekItem(int64_t Index);

    const std::string& BasePath() const { return FBasePath; }
    const std::string& ItemPath() const { return FItemPath; }
    const std::string& TextPath() const { return FTextPath; }
    TFmtOpenMode Mode() const { return FMode; }
    const TFmtStreamHeader& Header() const { return FHeader; }
    bool NoCrLf() const { return FNoCrLf; }
    void FSetNoCrLf(bool Value) { FNoCrLf = Value; }
    int64_t CurrentIndex() const { return FCurrentIndex; }
    int64_t ItemCount() const { return FItemCount; }

    // Called by the reader after every end of page (progress of the owner).
    const TPageDoneEvent& OnPageDone() const { return FOnPageDone; }
    void FSetOnPageDone(TPageDoneEvent Event) { FOnPageDone = std::move(Event); }

protected:
    // Records from Index on stay in memory when appended records are written
    // out, as long as they fill at most half the buffer: the writer may still
    // change their end flags, and then does so without a trip to the disk.
    void HoldItemsFrom(int64_t Index) { FHoldIndex = Index; }

    void FlushItems();
    void FlushText();
    bool ItemInBuffer(int64_t Index) const;

    KvBlockFile FItemFile;
    KvBlockFile FTextFile;
    TFmtOpenMode FMode;
    TFmtStreamHeader FHeader;
    std::vector<char> FItemBuffer;
    int64_t FItemBufferStart = 0; // index of the first record in the buffer
    size_t FItemFill = 0;         // bytes
    bool FItemDirty = false;      // the buffer holds appended records not yet written
    int64_t FHoldIndex = -1;
    std::vector<char> FTextBuffer;
    int64_t FTextBufferStart = 0; // text-file offset of the first byte
    size_t FTextFill = 0;
    bool FTextDirty = false;
    int64_t FTextEnd = 0; // size of the text file including unwritten bytes
    int64_t FSavedIndex = -1;
    std::string FBasePath;
    std::string FItemPath;
    std::string FTextPath;
    bool FNoCrLf = false;
    int64_t FCurrentIndex = -1;
    int64_t FItemCount = 0;
    TPageDoneEvent FOnPageDone;
};

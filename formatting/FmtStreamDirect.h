#pragma once
// TFmtStreamDirect: an interpreter's items go straight into a document
// writer's walk, without the formatted stream's file pair.
//
// A job that no later pass reads the stream of (no script, burst, field
// extraction, overlay, RTF, text or spreadsheet) needs the items only once,
// in order: they need not be written to the disk and read back. The sink
// keeps the end flags as TFmtStreamWrite does (an item's flags are final
// once the next item has come or the data has ended) and hands each item to
// the reader's FeedItem as soon as its flags are final.
//
// The walk depends on the header, which holds what the whole data gave
// (widest line, extents, changed pitch). So the sink holds the head of the
// data (up to HeadBytes of text) and begins the walk only when the data ends
// or the head is full: a job that fits the head is walked with its final
// header. A larger job begins with the header as far as it was read, and the
// sink compares it with the header at each new page and at the end; when
// they differ in anything the walk depends on (TFmtStreamRead::SameWalk),
// the walk stops being fed and Redo() says that its document is void: the
// owner walks the data again with the final header (FinalHeader()), known
// from the start then (FSetKnownHeader). A walk that fails while it goes by
// the header so far is judged the same way at the end of the data, since
// the guess may be what failed it.
//
// One conversion, one thread. The reader is borrowed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formatting/FmtStreamRead.h"
#include "formatting/FmtStreamWrite.h"

// Text the sink holds before a walk begins with a header that may change.
inline constexpr size_t FmtDirectHeadBytes = size_t(4) << 20;

class TFmtStreamDirect : public TFmtItemSink {
public:
    using TBeginEvent = std::function<void(TFmtStreamRead& Reader)>;

    // OnBegin is called once the reader holds the header the walk begins
    // with, right before its document begins (the owner's settings that
    // depend on the header).
    TFmtStreamDirect(TFmtStreamRead& Reader, TBeginEvent OnBegin, size_t HeadBytes = FmtDirectHeadBytes);

    // The walk begins at once with Header, the final header of an earlier
    // walk over the same data.
    void FSetKnownHeader(const TFmtStreamHeader& Header) { FKnown = Header; }
    // The caller keeps every text it hands to AddItem as it is until its
    // next AddItem or Close has returned: the sink then copies only the
    // texts it holds longer than that (the head), not every item's.
    void FSetTextsKept(bool Value) { FTextsKept = Value; }

    void AddItem(std::string_view Text, int32_t Page, int16_t Column, int32_t X, int16_t Line, int32_t Y,
                 bool Bold, bool Underline, int16_t CharWidth, int16_t LineHeight, int16_t FontId) override;
    // Ends the walk (EndFeed), unless it has to be made again.
    void Close(const TFmtStreamHeader& Geometry) override;
    int32_t LastPage() const override { return FLastPage; }
    // The walk has stopped at an error of its own. Not while that error may
    // come from a header the data can still change: the data is read to its
    // end, and Close decides.
    bool Stopped() const override { return FBegun && !FRedo && FReader.Stopped() && !FailedOnGuess(); }

    // After Close: the walk began with a header that the data then changed
    // in what the walk depends on; its document is to be made again (also
    // when the walk stopped at an error: with the final header it may not
    // fail; an error of a walk that began with the final header stands).
    bool Redo() const { return FRedo; }
    const TFmtStreamHeader& FinalHeader() const { return FFinal; }

private:
    struct TPending {
        TFmtStreamItem Record;
        size_t TextAt = 0;          // in FTexts
        const char* Kept = nullptr; // the caller's text, not copied yet
    };

    void Begin(const TFmtStreamHeader& Header);
    // The walk stopped at an error while it went by the header so far (not
    // at its beginning: a document that cannot be made fails whatever the
    // header).
    bool FailedOnGuess() const {
        return FBegun && !FKnown && !FFailedAtBegin && FReader.Stopped() && FReader.ErrorCode() != 0;
    }
    TFmtStreamItem& At(int64_t Index) { return FPending[FHead + static_cast<size_t>(Index - FFront)].Record; }
    // Hands the items before Index (all of their flags final) to the walk.
    void Release(int64_t Index, bool LastPage = false);

    TFmtStreamRead& FReader;
    TBeginEvent FOnBegin;
    size_t FHeadBytes;
    std::optional<TFmtStreamHeader> FKnown;
    bool FBegun = false;
    bool FRedo = false;
    bool FFailedAtBegin = false;
    TFmtStreamHeader FBegan;
    TFmtStreamHeader FFinal;
    // Items handed on already stay at the front of FPending (and their
    // texts in FTexts) until CompactAfter of them have gathered.
    static constexpr size_t CompactAfter = 1024;
    std::vector<TPending> FPending;
    size_t FHead = 0; // the first item still held
    std::string FTexts;
    bool FTextsKept = false;
    int64_t FTextAdded = 0; // text bytes added in all
    int64_t FFront = 0;     // index of FPending[FHead]
    int64_t FCount = 0;     // items added
    int64_t FTextEnd = 0;   // where the text file would have put the next text
    int32_t FPrevPage = -1;
    int64_t FPrevIndex = -1;
    int32_t FTrackedLine = -1;
    int64_t FTrackedIndex = -1;
    int32_t FLastPage = 0;
};

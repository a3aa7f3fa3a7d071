#include "spool/ScsStreamRead.h"

#include <algorithm>

TScsStreamRead::TScsStreamRead(std::string FileName, TScsOpenMode Mode)
    : TScsStream(std::move(FileName), Mode) {}

void TScsStreamRead::TakeBuffer(int32_t Size) {
    FBufferSize = Size;
    FBuffer.assign(static_cast<size_t>(Size), 0);
    FPrevious.assign(static_cast<size_t>(Size), 0);
    FBufferCount = 0;
    FBufferIndex = 0;
    FPreviousCount = 0;
}

void TScsStreamRead::BeginRead(bool Attributed, bool Plain) {
    FSetAttributed(Attributed);
    FSegmented = false;
    if (!Attributed) {
        Seek(0);
        FDataStart = 0;
        FDataEnd = Size();
        TakeBuffer(DefaultBufferSize);
        return;
    }
    SkipAttributes();
    FDataStart = Position();
    if (Plain) {
        FDataEnd = Size();
        TakeBuffer(DefaultBufferSize);
        return;
    }
    FSegmented = true;
    // The first group header stands right behind the record: walk to its
    // first segment as if a segment of length 0 had just ended there.
    FDataEnd = FDataStart;
    FSegmentCount = 0;
    FSegmentIndex = 0;
    NextSegment();
    TakeBuffer(SegmentedBufferSize);
}

void TScsStreamRead::BeginReadData() {
    FSegmented = true;
    SkipAttributes();
    FDataStart = Position();
    FDataEnd = FDataStart;
    FSegmentCount = 0;
    FSegmentIndex = 0;
    NextSegment();
    TakeBuffer(DefaultBufferSize);
}

int TScsStreamRead::Refill() {
    if (FBuffer.empty())
        TakeBuffer(FBufferSize);
    int64_t Block = FBufferSize;
    if (FSegmented) {
        // Segments of length 0 hold nothing to return: pass on to the next.
        // Every step of the walk advances or ends it, so this loop is bounded.
        while (Position() >= FDataEnd && Position() < Size())
            NextSegment();
        Block = std::min<int64_t>(Block, FDataEnd - Position());
    }
    if (Position() >= Size() || Block <= 0)
        return -1;
    FFillPosition = Position();
    // The current block becomes the previous one, so a step back across the
    // block boundary finds its bytes without reading the file again.
    FPrevious.swap(FBuffer);
    FPreviousCount = FBufferCount;
    const size_t Got = Read(FBuffer.data(), static_cast<size_t>(Block));
    FBufferCount = static_cast<int32_t>(Got);
    FBufferIndex = 0;
    if (FBufferCount == 0)
        return -1;
    return FBuffer[static_cast<size_t>(FBufferIndex++)];
}

void TScsStreamRead::UnreadByte() {
    if (FBufferIndex > -FPreviousCount)
        --FBufferIndex;
}

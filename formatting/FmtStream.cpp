#include "formatting/FmtStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "formatting/FmtBytes_p.h"
#include "platform/KvError.h"
#include "platform/KvJobExtensions.h"
#include "platform/KvPath.h"

// ---- records ---------------------------------------------------------------

void TFmtStreamHeader::Encode(char* Out) const {
    TFmtWriteCursor C(Out, Size);
    C.WriteI32LE(ItemCount);
    C.WriteI32LE(LastPage);
    C.WriteU8(Flags);
    for (int32_t V : {Orientation, PageWidth, PageLength, LeftMargin, TopMargin, Columns, Lines,
                      HorizontalExtent, VerticalExtent, CharWidth, LineHeight})
        C.WriteI32LE(V);
    C.WriteZeros(Size - C.Position());
}

TFmtStreamHeader TFmtStreamHeader::Decode(std::string_view Bytes, int64_t BaseOffset) {
    TFmtReadCursor C(Bytes, BaseOffset);
    TFmtStreamHeader H;
    H.ItemCount = C.ReadI32LE();
    H.LastPage = C.ReadI32LE();
    H.Flags = C.ReadU8();
    for (int32_t* V : {&H.Orientation, &H.PageWidth, &H.PageLength, &H.LeftMargin, &H.TopMargin, &H.Columns,
                       &H.Lines, &H.HorizontalExtent, &H.VerticalExtent, &H.CharWidth, &H.LineHeight})
        *V = C.ReadI32LE();
    C.Skip(Size - 53);
    return H;
}

void TFmtStreamItem::Encode(char* Out) const {
    TFmtWriteCursor C(Out, Size);
    C.WriteU8(Flags);
    C.WriteI32LE(Page);
    C.WriteI16LE(Column);
    C.WriteI32LE(X);
    C.WriteI16LE(Line);
    C.WriteI32LE(Y);
    C.WriteI16LE(CharWidth);
    C.WriteI16LE(LineHeight);
    C.WriteI16LE(FontId);
    C.WriteI32LE(TextLength);
    C.WriteI64LE(TextOffset);
}

TFmtStreamItem TFmtStreamItem::Decode(std::string_view Bytes, int64_t BaseOffset) {
    TFmtReadCursor C(Bytes, BaseOffset);
    TFmtStreamItem R;
    R.Flags = C.ReadU8();
    R.Page = C.ReadI32LE();
    R.Column = C.ReadI16LE();
    R.X = C.ReadI32LE();
    R.Line = C.ReadI16LE();
    R.Y = C.ReadI32LE();
    R.CharWidth = C.ReadI16LE();
    R.LineHeight = C.ReadI16LE();
    R.FontId = C.ReadI16LE();
    R.TextLength = C.ReadI32LE();
    R.TextOffset = C.ReadI64LE();
    return R;
}

std::string FmtStreamPath(std::string_view BasePath, std::string_view Extension) {
    return KvChangeExtension(BasePath, Extension);
}

// ---- files ------------------------------------------------------------------

namespace {

int64_t ItemOffset(int64_t Index) { return FmtHeaderSize + FmtItemSize * Index; }

KvError Damaged(const std::string& Path, int64_t Offset, std::string Detail) {
    return KvError(ErrGeneral, "Formatted stream is damaged.",
                   fmt::format("{}: offset 0x{:X}: {}", Path, Offset, Detail));
}

KvBlockFile::TMode BlockMode(TFmtOpenMode Mode) {
    switch (Mode) {
    case TFmtOpenMode::Create: return KvBlockFile::TMode::Create;
    case TFmtOpenMode::ReadOnly: return KvBlockFile::TMode::ReadOnly;
    case TFmtOpenMode::ReadWrite: break;
    }
    return KvBlockFile::TMode::ReadWrite;
}

// A buffer grows with the stream up to its block size, so a small stream
// never holds a large buffer.
void GrowTo(std::vector<char>& Buffer, size_t Needed, size_t Block) {
    if (Buffer.size() >= Needed)
        return;
    Buffer.resize(std::min(Block, std::max({Needed, Buffer.size() * 2, size_t(4096)})));
}

} // namespace

TFmtStream::TFmtStream(std::string_view BasePath, TFmtOpenMode Mode) : FMode(Mode), FBasePath(BasePath) {
    if (!FBasePath.empty()) {
        FItemPath = FmtStreamPath(FBasePath, KvJobExt::Lik);
        FTextPath = FmtStreamPath(FBasePath, KvJobExt::Lix);
    }
}

TFmtStream::~TFmtStream() = default;

std::optional<TFmtStreamHeader> TFmtStream::Open() {
    if (FBasePath.empty()) {
        FCurrentIndex = -1;
        return std::nullopt;
    }
    bool Created = false;
    if (!FItemFile.IsOpen() || !FTextFile.IsOpen()) {
        Created = FMode == TFmtOpenMode::Create;
        if (!FItemFile.Open(FItemPath, BlockMode(FMode)) || !FTextFile.Open(FTextPath, BlockMode(FMode))) {
            FItemFile.Close();
            FTextFile.Close();
            FCurrentIndex = -1;
            return std::nullopt;
        }
    }
    FHeader = {};
    FItemBufferStart = 0;
    FItemFill = 0;
    FItemDirty = false;
    FHoldIndex = -1;
    FTextBufferStart = 0;
    FTextFill = 0;
    FTextDirty = false;

    // Files just created (and emptied) have no size to ask for.
    const int64_t ItemFileSize = Created ? 0 : FItemFile.Size();
    FTextEnd = Created ? 0 : FTextFile.Size();
    if (ItemFileSize > 0) {
        char Raw[TFmtStreamHeader::Size];
        const size_t Got = FItemFile.ReadAt(0, Raw, sizeof Raw);
        if (Got < sizeof Raw)
            throw Damaged(FItemPath, 0, fmt::format("header cut short ({} of 96 bytes)", ItemFileSize));
        FHeader = TFmtStreamHeader::Decode(std::string_view(Raw, sizeof Raw));
        // Counts from the file are checked before anything is read by them.
        const int64_t Room = (ItemFileSize - FmtHeaderSize) / FmtItemSize;
        if (FHeader.ItemCount < 0 || FHeader.ItemCount > Room)
            throw Damaged(
                FItemPath, 0,
                fmt::format("item count {} exceeds the file ({} bytes)", FHeader.ItemCount, ItemFileSize));
        FNoCrLf = FHeader.IsNoCrLf();
        FItemCount = FHeader.ItemCount;
    } else if (FMode == TFmtOpenMode::Create) {
        const char Placeholder[TFmtStreamHeader::Size] = {};
        FItemFile.WriteAt(0, std::string_view(Placeholder, sizeof Placeholder));
        FItemCount = 0;
    } else {
        FItemCount = 0;
    }
    FCurrentIndex = 0;
    return FHeader;
}

bool TFmtStream::ItemInBuffer(int64_t Index) const {
    return Index >= FItemBufferStart &&
           Index < FItemBufferStart + static_cast<int64_t>(FItemFill / FmtItemSize);
}

void TFmtStream::FlushItems() {
    if (FItemDirty && FItemFill > 0)
        FItemFile.WriteAt(ItemOffset(FItemBufferStart), std::string_view(FItemBuffer.data(), FItemFill));
    FItemDirty = false;
}

void TFmtStream::FlushText() {
    if (FTextDirty && FTextFill > 0)
        FTextFile.WriteAt(FTextBufferStart, std::string_view(FTextBuffer.data(), FTextFill));
    FTextDirty = false;
}

void TFmtStream::WriteHeader(const TFmtStreamHeader& Header) {
    if (!FItemFile.IsOpen())
        return;
    FlushItems();
    FlushText();
    char Raw[TFmtStreamHeader::Size];
    Header.Encode(Raw);
    FItemFile.WriteAt(0, std::string_view(Raw, sizeof Raw));
    FHeader = Header;
}

void TFmtStream::AppendItem(const TFmtStreamItem& Record) {
    if (!FItemDirty) {
        // The buffer held records read back; appends start a fresh block.
        FItemBufferStart = FItemCount;
        FItemFill = 0;
        FItemDirty = true;
    }
    if (FItemFill + FmtItemSize > FItemBuffer.size()) {
        GrowTo(FItemBuffer, FItemFill + FmtItemSize, FmtItemBlockSize);
        if (FItemFill + FmtItemSize > FItemBuffer.size()) {
            // Full: out with everything but the records still held.
            const int64_t End = FItemBufferStart + static_cast<int64_t>(FItemFill / FmtItemSize);
            int64_t Keep = FHoldIndex >= FItemBufferStart ? End - FHoldIndex : 0;
            if (Keep < 0 || Keep * FmtItemSize > static_cast<int64_t>(FItemBuffer.size() / 2))
                Keep = 0;
            const size_t Out = FItemFill - static_cast<size_t>(Keep * FmtItemSize);
            FItemFile.WriteAt(ItemOffset(FItemBufferStart), std::string_view(FItemBuffer.data(), Out));
            std::memmove(FItemBuffer.data(), FItemBuffer.data() + Out, FItemFill - Out);
            FItemBufferStart = End - Keep;
            FItemFill -= Out;
        }
    }
    Record.Encode(FItemBuffer.data() + FItemFill);
    FItemFill += FmtItemSize;
}

int64_t TFmtStream::AppendText(std::string_view Text) {
    if (!FTextDirty) {
        FTextBufferStart = FTextEnd;
        FTextFill = 0;
        FTextDirty = true;
    }
    const int64_t Offset = FTextEnd;
    if (FTextFill + Text.size() > FTextBuffer.size()) {
        GrowTo(FTextBuffer, FTextFill + Text.size(), FmtTextBlockSize);
        if (FTextFill + Text.size() > FTextBuffer.size()) {
            FlushText();
            FTextBufferStart = FTextEnd;
            FTextFill = 0;
            FTextDirty = true;
            if (Text.size() > FTextBuffer.size()) {
                // Longer than a block: straight to the file.
                FTextFile.WriteAt(FTextEnd, Text);
                FTextEnd += static_cast<int64_t>(Text.size());
                FTextBufferStart = FTextEnd;
                return Offset;
            }
        }
    }
    std::memcpy(FTextBuffer.data() + FTextFill, Text.data(), Text.size());
    FTextFill += Text.size();
    FTextEnd += static_cast<int64_t>(Text.size());
    return Offset;
}

bool TFmtStream::ReadNextItem(int64_t Index, TFmtStreamItem& Out) {
    if (!FItemFile.IsOpen() || Index < 0)
        return false;
    if (!ItemInBuffer(Index)) {
        FlushItems();
        // One block, or the records still to come when they are fewer.
        const int64_t Left = std::max<int64_t>(ItemOffset(FItemCount) - ItemOffset(Index), FmtItemSize);
        const size_t Want = std::min(FmtItemBlockSize, static_cast<size_t>(Left));
        GrowTo(FItemBuffer, Want, FmtItemBlockSize);
        const size_t Got = FItemFile.ReadAt(ItemOffset(Index), FItemBuffer.data(), Want);
        FItemBufferStart = Index;
        FItemFill = Got - Got % FmtItemSize;
        if (FItemFill == 0)
            return false;
    }
    const size_t At = static_cast<size_t>(Index - FItemBufferStart) * FmtItemSize;
    Out = TFmtStreamItem::Decode(std::string_view(FItemBuffer.data() + At, FmtItemSize), ItemOffset(Index));
    return true;
}

std::optional<std::string_view> TFmtStream::ReadText(int32_t Length, int64_t Offset) {
    if (!FTextFile.IsOpen() || Length < 0 || Length > FmtMaxTextLength || Offset < 0 ||
        Offset > FTextEnd - Length)
        return std::nullopt;
    const int64_t End = Offset + Length;
    if (Offset < FTextBufferStart || End > FTextBufferStart + static_cast<int64_t>(FTextFill)) {
        FlushText();
        const size_t Want = std::min(FmtTextBlockSize, static_cast<size_t>(FTextEnd - Offset));
        GrowTo(FTextBuffer, Want, FmtTextBlockSize);
        const size_t Got = FTextFile.ReadAt(Offset, FTextBuffer.data(), Want);
        FTextBufferStart = Offset;
        FTextFill = Got;
        if (Got < static_cast<size_t>(Length))
            return std::nullopt;
    }
    return std::string_view(FTextBuffer.data() + (Offset - FTextBufferStart), static_cast<size_t>(Length));
}

TFmtStreamItem TFmtStream::FetchItem(int64_t Index) {
    TFmtStreamItem Record;
    if (!ReadItemAt(Record, Index))
        throw Damaged(FItemPath, ItemOffset(Index), fmt::format("item {} cannot be read", Index));
    return Record;
}

void TFmtStream::StoreItem(const TFmtStreamItem& Record, int64_t Index) { WriteItemAt(Record, Index); }

bool TFmtStream::ReadItemAt(TFmtStreamItem& Out, int64_t Index) {
    if (!FItemFile.IsOpen() || Index < 0)
        return false;
    // The buffer is kept in step with every write, so it is as good as the file.
    if (ItemInBuffer(Index)) {
        const size_t At = static_cast<size_t>(Index - FItemBufferStart) * FmtItemSize;
        Out =
            TFmtStreamItem::Decode(std::string_view(FItemBuffer.data() + At, FmtItemSize), ItemOffset(Index));
        return true;
    }
    char Raw[TFmtStreamItem::Size];
    if (FItemFile.ReadAt(ItemOffset(Index), Raw, sizeof Raw) < sizeof Raw)
        return false;
    Out = TFmtStreamItem::Decode(std::string_view(Raw, sizeof Raw), ItemOffset(Index));
    return true;
}

void TFmtStream::WriteItemAt(const TFmtStreamItem& Record, int64_t Index) {
    if (!FItemFile.IsOpen() || Index < 0)
        return;
    char Raw[TFmtStreamItem::Size];
    Record.Encode(Raw);
    const bool Buffered = ItemInBuffer(Index);
    if (Buffered)
        std::memcpy(FItemBuffer.data() + static_cast<size_t>(Index - FItemBufferStart) * FmtItemSize, Raw,
                    sizeof Raw);
    // Appended records not yet written reach the file with their buffer.
    if (!(Buffered && FItemDirty))
        FItemFile.WriteAt(ItemOffset(Index), std::string_view(Raw, sizeof Raw));
}

bool TFmtStream::ReadItemText(const TFmtStreamItem& Record, std::string& Out) {
    Out.clear();
    if (Record.TextLength <= 0)
        return Record.TextLength == 0;
    if (!FTextFile.IsOpen() || Record.TextOffset < 0 || Record.TextOffset > FTextEnd - Record.TextLength)
        return false;
    FlushText();
    Out.resize(static_cast<size_t>(Record.TextLength));
    if (FTextFile.ReadAt(Record.TextOffset, Out.data(), Out.size()) < Out.size()) {
        Out.clear();
        return false;
    }
    return true;
}

void TFmtStream::WriteItemText(const TFmtStreamItem& Record, std::string_view Text) {
    // A text is only ever replaced by one of the same length, inside the file.
    if (!FTextFile.IsOpen() || Record.TextLength <= 0 || Record.TextOffset < 0 ||
        Record.TextOffset > FTextEnd - Record.TextLength)
        return;
    Text = Text.substr(0, static_cast<size_t>(Record.TextLength));
    FlushText();
    FTextFile.WriteAt(Record.TextOffset, Text);
    // Keep a buffered copy of the same bytes in step.
    const int64_t From = std::max(Record.TextOffset, FTextBufferStart);
    const int64_t To = std::min(Record.TextOffset + static_cast<int64_t>(Text.size()),
                                FTextBufferStart + static_cast<int64_t>(FTextFill));
    if (From < To)
        std::memcpy(FTextBuffer.data() + (From - FTextBufferStart), Text.data() + (From - Record.TextOffset),
                    static_cast<size_t>(To - From));
}

void TFmtStream::SavePosition() { FSavedIndex = FCurrentIndex; }

void TFmtStream::RestorePosition() {
    if (FSavedIndex >= 0 && FSavedIndex != FCurrentIndex)
        SeekItem(FSavedIndex);
}

void TFmtStream::SeekItem(int64_t Index) { FCurrentIndex = std::clamp<int64_t>(Index, 0, FItemCount); }

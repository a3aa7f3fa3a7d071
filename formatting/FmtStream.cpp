#include "formatting/FmtStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "formatting/FmtBytes_p.h"
#include "platform/KvError.h"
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
    for (int32_t* V : {&H.Orientation, &H.PageWidth, &H.PageLength, &H.LeftMargin, &H.TopMargin,
                       &H.Columns, &H.Lines, &H.HorizontalExtent, &H.VerticalExtent, &H.CharWidth,
                       &H.LineHeight})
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

}  // namespace

void TFmtStream::TFileCloser::operator()(std::FILE* File) const {
    if (File)
        std::fclose(File);
}

TFmtStream::TFmtStream(std::string_view BasePath, TFmtOpenMode Mode)
    : FMode(Mode), FItemBuffer(FmtItemBufferSize), FTextBuffer(FmtTextBufferSize),
      FBasePath(BasePath) {
    if (!FBasePath.empty()) {
        FItemPath = FmtStreamPath(FBasePath, FmtItemExtension);
        FTextPath = FmtStreamPath(FBasePath, FmtTextExtension);
    }
}

TFmtStream::~TFmtStream() = default;

void TFmtStream::ReadAt(std::FILE* File, const std::string& Path, int64_t Offset, char* Out,
                        size_t Count, size_t& Got) {
    Got = 0;
    if (!File)
        throw KvError(ErrGeneral, "Formatted stream is not open.", Path);
    if (std::fseek(File, static_cast<long>(Offset), SEEK_SET) != 0)
        throw KvError::FromErrno("seek in", Path, errno);
    Got = std::fread(Out, 1, Count, File);
    if (Got < Count && std::ferror(File))
        throw KvError::FromErrno("read", Path, errno);
}

void TFmtStream::WriteAt(std::FILE* File, const std::string& Path, int64_t Offset,
                         const char* Data, size_t Count) {
    if (!File)
        throw KvError(ErrGeneral, "Formatted stream is not open.", Path);
    if (std::fseek(File, static_cast<long>(Offset), SEEK_SET) != 0)
        throw KvError::FromErrno("seek in", Path, errno);
    if (Count > 0 && std::fwrite(Data, 1, Count, File) != Count)
        throw KvError::FromErrno("write", Path, errno);
}

int64_t TFmtStream::FileSize(std::FILE* File, const std::string& Path) {
    if (!File)
        throw KvError(ErrGeneral, "Formatted stream is not open.", Path);
    if (std::fseek(File, 0, SEEK_END) != 0)
        throw KvError::FromErrno("seek in", Path, errno);
    const long Size = std::ftell(File);
    if (Size < 0)
        throw KvError::FromErrno("seek in", Path, errno);
    return Size;
}

std::optional<TFmtStreamHeader> TFmtStream::Open() {
    if (FBasePath.empty()) {
        FCurrentIndex = -1;
        return std::nullopt;
    }
    if (!FItemFile || !FTextFile) {
        const char* How = FMode == TFmtOpenMode::Create     ? "w+b"
                          : FMode == TFmtOpenMode::ReadOnly ? "rb"
                                                            : "r+b";
        FItemFile.reset(std::fopen(FItemPath.c_str(), How));
        FTextFile.reset(FItemFile ? std::fopen(FTextPath.c_str(), How) : nullptr);
        if (!FItemFile || !FTextFile) {
            FItemFile.reset();
            FTextFile.reset();
            FCurrentIndex = -1;
            return std::nullopt;
        }
    }
    FHeader = {};
    FItemBufferStart = 0;
    FItemFill = 0;
    FItemDirty = false;
    FTextBufferStart = 0;
    FTextFill = 0;
    FTextDirty = false;

    const int64_t ItemFileSize = FileSize(FItemFile.get(), FItemPath);
    FTextFileSize = FileSize(FTextFile.get(), FTextPath);
    FTextEnd = FTextFileSize;
    if (ItemFileSize > 0) {
        char Raw[TFmtStreamHeader::Size];
        size_t Got = 0;
        ReadAt(FItemFile.get(), FItemPath, 0, Raw, sizeof Raw, Got);
        if (Got < sizeof Raw)
            throw Damaged(FItemPath, 0,
                          fmt::format("header cut short ({} of 96 bytes)", ItemFileSize));
        FHeader = TFmtStreamHeader::Decode(std::string_view(Raw, sizeof Raw));
        // Counts from the file are checked before anything is read by them.
        const int64_t Room = (ItemFileSize - FmtHeaderSize) / FmtItemSize;
        if (FHeader.ItemCount < 0 || FHeader.ItemCount > Room)
            throw Damaged(FItemPath, 0,
                          fmt::format("item count {} exceeds the file ({} bytes)",
                                      FHeader.ItemCount, ItemFileSize));
        FNoCrLf = FHeader.IsNoCrLf();
        FItemCount = FHeader.ItemCount;
    } else if (FMode == TFmtOpenMode::Create) {
        char Placeholder[TFmtStreamHeader::Size] = {};
        WriteAt(FItemFile.get(), FItemPath, 0, Placeholder, sizeof Placeholder);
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
        WriteAt(FItemFile.get(), FItemPath, ItemOffset(FItemBufferStart), FItemBuffer.data(),
                FItemFill);
    FItemDirty = false;
}

void TFmtStream::FlushText() {
    if (FTextDirty && FTextFill > 0)
        WriteAt(FTextFile.get(), FTextPath, FTextBufferStart, FTextBuffer.data(), FTextFill);
    FTextDirty = false;
}

void TFmtStream::WriteHeader(const TFmtStreamHeader& Header) {
    if (!FItemFile)
        return;
    FlushItems();
    FlushText();
    char Raw[TFmtStreamHeader::Size];
    Header.Encode(Raw);
    WriteAt(FItemFile.get(), FItemPath, 0, Raw, sizeof Raw);
    if (std::fflush(FItemFile.get()) != 0)
        throw KvError::FromErrno("write", FItemPath, errno);
    if (std::fflush(FTextFile.get()) != 0)
        throw KvError::FromErrno("write", FTextPath, errno);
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
        FlushItems();
        FItemBufferStart = FItemCount;
        FItemFill = 0;
        FItemDirty = true;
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
        FlushText();
        FTextBufferStart = FTextEnd;
        FTextFill = 0;
        FTextDirty = true;
        if (Text.size() > FTextBuffer.size()) {
            // Longer than a block: straight to the file.
            WriteAt(FTextFile.get(), FTextPath, FTextEnd, Text.data(), Text.size());
            FTextEnd += static_cast<int64_t>(Text.size());
            FTextBufferStart = FTextEnd;
            return Offset;
        }
    }
    std::memcpy(FTextBuffer.data() + FTextFill, Text.data(), Text.size());
    FTextFill += Text.size();
    FTextEnd += static_cast<int64_t>(Text.size());
    return Offset;
}

bool TFmtStream::ReadNextItem(int64_t Index, TFmtStreamItem& Out) {
    if (!FItemFile || Index < 0)
        return false;
    if (!ItemInBuffer(Index)) {
        FlushItems();
        size_t Got = 0;
        ReadAt(FItemFile.get(), FItemPath, ItemOffset(Index), FItemBuffer.data(),
               FItemBuffer.size(), Got);
        FItemBufferStart = Index;
        FItemFill = Got - Got % FmtItemSize;
        if (FItemFill == 0)
            return false;
    }
    const size_t At = static_cast<size_t>(Index - FItemBufferStart) * FmtItemSize;
    Out = TFmtStreamItem::Decode(std::string_view(FItemBuffer.data() + At, FmtItemSize),
                                 ItemOffset(Index));
    return true;
}

std::optional<std::string_view> TFmtStream::ReadText(int32_t Length, int64_t Offset) {
    if (!FTextFile || Length < 0 || Length > FmtTextBufferSize || Offset < 0 ||
        Offset > FTextEnd - Length)
        return std::nullopt;
    const int64_t End = Offset + Length;
    if (Offset < FTextBufferStart || End > FTextBufferStart + static_cast<int64_t>(FTextFill)) {
        FlushText();
        size_t Got = 0;
        ReadAt(FTextFile.get(), FTextPath, Offset, FTextBuffer.data(), FTextBuffer.size(), Got);
        FTextBufferStart = Offset;
        FTextFill = Got;
        if (Got < static_cast<size_t>(Length))
            return std::nullopt;
    }
    return std::string_view(FTextBuffer.data() + (Offset - FTextBufferStart),
                            static_cast<size_t>(Length));
}

TFmtStreamItem TFmtStream::FetchItem(int64_t Index) {
    if (ItemInBuffer(Index)) {
        const size_t At = static_cast<size_t>(Index - FItemBufferStart) * FmtItemSize;
        return TFmtStreamItem::Decode(std::string_view(FItemBuffer.data() + At, FmtItemSize),
                                      ItemOffset(Index));
    }
    TFmtStreamItem Record;
    if (!ReadItemAt(Record, Index))
        throw Damaged(FItemPath, ItemOffset(Index), fmt::format("item {} cannot be read", Index));
    return Record;
}

void TFmtStream::StoreItem(const TFmtStreamItem& Record, int64_t Index) {
    if (ItemInBuffer(Index) && FItemDirty) {
        Record.Encode(FItemBuffer.data() + static_cast<size_t>(Index - FItemBufferStart) *
                                               FmtItemSize);
        return;
    }
    WriteItemAt(Record, Index);
}

bool TFmtStream::ReadItemAt(TFmtStreamItem& Out, int64_t Index) {
    if (!FItemFile || Index < 0)
        return false;
    if (ItemInBuffer(Index) && FItemDirty) {
        Out = FetchItem(Index);
        return true;
    }
    char Raw[TFmtStreamItem::Size];
    size_t Got = 0;
    ReadAt(FItemFile.get(), FItemPath, ItemOffset(Index), Raw, sizeof Raw, Got);
    if (Got < sizeof Raw)
        return false;
    Out = TFmtStreamItem::Decode(std::string_view(Raw, sizeof Raw), ItemOffset(Index));
    return true;
}

void TFmtStream::WriteItemAt(const TFmtStreamItem& Record, int64_t Index) {
    if (!FItemFile || Index < 0)
        return;
    char Raw[TFmtStreamItem::Size];
    Record.Encode(Raw);
    if (ItemInBuffer(Index))
        std::memcpy(FItemBuffer.data() + static_cast<size_t>(Index - FItemBufferStart) *
                                             FmtItemSize,
                    Raw, sizeof Raw);
    if (!(ItemInBuffer(Index) && FItemDirty))
        WriteAt(FItemFile.get(), FItemPath, ItemOffset(Index), Raw, sizeof Raw);
}

bool TFmtStream::ReadItemText(const TFmtStreamItem& Record, std::string& Out) {
    Out.clear();
    if (Record.TextLength <= 0)
        return Record.TextLength == 0;
    if (!FTextFile || Record.TextOffset < 0 || Record.TextOffset > FTextEnd - Record.TextLength)
        return false;
    FlushText();
    Out.resize(static_cast<size_t>(Record.TextLength));
    size_t Got = 0;
    ReadAt(FTextFile.get(), FTextPath, Record.TextOffset, Out.data(), Out.size(), Got);
    if (Got < Out.size()) {
        Out.clear();
        return false;
    }
    return true;
}

void TFmtStream::WriteItemText(const TFmtStreamItem& Record, std::string_view Text) {
    // A text is only ever replaced by one of the same length, inside the file.
    if (!FTextFile || Record.TextLength <= 0 || Record.TextOffset < 0 ||
        Record.TextOffset > FTextEnd - Record.TextLength)
        return;
    const size_t Count = std::min(Text.size(), static_cast<size_t>(Record.TextLength));
    FlushText();
    WriteAt(FTextFile.get(), FTextPath, Record.TextOffset, Text.data(), Count);
    // Keep a buffered copy of the same bytes in step.
    const int64_t BufEnd = FTextBufferStart + static_cast<int64_t>(FTextFill);
    for (size_t I = 0; I < Count; ++I) {
        const int64_t At = Record.TextOffset + static_cast<int64_t>(I);
        if (At >= FTextBufferStart && At < BufEnd)
            FTextBuffer[static_cast<size_t>(At - FTextBufferStart)] = Text[I];
    }
}

void TFmtStream::SavePosition() { FSavedIndex = FCurrentIndex; }

void TFmtStream::RestorePosition() {
    if (FSavedIndex >= 0 && FSavedIndex != FCurrentIndex)
        SeekItem(FSavedIndex);
}

void TFmtStream::SeekItem(int64_t Index) {
    FCurrentIndex = std::clamp<int64_t>(Index, 0, FItemCount);
}

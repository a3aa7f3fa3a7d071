#include "pcl2pdf/PclSoftFont.h"

#include <algorithm>

namespace {

// Big-endian fields of a header or descriptor; 0 past its end.
struct TFields {
    std::string_view D;
    unsigned U8(size_t I) const { return I < D.size() ? static_cast<unsigned char>(D[I]) : 0u; }
    unsigned U16(size_t I) const { return (U8(I) << 8) | U8(I + 1); }
    int S16(size_t I) const { return static_cast<int16_t>(U16(I)); }
};

constexpr unsigned DescriptorFormat = 4;
constexpr unsigned ClassBitmap = 1;
constexpr unsigned ClassCompressed = 2;

// Class 2 rows: a repeat count, then runs of white and black dots in turn
// until the row is full.
bool Decompress(std::string_view Data, TPclGlyph& G) {
    const size_t RowBytes = size_t(G.Width + 7) / 8;
    G.Bits.assign(RowBytes * size_t(G.Height), '\0');
    size_t At = 0;
    int Row = 0;
    while (Row < G.Height && At < Data.size()) {
        const int Repeat = static_cast<unsigned char>(Data[At++]);
        std::string Line(RowBytes, '\0');
        int X = 0;
        bool Black = false;
        while (X < G.Width && At < Data.size()) {
            const int Run = static_cast<unsigned char>(Data[At++]);
            if (Black)
                for (int K = X; K < std::min(G.Width, X + Run); ++K)
                    Line[size_t(K / 8)] = char(Line[size_t(K / 8)] | (0x80 >> (K % 8)));
            X += Run;
            Black = !Black;
        }
        for (int K = 0; K <= Repeat && Row < G.Height; ++K, ++Row)
            G.Bits.replace(size_t(Row) * RowBytes, RowBytes, Line);
    }
    return true;
}

} // namespace

TPclSoftFont PclReadFontHeader(std::string_view Header) {
    const TFields H{Header};
    TPclSoftFont F;
    F.Format = int(H.U8(2));
    F.Type = int(H.U8(3));
    F.Spacing = H.U8(13) ? 1 : 0;
    F.SymbolSet = int(H.U16(14));
    const unsigned Pitch = H.U16(16), Height = H.U16(18);
    F.Pitch = Pitch > 0 ? 1200.0 / Pitch : 10;         // quarter dots per character
    F.Height = Height > 0 ? Height * 72.0 / 1200 : 12; // quarter dots
    F.Style = int(H.U8(23) | (H.U8(4) << 8));
    F.Weight = static_cast<signed char>(H.U8(24));
    F.Typeface = int((H.U8(26) << 8) | H.U8(25));
    if (F.Format == 20 && H.U16(64) > 0)
        F.Resolution = int(std::clamp(H.U16(64), 75u, 2400u));
    return F;
}

bool PclAddGlyph(TPclSoftFont& Font, int Code, std::string_view Descriptor, int& LastCode) {
    const TFields D{Descriptor};
    if (D.U8(0) != DescriptorFormat || !Font.Bitmap())
        return false;
    if (D.U8(1) != 0) {
        // A continuation: more raster data of the glyph before.
        auto It = Font.Glyphs.find(LastCode);
        if (It == Font.Glyphs.end() || It->second.Bits.size() > size_t(PclGlyphMaxSide) * PclGlyphMaxSide / 8)
            return false;
        It->second.Bits.append(Descriptor.substr(2));
        Font.Bytes += Descriptor.size();
        return true;
    }
    const size_t Size = std::max<size_t>(D.U8(2), 14);
    const unsigned Class = D.U8(3);
    TPclGlyph G;
    G.Left = D.S16(6);
    G.Top = D.S16(8);
    G.Width = int(D.U16(10));
    G.Height = int(D.U16(12));
    G.DeltaX = D.S16(14);
    if (G.Width <= 0 || G.Height <= 0 || G.Width > PclGlyphMaxSide || G.Height > PclGlyphMaxSide ||
        Size + 2 > Descriptor.size())
        return false;
    const std::string_view Data = Descriptor.substr(std::min(Size + 2, Descriptor.size()));
    if (Class == ClassBitmap)
        G.Bits.assign(Data);
    else if (Class != ClassCompressed || !Decompress(Data, G))
        return false;
    auto& Slot = Font.Glyphs[Code];
    Font.Bytes = Font.Bytes - Slot.Bits.size() + G.Bits.size();
    Slot = std::move(G);
    LastCode = Code;
    return true;
}

// Text outside Windows-1252 in TPdfDoc: TrueType fonts embedded as CID
// fonts (Identity-H, glyph numbers as character codes) of the glyphs used.

#include "formatting/PdfDoc.h"

#include <fmt/format.h>

#include "formatting/PdfDoc_p.h"
#include "platform/KvError.h"

namespace {

template <class TOut> void PutHex4(TOut& Out, uint32_t V) {
    static const char Digits[] = "0123456789ABCDEF";
    for (int Shift = 12; Shift >= 0; Shift -= 4)
        Out.push_back(Digits[(V >> Shift) & 15]);
}

// A character as UTF-16 hex digits (a surrogate pair beyond the BMP).
void PutUtf16(std::string& Out, char32_t U) {
    if (U > 0xFFFF) {
        U -= 0x10000;
        PutHex4(Out, 0xD800 + (U >> 10));
        PutHex4(Out, 0xDC00 + (U & 0x3FF));
    } else {
        PutHex4(Out, U);
    }
}

// The six capital letters that name a subset, from the glyphs it holds.
std::string SubsetTag(const std::map<uint16_t, char32_t>& Used) {
    uint32_t Hash = 2166136261u;
    for (const auto& [Glyph, U] : Used)
        Hash = (Hash ^ Glyph) * 16777619u;
    std::string Tag;
    for (int I = 0; I < 6; ++I, Hash /= 26)
        Tag.push_back(char('A' + Hash % 26));
    return Tag;
}

} // namespace

int TPdfDoc::FindUnicodeFont(const std::string& Path) {
    for (size_t I = 0; I < FUnicodeFonts.size(); ++I)
        if (FUnicodeFonts[I]->Path == Path)
            return int(I);
    auto Font = std::make_unique<TUnicodeFont>();
    Font->Path = Path;
    Font->File = std::make_unique<TPdfTrueType>(Path);
    FUnicodeFonts.push_back(std::move(Font));
    return int(FUnicodeFonts.size() - 1);
}

bool TPdfDoc::HasGlyph(int Font, char32_t U) {
    if (Font < 0 || size_t(Font) >= FUnicodeFonts.size())
        throw KvError(ErrGeneral, fmt::format("Invalid Unicode font handle {}", Font));
    return FUnicodeFonts[size_t(Font)]->File->GlyphOf(U) != 0;
}

double TPdfDoc::GlyphAdvance(int Font, char32_t U) {
    if (Font < 0 || size_t(Font) >= FUnicodeFonts.size())
        throw KvError(ErrGeneral, fmt::format("Invalid Unicode font handle {}", Font));
    const TPdfTrueType& File = *FUnicodeFonts[size_t(Font)]->File;
    return File.Advance(File.GlyphOf(U));
}

void TPdfDoc::ShowUnicode(int Font, double Size, std::u32string_view Text) {
    NeedPage("ShowUnicode");
    if (Font < 0 || size_t(Font) >= FUnicodeFonts.size())
        throw KvError(ErrGeneral, fmt::format("Invalid Unicode font handle {}", Font));
    TUnicodeFont& F = *FUnicodeFonts[size_t(Font)];
    if (F.ObjectId == 0)
        F.ObjectId = NewObject();
    EnterText();
    TPdfBytes& C = FContent;
    C += fmt::format("/U{} ", Font);
    PdfAppendNumber(C, Size);
    C += " Tf\n";
    // The next Show sets its own font again.
    FWritten.Font = -1;
    if (FWritten.Render != FRender) {
        C += fmt::format("{} Tr\n", FRender);
        FWritten.Render = FRender;
    }
    if (FPosPending) {
        C += "1 0 0 1 ";
        PdfAppendNumber(C, FPosX);
        C.push_back(' ');
        PdfAppendNumber(C, FPosY);
        C += " Tm\n";
        FPosPending = false;
    }
    C.push_back('<');
    for (const char32_t U : Text) {
        const uint16_t Glyph = F.File->GlyphOf(U);
        F.Used.emplace(Glyph, U);
        PutHex4(C, Glyph);
    }
    C += "> Tj\n";
}

std::string TPdfDoc::UnicodeFontResources() const {
    std::string R;
    for (size_t I = 0; I < FUnicodeFonts.size(); ++I)
        if (FUnicodeFonts[I]->ObjectId)
            R += fmt::format(" /U{} {} 0 R", I, FUnicodeFonts[I]->ObjectId);
    return R;
}

void TPdfDoc::WriteUnicodeFonts() {
    for (const auto& Font : FUnicodeFonts) {
        if (Font->ObjectId == 0)
            continue;
        const TPdfTrueType& File = *Font->File;
        const std::string Name = SubsetTag(Font->Used) + "+" + File.PostScriptName();
        const int CidId = NewObject(), DescId = NewObject(), FileId = NewObject(), MapId = NewObject();

        BeginObject(Font->ObjectId);
        Write(fmt::format(
            "<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts [{} 0 R]"
            " /ToUnicode {} 0 R >>\nendobj\n",
            Name, CidId, MapId));

        std::string Widths;
        for (const auto& [Glyph, U] : Font->Used)
            Widths += fmt::format(" {} [{}]", Glyph, File.Advance(Glyph));
        BeginObject(CidId);
        Write(fmt::format(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry (Adobe)"
            " /Ordering (Identity) /Supplement 0 >> /FontDescriptor {} 0 R /DW 1000 /W [{} ]"
            " /CIDToGIDMap /Identity >>\nendobj\n",
            Name, DescId, Widths));

        const auto& Box = File.BBox();
        std::string Desc =
            fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{} {} {} {}] "
                        "/ItalicAngle ",
                        Name, 4 | (File.FixedPitch() ? 1 : 0), Box[0], Box[1], Box[2], Box[3]);
        PdfAppendNumber(Desc, File.ItalicAngle());
        Desc += fmt::format(" /Ascent {} /Descent {} /CapHeight {} /StemV 80 /FontFile2 {} 0 R >>\nendobj\n",
                            File.Ascent(), File.Descent(), File.CapHeight(), FileId);
        BeginObject(DescId);
        Write(Desc);

        std::set<uint16_t> Glyphs;
        for (const auto& [Glyph, U] : Font->Used)
            Glyphs.insert(Glyph);
        const std::string Subset = File.Subset(Glyphs);
        WriteStream(FileId, fmt::format(" /Length1 {}", Subset.size()), Subset, true);

        // The characters each glyph stands for, a hundred to a block.
        std::string Map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                          "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                          "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<uint16_t, char32_t>> Pairs(Font->Used.begin(), Font->Used.end());
        for (size_t I = 0; I < Pairs.size(); I += 100) {
            const size_t N = std::min<size_t>(100, Pairs.size() - I);
            Map += fmt::format("{} beginbfchar\n", N);
            for (size_t K = I; K < I + N; ++K) {
                Map.push_back('<');
                PutHex4(Map, Pairs[K].first);
                Map += "> <";
                PutUtf16(Map, Pairs[K].second);
                Map += ">\n";
            }
            Map += "endbfchar\n";
        }
        Map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        WriteStream(MapId, "", Map, true);
    }
}

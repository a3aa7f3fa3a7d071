#include "formatting/PdfTrueType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/KvError.h"
#include "platform/KvFile.h"

namespace {

// Big-endian fields of the font file, every read checked against its size.
class TFontBytes {
public:
    TFontBytes(const std::string& Bytes, const std::string& Path) : FBytes(Bytes), FPath(Path) {}
    uint32_t U8(size_t At) const { return static_cast<unsigned char>(FBytes[Need(At, 1)]); }
    uint32_t U16(size_t At) const { return (U8(Need(At, 2)) << 8) | U8(At + 1); }
    int32_t I16(size_t At) const { return static_cast<int16_t>(U16(At)); }
    uint32_t U32(size_t At) const { return (U16(Need(At, 4)) << 16) | U16(At + 2); }
    std::string_view Slice(size_t At, size_t Size) const {
        return std::string_view(FBytes).substr(Need(At, Size), Size);
    }
    size_t Size() const { return FBytes.size(); }

private:
    size_t Need(size_t At, size_t Size) const {
        if (At > FBytes.size() || Size > FBytes.size() - At)
            throw KvError(ErrGeneral, "Damaged TrueType font", fmt::format("{}: offset {}", FPath, At));
        return At;
    }
    const std::string& FBytes;
    const std::string& FPath;
};

void PutU16(std::string& Out, uint32_t V) {
    Out.push_back(char(V >> 8));
    Out.push_back(char(V));
}
void PutU32(std::string& Out, uint32_t V) {
    PutU16(Out, V >> 16);
    PutU16(Out, V & 0xFFFF);
}
void SetU32(std::string& Out, size_t At, uint32_t V) {
    for (int I = 0; I < 4; ++I)
        Out[At + size_t(I)] = char(V >> (24 - 8 * I));
}

uint32_t CheckSum(std::string_view Data) {
    uint32_t Sum = 0;
    for (size_t I = 0; I < Data.size(); I += 4) {
        uint32_t Word = 0;
        for (size_t K = 0; K < 4; ++K)
            Word = (Word << 8) | (I + K < Data.size() ? static_cast<unsigned char>(Data[I + K]) : 0u);
        Sum += Word;
    }
    return Sum;
}

// Composite glyph flags.
constexpr uint32_t ArgsAreWords = 0x0001;
constexpr uint32_t HaveScale = 0x0008;
constexpr uint32_t MoreComponents = 0x0020;
constexpr uint32_t HaveXYScale = 0x0040;
constexpr uint32_t HaveTwoByTwo = 0x0080;

} // namespace

struct TPdfTrueType::TFace {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    ~TFace() {
        if (Face)
            FT_Done_Face(Face);
        if (Library)
            FT_Done_FreeType(Library);
    }
};

TPdfTrueType::TPdfTrueType(const std::string& Path) : FPath(Path), FFace(std::make_unique<TFace>()) {
    auto Bytes = KvReadFile(Path);
    if (!Bytes)
        throw KvError(ErrGeneral, "Font file not found", Path);
    FBytes = std::move(*Bytes);
    if (FT_Init_FreeType(&FFace->Library) != 0)
        throw KvError(ErrGeneral, "Font engine not usable");
    if (FT_New_Memory_Face(FFace->Library, reinterpret_cast<const FT_Byte*>(FBytes.data()),
                           FT_Long(FBytes.size()), 0, &FFace->Face) != 0 ||
        !FT_IS_SFNT(FFace->Face) || FT_Select_Charmap(FFace->Face, FT_ENCODING_UNICODE) != 0)
        throw KvError(ErrGeneral, "Not a TrueType font with a Unicode character map", Path);
    FT_Face F = FFace->Face;
    const int Em = F->units_per_EM > 0 ? F->units_per_EM : 1000;
    auto Scale = [Em](long V) { return int(V * 1000 / Em); };
    const char* Name = FT_Get_Postscript_Name(F);
    FName = Name && *Name ? Name : "Font";
    for (char& C : FName)
        if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-'))
            C = '_';
    FAscent = Scale(F->ascender);
    FDescent = Scale(F->descender);
    FCapHeight = FAscent;
    if (auto* Os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(F, FT_SFNT_OS2));
        Os2 && Os2->version >= 2 && Os2->sCapHeight > 0)
        FCapHeight = Scale(Os2->sCapHeight);
    FBBox = {Scale(F->bbox.xMin), Scale(F->bbox.yMin), Scale(F->bbox.xMax), Scale(F->bbox.yMax)};
    if (auto* Post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(F, FT_SFNT_POST)))
        FItalicAngle = double(Post->italicAngle) / 65536.0;
    FFixed = FT_IS_FIXED_WIDTH(F);
}

TPdfTrueType::~TPdfTrueType() = default;

uint16_t TPdfTrueType::GlyphOf(char32_t U) const {
    const FT_UInt G = FT_Get_Char_Index(FFace->Face, U);
    return G <= 0xFFFF ? uint16_t(G) : 0;
}

int TPdfTrueType::Advance(uint16_t Glyph) const {
    FT_Face F = FFace->Face;
    if (FT_Load_Glyph(F, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM) != 0)
        return 0;
    const int Em = F->units_per_EM > 0 ? F->units_per_EM : 1000;
    return int(F->glyph->metrics.horiAdvance * 1000 / Em);
}

std::string TPdfTrueType::Subset(const std::set<uint16_t>& Glyphs) const {
    const TFontBytes B(FBytes, FPath);
    struct TTable {
        uint32_t Offset, Length;
    };
    std::map<std::string, TTable> Tables;
    const uint32_t Count = B.U16(4);
    for (uint32_t I = 0; I < Count; ++I) {
        const size_t At = 12 + 16 * size_t(I);
        const TTable T{B.U32(At + 8), B.U32(At + 12)};
        (void)B.Slice(T.Offset, T.Length);
        Tables[std::string(B.Slice(At, 4))] = T;
    }
    for (const char* Need : {"head", "hhea", "hmtx", "maxp", "loca", "glyf"})
        if (!Tables.count(Need))
            throw KvError(ErrGeneral, fmt::format("TrueType font without its {} table", Need), FPath);
    const TTable Head = Tables["head"], Loca = Tables["loca"], Glyf = Tables["glyf"];
    const bool LongLoca = B.I16(Head.Offset + 50) != 0;
    const uint32_t GlyphCount = B.U16(Tables["maxp"].Offset + 4);
    auto LocaAt = [&](uint32_t G) -> uint32_t {
        const uint32_t V = LongLoca ? B.U32(Loca.Offset + 4 * G) : B.U16(Loca.Offset + 2 * G) * 2;
        return std::min(V, Glyf.Length);
    };
    auto GlyphData = [&](uint32_t G) -> std::string_view {
        if (G >= GlyphCount)
            return {};
        const uint32_t Start = LocaAt(G), End = LocaAt(G + 1);
        return End > Start ? B.Slice(Glyf.Offset + Start, End - Start) : std::string_view();
    };

    // The glyphs kept: those asked for, glyph 0, and the parts of composites.
    std::set<uint16_t> Keep(Glyphs);
    Keep.insert(0);
    std::vector<uint16_t> Todo(Keep.begin(), Keep.end());
    while (!Todo.empty()) {
        const uint16_t G = Todo.back();
        Todo.pop_back();
        const std::string_view D = GlyphData(G);
        if (D.size() < 10 || static_cast<int16_t>((uint8_t(D[0]) << 8) | uint8_t(D[1])) >= 0)
            continue;
        const std::string Part(D);
        const TFontBytes C(Part, FPath);
        size_t At = 10;
        for (;;) {
            const uint32_t Flags = C.U16(At);
            const uint16_t Component = uint16_t(C.U16(At + 2));
            if (Component < GlyphCount && Keep.insert(Component).second)
                Todo.push_back(Component);
            At += 4 + ((Flags & ArgsAreWords) ? 4 : 2);
            At += (Flags & HaveScale) ? 2 : (Flags & HaveXYScale) ? 4 : (Flags & HaveTwoByTwo) ? 8 : 0;
            if (!(Flags & MoreComponents))
                break;
        }
    }

    std::string NewGlyf, NewLoca;
    for (uint32_t G = 0; G < GlyphCount; ++G) {
        PutU32(NewLoca, uint32_t(NewGlyf.size()));
        if (Keep.count(uint16_t(G))) {
            NewGlyf += GlyphData(G);
            while (NewGlyf.size() % 4)
                NewGlyf.push_back('\0');
        }
    }
    PutU32(NewLoca, uint32_t(NewGlyf.size()));
    std::string NewHead(B.Slice(Head.Offset, Head.Length));
    if (NewHead.size() < 54)
        throw KvError(ErrGeneral, "Damaged TrueType font", FPath);
    SetU32(NewHead, 8, 0); // checksum adjustment, set below
    NewHead[50] = 0;       // long offsets in loca
    NewHead[51] = 1;

    std::map<std::string, std::string> Out;
    for (const char* Copy : {"hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep", "OS/2"})
        if (auto It = Tables.find(Copy); It != Tables.end())
            Out[Copy] = std::string(B.Slice(It->second.Offset, It->second.Length));
    Out["head"] = std::move(NewHead);
    Out["loca"] = std::move(NewLoca);
    Out["glyf"] = std::move(NewGlyf);

    std::string File;
    const uint16_t N = uint16_t(Out.size());
    uint16_t Power = 1, Log = 0;
    while (Power * 2 <= N) {
        Power = uint16_t(Power * 2);
        ++Log;
    }
    PutU32(File, 0x00010000);
    PutU16(File, N);
    PutU16(File, Power * 16u);
    PutU16(File, Log);
    PutU16(File, N * 16u - Power * 16u);
    size_t Offset = 12 + 16 * size_t(N);
    size_t HeadAt = 0;
    for (const auto& [Tag, Data] : Out) {
        File += Tag;
        PutU32(File, CheckSum(Data));
        PutU32(File, uint32_t(Offset));
        PutU32(File, uint32_t(Data.size()));
        if (Tag == "head")
            HeadAt = Offset;
        Offset += (Data.size() + 3) / 4 * 4;
    }
    for (const auto& [Tag, Data] : Out) {
        File += Data;
        while (File.size() % 4)
            File.push_back('\0');
    }
    SetU32(File, HeadAt + 8, 0xB1B0AFBAu - CheckSum(File));
    return File;
}

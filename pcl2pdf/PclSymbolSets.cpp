#include "pcl2pdf/PclSymbolSets.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "formatting/PdfFonts.h"
#include "platform/KvCharset.h"

namespace {

// The graphic characters of PC-8 in the control range and at 0x7F.
constexpr char32_t Pc8Controls[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t Pc8House = 0x2302;

// The Symbol set (19M, also PS Math 5M) from 0x20 to 0xFF.
// clang-format off
constexpr char32_t SymbolHigh[] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 0x20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F, // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 0x38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 0x40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, // 0x48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 0x50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, // 0x58
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 0x60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, // 0x68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 0x70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,      // 0x78
    0,      0,      0,      0,      0,      0,      0,      0,      // 0x80
    0,      0,      0,      0,      0,      0,      0,      0,      // 0x88
    0,      0,      0,      0,      0,      0,      0,      0,      // 0x90
    0,      0,      0,      0,      0,      0,      0,      0,      // 0x98
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // 0xA0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193, // 0xA8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // 0xB0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, // 0xB8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // 0xC0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, // 0xC8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // 0xD0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, // 0xD8
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, // 0xE0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, // 0xE8
    0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, // 0xF0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,      // 0xF8
};
// clang-format on
static_assert(std::size(SymbolHigh) == 224);

// Wingdings (579L) from 0x20 to 0xFF, as the Unicode characters that stand
// for its pictures.
// clang-format off
constexpr char32_t WingdingsHigh[] = {
    0x0020,  0x270F,  0x2702,  0x2701,  0x1F453, 0x1F56D, 0x1F4D6, 0x1F56F, // 0x20
    0x260E,  0x2706,  0x2709,  0x1F583, 0x1F4EA, 0x1F4EB, 0x1F4EC, 0x1F4ED, // 0x28
    0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F5CF, 0x1F5D0, 0x1F5C4, 0x231B,  0x1F5AE, // 0x30
    0x1F5B0, 0x1F5B2, 0x1F5B3, 0x1F5B4, 0x1F5AB, 0x1F5AC, 0x2707,  0x270D,  // 0x38
    0x1F58E, 0x270C,  0x1F44C, 0x1F44D, 0x1F44E, 0x261C,  0x261E,  0x261D,  // 0x40
    0x261F,  0x1F590, 0x263A,  0x1F610, 0x2639,  0x1F4A3, 0x2620,  0x1F3F3, // 0x48
    0x1F3F1, 0x2708,  0x263C,  0x1F4A7, 0x2744,  0x1F546, 0x271E,  0x1F548, // 0x50
    0x2720,  0x2721,  0x262A,  0x262F,  0x0950,  0x2638,  0x2648,  0x2649,  // 0x58
    0x264A,  0x264B,  0x264C,  0x264D,  0x264E,  0x264F,  0x2650,  0x2651,  // 0x60
    0x2652,  0x2653,  0x1F670, 0x1F675, 0x25CF,  0x274D,  0x25A0,  0x25A1,  // 0x68
    0x1F790, 0x2751,  0x2752,  0x2B27,  0x29EB,  0x25C6,  0x2756,  0x2B25,  // 0x70
    0x2327,  0x2BB9,  0x2318,  0x1F3F5, 0x1F3F6, 0x1F676, 0x1F677, 0,       // 0x78
    0x24EA,  0x2460,  0x2461,  0x2462,  0x2463,  0x2464,  0x2465,  0x2466,  // 0x80
    0x2467,  0x2468,  0x2469,  0x24FF,  0x2776,  0x2777,  0x2778,  0x2779,  // 0x88
    0x277A,  0x277B,  0x277C,  0x277D,  0x277E,  0x277F,  0x1F662, 0x1F660, // 0x90
    0x1F661, 0x1F663, 0x1F65E, 0x1F65C, 0x1F65D, 0x1F65F, 0x2219,  0x2022,  // 0x98
    0x25AA,  0x25CB,  0x1F786, 0x1F788, 0x25C9,  0x25CE,  0x1F53F, 0x25AA,  // 0xA0
    0x25FB,  0x1F7C2, 0x2726,  0x2605,  0x2736,  0x2734,  0x2739,  0x2735,  // 0xA8
    0x2BD0,  0x2316,  0x27E1,  0x2311,  0x2BD1,  0x272A,  0x2730,  0x1F550, // 0xB0
    0x1F551, 0x1F552, 0x1F553, 0x1F554, 0x1F555, 0x1F556, 0x1F557, 0x1F558, // 0xB8
    0x1F559, 0x1F55A, 0x1F55B, 0x2BB0,  0x2BB1,  0x2BB2,  0x2BB3,  0x2BB4,  // 0xC0
    0x2BB5,  0x2BB6,  0x2BB7,  0x1F66A, 0x1F66B, 0x1F655, 0x1F654, 0x1F657, // 0xC8
    0x1F656, 0x1F650, 0x1F651, 0x1F652, 0x1F653, 0x232B,  0x2326,  0x2B98,  // 0xD0
    0x2B9A,  0x2B99,  0x2B9B,  0x2B88,  0x2B8A,  0x2B89,  0x2B8B,  0x1F868, // 0xD8
    0x1F86A, 0x1F869, 0x1F86B, 0x1F86C, 0x1F86D, 0x1F86F, 0x1F86E, 0x1F878, // 0xE0
    0x1F87A, 0x1F879, 0x1F87B, 0x1F87C, 0x1F87D, 0x1F87F, 0x1F87E, 0x21E6,  // 0xE8
    0x21E8,  0x21E7,  0x21E9,  0x2B04,  0x21F3,  0x2B00,  0x2B01,  0x2B03,  // 0xF0
    0x2B02,  0x1F8AC, 0x1F8AD, 0x1F5F6, 0x2714,  0x1F5F7, 0x1F5F9, 0x229E,  // 0xF8
};
// clang-format on
static_assert(std::size(WingdingsHigh) == 224);

// Sets that replace a few ASCII positions: (code, character) pairs.
constexpr std::pair<unsigned char, char32_t> LegalChanges[] = {
    {0x5C, 0x00AE}, {0x5E, 0x00A9}, {0x60, 0x00B0}, {0x7B, 0x00A7},
    {0x7C, 0x00B6}, {0x7D, 0x2020}, {0x7E, 0x2122},
};
constexpr std::pair<unsigned char, char32_t> DeskTopChanges[] = {
    {0xA0, 0x00A0}, {0xA1, 0x00B6}, {0xA2, 0x00A7}, {0xA3, 0x2020},
    {0xA4, 0x2021}, {0xA5, 0x00A9}, {0xA6, 0x00AE}, {0xA7, 0x2122},
};

TPclSymbolSet Ascii() {
    TPclSymbolSet S;
    for (int C = 0x20; C < 0x7F; ++C)
        S.Unicode[size_t(C)] = char32_t(C);
    return S;
}

TPclSymbolSet FromTable(const char32_t (&High)[224], bool Symbolic) {
    TPclSymbolSet S;
    for (int C = 0x20; C < 0x100; ++C)
        S.Unicode[size_t(C)] = High[C - 0x20];
    S.Symbolic = Symbolic;
    return S;
}

template <size_t N> TPclSymbolSet AsciiWith(const std::pair<unsigned char, char32_t> (&Changes)[N]) {
    TPclSymbolSet S = Ascii();
    for (const auto& [Code, U] : Changes)
        S.Unicode[Code] = U;
    return S;
}

// A code page of the C library's converters; the controls below 0x20 and
// 0x7F are no characters unless the set prints them.
TPclSymbolSet FromCharset(const char* Charset, bool PrintsControls) {
    TPclSymbolSet S;
    if (const auto Bytes = KvConvertEachByte(Charset, "UTF-32BE")) {
        for (int C = 0x20; C < 0x100; ++C) {
            const std::string& B = (*Bytes)[size_t(C)];
            if (B.size() != 4)
                continue;
            const char32_t U = (char32_t(uint8_t(B[0])) << 24) | (char32_t(uint8_t(B[1])) << 16) |
                               (char32_t(uint8_t(B[2])) << 8) | char32_t(uint8_t(B[3]));
            // The C1 controls of the ISO pages are no characters either.
            if (U >= 0x20 && !(U >= 0x7F && U < 0xA0))
                S.Unicode[size_t(C)] = U;
        }
    } else {
        S = Ascii();
    }
    if (PrintsControls) {
        for (int C = 1; C < 0x20; ++C)
            S.Unicode[size_t(C)] = Pc8Controls[C];
        S.Unicode[0x7F] = Pc8House;
        S.PrintsControls = true;
    }
    return S;
}

struct TCharsetSet {
    int Code;
    const char* Charset;
    bool PrintsControls;
};
constexpr TCharsetSet Charsets[] = {
    {PclSymbolSetCode(8, 'U'), "HP-ROMAN8", false},   {PclSymbolSetCode(10, 'U'), "CP437", true},
    {PclSymbolSetCode(11, 'U'), "CP865", true},       {PclSymbolSetCode(12, 'U'), "CP850", true},
    {PclSymbolSetCode(17, 'U'), "CP852", true},       {PclSymbolSetCode(9, 'T'), "CP857", true},
    {PclSymbolSetCode(0, 'N'), "ISO-8859-1", false},  {PclSymbolSetCode(2, 'N'), "ISO-8859-2", false},
    {PclSymbolSetCode(5, 'N'), "ISO-8859-9", false},  {PclSymbolSetCode(9, 'N'), "ISO-8859-15", false},
    {PclSymbolSetCode(10, 'N'), "ISO-8859-5", false}, {PclSymbolSetCode(12, 'N'), "ISO-8859-7", false},
    {PclSymbolSetCode(19, 'U'), "CP1252", false},     {PclSymbolSetCode(9, 'U'), "CP1252", false},
    {PclSymbolSetCode(9, 'E'), "CP1250", false},      {PclSymbolSetCode(5, 'T'), "CP1254", false},
    {PclSymbolSetCode(9, 'R'), "CP1251", false},      {PclSymbolSetCode(12, 'J'), "MACINTOSH", false},
};
constexpr int TableSets[] = {
    PclSymbolSetCode(0, 'U'), PclSymbolSetCode(15, 'U'),  PclSymbolSetCode(19, 'M'), PclSymbolSetCode(5, 'M'),
    PclSymbolSetCode(8, 'M'), PclSymbolSetCode(579, 'L'), PclSymbolSetCode(1, 'U'),  PclSymbolSetCode(7, 'J'),
};

bool Known(int Code) {
    for (const auto& C : Charsets)
        if (C.Code == Code)
            return true;
    return std::find(std::begin(TableSets), std::end(TableSets), Code) != std::end(TableSets);
}

TPclSymbolSet Build(int Code) {
    for (const auto& C : Charsets)
        if (C.Code == Code)
            return FromCharset(C.Charset, C.PrintsControls);
    switch (Code) {
    case PclSymbolSetCode(0, 'U'):
    case PclSymbolSetCode(15, 'U'): // Pi font: its ASCII positions
        return Ascii();
    case PclSymbolSetCode(19, 'M'):
    case PclSymbolSetCode(5, 'M'):
    case PclSymbolSetCode(8, 'M'): // Math-8: the mathematical characters of Symbol
        return FromTable(SymbolHigh, true);
    case PclSymbolSetCode(579, 'L'):
        return FromTable(WingdingsHigh, true);
    case PclSymbolSetCode(1, 'U'):
        return AsciiWith(LegalChanges);
    case PclSymbolSetCode(7, 'J'):
        return AsciiWith(DeskTopChanges);
    default:
        return FromCharset("HP-ROMAN8", false);
    }
}

} // namespace

const TPclSymbolSet& PclSymbolSet(int Code) {
    static std::mutex Lock;
    static std::map<int, TPclSymbolSet> Sets;
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Known(Code))
        Code = PclSymbolSetCode(8, 'U');
    auto It = Sets.find(Code);
    if (It == Sets.end()) {
        TPclSymbolSet Set = Build(Code);
        for (int C = 0; C < 256; ++C)
            Set.Ansi[size_t(C)] = PclAnsiOf(Set.Unicode[size_t(C)]);
        It = Sets.emplace(Code, std::move(Set)).first;
    }
    return It->second;
}

std::string PclSymbolSetName(int Code) {
    return std::to_string(Code / 32) + char(Code % 32 + 64);
}

unsigned char PclAnsiOf(char32_t U) {
    if ((U >= 0x20 && U < 0x7F) || (U >= 0xA0 && U <= 0xFF))
        return static_cast<unsigned char>(U);
    // Windows-1252 0x80 to 0x9F, by their characters.
    static const std::map<char32_t, unsigned char> High = [] {
        std::map<char32_t, unsigned char> M;
        const auto& Win = PdfWinAnsiUnicode();
        for (int C = 0x80; C < 0xA0; ++C)
            if (Win[size_t(C)] != 0)
                M.emplace(Win[size_t(C)], static_cast<unsigned char>(C));
        return M;
    }();
    const auto It = High.find(U);
    return It == High.end() ? 0 : It->second;
}

#pragma once
// Downloaded PCL fonts: the font header (ESC ) s # W) and, for bitmap fonts,
// the glyphs of their character descriptors (ESC ( s # W in format 4,
// uncompressed class 1 or run-length class 2), as 1-bit pictures.
//
// Bad input: headers and descriptors are read through bounds checks; a
// glyph whose size the data does not hold is dropped; sizes are capped
// (PclGlyphMaxSide dots a side). Nothing here draws.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

inline constexpr int PclGlyphMaxSide = 4096;

// One glyph of a bitmap font, in dots of the font's resolution.
struct TPclGlyph {
    int Left = 0; // from the reference point to the left edge
    int Top = 0;  // from the baseline up to the top row
    int Width = 0, Height = 0;
    int DeltaX = 0;   // advance in quarter dots
    std::string Bits; // rows of (Width + 7) / 8 bytes, the top row first
    int Image = -1;   // the PDF image once drawn
};

struct TPclSoftFont {
    // From the header.
    int Format = 0;      // 0 and 20 bitmap; others scalable
    int Type = 1;        // 0 7-bit, 1 8-bit, 2 PC-8 kind
    int Spacing = 0;     // 0 fixed, 1 proportional
    int SymbolSet = 277; // 8U
    double Pitch = 10;   // characters per inch
    double Height = 12;  // points
    int Style = 0;
    int Weight = 0;
    int Typeface = 0;
    int Resolution = 300; // dots per inch
    bool Bitmap() const { return Format == 0 || Format == 20; }

    std::map<int, TPclGlyph> Glyphs;
    size_t Bytes = 0; // what the glyphs hold
};

// The font a header describes (only its head is needed).
TPclSoftFont PclReadFontHeader(std::string_view Header);

// Adds the glyph of one character descriptor (or its continuation) to Font;
// false when the descriptor was not one of a bitmap glyph.
bool PclAddGlyph(TPclSoftFont& Font, int Code, std::string_view Descriptor, int& LastCode);

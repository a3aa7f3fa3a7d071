#pragma once
// TPdfTrueType: one TrueType font file as the PDF writer embeds it for text
// outside the code page of the standard fonts (TPdfDoc::FindUnicodeFont).
//
// It answers which glyph draws a Unicode character and how wide it is (read
// through FreeType), and it makes the subset that goes into a PDF: the same
// file with the outlines of every glyph not used emptied, so glyph numbers,
// metrics and hinting stay as they are while the file shrinks to what the
// document draws.
//
// Bad input: a file that is not a TrueType font with a Unicode character map
// is a KvError naming the file; the subset reads every table through
// bounds-checked offsets and throws KvError for a damaged file.
// One object belongs to one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

class TPdfTrueType {
public:
    explicit TPdfTrueType(const std::string& Path);
    ~TPdfTrueType();
    TPdfTrueType(const TPdfTrueType&) = delete;
    TPdfTrueType& operator=(const TPdfTrueType&) = delete;

    // The glyph of U, 0 (.notdef) when the font has none.
    uint16_t GlyphOf(char32_t U) const;
    // The advance of Glyph in 1/1000 of the font size.
    int Advance(uint16_t Glyph) const;

    // Font descriptor values, in 1/1000 of the font size.
    const std::string& PostScriptName() const { return FName; }
    int Ascent() const { return FAscent; }
    int Descent() const { return FDescent; }
    int CapHeight() const { return FCapHeight; }
    const std::array<int, 4>& BBox() const { return FBBox; }
    double ItalicAngle() const { return FItalicAngle; }
    bool FixedPitch() const { return FFixed; }

    // The font file with only Glyphs (and what composite glyphs draw on,
    // and glyph 0) kept.
    std::string Subset(const std::set<uint16_t>& Glyphs) const;

private:
    struct TFace;
    std::string FPath;
    std::string FBytes;
    std::unique_ptr<TFace> FFace;
    std::string FName;
    int FAscent = 0, FDescent = 0, FCapHeight = 0;
    std::array<int, 4> FBBox{};
    double FItalicAngle = 0;
    bool FFixed = false;
};

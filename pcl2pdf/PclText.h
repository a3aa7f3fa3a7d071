#pragma once
// Text of the PCL kit in the PDF: which PDF font stands for a PCL font, the
// widths of its characters, and drawing a run whose characters may lie
// outside Windows-1252.
//
// PCL fonts are drawn in the standard PDF fonts (fixed pitch as Courier,
// proportional as Helvetica or Times, weight and posture from the PCL font)
// with Windows-1252 text, so most pages need no embedded font at all. A
// character outside Windows-1252 (box drawing, Greek, arrows, dingbats)
// comes from the DejaVu font of the same spacing and weight, embedded for
// the glyphs used. Used by the PCL text of TPclRender and the HP-GL/2 labels.
//
// Widths are read once per process (the metric files do not change while it
// runs) and are safe from any thread; a TPclTextFonts belongs to the one
// document it draws into.

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "formatting/PdfDoc.h"

// The standard font of a PCL font: spacing 0 fixed / 1 proportional, PCL
// typeface number, stroke weight (3 and up bold), style (posture in bits 0-1).
std::string PclStandardFontName(int Spacing, int Typeface, int Weight, int Style);

// Widths of a standard font in Windows-1252, in 1/1000 of the font size.
const std::array<int, 256>& PclStandardWidths(const std::string& Name);

// One PCL font as drawn: the standard font and, when needed, its Unicode twin.
struct TPclFace {
    int Std = -1;
    const std::array<int, 256>* Widths = nullptr;
    bool Fixed = true;
    bool Bold = false;
    int Uni = -2; // its DejaVu font: -2 not looked up yet, -1 not available
};

class TPclTextFonts {
public:
    TPclTextFonts(TPdfDoc& Doc, std::string FontFolder) : FDoc(Doc), FFolder(std::move(FontFolder)) {}

    // The face of a standard font (a handle of the document).
    TPclFace Face(const std::string& StandardName);
    // Width in 1/1000 of the size of a character that has no Windows-1252
    // byte (the DejaVu glyph's; that of "?" when no font has it).
    double OtherWidth(TPclFace& Face, char32_t U);
    // Draws Ansi at the current text position: bytes 1 to 255 in the
    // standard font, each 0 byte standing for the next character of Others,
    // drawn in the Unicode twin (a "?" when no font has it).
    void Show(TPclFace& Face, double Size, std::string_view Ansi, std::u32string_view Others);

private:
    int Load(const std::string& Name);
    int FontFor(TPclFace& Face, char32_t U);

    TPdfDoc& FDoc;
    std::string FFolder;
    std::map<std::string, int> FUnicodeFonts;
};

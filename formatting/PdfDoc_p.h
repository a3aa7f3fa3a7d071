#pragma once
// Parts of TPdfDoc shared by its modules (PdfDoc.cpp, PdfDoc_paths.cpp,
// PdfDoc_unicode.cpp).

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "formatting/PdfDoc.h"
#include "formatting/PdfTrueType.h"

// A Unicode font: the file, the glyphs the document drew with the character
// each one stands for, and its objects once it was first used.
struct TPdfDoc::TUnicodeFont {
    std::string Path;
    std::unique_ptr<TPdfTrueType> File;
    std::map<uint16_t, char32_t> Used;
    int ObjectId = 0;
};

// A coordinate or colour as PDF writes it: at most three decimals, no
// exponent, trailing zeros dropped.
inline void PdfPutNum(std::string& Out, double V) {
    if (!std::isfinite(V) || std::fabs(V) < 0.0005)
        V = 0;
    V = std::clamp(V, -1e7, 1e7);
    fmt::format_to(std::back_inserter(Out), "{:.3f}", V);
    while (Out.back() == '0')
        Out.pop_back();
    if (Out.back() == '.')
        Out.pop_back();
}

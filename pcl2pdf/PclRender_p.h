#pragma once
// The state of one PCL job in TPclRender, and the small helpers around it.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pcl2pdf/PclRender.h"

struct TPclRender::TState {
    // Paper (portrait size, points), orientation and the logical page.
    double PaperW = 612, PaperH = 792;
    int Orientation = 0;
    double PageW = 612, PageH = 792;
    double OffsetX = 18;
    double RegisterX = 0, RegisterY = 0; // left and top offset registration
    double TopMargin = 36, LeftMargin = 0;
    double Unit = 72.0 / 300; // one PCL unit in points
    double X = 0, Y = 0;
    double Hmi = 7.2, Vmi = 12;
    bool HmiSet = false;
    int LineTermination = 0;
    bool Marks = false;
    std::vector<std::pair<double, double>> Stack;

    // Fonts.
    TFontSpec Primary, Secondary;
    bool UseSecondary = false;
    int64_t DownloadId = 0;
    std::map<int64_t, TFontSpec> SoftFonts;
    int Font = -1;
    double FontSize = 12;
    bool Fixed = true;
    const std::array<int, 256>* Widths = nullptr;
    const unsigned char* Map = nullptr; // symbol set to Windows-1252, nullptr: as is
    bool Underline = false;

    // The text run being collected.
    std::string Run;
    double RunX = 0, RunY = 0, RunEnd = 0, RunSize = 0;
    int RunFont = -1;
    bool RunUnderline = false;

    // Rules.
    double RectW = 0, RectH = 0, Grey = 0;

    // Raster graphics.
    double RasterRes = 75;
    int64_t RasterWidth = 0; // pixels; 0: from the rows
    int Compression = 0;
    bool InRaster = false;
    double RasterX = 0, RasterY = 0;
    std::vector<std::string> Rows;
    std::string Seed;

    // Macros.
    int64_t MacroId = 0;
    std::map<int64_t, std::string> Macros;
    size_t MacroBytes = 0;
    int64_t OverlayId = -1;
    bool InOverlay = false;
};

inline void ApplyForced(TPclRender::TState& St, const TPclRenderOptions& O) {
    if (O.CharsPerInch > 0)
        St.Hmi = 72 / O.CharsPerInch;
    if (O.LinesPerInch > 0)
        St.Vmi = 72 / O.LinesPerInch;
}

// How a downloaded font looks, from the head of its font header.
inline TPclRender::TFontSpec SpecFromHeader(const std::string& Head) {
    auto B = [&](size_t I) { return I < Head.size() ? static_cast<unsigned char>(Head[I]) : 0u; };
    auto U16 = [&](size_t I) { return (B(I) << 8) | B(I + 1); };
    TPclRender::TFontSpec F;
    F.Spacing = B(13) ? 1 : 0;
    F.Pitch = U16(16) > 0 ? 1200.0 / U16(16) : 10;       // quarter dots per character
    F.Height = U16(18) > 0 ? U16(18) * 72.0 / 1200 : 12; // quarter dots
    F.Style = int(B(23));
    F.Weight = static_cast<signed char>(B(24));
    F.Typeface = int((B(26) << 8) | B(25));
    F.SymbolSet = "0N";
    return F;
}

inline void PushRow(TPclRender::TState& St, std::string Row) {
    St.Seed = Row;
    St.Rows.push_back(std::move(Row));
    St.Y += 72.0 / St.RasterRes;
}

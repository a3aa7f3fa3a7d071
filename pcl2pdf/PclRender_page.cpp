// Text, pages, rules and raster pictures of TPclRender.

#include "pcl2pdf/PclRender.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "formatting/PdfFonts.h"
#include "pcl2pdf/PclRender_p.h"
#include "platform/KvError.h"

namespace {

// Symbol sets as Windows-1252 (0: no character).
constexpr unsigned char Roman8ToAnsi[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xA0, 0xC0, 0xC2, 0xC8, 0xCA, 0xCB, 0xCE, 0xCF, 0xB4, 0x3F, 0x88, 0xA8, 0x98, 0xD9, 0xDB, 0x3F,
    0xAF, 0xDD, 0xFD, 0xB0, 0xC7, 0xE7, 0xD1, 0xF1, 0xA1, 0xBF, 0xA4, 0xA3, 0xA5, 0xA7, 0x83, 0xA2,
    0xE2, 0xEA, 0xF4, 0xFB, 0xE1, 0xE9, 0xF3, 0xFA, 0xE0, 0xE8, 0xF2, 0xF9, 0xE4, 0xEB, 0xF6, 0xFC,
    0xC5, 0xEE, 0xD8, 0xC6, 0xE5, 0xED, 0xF8, 0xE6, 0xC4, 0xEC, 0xD6, 0xDC, 0xC9, 0xEF, 0xDF, 0xD4,
    0xC1, 0xC3, 0xE3, 0xD0, 0xF0, 0xCD, 0xCC, 0xD3, 0xD2, 0xD5, 0xF5, 0x8A, 0x9A, 0xDA, 0x9F, 0xFF,
    0xDE, 0xFE, 0xB7, 0xB5, 0xB6, 0xBE, 0x97, 0xBC, 0xBD, 0xAA, 0xBA, 0xAB, 0x3F, 0xBB, 0xB1, 0x3F,
};
constexpr unsigned char Pc8ToAnsi[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x3F, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x3F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x23, 0x23, 0x23, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2B,
    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x23, 0x23, 0x23, 0x23, 0x23,
    0x3F, 0xDF, 0x3F, 0x3F, 0x3F, 0x3F, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xB1, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F, 0x3F, 0xB2, 0x3F, 0xA0,
};

bool IsTimes(int Typeface) {
    const int Base = Typeface % 4096;
    return Base == 5 || Base == 517 || Base == 101 || Base == 4101 % 4096;
}

std::string FontName(const TPclRender::TFontSpec& F) {
    const bool Bold = F.Weight >= 3;
    const bool Italic = (F.Style & 3) != 0;
    if (F.Spacing == 0 || F.Typeface % 4096 == 3 || F.Typeface % 4096 == 0)
        return std::string("Courier") + (Bold && Italic ? "-BoldOblique"
                                         : Bold         ? "-Bold"
                                         : Italic       ? "-Oblique"
                                                        : "");
    if (IsTimes(F.Typeface))
        return Bold && Italic ? "Times-BoldItalic"
               : Bold         ? "Times-Bold"
               : Italic       ? "Times-Italic"
                              : "Times-Roman";
    return std::string("Helvetica") + (Bold && Italic ? "-BoldOblique"
                                       : Bold         ? "-Bold"
                                       : Italic       ? "-Oblique"
                                                      : "");
}

// Glyph widths of a standard font in Windows-1252, read once per process
// (the metric files do not change while it runs).
const std::array<int, 256>& StandardWidths(const std::string& Name) {
    static std::mutex Lock;
    static std::map<std::string, std::array<int, 256>> Cache;
    std::lock_guard<std::mutex> Guard(Lock);
    auto It = Cache.find(Name);
    if (It == Cache.end()) {
        std::array<int, 256> W{};
        try {
            W = PdfStandardFont(Name, PdfLoadEncoding("host", ""), PdfUrwFolder).Widths;
        } catch (const KvError&) {
        }
        for (int& Width : W)
            if (Width <= 0)
                Width = 600;
        It = Cache.emplace(Name, W).first;
    }
    return It->second;
}

} // namespace

void TPclRender::SelectFont() {
    TState& St = *S;
    const TFontSpec& F = St.UseSecondary ? St.Secondary : St.Primary;
    const std::string Name = FontName(F);
    St.Fixed = Name.rfind("Courier", 0) == 0;
    St.FontSize = St.Fixed ? 120.0 / std::max(F.Pitch, 0.1) : F.Height;
    St.FontSize = std::clamp(St.FontSize, 0.25, 1000.0);
    St.Widths = &StandardWidths(Name);
    St.Font = FDoc.FindFont(Name, "host", false);
    St.Hmi = St.Fixed ? 72.0 / std::max(F.Pitch, 0.1) : St.FontSize * 0.5;
    St.HmiSet = false;
    ApplyForced(St, FOptions);
    St.Map = F.SymbolSet == "8U" ? Roman8ToAnsi : F.SymbolSet == "10U" ? Pc8ToAnsi : nullptr;
}

double TPclRender::NaturalWidth(unsigned char C) const {
    return (*S->Widths)[C] * S->FontSize / 1000;
}

double TPclRender::Advance(unsigned char C) const {
    if (S->Fixed || S->HmiSet)
        return S->Hmi;
    return NaturalWidth(C);
}

unsigned char TPclRender::Translate(int C) const {
    if (C == 127)
        return 0;
    return S->Map ? S->Map[C] : static_cast<unsigned char>(C);
}

void TPclRender::Character(int C) {
    TState& St = *S;
    if (St.InRaster)
        EndRaster();
    const unsigned char B = Translate(C);
    if (B == 0)
        return;
    const double Step = Advance(B);
    if (!St.Run.empty() && (St.RunY != St.Y || std::fabs(St.RunEnd - St.X) > 0.01 || St.RunFont != St.Font ||
                            St.RunSize != St.FontSize || St.RunUnderline != St.Underline))
        FlushRun();
    if (St.Run.empty()) {
        St.RunX = St.X;
        St.RunY = St.Y;
        St.RunFont = St.Font;
        St.RunSize = St.FontSize;
        St.RunUnderline = St.Underline;
    }
    St.Run.push_back(static_cast<char>(B));
    St.X = std::min(St.X + Step, 1e6);
    St.RunEnd = St.X;
    St.Marks = true;
    // A motion other than the glyph's own width: each character stands where
    // the data puts it.
    if (std::fabs(Step - NaturalWidth(B)) > 0.01)
        FlushRun();
}

void TPclRender::FlushRun() {
    TState& St = *S;
    if (St.Run.empty())
        return;
    if (FDraw) {
        EnsurePage();
        FDoc.SetFont(St.RunFont, St.RunSize);
        FDoc.SetTextPos(PdfX(St.RunX), PdfY(St.RunY));
        FDoc.Show(St.Run);
        if (St.RunUnderline && St.RunEnd > St.RunX)
            FDoc.FillRect(PdfX(St.RunX), PdfY(St.RunY) - St.RunSize * 0.15, St.RunEnd - St.RunX,
                          std::max(0.5, St.RunSize * 0.05), 0);
    }
    St.Run.clear();
}

double TPclRender::PdfX(double X) const {
    return S->OffsetX + S->RegisterX + X;
}
double TPclRender::PdfY(double Y) const {
    return S->PageH - S->RegisterY - Y;
}

void TPclRender::EnsurePage() {
    if (!FDoc.InPage())
        FDoc.BeginPage(S->PageW, S->PageH);
}

void TPclRender::EjectPage(bool Always) {
    TState& St = *S;
    if (St.InOverlay)
        return;
    FlushRun();
    if (St.InRaster)
        EndRaster();
    if (!St.Marks && !Always)
        return;
    if (St.OverlayId >= 0 && FDraw) {
        // The overlay macro draws the form under every page printed.
        const double X = St.X, Y = St.Y;
        St.InOverlay = true;
        RunMacro(St.OverlayId);
        FlushRun();
        if (St.InRaster)
            EndRaster();
        St.InOverlay = false;
        St.X = X;
        St.Y = Y;
    }
    if (FDraw) {
        EnsurePage();
        FDoc.EndPage();
        ++FPageCount;
        if (FOnPage)
            FOnPage(FPageCount);
    }
    St.Marks = false;
    St.X = St.LeftMargin;
    St.Y = St.TopMargin + 0.75 * St.Vmi;
}

void TPclRender::ResetPage() {
    TState& St = *S;
    const bool Landscape = St.Orientation == 1 || St.Orientation == 3;
    St.PageW = Landscape ? St.PaperH : St.PaperW;
    St.PageH = Landscape ? St.PaperW : St.PaperH;
    St.OffsetX = Landscape ? 14.4 : 18;
    St.TopMargin = 36;
    St.LeftMargin = 0;
    St.X = 0;
    St.Y = St.TopMargin + 0.75 * St.Vmi;
}

void TPclRender::Reset() {
    TState& St = *S;
    FlushRun();
    St.Primary = TFontSpec();
    St.Secondary = TFontSpec();
    St.UseSecondary = false;
    St.PaperW = 612;
    St.PaperH = 792;
    St.Orientation = 0;
    St.Unit = 72.0 / 300;
    St.RegisterX = St.RegisterY = 0;
    St.Vmi = 12;
    St.LineTermination = FOptions.LineTermination;
    St.Underline = false;
    St.Stack.clear();
    St.RectW = St.RectH = St.Grey = 0;
    St.RasterRes = 75;
    St.RasterWidth = 0;
    St.Compression = 0;
    St.OverlayId = -1;
    SelectFont();
    ResetPage();
}

void TPclRender::Rectangle(int Fill) {
    TState& St = *S;
    if (!(St.RectW > 0) || !(St.RectH > 0) || Fill < 0 || Fill > 3)
        return;
    FlushRun();
    const double Grey = Fill == 0   ? 0
                        : Fill == 1 ? 1
                        : Fill == 2 ? 1 - std::clamp(St.Grey, 0.0, 100.0) / 100
                                    : 0.5;
    St.Marks = true;
    if (!FDraw)
        return;
    EnsurePage();
    const double W = std::min(St.RectW, St.PageW * 2), H = std::min(St.RectH, St.PageH * 2);
    FDoc.FillRect(PdfX(St.X), PdfY(St.Y) - H, W, H, Grey);
}

void TPclRender::StartRaster(int Mode) {
    TState& St = *S;
    if (St.InRaster)
        return;
    FlushRun();
    St.InRaster = true;
    St.RasterX = Mode == 1 ? St.X : 0;
    St.RasterY = St.Y;
    St.Rows.clear();
    St.Seed.clear();
}

namespace {

// One row of raster data in compression method 1 to 3 (0: as it is), at
// most Limit bytes long; Seed is the row before (method 3 changes it).
bool DecodeRow(int Method, const std::string& In, const std::string& Seed, size_t Limit, std::string& Out) {
    Out.clear();
    const size_t N = In.size();
    auto U = [&](size_t I) { return static_cast<unsigned char>(In[I]); };
    switch (Method) {
    case 0:
        Out = In.substr(0, Limit);
        return true;
    case 1:
        for (size_t I = 0; I + 1 < N && Out.size() < Limit; I += 2)
            Out.append(std::min<size_t>(U(I) + 1u, Limit - Out.size()), In[I + 1]);
        return true;
    case 2:
        for (size_t I = 0; I < N && Out.size() < Limit;) {
            const int C = static_cast<signed char>(In[I++]);
            if (C >= 0) {
                const size_t Count = std::min<size_t>(size_t(C) + 1, N - I);
                Out.append(In, I, std::min(Count, Limit - Out.size()));
                I += Count;
            } else if (C != -128 && I < N) {
                Out.append(std::min<size_t>(size_t(1 - C), Limit - Out.size()), In[I++]);
            }
        }
        return true;
    case 3: {
        Out = Seed;
        size_t Pos = 0;
        for (size_t I = 0; I < N;) {
            const unsigned Command = U(I++);
            const size_t Count = (Command >> 5) + 1;
            size_t Offset = Command & 31;
            if (Offset == 31)
                while (I < N) {
                    const unsigned More = U(I++);
                    Offset += More;
                    if (More != 255)
                        break;
                }
            Pos += Offset;
            for (size_t K = 0; K < Count && I < N; ++K, ++Pos) {
                if (Pos >= Limit) {
                    ++I;
                    continue;
                }
                if (Out.size() <= Pos)
                    Out.resize(Pos + 1, '\0');
                Out[Pos] = In[I++];
            }
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void TPclRender::RasterRow(TPclSource& Source, int64_t Count) {
    TState& St = *S;
    if (!St.InRaster)
        StartRaster(0);
    std::string In;
    for (int64_t I = 0; I < Count; ++I) {
        const int C = Source.ReadByte();
        if (C < 0)
            break;
        if (In.size() < size_t(PclRasterMaxBytes) * 2)
            In.push_back(static_cast<char>(C));
    }
    const size_t Limit = St.RasterWidth > 0 ? size_t((St.RasterWidth + 7) / 8) : size_t(PclRasterMaxBytes);
    std::string Row;
    if (!DecodeRow(St.Compression, In, St.Seed, Limit, Row)) {
        Note("Raster compression method " + std::to_string(St.Compression) + " is not drawn.");
        Row.clear();
    }
    PushRow(St, std::move(Row));
    if (St.Rows.size() >= size_t(PclRasterMaxRows))
        FlushRaster();
}

void TPclRender::EndRaster() {
    TState& St = *S;
    FlushRaster();
    St.InRaster = false;
    St.X = St.RasterX;
}

void TPclRender::FlushRaster() {
    TState& St = *S;
    const double Scale = 72.0 / St.RasterRes;
    const double Top = St.RasterY;
    St.RasterY = Top + double(St.Rows.size()) * Scale;
    // Blank rows at the top and the bottom are left out of the picture.
    size_t First = 0, Last = St.Rows.size();
    auto Blank = [](const std::string& R) { return R.find_first_not_of('\0') == std::string::npos; };
    while (First < Last && Blank(St.Rows[First]))
        ++First;
    while (Last > First && Blank(St.Rows[Last - 1]))
        --Last;
    if (First == Last || !FDraw) {
        St.Rows.clear();
        return;
    }
    size_t Bytes = 0;
    for (size_t I = First; I < Last; ++I)
        Bytes = std::max(Bytes, St.Rows[I].size());
    int Width = int(Bytes * 8);
    if (St.RasterWidth > 0) {
        Width = int(St.RasterWidth);
        Bytes = size_t((Width + 7) / 8);
    }
    const int Height = int(Last - First);
    std::string Bits(Bytes * size_t(Height), '\0');
    for (size_t I = First; I < Last; ++I)
        Bits.replace((I - First) * Bytes, std::min(Bytes, St.Rows[I].size()), St.Rows[I], 0,
                     std::min(Bytes, St.Rows[I].size()));
    if (Width % 8) {
        // Bits beyond the picture's width are not part of it.
        const unsigned char Keep = static_cast<unsigned char>(0xFF << (8 - Width % 8));
        for (int R = 0; R < Height; ++R)
            Bits[size_t(R) * Bytes + Bytes - 1] =
                static_cast<char>(Bits[size_t(R) * Bytes + Bytes - 1] & Keep);
    }
    St.Rows.clear();
    St.Marks = true;
    EnsurePage();
    const int Image = FDoc.AddImageMask(Width, Height, Bits);
    FDoc.PlaceImage(Image, PdfX(St.RasterX), PdfY(Top + double(Last) * Scale), Scale);
}

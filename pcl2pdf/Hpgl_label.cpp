// HP-GL/2 of THpglPlotter: labels (LB) in the standard PDF fonts.

#include "pcl2pdf/Hpgl.h"

#include <algorithm>
#include <cmath>

#include "pcl2pdf/Hpgl_p.h"
#include "pcl2pdf/PclPaint.h"
#include "pcl2pdf/PclSymbolSets.h"
#include "pcl2pdf/PclText.h"

namespace {

constexpr double PluPerCm = 400;
// Cap height of the standard fonts, in their size.
constexpr double CapShare = 0.72;
// A superior mark's share of the font's size.
constexpr double SuperiorScale = 0.6;
// The fixed-pitch standard font advances 0.6 of its size.
constexpr double CourierAdvance = 0.6;

// One character of a label, in label space (points, u along the label, v up).
struct TLabelGlyph {
    double U = 0, V = 0;
    size_t Line = 0;
    bool Alternate = false;
    char Ansi = 0;
    char32_t Other = 0;
    double Width = 0; // its natural width
    double Top = 0;   // its font's cap height
    double Scale = 1; // its size in the font's (below 1 for a superior mark)
};

} // namespace

// How the characters of one font are laid out.
struct THpglPlotter::TState::TLabelMetrics {
    TPclFace Face;
    const TPclSymbolSet* Set = nullptr;
    double Size = 11.5; // points
    double ScaleX = 1;  // horizontal scale of the glyphs
    double Advance = 0; // fixed advance in points, 0 when proportional
    double Line = 15;   // line feed in points
    double Cell = 7;    // a character cell's width in points (for LO 11-19)
};

// A label while it is made: laid out from the pen in label space, placed
// by its origin, then drawn.
struct THpglPlotter::TState::TLabel {
    bool MovesOnly = false;
    bool Drawing = false;
    double Ppp = 1; // points per plotter unit
    TLabelMetrics Std, Alt;
    TLabelMetrics& Metrics(bool Alternate) { return Alternate ? Alt : Std; }

    // Laid out (LayOutLabel).
    bool Vertical = false;
    std::vector<TLabelGlyph> Glyphs;
    // Each line's extent along the path (u for a horizontal path, v for a
    // vertical one) and the extent of the whole label.
    std::vector<std::pair<double, double>> LineSpan{{0, 0}};
    double U = 0, V = 0; // behind the last character
    bool EndsAlternate = false;

    // Placed (PlaceLabel): each line's shift along u, the shift along v.
    int Origin = 1, Column = 0;
    std::vector<double> Shift;
    double Dv = 0;
    // Label space on the page: the unit along the label, in plotter axes.
    double Ux = 1, Uy = 0;
};

void THpglPlotter::TState::Label(std::string_view Text, bool MovesOnly) {
    if (Text.empty())
        return;
    TLabel L;
    L.MovesOnly = MovesOnly;
    L.Ppp = PointsPerPlu();
    L.Drawing = Host.Drawing() && !MovesOnly;
    L.Std = LabelMetrics(Standard, L.Drawing);
    L.Alt = LabelMetrics(Alternate, L.Drawing);
    LayOutLabel(L, Text);
    UseAlternate = L.EndsAlternate;
    PlaceLabel(L);
    if (L.Drawing && !L.Glyphs.empty() && LabelInFrame(L))
        DrawLabel(L);

    // The pen ends behind the label for origins at its left, else where it was.
    const bool LeftOrigin = L.Column == 0 || L.Origin == 21 || L.Vertical;
    if (LeftOrigin || MovesOnly) {
        double Px, Py;
        LabelToPlu(L, L.Shift.back() + L.U, L.Dv + L.V, Px, Py);
        PenX = Px;
        PenY = Py;
    }
}

THpglPlotter::TState::TLabelMetrics THpglPlotter::TState::LabelMetrics(const THpglFont& F,
                                                                       bool Drawing) const {
    const double Ppp = PointsPerPlu();
    TLabelMetrics M;
    const bool Fixed = F.Spacing == 0;
    const std::string Name = PclStandardFontName(Fixed ? 0 : 1, F.Typeface, F.Weight, F.Posture);
    if (Drawing) {
        M.Face = Host.TextFonts().Face(Name);
    } else {
        M.Face.Widths = &PclStandardWidths(Name);
        M.Face.Fixed = Fixed;
    }
    M.Set = &PclSymbolSet(F.SymbolSet);
    if (SizeSet) {
        // SI gives the width and cap height of a character in cm, SR in
        // percent of the P1-P2 distance; a character cell is half again
        // as wide and twice as high.
        const double W = SizeRelative ? SizeW / 100 * std::fabs(P2x - P1x) : SizeW * PluPerCm;
        const double H = SizeRelative ? SizeH / 100 * std::fabs(P2y - P1y) : SizeH * PluPerCm;
        M.Size = std::max(0.1, std::fabs(H) * Ppp / CapShare);
        M.ScaleX = std::fabs(W) * Ppp / (CourierAdvance * M.Size);
        M.Advance = Fixed ? 1.5 * std::fabs(W) * Ppp : 0;
        M.Line = 2 * std::fabs(H) * Ppp;
    } else {
        M.Size = F.Height;
        M.Advance = Fixed ? 72 / F.Pitch : 0;
        M.ScaleX = Fixed ? M.Advance / (CourierAdvance * M.Size) : 1;
        M.Line = 1.33 * F.Height;
    }
    M.Cell = M.Advance > 0 ? M.Advance : 0.6 * M.Size * M.ScaleX;
    M.Line *= 1 + ExtraLine;
    return M;
}

// Lays the characters out along the path of DV: right, down, left or up
// from the pen, lines following one another a quarter turn clockwise of
// the path (the other way when DV reverses them).
void THpglPlotter::TState::LayOutLabel(TLabel& L, std::string_view Text) const {
    TPclTextFonts& Fonts = Host.TextFonts();
    const bool Vertical = L.Vertical = Path == 1 || Path == 3;
    const double PathSign = Path == 0 || Path == 3 ? 1 : -1;
    const double LineSign = LinesReversed ? -1 : 1;
    bool UseAlt = UseAlternate;
    double& U = L.U;
    double& V = L.V;
    double LastAdvance = L.Std.Cell;
    // A line feed moves across the path; the carriage return goes back to
    // the start of the line along it.
    auto LineFeed = [&](const TLabelMetrics& M) {
        if (Vertical)
            U += (Path == 1 ? -1 : 1) * LineSign * M.Cell * 1.5;
        else
            V -= (Path == 0 ? 1 : -1) * LineSign * M.Line;
    };
    for (const char Byte : Text) {
        const auto C = static_cast<unsigned char>(Byte);
        TLabelMetrics& M = L.Metrics(UseAlt);
        const bool Control = C < 0x20 && (!TransparentData || L.MovesOnly);
        if (Control) {
            switch (C) {
            case '\r': (Vertical ? V : U) = 0; break;
            case '\n': {
                LineFeed(M);
                const double Along = Vertical ? V : U;
                L.LineSpan.emplace_back(Along, Along);
                break;
            }
            case '\b': (Vertical ? V : U) -= PathSign * LastAdvance; break;
            case 14: UseAlt = true; break;
            case 15: UseAlt = false; break;
            default: break;
            }
            continue;
        }
        const unsigned char A = M.Set->Ansi[C];
        const char32_t Other = A ? 0 : M.Set->Unicode[C];
        if (!A && !Other)
            continue;
        // A superior mark is small and raised to the cap height.
        const double Scale = M.Set->HasSuperior && M.Set->Superior[C] ? SuperiorScale : 1;
        double Natural;
        if (A)
            Natural = (*M.Face.Widths)[A] / 1000.0 * M.Size * M.ScaleX * Scale;
        else
            Natural =
                (L.Drawing ? Fonts.OtherWidth(M.Face, Other) : 600) / 1000.0 * M.Size * M.ScaleX * Scale;
        // Along a vertical path a character takes its cell's height.
        const double Step = (Vertical ? M.Line : M.Advance > 0 ? M.Advance : Natural) * (1 + ExtraSpace);
        double& Along = Vertical ? V : U;
        // Leftward and downward, each character stands before the position.
        if (PathSign < 0)
            Along -= Step;
        if (!L.MovesOnly) {
            TLabelGlyph G{U, V, L.LineSpan.size() - 1, UseAlt, static_cast<char>(A), Other};
            G.Width = Natural;
            G.Top = M.Size * CapShare;
            G.Scale = Scale;
            L.Glyphs.push_back(G);
        }
        auto& Span = L.LineSpan.back();
        Span.first = std::min(Span.first, Along);
        Span.second = std::max(Span.second, Along + Step);
        if (PathSign > 0)
            Along += Step;
        LastAdvance = Step;
    }
    L.EndsAlternate = UseAlt;
}

// The label's origin (LO) places it against the pen: along a horizontal
// path each line keeps its place across (left, centred or right) and the
// first line's height sets the row; along a vertical path the whole
// label's box is placed. Then the direction of DI/DR gives label space.
void THpglPlotter::TState::PlaceLabel(TLabel& L) const {
    const TLabelMetrics& First = UseAlternate ? L.Alt : L.Std;
    const double Top = First.Size * CapShare;
    const int O = L.Origin = Origin >= 11 && Origin <= 19 ? Origin - 10 : Origin;
    const int Column = L.Column = O == 21 ? 0 : (O - 1) / 3, Row = O == 21 ? 0 : (O - 1) % 3;
    const bool Offset = Origin >= 11 && Origin <= 19;
    std::vector<double>& Shift = L.Shift;
    Shift.resize(L.LineSpan.size());
    double& Dv = L.Dv;
    if (!L.Vertical) {
        for (size_t I = 0; I < L.LineSpan.size(); ++I) {
            const auto [Lo, Hi] = L.LineSpan[I];
            Shift[I] = Column == 0 ? -Lo : Column == 1 ? -(Lo + Hi) / 2 : -Hi;
            if (Offset)
                Shift[I] += Column == 0 ? First.Cell / 2 : Column == 2 ? -First.Cell / 2 : 0;
        }
        Dv = Row == 0 ? 0 : Row == 1 ? -Top / 2 : -Top;
        if (Offset)
            Dv += Row == 0 ? Top / 2 : Row == 2 ? -Top / 2 : 0;
    } else {
        double U0 = 1e18, U1 = -1e18, V0 = 1e18, V1 = -1e18;
        for (const TLabelGlyph& G : L.Glyphs) {
            U0 = std::min(U0, G.U), U1 = std::max(U1, G.U + G.Width);
            V0 = std::min(V0, G.V), V1 = std::max(V1, G.V + G.Top);
        }
        if (L.Glyphs.empty())
            U0 = U1 = V0 = V1 = 0;
        double Du = Column == 0 ? -U0 : Column == 1 ? -(U0 + U1) / 2 : -U1;
        if (Offset)
            Du += Column == 0 ? First.Cell / 2 : Column == 2 ? -First.Cell / 2 : 0;
        std::fill(Shift.begin(), Shift.end(), Du);
        Dv = Row == 0 ? -V0 : Row == 1 ? -(V0 + V1) / 2 : -V1;
        if (Offset)
            Dv += Row == 0 ? Top / 2 : Row == 2 ? -Top / 2 : 0;
    }

    // Label space on the page: the direction of DI/DR in plotter axes.
    double Run = RunX, Rise = RunY;
    if (DirectionRelative) {
        Run = RunX / 100 * (P2x - P1x);
        Rise = RunY / 100 * (P2y - P1y);
    }
    const double Norm = std::hypot(Run, Rise);
    L.Ux = Norm > 0 ? Run / Norm : 1;
    L.Uy = Norm > 0 ? Rise / Norm : 0;
}

void THpglPlotter::TState::LabelToPlu(const TLabel& L, double Lu, double Lv, double& Px, double& Py) const {
    Px = PenX + (Lu * L.Ux - Lv * L.Uy) / L.Ppp;
    Py = PenY + (Lu * L.Uy + Lv * L.Ux) / L.Ppp;
}

// The label's box on the page: a label wholly outside the frame is not drawn.
bool THpglPlotter::TState::LabelInFrame(const TLabel& L) const {
    double X0 = 1e18, Y0 = 1e18, X1 = -1e18, Y1 = -1e18;
    for (const TLabelGlyph& G : L.Glyphs)
        for (const double Cu : {G.U + L.Shift[G.Line], G.U + L.Shift[G.Line] + G.Width})
            for (const double Cv : {L.Dv + G.V - G.Top / 2, L.Dv + G.V + G.Top}) {
                double Px, Py;
                LabelToPlu(L, Cu, Cv, Px, Py);
                PluToPdf(Px, Py, Px, Py);
                X0 = std::min(X0, Px), X1 = std::max(X1, Px);
                Y0 = std::min(Y0, Py), Y1 = std::max(Y1, Py);
            }
    return InFrame(X0, Y0, X1, Y1);
}

void THpglPlotter::TState::DrawLabel(TLabel& L) {
    TPclTextFonts& Fonts = Host.TextFonts();
    const double Dv = L.Dv;
    Host.Mark();
    TPdfDoc& D = Host.Doc();
    double Ox, Oy, Ex, Ey, Nx, Ny;
    LabelToPlu(L, 0, Dv, Ox, Oy);
    double Px, Py;
    LabelToPlu(L, 1, Dv, Px, Py);
    PluToPdf(Ox, Oy, Ox, Oy);
    PluToPdf(Px, Py, Ex, Ey);
    LabelToPlu(L, 0, Dv + 1, Px, Py);
    PluToPdf(Px, Py, Nx, Ny);
    // Character fill: CF 0 the pen's colour, 2 and 3 the fill type,
    // 1 and 3 edged with the edge pen.
    double Black = 1;
    if ((CharFill == 2 || CharFill == 3) && Fill.Type == 10)
        Black = PclShadingPercent(Fill.Level) / 100;
    else if ((CharFill == 2 || CharFill == 3) && (Fill.Type == 11 || Fill.Type == 22))
        Black = Fill.Level;
    const bool Filled = CharFill != 1;
    const bool Edged = CharFill == 1 || CharFill == 3;
    for (int Pass = 0; Pass < 2; ++Pass) {
        if ((Pass == 0 && !Filled) || (Pass == 1 && !Edged))
            continue;
        const TPdfPaint Paint =
            Pass == 0 ? PenPaint(Pen, Black, false) : PenPaint(CharEdgePen > 0 ? CharEdgePen : Pen, 1, false);
        D.BeginPaint(Paint);
        ClipToFrame();
        D.Concat(Ex - Ox, Ey - Oy, Nx - Ox, Ny - Oy, Ox, Oy);
        if (Pass == 1) {
            TPdfLineStyle Edge;
            Edge.Width = 0.3;
            D.SetLineStyle(Edge);
            D.SetTextRendering(1);
        }
        // Each character stands where the label's layout puts it.
        for (const TLabelGlyph& G : L.Glyphs) {
            TLabelMetrics& M = L.Metrics(G.Alternate);
            D.Save();
            D.Concat(M.ScaleX, 0, Slant, 1, G.U + L.Shift[G.Line], G.V + G.Top * (1 - G.Scale));
            D.SetTextPos(0, 0);
            Fonts.Show(M.Face, M.Size * G.Scale, std::string_view(&G.Ansi, 1),
                       G.Ansi ? std::u32string_view() : std::u32string_view(&G.Other, 1));
            D.Restore();
        }
        if (Pass == 1)
            D.SetTextRendering(0);
        D.EndPaint();
    }
}

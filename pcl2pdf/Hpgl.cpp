// HP-GL/2 of THpglPlotter: the plotter's state, scaling and pen moves.

#include "pcl2pdf/Hpgl.h"

#include <algorithm>
#include <cmath>

#include "pcl2pdf/Hpgl_p.h"

THpglPlotter::THpglPlotter(THpglHost& Host) : FHost(Host), S(std::make_unique<TState>(Host)) {
    S->Defaults();
}

THpglPlotter::~THpglPlotter() = default;

void THpglPlotter::SetFrame(const THpglFrame& Frame) {
    S->FlushLine();
    S->Frame = Frame;
    S->Kx = Frame.PlotWidth > 0 ? Frame.Width / Frame.PlotWidth * 72.0 / 1016 : 72.0 / 1016;
    S->Ky = Frame.PlotHeight > 0 ? Frame.Height / Frame.PlotHeight * 72.0 / 1016 : 72.0 / 1016;
    S->DefaultScaling();
    S->Window = false;
}

void THpglPlotter::Reset() {
    S->FlushLine();
    S->Defaults();
}

void THpglPlotter::Flush() {
    S->FlushLine();
    S->FlushXor();
}

void THpglPlotter::SetPenPosition(double X, double Y) {
    // From the logical page back into plotter units.
    const TState& St = *S;
    const double Fx = X - St.Frame.X, Fy = St.Frame.Y + St.Frame.Height - Y;
    const double W = St.Frame.Width, H = St.Frame.Height;
    switch (St.Rotation) {
    case 90: S->PenX = Fy / St.Ky, S->PenY = (W - Fx) / St.Kx; break;
    case 180: S->PenX = (W - Fx) / St.Kx, S->PenY = (H - Fy) / St.Ky; break;
    case 270: S->PenX = (H - Fy) / St.Ky, S->PenY = Fx / St.Kx; break;
    default: S->PenX = Fx / St.Kx, S->PenY = Fy / St.Ky; break;
    }
}

void THpglPlotter::PenPosition(double& X, double& Y) const {
    double Px, Py;
    S->PluToPdf(S->PenX, S->PenY, Px, Py);
    // PDF back to the logical page: the host maps X by an offset, Y by a flip.
    X = Px - FHost.PdfX(0);
    Y = FHost.PdfY(0) - Py;
}

void THpglPlotter::TState::Note(const std::string& Text) {
    if (Noted.emplace(Text, true).second)
        Host.Note(Text);
}

void THpglPlotter::TState::Defaults() {
    Rotation = 0;
    Scaled = false;
    Window = false;
    PenX = PenY = 0;
    PenDown = false;
    Absolute = true;
    Pen = 1;
    PenColors.clear();
    ColorMin = 0;
    ColorMax = 255;
    PenWidths.clear();
    WidthRelative = false;
    LineSolid = true;
    LineType = 0;
    PatternLength = 4;
    PatternAbsolute = false;
    UserLines.clear();
    Cap = Join = 1;
    Miter = 5;
    Screened = false;
    Fill = THpglFill();
    RasterFills.clear();
    Transparent = true;
    Chord = 5;
    AnchorPx = AnchorPy = 0;
    PolygonMode = false;
    Polygon.clear();
    Line.clear();
    Rop = 252;
    Standard = Alternate = THpglFont();
    UseAlternate = false;
    SizeSet = false;
    RunX = 1;
    RunY = 0;
    DirectionRelative = false;
    Path = 0;
    LinesReversed = false;
    Slant = 0;
    ExtraSpace = ExtraLine = 0;
    Origin = 1;
    Terminator = 3;
    TerminatorPrinted = false;
    TransparentData = false;
    CarriageX = CarriageY = 0;
    CharFill = 0;
    CharEdgePen = 0;
    DefaultScaling();
}

void THpglPlotter::TState::DefaultScaling() {
    // P1 at the lower left of the frame, P2 at the upper right, in the
    // plotter's rotated axes.
    const double W = Frame.Width / Kx, H = Frame.Height / Ky;
    const bool Turned = Rotation == 90 || Rotation == 270;
    P1x = P1y = 0;
    P2x = Turned ? Frame.Height / Ky : W;
    P2y = Turned ? Frame.Width / Kx : H;
    UpdateScale();
}

void THpglPlotter::TState::UpdateScale() {
    Ax = Ay = 1;
    Bx = By = 0;
    if (!Scaled)
        return;
    const double Dx = Sc[1] - Sc[0], Dy = Sc[3] - Sc[2];
    switch (ScaleType) {
    case 2: // point factor: Sc = {x origin, x factor, y origin, y factor}
        Ax = Sc[1];
        Ay = Sc[3];
        Bx = P1x - Sc[0] * Ax;
        By = P1y - Sc[2] * Ay;
        return;
    case 1: { // isotropic: one scale, the spare room shared as asked
        if (Dx == 0 || Dy == 0)
            return;
        const double Fx = (P2x - P1x) / Dx, Fy = (P2y - P1y) / Dy;
        const double F = std::min(std::fabs(Fx), std::fabs(Fy));
        Ax = Fx < 0 ? -F : F;
        Ay = Fy < 0 ? -F : F;
        const double SpareX = (P2x - P1x) - Dx * Ax, SpareY = (P2y - P1y) - Dy * Ay;
        Bx = P1x - Sc[0] * Ax + SpareX * ScLeft / 100;
        By = P1y - Sc[2] * Ay + SpareY * ScBottom / 100;
        return;
    }
    default:
        if (Dx == 0 || Dy == 0)
            return;
        Ax = (P2x - P1x) / Dx;
        Ay = (P2y - P1y) / Dy;
        Bx = P1x - Sc[0] * Ax;
        By = P1y - Sc[2] * Ay;
        return;
    }
}

void THpglPlotter::TState::UserToPlu(double Ux, double Uy, double& Px, double& Py) const {
    Px = Ux * Ax + Bx;
    Py = Uy * Ay + By;
}

double THpglPlotter::TState::Diagonal() const { return std::hypot(P2x - P1x, P2y - P1y); }

// Pen moves to the points of PU, PD, PA and PR (user units).
void THpglPlotter::TState::Moves(const std::vector<double>& P) {
    for (size_t I = 0; I + 1 < P.size(); I += 2) {
        double Px, Py;
        if (Absolute) {
            UserToPlu(P[I], P[I + 1], Px, Py);
        } else {
            Px = PenX + UnitsX(P[I]);
            Py = PenY + UnitsY(P[I + 1]);
        }
        MoveOrDraw(Px, Py);
    }
}

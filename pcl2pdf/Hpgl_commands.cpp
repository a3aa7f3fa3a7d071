// HP-GL/2 of THpglPlotter: reading the commands and what each one does.
//
// Run reads a mnemonic and looks it up in Commands below: a command that
// reads its own bytes (a label, an encoded polyline) gets the data, any
// other gets the numbers read for it. To add a command, write its method
// (declared in Hpgl_p.h beside the others) and put its mnemonic into the
// table at its place in alphabetical order; a mnemonic the table does not
// hold is reported to the host as not drawn.

#include "pcl2pdf/Hpgl.h"

#include <algorithm>
#include <cmath>

#include "pcl2pdf/Hpgl_p.h"

namespace {

using TState = THpglPlotter::TState;

constexpr int Esc = 27;
// Parameters kept of one command (RF patterns are the longest).
constexpr size_t ParameterLimit = 70000;
// Label text kept of one LB.
constexpr size_t LabelLimit = 4096;

constexpr int Mnemonic(char A, char B) { return (A << 8) | B; }

bool IsLetter(int C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
int Upper(int C) { return C >= 'a' && C <= 'z' ? C - 32 : C; }

// Parameter I of a command, or Default where it gives fewer.
double At(const std::vector<double>& P, size_t I, double Default) { return I < P.size() ? P[I] : Default; }
int Int(const std::vector<double>& P, size_t I, int Default) {
    return int(std::clamp(At(P, I, Default), -1e6, 1e6));
}

// Reads the numeric parameters of a command: numbers separated by commas
// or blanks, up to the terminator ";" or the next command's letter.
class TParameters {
public:
    explicit TParameters(TPclTokenizer& Source) : FSource(Source) {}

    void Read(std::vector<double>& Out) {
        Out.clear();
        for (;;) {
            int C = FSource.ReadByte();
            while (C == ' ' || C == ',' || C == '\t' || C == '\r' || C == '\n')
                C = FSource.ReadByte();
            if (C < 0)
                return;
            if (C == ';')
                return;
            if (C == Esc || IsLetter(C)) {
                FSource.Unread();
                return;
            }
            if (!(C == '+' || C == '-' || C == '.' || (C >= '0' && C <= '9')))
                continue; // a stray byte
            double Whole = 0, Fraction = 0, Divisor = 10;
            bool Negative = false, InFraction = false, Digits = false;
            for (;; C = FSource.ReadByte()) {
                if (C == '+' && !Digits && !InFraction) {
                } else if (C == '-' && !Digits && !InFraction) {
                    Negative = !Negative;
                } else if (C == '.' && !InFraction) {
                    InFraction = true;
                } else if (C >= '0' && C <= '9') {
                    Digits = true;
                    if (InFraction) {
                        Fraction += (C - '0') / Divisor;
                        Divisor *= 10;
                    } else {
                        Whole = std::min(Whole * 10 + (C - '0'), PclValueLimit);
                    }
                } else {
                    if (C >= 0)
                        FSource.Unread();
                    break;
                }
            }
            const double V = std::min(Whole + Fraction, PclValueLimit);
            if (Out.size() < ParameterLimit)
                Out.push_back(Negative ? -V : V);
        }
    }

private:
    TPclTokenizer& FSource;
};

// One number of an encoded polyline (PE): base 64 in 8-bit mode, base 32 in
// 7-bit mode, least significant digit first, the last digit marked; the
// lowest bit of the whole is the sign. False at the end of the data or of
// the command.
bool ReadEncoded(TPclTokenizer& Source, bool SevenBit, int FractionBits, double& Out) {
    double Value = 0, Factor = 1;
    for (int Digits = 0; Digits < 12; ++Digits) {
        const int C = Source.ReadByte();
        if (C < 0 || C == ';' || C == Esc) {
            if (C >= 0)
                Source.Unread();
            return false;
        }
        int Digit = -1;
        bool Last = false;
        if (SevenBit) {
            if (C >= 63 && C <= 94)
                Digit = C - 63;
            else if (C >= 95 && C <= 126)
                Digit = C - 95, Last = true;
        } else {
            if (C >= 63 && C <= 126)
                Digit = C - 63;
            else if (C >= 191 && C <= 254)
                Digit = C - 191, Last = true;
        }
        if (Digit < 0) {
            Source.Unread();
            return false;
        }
        Value += Digit * Factor;
        Factor *= SevenBit ? 32 : 64;
        if (Last) {
            const double Magnitude = std::floor(Value / 2);
            Out = (std::fmod(Value, 2) == 1 ? -Magnitude : Magnitude) / std::ldexp(1.0, FractionBits);
            return true;
        }
    }
    return false;
}

using TReads = bool (TState::*)(TPclTokenizer&);
using TTakes = void (TState::*)(const std::vector<double>&);

// One command of the table: either it reads its own bytes, or it takes its
// numbers, or (neither) it has nothing to put on the page.
struct THpglCommand {
    int Mnemonic;
    TReads Reads = nullptr;
    TTakes Takes = nullptr;
    // The pen moves of PD, PA, PR and PE go on with the line being drawn;
    // any other command ends it first.
    bool ContinuesLine = false;
};

constexpr int Key(const char (&Name)[3]) { return Mnemonic(Name[0], Name[1]); }
constexpr THpglCommand Reads(const char (&Name)[3], TReads Method, bool ContinuesLine = false) {
    return {Key(Name), Method, nullptr, ContinuesLine};
}
constexpr THpglCommand Takes(const char (&Name)[3], TTakes Method, bool ContinuesLine = false) {
    return {Key(Name), nullptr, Method, ContinuesLine};
}
// Plot setup, queries and paper handling: nothing on the page.
constexpr THpglCommand Ignores(const char (&Name)[3]) { return {Key(Name)}; }

constexpr bool ContinuesLine = true;

// In alphabetical order of the mnemonics (checked below), for the lookup.
constexpr THpglCommand Commands[] = {
    Takes("AA", &TState::OnArcAbsolute),
    Takes("AC", &TState::OnAnchorCorner),
    Takes("AD", &TState::OnAlternateFont),
    Takes("AR", &TState::OnArcRelative),
    Takes("AT", &TState::OnArcThreePointAbsolute),
    Ignores("BP"),
    Takes("BR", &TState::OnBezierRelative),
    Takes("BZ", &TState::OnBezierAbsolute),
    Takes("CF", &TState::OnCharacterFill),
    Takes("CI", &TState::OnCircle),
    Reads("CO", &TState::OnComment),
    Takes("CP", &TState::OnCharacterPlot),
    Takes("CR", &TState::OnColorRange),
    Ignores("CT"),
    Takes("DF", &TState::OnDefaultValues),
    Takes("DI", &TState::OnAbsoluteDirection),
    Takes("DR", &TState::OnRelativeDirection),
    Reads("DT", &TState::OnTerminator),
    Takes("DV", &TState::OnDirectionVertical),
    Takes("EA", &TState::OnEdgeRectangleAbsolute),
    Ignores("EC"),
    Takes("EP", &TState::OnEdgePolygon),
    Takes("ER", &TState::OnEdgeRectangleRelative),
    Takes("ES", &TState::OnExtraSpace),
    Takes("EW", &TState::OnEdgeWedge),
    Takes("FP", &TState::OnFillPolygon),
    Ignores("FR"),
    Takes("FT", &TState::OnFillType),
    Takes("IN", &TState::OnInitialize),
    Takes("IP", &TState::OnInputP1P2),
    Takes("IR", &TState::OnInputRelative),
    Takes("IW", &TState::OnInputWindow),
    Takes("LA", &TState::OnLineAttributes),
    Reads("LB", &TState::OnLabel),
    Ignores("LM"),
    Takes("LO", &TState::OnLabelOrigin),
    Takes("LT", &TState::OnLineType),
    Takes("MC", &TState::OnMergeControl),
    Ignores("MG"),
    Takes("NP", &TState::OnNumberOfPens),
    Ignores("NR"),
    Ignores("OE"),
    Ignores("OI"),
    Ignores("OP"),
    Ignores("OS"),
    Ignores("OW"),
    Takes("PA", &TState::OnPlotAbsolute, ContinuesLine),
    Takes("PC", &TState::OnPenColor),
    Takes("PD", &TState::OnPenDown, ContinuesLine),
    Reads("PE", &TState::OnEncodedPolyline, ContinuesLine),
    Ignores("PG"),
    Takes("PM", &TState::OnPolygonMode),
    Ignores("PP"),
    Takes("PR", &TState::OnPlotRelative, ContinuesLine),
    Ignores("PS"),
    Takes("PU", &TState::OnPenUp),
    Takes("PW", &TState::OnPenWidth),
    Ignores("QL"),
    Takes("RA", &TState::OnFillRectangleAbsolute),
    Takes("RF", &TState::OnRasterFill),
    Takes("RO", &TState::OnRotate),
    Takes("RR", &TState::OnFillRectangleRelative),
    Takes("RT", &TState::OnArcThreePointRelative),
    Takes("SA", &TState::OnSelectAlternate),
    Ignores("SB"),
    Takes("SC", &TState::OnScale),
    Takes("SD", &TState::OnStandardFont),
    Takes("SI", &TState::OnAbsoluteSize),
    Takes("SL", &TState::OnCharacterSlant),
    Takes("SP", &TState::OnSelectPen),
    Takes("SR", &TState::OnRelativeSize),
    Takes("SS", &TState::OnSelectStandard),
    Takes("SV", &TState::OnScreenedVectors),
    Takes("TD", &TState::OnTransparentData),
    Takes("TR", &TState::OnTransparency),
    Takes("UL", &TState::OnUserLineType),
    Ignores("VS"),
    Takes("WG", &TState::OnFillWedge),
    Takes("WU", &TState::OnWidthUnit),
};

constexpr bool ByMnemonic(const THpglCommand& A, const THpglCommand& B) { return A.Mnemonic < B.Mnemonic; }
static_assert(std::is_sorted(std::begin(Commands), std::end(Commands), ByMnemonic) &&
                  std::adjacent_find(std::begin(Commands), std::end(Commands),
                                     [](const THpglCommand& A, const THpglCommand& B) {
                                         return A.Mnemonic == B.Mnemonic;
                                     }) == std::end(Commands),
              "the HP-GL/2 command table must be in order, each mnemonic once");

const THpglCommand* FindCommand(int M) {
    const auto It = std::lower_bound(std::begin(Commands), std::end(Commands), THpglCommand{M}, ByMnemonic);
    return It != std::end(Commands) && It->Mnemonic == M ? It : nullptr;
}

} // namespace

void THpglPlotter::Run(TPclTokenizer& Source) {
    TState& St = *S;
    TParameters Reader(Source);
    std::vector<double> P;
    for (;;) {
        int A = Source.ReadByte();
        if (A < 0)
            break;
        if (A == Esc) {
            Source.Unread();
            break;
        }
        if (!IsLetter(A))
            continue;
        const int B = Source.ReadByte();
        if (B < 0)
            break;
        if (!IsLetter(B)) {
            Source.Unread();
            continue;
        }
        const int M = Mnemonic(char(Upper(A)), char(Upper(B)));
        const THpglCommand* Command = FindCommand(M);
        if (!Command || !Command->ContinuesLine)
            St.FlushLine();
        if (Command && Command->Reads) {
            if (!(St.*Command->Reads)(Source))
                break;
            continue;
        }
        Reader.Read(P);
        if (!Command)
            St.Note(std::string("HP-GL/2 command ") + char(M >> 8) + char(M & 0xFF) + " is not drawn.");
        else if (Command->Takes)
            (St.*Command->Takes)(P);
    }
    St.FlushLine();
}

// LB: the label runs to its terminator. An ESC inside it is a character,
// unless it starts a PCL command (ESC %) that leaves HP-GL/2 in the middle
// of the label.
bool THpglPlotter::TState::OnLabel(TPclTokenizer& Source) {
    std::string Text;
    for (;;) {
        const int C = Source.ReadByte();
        if (C < 0)
            break;
        if (C == Esc) {
            const int Next = Source.ReadByte();
            if (Next >= 0)
                Source.Unread();
            if (Next == '%') {
                Source.Unread();
                break;
            }
        }
        if (C == static_cast<unsigned char>(Terminator)) {
            if (TerminatorPrinted && Text.size() < LabelLimit)
                Text.push_back(char(C));
            break;
        }
        if (Text.size() < LabelLimit)
            Text.push_back(char(C));
    }
    Label(Text);
    return true;
}

// DT t[,mode]: the terminator is the byte itself.
bool THpglPlotter::TState::OnTerminator(TPclTokenizer& Source) {
    const int T = Source.ReadByte();
    if (T < 0)
        return false;
    if (T == ';') {
        Terminator = 3;
        TerminatorPrinted = false;
        return true;
    }
    if (T == Esc) {
        Source.Unread();
        return false;
    }
    Terminator = char(T);
    std::vector<double> P;
    TParameters(Source).Read(P);
    TerminatorPrinted = !P.empty() && P[0] == 0;
    return true;
}

// PE: encoded polyline, flags, then pairs of encoded numbers.
bool THpglPlotter::TState::OnEncodedPolyline(TPclTokenizer& Source) {
    bool SevenBit = false, IsAbsolute = false, Up = false;
    int Fraction = 0;
    for (;;) {
        const int C = Source.ReadByte();
        if (C < 0 || C == Esc) {
            if (C >= 0)
                Source.Unread();
            break;
        }
        if (C == ';')
            break;
        double X, Y, V;
        switch (C) {
        case ':':
            if (ReadEncoded(Source, SevenBit, 0, V))
                Pen = int(std::clamp(V, 0.0, 255.0));
            continue;
        case '<': Up = true; continue;
        case '>':
            if (ReadEncoded(Source, SevenBit, 0, V))
                Fraction = int(std::clamp(V, 0.0, 26.0));
            continue;
        case '=': IsAbsolute = true; continue;
        case '7': SevenBit = true; continue;
        default: Source.Unread(); break;
        }
        if (!ReadEncoded(Source, SevenBit, Fraction, X) || !ReadEncoded(Source, SevenBit, Fraction, Y))
            break;
        double Px, Py;
        if (IsAbsolute) {
            UserToPlu(X, Y, Px, Py);
        } else {
            Px = PenX + UnitsX(X);
            Py = PenY + UnitsY(Y);
        }
        PenDown = !Up;
        MoveOrDraw(Px, Py);
        IsAbsolute = Up = false;
    }
    return true;
}

// CO: a comment in double quotes.
bool THpglPlotter::TState::OnComment(TPclTokenizer& Source) {
    int C = Source.ReadByte();
    while (C == ' ')
        C = Source.ReadByte();
    if (C == '"')
        while ((C = Source.ReadByte()) >= 0 && C != '"' && C != Esc) {
        }
    if (C == Esc)
        Source.Unread();
    return true;
}

// Scaling and the picture.

void THpglPlotter::TState::OnInitialize(const std::vector<double>&) {
    FlushXor();
    Defaults();
}

void THpglPlotter::TState::OnDefaultValues(const std::vector<double>&) {
    Fill = THpglFill();
    LineSolid = true;
    Scaled = false;
    UpdateScale();
    Standard = Alternate = THpglFont();
    UseAlternate = SizeSet = DirectionRelative = false;
    RunX = 1;
    RunY = 0;
    Path = 0;
    LinesReversed = false;
    Slant = ExtraSpace = ExtraLine = 0;
    Origin = 1;
    Terminator = 3;
    TerminatorPrinted = TransparentData = false;
    Transparent = true;
    PolygonMode = false;
    Polygon.clear();
    Window = false;
}

void THpglPlotter::TState::OnInputP1P2(const std::vector<double>& P) {
    if (P.size() >= 2) {
        const double Dx = P2x - P1x, Dy = P2y - P1y;
        P1x = P[0];
        P1y = P[1];
        P2x = P.size() >= 4 ? P[2] : P1x + Dx;
        P2y = P.size() >= 4 ? P[3] : P1y + Dy;
        UpdateScale();
    } else {
        DefaultScaling();
    }
}

void THpglPlotter::TState::OnInputRelative(const std::vector<double>& P) {
    const bool Turned = Rotation == 90 || Rotation == 270;
    const double W = Turned ? Frame.Height / Ky : Frame.Width / Kx;
    const double H = Turned ? Frame.Width / Kx : Frame.Height / Ky;
    if (P.size() >= 2) {
        const double Dx = P2x - P1x, Dy = P2y - P1y;
        P1x = W * P[0] / 100;
        P1y = H * P[1] / 100;
        P2x = P.size() >= 4 ? W * P[2] / 100 : P1x + Dx;
        P2y = P.size() >= 4 ? H * P[3] / 100 : P1y + Dy;
        UpdateScale();
    } else {
        DefaultScaling();
    }
}

void THpglPlotter::TState::OnScale(const std::vector<double>& P) {
    if (P.size() >= 4) {
        Scaled = true;
        std::copy(P.begin(), P.begin() + 4, Sc);
        ScaleType = Int(P, 4, 0);
        ScLeft = At(P, 5, 50);
        ScBottom = At(P, 6, 50);
    } else {
        Scaled = false;
    }
    UpdateScale();
}

void THpglPlotter::TState::OnInputWindow(const std::vector<double>& P) {
    if (P.size() >= 4) {
        double X1, Y1, X2, Y2;
        UserToPlu(P[0], P[1], X1, Y1);
        UserToPlu(P[2], P[3], X2, Y2);
        Window = true;
        Wx1 = std::min(X1, X2);
        Wy1 = std::min(Y1, Y2);
        Wx2 = std::max(X1, X2);
        Wy2 = std::max(Y1, Y2);
    } else {
        Window = false;
    }
}

void THpglPlotter::TState::OnRotate(const std::vector<double>& P) {
    const int R = ((Int(P, 0, 0) % 360) + 360) % 360;
    Rotation = R == 90 || R == 180 || R == 270 ? R : 0;
    DefaultScaling();
}

// Pen moves.

void THpglPlotter::TState::OnPenUp(const std::vector<double>& P) {
    PenDown = false;
    Moves(P);
}

void THpglPlotter::TState::OnPenDown(const std::vector<double>& P) {
    PenDown = true;
    Moves(P);
}

void THpglPlotter::TState::OnPlotAbsolute(const std::vector<double>& P) {
    Absolute = true;
    Moves(P);
}

void THpglPlotter::TState::OnPlotRelative(const std::vector<double>& P) {
    Absolute = false;
    Moves(P);
}

// Pens and lines.

void THpglPlotter::TState::OnSelectPen(const std::vector<double>& P) {
    Pen = std::clamp(Int(P, 0, 0), 0, 255);
}

void THpglPlotter::TState::OnPenWidth(const std::vector<double>& P) {
    if (P.size() >= 2)
        PenWidths[std::clamp(Int(P, 1, 1), 0, 255)] = std::max(0.0, P[0]);
    else {
        PenWidths.clear();
        if (!P.empty())
            PenWidths[-1] = std::max(0.0, P[0]);
    }
}

void THpglPlotter::TState::OnWidthUnit(const std::vector<double>& P) {
    WidthRelative = Int(P, 0, 0) == 1;
    PenWidths.clear();
}

void THpglPlotter::TState::OnLineType(const std::vector<double>& P) {
    if (P.empty()) {
        LineSolid = true;
        return;
    }
    LineSolid = false;
    LineType = std::clamp(Int(P, 0, 0), -8, 99);
    if (P.size() >= 2 && P[1] > 0)
        PatternLength = P[1];
    PatternAbsolute = Int(P, 2, 0) == 1;
}

void THpglPlotter::TState::OnUserLineType(const std::vector<double>& P) {
    if (!P.empty()) {
        std::vector<double> Gaps(P.begin() + 1, P.begin() + std::min<size_t>(P.size(), 21));
        UserLines[std::clamp(Int(P, 0, 1), 1, 8)] = Gaps;
    } else {
        UserLines.clear();
    }
}

void THpglPlotter::TState::OnLineAttributes(const std::vector<double>& P) {
    if (P.empty()) {
        Cap = Join = 1;
        Miter = 5;
    }
    for (size_t I = 0; I + 1 < P.size(); I += 2) {
        const int Kind = int(P[I]);
        if (Kind == 1)
            Cap = std::clamp(int(P[I + 1]), 1, 4);
        else if (Kind == 2)
            Join = std::clamp(int(P[I + 1]), 1, 6);
        else if (Kind == 3)
            Miter = std::clamp(P[I + 1], 1.0, 32767.0);
    }
}

void THpglPlotter::TState::OnNumberOfPens(const std::vector<double>& P) {
    Pens = std::clamp(Int(P, 0, 8), 2, 256);
}

void THpglPlotter::TState::OnPenColor(const std::vector<double>& P) {
    const int Which = std::clamp(Int(P, 0, 1), 0, 255);
    if (P.size() >= 4) {
        auto Part = [&](double V) {
            return std::clamp((V - ColorMin) / std::max(1e-9, ColorMax - ColorMin), 0.0, 1.0);
        };
        PenColors[Which] = {Part(P[1]), Part(P[2]), Part(P[3])};
    } else if (P.empty()) {
        PenColors.clear();
    } else {
        PenColors.erase(Which);
    }
}

void THpglPlotter::TState::OnColorRange(const std::vector<double>& P) {
    ColorMin = At(P, 0, 0);
    ColorMax = At(P, 1, 255);
}

void THpglPlotter::TState::OnScreenedVectors(const std::vector<double>& P) {
    Screened = Int(P, 0, 0) != 0;
    ScreenLevel = At(P, 1, 0);
}

// Fills and merging.

void THpglPlotter::TState::OnFillType(const std::vector<double>& P) {
    const int Type = Int(P, 0, 1);
    THpglFill F;
    F.Type = Type;
    if (Type == 3 || Type == 4) {
        F.Spacing = std::fabs(UnitsX(At(P, 1, 0)));
        F.Angle = At(P, 2, 0);
    } else if (Type == 10) {
        F.Level = std::clamp(At(P, 1, 0), 0.0, 100.0);
    } else if (Type == 11) {
        const auto It = RasterFills.find(Int(P, 1, 1));
        F.Level = It == RasterFills.end() ? 1 : It->second;
    } else if (Type == 21) {
        F.Hatch = std::clamp(Int(P, 1, 1), 1, 6);
    } else if (Type == 22) {
        F.Level = Host.PatternDensity(Int(P, 1, 0));
        if (F.Level < 0)
            F.Level = 1;
    } else if (Type != 1 && Type != 2) {
        F.Type = 1;
    }
    Fill = F;
}

void THpglPlotter::TState::OnRasterFill(const std::vector<double>& P) {
    if (P.size() >= 3) {
        const size_t W = size_t(std::clamp(P[1], 0.0, 255.0)), H = size_t(std::clamp(P[2], 0.0, 255.0));
        size_t Black = 0;
        for (size_t I = 3; I < 3 + W * H && I < P.size(); ++I)
            Black += P[I] != 0;
        if (W * H > 0 && RasterFills.size() < 1024)
            RasterFills[Int(P, 0, 1)] = double(Black) / double(W * H);
    } else if (P.empty()) {
        RasterFills.clear();
    }
}

void THpglPlotter::TState::OnTransparency(const std::vector<double>& P) { Transparent = Int(P, 0, 1) != 0; }

void THpglPlotter::TState::OnMergeControl(const std::vector<double>& P) {
    Rop = Int(P, 0, 0) != 0 ? std::clamp(Int(P, 1, 252), 0, 255) : 252;
}

void THpglPlotter::TState::OnAnchorCorner(const std::vector<double>& P) {
    // Fill patterns are anchored at this corner (the origin without one).
    if (P.size() >= 2) {
        UserToPlu(P[0], P[1], AnchorPx, AnchorPy);
        AnchorPx = std::isfinite(AnchorPx) ? std::clamp(AnchorPx, -1e8, 1e8) : 0;
        AnchorPy = std::isfinite(AnchorPy) ? std::clamp(AnchorPy, -1e8, 1e8) : 0;
    } else
        AnchorPx = AnchorPy = 0;
}

// Polygons and shapes.

void THpglPlotter::TState::OnPolygonMode(const std::vector<double>& P) {
    const int Mode = Int(P, 0, 0);
    if (Mode == 0) {
        FlushLine();
        PolygonMode = true;
        Polygon.clear();
        Polygon.push_back({THpglSegment::Move, {PenX}, {PenY}});
        PolygonStartX = PenX;
        PolygonStartY = PenY;
    } else if (PolygonMode) {
        // A closed part: the next point starts another.
        if (!Polygon.empty() && Polygon.back().Kind != THpglSegment::Move)
            Polygon.push_back({THpglSegment::Move, {PenX}, {PenY}});
        if (Mode == 2) {
            PolygonMode = false;
            PenX = PolygonStartX;
            PenY = PolygonStartY;
        }
    }
}

void THpglPlotter::TState::OnFillPolygon(const std::vector<double>& P) {
    if (!Polygon.empty())
        Emit(FillShape(Polygon, Int(P, 0, 0) == 0));
}

void THpglPlotter::TState::OnEdgePolygon(const std::vector<double>&) {
    if (!Polygon.empty())
        Emit(StrokeShape(Polygon));
}

void THpglPlotter::TState::OnCircle(const std::vector<double>& P) {
    if (P.empty())
        return;
    const double R = std::fabs(UnitsX(P[0]));
    THpglPath Circle = CirclePath(PenX, PenY, R, At(P, 1, Chord));
    if (PolygonMode)
        Polygon.insert(Polygon.end(), Circle.begin(), Circle.end());
    else
        Emit(StrokeShape(Circle));
}

void THpglPlotter::TState::OnArcAbsolute(const std::vector<double>& P) {
    if (P.size() < 3)
        return;
    double Cx, Cy;
    UserToPlu(P[0], P[1], Cx, Cy);
    ArcFromPen(Cx, Cy, P[2], At(P, 3, Chord));
}

void THpglPlotter::TState::OnArcRelative(const std::vector<double>& P) {
    if (P.size() < 3)
        return;
    ArcFromPen(PenX + UnitsX(P[0]), PenY + UnitsY(P[1]), P[2], At(P, 3, Chord));
}

void THpglPlotter::TState::OnArcThreePointAbsolute(const std::vector<double>& P) {
    if (P.size() < 4)
        return;
    double Ix, Iy, Ex, Ey;
    UserToPlu(P[0], P[1], Ix, Iy);
    UserToPlu(P[2], P[3], Ex, Ey);
    ArcThreePoint(Ix, Iy, Ex, Ey, At(P, 4, Chord));
}

void THpglPlotter::TState::OnArcThreePointRelative(const std::vector<double>& P) {
    if (P.size() < 4)
        return;
    ArcThreePoint(PenX + UnitsX(P[0]), PenY + UnitsY(P[1]), PenX + UnitsX(P[2]), PenY + UnitsY(P[3]),
                  At(P, 4, Chord));
}

// The arc of the circle through the pen, the intermediate point (Ix, Iy)
// and the end point (Ex, Ey); a straight line when they are in a row.
void THpglPlotter::TState::ArcThreePoint(double Ix, double Iy, double Ex, double Ey, double ChordAngle) {
    const double Ax0 = PenX, Ay0 = PenY;
    const double D = 2 * (Ax0 * (Iy - Ey) + Ix * (Ey - Ay0) + Ex * (Ay0 - Iy));
    if (std::fabs(D) < 1e-9) {
        MoveOrDraw(Ex, Ey);
        return;
    }
    const double A2 = Ax0 * Ax0 + Ay0 * Ay0, I2 = Ix * Ix + Iy * Iy, E2 = Ex * Ex + Ey * Ey;
    const double Cx = (A2 * (Iy - Ey) + I2 * (Ey - Ay0) + E2 * (Ay0 - Iy)) / D;
    const double Cy = (A2 * (Ex - Ix) + I2 * (Ax0 - Ex) + E2 * (Ix - Ax0)) / D;
    auto Angle = [&](double X, double Y) { return std::atan2(Y - Cy, X - Cx) * 180 / M_PI; };
    const double A0 = Angle(Ax0, Ay0), AI = Angle(Ix, Iy), AE = Angle(Ex, Ey);
    auto Ccw = [](double From, double To) { return std::fmod(std::fmod(To - From, 360) + 360, 360); };
    const double Sweep = Ccw(A0, AI) <= Ccw(A0, AE) ? Ccw(A0, AE) : Ccw(A0, AE) - 360;
    ArcFromPen(Cx, Cy, Sweep, ChordAngle);
}

void THpglPlotter::TState::OnEdgeRectangleAbsolute(const std::vector<double>& P) {
    Rectangle(P, false, false);
}
void THpglPlotter::TState::OnEdgeRectangleRelative(const std::vector<double>& P) {
    Rectangle(P, true, false);
}
void THpglPlotter::TState::OnFillRectangleAbsolute(const std::vector<double>& P) {
    Rectangle(P, false, true);
}
void THpglPlotter::TState::OnFillRectangleRelative(const std::vector<double>& P) { Rectangle(P, true, true); }

// The rectangle from the pen to the opposite corner; none in polygon mode.
void THpglPlotter::TState::Rectangle(const std::vector<double>& P, bool Relative, bool Filled) {
    if (P.size() < 2 || PolygonMode)
        return;
    double X2, Y2;
    if (!Relative)
        UserToPlu(P[0], P[1], X2, Y2);
    else
        X2 = PenX + UnitsX(P[0]), Y2 = PenY + UnitsY(P[1]);
    THpglPath Rect = RectPath(PenX, PenY, X2, Y2);
    if (!Filled)
        Emit(StrokeShape(Rect));
    else
        Emit(FillShape(Rect, true));
}

void THpglPlotter::TState::OnEdgeWedge(const std::vector<double>& P) { Wedge(P, false); }
void THpglPlotter::TState::OnFillWedge(const std::vector<double>& P) { Wedge(P, true); }

// The wedge of a circle around the pen; none in polygon mode.
void THpglPlotter::TState::Wedge(const std::vector<double>& P, bool Filled) {
    if (P.size() < 3 || PolygonMode)
        return;
    THpglPath Shape = WedgePath(UnitsX(P[0]), P[1], P[2], At(P, 3, Chord));
    if (!Filled)
        Emit(StrokeShape(Shape));
    else
        Emit(FillShape(Shape, true));
}

void THpglPlotter::TState::OnBezierAbsolute(const std::vector<double>& P) { Bezier(P, false); }
void THpglPlotter::TState::OnBezierRelative(const std::vector<double>& P) { Bezier(P, true); }

// Curves from the pen: three points (two control points and the end) each.
void THpglPlotter::TState::Bezier(const std::vector<double>& P, bool Relative) {
    for (size_t I = 0; I + 5 < P.size(); I += 6) {
        double X[3], Y[3];
        for (int K = 0; K < 3; ++K) {
            if (!Relative)
                UserToPlu(P[I + 2 * size_t(K)], P[I + 2 * size_t(K) + 1], X[K], Y[K]);
            else
                X[K] = PenX + UnitsX(P[I + 2 * size_t(K)]), Y[K] = PenY + UnitsY(P[I + 2 * size_t(K) + 1]);
        }
        CurveFromPen(X[0], Y[0], X[1], Y[1], X[2], Y[2]);
    }
}

// Labels.

void THpglPlotter::TState::OnStandardFont(const std::vector<double>& P) { FontDefinition(Standard, P); }
void THpglPlotter::TState::OnAlternateFont(const std::vector<double>& P) { FontDefinition(Alternate, P); }

// Kind and value pairs; none sets the font back to the stick font's defaults.
void THpglPlotter::TState::FontDefinition(THpglFont& F, const std::vector<double>& P) {
    if (P.empty())
        F = THpglFont();
    for (size_t I = 0; I + 1 < P.size(); I += 2) {
        const double V = P[I + 1];
        switch (int(P[I])) {
        case 1: F.SymbolSet = int(std::clamp(V, 0.0, 32767.0)); break;
        case 2: F.Spacing = V != 0 ? 1 : 0; break;
        case 3:
            if (V > 0)
                F.Pitch = std::clamp(V, 0.1, 1000.0);
            break;
        case 4:
            if (V > 0)
                F.Height = std::clamp(V, 0.1, 1000.0);
            break;
        case 5: F.Posture = int(V); break;
        case 6: F.Weight = int(std::clamp(V, -7.0, 7.0)); break;
        case 7: F.Typeface = int(std::clamp(V, 0.0, 65535.0)); break;
        default: break;
        }
    }
}

void THpglPlotter::TState::OnSelectStandard(const std::vector<double>&) { UseAlternate = false; }
void THpglPlotter::TState::OnSelectAlternate(const std::vector<double>&) { UseAlternate = true; }

void THpglPlotter::TState::OnAbsoluteSize(const std::vector<double>& P) { CharacterSize(P, false); }
void THpglPlotter::TState::OnRelativeSize(const std::vector<double>& P) { CharacterSize(P, true); }

void THpglPlotter::TState::CharacterSize(const std::vector<double>& P, bool Relative) {
    SizeSet = P.size() >= 2;
    SizeRelative = Relative;
    SizeW = At(P, 0, 0);
    SizeH = At(P, 1, 0);
}

void THpglPlotter::TState::OnAbsoluteDirection(const std::vector<double>& P) { Direction(P, false); }
void THpglPlotter::TState::OnRelativeDirection(const std::vector<double>& P) { Direction(P, true); }

void THpglPlotter::TState::Direction(const std::vector<double>& P, bool Relative) {
    RunX = At(P, 0, 1);
    RunY = At(P, 1, 0);
    if (RunX == 0 && RunY == 0)
        RunX = 1;
    DirectionRelative = Relative;
}

void THpglPlotter::TState::OnDirectionVertical(const std::vector<double>& P) {
    const int Dv = Int(P, 0, 0);
    Path = Dv >= 0 && Dv <= 3 ? Dv : 0;
    LinesReversed = Int(P, 1, 0) == 1;
}

void THpglPlotter::TState::OnCharacterSlant(const std::vector<double>& P) {
    Slant = std::clamp(At(P, 0, 0), -10.0, 10.0);
}

void THpglPlotter::TState::OnExtraSpace(const std::vector<double>& P) {
    ExtraSpace = std::clamp(At(P, 0, 0), -10.0, 10.0);
    ExtraLine = std::clamp(At(P, 1, 0), -10.0, 10.0);
}

void THpglPlotter::TState::OnLabelOrigin(const std::vector<double>& P) {
    const int O = Int(P, 0, 1);
    Origin = (O >= 1 && O <= 9) || (O >= 11 && O <= 19) || O == 21 ? O : 1;
}

void THpglPlotter::TState::OnTransparentData(const std::vector<double>& P) {
    TransparentData = Int(P, 0, 0) == 1;
}

void THpglPlotter::TState::OnCharacterFill(const std::vector<double>& P) {
    CharFill = std::clamp(Int(P, 0, 0), 0, 3);
    CharEdgePen = Int(P, 1, 0);
}

void THpglPlotter::TState::OnCharacterPlot(const std::vector<double>& P) {
    if (P.empty())
        Label("\r\n", true);
    if (P.size() >= 2) {
        // Moves by character cells along the label direction.
        std::string Moves;
        const int Spaces = int(std::clamp(P[0], -1000.0, 1000.0));
        const int Lines = int(std::clamp(P[1], -1000.0, 1000.0));
        Moves.append(size_t(std::max(Spaces, 0)), ' ');
        Moves.append(size_t(std::max(-Spaces, 0)), '\b');
        Moves.append(size_t(std::max(-Lines, 0)), '\n');
        if (Lines > 0)
            Note("HP-GL/2 character moves up are drawn as far as they go down.");
        Label(Moves, true);
    }
}

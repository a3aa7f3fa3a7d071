#pragma once
// The HP-GL/2 plotter's state and its operations (Hpgl.cpp: the state,
// scaling and pen moves; Hpgl_commands.cpp: reading the commands and the
// table of what each does; Hpgl_draw.cpp: geometry, paint and drawing;
// Hpgl_label.cpp: labels).

#include <array>
#include <map>
#include <string>
#include <vector>

#include "pcl2pdf/Hpgl.h"

// A path in plotter units.
struct THpglSegment {
    enum TKind : char { Move, Line, Curve } Kind;
    double X[3], Y[3];
};
using THpglPath = std::vector<THpglSegment>;

// What fills a shape: kinds as FT numbers them.
struct THpglFill {
    int Type = 1;       // 1, 2 solid; 3 lines; 4 cross lines; 10 shading; 11 raster fill; 21, 22 PCL patterns
    double Spacing = 0; // FT 3, 4: plotter units between lines (0: 1 % of the P1-P2 diagonal)
    double Angle = 0;   // FT 3, 4: degrees
    double Level = 0;   // FT 10: percent; FT 11, 22: share of black dots
    int Hatch = 0;      // FT 21: PCL cross-hatch 1 to 6
};

// A shape ready to draw.
struct THpglShape {
    THpglPath Path;
    bool Fill = false; // else stroked with the line style
    bool EvenOdd = true;
    int Pen = 1;
    THpglFill How;
    TPdfLineStyle Line;
    bool Screened = false; // a stroke in the screened-vector shading
    double ScreenLevel = 0;
};

struct THpglFont {
    int SymbolSet = 277;
    int Spacing = 0;
    double Pitch = 9;     // characters per inch
    double Height = 11.5; // points
    int Posture = 0;
    int Weight = 0;
    int Typeface = 48; // the stick font
};

struct THpglPlotter::TState {
    explicit TState(THpglHost& H) : Host(H) {}
    THpglHost& Host;

    // Frame and scaling.
    THpglFrame Frame;
    double Kx = 72.0 / 1016, Ky = 72.0 / 1016; // points per plotter unit
    int Rotation = 0;
    double P1x = 0, P1y = 0, P2x = 0, P2y = 0;
    bool Scaled = false;
    int ScaleType = 0;
    double Sc[4] = {0, 1, 0, 1};
    double ScLeft = 50, ScBottom = 50;
    double Ax = 1, Bx = 0, Ay = 1, By = 0; // user -> plotter units
    bool Window = false;
    double Wx1 = 0, Wy1 = 0, Wx2 = 0, Wy2 = 0; // plotter units

    // Pen.
    double PenX = 0, PenY = 0; // plotter units
    bool PenDown = false;
    bool Absolute = true;
    int Pen = 1;
    int Pens = 8;
    std::map<int, std::array<double, 3>> PenColors; // 0..1 each
    double ColorMin = 0, ColorMax = 255;
    std::map<int, double> PenWidths; // millimetres, or percent with WU 1
    bool WidthRelative = false;
    bool LineSolid = true;
    int LineType = 0;
    double PatternLength = 4; // percent of the diagonal, or mm with mode 1
    bool PatternAbsolute = false;
    std::map<int, std::vector<double>> UserLines;
    int Cap = 1, Join = 1;
    double Miter = 5;
    bool Screened = false;
    double ScreenLevel = 0;
    THpglFill Fill;
    std::map<int, double> RasterFills; // RF index -> share of black dots
    bool Transparent = true;
    double Chord = 5;                  // degrees
    double AnchorPx = 0, AnchorPy = 0; // AC: where hatching is anchored (plotter units)

    // Polygon mode and the line being drawn.
    bool PolygonMode = false;
    bool PolygonLift = false; // a pen-up move within the polygon starts a new part
    double PolygonStartX = 0, PolygonStartY = 0;
    THpglPath Polygon;
    THpglPath Line;

    // Merge control: a picture XORed onto the page, waiting for the shape
    // it is to be seen through (see Hpgl.h).
    int Rop = 252;
    enum TXor { Idle, First, Second } XorState = Idle;
    std::vector<THpglShape> XorShapes;
    THpglShape XorClip;
    size_t XorRepeated = 0;

    // Labels.
    THpglFont Standard, Alternate;
    bool UseAlternate = false;
    bool SizeSet = false;
    bool SizeRelative = false;
    double SizeW = 0, SizeH = 0; // cm, or percent of P2-P1
    double RunX = 1, RunY = 0;   // label direction
    bool DirectionRelative = false;
    int Path = 0;               // DV: 0 right, 1 down, 2 left, 3 up
    bool LinesReversed = false; // DV: lines follow the other way
    double Slant = 0;
    double ExtraSpace = 0, ExtraLine = 0;
    int Origin = 1;
    char Terminator = 3;
    bool TerminatorPrinted = false;
    bool TransparentData = false;
    double CarriageX = 0, CarriageY = 0; // where CR returns to (plotter units)
    int CharFill = 0;                    // CF mode
    int CharEdgePen = 0;

    std::map<std::string, bool> Noted;

    // Hpgl.cpp
    void Defaults();
    void DefaultScaling();
    void UpdateScale();
    void UserToPlu(double Ux, double Uy, double& Px, double& Py) const;
    double UnitsX(double U) const { return U * Ax; }
    double UnitsY(double U) const { return U * Ay; }
    void Note(const std::string& Text);
    void Moves(const std::vector<double>& P);
    double Diagonal() const;

    // Hpgl_commands.cpp: one method per command, found through the table
    // there. These read their own bytes from the data and return false
    // where the data ends or PCL takes over.
    bool OnLabel(TPclTokenizer& Source);
    bool OnTerminator(TPclTokenizer& Source);
    bool OnEncodedPolyline(TPclTokenizer& Source);
    bool OnComment(TPclTokenizer& Source);
    // These take the numbers read for them.
    void OnInitialize(const std::vector<double>& P);
    void OnDefaultValues(const std::vector<double>& P);
    void OnInputP1P2(const std::vector<double>& P);
    void OnInputRelative(const std::vector<double>& P);
    void OnScale(const std::vector<double>& P);
    void OnInputWindow(const std::vector<double>& P);
    void OnRotate(const std::vector<double>& P);
    void OnPenUp(const std::vector<double>& P);
    void OnPenDown(const std::vector<double>& P);
    void OnPlotAbsolute(const std::vector<double>& P);
    void OnPlotRelative(const std::vector<double>& P);
    void OnSelectPen(const std::vector<double>& P);
    void OnPenWidth(const std::vector<double>& P);
    void OnWidthUnit(const std::vector<double>& P);
    void OnLineType(const std::vector<double>& P);
    void OnUserLineType(const std::vector<double>& P);
    void OnLineAttributes(const std::vector<double>& P);
    void OnNumberOfPens(const std::vector<double>& P);
    void OnPenColor(const std::vector<double>& P);
    void OnColorRange(const std::vector<double>& P);
    void OnScreenedVectors(const std::vector<double>& P);
    void OnFillType(const std::vector<double>& P);
    void OnRasterFill(const std::vector<double>& P);
    void OnTransparency(const std::vector<double>& P);
    void OnMergeControl(const std::vector<double>& P);
    void OnPolygonMode(const std::vector<double>& P);
    void OnFillPolygon(const std::vector<double>& P);
    void OnEdgePolygon(const std::vector<double>& P);
    void OnCircle(const std::vector<double>& P);
    void OnArcAbsolute(const std::vector<double>& P);
    void OnArcRelative(const std::vector<double>& P);
    void OnArcThreePointAbsolute(const std::vector<double>& P);
    void OnArcThreePointRelative(const std::vector<double>& P);
    void OnEdgeRectangleAbsolute(const std::vector<double>& P);
    void OnEdgeRectangleRelative(const std::vector<double>& P);
    void OnFillRectangleAbsolute(const std::vector<double>& P);
    void OnFillRectangleRelative(const std::vector<double>& P);
    void OnEdgeWedge(const std::vector<double>& P);
    void OnFillWedge(const std::vector<double>& P);
    void OnBezierAbsolute(const std::vector<double>& P);
    void OnBezierRelative(const std::vector<double>& P);
    void OnStandardFont(const std::vector<double>& P);
    void OnAlternateFont(const std::vector<double>& P);
    void OnSelectStandard(const std::vector<double>& P);
    void OnSelectAlternate(const std::vector<double>& P);
    void OnAbsoluteSize(const std::vector<double>& P);
    void OnRelativeSize(const std::vector<double>& P);
    void OnAbsoluteDirection(const std::vector<double>& P);
    void OnRelativeDirection(const std::vector<double>& P);
    void OnAnchorCorner(const std::vector<double>& P);
    void OnDirectionVertical(const std::vector<double>& P);
    void OnCharacterSlant(const std::vector<double>& P);
    void OnExtraSpace(const std::vector<double>& P);
    void OnLabelOrigin(const std::vector<double>& P);
    void OnTransparentData(const std::vector<double>& P);
    void OnCharacterFill(const std::vector<double>& P);
    void OnCharacterPlot(const std::vector<double>& P);
    // Shared by the absolute and relative forms.
    void ArcThreePoint(double Ix, double Iy, double Ex, double Ey, double Chord);
    void Rectangle(const std::vector<double>& P, bool Relative, bool Filled);
    void Wedge(const std::vector<double>& P, bool Filled);
    void Bezier(const std::vector<double>& P, bool Relative);
    void FontDefinition(THpglFont& F, const std::vector<double>& P);
    void CharacterSize(const std::vector<double>& P, bool Relative);
    void Direction(const std::vector<double>& P, bool Relative);

    // Hpgl_draw.cpp
    void PluToPdf(double Px, double Py, double& X, double& Y) const;
    double PointsPerPlu() const;
    void MoveOrDraw(double Px, double Py);
    void CurveFromPen(double X1, double Y1, double X2, double Y2, double X3, double Y3);
    void ArcFromPen(double Cx, double Cy, double Sweep, double Chord);
    THpglPath CirclePath(double Cx, double Cy, double R, double Chord) const;
    THpglPath RectPath(double X1, double Y1, double X2, double Y2) const;
    THpglPath WedgePath(double R, double Start, double Sweep, double Chord) const;
    TPdfLineStyle LineStyle() const;
    THpglShape StrokeShape(THpglPath Path) const;
    THpglShape FillShape(THpglPath Path, bool EvenOdd) const;
    void FlushLine();
    void Emit(THpglShape Shape);
    void Draw(const THpglShape& Shape, const THpglPath* Clip);
    void DrawPath(const THpglPath& Path);
    void FlushXor();
    TPdfPaint PenPaint(int Pen, double Black, bool Multiply) const;
    bool ClipToFrame();
    // True when the box of PDF points touches the picture frame.
    bool InFrame(double X0, double Y0, double X1, double Y1) const;

    // Hpgl_label.cpp
    // Draws a label from the pen (MovesOnly: moves the pen by the text's
    // spaces, back spaces and line feeds without drawing, as CP does).
    void Label(std::string_view Text, bool MovesOnly = false);
    const THpglFont& CurrentFont() const { return UseAlternate ? Alternate : Standard; }
    // The steps of a label, each on the label being made (defined there).
    struct TLabel;
    struct TLabelMetrics;
    TLabelMetrics LabelMetrics(const THpglFont& F, bool Drawing) const;
    void LayOutLabel(TLabel& L, std::string_view Text) const;
    void PlaceLabel(TLabel& L) const;
    void LabelToPlu(const TLabel& L, double Lu, double Lv, double& Px, double& Py) const;
    bool LabelInFrame(const TLabel& L) const;
    void DrawLabel(TLabel& L);
};

// Vector drawing of TPdfDoc: paints, paths, clips and transforms.

#include "formatting/PdfDoc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "formatting/PdfDoc_p.h"
#include "platform/KvError.h"

namespace {

void PutPoint(TPdfBytes& Out, double X, double Y) {
    PdfAppendNumber(Out, X);
    Out.push_back(' ');
    PdfAppendNumber(Out, Y);
    Out.push_back(' ');
}

} // namespace

void TPdfDoc::BeginPaint(const TPdfPaint& Paint) {
    Save();
    TPdfBytes& C = FContent;
    const double R = std::clamp(Paint.R, 0.0, 1.0), G = std::clamp(Paint.G, 0.0, 1.0),
                 B = std::clamp(Paint.B, 0.0, 1.0);
    if (R == G && G == B) {
        PdfAppendNumber(C, R);
        C += " g ";
        PdfAppendNumber(C, R);
        C += " G\n";
    } else {
        for (const char* Op : {" rg ", " RG\n"}) {
            PutPoint(C, R, G);
            PdfAppendNumber(C, B);
            C += Op;
        }
    }
    if (Paint.Multiply) {
        if (FMultiplyState == 0) {
            FMultiplyState = NewObject();
            BeginObject(FMultiplyState);
            Write("<< /Type /ExtGState /BM /Multiply >>\nendobj\n");
        }
        C += "/GSm gs\n";
    } else if (Paint.Difference) {
        if (FDifferenceState == 0) {
            FDifferenceState = NewObject();
            BeginObject(FDifferenceState);
            Write("<< /Type /ExtGState /BM /Difference >>\nendobj\n");
        }
        C += "/GSd gs\n";
    }
}

void TPdfDoc::EndPaint() {
    if (FPathOpen) {
        FContent += "n\n";
        FPathOpen = false;
    }
    Restore();
}

void TPdfDoc::SetLineStyle(const TPdfLineStyle& Style) {
    NeedPage("SetLineStyle");
    LeaveText();
    TPdfBytes& C = FContent;
    PdfAppendNumber(C, std::max(0.0, Style.Width));
    fmt::format_to(std::back_inserter(C), " w {} J {} j ", std::clamp(Style.Cap, 0, 2),
                   std::clamp(Style.Join, 0, 2));
    PdfAppendNumber(C, std::max(1.0, Style.MiterLimit));
    C += " M [";
    bool Any = false;
    for (double D : Style.Dash) {
        if (Any)
            C.push_back(' ');
        PdfAppendNumber(C, std::max(0.0, D));
        Any = Any || D > 0;
    }
    // A pattern of zero lengths only is no pattern.
    if (!Any)
        C.resize(std::string_view(C).rfind('[') + 1);
    C += "] ";
    PdfAppendNumber(C, Any ? Style.DashPhase : 0);
    C += " d\n";
}

void TPdfDoc::Concat(double A, double B, double C, double D, double E, double F) {
    NeedPage("Concat");
    LeaveText();
    for (double V : {A, B, C, D, E, F}) {
        PdfAppendNumber(FContent, V);
        FContent.push_back(' ');
    }
    FContent += "cm\n";
}

void TPdfDoc::MoveTo(double X, double Y) {
    NeedPage("MoveTo");
    LeaveText();
    PutPoint(FContent, X, Y);
    FContent += "m\n";
    FPathOpen = true;
}

void TPdfDoc::LineTo(double X, double Y) {
    NeedPage("LineTo");
    PutPoint(FContent, X, Y);
    FContent += "l\n";
}

void TPdfDoc::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    NeedPage("CurveTo");
    PutPoint(FContent, X1, Y1);
    PutPoint(FContent, X2, Y2);
    PutPoint(FContent, X3, Y3);
    FContent += "c\n";
}

void TPdfDoc::ClosePath() {
    NeedPage("ClosePath");
    FContent += "h\n";
}

void TPdfDoc::AddRect(double X, double Y, double Width, double Height) {
    NeedPage("AddRect");
    LeaveText();
    PutPoint(FContent, X, Y);
    PutPoint(FContent, Width, Height);
    FContent += "re\n";
    FPathOpen = true;
}

void TPdfDoc::FillPath(bool EvenOdd) {
    NeedPage("FillPath");
    FContent += EvenOdd ? "f*\n" : "f\n";
    FPathOpen = false;
}

void TPdfDoc::StrokePath() {
    NeedPage("StrokePath");
    FContent += "S\n";
    FPathOpen = false;
}

void TPdfDoc::FillAndStrokePath(bool EvenOdd) {
    NeedPage("FillAndStrokePath");
    FContent += EvenOdd ? "B*\n" : "B\n";
    FPathOpen = false;
}

void TPdfDoc::ClipPath(bool EvenOdd) {
    NeedPage("ClipPath");
    FContent += EvenOdd ? "W* n\n" : "W n\n";
    FPathOpen = false;
}

std::string TPdfDoc::ExtraResources() const {
    std::string R;
    if (FMultiplyState || FDifferenceState) {
        R += " /ExtGState <<";
        if (FMultiplyState)
            R += fmt::format(" /GSm {} 0 R", FMultiplyState);
        if (FDifferenceState)
            R += fmt::format(" /GSd {} 0 R", FDifferenceState);
        R += " >>";
    }
    return R;
}

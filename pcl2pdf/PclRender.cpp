#include "pcl2pdf/PclRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "formatting/PdfFonts.h"
#include "pcl2pdf/PclRender_p.h"
#include "platform/KvError.h"

namespace {

constexpr int Esc = 27;
constexpr size_t SourceBlock = 1 << 16;
// Positions (points) are kept within this, whatever the data asks for.
constexpr double PositionLimit = 1e6;
constexpr size_t PushDepth = 20;

double Bound(double V) {
    if (!std::isfinite(V))
        return 0;
    return std::clamp(V, -PositionLimit, PositionLimit);
}

struct TPaper {
    int Code;
    double Width, Height; // portrait, points
};
const TPaper Papers[] = {
    {1, 522, 756},  {2, 612, 792},   {3, 612, 1008}, {6, 792, 1224},  {25, 420, 595},
    {26, 595, 842}, {27, 842, 1191}, {45, 516, 729}, {46, 729, 1032}, {71, 283, 420},
    {80, 279, 540}, {81, 297, 684},  {90, 312, 624}, {91, 459, 649},  {100, 499, 709},
};

std::string KeyOf(int Group, int Parameter, int Terminator) {
    const char Upper =
        static_cast<char>(Terminator >= 'a' && Terminator <= 'z' ? Terminator - 32 : Terminator);
    return std::string{static_cast<char>(Group), static_cast<char>(Parameter), Upper};
}

} // namespace

int TPclSource::Refill() {
    if (!FFile) {
        if (FMemUsed)
            return -1;
        FMemUsed = true;
        FPtr = reinterpret_cast<const unsigned char*>(FMem.data());
        FEnd = FMem.size();
        FPos = 0;
    } else {
        // Keep the last byte of the block before, so one byte can be stepped back.
        unsigned char Last = 0;
        const bool HasLast = FEnd > 0;
        if (HasLast)
            Last = FBlock[FEnd - 1];
        FBlock.resize(SourceBlock + 1);
        size_t Start = 0;
        if (HasLast) {
            FBlock[0] = Last;
            Start = 1;
        }
        const size_t Got = std::fread(FBlock.data() + Start, 1, SourceBlock, FFile);
        if (Got == 0) {
            FEnd = FPos = 0;
            return -1;
        }
        FPtr = FBlock.data();
        FPos = Start;
        FEnd = Start + Got;
    }
    if (FPos >= FEnd)
        return -1;
    const int C = FPtr[FPos++];
    if (Capture)
        Capture->push_back(static_cast<char>(C));
    return C;
}

TPclRender::TPclRender(TPdfDoc& Doc, const TPclRenderOptions& Options)
    : FDoc(Doc), FOptions(Options), S(std::make_unique<TState>()) {
    S->Macros.clear();
    Reset();
}

TPclRender::~TPclRender() = default;

void TPclRender::Note(std::string_view Text) {
    if (!FOnNote || FNoted.count(std::string(Text)))
        return;
    FNoted[std::string(Text)] = true;
    FOnNote(Text);
}

void TPclRender::Feed(TPclSource& Source, bool Draw) {
    FDraw = Draw;
    Parse(Source);
    if (!Draw) {
        // A loaded macro file leaves its macros and fonts, not its page.
        S->Run.clear();
        S->Rows.clear();
        S->InRaster = false;
        S->Marks = false;
        ResetPage();
    }
    FDraw = true;
}

void TPclRender::Finish() {
    EjectPage(false);
    if (FPageCount == 0) {
        EnsurePage();
        FDoc.EndPage();
        ++FPageCount;
        if (FOnPage)
            FOnPage(FPageCount);
    }
}

// Source bytes pass through the capture of a macro definition, so the
// definition is exactly the bytes between its start and stop commands.
static inline int Next(TPclSource& Source) {
    const int C = Source.ReadByte();
    return C;
}

void TPclRender::Parse(TPclSource& Source) {
    for (;;) {
        const int C = Next(Source);
        if (C < 0)
            return;
        if (C == Esc)
            Escape(Source);
        else if (C < 32)
            Control(C);
        else
            Character(C);
    }
}

void TPclRender::Escape(TPclSource& Source) {
    const int N = Next(Source);
    if (N < 0)
        return;
    switch (N) {
    case '%': {
        int M = Next(Source);
        double Value = 0;
        bool Negative = false;
        if (M == '-') {
            Negative = true;
            M = Next(Source);
        }
        while (M >= '0' && M <= '9') {
            Value = std::min(Value * 10 + (M - '0'), 1e9);
            M = Next(Source);
        }
        if (M == 'X' && Negative && Value == 12345) {
            EjectPage(false);
            Pjl(Source);
        } else if (M == 'B') {
            Note("HP-GL/2 graphics are not drawn.");
            SkipSection(Source);
        }
        return;
    }
    case 'E':
        EjectPage(false);
        Reset();
        return;
    case '=':
        FlushRun();
        S->Y = Bound(S->Y + S->Vmi / 2);
        return;
    case '9':
        S->LeftMargin = 0;
        return;
    case '&':
    case '*': {
        const int P = Next(Source);
        if (P >= 0)
            Parameterised(Source, N, P);
        return;
    }
    case '(':
    case ')': {
        const int B = Next(Source);
        if (B < 0)
            return;
        if ((B >= '0' && B <= '9') || B == '@' || B == 'X') {
            // Symbol set (ESC ( 8 U), font by id (ESC ( 5 X) or default (ESC ( 3 @).
            int64_t Number = 0;
            int T = B;
            if (B >= '0' && B <= '9') {
                Number = B - '0';
                while ((T = Next(Source)) >= '0' && T <= '9')
                    Number = std::min<int64_t>(Number * 10 + (T - '0'), 1000000000);
                if (T < 0)
                    return;
            }
            TFontSpec& Spec = N == '(' ? S->Primary : S->Secondary;
            if (T == 'X') {
                const auto It = S->SoftFonts.find(Number);
                if (It != S->SoftFonts.end())
                    Spec = It->second;
            } else if (T == '@') {
                if (Number == 3)
                    Spec = TFontSpec();
            } else {
                Spec.SymbolSet = std::to_string(Number) + static_cast<char>(T);
            }
            SelectFont();
            return;
        }
        Parameterised(Source, N, B);
        return;
    }
    default:
        return;
    }
}

void TPclRender::Parameterised(TPclSource& Source, int Group, int Parameter) {
    for (;;) {
        double Value = 0, Divisor = 10;
        bool Fraction = false, Signed = false, Negative = false;
        int B;
        for (;;) {
            B = Next(Source);
            if (B < 0)
                return;
            if (B >= '0' && B <= '9') {
                if (Fraction) {
                    Value += (B - '0') / Divisor;
                    Divisor *= 10;
                } else {
                    Value = std::min(Value * 10 + (B - '0'), 1e12);
                }
            } else if (B == '.') {
                Fraction = true;
            } else if (B == '+') {
                Signed = true;
            } else if (B == '-') {
                Signed = true;
                Negative = !Negative;
            } else {
                break;
            }
        }
        Execute(Source, Group, Parameter, Negative ? -Value : Value, Signed, B);
        if (B < 'a' || B > 'z')
            return;
    }
}

void TPclRender::Execute(TPclSource& Source, int Group, int Parameter, double Value, bool Signed,
                         int Terminator) {
    const std::string Key = KeyOf(Group, Parameter, Terminator);
    const int64_t V = static_cast<int64_t>(std::clamp(Value, -1e9, 1e9));
    TState& St = *S;
    // Most commands end a raster picture implicitly; its own do not.
    const bool RasterFamily = Group == '*' && (Parameter == 'b' || Parameter == 'r' || Parameter == 't');
    if (St.InRaster && !RasterFamily)
        EndRaster();

    auto Vertical = [&](double Offset) {
        St.Y = Bound(Signed ? St.Y + Value * Offset : St.TopMargin + Value * Offset);
    };
    if (Key == "*pX") {
        St.X = Bound(Signed ? St.X + Value * St.Unit : Value * St.Unit);
    } else if (Key == "*pY") {
        Vertical(St.Unit);
    } else if (Key == "&aC") {
        St.X = Bound(Signed ? St.X + Value * St.Hmi : Value * St.Hmi);
    } else if (Key == "&aR") {
        St.Y = Bound(Signed ? St.Y + Value * St.Vmi : St.TopMargin + Value * St.Vmi + 0.75 * St.Vmi);
    } else if (Key == "&aH") {
        St.X = Bound(Signed ? St.X + Value / 10 : Value / 10);
    } else if (Key == "&aV") {
        Vertical(0.1);
    } else if (Key == "&aL") {
        if (Value >= 0)
            St.LeftMargin = Bound(Value * St.Hmi);
    } else if (Key == "&lE") {
        if (Value >= 0)
            St.TopMargin = Bound(Value * St.Vmi);
    } else if (Key == "&lC") {
        if (Value >= 0)
            St.Vmi = Value * 1.5;
        ApplyForced(St, FOptions);
    } else if (Key == "&lD") {
        if (Value > 0)
            St.Vmi = 72 / Value;
        ApplyForced(St, FOptions);
    } else if (Key == "&kH") {
        if (Value >= 0) {
            St.Hmi = Value * 0.6;
            St.HmiSet = true;
        }
        ApplyForced(St, FOptions);
    } else if (Key == "&kS") {
        St.Primary.Pitch = V == 2 ? 16.67 : V == 4 ? 12 : 10;
        SelectFont();
    } else if (Key == "&kG") {
        if (V >= 0 && V <= 3)
            St.LineTermination = int(V);
    } else if (Key == "&lO") {
        if (V >= 0 && V <= 3) {
            EjectPage(false);
            St.Orientation = int(V);
            ResetPage();
        }
    } else if (Key == "&lA") {
        for (const TPaper& P : Papers)
            if (P.Code == V) {
                EjectPage(false);
                St.PaperW = P.Width;
                St.PaperH = P.Height;
                ResetPage();
            }
    } else if (Key == "&lU") {
        St.RegisterX = std::clamp(Value / 10, -720.0, 720.0);
    } else if (Key == "&lZ") {
        St.RegisterY = std::clamp(Value / 10, -720.0, 720.0);
    } else if (Key == "&lH") {
        EjectPage(false);
    } else if (Key == "&dD") {
        St.Underline = true;
    } else if (Key == "&d@") {
        St.Underline = false;
    } else if (Key == "&fY") {
        St.MacroId = V;
    } else if (Key == "&fX") {
        MacroControl(Source, V);
    } else if (Key == "&fS") {
        if (V == 0 && St.Stack.size() < PushDepth)
            St.Stack.emplace_back(St.X, St.Y);
        else if (V == 1 && !St.Stack.empty()) {
            St.X = St.Stack.back().first;
            St.Y = St.Stack.back().second;
            St.Stack.pop_back();
        }
    } else if (Key == "&pX") {
        for (int64_t I = 0; I < V; ++I) {
            const int C = Next(Source);
            if (C < 0)
                return;
            if (C >= 32)
                Character(C);
        }
    } else if (Key == "&uD") {
        if (Value > 0)
            St.Unit = 72 / std::clamp(Value, 1.0, 32767.0);
    } else if (Key == "*cA") {
        St.RectW = Bound(Value * St.Unit);
    } else if (Key == "*cB") {
        St.RectH = Bound(Value * St.Unit);
    } else if (Key == "*cH") {
        St.RectW = Bound(Value / 10);
    } else if (Key == "*cV") {
        St.RectH = Bound(Value / 10);
    } else if (Key == "*cG") {
        St.Grey = Value;
    } else if (Key == "*cP") {
        Rectangle(int(V));
    } else if (Key == "*cD") {
        St.DownloadId = V;
    } else if (Key == ")sW") {
        // A font header: only its head says how the font looks.
        std::string Head;
        for (int64_t I = 0; I < V; ++I) {
            const int C = Next(Source);
            if (C < 0)
                break;
            if (Head.size() < 64)
                Head.push_back(static_cast<char>(C));
        }
        St.SoftFonts[St.DownloadId] = SpecFromHeader(Head);
    } else if (Group == '(' || Group == ')') {
        TFontSpec& Spec = Group == '(' ? St.Primary : St.Secondary;
        if (Key == "(sP" || Key == ")sP")
            Spec.Spacing = V == 1 ? 1 : 0;
        else if ((Key == "(sH" || Key == ")sH") && Value > 0)
            Spec.Pitch = std::clamp(Value, 0.1, 1000.0);
        else if ((Key == "(sV" || Key == ")sV") && Value > 0)
            Spec.Height = std::clamp(Value, 0.25, 999.75);
        else if (Key == "(sS" || Key == ")sS")
            Spec.Style = int(V);
        else if (Key == "(sB" || Key == ")sB")
            Spec.Weight = int(V);
        else if (Key == "(sT" || Key == ")sT")
            Spec.Typeface = int(V);
        else if (Terminator == 'W' || Terminator == 'w')
            SkipBytes(Source, V); // character data of a downloaded font
        SelectFont();
    } else if (Key == "*tR") {
        if (Value > 0)
            St.RasterRes = std::clamp(Value, 10.0, 2400.0);
    } else if (Key == "*rS") {
        St.RasterWidth = std::clamp<int64_t>(V, 0, int64_t(PclRasterMaxBytes) * 8);
    } else if (Key == "*rA") {
        StartRaster(int(V));
    } else if (Key == "*rB" || Key == "*rC") {
        EndRaster();
    } else if (Key == "*bM") {
        St.Compression = int(V);
    } else if (Key == "*bY") {
        if (!St.InRaster)
            StartRaster(0);
        for (int64_t I = 0; I < std::min<int64_t>(V, 100000); ++I)
            PushRow(St, std::string());
        if (St.Rows.size() >= size_t(PclRasterMaxRows))
            FlushRaster();
    } else if (Key == "*bW") {
        RasterRow(Source, V);
    } else if (Terminator == 'W' || Terminator == 'w') {
        // Commands carrying data that is not drawn (colour planes, palettes,
        // patterns): their bytes are passed over so the data stays in step.
        if (Key == "*bV")
            Note("Colour raster planes are not drawn.");
        SkipBytes(Source, V);
    }
}

void TPclRender::Control(int C) {
    TState& St = *S;
    switch (C) {
    case '\r':
        St.X = St.LeftMargin;
        if (St.LineTermination == 1 || St.LineTermination == 3)
            LineFeed();
        return;
    case '\n':
        LineFeed();
        if (St.LineTermination == 2 || St.LineTermination == 3)
            St.X = St.LeftMargin;
        return;
    case '\f':
        EjectPage(true);
        return;
    case '\b':
        St.X = std::max(St.LeftMargin, St.X - St.Hmi);
        return;
    case '\t': {
        const double Tab = 8 * St.Hmi;
        if (Tab > 0)
            St.X = Bound(St.LeftMargin + (std::floor((St.X - St.LeftMargin) / Tab) + 1) * Tab);
        return;
    }
    case 14: // SO: the secondary font
        St.UseSecondary = true;
        SelectFont();
        return;
    case 15: // SI: the primary font
        St.UseSecondary = false;
        SelectFont();
        return;
    default:
        return;
    }
}

void TPclRender::LineFeed() {
    TState& St = *S;
    St.Y = Bound(St.Y + St.Vmi);
    // Text that would fall below the paper goes onto the next sheet.
    if (St.Y > St.PageH && St.Vmi > 0)
        EjectPage(false);
}

void TPclRender::SkipSection(TPclSource& Source) {
    for (;;) {
        const int C = Next(Source);
        if (C < 0)
            return;
        if (C == Esc) {
            Source.Unread();
            return;
        }
    }
}

void TPclRender::SkipToUel(TPclSource& Source) {
    static const char Uel[] = "\x1B%-12345X";
    size_t Matched = 0;
    for (;;) {
        const int C = Next(Source);
        if (C < 0)
            return;
        if (C == static_cast<unsigned char>(Uel[Matched])) {
            if (++Matched == sizeof Uel - 1)
                return;
        } else {
            Matched = C == Esc ? 1 : 0;
        }
    }
}

void TPclRender::Pjl(TPclSource& Source) {
    for (;;) {
        const int C = Next(Source);
        if (C < 0)
            return;
        if (C == '\r' || C == '\n' || C == ' ' || C == '\t' || C == 0)
            continue;
        if (C != '@') {
            Source.Unread();
            return;
        }
        std::string Line = "@";
        for (int B; (B = Next(Source)) >= 0 && B != '\n';)
            if (B != ' ' && B != '\t' && B != '\r' && Line.size() < 256)
                Line.push_back(static_cast<char>(B >= 'a' && B <= 'z' ? B - 32 : B));
        const size_t Enter = Line.find("ENTERLANGUAGE=");
        if (Enter == std::string::npos)
            continue;
        const std::string Language = Line.substr(Enter + 14);
        if (Language == "PCL")
            return;
        Note("Data in printer language " + Language + " is not drawn.");
        SkipToUel(Source);
    }
}

void TPclRender::MacroControl(TPclSource& Source, int64_t V) {
    TState& St = *S;
    switch (V) {
    case 0:
        RecordMacro(Source);
        return;
    case 2:
    case 3:
        RunMacro(St.MacroId);
        return;
    case 4:
        St.OverlayId = St.MacroId;
        return;
    case 5:
        St.OverlayId = -1;
        return;
    case 6:
        St.Macros.clear();
        St.MacroBytes = 0;
        return;
    case 8:
        if (auto It = St.Macros.find(St.MacroId); It != St.Macros.end()) {
            St.MacroBytes -= It->second.size();
            St.Macros.erase(It);
        }
        return;
    default:
        return;
    }
}

// Reads a macro definition up to "stop macro definition" (ESC & f 1 X). The
// bytes of commands that carry data are taken as data, so an ESC inside a
// picture or a font does not end or confuse the definition.
void TPclRender::RecordMacro(TPclSource& Source) {
    TState& St = *S;
    std::string Body;
    std::string* Outer = Source.Capture;
    Source.Capture = &Body;
    bool Ended = false;
    while (!Ended) {
        const int C = Next(Source);
        if (C < 0)
            break;
        if (C != Esc)
            continue;
        const size_t Start = Body.size() - 1;
        const int N = Next(Source);
        if (N != '&' && N != '*' && N != '(' && N != ')')
            continue;
        const int P = Next(Source);
        if (P < 0)
            break;
        for (;;) {
            double Value = 0;
            int B;
            while ((B = Next(Source)) >= 0 && ((B >= '0' && B <= '9') || B == '.' || B == '+' || B == '-'))
                if (B >= '0' && B <= '9')
                    Value = std::min(Value * 10 + (B - '0'), 1e12);
            if (B < 0)
                break;
            const std::string Key = KeyOf(N, P, B);
            if (Key == "&fX" && Value == 1) {
                Body.resize(Start);
                Ended = true;
                break;
            }
            if (Key[2] == 'W' || Key == "&pX")
                SkipBytes(Source, static_cast<int64_t>(std::min(Value, 1e9)));
            if (B < 'a' || B > 'z')
                break;
        }
    }
    Source.Capture = Outer;
    if (Outer)
        Outer->append(Body);
    if (!Ended)
        return;
    if (St.MacroBytes + Body.size() > PclMacroStorage) {
        Note("Macro storage is full; a macro was not kept.");
        return;
    }
    auto& Slot = St.Macros[St.MacroId];
    St.MacroBytes = St.MacroBytes - Slot.size() + Body.size();
    Slot = std::move(Body);
}

void TPclRender::RunMacro(int64_t Id) {
    TState& St = *S;
    const auto It = St.Macros.find(Id);
    if (It == St.Macros.end())
        return;
    if (FMacroDepth >= PclMacroDepth) {
        Note("Macros nested too deep are not run.");
        return;
    }
    // The body is copied: the macro may redefine or delete itself.
    const std::string Body = It->second;
    TPclSource Mem(Body);
    ++FMacroDepth;
    Parse(Mem);
    --FMacroDepth;
}

void TPclRender::SkipBytes(TPclSource& Source, int64_t Count) {
    for (int64_t I = 0; I < Count; ++I)
        if (Next(Source) < 0)
            return;
}

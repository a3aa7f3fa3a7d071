#include "formatting/FmtStreamRtf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvJobExtensions.h"

namespace {

constexpr const char* CrLf = "\r\n";
constexpr size_t LineBufferSize = 1025;
// Fit-to-page shrinks in steps of 0.15 while above 0.2 (in twentieths).
constexpr int ScaleSteps = 20;
constexpr int ScaleStep = 3;
constexpr int ScaleStepsMin = 4;
// From this character on a line gets CR LF before each character, which
// readers ignore, so no line of the file grows without end.
constexpr int LineBreakFrom = 200;
constexpr double Epsilon = 1e-9;

int FitSteps(bool Fit, int64_t Text, int64_t Available) {
    int K = ScaleSteps;
    if (!Fit)
        return K;
    while (K > ScaleStepsMin && Text * K / ScaleSteps >= Available)
        K -= ScaleStep;
    return K;
}

// Replaces Count characters after the first Word by Value.
void ReplaceAfter(std::string& Head, std::string_view Word, size_t Count, std::string_view Value) {
    const size_t Pos = Head.find(Word);
    if (Pos == std::string::npos)
        return;
    const size_t At = Pos + Word.size();
    Head.replace(At, std::min(Count, Head.size() - At), Value);
}

} // namespace

std::string RtfEscape(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (char C : Text) {
        if (C == '\\' || C == '{' || C == '}')
            Out.push_back('\\');
        Out.push_back(C);
    }
    return Out;
}

TFmtStreamRtf::TFmtStreamRtf(std::string_view BasePath) : TFmtStreamRead(BasePath, TFmtOpenMode::ReadOnly) {
    FRtfPath = FmtStreamPath(BasePath, KvJobExt::Rtf);
}

TFmtStreamRtf::~TFmtStreamRtf() = default;

void TFmtStreamRtf::ComputeGeometry() {
    FPaperWidth = FSettings.PageWidth;
    FPaperHeight = FSettings.PageHeight;
    FLeft = FSettings.LeftMargin;
    FTop = FSettings.TopMargin;
    FRight = FSettings.RightMargin;
    FBottom = FSettings.BottomMargin;
    if (DataPageFormat()) {
        FPaperWidth = PageWidth();
        FPaperHeight = PageLength();
        FLeft = FTop = FRight = FBottom = 0;
    }
    const bool Fit = FSettings.FitToPage && !DataPageFormat();
    const int64_t W =
        CharWidthChanged() ? int64_t(HorizontalExtent()) : int64_t(LineColumns()) * FSettings.CharWidth;
    const int64_t H =
        LineHeightChanged() ? int64_t(VerticalExtent()) : int64_t(PageLines()) * FSettings.LineHeight;
    FXScale = double(FitSteps(Fit, W, int64_t(FPaperWidth) - FLeft - FRight)) / ScaleSteps;
    FYScale = double(FitSteps(Fit, H, int64_t(FPaperHeight) - FTop - FBottom)) / ScaleSteps;
    FCharWidth = int(std::floor(FSettings.CharWidth * FXScale));
    FHalfPoints = FCharWidth / 6;
    FLineHeight = int(std::floor(FSettings.LineHeight * FYScale));
}

std::string TFmtStreamRtf::Head() const {
    auto Text = KvReadFile(FSettings.PrototypePath);
    std::string H = Text ? Text->substr(0, RtfPrototypeSize) : std::string();
    H.resize(RtfPrototypeSize, ' ');
    auto Info = [this](const std::string& Value) {
        return RtfEscape(Value.empty() ? FSettings.Operator : Value);
    };
    ReplaceAfter(H, "\\title", 2, " " + Info(FSettings.Title));
    ReplaceAfter(H, "\\subject", 2, " " + Info(FSettings.Subject));
    ReplaceAfter(H, "\\author", 2, " " + Info(FSettings.Author));
    ReplaceAfter(H, "\\operator", 2, " " + RtfEscape(FSettings.Operator));
    ReplaceAfter(H, "\\keywords", 2, " " + RtfEscape(FSettings.Keywords));
    if (FPaperHeight >= FPaperWidth || Measured()) {
        if (const size_t Pos = H.find("\\landscape"); Pos != std::string::npos)
            H.erase(Pos, std::string_view("\\landscape").size());
    }
    ReplaceAfter(H, "\\paperw", 4, std::to_string(FPaperWidth));
    ReplaceAfter(H, "\\paperh", 4, std::to_string(FPaperHeight));
    ReplaceAfter(H, "\\margl", 4, std::to_string(FSettings.LeftMargin));
    ReplaceAfter(H, "\\margr", 4, std::to_string(FSettings.RightMargin));
    ReplaceAfter(H, "\\margt", 4, std::to_string(FSettings.TopMargin));
    ReplaceAfter(H, "\\margb", 4, std::to_string(FSettings.BottomMargin));
    while (!H.empty() && H.back() == ' ')
        H.pop_back();
    return H + CrLf;
}

void TFmtStreamRtf::Put(std::string_view Text) {
    if (FFile && !Text.empty() && std::fwrite(Text.data(), 1, Text.size(), FFile.get()) != Text.size())
        throw KvError::FromErrno("write", FRtfPath, errno);
}

void TFmtStreamRtf::BeginDocument() {
    ComputeGeometry();
    std::FILE* F = KvCreateStdFile(FRtfPath);
    if (!F) {
        SetError(ErrRtfCreate, TextRtfCouldNotCreate + FRtfPath);
        return;
    }
    FFile.reset(F);
    if (!KvFileExists(FSettings.PrototypePath)) {
        SetError(ErrRtfPrototype, TextRtfNoPrototype + FSettings.PrototypePath);
        return;
    }
    Put(Head());
}

void TFmtStreamRtf::BeginPage(bool) { FLinesWritten = 0; }

std::string TFmtStreamRtf::FormatLine() const {
    std::string Out;
    bool Bold = false, Under = false;
    for (int I = 0; I < FLineLength; ++I) {
        if (I >= LineBreakFrom && I < FLineLength - 1)
            Out += CrLf;
        const bool B = FBoldMarks[size_t(I)] == '1';
        const bool U = FUnderMarks[size_t(I)] == '1';
        if (B && !Bold) {
            Out += "\\b ";
            Bold = true;
        }
        if (U && !Under) {
            Out += "\\ul ";
            Under = true;
        }
        if (!U && Under) {
            Out += "\\ul0 ";
            Under = false;
        }
        if (!B && Bold) {
            Out += "\\b0 ";
            Bold = false;
        }
        const char C = FChars[size_t(I)];
        if (C == '\\' || C == '{' || C == '}')
            Out.push_back('\\');
        Out.push_back(C);
    }
    if (Under)
        Out += "\\ul0";
    if (Bold)
        Out += "\\b0";
    return Out;
}

void TFmtStreamRtf::WriteLine(bool ParEnd) {
    Put(fmt::format("\\pard \\sl-{}{}\\f0\\fs{} ", FLineHeight, CrLf, FHalfPoints));
    Put(FormatLine());
    if (ParEnd)
        Put(fmt::format("{}\\par{}", CrLf, CrLf));
}

void TFmtStreamRtf::BeginItem(bool NewLine) {
    if (!FFile)
        return;
    const std::string_view Text = this->Text();
    if (NewLine || Measured()) {
        FChars.assign(LineBufferSize, ' ');
        FBoldMarks.assign(LineBufferSize, '0');
        FUnderMarks.assign(LineBufferSize, '0');
        FLineLength = 0;
    }
    if (Measured()) {
        const size_t Len = std::min(Text.size(), LineBufferSize);
        FChars.replace(0, Len, Text.substr(0, Len));
        if (Bold())
            FBoldMarks.replace(0, Len, Len, '1');
        if (Underline())
            FUnderMarks.replace(0, Len, Len, '1');
        FLineLength = int(Len);
        if (!NewLine)
            Put(fmt::format("{}\\par{}", CrLf, CrLf));
        // Positions snap to the whole points of the font size; the small
        // allowance keeps exact products from flooring one twip short.
        const double S = FontSize();
        const double Snap = std::floor(S * 0.06 + Epsilon);
        const double K = S > 0 ? Snap / (S * 0.06) : 1.0;
        const int64_t X = int64_t(std::floor(ItemX() * FXScale * K + Epsilon));
        const int Half = int(std::floor(S * FXScale * 0.1 + Epsilon));
        int64_t Y, Spacing;
        if (LineHeightChanged()) {
            Y = int64_t(std::floor((int64_t(ItemY()) - LineHeight()) * FYScale));
            Spacing = int64_t(std::floor(LineHeight() * FYScale));
        } else {
            Y = int64_t(ItemLine() - 1) * FLineHeight;
            Spacing = FLineHeight;
        }
        Put(fmt::format("\\pard \\phpg \\posx{} \\pvpg \\posy{} \\sl-{}{}\\f0\\fs{} ", X + FLeft, Y + FTop,
                        Spacing, CrLf, Half));
        Put(FormatLine());
        return;
    }

    if (NewLine) {
        // Blank lines keep their place: one empty paragraph each.
        const int Line = std::min(ItemLine(), FmtUntrackedLine);
        const int Saved = FLineLength;
        FLineLength = 0;
        for (int L = FLinesWritten + 1; L < Line; ++L)
            WriteLine(true);
        FLineLength = Saved;
        FLinesWritten = std::max(FLinesWritten, Line);
    }
    const int Col = std::max(ItemColumn(), 1) - 1;
    for (size_t I = 0; I < Text.size() && size_t(Col) + I < LineBufferSize; ++I) {
        const size_t At = size_t(Col) + I;
        if (Text[I] != ' ')
            FChars[At] = Text[I];
        if (Bold())
            FBoldMarks[At] = '1';
        if (Underline())
            FUnderMarks[At] = '1';
    }
    FLineLength = std::max(FLineLength, int(std::min(size_t(Col) + Text.size(), LineBufferSize)));
}

void TFmtStreamRtf::EndLine(bool EndOfPage) {
    if (!FFile)
        return;
    if (Measured()) {
        Put(fmt::format("{}\\par{}", CrLf, CrLf));
        return;
    }
    WriteLine(!EndOfPage);
}

void TFmtStreamRtf::EndPage(bool LastPage) {
    if (!FFile)
        return;
    if (!LastPage)
        Put(Measured() ? fmt::format("{0}\\pard \\phpg \\par{0}\\page{0}", CrLf)
                       : fmt::format("{0}\\page{0}", CrLf));
    FLinesWritten = 0;
}

void TFmtStreamRtf::EndDocument() {
    if (!FFile)
        return;
    Put(fmt::format("}}{}", CrLf));
    std::FILE* F = FFile.release();
    if (std::fclose(F) != 0)
        throw KvError::FromErrno("write", FRtfPath, errno);
}

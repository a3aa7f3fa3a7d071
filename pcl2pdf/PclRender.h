#pragma once
// TPclRender: draws PCL 5 pages into a PDF document.
//
// It renders PCL as the IBM i host print transform and PC drivers write it:
// text in the PCL fonts and pitches, drawn as text in the standard PDF fonts
// (fixed pitch as Courier, proportional as Helvetica or Times, bold and
// italic from stroke weight and style; downloaded fonts by their header's
// spacing, height, style and weight), with the Roman-8, PC-8 and Latin symbol
// sets turned into Windows-1252; cursor positioning in dots, decipoints,
// rows and columns; line spacing, margins, line termination, orientation and
// page sizes; rules and filled rectangles; raster graphics in compression
// methods 0 to 3 (drawn as 1-bit stencil images); macros (definition, call,
// execute, overlay) and push/pop of the cursor. HP-GL/2 sections and PCL XL
// (or other languages entered through PJL) are skipped with a note.
//
// Coordinates inside are points on the logical page, y downward from its
// top; the logical page stands a quarter inch (a fifth in landscape) from the
// left edge of the paper, as on the printer.
//
// Ownership: the document is borrowed and must be open; the object keeps the
// state of one job (fonts, macros) across Feed calls. One thread.
// Bad input: never fatal. Counts, sizes and positions from the data are
// clamped; raster images are bounded in width and height (a larger picture
// is drawn in strips); macro calls nest at most PclMacroDepth deep and macro
// storage is bounded. Only failures of the PDF document (KvError) leave Feed.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/PdfDoc.h"

inline constexpr int PclMacroDepth = 4;
inline constexpr size_t PclMacroStorage = 16u << 20;
inline constexpr int PclRasterMaxBytes = 8192; // bytes of one raster row
inline constexpr int PclRasterMaxRows = 8192;  // rows of one stencil image

struct TPclRenderOptions {
    int LineTermination = 0;
    double CharsPerInch = 0; // above 0: replaces every HMI of the data
    double LinesPerInch = 0; // above 0: replaces every VMI of the data
};

// Reads PCL bytes from a file (in blocks) or from memory, one at a time.
class TPclSource {
public:
    explicit TPclSource(std::string_view Bytes) : FMem(Bytes) {}
    explicit TPclSource(std::FILE* File) : FFile(File) {}
    int ReadByte() {
        if (FPos >= FEnd)
            return Refill();
        const int C = FPtr[FPos++];
        if (Capture)
            Capture->push_back(static_cast<char>(C));
        return C;
    }
    // Steps back over the byte read last (taking it out of the capture).
    void Unread() {
        if (FPos > 0)
            --FPos;
        if (Capture && !Capture->empty())
            Capture->pop_back();
    }
    // While set, every byte read is appended to it (macro definitions).
    std::string* Capture = nullptr;

private:
    int Refill();
    std::FILE* FFile = nullptr;
    std::string_view FMem;
    bool FMemUsed = false;
    std::vector<unsigned char> FBlock;
    const unsigned char* FPtr = nullptr;
    size_t FPos = 0, FEnd = 0;
};

class TPclRender {
public:
    using TPageEvent = std::function<void(int Page)>;
    using TNoteEvent = std::function<void(std::string_view Note)>;

    TPclRender(TPdfDoc& Doc, const TPclRenderOptions& Options);
    ~TPclRender();

    void FSetOnPage(TPageEvent Event) { FOnPage = std::move(Event); }
    void FSetOnNote(TNoteEvent Event) { FOnNote = std::move(Event); }

    // Runs PCL data; pages it completes are written. With Draw off (a macro
    // file loaded before the job) nothing is drawn and no page is made.
    void Feed(TPclSource& Source, bool Draw = true);
    // Ends the last page when it holds anything; a job without any page gets
    // one blank page.
    void Finish();

    int PageCount() const { return FPageCount; }

    struct TFontSpec {
        int Spacing = 0;     // 0 fixed, 1 proportional
        double Pitch = 10;   // characters per inch (fixed)
        double Height = 12;  // points
        int Style = 0;       // bit 0..1: posture (1 italic)
        int Weight = 0;      // stroke weight, 3 and up bold
        int Typeface = 4099; // Courier
        std::string SymbolSet = "8U";
    };

    // The job's state (PclRender_p.h).
    struct TState;

private:
    void Parse(TPclSource& Source);
    void Escape(TPclSource& Source);
    void Parameterised(TPclSource& Source, int Group, int Parameter);
    void Execute(TPclSource& Source, int Group, int Parameter, double Value, bool Signed, int Terminator);
    void Control(int C);
    void Character(int C);
    void SkipSection(TPclSource& Source);
    void Pjl(TPclSource& Source);
    void SkipToUel(TPclSource& Source);
    void MacroControl(TPclSource& Source, int64_t V);
    void RunMacro(int64_t Id);
    void RecordMacro(TPclSource& Source);
    void SkipBytes(TPclSource& Source, int64_t Count);

    // Text.
    void SelectFont();
    void FlushRun();
    double Advance(unsigned char C) const;
    double NaturalWidth(unsigned char C) const;
    unsigned char Translate(int C) const;

    // Pages.
    void EnsurePage();
    void EjectPage(bool Always);
    void ResetPage();
    void Reset();
    double PdfX(double X) const;
    double PdfY(double Y) const;
    void LineFeed();
    void Rectangle(int Fill);

    // Raster.
    void StartRaster(int Mode);
    void RasterRow(TPclSource& Source, int64_t Count);
    void EndRaster();
    void FlushRaster();

    void Note(std::string_view Text);

    TPdfDoc& FDoc;
    TPclRenderOptions FOptions;
    std::unique_ptr<TState> S;
    TPageEvent FOnPage;
    TNoteEvent FOnNote;
    int FPageCount = 0;
    bool FDraw = true;
    int FMacroDepth = 0;
    std::map<std::string, bool> FNoted;
};

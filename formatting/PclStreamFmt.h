#pragma once
// TPclStreamFmt: the PCL interpreter.
//
// Turns PCL print data (PCL 5 with embedded PJL and HP-GL/2 sections, from the
// IBM i host print transform or from PC drivers) into a formatted stream. It
// does not render PCL: it follows the cursor well enough to know on which
// page, grid line and grid column each run of text starts, so that text
// output, field extraction, bursting and bookmarks can read PCL jobs. Every
// byte of the data goes, in order and unchanged, into the item texts, so the
// stream's text file <base>.lix is itself a PCL file holding the interpreted
// pages (for the whole page range: byte for byte the job's data), which the
// PCL kit turns into the PDF.
//
// Positions and spacings are integers in 1/3000 inch; floating values are
// truncated toward zero.
//
// Ownership: the translation table is borrowed; reader and writer are owned
// for one run. One object per conversion, on the conversion step's thread;
// each run has its own state, so several objects may run at once.
//
// The data is read through TPclTokenizer (formatting/PclTokenizer.h), the one
// grammar of PCL the kit reads too, with its clamp policy for values.
//
// Bad input: every byte is kept whatever it is. Positions are held in wide
// integers and clamped (to +-PclPositionLimit, grid columns to what an item
// can carry); a zero or negative pitch, point size, HMI or VMI is ignored;
// negative byte counts skip nothing; the data of a command no row handles
// (patterns, palettes, symbol sets) is taken as data, never as text; a font
// header longer than the descriptor buffer is kept in the stream but only its
// head is examined. Column snapping is computed, not stepped, so no position
// makes it loop. Errors of the writer are KvErrors out of Convert.

#include <cstdint>
#include <functional>
#include <string_view>

#include "settings/TransTable.h"

class TPclTokenizer;

// Positions beyond this (1/3000 inch, about 333,000 inches) are clamped.
inline constexpr int64_t PclPositionLimit = 1000000000;
// Grid tables, push stack, soft-font table and buffers.
inline constexpr int PclGridSize = 500;
inline constexpr int PclStackSize = 15;
inline constexpr int PclFontTableSize = 15;
inline constexpr int PclDescriptorSize = 32768;
inline constexpr int PclLineBufferSize = 1024;
inline constexpr int PclKeepTailMark = 960;
// The widest column a text item counts for the header.
inline constexpr int PclWidestColumn = 1024;

// Interpreter modes; an item carries the mode at its flush as its kind.
namespace PclMode {
inline constexpr int Text = 1;          // a text run is pending
inline constexpr int LineEnd = 2;       // after a line-end control
inline constexpr int MacroId = 0;       // after a macro-ID command
inline constexpr int Closed = -1;       // after a closed special section
inline constexpr int Raster = -2;       // raster graphics
inline constexpr int Section = -3;      // PJL or HP-GL/2 section
inline constexpr int MacroDef = -4;     // macro definition
inline constexpr int SoftFont = -5;     // soft-font download
inline constexpr int EscAfterText = -9; // an escape sequence after text
} // namespace PclMode

class TPclStreamFmt {
public:
    using TProgressEvent = std::function<void(TPclStreamFmt& Sender)>;

    explicit TPclStreamFmt(const TTransBytes& Table);

    // Characters and lines per inch of the "-CPI:" and "-LPI:" switches (0 =
    // none): when above 0 they replace every HMI or VMI the data sets.
    void FSetCharsPerInch(double Value) { FCharsPerInch = Value; }
    void FSetLinesPerInch(double Value) { FLinesPerInch = Value; }
    // Line termination 0 to 3 of the "-LT:" switch.
    void FSetLineTermination(int Value) { FLineTermination = Value; }
    // Called on pages 1, 11, 21 ... and at the end.
    void FSetOnProgress(TProgressEvent Event) { FOnProgress = std::move(Event); }

    // Interprets pages FirstPage .. LastPage of the spool file into
    // <OutBase>.lik/.lix (OutBase empty: the spool file path). AfterAttributes:
    // the data is led by the host's attribute record; WholeFile: read behind
    // it to the end of the file (data of the exit program). A spool file that
    // cannot be opened yields no stream and no error.
    void Convert(std::string_view SpoolPath, std::string_view OutBase, bool AfterAttributes, bool WholeFile,
                 int FirstPage, int LastPage);
    // The same over PCL bytes in memory.
    void ConvertBytes(std::string_view Data, std::string_view OutBase, int FirstPage, int LastPage);

    double CharsPerInch() const { return FCharsPerInch; }
    double LinesPerInch() const { return FLinesPerInch; }
    int LineTermination() const { return FLineTermination; }
    // After a run: the page counter where the run ended (pages counted from
    // the start of the data) and the last page written into the header.
    int PageReached() const { return FPageReached; }
    int LastPageWritten() const { return FLastPageWritten; }
    const TTransBytes& Table() const { return FTable; }

private:
    void Run(TPclTokenizer& Source, std::string_view OutBase, int FirstPage, int LastPage);

    const TTransBytes& FTable;
    double FCharsPerInch = 0;
    double FLinesPerInch = 0;
    int FLineTermination = 0;
    int FPageReached = 0;
    int FLastPageWritten = 0;
    TProgressEvent FOnProgress;
};

#pragma once
// TScsStreamFmt: the SCS interpreter.
//
// Turns the SCS data of a job (the EBCDIC line-printer data stream of IBM i
// hosts) into a formatted stream. It reads the spool data byte by byte,
// translates printable bytes through the job language's 256-byte table, keeps
// one print line in memory with its overprint marks (a character struck twice
// is bold, an underscore struck under text underlines it), follows the SCS
// controls that move the print position or change pitch, line spacing, font
// and page format, and writes each line as one or more positioned items. At
// the end it writes the stream header with the page geometry it found.
//
// Ownership: the translation table is borrowed and must outlive the object;
// reader and writer are owned for the run. One object per conversion, on the
// conversion step's thread.
//
// Bad input: unknown controls and sequences cut short are skipped; counts and
// positions taken from the data are held in wide integers and clamped before
// they go into the 16-bit fields of an item, so no stream can overflow them or
// index outside the line. A zero pitch (characters or lines per ten inches) is
// a KvError out of Convert; a memory of one line and one page is all it keeps.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formatting/FmtStreamWrite.h"
#include "settings/TransTable.h"

// The error raised for a zero pitch; the conversion step reports it as 9999.
inline constexpr const char* TextScsZeroPitch = "Characters or lines per ten inches must be above zero.";

// Host font identifier of plain text, and the geometry of a blank-page item.
inline constexpr int16_t ScsDefaultFontId = 85;
inline constexpr int16_t ScsDefaultCharWidth = 144;  // 10 characters per inch
inline constexpr int16_t ScsDefaultLineHeight = 240; // 6 lines per inch
// Columns 1 to ScsLastColumn of a print line hold characters.
inline constexpr int ScsLastColumn = 1023;

class TScsStreamRead;

class TScsStreamFmt {
public:
    using TProgressEvent = std::function<void(TScsStreamFmt& Sender)>;

    explicit TScsStreamFmt(const TTransBytes& Table);

    // Interprets the spool data file into <OutBase>.lik/.lix (an empty
    // OutBase means the spool file path). HasAttributes: the data is led by
    // the host's attribute record; WholeFile: read behind it to the end of the
    // file (data of the exit program). Page width and length are the job's
    // (twips); First/LastPage the host's print range. A spool file that
    // cannot be opened yields no stream. Throws KvError for a zero pitch.
    void Convert(std::string_view SpoolPath, std::string_view OutBase, bool HasAttributes, bool WholeFile,
                 int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength, int FirstPage,
                 int LastPage);
    // The same over SCS bytes in memory (no attribute record).
    void ConvertBytes(std::string_view Data, std::string_view OutBase, bool HasAttributes, int CharsPer10In,
                      int LinesPer10In, int PageWidth, int PageLength, int FirstPage, int LastPage);
    // The same two with the items going to Sink, which the interpreter
    // closes with the header; ConvertInto is false (and Sink untouched) when
    // the spool file cannot be opened.
    bool ConvertInto(TFmtItemSink& Sink, std::string_view SpoolPath, bool HasAttributes, bool WholeFile,
                     int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength, int FirstPage,
                     int LastPage);
    void ConvertBytesInto(TFmtItemSink& Sink, std::string_view Data, bool HasAttributes, int CharsPer10In,
                          int LinesPer10In, int PageWidth, int PageLength, int FirstPage, int LastPage);
    // ConvertInto over a spool data file its caller has opened (and may
    // have asked its size); Reader is read from its start.
    void ConvertOpenedInto(TFmtItemSink& Sink, TScsStreamRead& Reader, bool HasAttributes, bool WholeFile,
                           int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength, int FirstPage,
                           int LastPage);

    // What a progress event shows of the conversion.
    struct TProgressFigures {
        int64_t InputSize = 0, InputPosition = 0;
        int PageCount = 0, PagesSeen = 0, PagesWritten = 0, CodePage = 0;
    };
    TProgressFigures ProgressFigures() const {
        return {FInputSize, FInputPosition, FPageCount, FPagesSeen, FPagesWritten, FCodePage};
    }
    // Shows Figures as its own: an interpreter that stands in, in progress
    // events on the owner's thread, for one running on another thread.
    void ShowProgress(const TProgressFigures& Figures) {
        FInputSize = Figures.InputSize;
        FInputPosition = Figures.InputPosition;
        FPageCount = Figures.PageCount;
        FPagesSeen = Figures.PagesSeen;
        FPagesWritten = Figures.PagesWritten;
        FCodePage = Figures.CodePage;
    }

    void FSetOnProgress(TProgressEvent Event) { FOnProgress = std::move(Event); }
    int64_t InputSize() const { return FInputSize; }
    int64_t InputPosition() const { return FInputPosition; }
    int PageCount() const { return FPageCount; }
    int PagesSeen() const { return FPagesSeen; }
    int PagesWritten() const { return FPagesWritten; }
    int CodePage() const { return FCodePage; }

private:
    template <class TSource> void Interpret(TSource& Source);
    void Start(int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength, int FirstPage,
               int LastPage);
    void Control(unsigned char Byte);
    void Sequence(unsigned char Byte);
    void PresentationPosition(unsigned char Function, unsigned char N);
    void ControlSequenceByte(unsigned char Byte);
    // Puts the printable bytes at the start of Bytes on the line; the count
    // taken (it stops at the first control).
    size_t PutRun(std::string_view Bytes);
    // Interprets bytes until Block ends or the range is done; the count taken.
    size_t Consume(std::string_view Block);
    void Flush();
    void EmitRuns(int Last);
    void WriteBlankPage();
    void Run(TFmtItemSink& Sink, TScsStreamRead& Reader, bool HasAttributes, bool WholeFile);
    void Begin(TFmtItemSink& Sink, bool HasAttributes);
    // The header of what has been read so far.
    TFmtStreamHeader MakeHeader() const;
    void WriteHeader();
    void LineEnd();
    void SetLineHeight(int64_t NewHeight);
    bool InRange(int64_t Page) const { return Page >= FFirstPage && Page <= FLastPage; }
    void Progress();

    const TTransBytes& FTable;
    TFmtItemSink* FWriter = nullptr;
    bool FHasAttributes = false;

    int16_t FFontId = ScsDefaultFontId;
    int FCodePage = 0;
    // Page format given by the data (twips).
    int64_t FDataPageWidth = 0, FDataPageLength = 0, FLeftMargin = 0, FTopMargin = 0;
    // Header totals.
    int64_t FHorizontalExtent = 0, FVerticalExtent = 0, FWidestLine = 0, FLineTotal = 0;
    // Print position; wide so that no run of controls can overflow.
    int64_t FLine = 1, FY = 0, FX = 0;
    int64_t FCharWidth = ScsDefaultCharWidth, FLineHeight = ScsDefaultLineHeight;
    int64_t FStartCharWidth = ScsDefaultCharWidth, FStartLineHeight = ScsDefaultLineHeight;
    int64_t FJobPageWidth = 0, FJobPageLength = 0;
    // The print line, indexed by column (1 to ScsLastColumn used).
    std::array<unsigned char, ScsLastColumn + 2> FChars{};
    std::array<unsigned char, ScsLastColumn + 2> FBoldMarks{};
    std::array<unsigned char, ScsLastColumn + 2> FUnderMarks{};
    int64_t FColumn = 1, FOriginColumn = 1, FOriginX = 0;
    int FHighColumn = 0;
    // A bold or underline mark stands on the line (else it is one run).
    bool FLineMarked = false;
    // The sequence being collected.
    unsigned char FSeq = 0; // 0 none, else the control that started it
    unsigned char FSeqClass = 0, FSeqFunction = 0;
    int FSeqLength = 0;                     // bytes after the control byte
    int FSeqIndex = 0;                      // index of the next byte after the control byte
    std::array<unsigned char, 5> FParams{}; // parameters 1 to 4
    std::array<bool, 256> FIsControl{};
    // What each byte places, for the runs of printable bytes: -1 for a
    // control, else its table entry (0: dropped). Made from FTable and
    // FIsControl at the start of every conversion.
    std::array<int16_t, 256> FPlaces{};
    // The same for the plain runs: the character a byte puts down as it
    // is, or NotPlain (a control, a dropped byte, an underscore).
    static constexpr uint16_t NotPlain = 0x100;
    std::array<uint16_t, 256> FPlain{};
    bool FInlineFlush = false, FLineEndRequest = false, FPageEndRequest = false;
    bool FBlankPage = true;
    bool FDataPageFormat = false, FCharWidthChanged = false, FLineHeightChanged = false;
    int64_t FFirstPage = 1, FLastPage = 0;
    int FPagesSeen = 0, FPagesWritten = 0;
    bool FStop = false;
    int FPageCount = 0;
    int64_t FInputSize = 0, FInputPosition = 0;
    TProgressEvent FOnProgress;
};

#pragma once
// TPdfDoc: Korvel's own streaming PDF writer.
//
// It writes a PDF 1.4 file front to back: every page goes to its own 1 MB
// output buffer, and from there to disk, when it ends (its content deflated
// whole by one compressor kept for the document), and only what the end of
// the file needs stays in memory: object offsets, the page list, fonts,
// images and bookmarks. Memory therefore does not grow with the text of the
// pages, only by a few bytes per page. Close writes the shared resources, the
// page tree, the outlines, the document information, the cross-reference
// table and the trailer.
//
// The calls follow the classic page-description order: Open; SetInfo,
// SetCompress, FindFont and OpenImageFile at any time before Close; then per
// page BeginPage, drawing calls (SetFont, SetTextPos, Show, SetTextRendering,
// Save / Scale / PlaceImage / Restore), AddBookmark, EndPage; finally Close.
// Coordinates are PDF points with the origin at the bottom left of the page.
//
// Texts (page text, information, bookmarks) are single-byte strings in the
// code page of the font's encoding (page text) or of SetTextEncoding
// (information and bookmarks), never UTF-8.
//
// One object belongs to one thread. Every failure (file not writable, call out
// of order, unknown font, unreadable image) is a KvError whose text says
// what failed; the document is then unusable and Close only releases it.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/PdfFonts.h"
#include "formatting/PdfLexical.h"
#include "platform/KvBlockFile.h"

enum class TPdfImageType { Jpeg, Gif };

// The colour and blend of vector drawing and text (BeginPaint).
struct TPdfPaint {
    double R = 0, G = 0, B = 0; // 0 to 1
    bool Multiply = false;
    // Difference blend: white paint inverts what lies below (a printer's
    // destination-inverting logical operations), black leaves it.
    bool Difference = false;
    static TPdfPaint Gray(double Level, bool Multiply = false) { return {Level, Level, Level, Multiply}; }
    static TPdfPaint Inverting() { return {1, 1, 1, false, true}; }
};

// Stroke attributes: width in points, cap (0 butt, 1 round, 2 square), join
// (0 miter, 1 round, 2 bevel), miter limit, dash lengths (empty: solid).
struct TPdfLineStyle {
    double Width = 1;
    int Cap = 0;
    int Join = 0;
    double MiterLimit = 10;
    std::vector<double> Dash;
    double DashPhase = 0;
};

struct TPdfImageInfo {
    int Width = 0; // pixels
    int Height = 0;
    double ResX = 0; // dots per inch, 0 when the file gives none
    double ResY = 0;
};

class TPdfDoc {
public:
    TPdfDoc();
    ~TPdfDoc();
    TPdfDoc(const TPdfDoc&) = delete;
    TPdfDoc& operator=(const TPdfDoc&) = delete;

    // Creates (replaces) the file and writes the PDF header.
    void Open(const std::string& Path);
    bool IsOpen() const { return FFile.IsOpen(); }

    // Document information: "Title", "Subject", "Author", "Creator",
    // "Keywords", "Producer" or any other key; an empty value removes it.
    void SetInfo(std::string_view Key, std::string_view Value);
    // Code page of information and bookmark texts (an encoding name as for
    // FindFont); "host" (Windows-1252) until set.
    void SetTextEncoding(std::string_view Encoding);
    // Deflate level of page contents and embedded data, 0 (none) to 9.
    void SetCompress(int Level);

    // Where TrueType fonts (<name>.ttf) are looked up, and the metric twins
    // of the standard fonts.
    void SetResourceFolder(std::string_view Folder) { FResourceFolder = std::string(Folder); }
    void SetStandardFontFolder(std::string_view Folder) { FUrwFolder = std::string(Folder); }
    // Registers a code-page file for an encoding name ("1250" -> .../cp1250.cpg).
    void RegisterEncoding(std::string_view Name, std::string_view Path);

    // The handle of a font in an encoding; the same request twice gives the
    // same handle. A TrueType font from the resource folder is embedded when
    // Embed is set.
    int FindFont(std::string_view Name, std::string_view Encoding, bool Embed);
    void SetFont(int Font, double Size);
    int CurrentFont() const { return FFont; }
    double CurrentFontSize() const { return FFontSize; }

    void BeginPage(double Width, double Height);
    void EndPage();
    bool InPage() const { return FInPage; }
    int PageCount() const { return int(FPageIds.size()); }

    // Text: the position of the next Show; Show draws in the current font
    // and moves the position behind the text. 0 fill, 1 stroke, 2 fill and
    // stroke, 3 invisible.
    void SetTextPos(double X, double Y);
    void Show(std::string_view Text);
    void SetTextRendering(int Mode);

    // Images are written once and placed by handle on any page: one pixel is
    // one unit at (X, Y) times Scale in the current coordinate system.
    int OpenImageFile(TPdfImageType Type, const std::string& Path);
    TPdfImageInfo ImageInfo(int Image) const;
    void Save();
    void Scale(double Sx, double Sy);
    void PlaceImage(int Image, double X, double Y, double Scale);
    void Restore();

    // Drawing for data that brings its own rules and pictures (PCL):
    // a filled rectangle (X, Y its bottom-left corner) in a grey level from
    // 0 (black) to 1 (white), and a 1-bit stencil image (rows of Width bits,
    // each row padded to whole bytes, the first row on top) whose set bits
    // paint black when placed with PlaceImage.
    void FillRect(double X, double Y, double Width, double Height, double Gray);
    int AddImageMask(int Width, int Height, std::string_view Bits);

    // Vector drawing (PdfDoc_paths.cpp). A paint opens a saved graphics
    // state with a colour and a blend mode; the path, line-style, clip and
    // transform calls that follow act inside it until EndPaint restores the
    // state before. Text shown inside a paint takes its colour; a Multiply
    // paint darkens what lies below and never hides it (the way a printer
    // lays transparent shading over text).
    void BeginPaint(const TPdfPaint& Paint);
    void EndPaint();
    void SetLineStyle(const TPdfLineStyle& Style);
    // Multiplies the current transformation (inside a paint).
    void Concat(double A, double B, double C, double D, double E, double F);
    void MoveTo(double X, double Y);
    void LineTo(double X, double Y);
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
    void ClosePath();
    void AddRect(double X, double Y, double Width, double Height);
    // Paint the path built so far and start a new one.
    void FillPath(bool EvenOdd);
    void StrokePath();
    void FillAndStrokePath(bool EvenOdd);
    // Intersects the clip with the path (until the paint ends).
    void ClipPath(bool EvenOdd);

    // Text outside Windows-1252 (PdfDoc_unicode.cpp): a TrueType font with
    // Unicode character map, embedded as a CID font of only the glyphs the
    // document uses, with a ToUnicode map so text extraction gives the
    // characters back. The same path twice gives the same handle.
    int FindUnicodeFont(const std::string& Path);
    // True when the font has a glyph for U.
    bool HasGlyph(int Font, char32_t U);
    // The advance of U in 1/1000 of the font size (that of .notdef when the
    // font lacks it).
    double GlyphAdvance(int Font, char32_t U);
    // Shows Text in a Unicode font at the current text position (SetTextPos).
    void ShowUnicode(int Font, double Size, std::u32string_view Text);

    // A bookmark to the current page (top, or Y points from the bottom);
    // Parent 0 makes it top-level. Returns its handle (from 1).
    int AddBookmark(std::string_view Text, int Parent, bool OpenItem, double Y = -1);

    // Ends an open page, writes the rest of the document and closes the file.
    void Close();
    // Closes the file without finishing it (after an error).
    void Abandon();

private:
    struct TFont {
        std::string Name;
        std::string Encoding;
        bool Embed = false;
        int ObjectId = 0;
    };
    struct TImage {
        TPdfImageInfo Info;
        int ObjectId = 0;
    };
    struct TBookmark {
        std::string Title; // PDF string, ready to write
        int PageId = 0;
        double Y = 0;
        int Parent = 0;
        bool Open = false;
        std::vector<int> Children;
    };
    struct TTextState {
        int Font = -1;
        double Size = 0;
        int Render = 0;
    };

    int NewObject();
    void BeginObject(int Id);
    void Write(std::string_view Bytes);
    void FlushOutput();
    void WriteStream(int Id, std::string_view Dict, std::string_view Data, bool Compress);
    std::string_view Deflate(std::string_view Data);
    void NeedPage(const char* Call) const;
    void EnterText();
    void LeaveText();
    std::string TextString(std::string_view Text) const;
    void WriteFont(TFont& Font);
    void WriteOutlines(int OutlinesId);
    const TPdfEncoding& Encoding(std::string_view Name);

    KvBlockFile FFile;
    std::string FPath;
    std::string FOutput;            // what is written next, up to FileBufferSize
    uint64_t FOnDisk = 0;           // bytes on disk
    uint64_t FOffset = 0;           // bytes on disk and in FOutput
    std::vector<uint64_t> FOffsets; // by object id; [0] unused
    std::vector<int> FPageIds;
    int FCatalogId = 0, FPagesId = 0, FResourcesId = 0;
    int FCompress = 0;
    std::vector<std::pair<std::string, std::string>> FInfo;
    std::string FTextEncoding = "host";
    std::string FResourceFolder;
    std::string FUrwFolder;
    std::vector<std::pair<std::string, std::string>> FRegistered;
    std::deque<TPdfEncoding> FEncodings; // references stay valid as it grows
    std::vector<TFont> FFonts;
    std::vector<TImage> FImages;
    std::vector<TBookmark> FBookmarks; // [0] is the root
    std::vector<char> FImageUsed;

    // Page state.
    bool FInPage = false;
    bool FInText = false;
    double FPageWidth = 0;
    double FPageHeight = 0;
    TPdfBytes FContent;
    std::string FZipped;
    struct TDeflater;
    std::unique_ptr<TDeflater> FDeflater;
    int FFont = -1;
    double FFontSize = 0;
    int FRender = 0;
    TTextState FWritten;                   // state as written into the content
    std::vector<TTextState> FSaved;        // Save/Restore stack
    std::vector<TTextState> FSavedWritten; // the written state at each Save
    bool FPosPending = false;
    double FPosX = 0, FPosY = 0;
    TPdfNumberCache FNumbers; // the positions' numbers as written
    // Writes the pending text position's operator at Into (PositionRoom
    // bytes of room), nothing when none is pending; returns its end.
    static constexpr size_t PositionRoom = 2 * PdfNumberRoom + 16;
    char* PutPosition(char* Into);

    // Vector drawing and Unicode fonts.
    struct TUnicodeFont;
    std::vector<std::unique_ptr<TUnicodeFont>> FUnicodeFonts;
    int FMultiplyState = 0;   // object of the Multiply graphics state, 0 before its first use
    int FDifferenceState = 0; // the same of the Difference graphics state
    bool FPathOpen = false;
    void WriteUnicodeFonts();
    std::string UnicodeFontResources() const;
    std::string ExtraResources() const;
};

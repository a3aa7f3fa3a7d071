#pragma once
// TFmtStreamPdf: a formatted stream made from SCS data becomes <base>.pdf.
//
// One PDF page per stream page; the item texts in the host language's
// monospaced fonts at their line and column (grid placement) or, when the
// data changed pitch or line spacing, at their measured position; bold (a
// bold font, or fill and stroke), underline, the job's overlay images on the
// pages their placement mode selects, extra pages for cycling overlays,
// bookmarks found by the job's bookmark field, and the document information.
//
// The conversion step creates it, fills Settings, the overlay slots and the
// code-page tables (both borrowed), opens the stream, runs it, then reads the
// error (ErrorCode/ErrorText, codes 800 to 809), the page count and the
// bookmark texts. Runs on one thread. A library failure is recorded as the
// first error and stops the walk; the document is still closed.

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/FmtStreamRead.h"

class TPdfDoc;
class TGraphSpec;
class TTransTable;

// Error codes of PDF creation.
inline constexpr int ErrPdfCreate = 800;    // file, information, fonts, overlay images
inline constexpr int ErrPdfBeginPage = 801; // beginning a page or placing its overlays
inline constexpr int ErrPdfSetFont = 802;
inline constexpr int ErrPdfShowText = 803;
inline constexpr int ErrPdfBookmark = 804;
inline constexpr int ErrPdfEndPage = 805;
inline constexpr int ErrPdfExtraPages = 808; // extra pages for cycling overlays
inline constexpr int ErrPdfClose = 809;
inline constexpr const char* TextCouldNotCreate = "Could not create file: ";

// The host data's default font identifier: the language's own fonts.
inline constexpr int PdfDefaultFontId = 85;
// Bookmark texts handed back to the job (the key list), then "..".
inline constexpr size_t PdfMaxBookmarkTexts = 100;

struct TFmtPdfSettings {
    // Page geometry in twips (the job's, Part of the conversion step).
    int PageWidth = 0, PageHeight = 0;
    int LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
    int CharWidth = 0, LineHeight = 0;
    bool FitToPage = false;
    int Language = 0;
    bool DarkFont = false;
    int Compress = 0;           // 0 to 9
    std::string ResourceFolder; // <base>/Res: code-page files, TrueType fonts
    std::string Title, Subject, Author, Creator, Keywords;
    TFieldSpec Bookmark; // the job's bookmark field
};

class TFmtStreamPdf : public TFmtStreamRead {
public:
    explicit TFmtStreamPdf(std::string_view BasePath);
    ~TFmtStreamPdf() override;

    TFmtPdfSettings& Settings() { return FSettings; }
    void FSetGraphSpec(int Index, TGraphSpec* Spec); // 0 to 19, borrowed
    void FSetTables(TTransTable* Tables) { FTables = Tables; }
    // The caller knows no file has the PDF's name: none is deleted first.
    void FSetTargetAbsent(bool Absent) { FTargetAbsent = Absent; }

    const std::string& PdfPath() const { return FPdfPath; }
    int PageCount() const { return FPageCount; }
    const std::vector<std::string>& BookmarkTexts() const { return FBookmarkTexts; }

    // Compares all that the document depends on: the fit-to-page factor
    // each header gives with these settings, not the extents behind it, and
    // the owner's settings taken from each header (FSetSameSetup).
    bool SameWalk(const TFmtStreamHeader& Began, const TFmtStreamHeader& Final) const override;
    // An owner that takes settings from the header says whether two headers
    // give it the same settings; without it they are the same.
    using TSameSetup = std::function<bool(const TStreamGeometry& Began, const TStreamGeometry& Final)>;
    void FSetSameSetup(TSameSetup Value) { FSameSetup = std::move(Value); }

    // Geometry as computed at the start of the document (points).
    double Scale() const { return FScale; }
    double FitFactor() const { return FFit; }
    double PaperWidth() const { return FPaperWidth; }
    double PaperHeight() const { return FPaperHeight; }
    double FontSizePoints() const { return FFontSizePt; }

protected:
    void BeginDocument() override;
    void BeginPage(bool FirstPage) override;
    void BeginItem(bool NewLine) override;
    void EndPage(bool LastPage) override;
    void EndDocument() override;

private:
    void ComputeGeometry();
    // Fit-to-page in twentieths (FitSteps down to FitStepsMin).
    int FitStepsFor(const TStreamGeometry& Header) const;
    void LoadOverlays();
    void PlaceOverlays(int Page);
    // The font an item is shown in, NoFontChange when the current one stays.
    static constexpr int NoFontChange = std::numeric_limits<int>::min();
    int SelectFont(int FontId, bool Bold, double Size);
    void ShowText(std::string_view Text, double X, double Y, double CharWidth);
    void LookForBookmark(bool NewLine);
    void AddExtraPages();

    TFmtPdfSettings FSettings;
    std::array<TGraphSpec*, 20> FGraphSpecs{};
    TTransTable* FTables = nullptr;
    TSameSetup FSameSetup;
    std::string FPdfPath;
    bool FTargetAbsent = false;
    int FPageCount = 0;
    std::vector<std::string> FBookmarkTexts;

    // Working state.
    double FPaperWidth = 0, FPaperHeight = 0;
    double FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
    double FFit = 1, FScale = 0.05;
    double FCharWidthPt = 0, FFontSizePt = 0, FLineHeightPt = 0;
    int FNormalFont = -1, FBoldFont = -1;
    int FCurFont = 999;
    double FCurSize = 0;
    int FCurFontId = 0;
    std::string FEncoding = "host";
    bool FEmbed = false;
    bool FThai = false;
    bool FImagesPresent = false;
    std::unique_ptr<TPdfDoc> FDoc;
    std::string FThaiText;
    std::string FUnderlineText;
};

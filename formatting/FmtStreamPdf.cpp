#include "formatting/FmtStreamPdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formatting/PdfDoc.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvJobExtensions.h"
#include "settings/AnsiText.h"
#include "settings/ExtraSpec.h"
#include "settings/TransTable.h"

namespace {

// Fit-to-page shrinks in steps of 0.05 down to 0.2 (in twentieths).
constexpr int FitSteps = 20;
constexpr int FitStepsMin = 4;
// Runs of more spaces than this split a text into separately placed segments.
constexpr int SegmentSpaces = 30;
// Thai data marks a character drawn twice (an invisible text layer first).
constexpr char ThaiMark = '\xAD';
constexpr char ThaiShown = '\xFC';
// Cycling overlays never add more pages than this.
constexpr int MaxExtraPages = 10000;

std::string LibraryMessage(const std::exception& E) { return E.what(); }

// The end of the run of blanks from P on (End when it runs to End) and the
// start of the run of blanks that ends at End (Begin when it begins there),
// eight bytes at a time.
constexpr uint64_t EightBlanks = 0x2020202020202020u;

const char* BlankRunEnd(const char* P, const char* const End) {
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t W; End - P >= 8; P += 8) {
            std::memcpy(&W, P, 8);
            if (const uint64_t Other = W ^ EightBlanks)
                return P + (__builtin_ctzll(Other) >> 3);
        }
    }
    while (P < End && *P == ' ')
        ++P;
    return P;
}

const char* BlankRunStart(const char* const Begin, const char* End) {
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t W; End - Begin >= 8; End -= 8) {
            std::memcpy(&W, End - 8, 8);
            if (const uint64_t Other = W ^ EightBlanks)
                return End - (__builtin_clzll(Other) >> 3);
        }
    }
    while (End > Begin && End[-1] == ' ')
        --End;
    return End;
}

// Whether the run of blanks through *Probe may be longer than
// SegmentSpaces: such a run holds the sixteen bytes that end at Probe or the
// sixteen that begin there (its two sides, Probe counted in each, come to
// more than 31). Probe has sixteen bytes before it; the test is a guess
// (true) where there are not sixteen behind it.
static_assert(SegmentSpaces == 30, "the two looks of sixteen bytes cover a run of 31");
bool MayBeLongGap(const char* Probe, const char* const End) {
#if defined(__SSE2__)
    if (End - Probe < 16)
        return true;
    const __m128i Blanks = _mm_set1_epi8(' ');
    const auto AllBlank = [&Blanks](const char* From) {
        const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(W, Blanks)) == 0xFFFF;
    };
    return AllBlank(Probe - 15) || AllBlank(Probe);
#else
    (void)Probe;
    (void)End;
    return true;
#endif
}

bool IsGifName(std::string_view Name) {
    return Name.size() >= 4 && KvSameText(Name.substr(Name.size() - 4), ".GIF");
}

} // namespace

TFmtStreamPdf::TFmtStreamPdf(std::string_view BasePath) : TFmtStreamRead(BasePath, TFmtOpenMode::ReadOnly) {
    FPdfPath = FmtStreamPath(BasePath, KvJobExt::Pdf);
}

TFmtStreamPdf::~TFmtStreamPdf() = default;

void TFmtStreamPdf::FSetGraphSpec(int Index, TGraphSpec* Spec) {
    if (Index >= 0 && Index < int(FGraphSpecs.size()))
        FGraphSpecs[size_t(Index)] = Spec;
}

int TFmtStreamPdf::FitStepsFor(const TStreamGeometry& H) const {
    if (!FSettings.FitToPage || H.DataPageFormat())
        return FitSteps;
    const int64_t AvailW = int64_t(FSettings.PageWidth) - FSettings.LeftMargin - FSettings.RightMargin;
    const int64_t AvailH = int64_t(FSettings.PageHeight) - FSettings.TopMargin - FSettings.BottomMargin;
    const int64_t W =
        H.CharWidthChanged() ? int64_t(H.HorizontalExtent) : int64_t(H.Columns) * FSettings.CharWidth;
    const int64_t Ht =
        H.LineHeightChanged() ? int64_t(H.VerticalExtent) : int64_t(H.Lines) * FSettings.LineHeight;
    int Steps = FitSteps;
    while (Steps > FitStepsMin && (W * Steps > AvailW * FitSteps || Ht * Steps > AvailH * FitSteps))
        --Steps;
    return Steps;
}

bool TFmtStreamPdf::SameWalk(const TFmtStreamHeader& Began, const TFmtStreamHeader& Final) const {
    // The widest line, the line count and the extents only choose the
    // fit-to-page factor; the page count matters to overlays alone (the
    // document's own count is taken at its end).
    const bool Overlays = std::any_of(FGraphSpecs.begin(), FGraphSpecs.end(),
                                      [](const TGraphSpec* Spec) { return Spec && !Spec->Name().empty(); });
    TFmtStreamHeader A = Began, B = Final;
    for (TFmtStreamHeader* H : {&A, &B}) {
        H->ItemCount = 0;
        H->Columns = H->Lines = H->HorizontalExtent = H->VerticalExtent = 0;
        if (!Overlays)
            H->LastPage = 0;
    }
    return A == B && (!FSameSetup || FSameSetup(Began, Final)) && FitStepsFor(Began) == FitStepsFor(Final);
}

void TFmtStreamPdf::ComputeGeometry() {
    int PaperW = FSettings.PageWidth, PaperH = FSettings.PageHeight;
    int L = FSettings.LeftMargin, T = FSettings.TopMargin;
    int R = FSettings.RightMargin, B = FSettings.BottomMargin;
    if (DataPageFormat()) {
        PaperW = PageWidth();
        PaperH = PageLength();
        L = T = R = B = 0;
    }
    const int Steps = FitStepsFor(Header());
    FFit = double(Steps) / FitSteps;
    FScale = FFit * PointsPerTwip;
    FCharWidthPt = FSettings.CharWidth * FScale;
    FFontSizePt = FCharWidthPt * 10 / 6;
    FLineHeightPt = FSettings.LineHeight * FScale;
    FPaperWidth = PaperW * PointsPerTwip;
    FPaperHeight = PaperH * PointsPerTwip;
    FLeft = L * PointsPerTwip;
    FTop = T * PointsPerTwip;
    FRight = R * PointsPerTwip;
    FBottom = B * PointsPerTwip;
}

void TFmtStreamPdf::BeginDocument() {
    PrepareField(FSettings.Bookmark);
    ComputeGeometry();
    FPageCount = LastPage();

    // An earlier file goes first, never written over where it may share its
    // data with a copy; what cannot go (a folder of that name, a file without
    // the right to delete it) fails the document. The deletion is the only
    // look for the usual missing file, and none where the caller knows.
    try {
        if (!FTargetAbsent)
            KvDeleteFile(FPdfPath);
    } catch (const KvError&) {
        SetError(ErrPdfCreate, TextCouldNotCreate + FPdfPath);
        return;
    }
    if (FTables) {
        FEncoding = FTables->EncodingName(FSettings.Language);
        FEmbed = FTables->EmbedFont(FSettings.Language);
        FThai = FTables->IsThaiFont(FSettings.Language);
    }
    const std::string NormalName = FTables ? FTables->NormalFont(FSettings.Language) : "Courier";
    const std::string BoldName = FTables ? FTables->BoldFont(FSettings.Language) : "Courier-Bold";
    try {
        FDoc = std::make_unique<TPdfDoc>();
        FDoc->Open(FPdfPath);
        FDoc->SetInfo("Title", FSettings.Title);
        FDoc->SetInfo("Subject", FSettings.Subject);
        FDoc->SetInfo("Author", FSettings.Author);
        FDoc->SetInfo("Creator", FSettings.Creator);
        FDoc->SetInfo("Keywords", FSettings.Keywords);
        FDoc->SetCompress(std::clamp(FSettings.Compress, 0, 9));
        FDoc->SetResourceFolder(FSettings.ResourceFolder);
        // A code page named by number may come with its own table file.
        if (!FEncoding.empty() && FEncoding[0] >= '0' && FEncoding[0] <= '9') {
            const std::string Cpg = FSettings.ResourceFolder + "/cp" + FEncoding + ".cpg";
            if (KvFileExists(Cpg))
                FDoc->RegisterEncoding(FEncoding, Cpg);
        }
        FDoc->SetTextEncoding(FEncoding);
    } catch (const KvError& E) {
        SetError(ErrPdfCreate, LibraryMessage(E));
        return;
    }
    for (const std::string* Name : {&NormalName, &BoldName}) {
        try {
            const int Handle = FDoc->FindFont(*Name, FEncoding, FEmbed);
            (Name == &NormalName ? FNormalFont : FBoldFont) = Handle;
        } catch (const KvError& E) {
            SetError(ErrPdfCreate, "Font: " + *Name + " - " + LibraryMessage(E));
            return;
        }
    }
    try {
        LoadOverlays();
    } catch (const KvError& E) {
        SetError(ErrPdfCreate, LibraryMessage(E));
    }
}

void TFmtStreamPdf::LoadOverlays() {
    for (TGraphSpec* Spec : FGraphSpecs) {
        if (!Spec)
            continue;
        auto& P = Spec->Placement();
        P.ImageHandle = -1;
        if (Spec->Name().empty())
            continue;
        if (FPageCount <= 1 && (Spec->Button() == gbAllButLast || Spec->Button() == gbAllButFirst))
            continue;
        const int Handle = FDoc->OpenImageFile(
            IsGifName(Spec->Name()) ? TPdfImageType::Gif : TPdfImageType::Jpeg, Spec->FullPath());
        const TPdfImageInfo Info = FDoc->ImageInfo(Handle);
        P.ImageHandle = Handle;
        FImagesPresent = true;
        if (Spec->Button() == gbCycle)
            P.NextPage = Spec->Page();
        const double ResX = Info.ResX > 0 ? Info.ResX : 72;
        const double ResY = Info.ResY > 0 ? Info.ResY : 72;
        P.ScaleX = float(72 / ResX * Spec->Scale());
        P.ScaleY = float(72 / ResY * Spec->Scale());
        if (P.ScaleX == 0 || P.ScaleY == 0) {
            // A zero scale would place the image nowhere and divide by zero.
            P.ImageHandle = -1;
            continue;
        }
        P.X = float(Spec->Left() / P.ScaleX);
        P.Y = float((FPaperHeight - Spec->Top()) / P.ScaleY - Info.Height);
    }
}

void TFmtStreamPdf::PlaceOverlays(int Page) {
    for (size_t I = FGraphSpecs.size(); I-- > 0;) {
        TGraphSpec* Spec = FGraphSpecs[I];
        if (!Spec || Spec->Placement().ImageHandle < 0)
            continue;
        auto& P = Spec->Placement();
        bool Place = false;
        switch (Spec->Button()) {
        case gbEveryPage: Place = true; break;
        case gbFirstPage: Place = Page == 1; break;
        case gbLastPage: Place = Page == FPageCount; break;
        case gbAllButLast: Place = Page < FPageCount; break;
        case gbAllButFirst: Place = Page > 1; break;
        case gbCycle: Place = Page == P.NextPage; break;
        default: break;
        }
        if (!Place)
            continue;
        FDoc->Save();
        FDoc->Scale(P.ScaleX, P.ScaleY);
        FDoc->PlaceImage(P.ImageHandle, P.X, P.Y, 1.0);
        FDoc->Restore();
        if (Spec->Button() == gbCycle)
            P.NextPage += Spec->Cycle();
    }
}

void TFmtStreamPdf::BeginPage(bool) {
    if (!FDoc)
        return;
    try {
        FDoc->BeginPage(FPaperWidth, FPaperHeight);
        FCurFont = 999;
        FCurSize = 0;
        if (FImagesPresent)
            PlaceOverlays(ItemPage());
        FDoc->SetTextRendering(0);
    } catch (const KvError& E) {
        SetError(ErrPdfBeginPage, LibraryMessage(E));
        return;
    }
    FSettings.Bookmark.Changed = false;
    FSettings.Bookmark.Found = false;
}

int TFmtStreamPdf::SelectFont(int FontId, bool Bold, double Size) {
    if (FontId != PdfDefaultFontId) {
        if (FontId == FCurFontId && Size == FCurSize)
            return NoFontChange;
        const std::string Registered = FTables ? FTables->FontOfId(FontId) : std::string();
        if (!Registered.empty())
            return FDoc->FindFont(Registered, FEncoding, FEmbed);
    }
    const int Wanted = Bold ? FBoldFont : FNormalFont;
    if (FCurFont == Wanted && Size == FCurSize)
        return NoFontChange;
    return Wanted;
}

void TFmtStreamPdf::ShowText(std::string_view Text, double X, double Y, double W) {
    const char* const Begin = Text.data();
    const char* const End = Begin + Text.size();
    const char* const First = BlankRunEnd(Begin, End);
    if (First != End) {
        const size_t Start = size_t(First - Begin);
        const size_t Last = size_t(BlankRunStart(First, End) - Begin) - 1;
        auto Draw = [&](size_t From, size_t To) {
            FDoc->SetTextPos(X + double(From) * W, Y);
            FDoc->Show(Text.substr(From, To - From + 1));
        };
        // A gap that splits the text is a run of more than SegmentSpaces
        // blanks, so it covers one of every Step positions: only those are
        // looked at, and only a blank found there whose run may be that long
        // is measured (a word at a time: the columns of a report are set
        // apart by runs of blanks, most of them short).
        constexpr size_t Step = SegmentSpaces + 1;
        size_t From = Start;
        for (size_t Probe = From + Step; Probe < Last; Probe += Step) {
            if (Text[Probe] != ' ' || !MayBeLongGap(Begin + Probe, End))
                continue;
            // Text[From] and Text[Last] are no blanks: both runs end inside.
            const size_t GapStart = size_t(BlankRunStart(Begin + From, Begin + Probe) - Begin);
            const size_t GapEnd = size_t(BlankRunEnd(Begin + Probe, End) - Begin) - 1;
            if (GapEnd - GapStart + 1 <= size_t(SegmentSpaces)) {
                Probe = GapEnd; // the next probe lies a step behind the gap's end at least
                continue;
            }
            Draw(From, GapStart - 1);
            From = GapEnd + 1;
            Probe = From;
        }
        Draw(From, Last);
    }
    if (Underline()) {
        FDoc->SetTextPos(X, Y + 0.1 * FCurSize);
        FUnderlineText.assign(Text.size(), '_');
        FDoc->Show(FUnderlineText);
    }
}

void TFmtStreamPdf::BeginItem(bool NewLine) {
    if (!FDoc || TextLength() == 0)
        return;
    const std::string_view Text = this->Text();
    double X = (ItemColumn() - 1) * FCharWidthPt;
    double Y = ItemLine() * FLineHeightPt;
    double W = FCharWidthPt;
    double Size = FFontSizePt;
    if (LineHeightChanged() || CharWidthChanged()) {
        X = ItemX() * FScale;
        W = CharWidth() * FScale;
        Size = FontSize() * FScale;
        if (LineHeightChanged())
            Y = ItemY() * FScale;
    }
    try {
        if (const int Font = SelectFont(FontId(), FSettings.DarkFont || Bold(), Size); Font != NoFontChange) {
            FDoc->SetFont(Font, Size);
            FCurFont = Font;
            FCurSize = Size;
            FCurFontId = FontId();
        }
    } catch (const KvError& E) {
        SetError(ErrPdfSetFont, LibraryMessage(E));
        return;
    }
    X += FLeft;
    Y = FPaperHeight - (Y + FTop);
    try {
        if (FThai && Text.find(ThaiMark) != std::string_view::npos) {
            // The text as sent stays searchable in an invisible layer; the
            // visible text shows the mark as the font's own character.
            FDoc->SetTextRendering(3);
            FDoc->SetTextPos(X, Y);
            FDoc->Show(Text);
            FThaiText.assign(Text);
            std::replace(FThaiText.begin(), FThaiText.end(), ThaiMark, ThaiShown);
            FDoc->SetTextRendering(0);
        }
        const std::string_view Shown = FThai && !FThaiText.empty() ? std::string_view(FThaiText) : Text;
        const bool Stroke = Bold() && (FNormalFont == FBoldFont || FSettings.DarkFont);
        if (Stroke) {
            if (FNormalFont != FBoldFont && FCurFont != FNormalFont) {
                FDoc->SetFont(FNormalFont, FCurSize);
                FCurFont = FNormalFont;
            }
            FDoc->SetTextRendering(2);
        }
        ShowText(Shown, X, Y, W);
        if (Stroke)
            FDoc->SetTextRendering(0);
        FThaiText.clear();
    } catch (const KvError& E) {
        FThaiText.clear();
        SetError(ErrPdfShowText, LibraryMessage(E));
        return;
    }
    if (ErrorCode() == 0 && FSettings.Bookmark.HasKey()) {
        try {
            LookForBookmark(NewLine);
        } catch (const KvError& E) {
            SetError(ErrPdfBookmark, LibraryMessage(E));
        }
    }
}

void TFmtStreamPdf::LookForBookmark(bool NewLine) {
    TFieldSpec& F = FSettings.Bookmark;
    if (FollowBookmark(F, NewLine)) {
        FDoc->AddBookmark(F.Value, 0, false);
        KeepBookmarkText(FBookmarkTexts, F.Value, PdfMaxBookmarkTexts);
    }
}

void TFmtStreamPdf::EndPage(bool) {
    if (!FDoc || !FDoc->InPage())
        return;
    try {
        FDoc->EndPage();
    } catch (const KvError& E) {
        SetError(ErrPdfEndPage, LibraryMessage(E));
    }
}

void TFmtStreamPdf::AddExtraPages() {
    int LastCycleStart = 0;
    for (TGraphSpec* Spec : FGraphSpecs) {
        if (!Spec || Spec->Placement().ImageHandle < 0)
            continue;
        if (Spec->Button() != gbCycle) {
            Spec->Placement().ImageHandle = -1;
            continue;
        }
        if (Spec->Placement().NextPage - Spec->Cycle() == FPageCount)
            LastCycleStart = Spec->Page();
    }
    int Extra = 0;
    for (TGraphSpec* Spec : FGraphSpecs)
        if (Spec && Spec->Placement().ImageHandle >= 0 && Spec->Page() > LastCycleStart)
            Extra = std::max(Extra, Spec->Placement().NextPage - FPageCount);
    Extra = std::min(Extra, MaxExtraPages);
    for (int I = 0; I < Extra; ++I) {
        FDoc->BeginPage(FPaperWidth, FPaperHeight);
        ++FPageCount;
        PlaceOverlays(FPageCount);
        FDoc->EndPage();
    }
}

void TFmtStreamPdf::EndDocument() {
    // A walk fed item by item may have begun before the page count was known.
    FPageCount = LastPage();
    if (!FDoc)
        return;
    if (FDoc->InPage() && ErrorCode() == 0) {
        // A last page that ended without its end mark is still a page.
        try {
            FDoc->EndPage();
        } catch (const KvError& E) {
            SetError(ErrPdfEndPage, LibraryMessage(E));
        }
    }
    if (FDoc->IsOpen() && FDoc->PageCount() == 0 && ErrorCode() == 0) {
        // A stream without pages still gives a document readers can open:
        // one blank page of the paper size.
        try {
            FDoc->BeginPage(FPaperWidth > 0 ? FPaperWidth : 612, FPaperHeight > 0 ? FPaperHeight : 792);
            FDoc->EndPage();
            FPageCount = 1;
        } catch (const KvError& E) {
            SetError(ErrPdfBeginPage, LibraryMessage(E));
        }
    }
    if (FImagesPresent && FPageCount > 0 && ErrorCode() == 0) {
        try {
            AddExtraPages();
        } catch (const KvError& E) {
            SetError(ErrPdfExtraPages, LibraryMessage(E));
        }
    }
    try {
        if (FDoc->IsOpen() && FDoc->InPage())
            FDoc->EndPage();
        FDoc->Close();
    } catch (const KvError& E) {
        FDoc->Abandon();
        SetError(ErrPdfClose, LibraryMessage(E));
    }
    FDoc.reset();
}

#include "formatting/PdfDoc.h"

#include <libdeflate.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "formatting/PdfDoc_p.h"
#include "formatting/PdfImages.h"
#include "formatting/PdfLexical.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"

namespace {

constexpr size_t FileBufferSize = 1 << 20;

std::string Ref(int Id) { return fmt::format("{} 0 R", Id); }

} // namespace

// One compressor for a document's streams, made again when the level changes.
struct TPdfDoc::TDeflater {
    libdeflate_compressor* Compressor = nullptr;
    int Level = -1;
    ~TDeflater() { libdeflate_free_compressor(Compressor); }
};

TPdfDoc::TPdfDoc() : FUrwFolder(PdfUrwFolder), FDeflater(std::make_unique<TDeflater>()) {}

TPdfDoc::~TPdfDoc() { Abandon(); }

void TPdfDoc::Open(const std::string& Path) {
    if (FFile.IsOpen())
        throw KvError(ErrGeneral, "PDF document already open", FPath);
    if (!FFile.Open(Path, KvBlockFile::TMode::Create))
        throw KvError::FromErrno("create", Path, FFile.OpenErrno());
    FPath = Path;
    FOutput.clear();
    FOutput.reserve(FileBufferSize);
    FOnDisk = 0;
    FOffset = 0;
    FOffsets.assign(1, 0);
    FPageIds.clear();
    FBookmarks.assign(1, TBookmark{});
    FCatalogId = NewObject();
    FPagesId = NewObject();
    FResourcesId = NewObject();
    // The binary comment tells transfer programs that the file is binary.
    Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

void TPdfDoc::Abandon() {
    KvIgnoreFailure("the document is given up anyway", [&] { FFile.Close(); });
    FOutput.clear();
    FInPage = false;
    FInText = false;
}

int TPdfDoc::NewObject() {
    FOffsets.push_back(0);
    return int(FOffsets.size() - 1);
}

void TPdfDoc::BeginObject(int Id) {
    FOffsets[size_t(Id)] = FOffset;
    char Buf[32];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Id);
    Write(std::string_view(Buf, size_t(End - Buf)));
    Write(" 0 obj\n");
}

void TPdfDoc::Write(std::string_view Bytes) {
    if (!FFile.IsOpen())
        throw KvError(ErrGeneral, "PDF document not open");
    if (FOutput.size() + Bytes.size() > FileBufferSize) {
        FlushOutput();
        if (Bytes.size() >= FileBufferSize) {
            // Larger than the buffer: straight to the file, no copy.
            FFile.WriteAt(int64_t(FOnDisk), Bytes);
            FOnDisk += Bytes.size();
            FOffset += Bytes.size();
            return;
        }
    }
    FOutput.append(Bytes);
    FOffset += Bytes.size();
}

void TPdfDoc::FlushOutput() {
    if (FOutput.empty())
        return;
    FFile.WriteAt(int64_t(FOnDisk), FOutput);
    FOnDisk += FOutput.size();
    FOutput.clear();
}

std::string_view TPdfDoc::Deflate(std::string_view Data) {
    TDeflater& D = *FDeflater;
    if (!D.Compressor || D.Level != FCompress) {
        libdeflate_free_compressor(D.Compressor);
        D.Compressor = libdeflate_alloc_compressor(FCompress);
        D.Level = FCompress;
        if (!D.Compressor)
            throw KvError(ErrGeneral, "Compression not usable");
    }
    const size_t Bound = libdeflate_zlib_compress_bound(D.Compressor, Data.size());
    if (FZipped.size() < Bound)
        FZipped.resize(Bound);
    const size_t Size =
        libdeflate_zlib_compress(D.Compressor, Data.data(), Data.size(), FZipped.data(), Bound);
    if (Size == 0)
        throw KvError(ErrGeneral, "Compression failed");
    return std::string_view(FZipped.data(), Size);
}

void TPdfDoc::WriteStream(int Id, std::string_view Dict, std::string_view Data, bool Compress) {
    std::string_view Body = Data;
    const bool Zip = Compress && FCompress > 0;
    if (Zip)
        Body = Deflate(Data);
    BeginObject(Id);
    std::string Head = "<<";
    Head += Dict;
    Head += " /Length ";
    PdfAppendInt(Head, int64_t(Body.size()));
    if (Zip)
        Head += " /Filter /FlateDecode";
    Head += " >>\nstream\n";
    Write(Head);
    Write(Body);
    Write("\nendstream\nendobj\n");
}

void TPdfDoc::SetInfo(std::string_view Key, std::string_view Value) {
    for (auto It = FInfo.begin(); It != FInfo.end(); ++It)
        if (It->first == Key) {
            FInfo.erase(It);
            break;
        }
    if (!Value.empty())
        FInfo.emplace_back(std::string(Key), std::string(Value));
}

void TPdfDoc::SetTextEncoding(std::string_view Encoding) { FTextEncoding = std::string(Encoding); }

void TPdfDoc::SetCompress(int Level) {
    if (Level < 0 || Level > 9)
        throw KvError(ErrGeneral, fmt::format("Compression level {} outside 0 to 9", Level));
    FCompress = Level;
}

void TPdfDoc::RegisterEncoding(std::string_view Name, std::string_view Path) {
    for (auto& R : FRegistered)
        if (KvSameText(R.first, Name)) {
            R.second = std::string(Path);
            return;
        }
    FRegistered.emplace_back(std::string(Name), std::string(Path));
}

const TPdfEncoding& TPdfDoc::Encoding(std::string_view Name) {
    for (const auto& E : FEncodings)
        if (KvSameText(E.Name, Name))
            return E;
    std::string Registered;
    for (const auto& R : FRegistered)
        if (KvSameText(R.first, Name))
            Registered = R.second;
    FEncodings.push_back(PdfLoadEncoding(Name, Registered));
    return FEncodings.back();
}

int TPdfDoc::FindFont(std::string_view Name, std::string_view EncodingName, bool Embed) {
    for (size_t I = 0; I < FFonts.size(); ++I)
        if (FFonts[I].Name == Name && KvSameText(FFonts[I].Encoding, EncodingName) &&
            FFonts[I].Embed == Embed)
            return int(I);
    if (!FFile.IsOpen())
        throw KvError(ErrGeneral, "PDF document not open");
    TFont Font;
    Font.Name = std::string(Name);
    Font.Encoding = std::string(EncodingName);
    Font.Embed = Embed;
    WriteFont(Font);
    FFonts.push_back(std::move(Font));
    return int(FFonts.size() - 1);
}

void TPdfDoc::WriteFont(TFont& Font) {
    const TPdfEncoding& Enc = Encoding(Font.Encoding);
    TPdfFontData D;
    auto FontFile = [&] {
        const std::string Path = FResourceFolder.empty() ? Font.Name : FResourceFolder + "/" + Font.Name;
        return !KvFileExists(Path + ".ttf") && KvFileExists(Path + ".TTF") ? Path + ".TTF" : Path + ".ttf";
    };
    // A standard font is embedded only when its file is there; readers
    // always have the standard fonts themselves, so a standard font not to
    // be embedded needs no look at the disk.
    const bool Standard = PdfIsStandardFont(Font.Name);
    const std::string Path = Standard && !Font.Embed ? std::string() : FontFile();
    if (Standard && (!Font.Embed || !KvFileExists(Path))) {
        D = PdfStandardFont(Font.Name, Enc, FUrwFolder);
    } else {
        if (!KvFileExists(Path))
            throw KvError(ErrGeneral, fmt::format("Font file for {} not found", Font.Name), Path);
        D = PdfTrueTypeFont(Font.Name, Path, Enc, Font.Embed);
    }

    std::string Dict = "<< /Type /Font /Subtype ";
    Dict += D.Standard ? "/Type1" : "/TrueType";
    Dict += " /BaseFont " + PdfName(D.BaseFont);
    if (!D.BaseEncoding.empty()) {
        if (D.Differences.empty()) {
            Dict += " /Encoding /" + D.BaseEncoding;
        } else {
            Dict += " /Encoding << /Type /Encoding /BaseEncoding /" + D.BaseEncoding + " /Differences [";
            int Next = -1;
            for (const auto& [Code, Glyph] : D.Differences) {
                if (Code != Next) {
                    Dict.push_back(' ');
                    PdfAppendInt(Dict, Code);
                }
                Dict += PdfName(Glyph);
                Next = Code + 1;
            }
            Dict += "] >>";
        }
    }
    bool AnyWidth = false;
    for (int C = D.FirstChar; C <= D.LastChar; ++C)
        AnyWidth = AnyWidth || D.Widths[C] != 0;
    if (AnyWidth || !D.Standard) {
        Dict += " /FirstChar ";
        PdfAppendInt(Dict, D.FirstChar);
        Dict += " /LastChar ";
        PdfAppendInt(Dict, D.LastChar);
        Dict += " /Widths [";
        for (int C = D.FirstChar; C <= D.LastChar; ++C) {
            if (C > D.FirstChar)
                Dict.push_back(' ');
            PdfAppendInt(Dict, D.Widths[C]);
        }
        Dict += "]";
    }
    if (!D.Standard) {
        const int DescId = NewObject();
        Dict += " /FontDescriptor " + Ref(DescId);
        int FileId = 0;
        if (!D.FontFile.empty()) {
            FileId = NewObject();
            WriteStream(FileId, fmt::format(" /Length1 {}", D.FontFile.size()), D.FontFile, true);
        }
        BeginObject(DescId);
        std::string Desc = "<< /Type /FontDescriptor /FontName " + PdfName(D.BaseFont) +
                           fmt::format(" /Flags {} /FontBBox [{} {} {} {}] /ItalicAngle ", D.Flags, D.BBox[0],
                                       D.BBox[1], D.BBox[2], D.BBox[3]);
        PdfAppendNumber(Desc, D.ItalicAngle);
        Desc += fmt::format(" /Ascent {} /Descent {} /CapHeight {} /StemV {}", D.Ascent, D.Descent,
                            D.CapHeight, D.StemV);
        if (FileId)
            Desc += " /FontFile2 " + Ref(FileId);
        Desc += " >>\nendobj\n";
        Write(Desc);
    }
    Dict += " >>\nendobj\n";
    Font.ObjectId = NewObject();
    BeginObject(Font.ObjectId);
    Write(Dict);
}

void TPdfDoc::NeedPage(const char* Call) const {
    if (!FInPage)
        throw KvError(ErrGeneral, fmt::format("{} outside a page", Call));
}

void TPdfDoc::SetFont(int Font, double Size) {
    NeedPage("SetFont");
    if (Font < 0 || size_t(Font) >= FFonts.size())
        throw KvError(ErrGeneral, fmt::format("Invalid font handle {}", Font));
    FFont = Font;
    FFontSize = Size;
}

void TPdfDoc::BeginPage(double Width, double Height) {
    if (!FFile.IsOpen())
        throw KvError(ErrGeneral, "PDF document not open");
    if (FInPage)
        throw KvError(ErrGeneral, "BeginPage inside a page");
    if (!(Width > 0) || !(Height > 0) || Width > 14400 || Height > 14400)
        throw KvError(ErrGeneral, fmt::format("Invalid page size {} x {}", Width, Height));
    FInPage = true;
    FInText = false;
    FPageHeight = Height;
    FContent.clear();
    FFont = -1;
    FFontSize = 0;
    FRender = 0;
    FWritten = TTextState{};
    FSaved.clear();
    FSavedWritten.clear();
    FPosPending = false;
    FPageWidth = Width;
    FPageIds.push_back(0); // the page object's number, known at EndPage
}

void TPdfDoc::EnterText() {
    if (!FInText) {
        FContent += "BT\n";
        FInText = true;
    }
}

void TPdfDoc::LeaveText() {
    if (FInText) {
        FContent += "ET\n";
        FInText = false;
    }
}

void TPdfDoc::SetTextPos(double X, double Y) {
    NeedPage("SetTextPos");
    FPosX = X;
    FPosY = Y;
    FPosPending = true;
}

void TPdfDoc::SetTextRendering(int Mode) {
    NeedPage("SetTextRendering");
    if (Mode < 0 || Mode > 7)
        throw KvError(ErrGeneral, fmt::format("Invalid text rendering mode {}", Mode));
    FRender = Mode;
}

void TPdfDoc::Show(std::string_view Text) {
    using namespace std::string_view_literals; // tokens of known length: no strlen per item
    NeedPage("Show");
    if (FFont < 0)
        throw KvError(ErrGeneral, "Show without a font");
    EnterText();
    TPdfBytes& C = FContent;
    if (FWritten.Font != FFont || FWritten.Size != FFontSize) {
        C.append("/F"sv);
        PdfAppendInt(C, FFont);
        C.push_back(' ');
        PdfAppendNumber(C, FFontSize);
        C.append(" Tf\n"sv);
        FWritten.Font = FFont;
        FWritten.Size = FFontSize;
    }
    if (FWritten.Render != FRender) {
        PdfAppendInt(C, FRender);
        C.append(" Tr\n"sv);
        FWritten.Render = FRender;
    }
    // The position, the string and its operator go in as one piece: a page
    // of a report shows a text on every line, at a handful of places.
    char* const Into = C.Room(PositionRoom + PdfLiteralRoom(Text.size()) + 4);
    char* P = PutPosition(Into);
    *P++ = '(';
    P = PdfPutLiteralBody(P, Text);
    std::memcpy(P, ")Tj\n", 4);
    C.Commit(P + 4);
}

char* TPdfDoc::PutPosition(char* Into) {
    if (!FPosPending)
        return Into;
    std::memcpy(Into, "1 0 0 1 ", 8);
    char* P = FNumbers.Put(Into + 8, FPosX);
    *P++ = ' ';
    P = FNumbers.Put(P, FPosY);
    std::memcpy(P, " Tm\n", 4);
    FPosPending = false;
    return P + 4;
}

int TPdfDoc::OpenImageFile(TPdfImageType Type, const std::string& Path) {
    if (!FFile.IsOpen())
        throw KvError(ErrGeneral, "PDF document not open");
    const TPdfImageData Img = Type == TPdfImageType::Gif ? PdfReadGif(Path) : PdfReadJpeg(Path);
    TImage Entry;
    Entry.Info = {Img.Width, Img.Height, Img.ResX, Img.ResY};
    Entry.ObjectId = NewObject();
    std::string Dict = fmt::format(" /Type /XObject /Subtype /Image /Width {} /Height {} /BitsPerComponent 8",
                                   Img.Width, Img.Height);
    if (Img.Dct) {
        Dict += Img.Components == 1   ? " /ColorSpace /DeviceGray"
                : Img.Components == 3 ? " /ColorSpace /DeviceRGB"
                                      : " /ColorSpace /DeviceCMYK";
        if (Img.AdobeInverted)
            Dict += " /Decode [1 0 1 0 1 0 1 0]";
        // The JPEG data is the stream as it is; only its filter is named.
        BeginObject(Entry.ObjectId);
        Write("<<" + Dict + fmt::format(" /Filter /DCTDecode /Length {} >>\nstream\n", Img.Data.size()));
        Write(Img.Data);
        Write("\nendstream\nendobj\n");
    } else {
        Dict += fmt::format(" /ColorSpace [/Indexed /DeviceRGB {} {}]", Img.Palette.size() / 3 - 1,
                            PdfHexString(Img.Palette));
        if (Img.TransparentIndex >= 0)
            Dict += fmt::format(" /Mask [{} {}]", Img.TransparentIndex, Img.TransparentIndex);
        WriteStream(Entry.ObjectId, Dict, Img.Data, true);
    }
    FImages.push_back(Entry);
    return int(FImages.size() - 1);
}

TPdfImageInfo TPdfDoc::ImageInfo(int Image) const {
    if (Image < 0 || size_t(Image) >= FImages.size())
        throw KvError(ErrGeneral, fmt::format("Invalid image handle {}", Image));
    return FImages[size_t(Image)].Info;
}

void TPdfDoc::Save() {
    NeedPage("Save");
    LeaveText();
    FContent += "q\n";
    FSaved.push_back({FFont, FFontSize, FRender});
    FSavedWritten.push_back(FWritten);
}

void TPdfDoc::Restore() {
    NeedPage("Restore");
    if (FSaved.empty())
        throw KvError(ErrGeneral, "Restore without Save");
    LeaveText();
    FContent += "Q\n";
    FFont = FSaved.back().Font;
    FFontSize = FSaved.back().Size;
    FRender = FSaved.back().Render;
    FWritten = FSavedWritten.back();
    FSaved.pop_back();
    FSavedWritten.pop_back();
}

void TPdfDoc::Scale(double Sx, double Sy) {
    NeedPage("Scale");
    LeaveText();
    PdfAppendNumber(FContent, Sx);
    FContent += " 0 0 ";
    PdfAppendNumber(FContent, Sy);
    FContent += " 0 0 cm\n";
}

void TPdfDoc::PlaceImage(int Image, double X, double Y, double Factor) {
    NeedPage("PlaceImage");
    const TPdfImageInfo Info = ImageInfo(Image);
    LeaveText();
    TPdfBytes& C = FContent;
    C += "q ";
    PdfAppendNumber(C, Info.Width * Factor);
    C += " 0 0 ";
    PdfAppendNumber(C, Info.Height * Factor);
    C.push_back(' ');
    PdfAppendNumber(C, X);
    C.push_back(' ');
    PdfAppendNumber(C, Y);
    C += " cm /I";
    PdfAppendInt(C, Image);
    C += " Do Q\n";
}

void TPdfDoc::FillRect(double X, double Y, double Width, double Height, double Gray) {
    NeedPage("FillRect");
    LeaveText();
    TPdfBytes& C = FContent;
    C += "q ";
    PdfAppendNumber(C, std::clamp(Gray, 0.0, 1.0));
    C += " g ";
    PdfAppendNumber(C, X);
    C.push_back(' ');
    PdfAppendNumber(C, Y);
    C.push_back(' ');
    PdfAppendNumber(C, Width);
    C.push_back(' ');
    PdfAppendNumber(C, Height);
    C += " re f Q\n";
}

int TPdfDoc::AddImageMask(int Width, int Height, std::string_view Bits) {
    if (!FFile.IsOpen())
        throw KvError(ErrGeneral, "PDF document not open");
    const size_t RowBytes = (size_t(std::max(Width, 0)) + 7) / 8;
    if (Width <= 0 || Height <= 0 || Bits.size() != RowBytes * size_t(Height))
        throw KvError(ErrGeneral, fmt::format("Invalid stencil image {} x {}", Width, Height));
    TImage Entry;
    Entry.Info = {Width, Height, 0, 0};
    Entry.ObjectId = NewObject();
    WriteStream(Entry.ObjectId,
                fmt::format(" /Type /XObject /Subtype /Image /Width {} /Height {} /ImageMask true"
                            " /BitsPerComponent 1 /Decode [1 0]",
                            Width, Height),
                Bits, true);
    FImages.push_back(Entry);
    return int(FImages.size() - 1);
}

std::string TPdfDoc::TextString(std::string_view Text) const {
    // A text that holds a sender's name in UTF-8 beyond Windows-1252 (a
    // title "&F of &U" of a Cyrillic name) is UTF-8 as a whole, read by the
    // one rule of host texts; any other goes through the text's code page.
    if (KvHostTextIsUtf8(Text))
        return PdfTextString(KvHostTextToUtf32(Text));
    const std::array<char32_t, 256>* Map = &PdfWinAnsiUnicode();
    for (const auto& E : FEncodings)
        if (KvSameText(E.Name, FTextEncoding))
            Map = &E.Unicode;
    return PdfTextString(Text, *Map);
}

int TPdfDoc::AddBookmark(std::string_view Text, int Parent, bool OpenItem, double Y) {
    NeedPage("AddBookmark");
    if (Parent < 0 || size_t(Parent) >= FBookmarks.size())
        throw KvError(ErrGeneral, fmt::format("Invalid parent bookmark {}", Parent));
    // The code page of the text must be known before the text is converted.
    if (!FTextEncoding.empty())
        (void)Encoding(FTextEncoding);
    TBookmark B;
    B.Title = TextString(Text);
    B.PageId = -int(FPageIds.size()); // page number, resolved to its object at Close
    B.Y = Y >= 0 ? Y : FPageHeight;
    B.Parent = Parent;
    B.Open = OpenItem;
    FBookmarks.push_back(std::move(B));
    const int Id = int(FBookmarks.size() - 1);
    FBookmarks[size_t(Parent)].Children.push_back(Id);
    return Id;
}

void TPdfDoc::EndPage() {
    NeedPage("EndPage");
    LeaveText();
    while (!FSaved.empty()) {
        FContent += "Q\n";
        FSaved.pop_back();
        FSavedWritten.pop_back();
    }
    const int ContentId = NewObject();
    const int PageId = NewObject();
    WriteStream(ContentId, "", FContent, true);
    BeginObject(PageId);
    std::string Page = "<< /Type /Page /Parent ";
    Page += Ref(FPagesId);
    Page += " /MediaBox [0 0 ";
    PdfAppendNumber(Page, FPageWidth);
    Page.push_back(' ');
    PdfAppendNumber(Page, FPageHeight);
    Page += "] /Resources ";
    Page += Ref(FResourcesId);
    Page += " /Contents ";
    Page += Ref(ContentId);
    Page += " >>\nendobj\n";
    Write(Page);
    FPageIds.back() = PageId;
    FInPage = false;
    // Long runs keep the buffer's capacity but not an oversized one.
    if (FContent.capacity() > (1u << 22))
        FContent = TPdfBytes();
}

void TPdfDoc::WriteOutlines(int OutlinesId) {
    const size_t N = FBookmarks.size();
    std::vector<int> Ids(N, 0);
    Ids[0] = OutlinesId;
    for (size_t I = 1; I < N; ++I)
        Ids[I] = NewObject();
    // Visible descendants: the children of open items count as shown.
    std::vector<int> Visible(N, 0);
    for (size_t I = N; I-- > 0;) {
        int Count = 0;
        for (int Child : FBookmarks[I].Children)
            Count += 1 + (FBookmarks[size_t(Child)].Open ? Visible[size_t(Child)] : 0);
        Visible[I] = Count;
    }
    for (size_t I = 0; I < N; ++I) {
        const TBookmark& B = FBookmarks[I];
        std::string S = "<<";
        if (I == 0) {
            S += " /Type /Outlines";
        } else {
            S += " /Title " + B.Title + " /Parent " + Ref(Ids[size_t(B.Parent)]);
            const auto& Sib = FBookmarks[size_t(B.Parent)].Children;
            for (size_t K = 0; K < Sib.size(); ++K) {
                if (Sib[K] != int(I))
                    continue;
                if (K > 0)
                    S += " /Prev " + Ref(Ids[size_t(Sib[K - 1])]);
                if (K + 1 < Sib.size())
                    S += " /Next " + Ref(Ids[size_t(Sib[K + 1])]);
            }
            const int Page = -B.PageId - 1;
            S += " /Dest [" + Ref(FPageIds[size_t(Page)]) + " /XYZ 0 ";
            PdfAppendNumber(S, B.Y);
            S += " 0]";
        }
        if (!B.Children.empty()) {
            S += " /First " + Ref(Ids[size_t(B.Children.front())]) + " /Last " +
                 Ref(Ids[size_t(B.Children.back())]);
            const int Count = Visible[I];
            S += fmt::format(" /Count {}", I == 0 || B.Open ? Count : -Count);
        }
        S += " >>\nendobj\n";
        BeginObject(Ids[I]);
        Write(S);
    }
}

void TPdfDoc::Close() {
    if (!FFile.IsOpen())
        return;
    if (FInPage)
        EndPage();

    WriteUnicodeFonts();
    BeginObject(FResourcesId);
    std::string R = "<< /ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";
    const std::string Unicode = UnicodeFontResources();
    if (!FFonts.empty() || !Unicode.empty()) {
        R += " /Font <<";
        for (size_t I = 0; I < FFonts.size(); ++I)
            R += fmt::format(" /F{} {}", I, Ref(FFonts[I].ObjectId));
        R += Unicode + " >>";
    }
    if (!FImages.empty()) {
        R += " /XObject <<";
        for (size_t I = 0; I < FImages.size(); ++I)
            R += fmt::format(" /I{} {}", I, Ref(FImages[I].ObjectId));
        R += " >>";
    }
    R += ExtraResources() + " >>\nendobj\n";
    Write(R);

    BeginObject(FPagesId);
    std::string P = "<< /Type /Pages /Kids [";
    for (size_t I = 0; I < FPageIds.size(); ++I) {
        P += I % 10 == 0 ? "\n" : " ";
        PdfAppendInt(P, FPageIds[I]);
        P += " 0 R";
        if (P.size() > FileBufferSize) {
            Write(P);
            P.clear();
        }
    }
    P += fmt::format("] /Count {} >>\nendobj\n", FPageIds.size());
    Write(P);

    int OutlinesId = 0;
    if (FBookmarks.size() > 1) {
        OutlinesId = NewObject();
        WriteOutlines(OutlinesId);
    }

    BeginObject(FCatalogId);
    std::string Cat = "<< /Type /Catalog /Pages " + Ref(FPagesId);
    if (OutlinesId)
        Cat += " /Outlines " + Ref(OutlinesId) + " /PageMode /UseOutlines";
    Cat += " >>\nendobj\n";
    Write(Cat);

    if (!FTextEncoding.empty()) {
        try {
            (void)Encoding(FTextEncoding);
        } catch (const KvError&) {
            FTextEncoding = "host";
        }
    }
    const int InfoId = NewObject();
    BeginObject(InfoId);
    std::string Info = "<<";
    for (const auto& [Key, Value] : FInfo)
        Info += " " + PdfName(Key) + " " + TextString(Value);
    const std::time_t Now = std::time(nullptr);
    std::tm Tm{};
    gmtime_r(&Now, &Tm);
    Info += fmt::format(" /CreationDate (D:{:04}{:02}{:02}{:02}{:02}{:02}Z)", Tm.tm_year + 1900,
                        Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec);
    Info += " >>\nendobj\n";
    Write(Info);

    const uint64_t XrefOffset = FOffset;
    std::string X = fmt::format("xref\n0 {}\n0000000000 65535 f \n", FOffsets.size());
    for (size_t I = 1; I < FOffsets.size(); ++I) {
        X += fmt::format("{:010} 00000 n \n", FOffsets[I]);
        if (X.size() > FileBufferSize) {
            Write(X);
            X.clear();
        }
    }
    X += fmt::format("trailer\n<< /Size {} /Root {} /Info {} >>\nstartxref\n{}\n%%EOF\n", FOffsets.size(),
                     Ref(FCatalogId), Ref(InfoId), XrefOffset);
    Write(X);
    FlushOutput();
    FFile.Close();
}

// TPdfDoc on its own: what poppler and qpdf read back from the files it writes.

#include "formatting/PdfDoc.h"

#include <cstdio>
#include <thread>
#include <vector>

#include <gif_lib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/PdfTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A small RGB JPEG with a JFIF density of Dpi dots per inch.
std::string WriteJpeg(const KvTempDir& Dir, const char* Name, int W, int H, int Dpi) {
    return Dir.Write(Name, MakeFixtureJpeg(W, H, 200, 200, 200, 1, Dpi, Dpi));
}

// A 4 x 2 GIF with two colours, colour 1 transparent.
std::string WriteGif(const KvTempDir& Dir, const char* Name) {
    const std::string Path = Dir.Path(Name);
    int Error = 0;
    GifFileType* G = EGifOpenFileName(Path.c_str(), false, &Error);
    GifColorType Colors[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* Map = GifMakeMapObject(2, Colors);
    EGifPutScreenDesc(G, 4, 2, 1, 0, Map);
    GraphicsControlBlock Gcb{};
    Gcb.TransparentColor = 1;
    GifByteType Ext[4];
    const size_t Len = EGifGCBToExtension(&Gcb, Ext);
    EGifPutExtension(G, GRAPHICS_EXT_FUNC_CODE, int(Len), Ext);
    EGifPutImageDesc(G, 0, 0, 4, 2, false, nullptr);
    GifPixelType Line[4] = {0, 1, 0, 1};
    EGifPutLine(G, Line, 4);
    EGifPutLine(G, Line, 4);
    EGifCloseFile(G, &Error);
    GifFreeMapObject(Map);
    return Path;
}

} // namespace

TEST(PdfDoc, OnePageOfTextReadsBack) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Path("a.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    Doc.SetCompress(6);
    Doc.SetInfo("Title", "Monthly (report)");
    Doc.SetInfo("Author", "Back\\slash");
    Doc.SetInfo("Creator", "Korvel test");
    const int Font = Doc.FindFont("Courier", "host", false);
    EXPECT_EQ(Doc.FindFont("Courier", "host", false), Font);
    Doc.BeginPage(612, 792);
    Doc.SetFont(Font, 12);
    Doc.SetTextPos(72, 756);
    Doc.Show("Hello (World) \\ done");
    Doc.SetTextPos(72, 744);
    Doc.Show("Second line");
    Doc.EndPage();
    Doc.Close();

    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string Text = PdfText(Pdf);
    EXPECT_THAT(Text, HasSubstr("Hello (World) \\ done"));
    EXPECT_THAT(Text, HasSubstr("Second line"));
    EXPECT_EQ(PdfInfoField(Pdf, "Title"), "Monthly (report)");
    EXPECT_EQ(PdfInfoField(Pdf, "Author"), "Back\\slash");
    EXPECT_EQ(PdfInfoField(Pdf, "Creator"), "Korvel test");
    EXPECT_EQ(PdfInfoField(Pdf, "Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(PdfInfoField(Pdf, "Pages"), "1");
    EXPECT_THAT(PdfFontList(Pdf), HasSubstr("Courier"));
    // 12-point Courier at x = 72: each character is 7.2 points wide.
    EXPECT_THAT(PdfBbox(Pdf), HasSubstr("<word xMin=\"72.000000\""));
}

// The document's properties read as the job's texts read: Windows-1252
// letters, and a sender's name in UTF-8 beyond Windows-1252 that went into
// a title as a whole text of UTF-8.
TEST(PdfDoc, PropertiesReadAsTheJobsTexts) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Path("names.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    Doc.SetInfo("Title", "J\xFCrgen-u of j\xF6rg");
    Doc.SetInfo("Subject",
                "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 f\xC3\xBCr \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0");
    const int Font = Doc.FindFont("Courier", "host", false);
    Doc.BeginPage(612, 792);
    Doc.SetFont(Font, 12);
    Doc.SetTextPos(72, 756);
    Doc.Show("x");
    Doc.EndPage();
    Doc.Close();
    EXPECT_EQ(PdfInfoField(Pdf, "Title"), "J\xC3\xBCrgen-u of j\xC3\xB6rg");
    EXPECT_EQ(PdfInfoField(Pdf, "Subject"),
              "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 f\xC3\xBCr \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0");
}

TEST(PdfDoc, TextStringsEscapeTheirDelimitersAndLineEndsWhereverTheyStand) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Path("escapes.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    Doc.SetCompress(0);
    const int Font = Doc.FindFont("Courier", "host", false);
    Doc.BeginPage(612, 792);
    Doc.SetFont(Font, 8);
    // Each byte that needs an escape, at the start, inside and at the end of
    // a run of eight and of sixteen, and several in one line.
    const std::string Line = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvw";
    std::vector<std::pair<std::string, std::string>> Cases; // text, literal expected
    for (const char Byte : std::string("()\\\r\n"))
        for (const size_t Pos : {0, 7, 8, 15, 16, 31, 32, 39}) {
            std::string Text = Line;
            Text[Pos] = Byte;
            const std::string Escaped = Byte == '\r' ? "\\r" : Byte == '\n' ? "\\n" : std::string{'\\', Byte};
            Cases.push_back({Text, "(" + Line.substr(0, Pos) + Escaped + Line.substr(Pos + 1) + ")"});
        }
    // Texts of every length around the sixteen bytes read at once, with
    // the byte first, in the middle and last.
    for (const char Byte : std::string("()\\\r\n"))
        for (const size_t Length : {1, 2, 8, 15, 16, 17, 24, 31, 32, 33, 47, 48, 49})
            for (const size_t Pos : {size_t(0), Length / 2, Length - 1}) {
                const std::string Plain = Line.substr(0, Length);
                std::string Text = Plain;
                Text[Pos] = Byte;
                const std::string Escaped = Byte == '\r'   ? "\\r"
                                            : Byte == '\n' ? "\\n"
                                                           : std::string{'\\', Byte};
                Cases.push_back({Text, "(" + Plain.substr(0, Pos) + Escaped + Plain.substr(Pos + 1) + ")"});
            }
    Cases.push_back({"a(b)c\\d", "(a\\(b\\)c\\\\d)"});
    Cases.push_back({"((((((((((", "(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\()"});
    for (size_t I = 0; I < Cases.size(); ++I) {
        Doc.SetTextPos(20, 780 - 3 * double(I));
        Doc.Show(Cases[I].first);
    }
    Doc.EndPage();
    Doc.Close();

    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string Bytes = KvReadAll(Pdf);
    for (const auto& [Text, Literal] : Cases)
        EXPECT_NE(Bytes.find(Literal), std::string::npos) << Literal;
}

struct EncodingCase {
    const char* Name;
    const char* Encoding;
    std::string Bytes;
    std::string Utf8;
};

TEST(PdfDoc, CodePagesGiveBackTheirCharacters) {
    // clang-format off
    const EncodingCase Cases[] = {
        {"host is Windows-1252", "host", "\xC4pfel \x80 5", "\xC3\x84pfel \xE2\x82\xAC 5"},
        {"Central European 1250", "1250", "\xA3\xF3" "d\x9F", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
        {"Cyrillic 1251", "1251", "\xCF\xF0\xE8\xE2\xE5\xF2",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"Greek 1253", "1253", "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
        {"Turkish 1254", "1254", "\xDE\xF0" "a", "\xC5\x9E\xC4\x9F" "a"},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string Pdf = Dir.Path("e.pdf");
        TPdfDoc Doc;
        Doc.Open(Pdf);
        Doc.SetCompress(1);
        Doc.SetTextEncoding(C.Encoding);
        Doc.SetInfo("Title", C.Bytes);
        const int Normal = Doc.FindFont("Courier", C.Encoding, false);
        const int Bold = Doc.FindFont("Courier-Bold", C.Encoding, false);
        EXPECT_NE(Normal, Bold);
        Doc.BeginPage(300, 200);
        Doc.SetFont(Normal, 10);
        Doc.SetTextPos(10, 150);
        Doc.Show(C.Bytes);
        Doc.SetFont(Bold, 10);
        Doc.SetTextPos(10, 100);
        Doc.Show(C.Bytes);
        Doc.AddBookmark(C.Bytes, 0, false);
        Doc.Close();
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
        const std::string Text = PdfText(Pdf, false);
        EXPECT_EQ(Text, C.Utf8 + "\n\n" + C.Utf8 + "\n\n\f");
        EXPECT_EQ(PdfInfoField(Pdf, "Title"), C.Utf8);
    }
}

TEST(PdfDoc, CompressionLevelsAndManyPages) {
    for (int Level : {0, 1, 9}) {
        SCOPED_TRACE(Level);
        KvTempDir Dir;
        const std::string Pdf = Dir.Path("c.pdf");
        TPdfDoc Doc;
        Doc.Open(Pdf);
        Doc.SetCompress(Level);
        const int F = Doc.FindFont("Helvetica", "host", false);
        for (int P = 1; P <= 25; ++P) {
            Doc.BeginPage(595.44, 841.68);
            Doc.SetFont(F, 10);
            Doc.SetTextPos(50, 800);
            Doc.Show("Page " + std::to_string(P));
            Doc.EndPage();
        }
        EXPECT_EQ(Doc.PageCount(), 25);
        Doc.Close();
        EXPECT_EQ(PdfCheckProblems(Pdf), "");
        const std::string Raw = KvReadAll(Pdf);
        if (Level == 0)
            EXPECT_THAT(Raw, Not(HasSubstr("/FlateDecode")));
        else
            EXPECT_THAT(Raw, HasSubstr("/FlateDecode"));
        EXPECT_EQ(PdfInfoField(Pdf, "Pages"), "25");
        EXPECT_THAT(PdfText(Pdf), HasSubstr("Page 25"));
    }
}

TEST(PdfDoc, ImagesArePlacedOnceWrittenAndScaled) {
    KvTempDir Dir;
    const std::string Jpeg = WriteJpeg(Dir, "logo.jpg", 40, 20, 144);
    const std::string Gif = WriteGif(Dir, "mark.GIF");
    const std::string Pdf = Dir.Path("i.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    Doc.SetCompress(6);
    const int J = Doc.OpenImageFile(TPdfImageType::Jpeg, Jpeg);
    const int G = Doc.OpenImageFile(TPdfImageType::Gif, Gif);
    EXPECT_EQ(Doc.ImageInfo(J).Width, 40);
    EXPECT_EQ(Doc.ImageInfo(J).Height, 20);
    EXPECT_DOUBLE_EQ(Doc.ImageInfo(J).ResX, 144);
    EXPECT_EQ(Doc.ImageInfo(G).Width, 4);
    EXPECT_DOUBLE_EQ(Doc.ImageInfo(G).ResX, 0);
    const int F = Doc.FindFont("Times-Roman", "host", false);
    for (int P = 0; P < 2; ++P) {
        Doc.BeginPage(612, 792);
        Doc.SetFont(F, 12);
        Doc.SetTextPos(72, 700);
        Doc.Show("over the image");
        Doc.Save();
        Doc.Scale(0.5, 0.5);
        Doc.PlaceImage(J, 100, 100, 1.0);
        Doc.Restore();
        Doc.PlaceImage(G, 10, 10, 1.0);
        Doc.SetTextPos(72, 680);
        Doc.Show("after restore");
        Doc.EndPage();
    }
    Doc.Close();
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string List = PdfImageList(Pdf);
    // Two pages with two placements each, of two image objects.
    EXPECT_THAT(List, HasSubstr("jpeg"));
    EXPECT_THAT(List, HasSubstr("index"));
    EXPECT_THAT(List, HasSubstr("   2     2 image      40    20"));
    EXPECT_THAT(PdfText(Pdf), HasSubstr("after restore"));
    // JPEG data is passed through unchanged.
    EXPECT_THAT(KvReadAll(Pdf), HasSubstr(KvReadAll(Jpeg)));
}

TEST(PdfDoc, BookmarksPointAtTheirPages) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Path("b.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    const int F = Doc.FindFont("Courier", "host", false);
    for (int P = 1; P <= 3; ++P) {
        Doc.BeginPage(612, 792);
        Doc.SetFont(F, 12);
        Doc.SetTextPos(72, 700);
        Doc.Show("page");
        if (P != 2)
            Doc.AddBookmark("Account " + std::to_string(P), 0, false);
        Doc.EndPage();
    }
    Doc.Close();
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    const std::string Json = PdfOutlinesJson(Pdf);
    EXPECT_THAT(Json, HasSubstr("\"title\": \"Account 1\""));
    EXPECT_THAT(Json, HasSubstr("\"destpageposfrom1\": 1"));
    EXPECT_THAT(Json, HasSubstr("\"title\": \"Account 3\""));
    EXPECT_THAT(Json, HasSubstr("\"destpageposfrom1\": 3"));
    EXPECT_THAT(Json, Not(HasSubstr("\"destpageposfrom1\": 2")));
}

TEST(PdfDoc, FailuresAreErrorsNotCrashes) {
    KvTempDir Dir;
    TPdfDoc Doc;
    EXPECT_THROW(Doc.Open(Dir.Path("missing/folder/x.pdf")), KvError);
    Doc.Open(Dir.Path("x.pdf"));
    EXPECT_THROW(Doc.FindFont("NoSuchFont", "host", false), KvError);
    EXPECT_THROW(Doc.FindFont("NoSuchFont", "host", true), KvError);
    // A standard font asked to be embedded without a file of its own stays standard.
    EXPECT_NO_THROW(Doc.FindFont("Courier", "host", true));
    EXPECT_THROW(Doc.FindFont("Courier", "99999", false), KvError);
    EXPECT_THROW(Doc.OpenImageFile(TPdfImageType::Jpeg, Dir.Path("none.jpg")), KvError);
    Dir.Write("bad.jpg", "not a jpeg at all");
    EXPECT_THROW(Doc.OpenImageFile(TPdfImageType::Jpeg, Dir.Path("bad.jpg")), KvError);
    Dir.Write("bad.gif", "GIF89a\x01");
    EXPECT_THROW(Doc.OpenImageFile(TPdfImageType::Gif, Dir.Path("bad.gif")), KvError);
    // Real images cut short: refused or read, never a crash.
    const std::string Jpeg = KvReadAll(WriteJpeg(Dir, "whole.jpg", 8, 8, 72));
    const std::string Gif = KvReadAll(WriteGif(Dir, "whole.gif"));
    for (size_t Cut : {size_t(2), size_t(20), Jpeg.size() / 2}) {
        Dir.Write("cut.jpg", Jpeg.substr(0, Cut));
        try {
            Doc.OpenImageFile(TPdfImageType::Jpeg, Dir.Path("cut.jpg"));
        } catch (const KvError&) {
        }
    }
    for (size_t Cut : {size_t(6), size_t(13), Gif.size() - 3}) {
        Dir.Write("cut.gif", Gif.substr(0, Cut));
        EXPECT_THROW(Doc.OpenImageFile(TPdfImageType::Gif, Dir.Path("cut.gif")), KvError) << Cut;
    }
    EXPECT_THROW(Doc.Show("outside a page"), KvError);
    EXPECT_THROW(Doc.SetCompress(10), KvError);
    Doc.BeginPage(100, 100);
    EXPECT_THROW(Doc.Show("no font yet"), KvError);
    EXPECT_THROW(Doc.Restore(), KvError);
    Doc.EndPage();
    Doc.Close();
    EXPECT_EQ(PdfCheckProblems(Dir.Path("x.pdf")), "");
}

TEST(PdfDoc, EmbeddedTrueTypeForThai) {
    KV_NEEDS(KvNeed::TlwgMono);
    const std::string Ttf = "/usr/share/fonts/truetype/tlwg/TlwgMono.ttf";
    KvTempDir Dir;
    Dir.Write("Res/TlwgMono.ttf", KvReadAll(Ttf));
    const std::string Pdf = Dir.Path("t.pdf");
    TPdfDoc Doc;
    Doc.Open(Pdf);
    Doc.SetCompress(6);
    Doc.SetResourceFolder(Dir.Path("Res"));
    const int F = Doc.FindFont("TlwgMono", "874", true);
    Doc.BeginPage(300, 100);
    Doc.SetFont(F, 12);
    Doc.SetTextPos(10, 50);
    Doc.Show("\xA1\xD2\xC3 1"); // Thai ko kai, sara aa, ro rua (Windows-874)
    Doc.EndPage();
    Doc.Close();
    EXPECT_EQ(PdfCheckProblems(Pdf), "");
    EXPECT_THAT(PdfFontList(Pdf), ::testing::ContainsRegex("TlwgMono +TrueType +Custom +yes"));
    EXPECT_THAT(PdfText(Pdf), HasSubstr("\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB8\xA3 1"));
}

TEST(PdfDoc, StandardFontMetricsAreSharedByEveryThread) {
    // Documents on several threads at once ask for the same fonts in two
    // code pages; each gets the standard metrics (Courier 600 units wide,
    // Helvetica's A 667, its i 222) and the same differences per code page.
    const TPdfEncoding Host = PdfLoadEncoding("host", "");
    const TPdfEncoding Central = PdfLoadEncoding("1250", "");
    std::vector<TPdfFontData> Courier(8), Helvetica(8);
    std::vector<std::thread> Threads;
    for (size_t T = 0; T < 8; ++T)
        Threads.emplace_back([&, T] {
            const TPdfEncoding& E = T % 2 ? Central : Host;
            Courier[T] = PdfStandardFont("Courier", E, PdfUrwFolder);
            Helvetica[T] = PdfStandardFont("Helvetica", E, PdfUrwFolder);
        });
    for (auto& T : Threads)
        T.join();
    for (size_t T = 0; T < 8; ++T) {
        SCOPED_TRACE(T);
        EXPECT_EQ(Courier[T].Widths['A'], 600);
        EXPECT_EQ(Courier[T].Widths['i'], 600);
        EXPECT_EQ(Helvetica[T].Widths['A'], 667);
        EXPECT_EQ(Helvetica[T].Widths['i'], 222);
        EXPECT_EQ(Helvetica[T].Differences, Helvetica[T % 2].Differences);
        EXPECT_EQ(Helvetica[T].Differences.empty(), T % 2 == 0) << "only 1250 differs from WinAnsi";
    }
}

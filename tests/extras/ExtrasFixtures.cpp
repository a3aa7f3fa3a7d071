#include "tests/extras/ExtrasFixtures.h"

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/KvFile.h"
#include "tests/support/TestSupport.h"

std::string MakeFixturePdf(const std::vector<TFixturePage>& Pages) {
    // Objects: 1 catalog, 2 pages, 3 font, then per page its dictionary and
    // its content stream.
    std::vector<std::string> Objects;
    std::string Kids;
    for (size_t I = 0; I < Pages.size(); ++I)
        Kids += fmt::format("{} 0 R ", 4 + 2 * I);
    Objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    Objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", Kids, Pages.size()));
    Objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t I = 0; I < Pages.size(); ++I) {
        const auto& P = Pages[I];
        std::string Content = fmt::format("BT /F1 24 Tf 72 {} Td ({}) Tj ET\n", P.Height - 72, P.Label);
        if (P.RectW > 0)
            Content += fmt::format("0 g {} {} {} {} re f\n", P.RectLeft, P.Height - P.RectTop - P.RectH,
                                   P.RectW, P.RectH);
        Objects.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R "
                        ">> >> /Contents {} 0 R >>",
                        P.Width, P.Height, 5 + 2 * I));
        Objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", Content.size(), Content));
    }
    std::string Out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> Offsets;
    for (size_t I = 0; I < Objects.size(); ++I) {
        Offsets.push_back(Out.size());
        Out += fmt::format("{} 0 obj\n{}\nendobj\n", I + 1, Objects[I]);
    }
    const size_t XRef = Out.size();
    Out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", Objects.size() + 1);
    for (size_t Offset : Offsets)
        Out += fmt::format("{:010} 00000 n \n", Offset);
    Out +=
        fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", Objects.size() + 1, XRef);
    return Out;
}

std::vector<TImageRow> ListImages(const std::string& Pdf) {
    const auto Run = KvRun("pdfimages", {"-list", Pdf});
    if (Run.Status != 0)
        throw std::runtime_error("pdfimages failed: " + Run.Err);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    std::vector<TImageRow> Rows;
    size_t Start = 0;
    int LineNo = 0;
    while (Start < Run.Out.size()) {
        size_t End = Run.Out.find('\n', Start);
        if (End == std::string::npos)
            End = Run.Out.size();
        const std::string Line = Run.Out.substr(Start, End - Start);
        Start = End + 1;
        if (LineNo++ < 2)
            continue; // heading and rule
        char Type[32], Color[32], Enc[32], Interp[32];
        int Page, Num, W, H, Comp, Bpc, Obj, Gen, XPpi, YPpi;
        if (std::sscanf(Line.c_str(), "%d %d %31s %d %d %31s %d %d %31s %31s %d %d %d %d", &Page, &Num, Type,
                        &W, &H, Color, &Comp, &Bpc, Enc, Interp, &Obj, &Gen, &XPpi, &YPpi) == 14)
            Rows.push_back({Page, W, H, Enc, XPpi, Obj});
    }
    return Rows;
}

std::vector<std::string> PageTexts(const std::string& Pdf) {
    const auto Run = KvRun("pdftotext", {Pdf, "-"});
    if (Run.Status != 0)
        throw std::runtime_error("pdftotext failed: " + Run.Err);
    std::vector<std::string> Texts;
    size_t Start = 0;
    for (;;) {
        const size_t End = Run.Out.find('\f', Start);
        if (End == std::string::npos)
            break;
        std::string Page = Run.Out.substr(Start, End - Start);
        while (!Page.empty() && (Page.back() == '\n' || Page.back() == ' '))
            Page.pop_back();
        while (!Page.empty() && (Page.front() == '\n' || Page.front() == ' '))
            Page.erase(0, 1);
        Texts.push_back(Page);
        Start = End + 1;
    }
    return Texts;
}

TRender RenderPage(const std::string& Pdf, int Page) {
    KvTempDir Dir;
    const std::string Prefix = Dir.Path("page");
    const auto Run = KvRun("pdftoppm", {"-r", "72", "-f", std::to_string(Page), "-l", std::to_string(Page),
                                        "-singlefile", Pdf, Prefix});
    if (Run.Status != 0)
        throw std::runtime_error("pdftoppm failed: " + Run.Err);
    const std::string Ppm = KvReadAll(Prefix + ".ppm");
    TRender R;
    int MaxVal = 0, Used = 0;
    if (std::sscanf(Ppm.c_str(), "P6 %d %d %d%n", &R.Width, &R.Height, &MaxVal, &Used) != 3)
        throw std::runtime_error("pdftoppm wrote no PPM");
    const size_t Data = static_cast<size_t>(Used) + 1;
    R.Rgb.assign(Ppm.begin() + static_cast<long>(Data), Ppm.end());
    if (R.Rgb.size() < static_cast<size_t>(R.Width) * R.Height * 3)
        throw std::runtime_error("short PPM");
    return R;
}

char TRender::At(int X, int Y) const {
    const size_t I = (static_cast<size_t>(Y) * Width + X) * 3;
    const int R = Rgb[I], G = Rgb[I + 1], B = Rgb[I + 2];
    auto Near = [](int V, int Want) { return V >= Want - 50 && V <= Want + 50; };
    if (Near(R, 255) && Near(G, 0) && Near(B, 0))
        return 'R';
    if (Near(R, 0) && Near(G, 0) && Near(B, 255))
        return 'B';
    if (Near(R, 0) && Near(G, 0) && Near(B, 0))
        return 'K';
    if (Near(R, 255) && Near(G, 255) && Near(B, 255))
        return 'W';
    return '?';
}

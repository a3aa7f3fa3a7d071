#include "pcl2pdf/PclText.h"

#include <mutex>

#include "formatting/PdfFonts.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"

namespace {

bool IsTimes(int Typeface) {
    const int Base = Typeface % 4096;
    return Base == 5 || Base == 517 || Base == 101;
}

} // namespace

std::string PclStandardFontName(int Spacing, int Typeface, int Weight, int Style) {
    const bool Bold = Weight >= 3;
    const bool Italic = (Style & 3) != 0;
    if (Spacing == 0 || Typeface % 4096 == 3 || Typeface % 4096 == 0)
        return std::string("Courier") + (Bold && Italic ? "-BoldOblique"
                                         : Bold         ? "-Bold"
                                         : Italic       ? "-Oblique"
                                                        : "");
    if (IsTimes(Typeface))
        return Bold && Italic ? "Times-BoldItalic"
               : Bold         ? "Times-Bold"
               : Italic       ? "Times-Italic"
                              : "Times-Roman";
    return std::string("Helvetica") + (Bold && Italic ? "-BoldOblique"
                                       : Bold         ? "-Bold"
                                       : Italic       ? "-Oblique"
                                                      : "");
}

const std::array<int, 256>& PclStandardWidths(const std::string& Name) {
    static std::mutex Lock;
    static std::map<std::string, std::array<int, 256>> Cache;
    std::lock_guard<std::mutex> Guard(Lock);
    auto It = Cache.find(Name);
    if (It == Cache.end()) {
        std::array<int, 256> W{};
        KvIgnoreFailure("a font without its metrics is set in the common width below",
                        [&] { W = PdfStandardFont(Name, PdfLoadEncoding("host", ""), PdfUrwFolder).Widths; });
        for (int& Width : W)
            if (Width <= 0)
                Width = 600;
        It = Cache.emplace(Name, W).first;
    }
    return It->second;
}

TPclFace TPclTextFonts::Face(const std::string& StandardName) {
    TPclFace F;
    F.Std = FDoc.FindFont(StandardName, "host", false);
    F.Widths = &PclStandardWidths(StandardName);
    F.Fixed = StandardName.rfind("Courier", 0) == 0;
    F.Bold = StandardName.find("Bold") != std::string::npos;
    return F;
}

int TPclTextFonts::Load(const std::string& Name) {
    auto It = FUnicodeFonts.find(Name);
    if (It == FUnicodeFonts.end()) {
        int Handle = -1;
        const std::string Path = FFolder + "/" + Name;
        if (KvFileExists(Path)) {
            try {
                Handle = FDoc.FindUnicodeFont(Path);
            } catch (const KvError&) {
                Handle = -1;
            }
        }
        It = FUnicodeFonts.emplace(Name, Handle).first;
    }
    return It->second;
}

// The DejaVu font of the face's spacing and weight, else (for characters
// the monospaced one lacks) the proportional one; -1 when none has U.
int TPclTextFonts::FontFor(TPclFace& Face, char32_t U) {
    const std::string Weight = Face.Bold ? "-Bold" : "";
    if (Face.Uni == -2)
        Face.Uni = Load((Face.Fixed ? "DejaVuSansMono" : "DejaVuSans") + Weight + ".ttf");
    if (Face.Uni >= 0 && FDoc.HasGlyph(Face.Uni, U))
        return Face.Uni;
    if (Face.Fixed) {
        const int Wide = Load("DejaVuSans" + Weight + ".ttf");
        if (Wide >= 0 && FDoc.HasGlyph(Wide, U))
            return Wide;
    }
    return -1;
}

double TPclTextFonts::OtherWidth(TPclFace& Face, char32_t U) {
    const int Font = FontFor(Face, U);
    if (Font < 0)
        return (*Face.Widths)['?'];
    return FDoc.GlyphAdvance(Font, U);
}

void TPclTextFonts::Show(TPclFace& Face, double Size, std::string_view Ansi, std::u32string_view Others) {
    if (Others.empty()) {
        FDoc.SetFont(Face.Std, Size);
        FDoc.Show(Ansi);
        return;
    }
    size_t Next = 0;
    for (size_t I = 0; I < Ansi.size();) {
        size_t J = I;
        if (Ansi[I] != 0) {
            while (J < Ansi.size() && Ansi[J] != 0)
                ++J;
            FDoc.SetFont(Face.Std, Size);
            FDoc.Show(Ansi.substr(I, J - I));
            I = J;
            continue;
        }
        // Characters of one font at a time; those no font has stand as
        // question marks.
        const int Font = FontFor(Face, Next < Others.size() ? Others[Next] : U'?');
        std::u32string Drawn;
        while (J < Ansi.size() && Ansi[J] == 0 && Next < Others.size() &&
               FontFor(Face, Others[Next]) == Font) {
            Drawn.push_back(Others[Next++]);
            ++J;
        }
        if (J == I) {
            ++Next;
            ++J;
        }
        if (Font >= 0) {
            FDoc.ShowUnicode(Font, Size, Drawn);
        } else {
            FDoc.SetFont(Face.Std, Size);
            FDoc.Show(std::string(std::max<size_t>(Drawn.size(), 1), '?'));
        }
        I = J;
    }
}

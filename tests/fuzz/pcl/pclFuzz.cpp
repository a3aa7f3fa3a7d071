// PCL: the tokenizer, the interpreter and the kit's renderer (with its
// HP-GL/2 plotter) over any bytes. The tokens and data blocks must be the
// data again; the interpreter's stream text must be the data itself whenever
// the whole page range is asked for; the renderer must give a PDF. Nothing
// crashes, hangs or overflows. The first byte chooses the page range, the
// rest is PCL data.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "formatting/PclStreamFmt.h"
#include "formatting/PclTokenizer.h"
#include "formatting/PdfDoc.h"
#include "pcl2pdf/PclRender.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const std::string& Folder() { return KvFuzzFolder("pcl"); }

const TTransBytes& Same() {
    static const TTransBytes T = [] {
        TTransBytes B{};
        for (int I = 0; I < 256; ++I)
            B[size_t(I)] = static_cast<unsigned char>(I);
        return B;
    }();
    return T;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1)
        return 0;
    const bool Whole = Data[0] < 128;
    const int First = Whole ? 1 : 1 + Data[0] % 4;
    const int Last = Whole ? 999999999 : First + Data[0] % 3;
    const std::string_view Pcl(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    {
        TPclTokenizer Tokens(Pcl);
        std::string Again;
        for (const TPclToken* T = &Tokens.Next(); T->Kind != TPclTokenKind::End; T = &Tokens.Next()) {
            Again += T->Bytes;
            if (T->Kind == TPclTokenKind::Command && T->Final() == 'W')
                Tokens.ReadData(T->Int(), [&](std::string_view Piece) { Again += Piece; });
        }
        if (Again != Pcl)
            std::abort(); // a byte was lost, doubled or moved
    }
    const std::string Base = Folder() + "/f.lik";
    TPclStreamFmt Fmt(Same());
    Fmt.FSetLineTermination(Data[0] % 4);
    Fmt.ConvertBytes(Pcl, Base, First, Last);
    if (Whole && KvReadFile(Folder() + "/f.lix").value_or(std::string()) != Pcl)
        std::abort(); // the stream text lost or changed bytes

    TPdfDoc Doc;
    Doc.Open(Folder() + "/f.pdf");
    Doc.SetCompress(0);
    TPclRenderOptions Options;
    Options.FontFolder = "/usr/share/fonts/truetype/dejavu";
    TPclRender Render(Doc, Options);
    TPclTokenizer Source(Pcl);
    Render.Feed(Source);
    Render.Finish();
    Doc.Close();
    return 0;
}

#include "pcl2pdf/PclKitRun.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "formatting/PclTokenizer.h"
#include "formatting/PdfDoc.h"
#include "pcl2pdf/PclRender.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvLibrary.h"
#include "settings/AnsiText.h"

namespace {

struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

bool StartsWith(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() && KvSameText(Text.substr(0, Prefix.size()), Prefix);
}

// The number after a switch's prefix; nullopt when it is none.
std::optional<double> SwitchNumber(std::string_view Text) { return KvParseDouble(KvTrim(Text)); }

struct TKitSwitches {
    std::vector<std::pair<std::string, std::string>> Info;
    int Compress = 6;
    std::vector<std::string> Loads;
    TPclRenderOptions Render;
};

TKitSwitches ReadSwitches(const std::vector<std::string>& Args, const auto& Note) {
    TKitSwitches K;
    const std::pair<const char*, const char*> InfoKeys[] = {
        {PclSwitch::Title, "Title"},     {PclSwitch::Subject, "Subject"},   {PclSwitch::Author, "Author"},
        {PclSwitch::Creator, "Creator"}, {PclSwitch::Keywords, "Keywords"},
    };
    for (size_t I = 3; I < Args.size(); ++I) {
        const std::string_view A = Args[I];
        bool Known = false;
        for (const auto& [Prefix, Key] : InfoKeys)
            if (StartsWith(A, Prefix)) {
                K.Info.emplace_back(Key, std::string(A.substr(std::string_view(Prefix).size())));
                Known = true;
            }
        if (Known)
            continue;
        if (KvSameText(A, PclSwitch::CompressNone)) {
            K.Compress = 0;
        } else if (KvSameText(A, PclSwitch::CompressSpeed)) {
            K.Compress = 1;
        } else if (KvSameText(A, PclSwitch::CompressSize)) {
            K.Compress = 9;
        } else if (StartsWith(A, PclSwitch::Load)) {
            K.Loads.emplace_back(KvTrim(A.substr(6)));
        } else if (StartsWith(A, PclSwitch::LineTermination)) {
            const auto V = SwitchNumber(A.substr(4));
            if (V && *V >= 0 && *V <= 3)
                K.Render.LineTermination = int(*V);
        } else if (StartsWith(A, PclSwitch::CharsPerInch)) {
            K.Render.CharsPerInch = SwitchNumber(A.substr(5)).value_or(0);
        } else if (StartsWith(A, PclSwitch::LinesPerInch)) {
            K.Render.LinesPerInch = SwitchNumber(A.substr(5)).value_or(0);
        } else if (StartsWith(A, PclSwitch::LinesPerPage) || StartsWith(A, PclSwitch::Quality) ||
                   StartsWith(A, PclSwitch::RasterLower) || StartsWith(A, PclSwitch::RasterUpper) ||
                   KvSameText(A, PclSwitch::RasterAll) || KvTrim(A).empty()) {
            // Accepted; text is always drawn as text.
        } else {
            Note("Unknown switch ignored: " + std::string(A));
        }
    }
    if (K.Render.CharsPerInch < 0 || K.Render.CharsPerInch > 1000)
        K.Render.CharsPerInch = 0;
    if (K.Render.LinesPerInch < 0 || K.Render.LinesPerInch > 1000)
        K.Render.LinesPerInch = 0;
    return K;
}

// The DejaVu fonts for characters outside Windows-1252: beside the kit in
// Res/ as installed, else where the system keeps them.
std::string FontFolder() {
    const std::string Own = KvModuleFolder(reinterpret_cast<const void*>(&FontFolder));
    if (!Own.empty() && KvFileExists(Own + "/DejaVuSans.ttf"))
        return Own;
    return "/usr/share/fonts/truetype/dejavu";
}

} // namespace

TPclKitResult PclKitConvert(const std::vector<std::string>& Args, KvProgressProc Progress, void* Context,
                            unsigned Message) {
    auto Note = [&](const std::string& Text) {
        if (Progress)
            Progress(Context, WM_PCLKIT_NOTE, 0, reinterpret_cast<intptr_t>(Text.c_str()));
    };
    if (Args.size() < 3 || Args[1].empty() || Args[2].empty()) {
        Note("The PCL kit needs an input and an output file.");
        return TPclKitResult::Failed;
    }
    const TKitSwitches K = ReadSwitches(Args, Note);
    // The input is a job's file: a link, FIFO or device in its place is
    // never read.
    TFile In;
    try {
        In.reset(KvOpenJobStdFile(Args[1]));
    } catch (const KvRefusedFile& Refusal) {
        Note(Refusal.what());
    }
    if (!In)
        return TPclKitResult::InputNotOpened;

    TPdfDoc Doc;
    try {
        Doc.Open(Args[2]);
    } catch (const KvError&) {
        return TPclKitResult::OutputNotOpened;
    }
    TPclRenderOptions Options = K.Render;
    Options.FontFolder = FontFolder();
    Doc.SetCompress(K.Compress);
    for (const auto& [Key, Value] : K.Info)
        Doc.SetInfo(Key, Value);

    TPclRender Render(Doc, Options);
    Render.FSetOnNote([&](std::string_view Text) { Note(std::string(Text)); });
    Render.FSetOnPage([&](int Page) {
        if (Progress)
            Progress(Context, Message, Page, 0);
    });
    for (const std::string& Path : K.Loads) {
        TFile Macro(std::fopen(Path.c_str(), "rb"));
        if (!Macro) {
            Note("Macro file not found: " + Path);
            continue;
        }
        TPclFileSource Bytes(Macro.get());
        TPclTokenizer Source(Bytes);
        Render.Feed(Source, false);
    }
    TPclFileSource Bytes(In.get());
    TPclTokenizer Source(Bytes);
    Render.Feed(Source);
    if (!Render.Unsupported().empty()) {
        // No pages of another language are drawn: no PDF at all is better
        // than empty pages taken for the job.
        Note("Data in printer language " + Render.Unsupported() + " cannot be converted.");
        Doc.Abandon();
        KvDeleteFile(Args[2]);
        return TPclKitResult::UnsupportedData;
    }
    Render.Finish();
    if (Render.DrewNothing()) {
        // A printer ejects no sheet for it; an empty PDF would pass for the job.
        Note("The print data draws nothing on any page; no PDF is made.");
        Doc.Abandon();
        KvDeleteFile(Args[2]);
        return TPclKitResult::NothingDrawn;
    }
    Doc.Close();
    if (Progress)
        Progress(Context, Message, 0, 0);
    return TPclKitResult::Done;
}

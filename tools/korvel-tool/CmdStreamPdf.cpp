// korvel-tool stream pdf BASE [--paper W,H] [--margins L,T,R,B] [--fit] [--lang N]
//     [--res FOLDER] [--title T] [--subject S] [--author A] [--keywords K]
//     [--compress N] [--book KEY[,FROMROW,TOROW,FROMCOL,TOCOL,RELROW,RELCOL,CODELEN,ADV]]
//     [--overlay SLOT,FILE,TOP,LEFT,SCALE,MODE,PAGE,CYCLE]...
// writes BASE.pdf from the formatted stream BASE.lik/.lix.
// korvel-tool stream rtf BASE [same geometry and document options] writes BASE.rtf.
//
// Lengths of --paper and --margins are twips. Without them the page comes
// from the delivered default settings (Korvel.inx beside Res) the way a job
// without a markup gets it: the orientation from the stream, the character
// pitch and line spacing from the pitch tables by the stream's width.

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "formatting/FmtStreamPdf.h"
#include "formatting/FmtStreamRtf.h"
#include "jobs/JdescConv.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvProcess.h"
#include "settings/AnsiText.h"
#include "settings/ExtraSpec.h"
#include "settings/IniDesc.h"
#include "settings/PinFile.h"
#include "settings/TransTable.h"
#include "tools/korvel-tool/StreamCommand.h"

namespace {

std::vector<int> IntList(const std::string& Text, size_t Count, const std::string& What) {
    const auto Parts = KvStreamSplitComma(Text);
    if (Parts.size() != Count)
        throw KvUsageError{fmt::format("{} needs {} numbers", What, Count)};
    std::vector<int> Values;
    for (const auto& P : Parts)
        Values.push_back(KvStreamInt(P, What));
    return Values;
}

// Page geometry in twips, as the conversion step hands it to the writers.
struct TGeometry {
    int PageWidth = 0, PageHeight = 0, Left = 0, Top = 0, Right = 0, Bottom = 0;
    int CharWidth = 0, LineHeight = 0;
};

// The page as the conversion step decides it for a job without a markup,
// on the delivered settings; --paper stands for a markup's page size.
TGeometry ChooseGeometry(const KvToolOptions& Opts, TFmtStreamRead& Stream, const KvBaseFolder& Base) {
    TPinFile Inx(Base.DeliveredSettingsFile());
    const TIniDesc Defaults = TIniDesc::FromPinFile(Inx);

    TPageLayout Given;
    std::vector<int> Paper;
    if (Opts.Has("paper")) {
        Paper = IntList(Opts.Get("paper"), 2, "--paper");
        Given.PageWidth = static_cast<float>(Paper[0]) * static_cast<float>(PointsPerTwip);
        Given.PageLength = static_cast<float>(Paper[1]) * static_cast<float>(PointsPerTwip);
    }
    const TPageLayout L = DecidePageLayout(Given, Stream.Header(), Defaults.Landscape, Defaults.Portrait);

    TGeometry G{TwipsOfPoints(L.PageWidth),    TwipsOfPoints(L.PageLength),   TwipsOfPoints(L.MarginWidth),
                TwipsOfPoints(L.MarginLength), TwipsOfPoints(L.MarginRight),  TwipsOfPoints(L.MarginBottom),
                static_cast<int>(L.CharWidth), static_cast<int>(L.LineHeight)};
    // The twips given stand as they are, not rounded through points.
    if (!Paper.empty()) {
        G.PageWidth = Paper[0];
        G.PageHeight = Paper[1];
    }
    if (Opts.Has("margins")) {
        const auto M = IntList(Opts.Get("margins"), 4, "--margins");
        G.Left = M[0];
        G.Top = M[1];
        G.Right = M[2];
        G.Bottom = M[3];
    }
    return G;
}

std::string ResFolderOf(const KvToolOptions& Opts) {
    if (Opts.Has("res"))
        return Opts.Get("res");
    return KvToolResFolder();
}

// The version line the engine puts into documents it makes.
std::string VersionLine(const KvBaseFolder& Base) {
    return KvFileVersionText(KvProgramPath()) + ", " + KvFileVersionText(Base.EngineLibrary());
}

void FillBookmark(TFieldSpec& F, const std::string& Text) {
    const auto Parts = KvStreamSplitComma(Text);
    if (Parts.size() > 9)
        throw KvUsageError{"--book takes at most 9 fields"};
    // The markup's advanced bookmark field and its defaults.
    int V[8] = {0, 1, 1, 1, 1, 0, 0, 1};
    bool Advanced = true;
    for (size_t I = 1; I < Parts.size(); ++I) {
        if (I == 8)
            Advanced = KvStreamInt(Parts[I], "--book") == 1;
        else
            V[I] = KvStreamInt(Parts[I], "--book");
    }
    F.Key = Parts[0];
    F.FirstLine = V[1];
    F.LastLine = V[2];
    F.FirstColumn = V[3];
    F.LastColumn = V[4];
    F.LineOffset = V[5];
    F.ColumnOffset = V[6];
    F.MinLength = V[7];
    F.FixedLength = V[7];
    F.VariableLength = Advanced;
    F.StartDelimiter = ' ';
    F.EndDelimiter = ' ';
}

// The page geometry and the document fields the PDF and RTF writers both
// take from the command line.
template <typename TSettings>
void FillPageAndDocument(TSettings& S, const TGeometry& G, const KvToolOptions& Opts) {
    S.PageWidth = G.PageWidth;
    S.PageHeight = G.PageHeight;
    S.LeftMargin = G.Left;
    S.TopMargin = G.Top;
    S.RightMargin = G.Right;
    S.BottomMargin = G.Bottom;
    S.CharWidth = G.CharWidth;
    S.LineHeight = G.LineHeight;
    S.FitToPage = Opts.Has("fit");
    S.Title = Opts.Get("title");
    S.Subject = Opts.Get("subject");
    S.Author = Opts.Get("author");
    S.Keywords = Opts.Get("keywords");
}

const std::vector<std::string> Flags{"fit"};

int RunPdf(const KvToolArgs& Args) {
    const KvToolOptions Opts = KvToolOptions::Parse(Args, Flags);
    if (Opts.Positional.size() != 1)
        throw KvUsageError{"expected BASE"};
    const std::string Res = ResFolderOf(Opts);
    const KvBaseFolder Base = KvBaseFolder::OfRes(Res);

    TTransTable Tables(Res);
    TFmtStreamPdf Pdf(KvStreamBase(Opts.Positional[0]));
    if (!Pdf.Open())
        throw KvError(ErrGeneral, "Formatted stream not found", Pdf.ItemPath());
    const TGeometry G = ChooseGeometry(Opts, Pdf, Base);
    TFmtPdfSettings& S = Pdf.Settings();
    FillPageAndDocument(S, G, Opts);
    S.Language = KvStreamIntOption(Opts, "lang", 37);
    S.Compress = KvStreamIntOption(Opts, "compress", 0);
    if (S.Compress < 0 || S.Compress > 9)
        throw KvUsageError{"--compress must be 0 to 9"};
    S.ResourceFolder = Res;
    S.Creator = VersionLine(Base);
    if (Opts.Has("book"))
        FillBookmark(S.Bookmark, Opts.Get("book"));

    std::array<std::unique_ptr<TGraphSpec>, GraphSpecCount> Specs;
    for (const auto& [Name, Value] : Opts.Options) {
        if (Name != "overlay")
            continue;
        const auto P = KvStreamSplitComma(Value);
        if (P.size() != 8)
            throw KvUsageError{"--overlay needs SLOT,FILE,TOP,LEFT,SCALE,MODE,PAGE,CYCLE"};
        const int Slot = KvStreamInt(P[0], "--overlay SLOT");
        if (Slot < 0 || Slot >= GraphSpecCount)
            throw KvUsageError{"--overlay SLOT must be 0 to 19"};
        const auto Path = TGraphSpec::ImagePath(Base.Root(), P[1], P[1]);
        if (!Path)
            throw KvUsageError{"--overlay FILE is not a usable image name: " + P[1]};
        auto Spec = std::make_unique<TGraphSpec>();
        Spec->FSetIndex(Slot);
        Spec->SetFileName(*Path);
        Spec->FSetTop(float(KvStreamNumber(P[2], "--overlay TOP")));
        Spec->FSetLeft(float(KvStreamNumber(P[3], "--overlay LEFT")));
        Spec->FSetScale(float(KvStreamNumber(P[4], "--overlay SCALE")));
        Spec->FSetButton(KvStreamInt(P[5], "--overlay MODE"));
        if (Spec->Button() == gbCycle) {
            Spec->FSetPage(KvStreamInt(P[6], "--overlay PAGE"));
            Spec->FSetCycle(KvStreamInt(P[7], "--overlay CYCLE"));
        }
        Pdf.FSetGraphSpec(Slot, Spec.get());
        Specs[size_t(Slot)] = std::move(Spec);
    }
    Pdf.FSetTables(&Tables);
    Pdf.Run();
    if (Pdf.ErrorCode() != 0)
        throw KvError(Pdf.ErrorCode(), Pdf.ErrorText());
    std::printf("pages=%d\n", Pdf.PageCount());
    std::string Marks;
    for (const auto& M : Pdf.BookmarkTexts())
        Marks += (Marks.empty() ? "" : ",") + M;
    std::printf("bookmarks=%s\n", Marks.c_str());
    return 0;
}

int RunRtf(const KvToolArgs& Args) {
    const KvToolOptions Opts = KvToolOptions::Parse(Args, Flags);
    if (Opts.Positional.size() != 1)
        throw KvUsageError{"expected BASE"};
    const std::string Res = ResFolderOf(Opts);
    const KvBaseFolder Base = KvBaseFolder::OfRes(Res);
    TFmtStreamRtf Rtf(KvStreamBase(Opts.Positional[0]));
    if (!Rtf.Open())
        throw KvError(ErrGeneral, "Formatted stream not found", Rtf.ItemPath());
    const TGeometry G = ChooseGeometry(Opts, Rtf, Base);
    TFmtRtfSettings& S = Rtf.Settings();
    FillPageAndDocument(S, G, Opts);
    S.PrototypePath = KvResFolder(Res).RtfPrototypeFile();
    S.Operator = VersionLine(Base);
    Rtf.Run();
    if (Rtf.ErrorCode() != 0)
        throw KvError(Rtf.ErrorCode(), Rtf.ErrorText());
    std::printf("%s\n", Rtf.RtfPath().c_str());
    return 0;
}

const KvStreamCommand
    Pdf("pdf",
        "pdf BASE [--paper W,H] [--margins L,T,R,B] [--fit] [--lang N] [--res FOLDER] [--title T] "
        "[--subject S] [--author A] [--keywords K] [--compress N] [--book KEY,...] "
        "[--overlay SLOT,FILE,TOP,LEFT,SCALE,MODE,PAGE,CYCLE]",
        RunPdf);

const KvStreamCommand Rtf("rtf",
                          "rtf BASE [--paper W,H] [--margins L,T,R,B] [--fit] [--res FOLDER] "
                          "[--title T] [--subject S] [--author A] [--keywords K]",
                          RunRtf);

} // namespace

// The documents of a job: PDF, destinations, securing, RTF, text,
// spreadsheet, TIFF copy and the cleanup after zipping.

#include "engine/steps/StepConv.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/EngineServices.h"
#include "engine/bindings/LuaComp.h"
#include "formatting/FmtStreamPdf.h"
#include "formatting/FmtStreamRtf.h"
#include "formatting/FmtStreamTxt.h"
#include "formatting/ScsStreamPdf.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "spool/ScsStream.h"
#include "platform/KvAccess.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvTrustedFiles.h"
#include "platform/KvPath.h"
#include "scripting/Tabrix.h"
#include "settings/Addresses.h"
#include "settings/ExtraSpec.h"

namespace {

constexpr const char* TextStreamMissing = "Formatted stream not found: ";
constexpr const char* TextTiffCopy = "Could not copy the TIFF data to: ";

} // namespace

void TStepConv::ConvertScs(TJdescConv& Job) {
    if (MayGoOn())
        WriteScsPdf(Job);
    Job.ResolveDestinations(Current().BurstMade);
    if (MayGoOn() && ScriptLoaded())
        RunScriptHook(Job, LuaHookSecure);
    if (MayGoOn() && Job.PrintCopies > 0)
        PrintPdf(Job);
    if (MayGoOn() && Job.AddressType != DEST_MERGE)
        SecureJob(Job);
    if (MayGoOn() && Job.CreateRtf)
        WriteRtf(Job);
    if (MayGoOn() && Job.CreateAsc)
        WriteText(Job);
    RunSheet(Job);
}

void TStepConv::WriteScsPdf(TJdescConv& Job) {
    // The job's page layout follows the stream's header: it is worked out
    // from the markup's layout for each header the writer is given.
    const TPageLayout MarkupLayout = Job.Geometry;
    auto LayoutFor = [&Job, MarkupLayout](const TStreamGeometry& Header) {
        Job.Geometry = MarkupLayout;
        Job.SetPageGeometry(Header);
        return Job.Geometry;
    };
    // A PDF known not to be there is not looked for before it is written.
    const std::string PdfPath = TJobFiles(Job.ConPath).Pdf();
    const bool PdfAbsent = Job.OutputKnownAbsent(PdfPath);
    Job.NoteOutputMade(PdfPath);
    // The overlays are resolved before the writer runs: one whose path the
    // host's data would take out of the base folder fails the job by its
    // own text.
    std::array<TGraphSpec*, GraphSpecCount> Overlays{};
    for (int I = 0; I < GraphSpecCount; ++I)
        Overlays[static_cast<size_t>(I)] = Job.GetGraphSpec(I);
    auto Ready = [this, &Job, LayoutFor, PdfAbsent, Overlays](TFmtStreamPdf& Pdf) {
        Pdf.FSetOnPageDone([this](TFmtStream&) { Tick(); });
        Pdf.FSetSameSetup([&Job, LayoutFor](const TStreamGeometry& Began, const TStreamGeometry& Final) {
            const TPageLayout First = LayoutFor(Began);
            return LayoutFor(Final) == First &&
                   (Job.DimFromHost && Began.Attributes()) == (Job.DimFromHost && Final.Attributes());
        });
        const TPageLayout& G = LayoutFor(Pdf.Header());
        TFmtPdfSettings& S = Pdf.Settings();
        S.PageWidth = TwipsOfPoints(G.PageWidth);
        S.PageHeight = TwipsOfPoints(G.PageLength);
        S.LeftMargin = TwipsOfPoints(G.MarginWidth);
        S.TopMargin = TwipsOfPoints(G.MarginLength);
        S.RightMargin = TwipsOfPoints(G.MarginRight);
        S.BottomMargin = TwipsOfPoints(G.MarginBottom);
        S.CharWidth = static_cast<int>(G.CharWidth);
        S.LineHeight = static_cast<int>(G.LineHeight);
        S.FitToPage = Job.Correction && !(Job.DimFromHost && Pdf.Attributes());
        S.Language = Job.Language;
        S.DarkFont = Job.DarkFont;
        S.Compress = std::clamp(Job.Compress, 0, 9);
        S.ResourceFolder = Base().Res();
        S.Title = Job.DocTitle;
        S.Subject = Job.DocSubject;
        S.Author = Job.DocAuthor;
        S.Keywords = Job.DocKeywords;
        S.Creator = Context() ? Context()->EngineVersionText() : std::string();
        FillField(S.Bookmark, Job.BookmarkLocator, Job.BookmarkAdvanced, false);
        for (int I = 0; I < GraphSpecCount; ++I)
            Pdf.FSetGraphSpec(I, Overlays[static_cast<size_t>(I)]);
        Pdf.FSetTables(Services() ? Services()->TransTable() : nullptr);
        Pdf.FSetTargetAbsent(PdfAbsent);
    };
    std::unique_ptr<TFmtStreamPdf> Pdf;
    if (Current().PdfStraight) {
        Pdf = InterpretScsIntoPdf(Job, Ready);
    } else {
        Pdf = std::make_unique<TFmtStreamPdf>(Job.ConPath);
        if (!Pdf->Open())
            throw KvError(ErrConvGeneral, TextStreamMissing + Pdf->ItemPath());
        Ready(*Pdf);
        Pdf->Run();
    }
    Current().PageCount = Pdf->PageCount();
    Job.SetKeyList(TStringList(Pdf->BookmarkTexts().begin(), Pdf->BookmarkTexts().end()));
    if (Pdf->ErrorCode() != 0)
        throw KvError(Pdf->ErrorCode(), Pdf->ErrorText());
}

std::unique_ptr<TFmtStreamPdf>
TStepConv::InterpretScsIntoPdf(TJdescConv& Job, const std::function<void(TFmtStreamPdf&)>& Ready) {
    const TTransBytes& Table = TranslationTable(Job.Language);
    TScsPdfInput In;
    In.SpoolPath = TJobFiles(Job.ConPath).SpoolData();
    In.HasAttributes = Job.StreamType == StreamEbc400;
    In.WholeFile = Job.ExitProgram;
    In.CharsPer10In = Job.CharsPer10In;
    In.LinesPer10In = Job.LinesPer10In;
    In.PageWidth = Job.PageWidth;
    In.PageLength = Job.PageHeight;
    In.FirstPage = Job.RangeStart;
    In.LastPage = Job.RangeEnd;
    TScsPdfResult Made;
    try {
        Made = ScsToPdf(Table, In, Job.ConPath, Ready, [this](TScsStreamFmt& Sender) {
            CheckPageLimit(Sender.PagesWritten());
            Tick();
        });
    } catch (const std::exception& Ex) {
        RethrowPageLimit();
        throw KvError(ErrConvGeneral, TextScsIntermediate, Ex.what());
    }
    // No spool data: the writer finds no stream, as it would have on disk.
    if (!Made.Pdf)
        throw KvError(ErrConvGeneral, TextStreamMissing + FmtStreamPath(Job.ConPath, TJobFiles::ExtLik));
    // A PDF was made: the interpreter opened the spool data, which are
    // there at the job's end.
    Job.NoteWorkFile(In.SpoolPath, true);
    return std::move(Made.Pdf);
}

void TStepConv::WriteRtf(TJdescConv& Job) {
    Job.NoteOutputMade(TJobFiles(Job.ConPath).Rtf());
    TFmtStreamRtf Rtf(Job.ConPath);
    Rtf.FSetOnPageDone([this](TFmtStream&) { Tick(); });
    if (!Rtf.Open())
        throw KvError(ErrConvGeneral, TextStreamMissing + Rtf.ItemPath());
    Job.SetPageGeometry(Rtf.Header());
    const TPageLayout& G = Job.Geometry;
    TFmtRtfSettings& S = Rtf.Settings();
    S.PageWidth = TwipsOfPoints(G.PageWidth);
    S.PageHeight = TwipsOfPoints(G.PageLength);
    // Paper has a border no printer reaches: margins never go below it.
    S.LeftMargin = std::max(TwipsOfPoints(G.MarginWidth), Job.NoPrint.Left);
    S.TopMargin = std::max(TwipsOfPoints(G.MarginLength), Job.NoPrint.Top);
    S.RightMargin = std::max(TwipsOfPoints(G.MarginRight), Job.NoPrint.Right);
    S.BottomMargin = std::max(TwipsOfPoints(G.MarginBottom), Job.NoPrint.Bottom);
    S.CharWidth = static_cast<int>(G.CharWidth);
    S.LineHeight = static_cast<int>(G.LineHeight);
    S.FitToPage = Job.Correction && !(Job.DimFromHost && Rtf.Attributes());
    S.PrototypePath = Base().Resources().RtfPrototypeFile();
    S.Title = Job.DocTitle;
    S.Subject = Job.DocSubject;
    S.Author = Job.DocAuthor;
    S.Keywords = Job.DocKeywords;
    S.Operator = Context() ? Context()->EngineVersionText() : std::string();
    Rtf.Run();
    if (Rtf.ErrorCode() != 0)
        throw KvError(Rtf.ErrorCode(), Rtf.ErrorText());
}

void TStepConv::WriteText(TJdescConv& Job) {
    const std::string TextPath = TJobFiles(Job.ConPath).Text(Job.AltAsciiExt);
    Job.NoteOutputMade(TextPath);
    TFmtStreamTxt Txt(TextPath);
    Txt.FSetOnPageDone([this](TFmtStream&) { Tick(); });
    Txt.FSetFormFeed(Job.AsciiFormFeed);
    if (!Txt.Open())
        throw KvError(ErrConvGeneral, TextStreamMissing + Txt.ItemPath());
    Txt.Run();
    if (Txt.ErrorCode() != 0)
        throw KvError(Txt.ErrorCode(), Txt.ErrorText());
}

void TStepConv::RunSheet(TJdescConv& Job) {
    if (!MayGoOn())
        return;
    // A workbook was asked for with a template that is not there (or a name
    // that may not leave the markup folder): the job goes on without it and
    // ends with a warning, as a job without its markup does.
    if (const std::string Missing = Job.MissingSheetTemplate(); !Missing.empty()) {
        Job.AddWarning(WarnSheetTemplateMissing,
                       fmt::format(TextSheetTemplateMissing, Missing, TJobFiles::ExtXls, TJobFiles::ExtXlsx,
                                   Job.MarkupFolder));
        return;
    }
    if (!Job.CreateExl || Job.ExcelTemplate.empty())
        return;
    // A template's macros and links run in the office with the service's
    // rights: one that an account outside the installation could change
    // fails the job, and so does one that is there but closed to the
    // service, saying how it is opened.
    const std::string Template = TJdescWrite::SheetTemplateFile(Job.MarkupFolder, Job.ExcelTemplate);
    const KvTrustedAccounts Accounts = KvTrustedAccounts::OfService(Base().Root());
    const std::string What = "The workbook template " + Job.ExcelTemplate;
    {
        const KvTrustedFile File(Template, Accounts);
        if (!File.Trust())
            throw KvError(ErrConvGeneral, KvUntrustedText(What, Template, File.Trust()));
        if (!File.Opened() && !File.Missing())
            throw KvError(ErrConvGeneral, KvUnreadableText(What, Template, File.Errno(), Accounts));
    }
    // The workbook is made by the scripting library, which may make or
    // remove any of the job's files.
    Job.ForgetJobFiles();
    if (!FLuaComp)
        throw KvError(ErrSheetWithoutScripting,
                      std::string(TextSheetFailure) +
                          "\r\nFile: " + Base().Resources().Library(TabrixLibraryName) + TextNotFound);
    const bool Ok = FLuaComp->RunSheet(Job);
    // A call given up that returned after all: the job goes on as any other.
    if (FLuaComp->LastCallLost())
        KvIgnoreFailure<std::exception>("the mark stays: the job fails at the next start", [&] {
            TJdescConv::MarkScriptStuck(Job.ConPath, false);
            AppendJobLog(Job.ConPath, TextScriptCallReturned);
        });
    if (Ok)
        return;
    if (FLuaComp->ResultCode() == LUADLL_ROWS_LEFT_OUT) {
        // What fits is kept; the job goes on and says what is missing.
        Job.AddWarning(LUADLL_ROWS_LEFT_OUT, FLuaComp->ResultText());
        return;
    }
    throw KvError(FLuaComp->ResultCode(), std::string(TextSheetFailure) + "\r\n" + FLuaComp->ResultText());
}

void TStepConv::PrintPdf(TJdescConv& Job) {
    // Printing runs a program of the printing parts.
    Job.ForgetJobFiles();
    if (FPclRoute && FPclRoute->PrintPdf(*this, Job))
        return;
    // A print request without printing parts is recorded, and the job goes on.
    Job.PrintError = TextPrintingMissing;
    Job.AddWarning(WarnNotPrinted, std::string("The job was not printed: ") + TextPrintingMissing);
}

void TStepConv::SecureJob(TJdescConv& Job) { SecureOrSign(Job); }

void TStepConv::ConvertTiff(TJdescConv& Job) {
    const std::string Spool = TJobFiles(Job.ConPath).SpoolData();
    {
        TScsStream Tiff(Spool, TScsOpenMode::ReadOnly);
        Current().PageCount = Tiff.CountTiffPages();
    }
    const std::string Target = TJobFiles(Job.ConPath).Tiff();
    Job.NoteOutputMade(Target);
    try {
        KvCopyJobFile(Spool, Target);
    } catch (const KvRefusedFile&) {
        throw;
    } catch (const KvError& E) {
        throw KvError(ErrConvGeneral, TextTiffCopy + Target + " - " + KvErrnoText(E.Errno()), E.Text(),
                      E.Errno());
    }
    Job.NoteWorkFile(Spool, true);
}

void TStepConv::DropZippedOutputs(TJdescConv& Job) {
    TStringList Files;
    Job.ListOutputFiles(Files, Job.ConPath);
    for (const std::string& File : Files) {
        const std::string Ext = KvExtensionOf(File);
        if (Ext != TJobFiles::ExtPdf && Ext != TJobFiles::ExtZip)
            KvDeleteFileQuietly(File);
    }
}

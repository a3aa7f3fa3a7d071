/*
 * Converts a job's PCL data to PDF through a kit library called at one entry point, with an
 * optional first pass through the intermediate formatter for pages that bookmarks, bursts,
 * scripts, text or sheet outputs need. ConvertPcl sets the order: load the kit, blank or copy
 * PCL400 spool data, store a macro or run the kit, then free the kit and put the spool back
 * whatever happened. After that come bookmarks, overlays, the script hook, printing, securing and
 * the remaining outputs. The kit handle is shared by Start, Stop and ConvertPcl, and FPrinter is
 * resumed in Start and aborted in Stopping.
 */
#include "engine/steps/StepConvPcl.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <limits>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/bindings/LuaComp.h"
#include "platform/ExtrasApi.h"
#include "formatting/FmtStreamMark.h"
#include "formatting/PclStreamFmt.h"
#include "formatting/ScsStreamPcl.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/ParamVector.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvPlainFile.h"
#include "print/PdfPrint.h"
#include "settings/AnsiText.h"
#include "settings/Addresses.h"
#include "settings/ExtraSpec.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"
#include "settings/TransTable.h"

namespace {

// Built at static initialisation with a lambda that creates the route through KvMakePclRoute.
const KvPclRouteRegistration PclRegistration([] { return KvMakePclRoute(); });

// The job's PCL switches, one a line (CR LF or LF), blank lines dropped.
TStringList SwitchLines(std::string_view Text) { return KvSplitLines(Text, KvEmptyLines::SkipBlank); }

// The number after a switch's prefix; 0 when it is not one.
double SwitchNumber(std::string_view Line, size_t PrefixLength) {
    // The prefix length is clamped to the line's length, so a line shorter than its prefix gives
    // an empty view instead of an out-of-range substr, and then 0.
    const std::string_view Text = KvTrim(Line.substr(std::min(PrefixLength, Line.size())));
    double Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The whole remainder must parse, so with a prefix of 5 a line whose remainder is "12" gives
    // 12, but "12x" or an empty remainder gives 0.
    if (Error != std::errc() || End != Text.data() + Text.size())
        return 0;
    return Value;
}

// Upper-cases both sides and searches List for Name followed by a comma anywhere in it; an empty
// name is never found.
bool InCommaList(std::string_view List, std::string_view Name) {
    if (Name.empty())
        return false;
    const std::string Probe = std::string(Name) + ",";
    return KvUpper(List).find(KvUpper(Probe)) != std::string::npos;
}

// Progress of the kit and the extras library: pages count on the step; the
// kit's notes (what it could not draw, why it failed) go to the job log as
// warnings, and the last one gives a failure its reason.
struct TKitContext {
    // The step whose progress and page limit the kit's page messages drive.
    TStepConv* Step;
    // The job path whose log receives the kit's notes.
    std::string ConPath;
    // Overwritten by each note, so only the latest survives; RunPclKit keeps it as the failure
    // reason.
    std::string LastNote;
};

// The callback handed to the kit; Context is the TKitContext that RunPclKit builds on its stack. A
// note carries its text pointer in L, and a note with L of zero is dropped.
void KitProgress(void* Context, unsigned Message, intptr_t W, intptr_t L) {
    auto* Kit = static_cast<TKitContext*>(Context);
    if (Message == WM_PCLKIT_NOTE) {
        if (L == 0)
            return;
        Kit->LastNote = KvBlankControls(reinterpret_cast<const char*>(L));
        AppendJobLog(Kit->ConPath, std::string(TextPclKitWarning) + Kit->LastNote);
        return;
    }
    TStepConv::StepProgress(Kit->Step, Message, W, L);
    // A page written (the last call, for page 0, ends the document). The
    // kit ends on the limit's exception with its own failure.
    if (Message == WM_PCLKIT_PAGE && W > 0)
        Kit->Step->CheckPageLimit(Kit->Step->PageCount());
}

} // namespace

std::unique_ptr<TPclRoute> KvMakePclRoute() { return std::make_unique<TStepConvPcl>(); }

// Loads the kit only when it is not already loaded, swallowing a failure as the existing comment
// explains.
void TStepConvPcl::Start(TStepConv& Step) {
    // A missing kit is reported by the first PCL job (9996): SCS and TIFF
    // jobs do not need it.
    if (!KitLoaded())
        KvIgnoreFailure("the first PCL job reports the missing kit", [&] { LoadPclKit(Step); });
    // Pairs with the Abort in Stopping: the printer is resumed whether or not the kit loaded.
    FPrinter.Resume();
}

void TStepConvPcl::Stop(TStepConv&) { FreePclKit(); }

void TStepConvPcl::Stopping(TStepConv&) { FPrinter.Abort(); }

// Any earlier handle is freed first. Opening the library and finding the entry can each fail;
// either way the handle is freed, FConvert stays null, and ErrPclKitLoad carries the library's
// resource name and the loader's error text.
void TStepConvPcl::LoadPclKit(TStepConv& Step) {
    FreePclKit();
    FKit = KvOpenLibrary(Step.BaseDir(), PclKitLibraryName);
    if (FKit.Loaded())
        FConvert = FKit.Entry<TPclKitConvert>(PclKitEntryName);
    if (!FConvert) {
        const std::string Why = FKit.Error();
        FKit.Free();
        throw KvError(ErrPclKitLoad,
                      std::string(TextPclKitLoad) + Step.Base().Resources().Library(PclKitLibraryName), Why);
    }
}

void TStepConvPcl::FreePclKit() {
    // The entry pointer is cleared before the library is freed, so nothing is left pointing into
    // an unloaded module.
    FConvert = nullptr;
    FKit.Free();
}

// Works out a page range First..Last and whether the formatter's output will cover every page
// (Made). It returns without converting when nothing asks for pages; otherwise it runs
// TPclStreamFmt over the spool data.
void TStepConvPcl::InterpretPcl(TStepConv& Step, TJdescConv& Job, bool BurstFieldsWanted) {
    const bool Pcl400 = Job.StreamType == StreamPcl400;
    const std::string Spool = TJobFiles(Job.ConPath).SpoolData();
    // A head left blanked by an interrupted run goes back first.
    if (Pcl400)
        TScsStreamPclExit::RecoverHead(Spool);

    // Last 0 means no page needed yet; Made set with Last 0 later means all pages.
    int First = 1;
    int Last = 0;
    bool Made = false;
    // A script needs pages up to LuaPages, and zero means all of them. A positive LuaPages sets
    // Last without Made, so that stream is not flagged as complete.
    if (Step.ScriptLoaded()) {
        Last = Job.LuaPages;
        if (Job.LuaPages == 0)
            Made = true;
    }
    for (int I = 0; I < ExtraSpecCount; ++I) {
        const TExtraSpec* Spec = Job.GetExtraSpec(I);
        if (!Spec || !Spec->IsValid())
            continue;
        // A repeating spec needs every page and ends the search. Otherwise Last is the highest
        // page of any valid spec: specs on pages 2 and 5 give Last 5.
        if (Spec->RepFlag()) {
            Last = 0;
            Made = true;
            break;
        }
        Last = std::max(Last, Spec->Page());
    }
    // Bookmarks, burst fields, text and sheet outputs all need every page.
    if (!Job.BookmarkLocator.Pattern.empty() || BurstFieldsWanted || Job.CreateAsc || Job.CreateExl) {
        Last = 0;
        Made = true;
    }
    // The host range end caps a known Last: Last 7 with RangeEnd 5 becomes 5. Last 0 (all pages)
    // is not capped here, since 0 >= RangeEnd fails for any positive RangeEnd.
    if (Pcl400 && Last >= Job.RangeEnd && Job.RangeEnd > 0) {
        Last = Job.RangeEnd;
        Made = true;
    }
    // A range narrower than the host document overrides both ends: RangeStart 3, RangeEnd 8 and
    // HostPages 10 give pages 3 to 8. A RangeStart of 0 is raised to 1.
    if (Pcl400 && (Job.RangeStart > 1 || Job.RangeEnd < Job.HostPages)) {
        First = std::max(Job.RangeStart, 1);
        Last = Job.RangeEnd;
        Made = true;
    }
    if (Last == 0 && !Made)
        return;
    if (Last == 0)
        Last = Job.HostPages;
    // No known page count: every page.
    if (Last <= 0)
        Last = std::numeric_limits<int>::max();

    // The job language's byte translation table is handed to the formatter.
    const TTransBytes& Table = Step.TranslationTable(Job.Language);

    double CharsPerInch = 0;
    double LinesPerInch = 0;
    int LineTermination = 0;
    // Only these three switches are read, and a later line overrides an earlier one. The clamp
    // keeps the double inside int's range, so the cast is defined for any number the line carries.
    for (const std::string& Line : SwitchLines(Job.PclCommand)) {
        if (KvStartsText(Line, PclSwitch::CharsPerInch))
            CharsPerInch = SwitchNumber(Line, 5);
        else if (KvStartsText(Line, PclSwitch::LinesPerInch))
            LinesPerInch = SwitchNumber(Line, 5);
        else if (KvStartsText(Line, PclSwitch::LineTermination))
            LineTermination = static_cast<int>(std::clamp(SwitchNumber(Line, 4), -1e9, 1e9));
    }

    // Standard exceptions from the formatter are rethrown as ErrPclIntermediate with their text.
    try {
        TPclStreamFmt Fmt(Table);
        Fmt.FSetCharsPerInch(CharsPerInch);
        Fmt.FSetLinesPerInch(LinesPerInch);
        Fmt.FSetLineTermination(LineTermination);
        Fmt.FSetOnProgress([&Step](TPclStreamFmt&) { Step.TickJob(); });
        Fmt.Convert(Spool, "", Pcl400, Job.ExitProgram, First, Last);
    } catch (const std::exception& E) {
        throw KvError(ErrPclIntermediate, TextPclIntermediate, E.what());
    }
    // The flag is set only after a conversion that did not throw, so a failed pass leaves it
    // unchanged.
    if (Made)
        Step.FSetStreamMade(true);
}

// The kit is loaded lazily here, and a load failure is rethrown as ErrPclKitMissing with the load
// error's text.
void TStepConvPcl::ConvertPcl(TStepConv& Step, TJdescConv& Job) {
    if (!KitLoaded()) {
        try {
            LoadPclKit(Step);
        } catch (const KvError& E) {
            throw KvError(ErrPclKitMissing, TextPclKitMissing, E.what());
        }
    }
    // When InterpretPcl already produced the full stream, the kit reads the stream text instead of
    // the spool.
    const bool Made = Step.StreamMade();
    const std::string Spool = TJobFiles(Job.ConPath).SpoolData();
    const std::string Copy = KvChangeExtension(Job.ConPath, TJobFiles::ExtPcl);
    std::string Input = Made ? TJobFiles(Job.ConPath).StreamText() : Spool;

    std::unique_ptr<TScsStreamPclExit> Exit;
    bool Blanked = false;
    // For PCL400 spool data not yet made into a stream, an exit program gets the spool blanked in
    // place. Blanked is set only when BlankOut did not fail, so only then is the spool restored.
    // Without an exit program, CopyToPcl runs and the kit reads Copy.
    if (Job.StreamType == StreamPcl400 && !Made) {
        bool Failed;
        if (Job.ExitProgram) {
            Exit = std::make_unique<TScsStreamPclExit>(Spool);
            Failed = Exit->BlankOut() == TPclResult::Failed;
            Blanked = !Failed;
        } else {
            TScsStreamPcl Pcl;
            Pcl.FSetOnProgress([&Step](TScsStreamPcl&) { Step.TickJob(); });
            Failed = Pcl.CopyToPcl(Spool) == TPclResult::Failed;
            Input = Copy;
        }
        // The copy is removed and the kit freed before throwing, so no partial copy or loaded kit
        // outlives the failed job.
        if (Failed) {
            KvDeleteFileQuietly(Copy);
            FreePclKit();
            throw KvError(ErrPclSpoolCopy,
                          std::string(TextPclSpoolCopy) + Job.DeviceType + TextPclSpoolCopyEnd);
        }
    }

    // The kit is freed and the spooled file put back whatever happens to
    // the job; its error waits until that is done.
    std::string Macro;
    int KitResult = 0;
    std::exception_ptr Failure;
    try {
        // Macro is an out parameter set before anything can throw, so the cleanup below knows the
        // path even when the run failed.
        KitResult = RunMacroOrKit(Step, Job, Input, Macro);
    } catch (...) {
        Failure = std::current_exception();
    }
    FreePclKit();
    if (Blanked)
        Exit->Restore();
    if (!Made)
        KvDeleteFileQuietly(Copy);
    // A macro path with MacroNumber -1 and no MacroName is deleted after the run; numbered or
    // named macros stay.
    if (!Macro.empty() && Job.MacroNumber == -1 && Job.MacroName.empty())
        KvDeleteFileQuietly(Macro);
    // The captured error surfaces only after every cleanup step above has run.
    if (Failure)
        std::rethrow_exception(Failure);
    // With the page limit hit, the PDF holds only part of the document; it is deleted and the
    // limit's own error is rethrown instead of the kit's code.
    if (KitResult != 0 && Step.PageLimitHit()) {
        // The kit stopped in the middle of the document.
        KvDeleteFileQuietly(TJobFiles(Job.ConPath).Pdf());
        Step.RethrowPageLimit();
    }
    // FKitReason was set by RunPclKit and is still readable after the kit is freed.
    if (KitResult != 0)
        throw KvError(KitResult, KitResultText(KitResult, FKitReason));

    // Lowered by one but never below zero.
    if (Step.PageCount() > 0)
        Step.FSetPageCount(Step.PageCount() - 1);
    Job.ResolveDestinations(Step.BurstMade());

    // Each later stage runs only while MayGoOn holds, so a stop or failure flagged by one stage
    // skips all that follow.
    if (Step.MayGoOn() && !Job.BookmarkLocator.Pattern.empty())
        AddPclBookmarks(Step, Job);
    // Overlays are placed only when WriteOverlayFile wrote a graphics file.
    if (Step.MayGoOn() && WriteOverlayFile(Step, Job, Step.PageCount()))
        PlaceOverlays(Step, Job);
    if (Step.MayGoOn() && Step.ScriptLoaded())
        Step.RunScriptHook(Job, LuaHookSecure);
    if (Step.MayGoOn() && Job.PrintCopies > 0)
        Step.PrintPdf(Job);
    if (Step.MayGoOn() && Job.AddressType != DEST_MERGE)
        Step.SecureJob(Job);
    // A sheet needs a named template that MissingSheetTemplate does not report as missing.
    const bool SheetWanted =
        Job.CreateExl && !Job.ExcelTemplate.empty() && Job.MissingSheetTemplate().empty();
    if (Step.MayGoOn() && (Job.CreateAsc || SheetWanted) && !Step.StreamMade()) {
        // The pages the kit needed alone were interpreted; the outputs need all.
        Job.DeleteStreamFiles();
        // Passing false leaves burst fields out; the second pass sets StreamMade when it covers
        // every page.
        InterpretPcl(Step, Job, false);
    }
    if (Step.MayGoOn() && Job.CreateAsc)
        Step.WriteText(Job);
    if (Step.MayGoOn())
        Step.RunSheet(Job);
}

// A MacroNumber of 0 or more stores a macro instead of converting. Zero with no name deletes the
// macro file; a positive number appends the input, and an odd number replaces the file first (3
// replaces, 4 appends). The job is then marked consumed and 0 returned, so no PDF is made. A
// negative number resets the page count and runs the kit.
int TStepConvPcl::RunMacroOrKit(TStepConv& Step, TJdescConv& Job, const std::string& Input,
                                std::string& Macro) {
    Macro = Job.GetPclMacroPath();
    if (Job.MacroNumber >= 0) {
        if (Job.MacroNumber == 0 && Job.MacroName.empty())
            KvDeleteFileQuietly(Macro);
        if (Job.MacroNumber > 0) {
            if (!StorePclMacro(Input, Macro, Job.MacroNumber % 2 == 1))
                throw KvError(ErrConvGeneral, "Could not store PCL macro file: " + Macro);
            Job.MacroFile = Macro;
        }
        Step.FSetConsumed(true);
        return 0;
    }
    Step.FSetPageCount(0);
    return RunPclKit(Step, Job, Input, Macro, TJobFiles(Job.ConPath).Pdf());
}

// Four kit codes have fixed texts; any other code gets the generic text, with the kit's last note
// on a new line when there is one.
std::string TStepConvPcl::KitResultText(int Result, const std::string& Reason) {
    switch (Result) {
    case PclKitInputNotOpened: return TextPclKitInput;
    case PclKitOutputNotOpened: return TextPclKitOutput;
    case PclKitTempFileFailed: return TextPclKitTemp;
    case PclKitSecurityError: return TextPclKitSecurity;
    default:
        // The kit's own reason (the printer language it cannot draw)
        // follows on a line of its own.
        return Reason.empty() ? std::string(TextPclKitError) : std::string(TextPclKitError) + "\r\n" + Reason;
    }
}

// Starts from the job's own switch lines and appends quality, document information and
// compression. Compress 0 gives none, 1 to 3 speed, above 3 size, and any negative value speed.
// Raster bounds are added only when they differ from their defaults.
TStringList TStepConvPcl::BuildSwitches(TJdescConv& Job, const std::string& MacroPath,
                                        const std::string& MarkupFolder, const std::string& Creator) {
    TStringList Lines = SwitchLines(Job.PclCommand);
    Lines.emplace_back(PclSwitchQualityValue);
    Lines.push_back(PclSwitch::Title + Job.DocTitle);
    Lines.push_back(PclSwitch::Subject + Job.DocSubject);
    Lines.push_back(PclSwitch::Author + Job.DocAuthor);
    Lines.push_back(PclSwitch::Creator + Creator);
    Lines.push_back(PclSwitch::Keywords + Job.DocKeywords);
    if (Job.Compress == 0)
        Lines.emplace_back(PclSwitch::CompressNone);
    else if (Job.Compress > 3)
        Lines.emplace_back(PclSwitch::CompressSize);
    else
        Lines.emplace_back(PclSwitch::CompressSpeed);
    if (Job.Raster.Lower != TRasterBounds::DefaultLower)
        Lines.push_back(PclSwitch::RasterLower + std::to_string(Job.Raster.Lower));
    if (Job.Raster.Upper != TRasterBounds::DefaultUpper)
        Lines.push_back(PclSwitch::RasterUpper + std::to_string(Job.Raster.Upper));
    if (InCommaList(Job.RasterList, Job.SpoolFile))
        Lines.emplace_back(PclSwitch::RasterAll);
    // A macro is loaded only for numbers below 1 other than -9, and only if the file exists.
    if (Job.MacroNumber < 1 && Job.MacroNumber != -9 && !MacroPath.empty() && KvFileExists(MacroPath))
        Lines.push_back(PclSwitch::Load + MacroPath);

    // "-LOADMACRO:" names a file of the markup folder: a bare name only, so
    // no job reaches files elsewhere.
    for (std::string& Line : Lines) {
        if (!KvStartsText(Line, PclSwitchLoadMacro))
            continue;
        const std::string_view Name =
            std::string_view(Line).substr(std::string_view(PclSwitchLoadMacro).size());
        // A name that PclMarkupMacroPath rejects leaves its line as it was.
        if (const auto Path = PclMarkupMacroPath(MarkupFolder, Name))
            Line = PclSwitch::Load + *Path;
    }
    // Every load line writes MacroFile, so with several the last one wins.
    for (const std::string& Line : Lines)
        if (KvStartsText(Line, PclSwitch::Load))
            Job.MacroFile =
                std::string(KvTrim(std::string_view(Line).substr(std::string_view(PclSwitch::Load).size())));

    // Characters per inch, lines per inch and lines per page never reach the kit; InterpretPcl
    // reads the first two itself.
    TStringList Switches;
    for (const std::string& Line : Lines)
        if (!KvStartsText(Line, PclSwitch::CharsPerInch) && !KvStartsText(Line, PclSwitch::LinesPerInch) &&
            !KvStartsText(Line, PclSwitch::LinesPerPage))
            Switches.push_back(Line);
    return Switches;
}

int TStepConvPcl::RunPclKit(TStepConv& Step, TJdescConv& Job, const std::string& Input,
                            const std::string& MacroPath, const std::string& PdfPath) {
    const TStringList Switches =
        BuildSwitches(Job, MacroPath, Job.Context().Base().Markup(), Job.Context().EngineVersionText());
    // The argument pointers point into Input, PdfPath and Switches, which all outlive the call.
    std::vector<const char*> Argv{PclKitProgramName, Input.c_str(), PdfPath.c_str()};
    // Switches beyond the kit's room are left out.
    for (const std::string& Line : Switches)
        if (Argv.size() < size_t(PclKitMaxArgs))
            Argv.push_back(Line.c_str());
    // LastNote starts empty, so a run without notes fails with the generic text alone.
    TKitContext Context{&Step, Job.ConPath, {}};
    const int32_t Result =
        FConvert(int32_t(Argv.size()), Argv.data(), &KitProgress, &Context, WM_PCLKIT_PAGE);
    // On success the reason is cleared, so an old note never explains a later failure.
    FKitReason = Result != PclKitDone ? Context.LastNote : std::string();
    return Result;
}

// Builds the new macro file in a work file next to the input: a reset sequence, the existing macro
// contents, then the input. The work file is then copied over MacroPath. Replace deletes the old
// file first, so only the input remains. A missing file is created empty so that it can be opened
// for reading.
bool TStepConvPcl::StorePclMacro(const std::string& Input, const std::string& MacroPath, bool Replace) {
    if (Replace)
        KvDeleteFileQuietly(MacroPath);
    if (!KvFileExists(MacroPath)) {
        std::ofstream Create(MacroPath, std::ios::binary | std::ios::app);
        if (!Create)
            return false;
    }
    std::ifstream Old(MacroPath, std::ios::binary);
    if (!Old)
        return false;
    const std::string Work = TJobFiles(Input).With(TJobFiles::ExtPcw);
    try {
        // The work file and the job's data are the job's files; the macro
        // file lies in the markup folder.
        KvPlainFile Out(Work, KvPlainFile::TMode::CreateWriteOnly);
        const KvPlainFile In(Input, KvPlainFile::TMode::ReadOnly);
        Out.Append("\x1b"
                   "E");
        // Both files are read in 2048-byte blocks; the old macro is read until a read returns
        // nothing.
        std::vector<char> Block(2048);
        while (Old) {
            Old.read(Block.data(), std::streamsize(Block.size()));
            const std::streamsize Got = Old.gcount();
            if (Got <= 0)
                break;
            Out.Append(std::string_view(Block.data(), size_t(Got)));
        }
        for (int64_t At = 0;;) {
            const size_t Got = In.ReadSomeAt(At, Block.data(), Block.size());
            if (Got == 0)
                break;
            // The job's own reset would undo the macros before it.
            if (At == 0 && Got >= 2 && Block[0] == '\x1b' && Block[1] == 'E')
                Block[0] = Block[1] = 0;
            Out.Append(std::string_view(Block.data(), Got));
            At += int64_t(Got);
        }
    } catch (const KvError&) {
        // On a failed write or read the work file is removed and false returned before any copy.
        KvDeleteFileQuietly(Work);
        return false;
    }
    bool Copied = true;
    try {
        KvCopyFile(Work, MacroPath);
    } catch (const KvError&) {
        Copied = false;
    }
    // The work file is removed whether or not the copy succeeded.
    KvDeleteFileQuietly(Work);
    return Copied;
}

// Without the extras library the job simply gets no bookmarks.
void TStepConvPcl::AddPclBookmarks(TStepConv& Step, TJdescConv& Job) {
    KvLibrary Extras = KvOpenLibrary(Step.BaseDir(), ExtrasLibraryName);
    if (!Extras.Loaded())
        return;
    TStringList Keys;
    {
        TFmtStreamMark Mark(Job.ConPath, Extras);
        TStepConv::FillField(Mark.Bookmark(), Job.BookmarkLocator, Job.BookmarkAdvanced, false);
        if (Mark.Usable()) {
            Mark.Open();
            Mark.Run();
        }
        Keys.assign(Mark.BookmarkTexts().begin(), Mark.BookmarkTexts().end());
        if (Mark.ErrorCode() != 0) {
            // The keys found so far are stored on the job before the error is thrown.
            Job.SetKeyList(Keys);
            throw KvError(Mark.ErrorCode(), Mark.ErrorText());
        }
    }
    Job.SetKeyList(Keys);
}

// The graphics file is created only at the first usable spec, so no file exists when none apply.
// Specs lacking a file or name, not found on disk, or set to skip the first or last page when
// there are 1 or fewer pages are left out. Each written spec records its slot index.
bool TStepConvPcl::WriteOverlayFile(TStepConv&, TJdescConv& Job, int Pages) {
    const std::string Path = KvWithFileName(Job.ConPath, PclGraphicsFileName);
    std::unique_ptr<TPinFile> File;
    for (int I = 0; I < GraphSpecCount; ++I) {
        TGraphSpec* Spec = Job.GetGraphSpec(I);
        if (!Spec || Spec->File().empty() || Spec->Name().empty())
            continue;
        if ((Spec->Button() == gbAllButLast || Spec->Button() == gbAllButFirst) && Pages <= 1)
            continue;
        if (!KvFileExists(Spec->FullPath()))
            continue;
        if (!File)
            File = std::make_unique<TPinFile>(Path);
        Spec->FSetIndex(I);
        Spec->Write(*File);
    }
    if (!File)
        return false;
    File->UpdateFile();
    return true;
}

// The library is released at the end of its block, before the graphics file is deleted. That file
// is deleted even when the library or its entry is missing.
void TStepConvPcl::PlaceOverlays(TStepConv& Step, TJdescConv& Job) {
    const std::string Ini = KvWithFileName(Job.ConPath, PclGraphicsFileName);
    {
        KvLibrary Extras = KvOpenLibrary(Step.BaseDir(), ExtrasLibraryName);
        if (Extras.Loaded()) {
            if (auto Place = Extras.Entry<TExtrasPlaceGraphics>(ExtrasPlaceGraphicsName)) {
                const std::string Pdf = TJobFiles(Job.ConPath).Pdf();
                // The markup folder is passed with a trailing separator.
                const std::string Markup = Job.Context().Base().Markup() + "/";
                Place(&TStepConv::StepProgress, &Step, Pdf.c_str(), Ini.c_str(), Markup.c_str());
            }
        }
    }
    KvDeleteFileQuietly(Ini);
}

// The timeout comes from the current settings, or the PrintTimeout default when there are none.
bool TStepConvPcl::PrintPdf(TStepConv&, TJdescConv& Job) {
    const auto Ini = Job.Context().CurrentIniDesc();
    const int Timeout = Ini ? Ini->PrintTimeout : TIniDesc::IntegerDefault("PrintTimeout");
    const TPrintResult R = FPrinter.Print(TJobFiles(Job.ConPath).Pdf(), Job.PrinterName, Job.PrintCopies,
                                          Job.PrintParams, Job.JobName, Timeout);
    // The engine stopped before a copy went out: the job begins again at
    // the next start, its print with it.
    if (R.Cancelled && R.JobsSubmitted == 0)
        throw KvError(ErrConvGeneral, TextPrintStopped);
    // A print error is recorded on the job instead of failing it, and the method always returns
    // true once it does not throw.
    if (!R.PrintError.empty())
        Job.PrintError = R.PrintError;
    // The job is converted and delivered all the same; it says what was
    // not printed, and why.
    if (!R.Warning.empty())
        Job.AddWarning(WarnNotPrinted, R.Warning);
    return true;
}

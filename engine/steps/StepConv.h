#pragma once
// TStepConv: the conversion step, which turns each received job into documents.
//
// It drains Queue/Lpd: for every job it reads the job with its markup laid
// over the settings (TJdescConv), refuses data it cannot convert, interprets
// SCS data into the formatted stream, runs the job script's before point,
// bursts the job by the script's burst file or by the markup's burst fields
// (the parts are new jobs in Queue/Lpd, converted in the same run), extracts
// fields, writes the PDF with overlays and bookmarks, resolves destinations,
// runs the secure point, prints, secures or signs, writes RTF, text and
// spreadsheet output, copies TIFF data to <job>.tif, zips, runs the after
// point, writes document summaries, makes clone jobs and hands the control
// file to its next queue folder. A job that fails goes to Queue/Final with
// its [ERROR] section and message, and the step takes the next job: no
// error of one job, whatever its kind, stops the step or the engine.
//
// What is not the job's fault holds it in Queue/Lpd instead: a conversion
// that meets a full disk deletes what it wrote, notes the cause in the job's
// log and steps aside until the disk has room for the job's documents
// (reckoned at twice its print data, or what it wrote before the disk was
// full), while the jobs behind it go on; a job that needs more than the
// whole disk holds, or has waited SpaceWaitLimit, fails with the reason and
// its data kept. One the engine's stop
// cut short (the script stopped with it) begins again at the next start. A
// job whose conversion the service's end cut short twice fails with
// TextInterruptedTwice, its data kept, so that no job can end the service
// again and again.
//
// PCL data and printing belong to a PCL route that plugs in through
// KvPclRouteRegistration (see TPclRoute); without one a PCL job fails with
// ErrPclRouteMissing and a print request records TextPrintingMissing in the
// job. The scripting library is bound when Res/libTabrix.so exists.
//
// Ownership: the engine object owns the step; the step owns its script
// binding and its PCL route, and, only while it converts a job, that job's
// state (TJobState). Threads: Start and Stop on the host's thread,
// the conversion on one worker at a time (the step mutex of TStepBase); the
// writing of a converted job's results and its move run on the finisher
// (TStepBase::FinishLater) while the worker converts the next job.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/steps/StepBase.h"
#include "settings/TransTable.h"
#include "spool/ScsStream.h" // stream types and the refusals of unconvertible data

class TJdescConv;
class TEngineServices;
class TLuaComp;
class TFmtStreamFmt;
class TFmtStreamPdf;
struct TFieldSpec;
struct TCodeLocator;

// Interpretation.
inline constexpr int ErrTranslationTableMissing = 2;
inline constexpr int ErrConvGeneral = 9999;
inline constexpr const char* TextScsIntermediate = "Could not create intermediate file from *SCS";
// Script and spreadsheet.
inline constexpr int ErrSheetWithoutScripting = 999;
inline constexpr const char* TextScriptFailure = "Tabrix for Korvel";
inline constexpr const char* TextSheetFailure = "Excel";
// The warning of a workbook template that is not there: the template's
// name (three times) and the markup folder.
inline constexpr const char* TextSheetTemplateMissing =
    "Workbook template {0} not found (no file {0}{1} or {0}{2} in {3}): the job is converted without a "
    "workbook.";
inline constexpr const char* TextNotFound = " - not found";
// ZIP.
inline constexpr int ErrZipNoFiles = 1000;
inline constexpr int ErrZipRename = 1001;
inline constexpr int ErrZipUnknown = 1002;
inline constexpr const char* TextZipNoFiles = "No files selected for ZIP function: ";
inline constexpr const char* TextZipRename = " ZIP function reports windows error: ";
inline constexpr const char* TextZipRenameTo = " renaming files to: ";
inline constexpr const char* TextZipUnknown = "Unknown zip error";
// PCL and printing without the PCL route.
inline constexpr int ErrPclRouteMissing = 9996;
inline constexpr const char* TextPclRouteMissing =
    "PCL data-streams cannot be converted: the PCL components are not installed.";
inline constexpr const char* TextPrintingMissing = "Printing components not installed.";
inline constexpr const char* TextCvtErrorReport = "CVT Error: ";
// The most pages a conversion makes when [LPD] MAXPAGES gives none.
inline constexpr int DefaultMaxPages = 500000;
// A job whose conversion the end of the service cut short twice.
inline constexpr const char* TextInterruptedTwice =
    "The conversion of this job was interrupted twice by the end of the service: it is not taken up "
    "again. Its data are kept.";
// A conversion that met a full disk: undone, and held until there is room.
inline constexpr const char* TextDiskFull =
    "The disk is full: the conversion of the job was undone and waits for free disk space.";
inline constexpr const char* TextSpaceShort = "The conversion of the job waits for free disk space: ";
// A job's script that sits in a call past its time limit or a stop by {}
// seconds (TLuaComp::LostGrace): the job is marked to fail at the next start.
inline constexpr const char* TextScriptCallLost =
    "The job's script has not returned from a call {} seconds after its time limit or the engine's stop "
    "(a file system or device that does not answer?): the conversion step cannot go on until it returns, "
    "the engine cannot stop, and the job is failed when the engine starts again.";
inline constexpr const char* TextScriptStuckUnmarked =
    " The job's control file could not be marked: the next start takes it up again.";
inline constexpr const char* TextScriptCallReturned =
    "The script's call returned after all: the job ends as any other.";
// A job marked so at its next conversion.
inline constexpr const char* TextScriptStuck =
    "The job's script did not return from a call before the engine ended (a file system or device that "
    "does not answer?): it is not taken up again. Its data are kept.";
// Processes a job's script left running ({} of them), ended with the job.
inline constexpr const char* TextCommandsEnded =
    "The job's script left {} processes running; they were ended with the job.";
inline constexpr const char* TextConversionStopped =
    "The conversion of the job was stopped with the engine; it begins again at the next start.";

class TStepConv;

// The PCL route and printing, supplied by their own module. Every operation
// runs on the step's worker during ProcessJob; a job's error is thrown as
// KvError with its code and text.
class TPclRoute {
public:
    virtual ~TPclRoute() = default;
    // At step start and stop (load / free the kit and the printing parts);
    // a kit that cannot be loaded fails the first job that needs it.
    virtual void Start(TStepConv& Step) { (void)Step; }
    virtual void Stop(TStepConv& Step) { (void)Step; }
    // The engine stops, a worker may be inside a job (the host's thread):
    // whatever waits for an outside server gives up at once.
    virtual void Stopping(TStepConv& Step) { (void)Step; }
    // Interprets the PCL pages the job needs into its formatted stream.
    virtual void InterpretPcl(TStepConv& Step, TJdescConv& Job, bool BurstFieldsWanted) = 0;
    // The PCL route of a job, from the kit's PDF to its outputs.
    virtual void ConvertPcl(TStepConv& Step, TJdescConv& Job) = 0;
    // Prints <job>.pdf; false when no printing component is there.
    virtual bool PrintPdf(TStepConv& Step, TJdescConv& Job) = 0;
};
using TPclRouteFactory = std::function<std::unique_ptr<TPclRoute>()>;
struct KvPclRouteRegistration {
    explicit KvPclRouteRegistration(TPclRouteFactory Factory);
};

class TStepConv : public TStepBase {
public:
    explicit TStepConv(std::string BaseDir, int Id = 1);
    ~TStepConv() override;

    bool ProcessJob(const std::string& ConPath) override;
    void AfterRun() override {}

    void Start() override;
    void Stop() override;
    // Starts LibreOffice ahead of the first workbook job, once per step, when
    // Korvel.ini or a markup asks for workbooks: an engine whose start fails
    // leaves no office.
    void EngineStarted() override;

    // The whole conversion of one job; a failure throws KvError.
    void ConvertJob(TJdescConv& Job);

    // ---- For the PCL route. What follows of the job being converted is
    // there while ProcessJob converts a job.
    TLuaComp* LuaComp() const { return FLuaComp.get(); }
    bool ScriptLoaded() const;
    int PageCount() const { return Current().PageCount; }
    void FSetPageCount(int Value) { Current().PageCount = Value; }
    bool BurstMade() const { return Current().BurstMade; }
    bool Consumed() const { return Current().Consumed; }
    void FSetConsumed(bool Value) { Current().Consumed = Value; }
    bool StreamMade() const { return Current().StreamMade; }
    void FSetStreamMade(bool Value) { Current().StreamMade = Value; }
    // The job is not consumed (stored as a macro, or dropped after its burst).
    bool MayGoOn() const { return !Current().Consumed; }
    // Fails the job once its conversion has made more than [LPD] MAXPAGES
    // pages, so that no data can make a conversion run on without end. The
    // interpreters and the PCL kit call it for every page they finish.
    void CheckPageLimit(int64_t Pages);
    // A library that met the limit ends with its own failure: the limit's
    // error is thrown in its place.
    void RethrowPageLimit() const;
    bool PageLimitHit() const { return Current().PageLimitHit; }
    void TickJob() { Tick(); }
    // One of the script's points; a script failure throws KvError.
    void RunScriptHook(TJdescConv& Job, int Hook);
    // The job's hook call was given up (on the binding's watching thread).
    void NoteScriptLost(const std::string& ConPath);
    void SecureJob(TJdescConv& Job);
    void WriteText(TJdescConv& Job);
    void RunSheet(TJdescConv& Job);
    void PrintPdf(TJdescConv& Job);
    // Progress callback for the libraries the step calls (in place of the
    // step window): WM_PCLKIT_PAGE counts a page, the others tick.
    static void StepProgress(void* Context, unsigned Message, intptr_t W, intptr_t L);
    // Attaches a PCL route in place of the registered one (tests).
    void UsePclRoute(std::unique_ptr<TPclRoute> Route) { FPclRoute = std::move(Route); }
    // The engine's shared services (translation tables, job numbers).
    TEngineServices* StepServices() const { return Services(); }
    // The host code-page table of Language; a missing one throws error 2.
    const TTransBytes& TranslationTable(int Language) const;
    // A markup rule as the field readers of the formatted stream take it.
    static void FillField(TFieldSpec& Field, const TCodeLocator& Rule, bool Advanced, bool Delimiters);

protected:
    TJobEnd JobEndOf(TJdescWrite& Job, const KvError& Error) override;

private:
    // The bytes the job's documents may take: twice its print data.
    static int64_t ExpectedOutput(const TJdescConv& Job);
    // Whether the queue's disk has room for the job's documents (and a
    // little for its control file and log), Need bytes; TextSpaceShort with
    // the figures in Why when not.
    bool HasSpaceFor(const TJdescConv& Job, int64_t& Need, std::string& Why) const;
    // Deletes what a conversion cut short wrote (documents, streams); the
    // bytes they took.
    int64_t UndoConversion(TJdescConv& Job);
    void AnalyseJob(TJdescConv& Job);
    void InterpretScs(TJdescConv& Job);
    // No pass but the PDF writer's would read the job's formatted stream:
    // no script, burst, field rule, extraction, RTF, text or workbook.
    bool OnlyPdfReadsStream(const TJdescConv& Job) const;
    // The SCS interpreter's items straight into the PDF writer that Ready
    // sets up; the writer after its walk.
    std::unique_ptr<TFmtStreamPdf> InterpretScsIntoPdf(TJdescConv& Job,
                                                       const std::function<void(TFmtStreamPdf&)>& Ready);
    void BurstByFields(TJdescConv& Job);
    void BuildBurstJobs(TJdescConv& Job);
    void ExtractFields(TJdescConv& Job);
    void ConvertScs(TJdescConv& Job);
    void ConvertTiff(TJdescConv& Job);
    void WriteScsPdf(TJdescConv& Job);
    void WriteRtf(TJdescConv& Job);
    void WriteZip(TJdescConv& Job);
    void DropZippedOutputs(TJdescConv& Job);
    void WriteSummaries(TJdescConv& Job);
    void CreateCloneJobs(TJdescConv& Job);
    void MarkRejected(TJdescConv& Job);
    std::string NewJobPath();
    // Lets the job's formatted stream live in memory while the step converts
    // it, when nothing outside the step reads it; the stream is forgotten
    // when the job leaves ProcessJob.
    void HoldStreamInMemory(const TJdescConv& Job);
    // True when both of the stream's files lived in memory to the end (none
    // of them reached the disk).
    bool ReleaseHeldStream();
    // Korvel.ini or a markup asks for workbooks.
    bool WorkbooksWanted() const;

    // What the step knows of the job it converts. ProcessJob makes it fresh
    // when it takes a job and drops it when the job leaves, however it
    // leaves, so that no job meets what an earlier one left; the step
    // itself keeps nothing of a job.
    struct TJobState {
        // Written out, not defaulted: the member initialisers are read only
        // once the step's class is complete, where clang asks for them early.
        TJobState() {}
        TJobState(const TJobState&) = delete;
        TJobState& operator=(const TJobState&) = delete;
        // A stream still held in memory goes with the job.
        ~TJobState() { ReleaseStream(); }
        // Forgets the stream held in memory; true when both of its files
        // lived in memory to the end.
        bool ReleaseStream();

        int PageCount = 0;
        int64_t MaxPages = DefaultMaxPages;
        bool PageLimitHit = false;
        bool BurstMade = false;
        bool ClonesMade = false;
        bool Consumed = false;
        bool StreamMade = false;
        // The job's PDF is made straight from its SCS data (OnlyPdfReadsStream).
        bool PdfStraight = false;
        std::string HeldStream; // base path of the stream held in memory
    };
    // Makes the job's state for the time ProcessJob holds the job.
    class TJobScope;
    // The state of the job being converted; there is one only within
    // ProcessJob.
    TJobState& Current();
    const TJobState& Current() const;

    std::unique_ptr<TLuaComp> FLuaComp;
    bool FWorkbooksStarted = false;
    std::unique_ptr<TPclRoute> FPclRoute;
    std::optional<TJobState> FJob;
};

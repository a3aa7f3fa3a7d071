#pragma once
// TStepConvPcl: the PCL route of the conversion step, and the printing of
// finished PDFs that both routes use.
//
// A PCL job becomes a PDF through the PCL kit (Res/libPcl2pdf.so); its text
// is interpreted into the formatted stream only as far as a script,
// extraction, bursting, bookmarks, text or spreadsheet output need it.
// Bookmarks and overlay images are added to the kit's PDF afterwards through
// the PDF extras library. A PCL job can instead be kept as macro data (form
// overlays and fonts) that later PCL jobs of its queue load first.
//
// Ownership: the step owns the route; the route owns the kit library while
// it is loaded (it is freed after every PCL conversion) and the print server
// as the step prints to it (TPrintServer: a server that does not answer
// within [PRINT] TIMEOUT costs one job its bound, and the prints after it
// are not tried until it answers again). Threads: the step's worker, one
// job at a time; Stopping from the host's thread. A job's error is thrown as
// KvError; a print failure is only recorded in the job ([PAGE] PRINTERROR),
// but a print that the engine's stop cut short before a copy went out
// leaves the job to begin again at the next start.

#include <memory>
#include <string>
#include <string_view>

#include "engine/steps/StepConv.h"
#include "pcl2pdf/PclKit.h"
#include "platform/KvLibrary.h"
#include "print/PrintServer.h"
#include "settings/PinFile.h"

inline constexpr int ErrPclKitMissing = 9996;
inline constexpr const char* TextPclKitMissing = "Unable to load file: libPcl2pdf.so";
inline constexpr int ErrPclKitLoad = 9999;
inline constexpr const char* TextPclKitLoad = "Could not load library: ";
inline constexpr int ErrPclSpoolCopy = 9997;
inline constexpr const char* TextPclSpoolCopy = "Unable to convert";
inline constexpr const char* TextPclSpoolCopyEnd = " spooled-file to PCL.";
inline constexpr int ErrPclIntermediate = 9999;
inline constexpr const char* TextPclIntermediate = "Could not create intermediate file from PCL";
inline constexpr const char* TextPclKitError = "PCL conversion error";
inline constexpr const char* TextPclKitInput = "PCL conversion cannot open input file: ";
inline constexpr const char* TextPclKitOutput = "PCL conversion cannot open output file: ";
inline constexpr const char* TextPclKitTemp = "PCL conversion cannot create temporary file";
inline constexpr const char* TextPclKitSecurity = "PCL conversion security error";
// The job log's line for each note of the kit.
inline constexpr const char* TextPclKitWarning = "PCL kit: ";

// A print the engine's stop cut short before a copy went out.
inline constexpr const char* TextPrintStopped =
    "The engine stopped while the print server had not answered the job's print.";

// The overlay instruction file of _PlaceGraphics, beside the control file.
inline constexpr const char* PclGraphicsFileName = "pclgraphics.tmp";
// A switch naming a macro file of the markup folder.
inline constexpr const char* PclSwitchLoadMacro = "-LOADMACRO:";
// The kit's quality switch, always given.
inline constexpr const char* PclSwitchQualityValue = "-Q:4102";
// The extras library, loaded for each use.
inline constexpr const char* ExtrasLibraryName = "KorvelExtras";

class TStepConvPcl : public TPclRoute {
public:
    void Start(TStepConv& Step) override;
    void Stop(TStepConv& Step) override;
    void Stopping(TStepConv& Step) override;
    void InterpretPcl(TStepConv& Step, TJdescConv& Job, bool BurstFieldsWanted) override;
    void ConvertPcl(TStepConv& Step, TJdescConv& Job) override;
    bool PrintPdf(TStepConv& Step, TJdescConv& Job) override;

    // Loads the kit; throws 9999 when it or its entry is missing.
    void LoadPclKit(TStepConv& Step);
    void FreePclKit();
    bool KitLoaded() const { return FConvert != nullptr; }
    // Stores a macro job's data (Macro: its macro file) or runs the kit on
    // Input; the kit's result, 0 for a macro.
    int RunMacroOrKit(TStepConv& Step, TJdescConv& Job, const std::string& Input, std::string& Macro);
    // The text of a kit's result; Reason is the kit's last note, which
    // follows a general failure.
    static std::string KitResultText(int Result, const std::string& Reason);
    // Builds the switch list and calls the kit; the kit's result.
    int RunPclKit(TStepConv& Step, TJdescConv& Job, const std::string& Input, const std::string& MacroPath,
                  const std::string& PdfPath);
    // The kit's argument vector after its first three entries (tests).
    static TStringList BuildSwitches(TJdescConv& Job, const std::string& MacroPath,
                                     const std::string& MarkupFolder, const std::string& Creator);
    // Keeps Input as macro data in MacroPath: ESC E, the macro file so far
    // (nothing when Replace), then Input with its own leading ESC E zeroed.
    static bool StorePclMacro(const std::string& Input, const std::string& MacroPath, bool Replace);
    static bool AppendPclMacro(const std::string& Input, const std::string& MacroPath) {
        return StorePclMacro(Input, MacroPath, false);
    }
    void AddPclBookmarks(TStepConv& Step, TJdescConv& Job);
    // Writes pclgraphics.tmp; true when a slot was written.
    bool WriteOverlayFile(TStepConv& Step, TJdescConv& Job, int Pages);
    void PlaceOverlays(TStepConv& Step, TJdescConv& Job);

private:
    TPrintServer FPrinter;
    KvLibrary FKit;
    TPclKitConvert FConvert = nullptr;
    std::string FKitReason; // the kit's last note when it failed
};

// A new PCL route (the engine registers one; tests attach their own).
std::unique_ptr<TPclRoute> KvMakePclRoute();

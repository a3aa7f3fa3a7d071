// The job as key=value lists for the scripting library (every script point
// and spreadsheet) and the signing library. The key names and their order
// are part of the script interface: scripts read them as fields of their job
// table.

#include "jobs/JdescWrite.h"

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/TextPaths.h"

namespace {

// Stream types of jobs that came with the host's spooled-file attributes /
// that hold PCL (exact case, as the receiver writes them).
constexpr std::string_view StreamEbc400 = "EBC400";
constexpr std::string_view StreamPcl400 = "PCL400";
constexpr std::string_view StreamPcl = "PCL";
// Macro number handed to scripts of jobs that are not PCL.
constexpr int32_t NoMacroNumber = -9;

// Flags reach the lists as the texts 1 and 0.
std::string Flag(bool Value) { return Value ? "1" : "0"; }

// Each entry is Key=Value, with Value appended byte for byte and nothing escaped or quoted.
void Add(TStringList& List, std::string_view Key, std::string_view Value) {
    std::string Entry(Key);
    Entry += '=';
    Entry += Value;
    List.push_back(std::move(Entry));
}

// Integers take fmt's plain decimal form, so NoMacroNumber reaches scripts as "-9".
void Add(TStringList& List, std::string_view Key, int64_t Value) { Add(List, Key, fmt::format("{}", Value)); }

} // namespace

// List is emptied, then filled in one fixed order. The printer keys are the only ones that can be
// absent, so the count of entries depends on PrinterName.
void TJdescWrite::BuildScriptParams(TStringList& List, bool UseFmtText) const {
    List.clear();
    // Stream types compare case-exact. PCL400 sets both flags, EBC400 sets only os4attributes and
    // PCL sets only istransformed.
    const bool WithAttributes = StreamType == StreamEbc400 || StreamType == StreamPcl400;
    const bool Transformed = StreamType == StreamPcl || StreamType == StreamPcl400;
    const TJobFiles Files(ConPath);

    Add(List, "jobpdf", JobName);
    Add(List, "host", Host);
    Add(List, "queue", Queue);
    Add(List, "user", User);
    Add(List, "spooledfile", SpoolFile);
    Add(List, "receiveddate", DateNum);
    Add(List, "os4attributes", Flag(WithAttributes));
    Add(List, "os4job", HostJobName);
    Add(List, "os4jobnumber", HostJobNumber);
    Add(List, "os4filenumber", HostFileNumber);
    Add(List, "os4formtype", FormType);
    Add(List, "os4userdata", UserData);
    Add(List, "os4devtype", DeviceType);
    Add(List, "os4dvcname", DeviceName);
    Add(List, "os4pgmname", ProgramName);
    Add(List, "os4createdate", HostDateShort);
    Add(List, "os4printtext", PrintText);
    Add(List, "istransformed", Flag(Transformed));
    // A job that is not transformed hands scripts an empty macroname and macro -9, whatever
    // MacroName and MacroNumber hold.
    Add(List, "macroname", Transformed ? std::string_view(MacroName) : std::string_view());
    Add(List, "macro", Transformed ? MacroNumber : NoMacroNumber);
    Add(List, "pagecount", PageCount);
    Add(List, "markup", Markup);
    Add(List, "destination", DefaultAddress);
    Add(List, "notifyaddress", NotifyAddress);
    Add(List, "holdmail", Flag(Mail.Hold));
    Add(List, "specialtext", FreeForm);
    Add(List, "language", Language);
    Add(List, "burst", Flag(IsBurstPart));
    Add(List, "addresscode", Code);
    Add(List, "burstbytext", Brst);
    Add(List, "codesequence", Sequence);
    Add(List, "cloned", Flag(IsDuplicate));
    Add(List, "clonenumber", Duplicate);
    Add(List, "afterfunction", AfterFunction);
    if (!PrinterName.empty()) {
        Add(List, "printername", PrinterName);
        Add(List, "printcopies", PrintCopies);
    }
    Add(List, "textfilename", Files.SpoolData());
    // UseFmtText switches only inpdatafile to the stream text; textfilename is the spool data
    // either way.
    Add(List, "inpdatafile", UseFmtText ? Files.StreamText() : Files.SpoolData());
    Add(List, "pathpdf", Files.Pdf());
    std::string AscPath;
    // pathasc takes the Text(false) file when it exists, else the Text(true) path without checking
    // it. It is empty when CreateAsc is off.
    if (CreateAsc) {
        AscPath = Files.Text(false);
        if (!KvFileExists(AscPath))
            AscPath = Files.Text(true);
    }
    Add(List, "pathasc", AscPath);
    // Each output path is empty unless its output is asked for. The workbook's extension follows
    // its template (see WorkbookFile).
    Add(List, "pathexl", CreateExl ? WorkbookFile() : std::string());
    Add(List, "pathrtf", CreateRtf ? Files.Rtf() : std::string());
    Add(List, "pathzip", CreateZip ? Files.Zip() : std::string());
    Add(List, "loadfromdir", Context().Base().Markup());
    Add(List, "tempdir", Context().Base().Temp());
}

void TJdescWrite::BuildSignParams(TStringList& List) const {
    List.clear();
    // The entries take the same Key=Value form as the script list, in the order the signing
    // library is handed them.
    Add(List, "PDFFILE", TJobFiles(ConPath).Pdf());
    Add(List, "STORENUM", Sign.Store);
    Add(List, "REASON", Sign.Reason);
    // A signature without an author of its own is signed with the document's author.
    Add(List, "AUTHOR", Sign.Author.empty() ? DocAuthor : Sign.Author);
    Add(List, "CONTACT", Sign.Contact);
    Add(List, "LOCATE", Sign.Locate);
    Add(List, "PAGE", Sign.Page);
    Add(List, "LEFT", Sign.Left);
    Add(List, "TOP", Sign.Top);
    // The general float form: up to 15 significant digits, no trailing
    // zeros, and always "." whatever the locale (1.0 gives "1").
    Add(List, "SCALE", fmt::format("{:.15g}", static_cast<double>(Sign.Scale)));
    Add(List, "TYPE", Sign.Type);
}

// The .xls file is tried first, so where both exist it wins. When KvJoinTextName gives no path,
// the search ends at once with the empty text, without trying .xlsx.
std::string TJdescWrite::SheetTemplateFile(std::string_view MarkupFolder, std::string_view Name) {
    for (const std::string_view Ext : {TJobFiles::ExtXls, TJobFiles::ExtXlsx}) {
        const std::optional<std::string> Path = KvJoinTextName(MarkupFolder, Name, Ext);
        if (!Path)
            return {};
        if (KvFileExists(*Path))
            return *Path;
    }
    return {};
}

// Only a found .xlsx template gives an .xlsx workbook. A missing template falls back to .xls, the
// same as an .xls one.
std::string TJdescWrite::WorkbookFile() const {
    const std::string Template = SheetTemplateFile(MarkupFolder, ExcelTemplate);
    const bool Xlsx = !Template.empty() && KvExtensionOf(Template) == TJobFiles::ExtXlsx;
    return TJobFiles(ConPath).Workbook(Xlsx ? TJobFiles::ExtXlsx : TJobFiles::ExtXls);
}

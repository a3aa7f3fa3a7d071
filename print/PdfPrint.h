#pragma once
// Printing of a finished document (the job's <job>.pdf) through CUPS.
//
// PdfPrint submits the file to the named CUPS destination (the job's
// [PAGE] PRINTERNAME; empty: the default destination) once per copy
// ([PAGE] PRINTCOPIES), the way a print of the whole document is repeated
// per copy. The CUPS server is the one the process is set up for (client.conf,
// or CUPS_SERVER). A print that fails never fails the job: the result holds
// the error, the text the job keeps as [PAGE] PRINTERROR, and what the job
// is warned of, naming the cause: a server that cannot be reached, one that
// did not answer within the bound, a printer it does not have, a document
// it refused.
//
// The whole print is bounded (TPrintLimits): from the look-up of the
// server's name and the connect to the last byte of its last answer; a
// server that takes the connection and then stays silent, or sends its
// answers a byte at a time, gives the print up at the bound, as one that
// does not take it at all. A cancel ends every wait at once.
//
// Threads: any; libcups keeps its state per thread. Nothing is thrown.

#include <string>
#include <string_view>

// Error values of a print, and their texts (Windows-1252; the apostrophe of
// the catalog text is the right single quotation mark, byte 0x92).
enum class TPrintError {
    None = 0,
    Exception = 1, // the text is the cause's own message
    OpenFile,
    BadCatalog,
    Damaged,
    Encrypted,
    HighlightFile,
    BadPrinter,
    Printing,
    Permission,
    BadPageNum,
    FileIO,
    ServerUnreachable,  // the CUPS server is not there, or refused the connection
    ServerNotAnswering, // the CUPS server did not answer within the bound
};
inline constexpr const char* TextPrintOpenFile = "couldn't open the PDF file";
inline constexpr const char* TextPrintBadCatalog = "couldn\x92t read the page catalog";
inline constexpr const char* TextPrintDamaged = "PDF file was damaged and couldn't be repaired";
inline constexpr const char* TextPrintEncrypted =
    "PDF file was encrypted and password was incorrect or not supplied";
inline constexpr const char* TextPrintHighlightFile = "nonexistent or invalid highlight file";
inline constexpr const char* TextPrintBadPrinter = "invalid printer";
inline constexpr const char* TextPrintPrinting = "printer error";
inline constexpr const char* TextPrintPermission = "operation not allowed";
inline constexpr const char* TextPrintBadPageNum = "invalid page number";
inline constexpr const char* TextPrintFileIO = "file I/O error";
inline constexpr const char* TextPrintUnknown = "unknown error";
inline constexpr const char* TextPrintServerUnreachable = "print server not reachable";
inline constexpr const char* TextPrintServerNotAnswering = "print server did not answer";
// What the job keeps when printing is not possible at all.
inline constexpr const char* TextPrintNotInstalled = "Printing components not installed.";

// What a print may wait for the server.
struct TPrintLimits {
    // Seconds a print may take with the server, from the look-up of its
    // name to the last byte of its last answer, before it is given up; the
    // settings' [PRINT] TIMEOUT.
    int TimeoutSeconds = 0;
    // Set to 1 (from any thread) to end every wait at once; may be null.
    int* Cancel = nullptr;
};

struct TPrintResult {
    TPrintError Error = TPrintError::None;
    std::string Text;       // the error's text; empty when printed
    std::string PrintError; // the [PAGE] PRINTERROR value; empty when printed
    std::string Warning;    // the job's warning: what was not printed and why; empty when printed
    int JobsSubmitted = 0;
    // The server had not answered when the bound passed (not a cancel).
    bool NotAnswered = false;
    // A cancel ended a wait for the server (JobsSubmitted copies went out before it).
    bool Cancelled = false;
};

// The text of an error value ("unknown error" for values without one).
std::string PrintErrorText(TPrintError Error);
// "Error - \"<Text>\"", with " - on: <Printer>" when a printer is named.
std::string PrintErrorValue(std::string_view Text, std::string_view Printer);

// Prints PdfPath Copies times (nothing when Copies is below 1) on Printer.
// Params is the job's PRINTPARAMS text: when it is empty the document is
// fitted to the printable area; its text itself is not passed on. Title
// names the CUPS jobs.
TPrintResult PdfPrint(std::string_view PdfPath, std::string_view Printer, int Copies, std::string_view Params,
                      std::string_view Title, const TPrintLimits& Limits);

// The result of a print not tried, the server not having answered within
// the bound at Since (a time of day, "HH:MM:SS") and not since.
TPrintResult PrintNotTried(std::string_view Printer, int Copies, int TimeoutSeconds, std::string_view Since);

// Whether the print server answers a request within Limits (any answer,
// a refusal too).
bool PrintServerAnswers(const TPrintLimits& Limits);

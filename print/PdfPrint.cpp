#include "print/PdfPrint.h"

#include <cups/cups.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "print/CupsConnection_p.h"

namespace {

struct TIppDelete {
    void operator()(ipp_t* Ipp) const { ippDelete(Ipp); }
};
using TIpp = std::unique_ptr<ipp_t, TIppDelete>;

bool Readable(const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F)
        return false;
    char Head[5] = {};
    const bool Pdf = std::fread(Head, 1, 5, F) == 5 && std::string_view(Head, 5) == "%PDF-";
    std::fclose(F);
    return Pdf;
}

// One request on the connection (the file's bytes after it, when given);
// the server's response, or nullptr when none came (the connection tells
// whether its bound passed, or the cancel came).
TIpp Ask(TCupsConnection& Connection, ipp_t* Request, const std::string& Resource,
         const char* File = nullptr) {
    if (!Connection.BeginRequest()) {
        ippDelete(Request);
        return nullptr;
    }
    return TIpp(File ? cupsDoFileRequest(Connection.Http(), Request, Resource.c_str(), File)
                     : cupsDoRequest(Connection.Http(), Request, Resource.c_str()));
}

bool Unanswered(const TCupsConnection& Connection) { return Connection.TimedOut() || Connection.Cancelled(); }

// A print queue of the server: its URI and the resource requests for it go to.
struct TQueue {
    std::string Uri;
    std::string Resource;
};

// The queue Name (a printer or a class), asked of the server; nullopt when
// it has none of that name or did not answer (Unanswered tells which). A
// name with an instance ("name/instance") is printed on its queue.
std::optional<TQueue> FindQueue(TCupsConnection& Connection, std::string Name) {
    Name = Name.substr(0, Name.find('/'));
    for (const char* Kind : {"/printers/", "/classes/"}) {
        char Uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, Uri, sizeof Uri, "ipp", nullptr, "localhost", 0, "%s%s", Kind,
                         Name.c_str());
        ipp_t* Request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri);
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-name");
        const TIpp Response = Ask(Connection, Request, "/");
        if (!Response && Unanswered(Connection))
            return std::nullopt;
        // A refusal other than "not found" (a policy) is the print's to meet.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            return TQueue{Uri, Kind + Name};
    }
    return std::nullopt;
}

} // namespace

std::string PrintErrorText(TPrintError Error) {
    switch (Error) {
    case TPrintError::OpenFile: return TextPrintOpenFile;
    case TPrintError::BadCatalog: return TextPrintBadCatalog;
    case TPrintError::Damaged: return TextPrintDamaged;
    case TPrintError::Encrypted: return TextPrintEncrypted;
    case TPrintError::HighlightFile: return TextPrintHighlightFile;
    case TPrintError::BadPrinter: return TextPrintBadPrinter;
    case TPrintError::Printing: return TextPrintPrinting;
    case TPrintError::Permission: return TextPrintPermission;
    case TPrintError::BadPageNum: return TextPrintBadPageNum;
    case TPrintError::FileIO: return TextPrintFileIO;
    case TPrintError::ServerUnreachable: return TextPrintServerUnreachable;
    case TPrintError::ServerNotAnswering: return TextPrintServerNotAnswering;
    default: return TextPrintUnknown;
    }
}

std::string PrintErrorValue(std::string_view Text, std::string_view Printer) {
    std::string Value = "Error - \"" + std::string(Text) + "\"";
    if (!Printer.empty())
        Value += " - on: " + std::string(Printer);
    return Value;
}

namespace {

std::string PrinterOn(std::string_view Printer) {
    return Printer.empty() ? std::string("the default printer") : "printer " + std::string(Printer);
}

// The result's texts once its error and cause are known.
TPrintResult Finished(TPrintResult R, std::string_view Printer, int Copies, const std::string& Cause) {
    if (R.Error == TPrintError::None)
        return R;
    if (R.Text.empty())
        R.Text = PrintErrorText(R.Error);
    R.PrintError = PrintErrorValue(R.Text, Printer);
    R.Warning = (R.JobsSubmitted > 0 ? std::to_string(R.JobsSubmitted) + " of " + std::to_string(Copies) +
                                           " copies of the job were printed on " + PrinterOn(Printer)
                                     : "The job was not printed on " + PrinterOn(Printer)) +
                ": " + Cause + ".";
    return R;
}

// The print gave up waiting for the server: silent for the bound, or the
// engine stopped. What names what it did not answer ("the print of copy 1
// of 2").
std::string GaveUp(TPrintResult& R, const TCupsConnection& Connection, const std::string& Server,
                   std::string_view What) {
    R.Error = TPrintError::ServerNotAnswering;
    if (Connection.Cancelled()) {
        R.Cancelled = true;
        R.Text = std::string(TextPrintServerNotAnswering) + " before the stop";
        return fmt::format("the print server ({}) had not answered {} when the engine stopped", Server, What);
    }
    R.NotAnswered = true;
    R.Text = fmt::format("{} within {} s", TextPrintServerNotAnswering, Connection.TimeoutSeconds());
    return fmt::format("the print server ({}) did not answer {} within {} s", Server, What,
                       Connection.TimeoutSeconds());
}

} // namespace

TPrintResult PdfPrint(std::string_view PdfPath, std::string_view Printer, int Copies, std::string_view Params,
                      std::string_view Title, const TPrintLimits& Limits) {
    TPrintResult R;
    if (Copies < 1)
        return R;
    const std::string Path(PdfPath), JobTitle(Title);
    std::string Cause;
    if (!Readable(Path)) {
        R.Error = TPrintError::OpenFile;
        Cause = "its PDF " + Path + " cannot be read";
        return Finished(std::move(R), Printer, Copies, Cause);
    }
    TCupsConnection Connection(Limits);
    const std::string Server = "CUPS at " + Connection.ServerName();
    switch (Connection.State()) {
    case TCupsConnection::TState::Connected: break;
    case TCupsConnection::TState::Unreachable:
        R.Error = TPrintError::ServerUnreachable;
        Cause = "the print server (" + Server + ") cannot be reached";
        return Finished(std::move(R), Printer, Copies, Cause);
    case TCupsConnection::TState::NotAnswering:
        R.Error = TPrintError::ServerNotAnswering;
        R.NotAnswered = true;
        R.Text = fmt::format("{} within {} s", TextPrintServerNotAnswering, Connection.TimeoutSeconds());
        Cause = "the print server (" + Server + ") " + Connection.Why();
        return Finished(std::move(R), Printer, Copies, Cause);
    case TCupsConnection::TState::Cancelled:
        Cause = GaveUp(R, Connection, Server, "the connection");
        return Finished(std::move(R), Printer, Copies, Cause);
    }

    // The printer: the one named, else the default of the process's
    // settings (LPDEST, PRINTER, lpoptions) or of the server.
    std::string Name(Printer);
    if (Name.empty()) {
        const char* Default = Connection.BeginRequest() ? cupsGetDefault2(Connection.Http()) : nullptr;
        if (!Default && Unanswered(Connection)) {
            Cause = GaveUp(R, Connection, Server, "the question for its default printer");
            return Finished(std::move(R), Printer, Copies, Cause);
        }
        Name = Default ? Default : "";
    }
    const std::optional<TQueue> Queue = Name.empty() ? std::nullopt : FindQueue(Connection, Name);
    if (!Queue) {
        if (Unanswered(Connection)) {
            Cause = GaveUp(R, Connection, Server, "the question for " + PrinterOn(Name));
        } else {
            R.Error = TPrintError::BadPrinter;
            Cause = Printer.empty()
                        ? "the print server (" + Server + ") has no default printer"
                        : "the print server (" + Server + ") has no printer " + std::string(Printer);
        }
        return Finished(std::move(R), Printer, Copies, Cause);
    }

    int NumOptions = 0;
    cups_option_t* Options = nullptr;
    if (Params.empty())
        NumOptions = cupsAddOption("fit-to-page", "true", NumOptions, &Options);
    for (int Copy = 1; Copy <= Copies && R.Error == TPrintError::None; ++Copy) {
        ipp_t* Request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Queue->Uri.c_str());
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, JobTitle.c_str());
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     CUPS_FORMAT_AUTO);
        cupsEncodeOptions2(Request, NumOptions, Options, IPP_TAG_OPERATION);
        cupsEncodeOptions2(Request, NumOptions, Options, IPP_TAG_JOB);
        const TIpp Response = Ask(Connection, Request, Queue->Resource, Path.c_str());
        if (Response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
            ++R.JobsSubmitted;
            continue;
        }
        if (!Response && Unanswered(Connection)) {
            Cause = GaveUp(R, Connection, Server, fmt::format("the print of copy {} of {}", Copy, Copies));
            break;
        }
        R.Error = TPrintError::Exception;
        R.Text = cupsLastErrorString() ? cupsLastErrorString() : "";
        if (R.Text.empty())
            R.Error = TPrintError::Printing;
        Cause = "the print server (" + Server + ") refused copy " + std::to_string(Copy) + " of " +
                std::to_string(Copies) + (R.Text.empty() ? std::string() : ": " + R.Text);
    }
    cupsFreeOptions(NumOptions, Options);
    return Finished(std::move(R), Printer, Copies, Cause);
}

TPrintResult PrintNotTried(std::string_view Printer, int Copies, int TimeoutSeconds, std::string_view Since) {
    TPrintResult R;
    if (Copies < 1)
        return R;
    R.Error = TPrintError::ServerNotAnswering;
    R.Text = fmt::format("{} within {} s", TextPrintServerNotAnswering, TimeoutSeconds);
    const std::string Cause = fmt::format(
        "the print server (CUPS at {}) did not answer within {} s at {} and has not answered since; jobs "
        "are printed on it again once it answers",
        CupsServerName(), TimeoutSeconds, Since);
    return Finished(std::move(R), Printer, Copies, Cause);
}

bool PrintServerAnswers(const TPrintLimits& Limits) {
    TCupsConnection Connection(Limits);
    if (Connection.State() != TCupsConnection::TState::Connected)
        return false;
    // A connection is not enough: the scheduler must answer a request.
    const TIpp Response = Ask(Connection, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    if (!Response && Unanswered(Connection))
        return false;
    return Response != nullptr || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
}

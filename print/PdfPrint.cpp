#include "print/PdfPrint.h"

#include <cups/cups.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct TDestFree {
    void operator()(cups_dest_t* Dest) const { cupsFreeDests(1, Dest); }
};
struct THttpClose {
    void operator()(http_t* Http) const { httpClose(Http); }
};

// A CUPS server does not answer within this: the print is given up.
constexpr int ConnectTimeoutMs = 10000;

// The server the process prints to, as its settings name it: a socket's
// path, or a host and port.
std::string ServerName() {
    const std::string Server = cupsServer();
    if (!Server.empty() && Server.front() == '/')
        return Server;
    return Server + ":" + std::to_string(ippPort());
}

bool Readable(const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F)
        return false;
    char Head[5] = {};
    const bool Pdf = std::fread(Head, 1, 5, F) == 5 && std::string_view(Head, 5) == "%PDF-";
    std::fclose(F);
    return Pdf;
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
    default: return TextPrintUnknown;
    }
}

std::string PrintErrorValue(std::string_view Text, std::string_view Printer) {
    std::string Value = "Error - \"" + std::string(Text) + "\"";
    if (!Printer.empty())
        Value += " - on: " + std::string(Printer);
    return Value;
}

TPrintResult PdfPrint(std::string_view PdfPath, std::string_view Printer, int Copies, std::string_view Params,
                      std::string_view Title) {
    TPrintResult R;
    const std::string Path(PdfPath), Name(Printer), JobTitle(Title);
    const std::string On = Name.empty() ? std::string("the default printer") : "printer " + Name;
    std::string Cause;
    if (!Readable(Path)) {
        R.Error = TPrintError::OpenFile;
        Cause = "its PDF " + Path + " cannot be read";
    } else {
        // The library's own connection does not tell a server that is down
        // from a printer it does not have: the print asks on a connection
        // of its own, which says whether the server answers.
        const std::string Server = ServerName();
        std::unique_ptr<http_t, THttpClose> Http(httpConnect2(
            cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ConnectTimeoutMs, nullptr));
        std::unique_ptr<cups_dest_t, TDestFree> Dest;
        if (!Http) {
            R.Error = TPrintError::ServerUnreachable;
            Cause = "the print server (CUPS at " + Server + ") cannot be reached";
        } else {
            Dest.reset(cupsGetNamedDest(Http.get(), Name.empty() ? nullptr : Name.c_str(), nullptr));
            if (!Dest) {
                R.Error = TPrintError::BadPrinter;
                Cause = Name.empty() ? "the print server (CUPS at " + Server + ") has no default printer"
                                     : "the print server (CUPS at " + Server + ") has no printer " + Name;
            }
        }
        if (Dest) {
            int NumOptions = 0;
            cups_option_t* Options = nullptr;
            if (Params.empty())
                NumOptions = cupsAddOption("fit-to-page", "true", NumOptions, &Options);
            for (int Copy = 1; Copy <= Copies && R.Error == TPrintError::None; ++Copy) {
                const int Job = cupsPrintFile2(Http.get(), Dest->name, Path.c_str(), JobTitle.c_str(),
                                               NumOptions, Options);
                if (Job > 0) {
                    ++R.JobsSubmitted;
                    continue;
                }
                R.Error = TPrintError::Exception;
                R.Text = cupsLastErrorString() ? cupsLastErrorString() : "";
                if (R.Text.empty())
                    R.Error = TPrintError::Printing;
                Cause = "the print server (CUPS at " + Server + ") refused copy " + std::to_string(Copy) +
                        " of " + std::to_string(Copies) + (R.Text.empty() ? std::string() : ": " + R.Text);
            }
            cupsFreeOptions(NumOptions, Options);
        }
    }
    if (R.Error == TPrintError::None)
        return R;
    if (R.Text.empty())
        R.Text = PrintErrorText(R.Error);
    R.PrintError = PrintErrorValue(R.Text, Printer);
    R.Warning = (R.JobsSubmitted > 0 ? std::to_string(R.JobsSubmitted) + " of " + std::to_string(Copies) +
                                           " copies of the job were printed on " + On
                                     : "The job was not printed on " + On) +
                ": " + Cause + ".";
    return R;
}

#pragma once
// Checks of written PDF files through the programs users have: qpdf and
// poppler-utils. Each helper runs one program and returns what it printed.

#include <string>

#include "tests/support/TestSupport.h"

// "" when qpdf --check finds nothing to complain about, else its report.
inline std::string PdfCheckProblems(const std::string& Pdf) {
    const KvRunResult R = KvRun("/usr/bin/qpdf", {"--check", Pdf});
    return R.Status == 0 ? std::string() : R.Out + R.Err;
}

inline std::string PdfText(const std::string& Pdf, bool Layout = true) {
    if (Layout)
        return KvRun("/usr/bin/pdftotext", {"-layout", "-enc", "UTF-8", Pdf, "-"}).Out;
    return KvRun("/usr/bin/pdftotext", {"-enc", "UTF-8", Pdf, "-"}).Out;
}

inline std::string PdfBbox(const std::string& Pdf) {
    return KvRun("/usr/bin/pdftotext", {"-bbox", Pdf, "-"}).Out;
}

inline std::string PdfInfo(const std::string& Pdf) {
    return KvRun("/usr/bin/pdfinfo", {"-enc", "UTF-8", Pdf}).Out;
}

inline std::string PdfFontList(const std::string& Pdf) {
    return KvRun("/usr/bin/pdffonts", {Pdf}).Out;
}

inline std::string PdfImageList(const std::string& Pdf) {
    return KvRun("/usr/bin/pdfimages", {"-list", Pdf}).Out;
}

inline std::string PdfOutlinesJson(const std::string& Pdf) {
    return KvRun("/usr/bin/qpdf", {"--json", "--json-key=outlines", Pdf}).Out;
}

// The value pdfinfo prints for Field ("Title", "Page size", ...), "" when absent.
inline std::string PdfInfoField(const std::string& Pdf, const std::string& Field) {
    const std::string Info = PdfInfo(Pdf);
    const std::string Key = Field + ":";
    size_t Pos = 0;
    while (Pos < Info.size()) {
        size_t End = Info.find('\n', Pos);
        if (End == std::string::npos)
            End = Info.size();
        const std::string Line = Info.substr(Pos, End - Pos);
        if (Line.rfind(Key, 0) == 0) {
            size_t V = Key.size();
            while (V < Line.size() && Line[V] == ' ')
                ++V;
            return Line.substr(V);
        }
        Pos = End + 1;
    }
    return {};
}

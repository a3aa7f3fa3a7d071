#pragma once
// The bookmark document: a finished PDF held open while the engine adds its
// bookmarks one at a time, then saved in place.
//
// The library keeps one for the process (Process()); the exports serialise
// access to it, and one bookmarking run (open, marks, close) is under way at
// a time. A file that cannot be loaded leaves nothing open, so marks are
// dropped and closing writes nothing; a mark on a page outside the document
// is dropped. Calls out of order are harmless: a second Open discards the
// first document, marks and Close without a document do nothing. Save
// failures throw KvError (Extras_p.h) after leaving the file as it was.

#include <memory>
#include <string>
#include <string_view>

class QPDF;
class QPDFPageObjectHelper;

class TBookmarkDoc {
public:
    TBookmarkDoc();
    ~TBookmarkDoc();

    // Loads PdfFile (an earlier document is discarded). Throws KvError when
    // the file cannot be loaded; the document is then closed.
    void Open(const std::string& PdfFile);
    bool IsOpen() const { return FDoc != nullptr; }

    // Appends a closed top-level bookmark Title (CP1252) pointing at page
    // Page (from 1), Position points below the top edge of the page.
    void AddMark(int Page, double Position, std::string_view Title);

    // Saves to PdfFile when it is not null (temporary file + rename), then
    // frees the document in every case.
    void Close(const char* PdfFile);

    static TBookmarkDoc& Process();

private:
    struct TState;
    void Append(QPDFPageObjectHelper& Target, double Position, std::string_view Title);
    std::unique_ptr<QPDF> FDoc;
    std::unique_ptr<TState> FState;
};

#pragma once
// TFmtStreamMark: bookmarks for a PDF that another program drew.
//
// A PDF made from PCL data comes from the PCL kit, not from our own writer,
// so its bookmarks are added afterwards: the formatted stream made from the
// same data is walked, the job's bookmark field is found on the pages exactly
// as the PDF writer finds it, and each new value becomes a closed top-level
// bookmark of <base>.pdf through the bookmark functions of the PDF extras
// library (open the document, add marks, save it). The values also make the
// job's key list (the first 100, then "..").
//
// The library is borrowed: the conversion step loads it for this use, keeps
// it loaded while the object lives and frees it afterwards. A library without
// the three functions gives error 99 at construction, and Run must not be
// called. The library's own results are not used. One thread; the library
// keeps one bookmark document per process, so one object at a time.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ExtrasApi.h"
#include "formatting/FmtStreamRead.h"

class KvLibrary;

inline constexpr int ErrMarkFunctions = 99;
inline constexpr const char* TextMarkFunctions = "PDF book-marking functions not located in the library.";

class TFmtStreamMark : public TFmtStreamRead {
public:
    TFmtStreamMark(std::string_view BasePath, const KvLibrary& Library);

    TFieldSpec& Bookmark() { return FBookmark; }
    const std::vector<std::string>& BookmarkTexts() const { return FBookmarkTexts; }
    const std::string& PdfPath() const { return FPdfPath; }
    // The three functions were found.
    bool Usable() const { return FOpenDoc && FAddMark && FCloseDoc; }

protected:
    void BeginDocument() override;
    void BeginItem(bool NewLine) override;
    void EndDocument() override;

private:
    TExtrasOpenDoc FOpenDoc = nullptr;
    TExtrasAddMark FAddMark = nullptr;
    TExtrasCloseDoc FCloseDoc = nullptr;
    TFieldSpec FBookmark;
    std::vector<std::string> FBookmarkTexts;
    std::string FPdfPath;
};

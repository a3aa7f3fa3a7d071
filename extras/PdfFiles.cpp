#include "extras/PdfFiles.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "extras/Extras_p.h"
#include "settings/TextLines.h"

namespace {

inline constexpr const char* InfoTitle = "/Title";
inline constexpr const char* InfoSubject = "/Subject";
inline constexpr const char* InfoAuthor = "/Author";
inline constexpr const char* InfoKeywords = "/Keywords";

// Appends every page of Source to Target (copies of the pages and what they use).
void AppendPages(QPDF& Target, QPDF& Source, size_t From, size_t Count) {
    QPDFPageDocumentHelper Out(Target);
    auto Pages = QPDFPageDocumentHelper(Source).getAllPages();
    for (size_t I = From; I < From + Count; ++I)
        Out.addPage(Pages[I], false);
}

} // namespace

std::vector<std::string> MergeListLines(std::string_view FileList) { return KvSplitLines(FileList); }

int MergeFiles(std::string_view FileList, const std::string& OutFile) {
    const auto Names = MergeListLines(FileList);
    if (Names.empty())
        throw ExtrasInvalid("The merge list names no file", OutFile);
    // The inputs stay loaded until the result is written: copied pages read
    // their streams from them while the writer runs.
    std::vector<std::unique_ptr<QPDF>> Inputs;
    auto Out = ExtrasNewPdf();
    PDFVersion Version;
    for (const auto& Name : Names) {
        Inputs.push_back(ExtrasLoadPdf(Name));
        try {
            Version.updateIfGreater(Inputs.back()->getVersionAsPDFVersion());
            const size_t Count = QPDFPageDocumentHelper(*Inputs.back()).getAllPages().size();
            AppendPages(*Out, *Inputs.back(), 0, Count);
        } catch (...) {
            ExtrasRethrow(Name);
        }
    }
    ExtrasSavePdfOver(*Out, OutFile, Version);
    return static_cast<int>(Names.size());
}

void SplitFile(const std::string& InFile, const std::string& OutFile, int FirstPage, int PageCount) {
    auto In = ExtrasLoadPdf(InFile);
    auto Out = ExtrasNewPdf();
    try {
        const auto Total = static_cast<int64_t>(QPDFPageDocumentHelper(*In).getAllPages().size());
        const int64_t Last = int64_t{FirstPage} + PageCount - 1;
        if (FirstPage < 1 || PageCount < 1 || Last > Total)
            throw ExtrasInvalid(
                fmt::format("Page range {}-{} is outside the document of {} pages", FirstPage, Last, Total));
        AppendPages(*Out, *In, static_cast<size_t>(FirstPage - 1), static_cast<size_t>(PageCount));
    } catch (...) {
        ExtrasRethrow(InFile);
    }
    ExtrasSavePdfOver(*Out, OutFile, In->getVersionAsPDFVersion());
}

void LabelFile(const std::string& PdfFile, std::string_view Title, std::string_view Subject,
               std::string_view Author, std::string_view Keywords) {
    auto Doc = ExtrasLoadPdf(PdfFile);
    const std::pair<const char*, std::string_view> Entries[] = {
        {InfoTitle, Title}, {InfoSubject, Subject}, {InfoAuthor, Author}, {InfoKeywords, Keywords}};
    bool Changed = false;
    try {
        auto Trailer = Doc->getTrailer();
        auto Info = Trailer.getKey("/Info");
        for (const auto& [Key, Text] : Entries) {
            if (Text.empty())
                continue;
            if (!Info.isDictionary()) {
                Info = Doc->makeIndirectObject(QPDFObjectHandle::newDictionary());
                Trailer.replaceKey("/Info", Info);
            }
            Info.replaceKey(Key, ExtrasTextString(Text));
            Changed = true;
        }
    } catch (...) {
        ExtrasRethrow(PdfFile);
    }
    if (Changed)
        ExtrasSavePdfOver(*Doc, PdfFile);
}

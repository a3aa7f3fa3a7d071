#pragma once
// Whole-file operations of the extras library: merging PDFs into one,
// copying a run of pages into a new file, setting document information.
//
// Each call loads what it needs, writes the result to a temporary file beside
// the target and renames it over the target, so the target may be one of the
// inputs and a failure leaves it as it was. Nothing is shared between calls;
// any thread may call. Failures throw KvError with an errno beside its code
// (Extras_p.h): a missing input gives ENOENT, a damaged one or a page range
// outside the document EINVAL.

#include <string>
#include <string_view>
#include <vector>

// Merges the files named one per line of FileList (a line ends at LF, CR LF
// or CR; an empty line in between names no file and fails) in list order into
// OutFile. Returns the number of documents merged.
[[nodiscard]] int MergeFiles(std::string_view FileList, const std::string& OutFile);

// Copies pages FirstPage to FirstPage + PageCount - 1 (counted from 1) of
// InFile into OutFile.
void SplitFile(const std::string& InFile, const std::string& OutFile, int FirstPage, int PageCount);

// Sets the document-information entries Title, Subject, Author and Keywords
// of PdfFile from the texts that are not empty (CP1252) and saves the file;
// with all four empty the file is only checked to open.
void LabelFile(const std::string& PdfFile, std::string_view Title, std::string_view Subject,
               std::string_view Author, std::string_view Keywords);

// The lines of a file list as the merge reads them.
std::vector<std::string> MergeListLines(std::string_view FileList);

#pragma once
// The C interface of Res/libKorvelExtras.so, the PDF extras library, as the
// library defines it and its callers bind it. Callers never link the
// library: they load it with KvOpenLibrary(Base, "KorvelExtras"), look the
// entries up by these export names and free it after use; nothing in it
// survives an unload. Texts are zero-terminated CP1252 texts borrowed for
// the call. No exception leaves an export.
//
// Results of the file functions (merge, split, label): a success is positive
// (the merge gives the number of documents merged, split and label give 1); a
// failure is 0 or minus the errno of the cause (-ENOENT for a missing input,
// -EINVAL for a file that is not a readable PDF or a page range outside it).
// Overlays and bookmarks always return 0.

#include <cstdint>

#include "platform/KvProgress.h"

// Sent after each page of an overlay run (wParam 0, lParam 0).
inline constexpr unsigned WM_GRAPHICS_PROGRESS = 1123; // WM_USER + 99

// Results: a split or label done, a file function's failure whose cause is
// not known, and the result of the overlay and bookmark functions.
inline constexpr int32_t ExtrasDone = 1;
inline constexpr int32_t ExtrasFailed = 0;
inline constexpr int32_t ExtrasNoResult = 0;

// Export names.
inline constexpr const char* ExtrasMergeFilesName = "_MergeFiles";
inline constexpr const char* ExtrasSplitFileName = "_SplitFile";
inline constexpr const char* ExtrasLabelFileName = "_LabelFile";
inline constexpr const char* ExtrasPlaceGraphicsName = "_PlaceGraphics";
inline constexpr const char* ExtrasOpenDocName = "_OpenDoc";
inline constexpr const char* ExtrasAddMarkName = "_AddMark";
inline constexpr const char* ExtrasCloseDocName = "_CloseDoc";

extern "C" {
// fileList: file names separated by LF (CR LF and CR accepted). outFile may
// be one of the inputs.
typedef int32_t (*TExtrasMergeFiles)(const char* FileList, const char* OutFile);
// Copies pages FirstPage .. FirstPage + PageCount - 1 (from 1) into OutFile.
typedef int32_t (*TExtrasSplitFile)(const char* InFile, const char* OutFile, int32_t FirstPage,
                                    int32_t PageCount);
// Sets the non-empty ones of Title, Subject, Author, Keywords in PdfFile.
typedef int32_t (*TExtrasLabelFile)(const char* PdfFile, const char* Title, const char* Subject,
                                    const char* Author, const char* Keywords);
// Places the overlays of IniFile beneath the page content of PdfFile; image
// FILE names are looked up in the folder part of BaseFile. Progress may be null.
typedef int32_t (*TExtrasPlaceGraphics)(KvProgressProc Progress, void* ProgressContext, const char* PdfFile,
                                        const char* IniFile, const char* BaseFile);
// The process's one bookmark document: open, add marks, close (PdfFile
// null: discard).
typedef int32_t (*TExtrasOpenDoc)(const char* PdfFile);
typedef int32_t (*TExtrasAddMark)(int32_t Page, double Position, const char* Title);
typedef int32_t (*TExtrasCloseDoc)(const char* PdfFile);
}

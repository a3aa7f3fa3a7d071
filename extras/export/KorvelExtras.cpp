// The C exports of Res/libKorvelExtras.so (signatures in platform/ExtrasApi.h).
//
// Each export runs its body through one trap, so no exception reaches the
// caller: the file functions turn a KvError into minus its errno and any
// other failure into ExtrasFailed; the overlay and bookmark functions report
// nothing and return ExtrasNoResult. The work inside the library gives no
// numbers: a merge counts its documents, the rest succeeds or throws, and
// only these exports turn that into the results of ExtrasApi.h. The library
// has no entry work of its own.

#include "platform/ExtrasApi.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "extras/BookmarkDoc.h"
#include "extras/GraphicsPlacer.h"
#include "extras/PdfFiles.h"
#include "platform/KvError.h"
#include "platform/KvVersion.h"

KV_VERSION_MARKER("KorvelExtras");

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs the body of an export: its result passes, a KvError becomes
// ErrorResult(error), anything else Unknown. Nothing escapes.
template <class F, class E> int32_t ExportTrap(F&& Body, E&& ErrorResult, int32_t Unknown) noexcept {
    try {
        return Body();
    } catch (const KvError& Error) {
        return ErrorResult(Error);
    } catch (...) {
        return Unknown;
    }
}

// The file functions: minus the errno of the cause.
template <class F> int32_t FileTrap(F&& Body) noexcept {
    return ExportTrap(
        Body, [](const KvError& Error) { return Error.Errno() > 0 ? -Error.Errno() : ExtrasFailed; },
        ExtrasFailed);
}

// Overlays and bookmarks: nothing is reported.
template <class F> int32_t SilentTrap(F&& Body) noexcept {
    return ExportTrap(
        [&] {
            Body();
            return ExtrasNoResult;
        },
        [](const KvError&) { return ExtrasNoResult; }, ExtrasNoResult);
}

std::string Text(const char* Value) { return Value ? std::string(Value) : std::string(); }

// One bookmarking run at a time shares the process's bookmark document.
std::mutex BookmarkLock;

} // namespace

KV_EXPORT int32_t ExtrasMergeFiles(const char* FileList, const char* OutFile) __asm__("_MergeFiles");
KV_EXPORT int32_t ExtrasSplitFile(const char* InFile, const char* OutFile, int32_t FirstPage,
                                  int32_t PageCount) __asm__("_SplitFile");
KV_EXPORT int32_t ExtrasLabelFile(const char* PdfFile, const char* Title, const char* Subject,
                                  const char* Author, const char* Keywords) __asm__("_LabelFile");
KV_EXPORT int32_t ExtrasPlaceGraphics(KvProgressProc Progress, void* ProgressContext, const char* PdfFile,
                                      const char* IniFile, const char* BaseFile) __asm__("_PlaceGraphics");
KV_EXPORT int32_t ExtrasOpenDoc(const char* PdfFile) __asm__("_OpenDoc");
KV_EXPORT int32_t ExtrasAddMark(int32_t Page, double Position, const char* Title) __asm__("_AddMark");
KV_EXPORT int32_t ExtrasCloseDoc(const char* PdfFile) __asm__("_CloseDoc");

int32_t ExtrasMergeFiles(const char* FileList, const char* OutFile) {
    return FileTrap([&] { return MergeFiles(Text(FileList), Text(OutFile)); });
}

int32_t ExtrasSplitFile(const char* InFile, const char* OutFile, int32_t FirstPage, int32_t PageCount) {
    return FileTrap([&] {
        SplitFile(Text(InFile), Text(OutFile), FirstPage, PageCount);
        return ExtrasDone;
    });
}

int32_t ExtrasLabelFile(const char* PdfFile, const char* Title, const char* Subject, const char* Author,
                        const char* Keywords) {
    return FileTrap([&] {
        LabelFile(Text(PdfFile), Text(Title), Text(Subject), Text(Author), Text(Keywords));
        return ExtrasDone;
    });
}

int32_t ExtrasPlaceGraphics(KvProgressProc Progress, void* ProgressContext, const char* PdfFile,
                            const char* IniFile, const char* BaseFile) {
    return SilentTrap(
        [&] { PlaceGraphics(Progress, ProgressContext, Text(PdfFile), Text(IniFile), Text(BaseFile)); });
}

int32_t ExtrasOpenDoc(const char* PdfFile) {
    return SilentTrap([&] {
        std::lock_guard Hold(BookmarkLock);
        TBookmarkDoc::Process().Open(Text(PdfFile));
    });
}

int32_t ExtrasAddMark(int32_t Page, double Position, const char* Title) {
    return SilentTrap([&] {
        std::lock_guard Hold(BookmarkLock);
        TBookmarkDoc::Process().AddMark(Page, Position, Text(Title));
    });
}

int32_t ExtrasCloseDoc(const char* PdfFile) {
    return SilentTrap([&] {
        std::lock_guard Hold(BookmarkLock);
        TBookmarkDoc::Process().Close(PdfFile);
    });
}

/*
 * Walks the formatted stream once: opens the PDF at the document's start, adds a mark at the
 * item's page whenever FollowBookmark accepts the field's value, and closes the PDF at the end.
 * Every library call is guarded by Usable.
 */
#include "formatting/FmtStreamMark.h"

#include "platform/KvJobExtensions.h"
#include "platform/KvLibrary.h"

namespace {

constexpr size_t MaxBookmarkTexts = 100;

} // namespace

TFmtStreamMark::TFmtStreamMark(std::string_view BasePath, const KvLibrary& Library)
    : TFmtStreamRead(BasePath, TFmtOpenMode::ReadOnly) {
    FPdfPath = FmtStreamPath(BasePath, KvJobExt::Pdf);
    FOpenDoc = Library.Entry<TExtrasOpenDoc>(ExtrasOpenDocName);
    FAddMark = Library.Entry<TExtrasAddMark>(ExtrasAddMarkName);
    FCloseDoc = Library.Entry<TExtrasCloseDoc>(ExtrasCloseDocName);
    // The object is still built; the later hooks then skip all library calls.
    if (!Usable())
        SetError(ErrMarkFunctions, TextMarkFunctions);
}

void TFmtStreamMark::BeginDocument() {
    // PCL escape data on untracked items never reaches the search.
    FSetSkipUntracked(true);
    PrepareField(FBookmark);
    if (Usable())
        FOpenDoc(FPdfPath.c_str());
}

void TFmtStreamMark::BeginItem(bool NewLine) {
    // Skips empty items, any recorded error, a job without a bookmark key, and a library lacking
    // any of the three functions.
    if (TextLength() == 0 || ErrorCode() != 0 || !FBookmark.HasKey() || !Usable())
        return;
    if (FollowBookmark(FBookmark, NewLine)) {
        FAddMark(ItemPage(), 0.0, FBookmark.Value.c_str());
        // Only the first MaxBookmarkTexts values are kept.
        KeepBookmarkText(FBookmarkTexts, FBookmark.Value, MaxBookmarkTexts);
    }
}

void TFmtStreamMark::EndDocument() {
    if (Usable())
        FCloseDoc(FPdfPath.c_str());
}

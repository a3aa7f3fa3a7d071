#include "formatting/FmtStreamMark.h"

#include <algorithm>

#include "platform/KvLibrary.h"
#include "settings/AnsiText.h"

namespace {

constexpr size_t LineImageSize = 1025;
constexpr size_t MaxBookmarkTexts = 100;

}  // namespace

TFmtStreamMark::TFmtStreamMark(std::string_view BasePath, const KvLibrary& Library)
    : TFmtStreamRead(BasePath, TFmtOpenMode::ReadOnly) {
    std::string Base(BasePath);
    const size_t Slash = Base.find_last_of('/');
    const size_t Dot = Base.find_last_of('.');
    if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash))
        Base.erase(Dot);
    FPdfPath = Base + ".pdf";
    FOpenDoc = Library.Entry<TExtrasOpenDoc>(ExtrasOpenDocName);
    FAddMark = Library.Entry<TExtrasAddMark>(ExtrasAddMarkName);
    FCloseDoc = Library.Entry<TExtrasCloseDoc>(ExtrasCloseDocName);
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
    if (TextLength() == 0 || ErrorCode() != 0 || FBookmark.KeyEmpty || !Usable())
        return;
    TFieldSpec& F = FBookmark;
    if (NewLine)
        F.Changed = false;
    if (F.Changed)
        return;
    const int Line = ItemLine();
    auto Image = [this]() -> std::string_view {
        FLineImage.assign(LineImageSize, ' ');
        const size_t Col = size_t(std::max(ItemColumn(), 1) - 1);
        if (Col < LineImageSize) {
            const std::string_view T = Text().substr(0, LineImageSize - Col);
            FLineImage.replace(Col, T.size(), T);
        }
        return FLineImage;
    };
    if (!F.Found && Line >= F.FirstLine && Line <= F.LastLine)
        LocateField(F, Image(), Line);
    if (F.Found && Line == F.FieldLine) {
        CutField(F, Image());
        if (F.Changed && !KvTrim(F.Value).empty()) {
            FAddMark(ItemPage(), 0.0, F.Value.c_str());
            if (FBookmarkTexts.size() < MaxBookmarkTexts) {
                FBookmarkTexts.push_back(F.Value);
                if (FBookmarkTexts.size() == MaxBookmarkTexts)
                    FBookmarkTexts.push_back("..");
            }
        }
        F.Found = false;
    }
    if (Line > F.FieldLine) {
        F.Changed = false;
        F.Found = false;
    }
}

void TFmtStreamMark::EndDocument() {
    if (Usable())
        FCloseDoc(FPdfPath.c_str());
}

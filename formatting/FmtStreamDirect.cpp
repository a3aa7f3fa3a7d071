#include "formatting/FmtStreamDirect.h"

#include <algorithm>

TFmtStreamDirect::TFmtStreamDirect(TFmtStreamRead& Reader, TBeginEvent OnBegin, size_t HeadBytes)
    : FReader(Reader), FOnBegin(std::move(OnBegin)), FHeadBytes(HeadBytes) {}

void TFmtStreamDirect::AddItem(std::string_view Text, int32_t Page, int16_t Column, int32_t X, int16_t Line,
                               int32_t Y, bool Bold, bool Underline, int16_t CharWidth, int16_t LineHeight,
                               int16_t FontId) {
    // The end flags move as in TFmtStreamWrite::AddItem; the two items
    // they may still move on are never handed on before the next item.
    bool NewPage = false;
    if (FPrevIndex >= 0 && Page != FPrevPage) {
        At(FPrevIndex).Flags |= FmtItemLastOfPage;
        FTrackedLine = -1;
        FTrackedIndex = -1;
        NewPage = true;
    } else if (FTrackedLine >= 0 && Line == FTrackedLine) {
        At(FTrackedIndex).Flags &= static_cast<uint8_t>(~FmtItemLastOfLine);
    }
    const int64_t Index = FCount++;
    if (Line < FmtUntrackedLine) {
        FTrackedLine = Line;
        FTrackedIndex = Index;
    }
    FPrevPage = Page;
    FPrevIndex = Index;

    // Made where it is kept: a copy of a record put together field by
    // field would be read back before its small stores have landed.
    TPending& P = FPending.emplace_back();
    TFmtStreamItem& R = P.Record;
    R = TFmtStreamItem::Added(Page, Column, X, Line, Y, Bold, Underline, CharWidth, LineHeight, FontId);
    R.TextLength = static_cast<int32_t>(Text.size());
    if (!Text.empty()) {
        // The offset the text file would have given it (text, CR LF).
        R.TextOffset = FTextEnd;
        FTextEnd += static_cast<int64_t>(Text.size()) + 2;
    }
    P.TextAt = FTexts.size();
    if (FTextsKept)
        P.Kept = Text.data();
    else
        FTexts.append(Text);
    FTextAdded += static_cast<int64_t>(Text.size());
    FLastPage = Page;

    if (!FBegun) {
        if (FKnown)
            Begin(*FKnown);
        else if (static_cast<uint64_t>(FTextAdded) >= FHeadBytes)
            Begin(FHeaderSoFar ? FHeaderSoFar() : TFmtStreamHeader{});
    } else if (NewPage && !FRedo && !FKnown && !FReader.Stopped() && FHeaderSoFar &&
               !FReader.SameWalk(FBegan, FHeaderSoFar())) {
        // The walk can no longer come out right: the rest only finds the
        // final header.
        FRedo = true;
    }
    if (FBegun)
        Release(FTrackedIndex >= 0 ? std::min(FTrackedIndex, FPrevIndex) : FPrevIndex);
    if (FTextsKept && FPending.size() - FHead >= 2) {
        // The item before this one is still held (at the head, or behind
        // an untracked line): its text is the caller's only until now.
        // Every item before it holds a copy already.
        TPending& Before = FPending[FPending.size() - 2];
        if (Before.Kept) {
            Before.TextAt = FTexts.size();
            FTexts.append(Before.Kept, static_cast<size_t>(Before.Record.TextLength));
            Before.Kept = nullptr;
        }
    }
}

void TFmtStreamDirect::Close(const TFmtStreamHeader& Geometry) {
    // The header as TFmtStreamWrite::Close writes it.
    FFinal = {};
    if (FCount > 0) {
        if (FTrackedIndex != -1)
            At(FPrevIndex).Flags |= FmtItemLastOfPage;
        FFinal = Geometry;
        FFinal.ItemCount = static_cast<int32_t>(FCount);
        FFinal.LastPage = FLastPage;
    }
    if (!FBegun)
        Begin(FFinal);
    else if (!FKnown && !FRedo && (!FReader.Stopped() || FailedOnGuess()) &&
             !FReader.SameWalk(FBegan, FFinal))
        FRedo = true;
    if (FRedo) {
        FPending.clear();
        FTexts.clear();
        FHead = 0;
        return;
    }
    Release(FCount, true);
    FReader.EndFeed(FFinal.LastPage);
}

void TFmtStreamDirect::Begin(const TFmtStreamHeader& Header) {
    FBegun = true;
    FBegan = Header;
    FReader.TakeHeader(Header);
    if (FOnBegin)
        FOnBegin(FReader);
    FReader.BeginFeed();
    FFailedAtBegin = FReader.Stopped();
}

void TFmtStreamDirect::Release(int64_t Index, bool LastPage) {
    const size_t Held = FPending.size() - FHead;
    const size_t Count = static_cast<size_t>(std::clamp<int64_t>(Index - FFront, 0, int64_t(Held)));
    if (Count == 0)
        return;
    if (!FRedo) {
        const std::string_view Texts(FTexts);
        for (size_t I = FHead; I < FHead + Count; ++I) {
            const TPending& P = FPending[I];
            const auto Length = static_cast<size_t>(P.Record.TextLength);
            FReader.FeedItem(P.Record,
                             P.Kept ? std::string_view(P.Kept, Length) : Texts.substr(P.TextAt, Length),
                             LastPage && P.Record.Page == FLastPage);
        }
    }
    FHead += Count;
    FFront += static_cast<int64_t>(Count);
    if (FHead == FPending.size()) {
        FPending.clear();
        FTexts.clear();
        FHead = 0;
        return;
    }
    // What is still held (an item or two) moves to the front now and then,
    // not at every item.
    if (FHead < CompactAfter && FTexts.size() < CompactAfter * 64)
        return;
    const size_t From = FPending[FHead].TextAt;
    FTexts.erase(0, From);
    FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(FHead));
    FHead = 0;
    for (TPending& P : FPending)
        P.TextAt -= From;
}

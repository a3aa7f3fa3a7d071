#pragma once
// The sections of a grid header as numbers: widths, their limits and the
// widths the user gave them, refitted so the sections always fill the
// header's width, and the judge of a double-click on a divider.
//
// When the user drags a divider or the header is resized, the sections to
// the right give or take the difference; the last section is a filler that
// takes what is left over. Each section remembers the widest width the user
// gave it (its expanded width) and grows back to it when room returns. Only
// the first 33 sections keep an expanded width; the others keep their
// width. A double-click on a divider is judged from the two mouse releases:
// same place, the second within the double-click time plus 25 ms; it widens
// the section to its maximum. Indexes outside the sections read as 0 and
// are ignored when written. No widget is needed: THedGrid (HedGrid.h) feeds
// this class the header's events and applies its widths. One object per
// header, GUI thread.

#include <array>
#include <chrono>
#include <functional>
#include <vector>

// Largest width of a section.
inline constexpr int HedMaxWidth = 10000;
// Width of the filler section when the sections are first set.
inline constexpr int HedFillerWidth = 22;
// Sections that keep an expanded width.
inline constexpr int HedExpSections = 33;

class THedSections {
public:
    using TClock = std::chrono::steady_clock;

    // DoubleClickMs: the platform's double-click time.
    explicit THedSections(int DoubleClickMs = 400);

    // Sections present (not yet under control until HeadersSet).
    int Size() const { return static_cast<int>(FSections.size()); }
    void Clear();
    // Appends a section of width 0 with minimum 0 and maximum HedMaxWidth.
    int Add();
    // Each setter clamps: a minimum into 0..maximum, a maximum into
    // minimum..HedMaxWidth, a width into minimum..maximum.
    void SetWidth(int Index, int Value);
    void SetMin(int Index, int Value);
    void SetMax(int Index, int Value);
    int Width(int Index) const;
    int Min(int Index) const;
    int Max(int Index) const;

    // Sections under control, taken by HeadersSet.
    int Count() const { return FCount; }
    int ColWidths(int Index) const;
    void FSetColWidths(int Index, int Value);
    int ExpWidths(int Index) const;
    void FSetExpWidths(int Index, int Value);

    int ClientWidth() const { return FClientWidth; }
    void FSetClientWidth(int Value) { FClientWidth = Value; }

    // Takes the sections under control: the last becomes the filler (width
    // 22, maximum 10000); every width becomes its expanded width.
    void HeadersSet();
    // Raises the expanded widths to the widths, then refits as after the
    // first section was tracked.
    void AdjustSections();
    int Difference() const;
    void SaveCurToExp(bool All);
    int AfterIncrease(int From, int Excess);
    int AfterDecrease(int Index, int Room);
    int AfterTracking(int Index);
    void AfterShrink(int Excess);
    void AfterExpand(int Room);
    // The header's width changed.
    void ClientResized(int Width);

    // A divider drag: begins, moves, ends (the section whose divider it was).
    void TrackBegin();
    void TrackMove(int Index);
    void TrackEnd(int Index);
    // The divider was let go: the refit of a finished drag.
    void SectionResized(int Index);
    // A mouse release; true when it completed a double-click on a divider,
    // which widened that section to its maximum.
    bool MouseUp(int X, int Y, TClock::time_point Now);
    // A click on a section; true when it counts (not the click that came
    // with a divider double-click).
    bool SectionClick();

    bool Armed() const { return FArmed; }
    int TrackSection() const { return FTrackSection; }

    // Called whenever the widths were refitted.
    std::function<void()> OnHeadResize;

private:
    struct TSection {
        int Width = 0;
        int Min = 0;
        int Max = HedMaxWidth;
    };
    bool Valid(int Index) const { return Index >= 0 && Index < Size(); }
    // The limit a section grows back to.
    int GrowLimit(int Index) const;
    void HeadResized();

    std::vector<TSection> FSections;
    std::array<int, HedExpSections> FExpWidths{};
    int FCount = 0;
    int FClientWidth = 0;
    int FTrackSection = -1;
    int FClickX = 0;
    int FClickY = 0;
    TClock::time_point FDeadline{};
    bool FArmed = false;
    bool FSuppressClick = false;
    int16_t FDblSeconds;
    int16_t FDblMillis;
};

// The grid header's refitting and its divider double-click, on numbers.
#include <gtest/gtest.h>

#include <vector>

#include "components/HedSections.h"

namespace {

using namespace std::chrono_literals;

// Sections of the given widths (minimum 22, maximum 200) and a filler, in a
// header of width Client, taken under control and fitted.
THedSections Header(const std::vector<int>& Widths, int Client) {
    THedSections S(400);
    for (const int W : Widths) {
        const int I = S.Add();
        S.SetMin(I, 22);
        S.SetMax(I, 200);
        S.SetWidth(I, W);
    }
    S.SetMin(S.Add(), 22);
    S.FSetClientWidth(Client);
    S.HeadersSet();
    S.AdjustSections();
    return S;
}

std::vector<int> Widths(const THedSections& S) {
    std::vector<int> Out;
    for (int I = 0; I < S.Count(); ++I)
        Out.push_back(S.ColWidths(I));
    return Out;
}

} // namespace

TEST(HedSections, SetHeadersMakesTheLastSectionTheFillerOfTheRest) {
    const THedSections S = Header({100, 100, 100}, 400);
    EXPECT_EQ(Widths(S), (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ(S.Max(3), HedMaxWidth);
    EXPECT_EQ(S.ExpWidths(3), 22) << "the filler's expanded width is its width when it was set";
}

TEST(HedSections, ShrinkingTakesFromTheFillerFirstAndWideningGivesBackToEachSection) {
    const struct {
        const char* Name;
        int Shrink;
        std::vector<int> Shrunk;
    } Cases[] = {
        {"by 30: the filler alone", 30, {100, 100, 100, 70}},
        {"by 100: the filler down to its minimum, then the section left of it", 100, {100, 100, 78, 22}},
        {"by 400: every section down to its minimum", 400, {22, 22, 22, 22}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        THedSections S = Header({100, 100, 100}, 400);
        int Resized = 0;
        S.OnHeadResize = [&] { ++Resized; };
        S.ClientResized(400 - C.Shrink);
        EXPECT_EQ(Widths(S), C.Shrunk);
        S.ClientResized(400);
        EXPECT_EQ(Widths(S), (std::vector<int>{100, 100, 100, 100}));
        EXPECT_EQ(Resized, 2);
    }
}

TEST(HedSections, NarrowingSectionZeroWidensTheNextUpToItsExpandedWidthAndTheFillerTakesTheRest) {
    THedSections S = Header({100, 90, 100}, 400);
    S.FSetExpWidths(1, 100);
    S.TrackBegin();
    S.SetWidth(0, 80);
    S.TrackMove(0);
    EXPECT_EQ(Widths(S), (std::vector<int>{80, 100, 100, 120}));
    S.TrackEnd(0);
    S.SectionResized(0);
    EXPECT_EQ(S.ExpWidths(0), 80) << "a narrowed section's expanded width shrinks with it";
}

TEST(HedSections, WideningASectionTakesFromTheRightLastFirst) {
    THedSections S = Header({100, 100, 100}, 400);
    S.TrackBegin();
    S.SetWidth(1, 200);
    S.TrackMove(1);
    EXPECT_EQ(Widths(S), (std::vector<int>{100, 200, 78, 22}));
    // Too wide for the room: the widened section gives way itself.
    S.SetWidth(0, 200);
    S.TrackMove(0);
    EXPECT_EQ(Widths(S), (std::vector<int>{200, 156, 22, 22}));
}

TEST(HedSections, ADividerDoubleClickIsJudgedFromTheReleases) {
    const auto T0 = THedSections::TClock::time_point{} + 10s;
    const struct {
        const char* Name;
        int X2, Y2;
        std::chrono::milliseconds Later;
        bool Widened;
    } Cases[] = {
        {"same place, within the time", 103, 5, 300ms, true},
        {"same place, at the very end of time plus 25 ms", 103, 5, 425ms, true},
        {"same place, too late", 103, 5, 426ms, false},
        {"another place", 104, 5, 100ms, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        THedSections S = Header({100, 100, 100}, 400);
        int Clicks = 0;
        const auto Click = [&] {
            if (S.SectionClick())
                ++Clicks;
        };
        // First release on the divider of section 1 arms the judge.
        S.TrackBegin();
        S.TrackEnd(1);
        S.SectionResized(1);
        EXPECT_FALSE(S.MouseUp(103, 5, T0));
        EXPECT_TRUE(S.Armed());
        S.TrackBegin();
        S.TrackEnd(1);
        S.SectionResized(1);
        EXPECT_EQ(S.MouseUp(C.X2, C.Y2, T0 + C.Later), C.Widened);
        EXPECT_EQ(S.ColWidths(1), C.Widened ? 200 : 100);
        EXPECT_EQ(S.TrackSection(), -1);
        EXPECT_FALSE(S.Armed());
        // The click that comes with the double-click is swallowed; the next one counts.
        Click();
        EXPECT_EQ(Clicks, C.Widened ? 0 : 1);
        Click();
        EXPECT_EQ(Clicks, C.Widened ? 1 : 2);
    }
}

TEST(HedSections, AReleaseWithoutADividerDoesNothing) {
    THedSections S = Header({100, 100, 100}, 400);
    const auto T0 = THedSections::TClock::time_point{} + 10s;
    EXPECT_FALSE(S.MouseUp(50, 5, T0));
    EXPECT_FALSE(S.MouseUp(50, 5, T0 + 10ms));
    EXPECT_FALSE(S.Armed());
}

TEST(HedSections, IndexesOutsideTheSectionsReadZeroAndAreIgnored) {
    THedSections S = Header({100, 100, 100}, 400);
    EXPECT_EQ(S.ColWidths(-1), 0);
    EXPECT_EQ(S.ColWidths(4), 0);
    S.FSetExpWidths(4, 77);
    S.FSetColWidths(-1, 77);
    EXPECT_EQ(S.ExpWidths(4), 0);
    EXPECT_EQ(Widths(S), (std::vector<int>{100, 100, 100, 100}));
}

TEST(HedSections, OnlyTheFirst33SectionsKeepAnExpandedWidth) {
    THedSections S(400);
    for (int I = 0; I < 40; ++I) {
        S.SetMax(S.Add(), 100);
        S.SetWidth(I, 10);
    }
    // 200 pixels of room beside 39 sections of 10 and the filler of 22.
    S.FSetClientWidth(612);
    S.HeadersSet();
    S.FSetExpWidths(35, 90);
    EXPECT_EQ(S.ExpWidths(35), 10) << "it reads as its width";
    S.FSetExpWidths(32, 90);
    EXPECT_EQ(S.ExpWidths(32), 90);
    // Room: sections up to 32 grow to their expanded widths, the later ones keep theirs.
    S.AfterExpand(200);
    EXPECT_EQ(S.ColWidths(32), 90);
    EXPECT_EQ(S.ColWidths(35), 10);
    EXPECT_EQ(S.ColWidths(39), 22 + 120);
}

TEST(HedSections, LimitsClampEachOther) {
    THedSections S(400);
    const int I = S.Add();
    S.SetMax(I, 50);
    S.SetWidth(I, 80);
    EXPECT_EQ(S.Width(I), 50);
    S.SetMin(I, 60);
    EXPECT_EQ(S.Min(I), 50);
    S.SetMax(I, 20000);
    EXPECT_EQ(S.Max(I), HedMaxWidth);
    S.SetMin(I, -5);
    EXPECT_EQ(S.Min(I), 0);
}

#include "components/PnlSpoo.h"

#include <algorithm>

#include "components/SpoolGrid.h"

namespace {
// The grid's line width: part of every column's width.
constexpr int GridLineWidth = 1;

// The samples the columns are fitted to, by column (nullptr: ten "W").
const char* const DateSample = "99/Www/9999 99:99:99";
const char* const PagesSample = "999999999";
const char* const BurstSample = "9999999999";
const char* const StatusSample = "Recv ERR";
const char* const WideSample = "WWWWWWWWWW";
} // namespace

int THedSpoo::MaxWidthOf(int I) const {
    const int Pad = 3 * LineWidth();
    switch (I) {
    case 1:
        return TextWidth(DateSample) + Pad;
    case 2:
        return TextWidth(PagesSample) + Pad;
    case 7:
        return TextWidth(BurstSample) + Pad;
    case 8:
        return TextWidth(StatusSample) + Pad;
    default:
        return TextWidth(WideSample) + Pad;
    }
}

int THedSpoo::DefaultWidthOf(int I) const {
    const int Max = MaxWidthOf(I);
    switch (I) {
    case 1:
    case 7:
        return Max - Max / 3;
    case 2:
        return Max - Max / 4;
    case 3:
        return Max / 3;
    case 8:
        return Max - 2 * 3 * LineWidth();
    default:
        return Max - Max / 2;
    }
}

int THedSpoo::LimitOf(int I) const {
    int Limit = MaxWidthOf(I);
    if (I == ColStatus)
        for (const QString& Sample : FStatusSamples)
            Limit = std::max(Limit, TextWidth(Sample) + 3 * LineWidth());
    return Limit;
}

void THedSpoo::SetHeaders(const QStringList& Titles) {
    SetTitles(Titles);
    // Minimum first, then the width, then the maximum: the width is
    // clamped only by the minimum and the maximum it had before.
    for (int I = 0; I < Titles.size(); ++I) {
        Sections().SetMin(I, SpoolMinWidth);
        Sections().SetWidth(I, DefaultWidthOf(I));
        Sections().SetMax(I, LimitOf(I));
    }
    HeadersSet();
}

TPnlSpoo::TPnlSpoo(QWidget* Parent, TSpoolGrid* Grid)
    : TPnlGrid(Parent), FGrid(Grid), FHeader(new THedSpoo(this, GridLineWidth)) {
    setObjectName("PnlSpoo");
    FHeader->setObjectName("SgHed");
    AfterConstruction(FGrid, FHeader);
}

void TPnlSpoo::SetHeaders(const QStringList& Titles) { FHeader->SetHeaders(Titles); }

void TPnlSpoo::SortByColumn(int Col) {
    setEnabled(false);
    FGrid->SortGridColumn(Col);
    setEnabled(true);
}

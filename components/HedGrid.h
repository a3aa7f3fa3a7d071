#pragma once
// The header of a grid whose columns follow the header's sections: the
// sections always fill the header's width, the last one taking what is left
// over, and a click on a section asks the grid panel to sort by it.
//
// THedGrid is the horizontal header of the panel's table view (PnlGrid.h);
// its sections are the table's columns. The refitting and the double-click
// judge live in THedSections, which the header feeds with its own events:
// a divider dragged or let go, the header resized, mouse releases and
// section clicks. A double-click on a divider widens that section to its
// maximum (the table's own "fit to contents" is not used). The titles are
// the header's own (SetTitles), so one header serves any model; columns
// beyond the titles are hidden. HeadClick and HeadResize tell the panel.
//
// THedAddr is the address-book grid's header: sections sized from their
// titles, the first (the code) from the book's code width. GUI thread only.

#include <QHeaderView>
#include <QStringList>

#include "components/HedSections.h"

class THedGrid : public QHeaderView {
    Q_OBJECT
public:
    // LineWidth: the grid's line width, part of every section's width.
    THedGrid(QWidget* Parent, int LineWidth);

    THedSections& Sections() { return FSections; }
    const THedSections& Sections() const { return FSections; }
    int LineWidth() const { return FLineWidth; }
    const QStringList& Titles() const { return FTitles; }

    // Takes the sections under control once they are set (last: the filler).
    void HeadersSet();
    void AdjustSections();
    int ColWidths(int Index) const { return FSections.ColWidths(Index); }
    void FSetColWidths(int Index, int Value);
    int ExpWidths(int Index) const { return FSections.ExpWidths(Index); }
    void FSetExpWidths(int Index, int Value) { FSections.FSetExpWidths(Index, Value); }
    // The width of Text on the header's font.
    int TextWidth(const QString& Text) const;

signals:
    void HeadClick(int Col);
    void HeadResize();

protected:
    // Replaces the sections by one per title, each of width 0.
    void SetTitles(const QStringList& Titles);
    void ApplyWidths();

    void initStyleOptionForIndex(QStyleOptionHeader* Option, int LogicalIndex) const override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    // The section whose divider lies under X, -1 when none (the header's own rule).
    int HandleAt(int X) const;
    void HndSectionResized(int Logical, int OldSize, int NewSize);
    void HndSectionClicked(int Logical);

    THedSections FSections;
    QStringList FTitles;
    int FLineWidth;
    int FTrackHandle = -1;
    bool FApplying = false;
};

class THedAddr : public THedGrid {
    Q_OBJECT
public:
    using THedGrid::THedGrid;

    // One section per title, each as wide as its title and five blanks.
    void SetHeaders(const QStringList& Titles);
    // Sizes the first (code) section for codes of Width characters: fixed for
    // numeric books, down to its title for the others; Width 0 hides it.
    void SetCodeWidth(int Width, bool Numeric);
    int TitleWidth() const { return FTitleWidth; }

private:
    int FTitleWidth = 0;
};

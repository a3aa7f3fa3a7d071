// The job grid as a view: the row under the mouse for the popup, the
// selection a job action reads, the destination hint, and job updates that
// arrive while a list is read.
#include <gtest/gtest.h>

#include <deque>

#include <QHeaderView>
#include <QMenu>
#include <QTest>

#include "components/PnlSpoo.h"
#include "components/SpoolGrid.h"
#include "tests/components/JobRecords.h"

namespace {

std::string Rec(int N, const std::string& Dest = " ") {
    TJobFixture J;
    J.Key = "LP00000" + std::to_string(N);
    J.User = "U" + std::to_string(N);
    J.Dest = Dest;
    J.DateN = "2024031512000" + std::to_string(N);
    return JobRecord(J);
}

struct TGrid {
    explicit TGrid(std::deque<std::string> Records)
        : Grid(new TSpoolGrid(nullptr, "/base", true)), Panel(nullptr, Grid), Pipe(std::move(Records)) {
        Panel.SetHeaders(
            {"File", "Received", "Pages", "Form", "User", "Data", "Job", "Burst", "Status", "Destination"});
        Grid->OnGetPipe = [this](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
        Grid->OnRowPopup = [this](QMenu* Popup) { Popups.push_back(Popup); };
        Grid->FSetPopup(&Menu);
        Grid->Rows().FSetSortAscending(true);
        Panel.resize(1000, 300);
        Panel.show();
        Grid->FillGrid("/Queue/Final", false, JOBREC_DATEN);
    }
    // The top row and the number of rows selected.
    std::pair<int, int> Selection() {
        const int Count = Grid->BeginSelect();
        return {Count > 0 ? Grid->FirstSelected() : -1, Count};
    }
    QPoint CellCentre(int Row, int Column) {
        return Grid->visualRect(Grid->Rows().index(Row, Column)).center();
    }
    TSpoolGrid* Grid;
    TPnlSpoo Panel;
    TRecordListPipe Pipe;
    QMenu Menu;
    std::vector<QMenu*> Popups;
};

} // namespace

TEST(SpoolGrid, ThePopupTakesTheRowUnderTheMouseUnlessSeveralAreSelected) {
    const struct {
        const char* Name;
        int First, Last; // selected before, -1: none
        int Row;         // under the mouse, -1: below the rows
        std::pair<int, int> After;
    } Cases[] = {
        {"no selection", -1, -1, 2, {2, 1}},
        {"one row selected, another clicked", 0, 0, 3, {3, 1}},
        {"several rows selected", 1, 3, 5, {1, 3}},
        {"below the last row", 4, 4, -1, {4, 1}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGrid G({Rec(1), Rec(2), Rec(3), Rec(4), Rec(5), Rec(6)});
        if (C.First >= 0)
            G.Grid->selectionModel()->select(QItemSelection(G.Grid->Rows().index(C.First, 0),
                                                            G.Grid->Rows().index(C.Last, SpoolColumns - 1)),
                                             QItemSelectionModel::ClearAndSelect);
        const QPoint At = C.Row >= 0 ? G.CellCentre(C.Row, 4) : QPoint(20, G.Grid->viewport()->height() - 2);
        G.Grid->HndPopupMenu(At);
        EXPECT_EQ(G.Selection(), C.After);
        EXPECT_EQ(G.Popups.size(), 1u);
    }
}

TEST(SpoolGrid, AnEmptyListSelectsNothingAndReportsNoSelection) {
    TGrid G({});
    EXPECT_TRUE(G.Grid->Empty());
    G.Grid->HndPopupMenu(QPoint(10, 10));
    EXPECT_EQ(G.Selection(), std::make_pair(-1, 0));
    EXPECT_FALSE(G.Grid->GetSelected(0));
    EXPECT_TRUE(G.Grid->SelKey.empty());
}

TEST(SpoolGrid, SelectedRowsTellTheirJobsAndAClickSelectsWholeRows) {
    TGrid G({Rec(1), Rec(2), Rec(3)});
    QTest::mouseClick(G.Grid->viewport(), Qt::LeftButton, {}, G.CellCentre(1, 3));
    QTest::mouseClick(G.Grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, G.CellCentre(2, 6));
    EXPECT_EQ(G.Selection(), std::make_pair(1, 2));
    EXPECT_EQ(G.Grid->selectionModel()->selectedIndexes().size(), 2 * SpoolColumns);
    ASSERT_TRUE(G.Grid->GetSelected(1));
    EXPECT_EQ(G.Grid->SelKey, "LP000003");
    EXPECT_EQ(G.Grid->SelConPath, "/Queue/Final/LP000003.Con");
    EXPECT_EQ(G.Grid->SelState, "3C");
    EXPECT_TRUE(G.Grid->SelCanSend);
    EXPECT_FALSE(G.Grid->GetSelected(2));
}

TEST(SpoolGrid, ALongDestinationShowsAsAHintOfOneAddressPerLine) {
    const std::string Long = "accounts@northwind.example; purchasing@northwind.example;"
                             "j.smith.with.a.long.name@northwind.example;extra.reader@northwind.example";
    TGrid G({Rec(1, Long), Rec(2, "a@b.example"), Rec(3, Long)});
    G.Grid->HndMouseMove(G.CellCentre(0, ColDest), Qt::NoButton, {});
    EXPECT_EQ(G.Grid->toolTip(),
              "accounts@northwind.example\npurchasing@northwind.example\n"
              "j.smith.with.a.long.name@northwind.example\nextra.reader@northwind.example");
    EXPECT_EQ(G.Grid->HintRow(), 0);
    EXPECT_TRUE(G.Grid->Rows().IsTruncated(0));
    // A destination that fits shows none; another column shows none.
    G.Grid->HndMouseMove(G.CellCentre(1, ColDest), Qt::NoButton, {});
    EXPECT_TRUE(G.Grid->toolTip().isEmpty());
    G.Grid->HndMouseMove(G.CellCentre(2, 4), Qt::NoButton, {});
    EXPECT_TRUE(G.Grid->toolTip().isEmpty());
    // With a button held, none either.
    G.Grid->HndMouseMove(G.CellCentre(2, ColDest), Qt::LeftButton, {});
    EXPECT_TRUE(G.Grid->toolTip().isEmpty());
    // Back on the first row: its hint is not shown again; the third's is.
    G.Grid->HndMouseMove(G.CellCentre(0, ColDest), Qt::NoButton, {});
    EXPECT_TRUE(G.Grid->toolTip().isEmpty());
    G.Grid->HndMouseMove(G.CellCentre(2, ColDest), Qt::NoButton, {});
    EXPECT_EQ(G.Grid->HintRow(), 2);
    EXPECT_FALSE(G.Grid->toolTip().isEmpty());
}

TEST(SpoolGrid, AJobUpdateDuringAFillIsAppliedAfterIt) {
    TGrid G({Rec(1), Rec(2)});
    G.Pipe.WhileReading = [&G] {
        // The monitor serves job messages while it waits for records.
        EXPECT_FALSE(G.Grid->UpdateGridEntry(Rec(3)));
        G.Grid->DeleteGridEntry("LP000001");
        EXPECT_EQ(G.Grid->Rows().rowCount(), 2) << "the rows shown stay as they are meanwhile";
    };
    G.Grid->FillGrid("/Queue/Final", false, JOBREC_DATEN);
    ASSERT_EQ(G.Grid->Rows().rowCount(), 3);
    EXPECT_EQ(G.Grid->Rows().Field(JOBREC_JOBNAME_KEY, 2), "LP000003");
    EXPECT_EQ(G.Grid->Rows().Field(JOBREC_STATUSTEXT, 0), "Deleted");
}

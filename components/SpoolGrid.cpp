#include "components/SpoolGrid.h"

#include <QContextMenuEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include "components/KvQtText.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"

namespace {

// Room a cell keeps beside its text.
constexpr int CellMargin = 2;

} // namespace

TSpoolGrid::TSpoolGrid(QWidget* Parent, std::string ProgramDir, bool AdminFilterOn)
    : QTableView(Parent), FRows(new TSpoolGridRows(std::move(ProgramDir), AdminFilterOn, this)) {
    setObjectName("SpoolGrid");
    setModel(FRows);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    // Long texts are cut at the cell's edge, showing as much as fits.
    setTextElideMode(Qt::ElideNone);
    setMouseTracking(true);
    setFrameStyle(QFrame::NoFrame);
    // Rows twice the font's height, less two pixels.
    const int H = QFontInfo(font()).pixelSize();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(2 * H - 2);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    hide();
}

void TSpoolGrid::FillGrid(const std::string& Folders, bool Only, int Sort, std::function<void()> Filled) {
    if (FFilling) {
        WhenFilled(std::move(Filled));
        return;
    }
    if (OnBeginFill)
        OnBeginFill(this);
    hide();
    FRows->FSetFolders(KvSplitLines(Folders));
    FRows->FSetOnlyFailed(Only);
    PopulateGrid(Sort, FRows->SortAscending(), Only, [this, Filled = std::move(Filled)] {
        EndFill();
        if (Filled)
            Filled();
    });
}

void TSpoolGrid::EndFill() {
    if (OnEndFill)
        OnEndFill(this);
    ClearSelection();
    scrollToTop();
    horizontalScrollBar()->setValue(0);
    show();
}

void TSpoolGrid::PopulateGrid(int Sort, bool Ascending, bool Only, std::function<void()> Filled) {
    if (FFilling) {
        WhenFilled(std::move(Filled));
        return;
    }
    FFilling = true;
    FHintRow = -1;
    TJobRecordPipe* Pipe = nullptr;
    if (OnGetPipe)
        OnGetPipe(this, Pipe);
    if (!Pipe) {
        EndPopulate(nullptr, nullptr, Sort, Ascending, Only);
        if (Filled)
            Filled();
        return;
    }
    const QPointer<TSpoolGrid> Self(this);
    Pipe->ReadList([Self, Pipe, Sort, Ascending, Only,
                    Filled = std::move(Filled)](std::optional<std::vector<std::string>> Messages) {
        if (!Self)
            return;
        // No list: the job database stands in, and the host hears of no source.
        Self->EndPopulate(Messages ? &*Messages : nullptr, Messages ? Pipe : nullptr, Sort, Ascending, Only);
        if (Filled)
            Filled();
        if (!Self)
            return;
        std::vector<std::function<void()>> Waiting;
        Waiting.swap(Self->FWhenFilled);
        for (const auto& Run : Waiting)
            Run();
    });
}

void TSpoolGrid::AfterFill(std::function<void()> Then) {
    if (FFilling)
        WhenFilled(std::move(Then));
    else if (Then)
        Then();
}

void TSpoolGrid::WhenFilled(std::function<void()> Filled) {
    if (Filled)
        FWhenFilled.push_back(std::move(Filled));
}

void TSpoolGrid::EndPopulate(const std::vector<std::string>* Messages, TJobRecordPipe* Pipe, int Sort,
                             bool Ascending, bool Only) {
    FRows->PopulateGrid(Messages, Sort, Ascending, Only);
    if (OnFilled)
        OnFilled(this, Pipe);
    FFilling = false;
    ApplyPending();
}

void TSpoolGrid::ApplyPending() {
    std::vector<TPending> Pending;
    Pending.swap(FPending);
    for (const TPending& P : Pending) {
        if (P.Delete)
            DeleteGridEntry(P.Text);
        else
            UpdateGridEntry(P.Text);
    }
}

void TSpoolGrid::SortGridColumn(int Column) {
    if (OnBeginFill)
        OnBeginFill(this);
    hide();
    FRows->SortGridColumn(Column);
    EndFill();
}

bool TSpoolGrid::UpdateGridEntry(std::string_view Record) {
    if (FFilling) {
        FPending.push_back({false, std::string(Record)});
        return false;
    }
    const int Top = verticalScrollBar()->value();
    int Row = -1;
    const bool Changed = FRows->UpdateGridEntry(Record, &Row);
    // A new row goes to the end; what was selected and shown stays.
    verticalScrollBar()->setValue(Top);
    return Changed;
}

void TSpoolGrid::DeleteGridEntry(std::string_view Key) {
    if (FFilling) {
        FPending.push_back({true, std::string(Key)});
        return;
    }
    FRows->DeleteGridEntry(Key);
}

int TSpoolGrid::BeginSelect() {
    if (FRows->Empty())
        return 0;
    const QModelIndexList Selected = selectionModel()->selectedRows();
    if (Selected.isEmpty())
        return 0;
    int Top = FRows->rowCount(), Bottom = -1;
    for (const QModelIndex& Index : Selected) {
        Top = std::min(Top, Index.row());
        Bottom = std::max(Bottom, Index.row());
    }
    if (Top < 0 || Top >= FRows->rowCount())
        return 0;
    FFirstSelected = Top;
    return Bottom - Top + 1;
}

bool TSpoolGrid::GetSelected(int Index) {
    const auto Selection = FRows->Selection(FFirstSelected + Index);
    if (!Selection || FFirstSelected < 0) {
        SelKey.clear();
        SelFile.clear();
        SelConPath.clear();
        SelState.clear();
        SelCanSend = false;
        return false;
    }
    SelKey = Selection->Key;
    SelFile = Selection->File;
    SelConPath = Selection->ConPath;
    SelState = Selection->State;
    SelCanSend = Selection->CanSend;
    return true;
}

void TSpoolGrid::SelectRow(int Row) {
    selectionModel()->setCurrentIndex(FRows->index(Row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TSpoolGrid::ClearSelection() {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

QString TSpoolGrid::HintText(std::string_view Dest) {
    std::string Lines(KvTrim(Dest));
    std::replace(Lines.begin(), Lines.end(), ';', '\n');
    QString Text = KvQtHostText(Lines);
    // Blanks around the separators stay out of the lines.
    QStringList Parts = Text.split('\n');
    for (QString& Part : Parts)
        Part = Part.trimmed();
    return Parts.join('\n').trimmed();
}

void TSpoolGrid::HndMouseMove(const QPoint& Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) {
    const int Row = rowAt(Pos.y());
    const int Col = columnAt(Pos.x());
    bool Due = !FRows->Empty() && Row >= 0 && Col >= ColDest && Buttons == Qt::NoButton &&
               !(Modifiers & Qt::ShiftModifier);
    if (Due) {
        const QString Dest = KvQtHostText(FRows->Field(JOBREC_DEST, Row));
        FRows->SetTruncated(Row, columnWidth(ColDest) < fontMetrics().horizontalAdvance(Dest) + CellMargin);
        Due = FRows->IsTruncated(Row);
    }
    if (!Due) {
        setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    if (Row == FHintRow)
        return;
    const QString Hint = HintText(FRows->Field(JOBREC_DEST, Row));
    setToolTip(Hint);
    QToolTip::showText(viewport()->mapToGlobal(Pos), Hint, viewport());
    FHintRow = Row;
}

void TSpoolGrid::mouseMoveEvent(QMouseEvent* Event) {
    QTableView::mouseMoveEvent(Event);
    HndMouseMove(Event->position().toPoint(), Event->buttons(), Event->modifiers());
}

void TSpoolGrid::leaveEvent(QEvent* Event) {
    QTableView::leaveEvent(Event);
    QToolTip::hideText();
}

void TSpoolGrid::HndPopupMenu(const QPoint& Pos) {
    if (!FRows->Empty() && BeginSelect() <= 1) {
        const int Row = rowAt(Pos.y());
        if (Row >= 0)
            SelectRow(Row);
    }
    if (OnRowPopup)
        OnRowPopup(FPopup);
}

void TSpoolGrid::contextMenuEvent(QContextMenuEvent* Event) {
    HndPopupMenu(viewport()->mapFromGlobal(Event->globalPos()));
    if (!FPopup)
        return;
    bool AnyItem = false;
    for (const QAction* Item : FPopup->actions())
        AnyItem = AnyItem || (Item->isVisible() && !Item->isSeparator());
    if (AnyItem)
        FPopup->popup(Event->globalPos());
}

void TSpoolGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
    QTableView::mouseDoubleClickEvent(Event);
    if (OnRowDblClick && !FRows->Empty())
        OnRowDblClick(this);
}

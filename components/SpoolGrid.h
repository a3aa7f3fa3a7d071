#pragma once
// The job grid at the centre of the job list: the rows of TSpoolGridRows in
// ten columns, failed statuses in red, long destinations as a hint, whole
// rows selected in one range, and the row under the mouse taken for the
// job popup.
//
// The grid never talks to the service or the engine: its host supplies the
// record source in OnGetPipe (the monitor the list it asks the service for,
// the interactive program none, so that the grid reads the job database)
// and is told in OnFilled when reading is over. A list from a source comes
// whole, when it is over; the database is read at once. OnBeginFill and
// OnEndFill bracket every fill and re-sort; the host disables its commands
// meanwhile. Job updates that arrive while a fill runs (the monitor serves
// its events while the service sends the list) are applied when the fill is
// over; a fill asked for while one runs is left to the one running, and
// its caller hears when that one is over. GUI
// thread only.

#include <functional>
#include <string>
#include <vector>

#include <QTableView>

#include "components/SpoolGridRows.h"

class QMenu;

class TSpoolGrid : public QTableView {
    Q_OBJECT
public:
    using TEvent = std::function<void(TSpoolGrid* Sender)>;
    using TPipeEvent = std::function<void(TSpoolGrid* Sender, TJobRecordPipe*& Pipe)>;
    using TPopupEvent = std::function<void(QMenu* Popup)>;

    TSpoolGrid(QWidget* Parent, std::string ProgramDir, bool AdminFilterOn);

    TSpoolGridRows& Rows() { return *FRows; }
    const TSpoolGridRows& Rows() const { return *FRows; }
    const std::string& ProgramDir() const { return FRows->ProgramDir(); }

    // Reloads every row: Folders the queue folders to show (CR LF list),
    // Only the failed-only switch, Sort the record line to sort on. Filled
    // (if any) is called once the rows are there, at once or when the
    // source's list is over; not at all when the grid is gone by then.
    void FillGrid(const std::string& Folders, bool Only, int Sort, std::function<void()> Filled = {});
    void PopulateGrid(int Sort, bool Ascending, bool Only, std::function<void()> Filled = {});
    void SortGridColumn(int Column);
    // One job's new record; true when a count or the number of rows changed.
    bool UpdateGridEntry(std::string_view Record);
    void DeleteGridEntry(std::string_view Key);
    // The number of selected rows (one contiguous range) and, for each,
    // what a job action needs.
    int BeginSelect();
    bool GetSelected(int Index);
    std::string SelKey, SelFile, SelConPath, SelState;
    bool SelCanSend = false;

    void FSetWCFilterUser(TWCSelect* Filter) { FRows->FSetWCFilterUser(Filter); }
    void FSetWCFilterAdmn(TWCSelect* Filter) { FRows->FSetWCFilterAdmn(Filter); }
    QMenu* FGetPopup() const { return FPopup; }
    void FSetPopup(QMenu* Popup) { FPopup = Popup; }
    bool Filling() const { return FFilling; }
    // Then runs once the fill that runs is over, at once when none runs;
    // not at all when the grid is gone by then.
    void AfterFill(std::function<void()> Then);
    bool Empty() const { return FRows->Empty(); }
    int FirstSelected() const { return FFirstSelected; }
    // The row whose destination hint showed last (-1: none).
    int HintRow() const { return FHintRow; }

    // The destination hint for the pointer at Pos (viewport coordinates):
    // shown when the row's destination does not fit its cell.
    void HndMouseMove(const QPoint& Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers);
    // The popup opens at Pos: the row under it becomes the selection unless
    // several rows are selected; then OnRowPopup.
    void HndPopupMenu(const QPoint& Pos);
    // The text of the destination hint of a row: one address per line.
    static QString HintText(std::string_view Dest);

    TEvent OnBeginFill;
    TPipeEvent OnGetPipe;
    TPipeEvent OnFilled;
    TEvent OnEndFill;
    TEvent OnRowDblClick;
    TPopupEvent OnRowPopup;

protected:
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    // After a fill or a re-sort: no row selected, the top shown.
    void EndFill();
    void WhenFilled(std::function<void()> Filled);
    void EndPopulate(const std::vector<std::string>* Messages, TJobRecordPipe* Pipe, int Sort, bool Ascending,
                     bool Only);
    void SelectRow(int Row);
    void ClearSelection();
    void ApplyPending();

    TSpoolGridRows* FRows;
    QMenu* FPopup = nullptr;
    bool FFilling = false;
    int FFirstSelected = -1;
    int FHintRow = -1;
    // Updates that came while a fill ran: a record, or a key to mark deleted.
    struct TPending {
        bool Delete;
        std::string Text;
    };
    std::vector<TPending> FPending;
    // Callers of fills asked for while one ran.
    std::vector<std::function<void()>> FWhenFilled;
};

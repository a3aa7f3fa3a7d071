#pragma once
// The address-book grid: one book in two columns, code and address, one
// row per entry and an empty row at the end where the next entry is typed.
//
// TGrdAddr is a table view over TAddrBookModel (components/addrbook), which
// owns the book, its rules and the editing handlers; the view shows the
// cells in a fixed-pitch font, opens a cell's editor on a click (with the
// code column's edit mask, and an address editor that never takes ";",
// "$" or "*"), adds a row on a double click, and offers "Add Row", "Copy
// Row" and "Delete Row" on its pop-up menu. In read-only mode nothing can
// be selected, edited or added. The model's events come out as the signals
// OnRowEvent, OnLoaded and OnChanged; OnCorrect is the model's own callback
// (Model().OnCorrect). The grid has no scroll bars: its panel scrolls it
// (PnlAddr.h). GUI thread only.

#include <string_view>

#include <QAbstractTableModel>
#include <QTableView>

#include "components/addrbook/AddrBookModel.h"

class QMenu;

// The cells of a TAddrBookModel as an item model.
class TAddrBookItems : public QAbstractTableModel, public TAddrBookView {
    Q_OBJECT
public:
    TAddrBookItems(TAddrBookModel& Book, QObject* Parent);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    void BeforeReset() override { beginResetModel(); }
    void AfterReset() override { endResetModel(); }
    void BeforeInsertRow(int Row) override { beginInsertRows({}, Row, Row); }
    void AfterInsertRow() override { endInsertRows(); }
    void BeforeRemoveRow(int Row) override { beginRemoveRows({}, Row, Row); }
    void AfterRemoveRow() override { endRemoveRows(); }
    void CellChanged(int Col, int Row) override;
    void TopRowChanged(int Row) override;
    void AllCellsChanged();

signals:
    void TopRowMoved(int Row);

private:
    TAddrBookModel& FBook;
};

class TGrdAddr : public QTableView {
    Q_OBJECT
public:
    explicit TGrdAddr(QWidget* Parent);
    ~TGrdAddr() override;

    TAddrBookModel& Model() { return FBook; }
    const TAddrBookModel& Model() const { return FBook; }
    TAddrBookItems* Items() const { return FItems; }
    QMenu* PopupMenu() const { return FPopup; }

    int CodeWidth() const { return FBook.CodeWidth(); }
    bool IsNumeric() const { return FBook.IsNumeric(); }
    bool CaseSense() const { return FBook.CaseSense(); }
    void FSetCodeWidth(int Value) { FBook.FSetCodeWidth(Value); }
    void FSetIsNumeric(bool Value) { FBook.FSetIsNumeric(Value); }
    void FSetCaseSense(bool Value) { FBook.FSetCaseSense(Value); }
    bool Changed() const { return FBook.Changed(); }
    bool ReadOnly() const { return FBook.ReadOnly(); }
    void FSetReadOnly(bool Value);

    // A double click on the current cell (or its editor).
    void HandDblClick();
    // The pop-up item of Tag, as when the user chooses it.
    void HandPopupItem(int Tag);
    // The pop-up menu over viewport position Pos; false in read-only mode.
    bool PreparePopup(const QPoint& Pos);
    // The editor of the current cell, opened as a click opens it.
    void EditCurrent();

signals:
    void OnRowEvent();
    void OnLoaded();
    void OnChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void MoveToCurrent(bool Edit);
    void CloseEditor();

    TAddrBookModel FBook;
    TAddrBookItems* FItems;
    QMenu* FPopup;
};

// The Qt input mask of an edit mask of the grid ("99;0; " gives "00; ").
QString AddrQtInputMask(std::string_view Mask);

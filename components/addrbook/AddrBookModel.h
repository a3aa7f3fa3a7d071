#pragma once
// The address-book grid without its window: one book as rows of two cells,
// code and address, with always one empty row at the end for the next
// entry.
//
// The model holds the book as a TLstAddrExt and copies between that list
// and its cells whenever the book is loaded, saved, sorted or its settings
// change; edits in the cells reach the list only then, so rows without an
// address vanish there. It keeps codes fitting the book's settings: the
// code column's edit mask, and on a change of settings a check of every
// code that asks OnCorrect whether a code that no longer fits may be
// corrected (without a handler it is). In the address column ";", "$" and
// "*" are never taken: they separate and mark destinations.
//
// The view (TGrdAddr) shows the cells, tells the model which row is current
// and how many rows it shows, and hears of row changes through a
// TAddrBookView. Events: OnRowEvent (rows added, removed or reloaded, or the
// view moved), OnLoaded (a book loaded or its code settings changed),
// OnChanged (the user changed something). Read-only mode makes the editing
// handlers do nothing. One thread.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/LstAddrExt.h"

// Columns of the grid.
inline constexpr int AddrColCode = 0;
inline constexpr int AddrColAddress = 1;

// Tags of the grid's pop-up items.
inline constexpr int AddrItemAdd = 1;
inline constexpr int AddrItemCopy = 2;
inline constexpr int AddrItemDelete = 3;

// What the model tells its view about its rows; every call of a Before kind
// is followed by its After call once the cells have changed.
class TAddrBookView {
public:
    virtual ~TAddrBookView() = default;
    virtual void BeforeReset() {}
    virtual void AfterReset() {}
    virtual void BeforeInsertRow(int) {}
    virtual void AfterInsertRow() {}
    virtual void BeforeRemoveRow(int) {}
    virtual void AfterRemoveRow() {}
    virtual void CellChanged(int, int) {}
    // The model moved its top row (Position, a row added below the view).
    virtual void TopRowChanged(int) {}
};

class TAddrBookModel {
public:
    using TEvent = std::function<void()>;
    using TCorrectEvent = std::function<void(const std::string& Code, bool& Correct)>;

    struct TRow {
        std::string Code;
        std::string Address;
    };

    TAddrBookModel();

    void FSetView(TAddrBookView* View) { FView = View; }

    // Loads a book from its bytes; nullopt: no book (empty, settings kept).
    void Load(std::optional<std::string_view> Bytes);
    // Writes the book; true when the stream took it. Count: entries written.
    bool Save(std::ostream& Stream, int& Count);
    // Re-checks every code against the current settings.
    void Check();
    // Scrolls so that the first row of Code is the top row.
    void Position(std::string_view Code);
    void GetAddress(std::string_view Code, TAddrTexts& List) const { FList.GetAddress(Code, List); }
    void GetAddressList(TAddrTexts& List) const { FList.GetAddressList(List); }
    // Sorts by code (Col 0) or by address (any other column, or a book without codes).
    void SortGridColumn(int Col);
    void LoadContents();
    void SaveContents();
    // Applies new settings to every code; false when a correction was refused.
    bool NormGrid(int Width, bool Numeric, bool CaseSense);
    // Inserts a row below Row with Row's code (and address when Copy); its index.
    int AddRow(int Row, bool Copy);
    // Deletes Row (the only row is cleared instead); the current row afterwards.
    int DelRow(int Row);
    // Puts an entry in the empty last row, as the user types one.
    void AppendEntry(std::string_view Code, std::string_view Address);

    // Settings of the book.
    int CodeWidth() const { return FList.CodeWidth(); }
    bool IsNumeric() const { return FList.IsNumeric(); }
    bool CaseSense() const { return FList.CaseSensitive(); }
    void FSetCodeWidth(int Value);
    void FSetIsNumeric(bool Value);
    void FSetCaseSense(bool Value);

    bool ReadOnly() const { return FReadOnly; }
    void FSetReadOnly(bool Value) { FReadOnly = Value; }
    bool Changed() const { return FChanged; }
    // Marks the cells as differing from the book's file again (a save that
    // did not reach the file).
    void MarkChanged() {
        FChanged = true;
        Fire(OnChanged);
    }

    // The cells.
    int RowCount() const { return static_cast<int>(FRows.size()); }
    const TRow& Row(int Index) const { return FRows[static_cast<size_t>(Index)]; }
    std::string Cell(int Col, int Row) const;
    const TLstAddrExt& List() const { return FList; }

    // What the view shows and where the user is.
    int TopRow() const { return FTopRow; }
    void FSetTopRow(int Value) { FTopRow = Value; }
    void FSetVisibleRows(int Value) { FVisibleRows = Value; }
    int CurRow() const { return FCurRow; }
    int CurCol() const { return FCurCol; }
    void FSetCurrent(int Col, int Row) {
        FCurCol = Col;
        FCurRow = Row;
    }

    // The editing handlers.
    // The edit mask of a cell: W "9" (numeric) or W "c" then ";0; " in the
    // code column of a book with codes of width W; empty elsewhere. Opening
    // the editor on the address of the last row adds a row below it.
    std::string HandGetEditMask(int Col, int Row);
    // The text the editor starts with.
    std::string HandGetEditText(int Col, int Row);
    // The editor's text changed: the cell takes it.
    void HandSetEditText(int Col, int Row, std::string_view Text);
    // A key typed into a cell's editor is taken.
    bool HandKeyPress(int Col, char Key) const;
    // A double click: a new row below the current one, which becomes current.
    void HandDblClick();
    // The pop-up opens over Row (-1: outside the rows).
    void HandPopup(int Row);
    // A pop-up item by its tag.
    void HandPopupItem(int Tag);

    // ";", "$" and "*" mark and separate destinations: never part of an address.
    static bool IsAddressChar(char C) { return C != ';' && C != '$' && C != '*'; }

    TEvent OnRowEvent;
    TEvent OnLoaded;
    TEvent OnChanged;
    TCorrectEvent OnCorrect;

private:
    void SetCell(int Col, int Row, std::string Text);
    void SetChanged();
    // Makes Row the current one in column 0 and scrolls it into view.
    void MakeCurrent(int Row);
    void Fire(const TEvent& Event) const {
        if (Event)
            Event();
    }

    TLstAddrExt FList;
    std::vector<TRow> FRows;
    TAddrBookView* FView = nullptr;
    std::string FEditText;
    bool FReadOnly = false;
    bool FChanged = false;
    int FTopRow = 0;
    int FVisibleRows = 1;
    int FCurRow = -1;
    int FCurCol = 0;
};

#pragma once
// TLuaXL: the workbook writer of a sheet call. It fills the template
// workbook (inbookname) into the output workbook (outbookname) through the
// workbook layer (calc/KvCalc.h), one worksheet script per pass.
//
// NextSheetScript opens the workbook and gives the script of the first
// worksheet holding a note that starts with "--" (the first such note of
// the sheet). From the second pass on the output that an earlier pass
// saved is opened instead of the template; a worksheet whose script ran in
// this call is never run again, so a script that does not write leaves its
// note behind without running twice.
//
// Sheet.Write (WriteSheet) prepares the worksheet (its script notes
// deleted, the names, chart series and page-anchored drawing objects that
// lie on it collected), runs the row loop, which fills output rows in
// memory, then lays the rows out at once: one row insertion below the
// template row, the template row copied into the new rows by doubling
// copies, the values written as blocks. LibreOffice's own insertion moves
// the rest of the sheet down with its notes and cell-anchored objects and
// shifts references to the moved cells; the writer then extends the names,
// chart series and formulas that named the template row to the whole output
// column, moves the objects anchored to the page, calculates, protects and
// stores the workbook (by the output name's extension).
//
// Texts of failures are those the scripts see; a failure of LibreOffice
// (not installed, not answering within the time limit) reaches the job's
// error text. One thread.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calc/CalcReference.h"
#include "calc/KvCalc.h"
#include "scripting/LuaDllXls.h"
#include "scripting/LuaJobSheet.h"

// Texts of the workbook writer.
inline constexpr const char* TextNotFoundSheet = "Sheet.Write() function failed - Could not find worksheet: ";
inline constexpr const char* TextInvalidFormulae =
    "Sheet.Write() function failed - Excel template has one or more invalid formulae.";
inline constexpr const char* TextBookInUse = " not opened - in use.";
inline constexpr const char* TextFileInUse = " is in use.";

// What the passes of one sheet call share: how to reach the workbook layer,
// and what the passes before did.
struct TLuaXLCall {
    // The layer, loaded at the first use (throws when it cannot be).
    std::function<KvCalc&()> Layer;
    KvCalcOptions Options;
    // The password tried on an encrypted template.
    std::string Password;

    // Worksheets whose script ran in this call.
    std::set<std::string> Done;
    // A worksheet after the one running holds a script that has not run.
    bool MoreScripts = true;
    // A pass saved the output workbook.
    bool Saved = false;
};

class TLuaXL : public TLuaJobSheet, public TLuaSheetWriter {
public:
    // The call outlives every pass's writer.
    explicit TLuaXL(TLuaXLCall& Call);
    ~TLuaXL() override;

    // One of the collected references (names, series): 0-based, -1 for the
    // missing end of a single cell; Prefix is the sheet part with its "!".
    struct TRefEntry {
        int SheetIndex = 0;
        int ChartIndex = 0;
        int ItemIndex = 0;
        KvCellRef First;
        int Col2 = -1;
        bool AbsCol2 = false;
        int Row2 = -1;
        bool AbsRow2 = false;
        std::string Prefix;
        // The reference as the template has it.
        std::string Text;
    };

    // The text before the first "!", or "".
    static std::string SheetOfReference(std::string_view Reference);
    static bool ParseReference(std::string_view Reference, TRefEntry& Entry);
    // The entry's reference; with Extend, a cell first becomes an area and
    // the area reaches down to LastRow.
    static std::string BuildReference(TRefEntry& Entry, bool Extend, int LastRow);

    TLuaJobBase& Job() override { return *this; }
    TScript NextSheetScript(bool Reopen, std::string& Text) override;
    std::string BookFileName() const override;

    void NewOutputRow(int RowIndex) override;
    void WriteNumberAt(TLuaTableCellBase& Definition, int Line, int Column, int Row, double Number,
                       std::string& Text) override;
    void WriteTextAt(TLuaTableCellBase& Definition, int Line, int Column, int Row,
                     std::string& Text) override;
    void WriteNumberInArea(TLuaTableCellBase& Definition, int Line, int Column, int RowIndex, double Number,
                           std::string& Text) override;
    void WriteTextInArea(TLuaTableCellBase& Definition, int Line, int Column, int RowIndex,
                         std::string& Text) override;
    std::string WriteSheet(lua_State* L) override;
    std::string Warning() const override { return FWarning; }

private:
    // A shape anchored to the page, below the template row: the shape pass
    // moves it by the rows added.
    struct TPageShape {
        int Index = 0;
        int Row = 0;
    };
    struct TCellWrite {
        int Col = 0;
        int Row = 0;
        KvCalcValue Value;
    };

    // Reads Path into the workbook; "" or the layer's message.
    std::string OpenWorkbook(const std::string& Path);
    bool FindSheet();
    void PrepareSheet();
    void BuildColumnMap();
    // The farthest row (1-based) below the template row that the sheet's
    // own formulas name; 0 for none.
    int FarthestRowBelow();
    void CollectNames();
    void CollectSeries(bool Categories);
    void CollectShapes();
    // Lays the output rows out and writes the cells; gives the first row
    // below the output rows.
    int WriteRows();
    void FinishSheet();
    void UpdateNames();
    void UpdateSeries(bool Categories);
    void ShiftShapes();
    void ExtendFormulas(int FirstRowBelow);
    // Rewrites the formulas of rows FirstRow to LastRow that name a cell of
    // the template row in columns 0 to LastCol.
    void RewriteFormulaRows(int FirstRow, int LastRow, int LastCol, int FirstRowBelow);
    void CalculateBook();
    void StoreBook();
    void Put(int Col, int RowIndex, KvCalcValue Value);
    // The sheet column of an area column.
    int AreaColumn(int Column) const;

    TLuaXLCall& FCall;
    std::unique_ptr<KvWorkbook> FBook;
    // The last OpenWorkbook failed because no office could be started.
    bool FOfficeUnavailable = false;
    std::string FBookPath;
    int FSheet = -1;
    // The template row has cells (it is copied into each output row), and
    // rows below it (they move down under the output rows).
    bool FTemplateHeld = false;
    bool FRowsBelow = false;
    int FLastCopiedCol = -1;
    int FStartRow = 0;
    int FStartCol = 0;
    std::vector<int> FColumnMap;
    std::vector<TRefEntry> FNameRefs;
    std::vector<TRefEntry> FValueRefs;
    std::vector<TRefEntry> FCategoryRefs;
    std::vector<TPageShape> FPageShapes;
    std::vector<KvCalcRow> FRows;
    std::vector<TCellWrite> FCellWrites;
    bool FWritten = false;
    int FOutputRows = 0;
    // The last used row once the output rows are laid out.
    int FLastRow = -1;
    // The worksheet could not take every line of the report.
    std::string FWarning;
    int FFarthestRow = 0;
};

// The writer factory of the sheet call Call.
TLuaSheetWriterFactory LuaXLFactory(TLuaXLCall& Call);

#pragma once
// The workbook layer: spreadsheet workbooks opened, changed and stored
// through LibreOffice Calc, for the spreadsheet writer of the scripting
// library and for korvel-tool.
//
// The layer lives in Res/libKorvelCalc.so, the only code that speaks to
// LibreOffice; callers load it with KvLoadCalc at their first spreadsheet
// call, so a machine without LibreOffice keeps every other feature. It keeps
// one headless soffice per base folder (confined to the private folder
// Temp/Office-<uid>, reached through a pipe checked to be its own), started
// on demand, reused from call to call and started again when it died. A call that LibreOffice does not answer
// within the time limit stops that soffice, fails, and the next call gets a
// fresh one. Templates never run their macros.
//
// Texts are CP1252 (characters without a CP1252 byte read as "?"). Sheets,
// columns and rows are 0-based. References and formulas are in the A1 form
// of Excel: "Sheet1!$A$5:$D$5", "SUM(C5:C5)" (no "=").
//
// Failures throw std::runtime_error (catch std::exception: the layer's own
// error types stay inside it); an office that cannot be started throws
// KvCalcUnavailable. One thread at a time per workbook; the layer
// serialises its soffice instances itself.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KvError.h"

// No office can be started: no workbook opens, whichever file is asked for.
// The text says why (a file of LibreOffice this account cannot read, a
// namespace the system does not allow, no soffice) and what to do.
class KvCalcUnavailable : public KvError {
public:
    using KvError::KvError;
};

// A value to write into a cell, or one read from it.
struct KvCalcValue {
    enum TKind { Empty, Number, Text };
    TKind Kind = Empty;
    double Value = 0;
    std::string String;

    static KvCalcValue OfNumber(double V) { return {Number, V, {}}; }
    static KvCalcValue OfText(std::string S) { return {Text, 0, std::move(S)}; }
    bool operator==(const KvCalcValue&) const = default;
};
using KvCalcRow = std::vector<KvCalcValue>;

struct KvCalcNote {
    int Col = 0;
    int Row = 0;
    std::string Text;
    bool operator==(const KvCalcNote&) const = default;
};

// A defined name. Sheet is -1 for a name of the workbook, else the sheet it
// belongs to. Reference is its one cell or area in A1 form; for a name that
// stands for anything else (a formula, a constant, several areas) it is
// empty and Content holds the text as it stands.
struct KvCalcName {
    std::string Name;
    int Sheet = -1;
    std::string Reference;
    std::string Content;
};

// One series of a chart on a sheet: the references of its values and of the
// categories of its chart (empty when there are none).
struct KvCalcSeries {
    int Chart = 0;
    int Series = 0;
    std::string Values;
    std::string Categories;
};

struct KvCalcFormula {
    int Col = 0;
    int Row = 0;
    std::string Formula;
};

// The drawing objects of a sheet, by the collections spreadsheet files keep
// them in. Notes are not shapes here: they stay with their cells.
enum class KvShapeKind { Picture, Text, AutoShape, Control, Chart };

// Col and Row: the cell under the shape's top-left corner. A shape anchored
// to its cell moves with the cell when rows are inserted above it; one
// anchored to the page stays where it is.
struct KvCalcShape {
    int Index = 0;
    KvShapeKind Kind = KvShapeKind::AutoShape;
    bool CellAnchored = false;
    int Col = 0;
    int Row = 0;
};

// The last used column and row of a sheet (cells with content or format,
// notes included); -1 and -1 for an empty sheet.
struct KvCalcUsed {
    int LastCol = -1;
    int LastRow = -1;
};

class KvWorkbook {
public:
    virtual ~KvWorkbook() = default;

    virtual int SheetCount() = 0;
    virtual std::string SheetName(int Sheet) = 0;
    virtual KvCalcUsed UsedArea(int Sheet) = 0;

    // Notes in the order of the sheet's collection; DeleteNote takes an
    // index of that order (later ones move up).
    virtual std::vector<KvCalcNote> Notes(int Sheet) = 0;
    virtual void DeleteNote(int Sheet, int Index) = 0;

    // The workbook's names, then each sheet's own; SetNameReference takes an
    // index of that order and a reference in A1 form.
    virtual std::vector<KvCalcName> Names() = 0;
    virtual void SetNameReference(int Index, std::string_view Reference) = 0;

    virtual std::vector<KvCalcSeries> Series(int Sheet) = 0;
    virtual void SetSeriesValues(int Sheet, int Chart, int Series, std::string_view Reference) = 0;
    // Categories belong to the chart's axis: every series of the chart shows them.
    virtual void SetSeriesCategories(int Sheet, int Chart, int Series, std::string_view Reference) = 0;

    // The formula cells of rows FirstRow to LastRow, row by row.
    virtual std::vector<KvCalcFormula> Formulas(int Sheet, int FirstRow, int LastRow) = 0;
    virtual void SetFormula(int Sheet, int Col, int Row, std::string_view Formula) = 0;

    // Inserts Count empty rows before Row: the rows below, their notes and
    // cell-anchored shapes move down, and references to them follow.
    virtual void InsertRows(int Sheet, int Row, int Count) = 0;
    // Copies columns 0 to LastCol of Row into the Count rows below it, as
    // Calc copies cells: values, formats, merges, validations, conditional
    // formats, relative references adjusted.
    virtual void CopyRowDown(int Sheet, int Row, int LastCol, int Count) = 0;
    // Writes Rows from (Col, Row) on; an Empty value leaves its cell as it is.
    virtual void WriteCells(int Sheet, int Col, int Row, const std::vector<KvCalcRow>& Rows) = 0;
    virtual std::vector<KvCalcRow> ReadCells(int Sheet, int Col1, int Row1, int Col2, int Row2) = 0;

    virtual std::vector<KvCalcShape> Shapes(int Sheet) = 0;
    // Moves a shape down or up so that its top-left corner lies in Row, at
    // the same place inside the row (for a shape anchored to the page, the
    // place inside its row when Shapes last listed it: rows inserted since
    // may have other heights than those they pushed down).
    virtual void MoveShape(int Sheet, int Index, int Row) = 0;

    // On: users may select cells and change nothing; off: no protection.
    virtual void Protect(int Sheet, bool On) = 0;
    // The sheet the stored workbook opens on, the only one selected.
    virtual void SelectSheet(int Sheet) = 0;
    virtual void CalculateAll() = 0;
    // Stores as Excel 97 (".xls") or Excel 2007 XML (".xlsx"), by Path's
    // extension, group-shared (0660), through a temporary file in the
    // office's private folder that is renamed into place: a failed store
    // leaves no partial file, and one a crash cut short leaves nothing
    // beside Path. Without KeepMacros the workbook's macros are left out.
    virtual void Store(std::string_view Path, bool KeepMacros) = 0;
};

struct KvCalcOptions {
    // <base>/Temp: the soffice of this folder keeps its profile, temporary
    // files and output in Temp/Office-<uid>.
    std::string TempFolder;
    // Longest wait for one answer of LibreOffice.
    std::chrono::milliseconds TimeLimit = std::chrono::minutes(10);
    // Longest a start of soffice may take, from its launch until it answers
    // on its connection; a bound of its own, apart from a call's. A first
    // start makes the office's profile, which on a busy server takes well
    // over half a minute; the start ends as soon as the office answers.
    std::chrono::milliseconds ConnectLimit = std::chrono::minutes(2);
};

class KvCalc {
public:
    // Opens a workbook file (.xls or .xlsx, told by its content); Password
    // opens an encrypted one. Throws when the file cannot be read.
    virtual std::unique_ptr<KvWorkbook> Open(const KvCalcOptions& Options, std::string_view Path,
                                             std::string_view Password) = 0;
    // Starts the soffice of Options.TempFolder on a thread of the layer when
    // none runs, and returns at once; the thread then takes a workbook of
    // its own through every step of a sheet job, which loads what every
    // job uses. The first Open then finds it started (or waits for the
    // start). A failed start is left for that Open.
    virtual void Prepare(const KvCalcOptions& Options) = 0;
    // Ends the soffice of TempFolder, if one runs (tests, tools).
    virtual void Stop(std::string_view TempFolder) = 0;
    // On (any thread; the engine is stopping): every office is ended at
    // once, so that a call into one that hangs, or one still starting,
    // comes back now and fails, and no office starts until Interrupt(false)
    // (the next job). Off: offices start on demand again.
    virtual void Interrupt(bool On) = 0;
    // The process id of the soffice of TempFolder; 0 when none runs.
    virtual int ProcessId(std::string_view TempFolder) = 0;
    // The office starts of this process as a caller's clock sees them
    // (any thread). A start runs from soffice's launch until the office
    // answers (for the start Prepare makes, until its first workbook is
    // through), and ends at ConnectLimit: a first start on a busy machine
    // takes tens of seconds, which no call's time limit allows. A call that
    // waited for a start, its own or one another thread made, has its own
    // time from the start's end on.
    struct TStarts {
        bool UnderWay = false;
        std::chrono::steady_clock::time_point LastEnded{};
    };
    virtual TStarts Starts() { return {}; }

protected:
    ~KvCalc() = default;
};

// The library and its one export.
inline constexpr const char* KorvelCalcLibraryName = "KorvelCalc";
inline constexpr const char* CalcServiceName = "_KorvelCalc";
extern "C" {
typedef KvCalc* (*TCalcServiceProc)();
}

// The layer of Res/libKorvelCalc.so in ResFolder, loaded at the first call
// and kept until the process ends. Throws std::runtime_error when it cannot
// be loaded (no LibreOffice installed).
KvCalc& KvLoadCalc(const std::string& ResFolder);
// The layer when a KvLoadCalc has loaded it, else nullptr (it is not loaded here).
KvCalc* KvLoadedCalc();

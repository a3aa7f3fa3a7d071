#include "scripting/LuaXL.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "calc/CalcReference.h"
#include "platform/KvJobExtensions.h"
#include "platform/KvPath.h"
#include "scripting/FmtStreamLua.h"
#include "scripting/LuaOfficeClock.h"
#include "platform/KvIgnore.h"

namespace {

// The rows of a worksheet: an .xls worksheet has 65,536 rows, an .xlsx one
// 1,048,576. Output may use every one of them below what the template uses.
constexpr int XlsRows = 65536;
constexpr int XlsxRows = 1048576;

bool IsXlsx(const std::string& Path) {
    return Path.size() >= KvJobExt::Xlsx.size() &&
           strcasecmp(Path.c_str() + Path.size() - KvJobExt::Xlsx.size(), KvJobExt::Xlsx.data()) == 0;
}
constexpr const char* ScriptMark = "--";

bool IsScript(const std::string& Note) { return Note.rfind(ScriptMark, 0) == 0; }

std::string QuotedPath(const std::string& Path) { return "File: \"" + Path + "\""; }

} // namespace

TLuaXL::TLuaXL(TLuaXLCall& Call) : FCall(Call), FColumnMap(SheetColumns, 0) {}

TLuaXL::~TLuaXL() = default;

// The file name alone: the folders of the base stay out of the job's error.
std::string TLuaXL::BookFileName() const { return KvFileNameOf(InBookName()); }

std::string TLuaXL::OpenWorkbook(const std::string& Path) {
    FBook.reset();
    FOfficeUnavailable = false;
    try {
        FBook = LuaOpenWorkbook(FCall.Layer, FCall.Options, Path, FCall.Password);
        return {};
    } catch (const KvCalcUnavailable& Error) {
        FOfficeUnavailable = true;
        return Error.what();
    } catch (const std::exception& Error) {
        FBook.reset();
        return Error.what();
    }
}

TLuaSheetWriter::TScript TLuaXL::NextSheetScript(bool Reopen, std::string& Text) {
    Text.clear();
    // The pass before saw every worksheet's notes: when none was left to
    // run, the workbook it stored need not be read again to tell.
    if (Reopen && !FCall.MoreScripts)
        return TScript::None;
    // Later passes go on with what the passes before saved; before any
    // save there is only the template.
    if (Reopen && FCall.Saved)
        FSetInBookName(OutBookName());
    if (std::string Failure = OpenWorkbook(InBookName()); !Failure.empty()) {
        // Without an office no workbook opens: the reason is the office's,
        // and the workbook is not "in use".
        if (FOfficeUnavailable) {
            Text = std::move(Failure);
            return TScript::Failed;
        }
        FErrorText = std::move(Failure);
        Text = QuotedPath(InBookName()) + TextBookInUse;
        return TScript::Failed;
    }
    try {
        const int Sheets = FBook->SheetCount();
        bool Found = false;
        FCall.MoreScripts = false;
        for (int Sheet = 0; Sheet < Sheets && !FCall.MoreScripts; ++Sheet) {
            const std::vector<KvCalcNote> Notes = FBook->Notes(Sheet);
            const auto Script = std::find_if(Notes.begin(), Notes.end(),
                                             [](const KvCalcNote& Note) { return IsScript(Note.Text); });
            if (Script == Notes.end())
                continue;
            std::string Name = FBook->SheetName(Sheet);
            // Each worksheet runs once per call, also when its script
            // left its note behind.
            if (FCall.Done.count(Name))
                continue;
            if (Found) {
                FCall.MoreScripts = true;
                break;
            }
            Found = true;
            FCall.Done.insert(Name);
            FSetSheetName(std::move(Name));
            FWritten = false;
            Text = Script->Text;
        }
        if (Found)
            return TScript::Script;
    } catch (const std::exception& Error) {
        FBook.reset();
        FErrorText = Error.what();
        Text = QuotedPath(InBookName()) + TextBookInUse;
        return TScript::Failed;
    }
    FBook.reset();
    return TScript::None;
}

std::string TLuaXL::WriteSheet(lua_State* L) {
    if (FWritten)
        return TextWriteTwice;
    if (std::string Failure = TakeWriteArguments(L); !Failure.empty())
        return Failure;
    if (!FBook) {
        if (std::string Failure = OpenWorkbook(InBookName()); !Failure.empty())
            return TextWriteFailed + QuotedPath(InBookName()) + " - " + Failure;
    }
    try {
        if (!FindSheet()) {
            FBook.reset();
            return TextNotFoundSheet + SheetName();
        }
    } catch (const std::exception& Error) {
        FBook.reset();
        return TextWriteFailed + std::string(Error.what());
    }
    bool Prepared = true;
    try {
        PrepareSheet();
    } catch (const std::exception& Error) {
        Prepared = false;
        FErrorText = std::string(TextInvalidFormulae) + "\r\n" + Error.what();
    }
    if (Prepared) {
        // A script error raised here (an event function) leaves at once:
        // nothing is finished or saved.
        ProcessText();
        try {
            FinishSheet();
        } catch (const std::exception& Error) {
            if (FErrorText.empty())
                FErrorText = Error.what();
        }
    }
    FBook.reset();
    if (FJobText && FJobText->ErrorCode() != 0)
        return FJobText->ErrorText();
    if (!FErrorText.empty())
        return FErrorText;
    FWritten = true;
    FCall.Saved = true;
    if (const TLinesLeftOut& Left = LinesLeftOut(); Left.Count > 0)
        FWarning =
            "Worksheet " + SheetName() + " is full after " + std::to_string(FOutputRows) + " output rows (" +
            (IsXlsx(OutBookName()) ? "1048576 rows in .xlsx" : "65536 rows in .xls") +
            "): " + std::to_string(Left.Count) + " lines of the report were left out, the first on page " +
            std::to_string(Left.Page) + ", line " + std::to_string(Left.Line) + ".";
    return {};
}

bool TLuaXL::FindSheet() {
    const int Sheets = FBook->SheetCount();
    for (int Sheet = 0; Sheet < Sheets; ++Sheet) {
        if (FBook->SheetName(Sheet) == SheetName()) {
            FSheet = Sheet;
            return true;
        }
    }
    return false;
}

void TLuaXL::PrepareSheet() {
    FStartRow = Out().FirstRow();
    FStartCol = Out().FirstColumn();
    // Shapes anchored to the page are placed by their rows as the template
    // has them: deleting a note lets Calc lay the rows out again, and rows
    // it gives another height move such a shape into another row.
    CollectShapes();
    const std::vector<KvCalcNote> Notes = FBook->Notes(FSheet);
    for (int Index = static_cast<int>(Notes.size()) - 1; Index >= 0; --Index)
        if (IsScript(Notes[static_cast<size_t>(Index)].Text))
            FBook->DeleteNote(FSheet, Index);
    CollectNames();
    CollectSeries(false);
    CollectSeries(true);
    BuildColumnMap();
    FFarthestRow = FarthestRowBelow();

    const KvCalcUsed Used = FBook->UsedArea(FSheet);
    const int Limit = IsXlsx(OutBookName()) ? XlsxRows : XlsRows;
    FSetMaxOutputRows(Used.LastRow < FStartRow ? Limit - FStartRow : Limit - Used.LastRow);
    FLastCopiedCol = Used.LastCol;
    if (Out().CopyCells() > 0 && Out().CopyCells() <= Used.LastCol)
        FLastCopiedCol = Out().CopyCells() - 1;
    FTemplateHeld = Used.LastRow >= FStartRow;
    FRowsBelow = Used.LastRow > FStartRow;
}

int TLuaXL::FarthestRowBelow() {
    // The formulas of every worksheet that name a cell of this one below
    // the template row, as a row number from 1; 0 when none does.
    const std::string Name = SheetName();
    int Farthest = -1;
    const int Sheets = FBook->SheetCount();
    for (int Sheet = 0; Sheet < Sheets; ++Sheet) {
        const KvInsertedRows Rows{Name, Sheet == FSheet, FStartRow};
        for (const KvCalcFormula& Cell :
             FBook->Formulas(Sheet, 0, std::max(FBook->UsedArea(Sheet).LastRow, 0)))
            Farthest = std::max(Farthest, KvFarthestMovedRow(Cell.Formula, Rows));
    }
    return Farthest + 1;
}

void TLuaXL::BuildColumnMap() {
    std::vector<bool> Formula(SheetColumns, false);
    if (Out().SkipFormulae())
        for (const KvCalcFormula& Cell : FBook->Formulas(FSheet, FStartRow, FStartRow))
            if (Cell.Col < SheetColumns)
                Formula[static_cast<size_t>(Cell.Col)] = true;
    int Shift = FStartCol;
    for (int Col = 0; Col < SheetColumns; ++Col) {
        if (Col >= FStartCol && Formula[static_cast<size_t>(Col)])
            ++Shift;
        FColumnMap[static_cast<size_t>(Col)] = Shift;
    }
}

void TLuaXL::Put(int Col, int RowIndex, KvCalcValue Value) {
    if (Col < 0 || RowIndex < 0)
        return;
    if (FRows.size() <= static_cast<size_t>(RowIndex))
        FRows.resize(static_cast<size_t>(RowIndex) + 1);
    KvCalcRow& Row = FRows[static_cast<size_t>(RowIndex)];
    if (Row.size() <= static_cast<size_t>(Col))
        Row.resize(static_cast<size_t>(Col) + 1);
    Row[static_cast<size_t>(Col)] = std::move(Value);
}

void TLuaXL::NewOutputRow(int RowIndex) {
    ++FOutputRows;
    if (RowIndex >= 0 && FRows.size() <= static_cast<size_t>(RowIndex))
        FRows.resize(static_cast<size_t>(RowIndex) + 1);
}

void TLuaXL::WriteNumberAt(TLuaTableCellBase& Definition, int Line, int Column, int Row, double Number,
                           std::string& Text) {
    const char Format = CallWriteEvent(Definition, Line, Text, Number);
    FCellWrites.push_back(
        {Column, Row, Format == FormatText ? KvCalcValue::OfText(Text) : KvCalcValue::OfNumber(Number)});
}

void TLuaXL::WriteTextAt(TLuaTableCellBase& Definition, int Line, int Column, int Row, std::string& Text) {
    double Dropped = 0;
    CallWriteEvent(Definition, Line, Text, Dropped);
    FCellWrites.push_back({Column, Row, KvCalcValue::OfText(Text)});
}

void TLuaXL::WriteNumberInArea(TLuaTableCellBase& Definition, int Line, int Column, int RowIndex,
                               double Number, std::string& Text) {
    const char Format = CallWriteEvent(Definition, Line, Text, Number);
    Put(AreaColumn(Column), RowIndex,
        Format == FormatText ? KvCalcValue::OfText(Text) : KvCalcValue::OfNumber(Number));
}

void TLuaXL::WriteTextInArea(TLuaTableCellBase& Definition, int Line, int Column, int RowIndex,
                             std::string& Text) {
    double Dropped = 0;
    CallWriteEvent(Definition, Line, Text, Dropped);
    Put(AreaColumn(Column), RowIndex, KvCalcValue::OfText(Text));
}

int TLuaXL::AreaColumn(int Column) const {
    // Columns past the map keep the shift of its last column.
    return Column + FColumnMap[static_cast<size_t>(std::clamp(Column, 0, SheetColumns - 1))];
}

int TLuaXL::WriteRows() {
    const int Count = FOutputRows;
    // One insertion makes the room: the rest of the sheet moves down with
    // its notes and cell-anchored objects, and references follow it.
    if (Count > 1 && FRowsBelow) {
        // Calc widens an area that reaches across the inserted rows, such
        // as a total's SUM(C5:C9) below the template row 5; such an area
        // keeps its text, while the other references follow their cells.
        // Formulas of other worksheets that name such an area of this one
        // keep it as well.
        struct TAcross {
            int Sheet;
            KvCalcFormula Cell;
        };
        const std::string Name = SheetName();
        std::vector<TAcross> Across;
        const int Sheets = FBook->SheetCount();
        for (int Sheet = 0; Sheet < Sheets; ++Sheet) {
            const KvInsertedRows Rows{Name, Sheet == FSheet, FStartRow};
            for (KvCalcFormula& Cell : FBook->Formulas(Sheet, 0, std::max(FBook->UsedArea(Sheet).LastRow, 0)))
                if (!(Sheet == FSheet && Cell.Row == FStartRow) && KvHasAreaAcross(Cell.Formula, Rows))
                    Across.push_back({Sheet, std::move(Cell)});
        }
        FBook->InsertRows(FSheet, FStartRow + 1, Count - 1);
        for (const auto& [Sheet, Cell] : Across) {
            const int Row = Sheet != FSheet || Cell.Row < FStartRow ? Cell.Row : Cell.Row + Count - 1;
            for (const KvCalcFormula& Now : FBook->Formulas(Sheet, Row, Row)) {
                if (Now.Col != Cell.Col)
                    continue;
                // A formula LibreOffice refuses keeps what it has.
                if (const auto Kept =
                        KvKeepAreasAcross(Cell.Formula, Now.Formula, {Name, Sheet == FSheet, FStartRow});
                    Kept && *Kept != Now.Formula)
                    KvIgnoreFailure<std::exception>("a refused formula keeps what it has",
                                                    [&, InSheet = Sheet, Col = Cell.Col] {
                                                        FBook->SetFormula(InSheet, Col, Row, *Kept);
                                                    });
            }
        }
    }
    if (Count > 1 && FTemplateHeld)
        FBook->CopyRowDown(FSheet, FStartRow, FLastCopiedCol, Count - 1);
    if (!FRows.empty())
        FBook->WriteCells(FSheet, 0, FStartRow, FRows);
    for (const TCellWrite& Cell : FCellWrites)
        FBook->WriteCells(FSheet, Cell.Col, Cell.Row, {{Cell.Value}});
    return std::max(FStartRow + Count, FTemplateHeld ? FStartRow + 1 : FStartRow);
}

void TLuaXL::FinishSheet() {
    // An .xls worksheet ends at row 65,536: a reference that the rows
    // inserted for the output push past it would be stored as another cell.
    if (const int Pushed = FFarthestRow + FOutputRows - 1;
        !IsXlsx(OutBookName()) && FRowsBelow && FOutputRows > 1 && FFarthestRow > 0 && Pushed > XlsRows)
        throw std::runtime_error(std::string(TextWriteFailed) + "a formula refers to row " +
                                 std::to_string(FFarthestRow) + " of worksheet " + SheetName() +
                                 ", which the " + std::to_string(FOutputRows) + " output rows move to row " +
                                 std::to_string(Pushed) + ", past the 65536 rows of an .xls worksheet.");
    const int FirstRowBelow = WriteRows();
    FLastRow = FBook->UsedArea(FSheet).LastRow;
    UpdateNames();
    UpdateSeries(false);
    UpdateSeries(true);
    ShiftShapes();
    ExtendFormulas(FirstRowBelow);
    CalculateBook();
    FBook->Protect(FSheet, Out().Protect());
    FBook->SelectSheet(FSheet);
    StoreBook();
}

void TLuaXL::CalculateBook() {
    KvIgnoreFailure<std::exception>("a workbook that does not calculate is stored as it stands: LibreOffice "
                                    "and Excel calculate it again when they open it",
                                    [&] { FBook->CalculateAll(); });
}

void TLuaXL::StoreBook() {
    try {
        FBook->Store(OutBookName(), Out().KeepMacros());
    } catch (const std::exception& Error) {
        FErrorText = "File: " + OutBookName() + TextFileInUse + "\r\n" + Error.what();
    }
}

TLuaSheetWriterFactory LuaXLFactory(TLuaXLCall& Call) {
    return [&Call]() -> std::unique_ptr<TLuaSheetWriter> { return std::make_unique<TLuaXL>(Call); };
}

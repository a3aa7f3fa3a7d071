#pragma once
// TLuaJobSheet: the spreadsheet job of one worksheet script, which turns the
// job text (the spooled report, page by page and line by line) into cells.
//
// The script describes through the tables Cell, Column, Event and Sheet
// which text of which page and line goes into which cell or column; when it
// calls Sheet.Write (also the global WriteSheet) the row loop (ProcessText)
// walks the pages and lines of the range Column.Source selects, builds
// output rows, calls the script's event functions at fixed points and hands
// every value to a workbook writer through five operations: NewOutputRow,
// WriteNumberAt and WriteTextAt for cells, WriteNumberInArea and
// WriteTextInArea for the rows of the output area that starts at Sheet.Out.
// A writer derives from this class, implements the five operations and the
// worker of Sheet.Write, and calls a definition's OnWrite function through
// CallWriteEvent before it writes its value.
//
// Every assignment to a sheet table reaches the job through the table's tag
// (SetTableField); a wrong value stops the script with an exact text and
// "\r\nProgram stopped at line: ". A failure inside the row loop (a value
// that does not convert, an exception of our own) ends the loop and is left
// in the job's error text for Sheet.Write to report; an error raised by an
// event function ends the script at once. The job and its Lua state belong
// to one sheet call (TLuaDllXls), which closes the state before it frees
// the job; one thread.
//
// Sheet.Write runs once per script: a further call, from an event function
// while the first runs or after the first ended (also when it failed), is
// refused with "cannot be executed more than once!", so the row loop and
// the workbook under way stay whole and a script that retries a failed
// write reaches the workbook no more. While the row loop runs, an event
// function may change the tables' fields (Column.Source, Sheet.Out, a
// definition's own fields, Event) but define no cell or column: the loop
// walks those definitions.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/CvsList.h"
#include "scripting/LuaJobBase.h"
#include "scripting/LuaTableCellBase.h"
#include "scripting/LuaTableCondit.h"
#include "scripting/LuaTableEvents.h"
#include "scripting/LuaTableOutput.h"
#include "scripting/LuaTablePictures.h"
#include "scripting/LuaTableRange.h"

// Texts of sheet scripts.
inline constexpr const char* TextUnknownSheetError = "Unknown V7Q Error.";
inline constexpr const char* TextWriteFailed = "Sheet.Write() function failed - ";
inline constexpr const char* TextWriteTwice =
    "Sheet.Write() function failed - cannot be executed more than once!";
inline constexpr const char* TextInvalidStart = "Sheet.Write() function failed - Invalid start location";
inline constexpr const char* TextMaxCells = "maximum number of cells specified";
// A cell or column defined by an event function while Sheet.Write() runs
// ({}: the table and key, "Column.B").
inline constexpr const char* TextDefinedWhileWriting = "Cannot assign to '{}' while Sheet.Write() runs.";
// A field of a definition's own table assigned once Sheet.Write() has put
// a field of its row loop there that the definition's table does not take
// ({0}: "Column.B.pos"; {1}: that field, "line"; {2}: the table, "Column").
inline constexpr const char* TextStoredFieldRefused =
    "Cannot assign to '{0}': Sheet.Write() stored the field {1} in this table, which {2} does not take.";
inline constexpr const char* TextMaxColumns = "maximum number of columns specified";

class TLuaJobSheet : public TLuaJobBase {
public:
    static constexpr int MaxCells = 512;
    static constexpr int MaxColumns = 256;
    static constexpr int DefaultMaxOutputRows = 999999;
    // Sheet columns A .. IV.
    static constexpr int SheetColumns = 256;

    TLuaJobSheet();
    ~TLuaJobSheet() override;

    // The globals of every script, the sheet tables with the writer's
    // Sheet.Write (also the global WriteSheet) and the Job table.
    void Register(lua_State* L) override;
    // The sheet tables and OpenTextFile; Write becomes Sheet.Write.
    void RegisterTables(lua_State* L, lua_CFunction Write);

    // The row loop over the job text; a failure is left in ErrorText.
    void ProcessText();
    // The lines of the job text the row loop left out when the output rows
    // reached MaxOutputRows: how many (non-blank lines of the rows' range),
    // and where the first of them lies (1-based). Count 0: none.
    struct TLinesLeftOut {
        int Count = 0;
        int Page = 0;
        int Line = 0;
    };
    const TLinesLeftOut& LinesLeftOut() const { return FLinesLeftOut; }
    // Calls an event or OnWrite function with Page (celltext = Text, text =
    // line Line of the page, lineno = Line), Column.Source, Message and Job,
    // and takes its results: a returned string becomes Text (and Type text),
    // a number Number (and Text too when Type is text). A script error ends
    // the script; any other failure leaves "Unknown V7Q Error." as the
    // job's error text when it has none. Gives 0.
    int CallEvent(std::string& Text, double& Number, int Function, int Line, char& Type);
    // Frees every definition and empties the stored column values.
    void ClearDefinitions();

    // The five operations of a workbook writer. Rows and columns from 0;
    // Line is the text line that gave the value.
    virtual void NewOutputRow(int RowIndex) = 0;
    virtual void WriteNumberAt(TLuaTableCellBase& Definition, int Line, int Column, int Row, double Number,
                               std::string& Text) = 0;
    virtual void WriteTextAt(TLuaTableCellBase& Definition, int Line, int Column, int Row,
                             std::string& Text) = 0;
    virtual void WriteNumberInArea(TLuaTableCellBase& Definition, int Line, int Column, int RowIndex,
                                   double Number, std::string& Text) = 0;
    virtual void WriteTextInArea(TLuaTableCellBase& Definition, int Line, int Column, int RowIndex,
                                 std::string& Text) = 0;
    // The work of Sheet.Write, called once per script: "" on success, else
    // the text the script stops with.
    virtual std::string WriteSheet(lua_State* L) = 0;

    int MaxOutputRows() const { return FMaxOutputRows; }
    void FSetMaxOutputRows(int Value) { FMaxOutputRows = Value; }
    const TLuaTableOutput& Out() const { return FOut; }
    const TLuaTablePictures& Pictures() const { return FPictures; }
    const TLuaTableRange& Range() const { return FRange; }
    const TLuaTableCondit& Conditions() const { return FCondit; }
    using TDefinitions = std::vector<std::unique_ptr<TLuaTableCellBase>>;
    const TDefinitions& Cells() const { return FCells; }
    const TDefinitions& Columns() const { return FColumns; }

protected:
    // Sheet.Write's arguments: its last one, a start location (string or
    // number) or a new Sheet.Out table. "" when it is valid.
    std::string TakeWriteArguments(lua_State* L);
    // Runs the definition's OnWrite function, when it has one, on Text and
    // Number; gives the format the value is written with ('1': text).
    char CallWriteEvent(const TLuaTableCellBase& Definition, int Line, std::string& Text, double& Number);

private:
    // The value a heading, total or constant holds for its column slot.
    struct TColumnValue {
        std::string Text;
        double Number = 0;
        int StartRow = -1;  // first output row still to fill; -1 = no value
        int FoundLine = -1; // text line the value came from
        bool WriteAsText = false;
    };
    struct TTextSize {
        int Pages = 0;
        int LinesPerPage = 0;
        int LineWidth = 0;
    };

    // Tag methods and host functions.
    static int SetTableField(lua_State* L);
    static int GetTableField(lua_State* L);
    static int SetGlobal(lua_State* L);
    static int OpenTextFile(lua_State* L);
    static int WriteSheetFunction(lua_State* L);
    static TLuaJobSheet& SheetOf(lua_State* L);

    // The work of the settable method: the error text, "" when valid.
    std::string SetField(lua_State* L, int Tag, const std::string& Key);
    std::string DefineCell(lua_State* L, TLuaTableCellBase& Reader, const std::string& Key);
    std::string DefineColumn(lua_State* L, TLuaTableCellBase& Reader, const std::string& Key);
    std::string AddCell(lua_State* L, TLuaTableCellBase& Reader);
    std::string AddColumn(lua_State* L, TLuaTableCellBase& Reader);
    std::string AddDefinition(lua_State* L, TLuaTableCellBase& Reader, TDefinitions& Slots, int Limit,
                              const char* LimitText);
    std::string UpdateDefinition(lua_State* L, int Tag, const std::string& Key);
    std::string AssignRange(lua_State* L, int Table);
    std::string AssignOut(lua_State* L, int Table);
    std::string AssignPictures(lua_State* L, int Table);
    // Stores the table at Table under Key of the parent table at ParentRef.
    void StoreTable(lua_State* L, int ParentRef, int Table, const char* Key);
    TTextSize TextSize() const;
    void SetPageFields(lua_State* L, const std::string& Text, int Line);

    // The row loop (LuaJobSheet_loop.cpp). The steps give true when they
    // failed, their text in ErrorText.
    void BuildDelimiterSets(TDefinitions& Definitions);
    void CopyRange();
    void OpenText();
    bool RunPage(int Page, int& Counter);
    // Counts the lines from line Index of Page to the end of the text that
    // the row loop, stopped at the row limit, leaves out.
    void CountLinesLeftOut(int Page, int Index);
    bool OpenPage(int Page);
    bool ProcessLine(const std::string& Line, int Counter, int Index, int Page);
    bool CloseRow(const std::string& Line, int LastRow, int Index, int Page);
    void ClosePage(int Page);
    void CloseText();
    bool WriteCell(TLuaTableCellBase& Cell, int Page);
    bool WriteColumn(TLuaTableCellBase& Definition, const std::string& Line, int Row, int Index, int Page);
    bool EvaluateColumn(TLuaTableCellBase& Definition, const std::string& Line, size_t Slot, int LineNumber,
                        int Page);
    void FillColumn(TLuaTableCellBase& Definition, size_t Slot, int StartRow, int LastRow);
    std::string ExtractText(const TLuaTableCellBase& Definition, std::string_view Line);
    std::string ConstantText(const TLuaTableCellBase& Definition) const;
    bool FailConversion(const TLuaTableCellBase& Definition, int Line, int Page);
    bool InPages(int Page) const { return FFromPage <= Page && Page <= FToPage; }
    // Each definition's OnWrite function, as Event holds them now.
    void FindWriteFunctions();
    bool Unwritten(const TLuaTableCellBase& Definition) const;
    void CallPlainEvent(int Function, const std::string& Text, int Line);

    TLuaTableCell FCellReader;
    TLuaTableCellConst FCellConstReader;
    TLuaTableColumn FColumnReader;
    TLuaTableColConst FColConstReader;
    TLuaTableColHead FHeadingReader;
    TLuaTableColTotal FTotalReader;
    TLuaTableRange FRange;
    TLuaTableCondit FCondit;
    TLuaTableEvents FEvents;
    TLuaTableBase FSheet;
    TLuaTableOutput FOut;
    TLuaTablePictures FPictures;

    TDefinitions FCells;
    TDefinitions FColumns;
    std::vector<TColumnValue> FValues;
    std::array<bool, SheetColumns> FUnwritten{};
    std::vector<std::string> FDelimiterSets;
    TCvsList FSplitter;
    // Sheet.Write was called in this script; the row loop runs.
    bool FWriteCalled = false;
    bool FInLoop = false;
    // A value is filled into rows: the OnWrite function ran once for them.
    bool FFilling = false;

    // The range as the row loop reads it.
    int FFromPage = 1;
    int FToPage = 1;
    int FFromLine = 1;
    int FToLine = 1;
    int FLinesPerRow = 1;
    bool FLinesOverflow = false;
    TBlankLineRule FBlankLineRule = BlankIgnore;

    // The row being built.
    int FRowCondition = 0;
    bool FRowOffset = false;
    bool FRowOpened = false;
    int FRows = 0;
    int FMaxOutputRows = DefaultMaxOutputRows;
    int FTextPages = 0;
    TLinesLeftOut FLinesLeftOut;
};

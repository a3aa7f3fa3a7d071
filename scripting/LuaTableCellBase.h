#pragma once
// Cell and column definitions of sheet scripts, and the six tables that read
// them: Cell, Cell.Constant, Column, Column.Constant, Column.Heading and
// Column.Total.
//
// A script defines a cell or column by assigning a table to a location key
// of one of the six tables (Cell.B3 = {pos = 5, line = 3, fmt = "n"}). The
// table's reader tests the location and the fields (Read); the sheet job
// then makes a definition owned by the reader, binds a fresh Lua table for
// it under the same key and lets the reader merge the fields into it,
// tested against the job text's page count, lines per page and line width
// (Merge). The definitions are what the sheet job's row loop works from:
// where a value comes from (page, line, position, length, delimited field),
// how it is read (format code and picture), where it goes (column, row,
// line of the output row) and the run-time state the loop keeps on it
// (pending value, write function, delimiter set). A later assignment to a
// field of a definition's own table reads and merges the whole table again
// (Reread).
//
// One class serves as reader and as definition record; a definition names
// its reader as Owner. Failures never raise: they leave one exact text in
// ErrorText, and the sheet job raises it as a script error. Readers and
// definitions belong to the sheet job; one thread.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scripting/LuaTableBase.h"

// Definition kinds.
inline constexpr char KindCell = '0';
inline constexpr char KindCellConstant = '1';
inline constexpr char KindColumn = '2';
inline constexpr char KindColumnConstant = '3';
inline constexpr char KindHeading = '4';
inline constexpr char KindTotal = '6';

// Format codes a definition converts with (TLuaTableBase::FormatCodeOf).
inline constexpr char FormatGeneral = '0';
inline constexpr char FormatText = '1';

class TLuaTableCellBase : public TLuaTableBase {
public:
    // A reader is made without owner; a definition with its reader.
    explicit TLuaTableCellBase(TLuaTableCellBase* Owner = nullptr);
    ~TLuaTableCellBase() override;

    // Tests the location and the table on top of the stack against the
    // reader's fields. A definition has no fields and always fails.
    virtual TLuaCheck Read(lua_State* L, std::string_view Location);
    // Applies the reader's fields to Definition and tests them against the
    // job text. Always Failed for a definition.
    virtual TLuaCheck Merge(TLuaTableCellBase& Definition, int PageCount, int LinesPerPage, int LineWidth);

    // The common part of Merge, run on the definition with the reader's
    // fields: takes every field that was set, shows it in the definition's
    // own table, records the first position and tests the limits and the
    // picture.
    TLuaCheck ApplyFields(std::span<const Field> Fields, int PageCount, int LinesPerPage, int LineWidth);
    TLuaCheck CheckLimits(int PageCount, int LineWidth, int LinesPerPage);
    // Parses the definition's own picture for its format.
    TLuaCheck ParsePicture();
    // Reads and merges the definition's own table (on top of the stack)
    // again after one of its fields was assigned.
    TLuaCheck Reread(lua_State* L, std::string_view Location, int PageCount, int LinesPerPage, int LineWidth);
    // Position and line back to those first merged, or the line to the one
    // of the latest merge (UseOverride).
    void RestorePosition(bool UseOverride);
    // The field that RestorePosition stored in the definition's own table
    // (on top of the stack) and that its reader does not take, while the
    // table still holds it ("line" of a Column); "" when there is none.
    // Reread fails on such a table whatever field the script assigned.
    std::string StoredFieldNotTaken(lua_State* L) const;
    // The position shifted by the offset (On) or back.
    void ApplyOffset(bool On);
    // Places the definition's delimiters at the positions of its field in
    // Set (padded with Default) and records the set's index.
    std::string AddToDelimiterSet(std::string Set, char Default, int SetIndex);

    // A field as a script's table sets it, for ApplyFields without Lua: a
    // number (pos, len, field ...), a format code (fmt) or a text (picture,
    // jobconstant, delimit).
    static Field GivenField(std::string_view Name, double Number);
    static Field GivenFormat(char Format);
    static Field GivenText(std::string_view Name, std::string_view Text);

    // Name, location and ErrorText ("Cell.A1.page - ..."); "" without error.
    std::string GetLocationErrorText() const;
    // The owner's name and ErrorText; "" without error.
    std::string GetOwnerErrorText() const;

    TLuaTableCellBase* Owner() const { return FOwner; }
    char Kind() const { return FKind; }
    bool Pending() const { return FPending; }
    void FSetPending(bool Value) { FPending = Value; }
    const std::string& Location() const { return FLocation; }
    int Column() const { return FColumn; }
    int Row() const { return FRow; }
    int WriteFunction() const { return FWriteFunction; }
    void FSetWriteFunction(int Value) { FWriteFunction = Value; }
    int Pos() const { return FPos; }
    int Len() const { return FLen; }
    int Page() const { return FPage; }
    char Fmt() const { return FFmt; }
    const std::string& Picture() const { return FPicture; }
    int FieldNumber() const { return FField; }
    const std::string& Delimit() const { return FDelimit; }
    bool Trim() const { return FTrim; }
    const std::string& JobConstant() const { return FJobConstant; }
    int Line() const { return FLine; }
    int ToLine() const { return FToLine; }
    int LineOfRow() const { return FLineOfRow; }
    int Offset() const { return FOffset; }
    int Condition() const { return FCondition; }
    int DelimiterSet() const { return FDelimiterSet; }
    void FSetDelimiterSet(int Value) { FDelimiterSet = Value; }
    // The definition's own parsed pictures; none: the Sheet.Pictures ones.
    const std::optional<NumbParse>& NumberPicture() const { return FNumberPicture; }
    const std::optional<BoolParse>& BooleanPicture() const { return FBooleanPicture; }
    const std::optional<DateParse>& DatePicture() const { return FDatePicture; }

protected:
    // The reader's field list (empty for a definition).
    virtual std::span<Field> Fields() { return {}; }
    // The reader's keys are cell locations (with a row), else columns.
    virtual bool ReadsCells() const { return false; }
    // The reader's fields applied to Definition; its error becomes the
    // reader's.
    TLuaCheck ApplyToDefinition(TLuaTableCellBase& Definition, int PageCount, int LinesPerPage,
                                int LineWidth);
    // The location the reader read, into Definition.
    void CopyLocation(TLuaTableCellBase& Definition) const;

    TLuaTableCellBase* FOwner = nullptr;
    int FSavedPos = 0;
    int FSavedLine = 0;
    int FLineOverride = -1;
    bool FFirstMerge = true;
    char FKind = 'Z';
    bool FPending = true;
    std::optional<NumbParse> FNumberPicture;
    std::optional<BoolParse> FBooleanPicture;
    std::optional<DateParse> FDatePicture;
    std::string FLocation;
    int FColumn = -1;
    int FWriteFunction = LuaNoRef;
    int FPos = 0;
    int FLen = 0;
    int FPage = 0;
    char FFmt = FormatText;
    std::string FPicture;
    int FField = 0;
    std::string FDelimit;
    bool FTrim = false;
    std::string FJobConstant;
    int FRow = -1;
    int FLine = 0;
    int FToLine = 0;
    int FLineOfRow = 1;
    int FOffset = 0;
    int FCondition = 0;
    int FDelimiterSet = -1;
};

// Cell[location] = {pos, line, len, page, toline, fmt, picture, field, delimit}.
class TLuaTableCell : public TLuaTableCellBase {
public:
    TLuaTableCell();

protected:
    std::span<Field> Fields() override { return FFields; }
    bool ReadsCells() const override { return true; }

private:
    std::array<Field, 9> FFields;
};

// Cell.Constant[location] = {jobconstant, picture}.
class TLuaTableCellConst : public TLuaTableCellBase {
public:
    TLuaTableCellConst();

protected:
    std::span<Field> Fields() override { return FFields; }
    bool ReadsCells() const override { return true; }

private:
    std::array<Field, 2> FFields;
};

// Column[column] = {pos, len, lineofrow, fmt, picture, field, delimit,
// offset, trim}.
class TLuaTableColumn : public TLuaTableCellBase {
public:
    TLuaTableColumn();
    // Makes Definition the column of a script that defines nothing: the
    // whole line as text into column A.
    TLuaCheck SetDefault(TLuaTableCellBase& Definition, int PageCount, int LineWidth, int LinesPerPage);

protected:
    std::span<Field> Fields() override { return FFields; }

private:
    std::array<Field, 9> FFields;
};

// Column.Constant[column] = {jobconstant, picture}.
class TLuaTableColConst : public TLuaTableCellBase {
public:
    TLuaTableColConst();

protected:
    std::span<Field> Fields() override { return FFields; }

private:
    std::array<Field, 2> FFields;
};

// Column.Heading[column] = {pos, len, line or condition, page, fmt, picture,
// field, delimit, trim}.
class TLuaTableColHead : public TLuaTableCellBase {
public:
    TLuaTableColHead();
    TLuaCheck Merge(TLuaTableCellBase& Definition, int PageCount, int LinesPerPage, int LineWidth) override;

protected:
    std::span<Field> Fields() override { return FFields; }

private:
    std::array<Field, 10> FFields;
};

// Column.Total[column] = {pos, condition, len, fmt, picture, field, delimit,
// trim}.
class TLuaTableColTotal : public TLuaTableCellBase {
public:
    TLuaTableColTotal();

protected:
    std::span<Field> Fields() override { return FFields; }

private:
    std::array<Field, 8> FFields;
};

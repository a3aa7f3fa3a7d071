#include "scripting/LuaTableCellBase.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <lua.hpp>

#include "formatting/FmtStreamTxt.h"
#include "scripting/LuaState.h"
#include "settings/AnsiText.h"

namespace {

struct TFieldSpec {
    const char* Name;
    char Type;
    char Required;
};

template <size_t N>
void FillFields(std::array<TLuaTableBase::Field, N>& Fields, const TFieldSpec (&Specs)[N]) {
    for (size_t I = 0; I < N; ++I) {
        Fields[I].Name = Specs[I].Name;
        Fields[I].Type = Specs[I].Type;
        Fields[I].Required = Specs[I].Required;
    }
}

// The types whose value a definition's table shows as text.
bool TextType(char Type) { return Type == '0' || Type == '8' || Type == '9' || Type == 'B' || Type == 'E'; }

constexpr const char* TextBadLocation = " - value is not a valid spreadsheet location.";
constexpr const char* TextTab = "*tab";

} // namespace

TLuaTableCellBase::TLuaTableCellBase(TLuaTableCellBase* Owner) : FOwner(Owner) {
    if (!Owner)
        return;
    // A new definition starts as a copy of where its reader read it.
    FKind = Owner->FKind;
    FName = Owner->FName;
    FLocation = Owner->FLocation;
    FColumn = Owner->FColumn;
    FRow = Owner->FRow;
}

TLuaTableCellBase::~TLuaTableCellBase() = default;

TLuaCheck TLuaTableCellBase::Read(lua_State* L, std::string_view Location) {
    if (Fields().empty())
        return Fail("Call of base virtual function: Read() - not valid");
    FErrorText.clear();
    FLocation = Location;
    FRow = -1;
    const bool Valid =
        ReadsCells() ? ParseCellLocation(Location, FColumn, FRow) : ParseColumnLocation(Location, FColumn);
    if (!Valid)
        return Fail(FLocation + TextBadLocation);
    ClearSetFlags(Fields());
    if (CheckTable(L, Fields()) == TLuaCheck::Passed)
        return TLuaCheck::Passed;
    if (FErrorText.size() > 1 && FErrorText.front() == ' ')
        FErrorText = FLocation + FErrorText;
    else
        FErrorText = FLocation + "." + FErrorText;
    return TLuaCheck::Failed;
}

TLuaCheck TLuaTableCellBase::Merge(TLuaTableCellBase& Definition, int PageCount, int LinesPerPage,
                                   int LineWidth) {
    if (Fields().empty())
        return Fail("Call of base virtual function: Merge() - not valid");
    if (ApplyToDefinition(Definition, PageCount, LinesPerPage, LineWidth) == TLuaCheck::Failed)
        return TLuaCheck::Failed;
    CopyLocation(Definition);
    return TLuaCheck::Passed;
}

TLuaCheck TLuaTableCellBase::ApplyToDefinition(TLuaTableCellBase& Definition, int PageCount, int LinesPerPage,
                                               int LineWidth) {
    FErrorText.clear();
    if (Definition.ApplyFields(Fields(), PageCount, LinesPerPage, LineWidth) == TLuaCheck::Failed)
        return Fail(Definition.GetErrorText());
    return TLuaCheck::Passed;
}

void TLuaTableCellBase::CopyLocation(TLuaTableCellBase& Definition) const {
    Definition.FLocation = FLocation;
    Definition.FColumn = FColumn;
    if (ReadsCells())
        Definition.FRow = FRow;
}

TLuaCheck TLuaTableCellBase::ApplyFields(std::span<const Field> Fields, int PageCount, int LinesPerPage,
                                         int LineWidth) {
    FErrorText.clear();
    const std::pair<std::string_view, int*> Numbers[] = {{"pos", &FPos},
                                                         {"len", &FLen},
                                                         {"page", &FPage},
                                                         {"line", &FLine},
                                                         {"toline", &FToLine},
                                                         {"lineofrow", &FLineOfRow},
                                                         {"condition", &FCondition},
                                                         {"offset", &FOffset},
                                                         {"field", &FField}};
    for (const Field& F : Fields) {
        if (!F.Set)
            continue;
        for (const auto& [Name, Value] : Numbers)
            if (F.Name == Name)
                *Value = WholeNumber(F.Number);
        if (F.Name == "fmt")
            FFmt = F.Format;
        else if (F.Name == "picture")
            FPicture = KvTrim(F.Text);
        else if (F.Name == "jobconstant")
            FJobConstant = KvTrim(F.Text);
        else if (F.Name == "delimit")
            FDelimit = F.Text;
        else if (F.Name == "trim")
            FTrim = F.Number == 1;
    }
    // The definition's own table shows the fields the script set, each as
    // the script would write it, so that reading the table again gives the
    // same definition (a TAB delimiter reads back as "*tab").
    if (FLua && FTableRef != LuaNoRef) {
        LuaGetRef(FLua, FTableRef);
        for (const Field& F : Fields) {
            if (!F.Set)
                continue;
            if (!TextType(F.Type))
                LuaPushNumber(FLua, F.Number);
            else if (F.Type == 'E' && F.Text == "\t")
                lua_pushstring(FLua, TextTab);
            else
                LuaPushText(FLua, F.Text);
            LuaRawSetField(FLua, -2, F.Name.c_str());
        }
        lua_pop(FLua, 1);
    }
    if (FFirstMerge) {
        FSavedPos = FPos;
        FSavedLine = FLine;
    } else {
        FLineOverride = FLine;
    }
    if (CheckLimits(PageCount, LineWidth, LinesPerPage) == TLuaCheck::Failed)
        return TLuaCheck::Failed;
    if (FFmt != FormatGeneral && FFmt != FormatText && !FPicture.empty())
        return ParsePicture();
    return TLuaCheck::Passed;
}

TLuaCheck TLuaTableCellBase::CheckLimits(int PageCount, int LineWidth, int LinesPerPage) {
    if (FPage != 0) {
        if (FPage < 0)
            FPage += PageCount + 1;
        if (FPage < 1)
            return Fail("page - value is less than one.");
        if (FPage > PageCount)
            return Fail("page - value is greater than number of pages in the file.");
    }
    if (FFmt != FormatGeneral && FFmt != FormatText) {
        if (FPos > LineWidth)
            return Fail("pos - value exceeds maximum columns of text.");
        if (FLen > 0 && static_cast<int64_t>(FPos) + FLen - 1 > LineWidth)
            return Fail("pos + len -  value exceeds maximum positions in line of text.");
    }
    if (FLine > 0 && FLine > LinesPerPage)
        return Fail("line - value exceeds maximum lines of text in page.");
    if (FToLine > 0 && FToLine > LinesPerPage)
        return Fail("toline - value exceeds maximum lines of text in page.");
    if (FToLine > 0 && FToLine < FLine)
        return Fail("toline - value less than value of field: .line");
    return TLuaCheck::Passed;
}

TLuaCheck TLuaTableCellBase::ParsePicture() {
    FNumberPicture.reset();
    FBooleanPicture.reset();
    FDatePicture.reset();
    switch (FFmt) {
    case '2':
    case '3':
        if (!ParseNumberPicture(FPicture, FNumberPicture.emplace()))
            return Fail("picture - value is an invalid number format.");
        return TLuaCheck::Passed;
    case 'A':
    case 'B':
        if (!ParseBooleanPicture(FPicture, FBooleanPicture.emplace()))
            return Fail("picture - value is an invalid boolean format-string.");
        return TLuaCheck::Passed;
    case '4':
    case '7':
        if (!ParseDatePicture(FPicture, FDatePicture.emplace()))
            return Fail("picture - value is an invalid date format-string.");
        return TLuaCheck::Passed;
    case '5':
    case '8':
        if (!ParseTimePicture(FPicture, FDatePicture.emplace()))
            return Fail("picture - value is an invalid time format-string.");
        return TLuaCheck::Passed;
    case '6':
    case '9':
        if (!ParseDateTimePicture(FPicture, FDatePicture.emplace()))
            return Fail("picture - value is an invalid date & time format-string.");
        return TLuaCheck::Passed;
    default: return TLuaCheck::Passed;
    }
}

TLuaCheck TLuaTableCellBase::Reread(lua_State* L, std::string_view Location, int PageCount, int LinesPerPage,
                                    int LineWidth) {
    FName = FOwner->Name() + "." + std::string(Location);
    if (FOwner->Read(L, Location) == TLuaCheck::Failed)
        return Fail(FOwner->GetErrorText());
    // A merge failure names the location too, as the failure of a Read does.
    if (FOwner->Merge(*this, PageCount, LinesPerPage, LineWidth) == TLuaCheck::Failed)
        return Fail(std::string(Location) + "." + FOwner->GetErrorText());
    FErrorText.clear();
    return TLuaCheck::Passed;
}

void TLuaTableCellBase::RestorePosition(bool UseOverride) {
    if (UseOverride) {
        FLine = FLineOverride;
    } else {
        FPos = FSavedPos;
        FLine = FSavedLine;
        FLineOverride = -1;
    }
    if (FLua && FTableRef != LuaNoRef) {
        LuaGetRef(FLua, FTableRef);
        LuaPushNumber(FLua, FPos);
        LuaRawSetField(FLua, -2, "pos");
        LuaPushNumber(FLua, FLine);
        LuaRawSetField(FLua, -2, "line");
        lua_pop(FLua, 1);
    }
    FFirstMerge = false;
}

std::string TLuaTableCellBase::StoredFieldNotTaken(lua_State* L) const {
    if (!FOwner || FFirstMerge)
        return {};
    const std::span<const Field> Taken = FOwner->Fields();
    LuaPushStore(L, -1);
    std::string Stored;
    for (const char* Key : {"pos", "line"}) {
        if (std::any_of(Taken.begin(), Taken.end(), [Key](const Field& F) { return F.Name == Key; }))
            continue;
        lua_pushstring(L, Key);
        const bool Held = lua_rawget(L, -2) != LUA_TNIL;
        lua_pop(L, 1);
        if (Held) {
            Stored = Key;
            break;
        }
    }
    lua_pop(L, 1);
    return Stored;
}

void TLuaTableCellBase::ApplyOffset(bool On) {
    FPos = On ? static_cast<int>(
                    std::clamp<int64_t>(static_cast<int64_t>(FSavedPos) + FOffset, INT_MIN, INT_MAX))
              : FSavedPos;
    if (FLua && FTableRef != LuaNoRef) {
        LuaGetRef(FLua, FTableRef);
        LuaPushNumber(FLua, FPos);
        LuaRawSetField(FLua, -2, "pos");
        lua_pop(FLua, 1);
    }
}

std::string TLuaTableCellBase::AddToDelimiterSet(std::string Set, char Default, int SetIndex) {
    // A line of the grid has no more fields than characters and one: a set
    // never grows beyond them, whatever field number a script names.
    constexpr size_t MaxFields = GridMaxColumns + 1;
    const size_t Field = static_cast<size_t>(std::max(FField, 0));
    if (Set.size() < std::min(Field, MaxFields))
        Set.append(std::min(Field, MaxFields) - Set.size(), Default);
    // The definition's delimiters end its field and the fields before it,
    // the last one its own field.
    std::string Delimit = FDelimit.empty() ? std::string(1, Default) : FDelimit;
    for (size_t I = Field; I > 0 && !Delimit.empty(); --I) {
        if (I <= Set.size())
            Set[I - 1] = Delimit.back();
        Delimit.pop_back();
    }
    FDelimiterSet = SetIndex;
    return Set;
}

TLuaTableBase::Field TLuaTableCellBase::GivenField(std::string_view Name, double Number) {
    Field F;
    F.Name = Name;
    F.Type = '3';
    F.Number = Number;
    F.Set = true;
    return F;
}

TLuaTableBase::Field TLuaTableCellBase::GivenFormat(char Format) {
    Field F;
    F.Name = "fmt";
    F.Type = '8';
    F.Format = Format;
    F.Set = true;
    return F;
}

TLuaTableBase::Field TLuaTableCellBase::GivenText(std::string_view Name, std::string_view Text) {
    Field F;
    F.Name = Name;
    F.Type = '0';
    F.Text = Text;
    F.Set = true;
    return F;
}

std::string TLuaTableCellBase::GetLocationErrorText() const {
    return FErrorText.empty() ? std::string() : FName + "." + FLocation + "." + FErrorText;
}

std::string TLuaTableCellBase::GetOwnerErrorText() const {
    if (FErrorText.empty())
        return {};
    return (FOwner ? FOwner->Name() : FName) + "." + FErrorText;
}

// The readers.

TLuaTableCell::TLuaTableCell() {
    FName = "Cell";
    FKind = KindCell;
    FillFields(FFields, {{"pos", '3', 'Y'},
                         {"len", '3', 'N'},
                         {"line", '3', 'Y'},
                         {"page", '2', 'N'},
                         {"toline", '3', 'N'},
                         {"fmt", '8', 'N'},
                         {"picture", '0', 'N'},
                         {"field", '3', 'N'},
                         {"delimit", 'E', 'N'}});
}

TLuaTableCellConst::TLuaTableCellConst() {
    FName = "Cell.Constant";
    FKind = KindCellConstant;
    FillFields(FFields, {{"jobconstant", '0', 'Y'}, {"picture", '0', 'N'}});
}

TLuaTableColumn::TLuaTableColumn() {
    FName = "Column";
    FKind = KindColumn;
    FillFields(FFields, {{"pos", '3', 'Y'},
                         {"len", '3', 'N'},
                         {"lineofrow", '3', 'N'},
                         {"fmt", '8', 'N'},
                         {"picture", '0', 'N'},
                         {"field", '3', 'N'},
                         {"delimit", 'E', 'N'},
                         {"offset", '1', 'N'},
                         {"trim", '5', 'N'}});
}

TLuaCheck TLuaTableColumn::SetDefault(TLuaTableCellBase& Definition, int PageCount, int LineWidth,
                                      int LinesPerPage) {
    FLocation = "A";
    FColumn = 0;
    FRow = -1;
    const Field Defaults[] = {GivenField("pos", 1), GivenField("len", LineWidth), GivenField("lineofrow", 1),
                              GivenFormat(FormatText)};
    CopyLocation(Definition);
    if (Definition.ApplyFields(Defaults, PageCount, LinesPerPage, LineWidth) == TLuaCheck::Failed)
        return Fail(Definition.GetErrorText());
    return TLuaCheck::Passed;
}

TLuaTableColConst::TLuaTableColConst() {
    FName = "Column.Constant";
    FKind = KindColumnConstant;
    FillFields(FFields, {{"jobconstant", '0', 'Y'}, {"picture", '0', 'N'}});
}

TLuaTableColHead::TLuaTableColHead() {
    FName = "Column.Heading";
    FKind = KindHeading;
    FPending = false;
    FillFields(FFields, {{"pos", '3', 'Y'},
                         {"len", '3', 'N'},
                         {"line", '1', 'N'},
                         {"page", '2', 'N'},
                         {"fmt", '8', 'N'},
                         {"picture", '0', 'N'},
                         {"condition", '6', 'N'},
                         {"field", '3', 'N'},
                         {"delimit", 'E', 'N'},
                         {"trim", '5', 'N'}});
}

TLuaCheck TLuaTableColHead::Merge(TLuaTableCellBase& Definition, int PageCount, int LinesPerPage,
                                  int LineWidth) {
    if (ApplyToDefinition(Definition, PageCount, LinesPerPage, LineWidth) == TLuaCheck::Failed)
        return TLuaCheck::Failed;
    // A heading comes either from a fixed line or from a condition row.
    if (Definition.Line() < 1 && Definition.Condition() < 1)
        return Fail("line - value for line or condition must be entered.");
    if (Definition.Line() >= 1 && Definition.Condition() >= 1)
        return Fail("condition - value must not be specified if a line value is also specified.");
    CopyLocation(Definition);
    return TLuaCheck::Passed;
}

TLuaTableColTotal::TLuaTableColTotal() {
    FName = "Column.Total";
    FKind = KindTotal;
    FPending = false;
    FillFields(FFields, {{"pos", '3', 'Y'},
                         {"len", '3', 'N'},
                         {"condition", '6', 'Y'},
                         {"fmt", '8', 'N'},
                         {"picture", '0', 'N'},
                         {"field", '3', 'N'},
                         {"delimit", 'E', 'N'},
                         {"trim", '5', 'N'}});
}

/*
 * Connects a sheet script's Lua tables to the job and checks every assignment made to them.
 * Register binds each table with shared host functions, so each write reaches SetTableField, and
 * SetField picks its handler by the written table's tag. A cell or column definition is checked by
 * its reader table, stored raw and kept in FCells or FColumns through AddDefinition, which gives
 * its own table a tag so that later edits go through UpdateDefinition. Range, Out and Pictures are
 * checked again as a whole after any change, and a new table is stored under its parent. CallEvent
 * runs the script's event functions with Page, Column.Source, Message and Job, and takes their
 * results back into the range, the conditions or the caller's text and number.
 */
#include "scripting/LuaJobSheet.h"

#include <fmt/format.h>
#include <lua.hpp>

#include "scripting/LuaState.h"
#include "settings/AnsiText.h"

namespace {

// The constructor hands these 26 letters to SetAlphabet.
constexpr const char* ColumnLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// "Cannot assign to 'Table.Key' ...", or to 'Table' without a key.
std::string ReadOnlyText(std::string_view Table, std::string_view Key) {
    // An empty key gives the table name alone; SetGlobal relies on this, so Table "Sheet" with no
    // key gives "Cannot assign to 'Sheet' (a read-only table value)."
    const std::string Name = Key.empty() ? std::string(Table) : std::string(Table) + "." + std::string(Key);
    return "Cannot assign to '" + Name + "' (a read-only table value).";
}

// t[k] = v without methods, for the table, key and value of a settable call.
void StoreAssigned(lua_State* L) {
    // Index 1 is the table, 2 the key and 3 the value of a settable call. The key and value are
    // copied to the top for the raw store, so the originals stay at 2 and 3 for the checks that
    // follow.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    LuaRawSet(L, 1);
}

} // namespace

TLuaJobSheet::TLuaJobSheet() {
    // FValues holds one TColumnValue per column slot, indexed like FColumns; ClearDefinitions
    // resets it to the same size.
    TLuaTableBase::SetAlphabet(ColumnLetters);
    FValues.resize(MaxColumns + 1);
}

// The state is closed before the job is freed: nothing here calls Lua.
TLuaJobSheet::~TLuaJobSheet() = default;

// The job that Of finds for L is taken to be a sheet job; the static cast does not check this.
TLuaJobSheet& TLuaJobSheet::SheetOf(lua_State* L) { return static_cast<TLuaJobSheet&>(Of(L)); }

void TLuaJobSheet::Register(lua_State* L) {
    // The base registration runs before RegisterTables, which copies FJobRef and FMessageRef into
    // the Sheet table.
    TLuaJobBase::Register(L);
    // One host function serves as both Sheet.Write and the global WriteSheet, so both share the
    // single-call guard in WriteSheetFunction.
    const lua_CFunction Write = LuaHost<WriteSheetFunction>;
    RegisterTables(L, Write);
    lua_pushcfunction(L, Write);
    LuaSetGlobalRaw(L, "WriteSheet");
    BuildJobTable(L);
}

void TLuaJobSheet::RegisterTables(lua_State* L, lua_CFunction Write) {
    // CallEvent and ClearDefinitions later use this state through FLua.
    FLua = L;
    lua_pushcfunction(L, LuaHost<OpenTextFile>);
    LuaSetGlobalRaw(L, "OpenTextFile");
    const lua_CFunction Set = LuaHost<SetTableField>;
    const lua_CFunction Get = LuaHost<GetTableField>;
    const lua_CFunction Global = LuaHost<SetGlobal>;
    // Each parent table is bound before its children, because a child takes its parent's TableRef.
    // Cell, Column, Event and Sheet take SetGlobal and no parent. Only Range, conditions, Out and
    // Pictures get a gettable method, and these four tags are the only ones GetTableField serves.
    FCellReader.Bind(L, "Cell", Set, nullptr, Global, nullptr, LuaNoRef);
    FCellConstReader.Bind(L, "Constant", Set, nullptr, nullptr, nullptr, FCellReader.TableRef());
    FColumnReader.Bind(L, "Column", Set, nullptr, Global, nullptr, LuaNoRef);
    FColConstReader.Bind(L, "Constant", Set, nullptr, nullptr, nullptr, FColumnReader.TableRef());
    FRange.Bind(L, "Range", Set, Get, nullptr, nullptr, FColumnReader.TableRef());
    FCondit.Bind(L, "conditions", Set, Get, nullptr, nullptr, FRange.TableRef());
    // Range receives the reference of its conditions table only now, because that table exists
    // only after the Bind above.
    FRange.FSetConditionsRef(FCondit.TableRef());
    FTotalReader.Bind(L, "Total", Set, nullptr, nullptr, nullptr, FColumnReader.TableRef());
    FHeadingReader.Bind(L, "Heading", Set, nullptr, nullptr, nullptr, FColumnReader.TableRef());
    FEvents.Bind(L, "Event", Set, nullptr, Global, nullptr, LuaNoRef);
    FSheet.Bind(L, "Sheet", Set, nullptr, Global, nullptr, LuaNoRef);
    FOut.Bind(L, "Out", Set, Get, nullptr, nullptr, FSheet.TableRef());
    FPictures.Bind(L, "Pictures", Set, Get, nullptr, nullptr, FSheet.TableRef());

    LuaGetRef(L, FSheet.TableRef());
    // Sheet is an absolute index, so the raw stores below still find the table as values are
    // pushed above it.
    const int Sheet = lua_gettop(L);
    LuaGetRef(L, FJobRef);
    LuaRawSetField(L, Sheet, "Job");
    LuaGetRef(L, FMessageRef);
    LuaRawSetField(L, Sheet, "Message");
    LuaGetRef(L, FJobText ? FJobText->PageRef() : LuaNoRef);
    LuaRawSetField(L, Sheet, "Page");
    lua_pushcfunction(L, Write);
    LuaRawSetField(L, Sheet, "Write");
    // Drops the Sheet table and everything above it, which restores the stack height from before
    // the table was pushed.
    lua_settop(L, Sheet - 1);
}

// RaiseError leaves through a Lua error, so this function never returns a value.
int TLuaJobSheet::SetGlobal(lua_State* L) { RaiseError(L, ReadOnlyText(LuaValueText(L, 1), {})); }

int TLuaJobSheet::SetTableField(lua_State* L) {
    TLuaJobSheet& Job = SheetOf(L);
    // Pads the stack to three slots with nil, so StoreAssigned and the Assign calls can read index
    // 3 even when fewer values came in.
    lua_settop(L, 3);
    const std::string Key = LuaValueText(L, 2);
    // SetField returns an empty string to accept the assignment; any other text stops the script.
    const std::string Failure = Job.SetField(L, LuaTag(L, 1), Key);
    if (!Failure.empty())
        RaiseError(L, Failure);
    return 0;
}

int TLuaJobSheet::GetTableField(lua_State* L) {
    TLuaJobSheet& Job = SheetOf(L);
    lua_settop(L, 2);
    const int Tag = LuaTag(L, 1);
    const std::string Key = LuaValueText(L, 2);
    if (Tag == Job.FRange.Tag())
        Job.FRange.GetField(L, Key);
    else if (Tag == Job.FCondit.Tag())
        Job.FCondit.GetSlot(L, Key);
    else if (Tag == Job.FOut.Tag())
        Job.FOut.GetField(L, Key);
    else if (Tag == Job.FPictures.Tag())
        Job.FPictures.GetField(L, Key);
    else
        lua_pushnil(L);
    // A tag without a gettable handler yields nil, so the call always returns exactly one result.
    return 1;
}

std::string TLuaJobSheet::SetField(lua_State* L, int Tag, const std::string& Key) {
    // Reserved names are compared in lower case, but the refusal texts quote Key as written, for
    // example "Cannot assign to 'Cell.constant' (a read-only table value)."
    const std::string Lower = KvLower(Key);
    if (Tag == FCondit.Tag())
        return FCondit.SetSlot(L);
    if (Tag == FCellReader.Tag())
        return Lower == "constant" ? ReadOnlyText("Cell", Key) : DefineCell(L, FCellReader, Key);
    if (Tag == FCellConstReader.Tag())
        return DefineCell(L, FCellConstReader, Key);
    if (Tag == FColumnReader.Tag()) {
        if (Lower == "constant" || Lower == "total" || Lower == "heading")
            return ReadOnlyText("Column", Key);
        // Both names go to the same range check, with the new table taken from index 3;
        // AssignRange stores it under Range and under Source.
        if (Lower == "range" || Lower == "source")
            return AssignRange(L, 3);
        return DefineColumn(L, FColumnReader, Key);
    }
    if (Tag == FColConstReader.Tag())
        return DefineColumn(L, FColConstReader, Key);
    if (Tag == FHeadingReader.Tag())
        return DefineColumn(L, FHeadingReader, Key);
    if (Tag == FTotalReader.Tag())
        return DefineColumn(L, FTotalReader, Key);
    if (Tag == FRange.Tag()) {
        // The conditions table stays the one the job reads its slots from.
        if (Key == "conditions")
            return ReadOnlyText("Column.Source", Key);
        StoreAssigned(L);
        // The field is stored first, then the whole range table is checked again; Table 0 means no
        // new table replaces it.
        return AssignRange(L, 0);
    }
    // The whole Event table is read again on each of its fields, with the table pushed as the
    // argument for ReadEvents and popped afterwards.
    if (Tag == FEvents.Tag()) {
        StoreAssigned(L);
        lua_pushvalue(L, 1);
        const bool Failed = FEvents.ReadEvents(L) == TLuaCheck::Failed;
        lua_pop(L, 1);
        // Reading the table again took new references of every function.
        if (FInLoop)
            FindWriteFunctions();
        return Failed ? FEvents.GetFullErrorText() : std::string();
    }
    if (Tag == FSheet.Tag()) {
        if (Lower == "out")
            return AssignOut(L, 3);
        if (Lower == "pictures")
            return AssignPictures(L, 3);
        // Every other Sheet key is refused, Job, Message, Page and Write included.
        return ReadOnlyText("Sheet", Key);
    }
    // The remaining tags are Out, Pictures or a definition's own table. Each is stored first, then
    // checked again as a whole.
    StoreAssigned(L);
    if (Tag == FOut.Tag())
        return AssignOut(L, 0);
    if (Tag == FPictures.Tag())
        return AssignPictures(L, 0);
    return UpdateDefinition(L, Tag, Key);
}

std::string TLuaJobSheet::DefineCell(lua_State* L, TLuaTableCellBase& Reader, const std::string& Key) {
    // Refused without storing anything, for example "Cannot assign to 'Column.B' while
    // Sheet.Write() runs."
    if (FInLoop)
        return fmt::format(TextDefinedWhileWriting, Reader.Name() + "." + Key);
    if (Reader.Read(L, Key) == TLuaCheck::Failed)
        return Reader.GetFullErrorText();
    // The value is stored raw only after Read accepted it, so a rejected definition never shows up
    // in the table.
    StoreAssigned(L);
    return AddCell(L, Reader);
}

std::string TLuaJobSheet::DefineColumn(lua_State* L, TLuaTableCellBase& Reader, const std::string& Key) {
    if (FInLoop)
        return fmt::format(TextDefinedWhileWriting, Reader.Name() + "." + Key);
    if (Reader.Read(L, Key) == TLuaCheck::Failed)
        return Reader.GetFullErrorText();
    StoreAssigned(L);
    return AddColumn(L, Reader);
}

std::string TLuaJobSheet::AddCell(lua_State* L, TLuaTableCellBase& Reader) {
    return AddDefinition(L, Reader, FCells, MaxCells, TextMaxCells);
}

std::string TLuaJobSheet::AddColumn(lua_State* L, TLuaTableCellBase& Reader) {
    return AddDefinition(L, Reader, FColumns, MaxColumns, TextMaxColumns);
}

std::string TLuaJobSheet::AddDefinition(lua_State* L, TLuaTableCellBase& Reader, TDefinitions& Slots,
                                        int Limit, const char* LimitText) {
    // The limit is tested before the search for an existing slot, so with Limit entries held a
    // redefinition is refused as well.
    if (static_cast<int>(Slots.size()) >= Limit)
        return LimitText;
    // A location defined again keeps the slot of its first definition.
    const bool Cells = &Slots == &FCells;
    size_t At = Slots.size();
    for (size_t I = 0; I < Slots.size(); ++I) {
        const TLuaTableCellBase& Held = *Slots[I];
        const bool Same = Cells ? Held.Row() == Reader.Row() && Held.Column() == Reader.Column()
                                : Held.Kind() == Reader.Kind() && Held.Column() == Reader.Column();
        if (Same) {
            // The replaced definition's table reference is released before its slot is reused.
            LuaUnref(L, Held.TableRef());
            At = I;
            break;
        }
    }
    auto Made = std::make_unique<TLuaTableCellBase>(&Reader);
    TLuaTableCellBase& Definition = *Made;
    if (At == Slots.size())
        Slots.push_back(std::move(Made));
    else
        Slots[At] = std::move(Made);
    // The definition's own table is bound under its location, with SetTableField as its setter,
    // below the reader's table. Later writes to its fields therefore reach UpdateDefinition
    // through its tag.
    Definition.Bind(L, Reader.Location(), LuaHost<SetTableField>, nullptr, nullptr, nullptr,
                    Reader.TableRef());
    // TextSize is all zeros while no job text is open.
    const TTextSize Size = TextSize();
    if (Reader.Merge(Definition, Size.Pages, Size.LinesPerPage, Size.LineWidth) == TLuaCheck::Failed)
        return Reader.GetLocationErrorText();
    return {};
}

std::string TLuaJobSheet::UpdateDefinition(lua_State* L, int Tag, const std::string& Key) {
    // The first definition whose tag matches handles the write, cells before columns; when none
    // matches, the assignment is accepted unchecked.
    for (TDefinitions* Slots : {&FCells, &FColumns})
        for (const auto& Definition : *Slots) {
            if (Definition->Tag() != Tag)
                continue;
            const std::string Location = Definition->Location();
            const TTextSize Size = TextSize();
            // The definition's table is pushed as the argument for both checks, and each path pops
            // it before returning.
            lua_pushvalue(L, 1);
            // The table would fail its reading again on a field the script
            // did not assign: the refusal names the one it did, and why.
            if (const std::string Stored = Definition->StoredFieldNotTaken(L);
                !Stored.empty() && Stored != Key) {
                lua_pop(L, 1);
                const std::string& Table = Definition->Owner()->Name();
                // For example: "Cannot assign to 'Column.B.pos': Sheet.Write() stored the field
                // line in this table, which Column does not take."
                return fmt::format(TextStoredFieldRefused, Table + "." + Location + "." + Key, Stored, Table);
            }
            const bool Failed = Definition->Reread(L, Location, Size.Pages, Size.LinesPerPage,
                                                   Size.LineWidth) == TLuaCheck::Failed;
            lua_pop(L, 1);
            return Failed ? Definition->GetOwnerErrorText() : std::string();
        }
    return {};
}

void TLuaJobSheet::StoreTable(lua_State* L, int ParentRef, int Table, const char* Key) {
    // Table must be an absolute index, because pushing the parent shifts every relative one.
    LuaGetRef(L, ParentRef);
    lua_pushvalue(L, Table);
    LuaRawSetField(L, -2, Key);
    lua_pop(L, 1);
}

std::string TLuaJobSheet::AssignRange(lua_State* L, int Table) {
    // Table 0 asks for the current range to be checked again, and only a table value counts as a
    // replacement.
    const bool Replaced = Table != 0 && lua_istable(L, Table);
    const bool Failed = FRange.Assign(L, Table) == TLuaCheck::Failed;
    // The new table is stored under Column.Range and Column.Source whether or not Assign passed.
    if (Replaced) {
        StoreTable(L, FColumnReader.TableRef(), Table, "Range");
        StoreTable(L, FColumnReader.TableRef(), Table, "Source");
    }
    if (Failed)
        return FRange.NamedErrorText();
    const TTextSize Size = TextSize();
    // Apply checks the range against the size of the open text.
    if (FRange.Apply(Size.Pages, Size.LinesPerPage) == TLuaCheck::Failed)
        return FRange.GetFullErrorText();
    return {};
}

std::string TLuaJobSheet::AssignOut(lua_State* L, int Table) {
    const bool Replaced = Table != 0 && lua_istable(L, Table);
    const bool Failed = FOut.Assign(L, Table) == TLuaCheck::Failed;
    if (Replaced)
        StoreTable(L, FSheet.TableRef(), Table, "Out");
    if (Failed)
        return FOut.GetErrorText();
    // Unlike AssignRange, this Apply takes no text size.
    return FOut.Apply() == TLuaCheck::Failed ? FOut.GetFullErrorText() : std::string();
}

std::string TLuaJobSheet::AssignPictures(lua_State* L, int Table) {
    const bool Replaced = Table != 0 && lua_istable(L, Table);
    const bool Failed = FPictures.Assign(L, Table) == TLuaCheck::Failed;
    if (Replaced)
        StoreTable(L, FSheet.TableRef(), Table, "Pictures");
    if (Failed)
        return FPictures.GetErrorText();
    return FPictures.Apply() == TLuaCheck::Failed ? FPictures.GetFullErrorText() : std::string();
}

int TLuaJobSheet::OpenTextFile(lua_State* L) {
    TLuaJobSheet& Job = SheetOf(L);
    // The optional first argument is a new range table. Without one, the current range is checked
    // again.
    const int Table = lua_gettop(L) >= 1 ? 1 : 0;
    const bool Replaced = Table != 0 && lua_istable(L, Table);
    std::string Failure;
    if (Job.FRange.Assign(L, Table) == TLuaCheck::Failed) {
        Failure = Job.FRange.GetErrorText();
    } else {
        const TTextSize Size = Job.TextSize();
        if (Job.FRange.Apply(Size.Pages, Size.LinesPerPage) == TLuaCheck::Failed)
            Failure = Job.FRange.GetErrorText();
    }
    if (Replaced) {
        Job.StoreTable(L, Job.FColumnReader.TableRef(), Table, "Range");
        Job.StoreTable(L, Job.FColumnReader.TableRef(), Table, "Source");
    }
    if (!Failure.empty())
        RaiseError(L, TextWriteFailed + Failure);
    return 0;
}

int TLuaJobSheet::WriteSheetFunction(lua_State* L) {
    TLuaJobSheet& Job = SheetOf(L);
    // The flag is set before WriteSheet runs and never cleared. A call from an event function
    // during the write, or any later call, is therefore refused, even after a failed write.
    if (Job.FWriteCalled)
        RaiseError(L, TextWriteTwice);
    Job.FWriteCalled = true;
    const std::string Failure = Job.WriteSheet(L);
    if (!Failure.empty())
        RaiseError(L, Failure);
    // Reached only on success, because RaiseError does not return.
    Job.FreeJobText();
    return 0;
}

std::string TLuaJobSheet::TakeWriteArguments(lua_State* L) {
    // Only the last argument counts; earlier arguments are ignored.
    const int Last = lua_gettop(L);
    if (Last == 0)
        return {};
    const int Type = lua_type(L, Last);
    if (Type == LUA_TSTRING || Type == LUA_TNUMBER)
        return FOut.SetStartLocation(LuaValueText(L, Last)) == TLuaCheck::Failed ? TextInvalidStart
                                                                                 : std::string();
    // Any other type, table or not, goes to AssignOut. On failure the text built here comes from
    // FOut.GetErrorText rather than from AssignOut's own result.
    if (AssignOut(L, Last).empty())
        return {};
    return TextWriteFailed + FOut.GetErrorText();
}

char TLuaJobSheet::CallWriteEvent(const TLuaTableCellBase& Definition, int Line, std::string& Text,
                                  double& Number) {
    // The type starts as the definition's format and changes only when the OnWrite function
    // returns a string.
    char Type = Definition.Fmt();
    // While FillColumn is filling rows the function has already run once, so here the format is
    // returned unchanged.
    if (Definition.WriteFunction() != LuaNoRef && !FFilling)
        CallEvent(Text, Number, Definition.WriteFunction(), Line, Type);
    return Type;
}

TLuaJobSheet::TTextSize TLuaJobSheet::TextSize() const {
    // Without a job text every size is 0.
    if (!FJobText)
        return {};
    return {FJobText->LastPage(), FJobText->PageLines(), FJobText->LineColumns()};
}

void TLuaJobSheet::SetPageFields(lua_State* L, const std::string& Text, int Line) {
    if (!FJobText || FJobText->PageRef() == LuaNoRef)
        return;
    LuaGetRef(L, FJobText->PageRef());
    const int Page = lua_gettop(L);
    LuaPushText(L, Text);
    LuaRawSetField(L, Page, "celltext");
    // The line as the script sees it in Page.texts, edits included; the
    // grid's line when the page table is off.
    if (FJobText->PageTableEnabled()) {
        // The stack goes from [Page, texts] to [Page, texts, store], then [Page, texts, store,
        // line], then [Page, line, store] after the replace, and [Page, line] after the pop.
        lua_pushstring(L, "texts");
        lua_rawget(L, Page);
        LuaPushStore(L, -1);
        lua_rawgeti(L, -1, Line);
        lua_replace(L, -3);
        lua_pop(L, 1);
    } else if (Line >= 1 && Line <= static_cast<int>(FJobText->GridLines().size())) {
        // Line counts from 1, and a line outside the grid gives nil.
        LuaPushText(L, FJobText->GridLines()[static_cast<size_t>(Line - 1)]);
    } else {
        lua_pushnil(L);
    }
    LuaRawSetField(L, Page, "text");
    lua_pushinteger(L, Line);
    LuaRawSetField(L, Page, "lineno");
    // Removes the Page table as well, which restores the caller's stack.
    lua_settop(L, Page - 1);
}

int TLuaJobSheet::CallEvent(std::string& Text, double& Number, int Function, int Line, char& Type) {
    if (Function == LuaNoRef)
        return 0;
    lua_State* L = FLua;
    try {
        const int Base = lua_gettop(L);
        luaL_checkstack(L, 16, "sheet event");
        SetPageFields(L, Text, Line);
        const bool OpenPage = Function == FEvents.OnOpenPage();
        const bool OpenRow = Function == FEvents.OnOpenRow();
        // Results are checked in order: OnOpenText gets 0, OnOpenPage 2, OnOpenRow 11 and any
        // other function 1. A function used for several events takes the first count that matches.
        const int Results = Function == FEvents.OnOpenText() ? 0 : OpenPage ? 2 : OpenRow ? 11 : 1;
        LuaGetRef(L, Function);
        // The four arguments are Page, Column.Source, Message and Job.
        LuaGetRef(L, FJobText ? FJobText->PageRef() : LuaNoRef);
        LuaGetRef(L, FRange.TableRef());
        LuaGetRef(L, FMessageRef);
        LuaGetRef(L, FJobRef);
        // A script error leaves through here and ends the script.
        lua_call(L, 4, Results);
        if (OpenPage) {
            // Results start at Base + 1, just above the caller's stack.
            FRange.TakePageResults(L, Base);
        } else if (OpenRow) {
            FRange.TakeRowResults(L, Base);
            FCondit.TakeResults(L, Base);
        } else if (Results == 1) {
            // A string becomes Text and makes the type text. A number sets Number, and for a text
            // type also Text. Any other result leaves both as they were.
            const int Value = lua_type(L, Base + 1);
            if (Value == LUA_TSTRING) {
                Text = LuaValueText(L, Base + 1);
                Type = FormatText;
            } else if (Value == LUA_TNUMBER) {
                Number = lua_tonumber(L, Base + 1);
                if (Type == FormatText)
                    Text = LuaNumberText(Number);
            }
        }
        // Drops the results so that the caller finds its stack unchanged.
        lua_settop(L, Base);
    } catch (const std::exception&) {
        // An earlier error code is kept, and the generic text is set only when none exists.
        if (FErrorCode == 0)
            FErrorText = TextUnknownSheetError;
    }
    return 0;
}

void TLuaJobSheet::ClearDefinitions() {
    for (TDefinitions* Slots : {&FCells, &FColumns}) {
        // References are released only when tables were bound to a state, but both lists are
        // emptied either way.
        if (FLua)
            for (const auto& Definition : *Slots)
                LuaUnref(FLua, Definition->TableRef());
        Slots->clear();
    }
    FValues.assign(MaxColumns + 1, TColumnValue());
}

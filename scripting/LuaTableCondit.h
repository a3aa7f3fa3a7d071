#pragma once
// TLuaTableCondit: Column.Source.conditions of sheet scripts, nine numbered
// slots that carry the conditions a row switches on.
//
// A slot holds a condition number (1 or more; 0 = empty). The script fills
// slots by assigning them (Column.Source.conditions[2] = 7) or through the
// results of its OnOpenRow function; a heading or total whose condition is
// in a slot is taken from the current line. Reading slot 1 .. 9 gives its
// number (0 when empty), any other key nil. Owned by the sheet job, which
// raises the texts of SetSlot as script errors; one thread.

#include <array>
#include <string>
#include <string_view>

#include "scripting/LuaTableBase.h"

class TLuaTableCondit : public TLuaTableBase {
public:
    static constexpr int SlotCount = 9;

    TLuaTableCondit();

    void Clear();
    // Takes condition numbers from the values above stack index Base, the
    // lowest for slot 1: a number sets its slot (values after the ninth are
    // dropped, others leave their slot alone). Every value is removed.
    void TakeResults(lua_State* L, int Base);
    bool IsActive(int Condition) const;
    // The settable method's work: table, key and value on the stack
    // (emptied). The error text, "" when the assignment is valid.
    std::string SetSlot(lua_State* L);
    // The gettable method's work: pushes the answer for Key.
    void GetSlot(lua_State* L, std::string_view Key) const;

    int Slot(int Index) const { return FSlots[static_cast<size_t>(Index - 1)]; }

private:
    std::array<int, SlotCount> FSlots{};
};

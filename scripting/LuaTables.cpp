#include "scripting/LuaTables.h"

#include <climits>
#include <ctime>

#include <lua.hpp>

#include "scripting/LuaState.h"

namespace {

// Steps between two looks at the script's bounds.
constexpr unsigned CheckEvery = 1024;

// Below this size a part is split at its middle; above it at a point drawn
// at random once a split went badly (the interpreter's rule).
constexpr unsigned RandomLimit = 100;

using TIndex = unsigned int;

constexpr int TabRead = 1;
constexpr int TabWrite = 2;
constexpr int TabLength = 4;

// A table, or a value whose metatable gives what the call needs.
void CheckTable(lua_State* L, int Arg, int What) {
    if (lua_type(L, Arg) == LUA_TTABLE)
        return;
    int Count = 1;
    if (lua_getmetatable(L, Arg)) {
        const auto Has = [&](const char* Event) {
            lua_pushstring(L, Event);
            return lua_rawget(L, -++Count) != LUA_TNIL;
        };
        if ((!(What & TabRead) || Has("__index")) && (!(What & TabWrite) || Has("__newindex")) &&
            (!(What & TabLength) || Has("__len"))) {
            lua_pop(L, Count);
            return;
        }
        lua_pop(L, Count);
    }
    luaL_checktype(L, Arg, LUA_TTABLE);
}

class TSorter {
public:
    explicit TSorter(lua_State* L) : FL(L), FOrder(!lua_isnil(L, 2)) {}

    void Sort(TIndex Lo, TIndex Up, unsigned Random) {
        while (Lo < Up) {
            lua_geti(FL, 1, Lo);
            lua_geti(FL, 1, Up);
            if (Less(-1, -2))
                Set2(Lo, Up);
            else
                lua_pop(FL, 2);
            if (Up - Lo == 1)
                break;
            TIndex P = Up - Lo < RandomLimit || Random == 0 ? (Lo + Up) / 2 : ChoosePivot(Lo, Up, Random);
            lua_geti(FL, 1, P);
            lua_geti(FL, 1, Lo);
            if (Less(-2, -1)) {
                Set2(P, Lo);
            } else {
                lua_pop(FL, 1);
                lua_geti(FL, 1, Up);
                if (Less(-1, -2))
                    Set2(P, Up);
                else
                    lua_pop(FL, 2);
            }
            if (Up - Lo == 2)
                break;
            lua_geti(FL, 1, P);
            lua_pushvalue(FL, -1);
            lua_geti(FL, 1, Up - 1);
            Set2(P, Up - 1);
            P = Partition(Lo, Up);
            TIndex Smaller = 0;
            if (P - Lo < Up - P) {
                Sort(Lo, P - 1, Random);
                Smaller = P - Lo;
                Lo = P + 1;
            } else {
                Sort(P + 1, Up, Random);
                Smaller = Up - P;
                Up = P - 1;
            }
            if ((Up - Lo) / 128 > Smaller)
                Random = static_cast<unsigned>(std::clock()) + static_cast<unsigned>(std::time(nullptr));
        }
    }

private:
    bool Less(int A, int B) {
        if (++FSteps % CheckEvery == 0)
            LuaCheckBounds(FL);
        if (!FOrder)
            return lua_compare(FL, A, B, LUA_OPLT);
        lua_pushvalue(FL, 2);
        lua_pushvalue(FL, A - 1);
        lua_pushvalue(FL, B - 2);
        lua_call(FL, 2, 1);
        const bool Result = lua_toboolean(FL, -1);
        lua_pop(FL, 1);
        return Result;
    }

    void Set2(TIndex I, TIndex J) {
        lua_seti(FL, 1, I);
        lua_seti(FL, 1, J);
    }

    static TIndex ChoosePivot(TIndex Lo, TIndex Up, unsigned Random) {
        const TIndex Quarter = (Up - Lo) / 4;
        return Random % (Quarter * 2) + (Lo + Quarter);
    }

    TIndex Partition(TIndex Lo, TIndex Up) {
        TIndex I = Lo;
        TIndex J = Up - 1;
        for (;;) {
            while (lua_geti(FL, 1, ++I), Less(-1, -2)) {
                if (I == Up - 1)
                    luaL_error(FL, "invalid order function for sorting");
                lua_pop(FL, 1);
            }
            while (lua_geti(FL, 1, --J), Less(-3, -1)) {
                if (J < I)
                    luaL_error(FL, "invalid order function for sorting");
                lua_pop(FL, 1);
            }
            if (J < I) {
                lua_pop(FL, 1);
                Set2(Up - 1, I);
                return I;
            }
            Set2(I, J);
        }
    }

    lua_State* FL;
    bool FOrder;
    unsigned FSteps = 0;
};

// table.sort(list [, comp]).
int Sort(lua_State* L) {
    CheckTable(L, 1, TabRead | TabWrite | TabLength);
    const lua_Integer Count = luaL_len(L, 1);
    if (Count > 1) {
        luaL_argcheck(L, Count < INT_MAX, 1, "array too big");
        if (!lua_isnoneornil(L, 2))
            luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_settop(L, 2);
        TSorter(L).Sort(1, static_cast<TIndex>(Count), 0);
    }
    return 0;
}

// table.move(a1, f, e, t [, a2]).
int Move(lua_State* L) {
    const lua_Integer F = luaL_checkinteger(L, 2);
    const lua_Integer E = luaL_checkinteger(L, 3);
    const lua_Integer T = luaL_checkinteger(L, 4);
    const int Target = !lua_isnoneornil(L, 5) ? 5 : 1;
    CheckTable(L, 1, TabRead);
    CheckTable(L, Target, TabWrite);
    if (E >= F) {
        luaL_argcheck(L, F > 0 || E < LUA_MAXINTEGER + F, 3, "too many elements to move");
        const lua_Integer N = E - F + 1;
        luaL_argcheck(L, T <= LUA_MAXINTEGER - N + 1, 4, "destination wrap around");
        const bool Forward = T > E || T <= F || (Target != 1 && !lua_compare(L, 1, Target, LUA_OPEQ));
        for (lua_Integer Step = 0; Step < N; ++Step) {
            if ((Step + 1) % CheckEvery == 0)
                LuaCheckBounds(L);
            const lua_Integer I = Forward ? Step : N - 1 - Step;
            lua_geti(L, 1, F + I);
            lua_seti(L, Target, T + I);
        }
    }
    lua_pushvalue(L, Target);
    return 1;
}

// string.rep(s, n [, sep]): nothing repeated is nothing, however often.
int Repeat(lua_State* L) {
    size_t Length = 0;
    size_t SeparatorLength = 0;
    luaL_checklstring(L, 1, &Length);
    luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &SeparatorLength);
    if (Length + SeparatorLength == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

} // namespace

void LuaBoundTables(lua_State* L) {
    lua_getglobal(L, LUA_TABLIBNAME);
    lua_pushcfunction(L, LuaHost<Sort>);
    lua_setfield(L, -2, "sort");
    lua_pushcfunction(L, LuaHost<Move>);
    lua_setfield(L, -2, "move");
    lua_pop(L, 1);
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, LuaHost<Repeat>, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
}

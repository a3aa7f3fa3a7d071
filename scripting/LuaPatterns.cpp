#include "scripting/LuaPatterns.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <lua.hpp>

#include "scripting/LuaState.h"

namespace {

constexpr int MaxCaptures = 32;
// Levels of nested matching one pattern may take.
constexpr int MaxDepth = 200;
constexpr ptrdiff_t CapUnfinished = -1;
constexpr ptrdiff_t CapPosition = -2;
// A pattern without these is found as plain text.
constexpr std::string_view Specials = "^$*+?.([%-";
// Steps of the matcher between two looks at the bounds: a look costs about
// as much as a few dozen steps.
constexpr unsigned CheckInterval = 4096;

int Uchar(char C) { return static_cast<unsigned char>(C); }

// One match of a pattern against a subject: the subject's ends, the
// pattern's end, and the captures found so far.
struct TMatch {
    lua_State* L;
    const char* Begin;
    const char* End;
    const char* PatEnd;
    int Depth = MaxDepth;
    int Level = 0;
    unsigned Steps = 0;
    struct {
        const char* Init;
        ptrdiff_t Len;
    } Capture[MaxCaptures];

    TMatch(lua_State* State, const char* S, size_t Ls, const char* P, size_t Lp)
        : L(State), Begin(S), End(S + Ls), PatEnd(P + Lp) {}

    // Before each try at a new place of the subject.
    void Prepare() {
        Level = 0;
        Depth = MaxDepth;
    }
    // A script past its time, or asked to stop, ends here with the bound's error.
    void Step() {
        if (++Steps % CheckInterval == 0)
            LuaCheckBounds(L);
    }
};

const char* Match(TMatch& M, const char* S, const char* P);

bool MatchClass(int C, int Class) {
    bool Result = false;
    switch (std::tolower(Class)) {
    case 'a': Result = std::isalpha(C); break;
    case 'c': Result = std::iscntrl(C); break;
    case 'd': Result = std::isdigit(C); break;
    case 'g': Result = std::isgraph(C); break;
    case 'l': Result = std::islower(C); break;
    case 'p': Result = std::ispunct(C); break;
    case 's': Result = std::isspace(C); break;
    case 'u': Result = std::isupper(C); break;
    case 'w': Result = std::isalnum(C); break;
    case 'x': Result = std::isxdigit(C); break;
    // The NUL byte, the class that Lua 5.1 had for it.
    case 'z': Result = C == 0; break;
    default: return Class == C;
    }
    return std::isupper(Class) ? !Result : Result;
}

// The end of the single character class that starts at P. The pattern
// text is a Lua string, so reading its end gives its closing NUL.
const char* ClassEnd(const TMatch& M, const char* P) {
    const char C = *P++;
    if (C == '%') {
        if (P == M.PatEnd)
            luaL_error(M.L, "malformed pattern (ends with '%%')");
        return P + 1;
    }
    if (C != '[')
        return P;
    if (*P == '^')
        ++P;
    // The first character of a set is taken as it is, so "[]]" holds "]".
    do {
        if (P == M.PatEnd)
            luaL_error(M.L, "malformed pattern (missing ']')");
        if (*(P++) == '%' && P < M.PatEnd)
            ++P;
    } while (*P != ']');
    return P + 1;
}

// C against the set from P (its '[') to Ec (its ']').
bool MatchBracketClass(int C, const char* P, const char* Ec) {
    bool Inside = true;
    if (P[1] == '^') {
        Inside = false;
        ++P;
    }
    while (++P < Ec) {
        if (*P == '%') {
            ++P;
            if (MatchClass(C, Uchar(*P)))
                return Inside;
        } else if (P[1] == '-' && P + 2 < Ec) {
            P += 2;
            if (Uchar(P[-2]) <= C && C <= Uchar(*P))
                return Inside;
        } else if (Uchar(*P) == C) {
            return Inside;
        }
    }
    return !Inside;
}

bool SingleMatch(const TMatch& M, const char* S, const char* P, const char* Ep) {
    if (S >= M.End)
        return false;
    const int C = Uchar(*S);
    switch (*P) {
    case '.': return true;
    case '%': return MatchClass(C, Uchar(P[1]));
    case '[': return MatchBracketClass(C, P, Ep - 1);
    default: return Uchar(*P) == C;
    }
}

const char* MatchBalance(const TMatch& M, const char* S, const char* P) {
    if (P >= M.PatEnd - 1)
        luaL_error(M.L, "malformed pattern (missing arguments to '%%b')");
    if (S >= M.End || *S != *P)
        return nullptr;
    const char Open = P[0];
    const char Close = P[1];
    int Nesting = 1;
    while (++S < M.End) {
        if (*S == Close) {
            if (--Nesting == 0)
                return S + 1;
        } else if (*S == Open) {
            ++Nesting;
        }
    }
    return nullptr;
}

// The longest run of the class that lets the rest of the pattern match.
const char* MaxExpand(TMatch& M, const char* S, const char* P, const char* Ep) {
    ptrdiff_t Count = 0;
    while (SingleMatch(M, S + Count, P, Ep))
        ++Count;
    for (; Count >= 0; --Count)
        if (const char* Result = Match(M, S + Count, Ep + 1))
            return Result;
    return nullptr;
}

// The shortest run of the class that lets the rest of the pattern match.
const char* MinExpand(TMatch& M, const char* S, const char* P, const char* Ep) {
    for (;;) {
        if (const char* Result = Match(M, S, Ep + 1))
            return Result;
        if (!SingleMatch(M, S, P, Ep))
            return nullptr;
        ++S;
    }
}

const char* StartCapture(TMatch& M, const char* S, const char* P, ptrdiff_t What) {
    if (M.Level >= MaxCaptures)
        luaL_error(M.L, "too many captures");
    M.Capture[M.Level].Init = S;
    M.Capture[M.Level].Len = What;
    ++M.Level;
    const char* Result = Match(M, S, P);
    if (!Result)
        --M.Level;
    return Result;
}

int CaptureToClose(const TMatch& M) {
    for (int Level = M.Level - 1; Level >= 0; --Level)
        if (M.Capture[Level].Len == CapUnfinished)
            return Level;
    return luaL_error(M.L, "invalid pattern capture");
}

const char* EndCapture(TMatch& M, const char* S, const char* P) {
    const int Level = CaptureToClose(M);
    M.Capture[Level].Len = S - M.Capture[Level].Init;
    const char* Result = Match(M, S, P);
    if (!Result)
        M.Capture[Level].Len = CapUnfinished;
    return Result;
}

int CheckCapture(const TMatch& M, int Digit) {
    const int Level = Digit - '1';
    if (Level < 0 || Level >= M.Level || M.Capture[Level].Len == CapUnfinished)
        return luaL_error(M.L, "invalid capture index %%%d", Level + 1);
    return Level;
}

// %1 .. %9: the text of an earlier capture again.
const char* MatchCapture(const TMatch& M, const char* S, int Digit) {
    const int Level = CheckCapture(M, Digit);
    const auto Length = static_cast<size_t>(M.Capture[Level].Len);
    if (static_cast<size_t>(M.End - S) >= Length && std::memcmp(M.Capture[Level].Init, S, Length) == 0)
        return S + Length;
    return nullptr;
}

// The items of the pattern from P on, matched from S on: where the match
// ends, or none.
const char* MatchItems(TMatch& M, const char* S, const char* P) {
    while (P != M.PatEnd) {
        switch (*P) {
        case '(':
            return P[1] == ')' ? StartCapture(M, S, P + 2, CapPosition)
                               : StartCapture(M, S, P + 1, CapUnfinished);
        case ')': return EndCapture(M, S, P + 1);
        case '$':
            if (P + 1 == M.PatEnd)
                return S == M.End ? S : nullptr;
            break;
        case '%':
            if (P[1] == 'b') {
                S = MatchBalance(M, S, P + 2);
                if (!S)
                    return nullptr;
                P += 4;
                continue;
            }
            if (P[1] == 'f') {
                P += 2;
                if (*P != '[')
                    luaL_error(M.L, "missing '[' after '%%f' in pattern");
                const char* Ep = ClassEnd(M, P);
                const int Previous = S == M.Begin ? 0 : Uchar(S[-1]);
                const int Current = S < M.End ? Uchar(*S) : 0;
                if (MatchBracketClass(Previous, P, Ep - 1) || !MatchBracketClass(Current, P, Ep - 1))
                    return nullptr;
                P = Ep;
                continue;
            }
            if (std::isdigit(Uchar(P[1]))) {
                S = MatchCapture(M, S, Uchar(P[1]));
                if (!S)
                    return nullptr;
                P += 2;
                continue;
            }
            break;
        default: break;
        }
        const char* Ep = ClassEnd(M, P);
        if (!SingleMatch(M, S, P, Ep)) {
            // A class that may match nothing lets the rest go on.
            if (*Ep == '*' || *Ep == '?' || *Ep == '-') {
                P = Ep + 1;
                continue;
            }
            return nullptr;
        }
        switch (*Ep) {
        case '?':
            if (const char* Result = Match(M, S + 1, Ep + 1))
                return Result;
            P = Ep + 1;
            continue;
        case '+': return MaxExpand(M, S + 1, P, Ep);
        case '*': return MaxExpand(M, S, P, Ep);
        case '-': return MinExpand(M, S, P, Ep);
        default:
            ++S;
            P = Ep;
            continue;
        }
    }
    return S;
}

const char* Match(TMatch& M, const char* S, const char* P) {
    if (M.Depth-- == 0)
        luaL_error(M.L, "pattern too complex");
    M.Step();
    const char* Result = MatchItems(M, S, P);
    ++M.Depth;
    return Result;
}

// Pushes capture I of the match S..E; a pattern without captures has the
// whole match as its capture 1.
void PushOneCapture(const TMatch& M, int I, const char* S, const char* E) {
    if (I >= M.Level) {
        if (I != 0)
            luaL_error(M.L, "invalid capture index %%%d", I + 1);
        lua_pushlstring(M.L, S, static_cast<size_t>(E - S));
        return;
    }
    const ptrdiff_t Length = M.Capture[I].Len;
    if (Length == CapUnfinished)
        luaL_error(M.L, "unfinished capture");
    if (Length == CapPosition)
        lua_pushinteger(M.L, static_cast<lua_Integer>(M.Capture[I].Init - M.Begin) + 1);
    else
        lua_pushlstring(M.L, M.Capture[I].Init, static_cast<size_t>(Length));
}

// Without S: only the captures (none when the pattern has none).
int PushCaptures(const TMatch& M, const char* S, const char* E) {
    const int Count = M.Level == 0 && S ? 1 : M.Level;
    luaL_checkstack(M.L, Count, "too many captures");
    for (int I = 0; I < Count; ++I)
        PushOneCapture(M, I, S, E);
    return Count;
}

// A position of the subject as given (negative counts from its end), at least 1.
lua_Integer PositionFrom(lua_Integer Position, size_t Length) {
    if (Position > 0)
        return Position;
    if (Position == 0 || Position < -static_cast<lua_Integer>(Length))
        return 1;
    return static_cast<lua_Integer>(Length) + Position + 1;
}

int FindOrMatch(lua_State* L, bool Find) {
    size_t Ls = 0;
    size_t Lp = 0;
    const char* S = luaL_checklstring(L, 1, &Ls);
    const char* P = luaL_checklstring(L, 2, &Lp);
    const lua_Integer Init = PositionFrom(luaL_optinteger(L, 3, 1), Ls) - 1;
    if (Init > static_cast<lua_Integer>(Ls)) {
        luaL_pushfail(L);
        return 1;
    }
    if (Find &&
        (lua_toboolean(L, 4) || std::string_view(P, Lp).find_first_of(Specials) == std::string_view::npos)) {
        // Plain text: a search that stays linear in the subject's length.
        const void* Found = Lp == 0 ? S + Init : ::memmem(S + Init, Ls - static_cast<size_t>(Init), P, Lp);
        if (Found) {
            const auto At = static_cast<const char*>(Found) - S;
            lua_pushinteger(L, At + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(At + Lp));
            return 2;
        }
        luaL_pushfail(L);
        return 1;
    }
    const bool Anchor = *P == '^';
    if (Anchor) {
        ++P;
        --Lp;
    }
    TMatch M(L, S, Ls, P, Lp);
    const char* From = S + Init;
    do {
        M.Prepare();
        if (const char* E = Match(M, From, P)) {
            if (!Find)
                return PushCaptures(M, From, E);
            lua_pushinteger(L, From - S + 1);
            lua_pushinteger(L, E - S);
            return PushCaptures(M, nullptr, nullptr) + 2;
        }
    } while (From++ < M.End && !Anchor);
    luaL_pushfail(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

// Where the iteration of gmatch goes on, and where its last match ended
// (none: -1), so that an empty match right after a match is not taken.
struct TGmatchState {
    size_t Next;
    ptrdiff_t LastMatch;
};

int GmatchNext(lua_State* L) {
    size_t Ls = 0;
    size_t Lp = 0;
    const char* S = lua_tolstring(L, lua_upvalueindex(1), &Ls);
    const char* P = lua_tolstring(L, lua_upvalueindex(2), &Lp);
    auto* State = static_cast<TGmatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    if (State->Next > Ls)
        return 0;
    TMatch M(L, S, Ls, P, Lp);
    for (const char* From = S + State->Next; From <= M.End; ++From) {
        M.Prepare();
        const char* E = Match(M, From, P);
        if (E && E - S != State->LastMatch) {
            State->LastMatch = E - S;
            State->Next = static_cast<size_t>(E - S);
            return PushCaptures(M, From, E);
        }
    }
    State->Next = Ls + 1;
    return 0;
}

int Gmatch(lua_State* L) {
    size_t Ls = 0;
    luaL_checklstring(L, 1, &Ls);
    luaL_checkstring(L, 2);
    lua_Integer Init = PositionFrom(luaL_optinteger(L, 3, 1), Ls) - 1;
    if (Init > static_cast<lua_Integer>(Ls))
        Init = static_cast<lua_Integer>(Ls) + 1;
    // The subject and the pattern stay on the closure, so they live as long.
    lua_settop(L, 2);
    auto* State = static_cast<TGmatchState*>(lua_newuserdatauv(L, sizeof(TGmatchState), 0));
    State->Next = static_cast<size_t>(Init);
    State->LastMatch = -1;
    lua_pushcclosure(L, LuaHost<GmatchNext>, 3);
    return 1;
}

// The replacement text (argument 3) for the match S..E: %0 the match, %1 ..
// %9 its captures, %% a percent sign.
void AddReplacementText(const TMatch& M, luaL_Buffer& B, const char* S, const char* E) {
    lua_State* L = M.L;
    size_t Length = 0;
    const char* Text = lua_tolstring(L, 3, &Length);
    const char* TextEnd = Text + Length;
    const char* Escape = nullptr;
    while ((Escape = static_cast<const char*>(std::memchr(Text, '%', static_cast<size_t>(TextEnd - Text))))) {
        luaL_addlstring(&B, Text, static_cast<size_t>(Escape - Text));
        ++Escape;
        // A text that ends with '%' meets the string's closing NUL here.
        if (*Escape == '%') {
            luaL_addchar(&B, '%');
        } else if (*Escape == '0') {
            luaL_addlstring(&B, S, static_cast<size_t>(E - S));
        } else if (std::isdigit(Uchar(*Escape))) {
            PushOneCapture(M, *Escape - '1', S, E);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(&B);
        } else {
            luaL_error(L, "invalid use of '%%' in replacement string");
        }
        Text = Escape + 1;
    }
    luaL_addlstring(&B, Text, static_cast<size_t>(TextEnd - Text));
}

// Adds the replacement of the match S..E; false when the match stays as it was.
bool AddReplacement(TMatch& M, luaL_Buffer& B, const char* S, const char* E, int Kind) {
    lua_State* L = M.L;
    switch (Kind) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int Count = PushCaptures(M, S, E);
        lua_call(L, Count, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(M, 0, S, E);
        lua_gettable(L, 3);
        break;
    default: AddReplacementText(M, B, S, E); return true;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(&B, S, static_cast<size_t>(E - S));
        return false;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(&B);
    return true;
}

int Gsub(lua_State* L) {
    size_t Ls = 0;
    size_t Lp = 0;
    const char* S = luaL_checklstring(L, 1, &Ls);
    const char* P = luaL_checklstring(L, 2, &Lp);
    const int Kind = lua_type(L, 3);
    const lua_Integer Most = luaL_optinteger(L, 4, static_cast<lua_Integer>(Ls) + 1);
    luaL_argexpected(
        L, Kind == LUA_TNUMBER || Kind == LUA_TSTRING || Kind == LUA_TFUNCTION || Kind == LUA_TTABLE, 3,
        "string/function/table");
    luaL_Buffer B;
    luaL_buffinit(L, &B);
    const bool Anchor = *P == '^';
    if (Anchor) {
        ++P;
        --Lp;
    }
    TMatch M(L, S, Ls, P, Lp);
    const char* From = S;
    const char* LastMatch = nullptr;
    lua_Integer Count = 0;
    bool Changed = false;
    while (Count < Most) {
        M.Prepare();
        const char* E = Match(M, From, P);
        if (E && E != LastMatch) {
            ++Count;
            Changed = AddReplacement(M, B, From, E, Kind) || Changed;
            From = LastMatch = E;
        } else if (From < M.End) {
            luaL_addchar(&B, *From++);
        } else {
            break;
        }
        if (Anchor)
            break;
    }
    if (!Changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&B, From, static_cast<size_t>(M.End - From));
        luaL_pushresult(&B);
    }
    lua_pushinteger(L, Count);
    return 2;
}

} // namespace

void LuaOpenBoundedPatterns(lua_State* L) {
    const luaL_Reg Functions[] = {{"find", LuaHost<Find>},
                                  {"match", LuaHost<MatchFunction>},
                                  {"gmatch", LuaHost<Gmatch>},
                                  {"gsub", LuaHost<Gsub>},
                                  {nullptr, nullptr}};
    lua_getglobal(L, LUA_STRLIBNAME);
    luaL_setfuncs(L, Functions, 0);
    lua_pop(L, 1);
}

/*
 * Translates script texts written for Lua 4 so that Lua 5 can run them, and supplies the Lua-side
 * library that restores Lua 4's global functions. Tokenize splits a text into names, numbers,
 * strings and symbols, dropping whitespace and comments. TRewriter then pairs brackets and blocks
 * and decides once whether the text already uses Lua 5. For each token it collects insertion or
 * replacement edits at byte offsets of the original text, and Run splices them in after a one-line
 * prefix of locals. Lua4Source prepares the text first; Lua4NumberText is Lua 4's number
 * formatting; the two Lua texts define the old base, I/O and socket globals.
 */
#include "scripting/Lua4Compat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// Keywords are scanned as Name tokens as well; IsName is what separates them from variables.
enum class TTokenKind { Name, Number, String, Symbol };

// Start and End are byte offsets, End one past the last byte. A token's text is read back from the
// scanned text, so tokens are only meaningful while that text lives.
struct TToken {
    TTokenKind Kind;
    size_t Start;
    size_t End;
};

// The casts to unsigned char keep the <cctype> calls defined for bytes above 127, which a plain
// char may hold as negative values.
bool IsNameStart(char C) { return std::isalpha(static_cast<unsigned char>(C)) || C == '_'; }

bool IsNameChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

// The level of a long bracket "[==[" starting at At, or -1.
int LongBracketLevel(std::string_view Text, size_t At) {
    if (At >= Text.size() || Text[At] != '[')
        return -1;
    size_t I = At + 1;
    while (I < Text.size() && Text[I] == '=')
        ++I;
    // For "[==[" the scan stops at the second "[" three bytes on, giving level 2; "[[" gives 0. A
    // lone "[" (an index) or "[=x" gives -1, so it stays a symbol.
    return I < Text.size() && Text[I] == '[' ? static_cast<int>(I - At - 1) : -1;
}

// The end (one past) of a long bracket of Level opened at At.
size_t LongBracketEnd(std::string_view Text, size_t At, int Level) {
    const std::string Close = "]" + std::string(static_cast<size_t>(Level), '=') + "]";
    // The search starts after the opener, which is Level + 2 bytes long: for "[[]]" it begins at
    // the "]]" itself and returns At + 4. An unclosed bracket runs to the end of the text.
    const size_t Found = Text.find(Close, At + static_cast<size_t>(Level) + 2);
    return Found == std::string_view::npos ? Text.size() : Found + Close.size();
}

// The order of the checks matters. "--" is tested before the symbols so it is not read as two
// minus signs. Long brackets come before "[". Numbers come before "." so ".5" is one number token.
std::vector<TToken> Tokenize(std::string_view Text) {
    static const std::string_view Symbols3[] = {"..."};
    static const std::string_view Symbols2[] = {"..", "==", "~=", "<=", ">=", "::", "//", "<<", ">>"};
    std::vector<TToken> Tokens;
    size_t I = 0;
    while (I < Text.size()) {
        const char C = Text[I];
        if (std::isspace(static_cast<unsigned char>(C))) {
            ++I;
            continue;
        }
        // A "--[[...]]" comment is skipped whole. A line comment stops at its newline, which the
        // next pass skips as whitespace.
        if (Text.substr(I, 2) == "--") {
            const int Level = LongBracketLevel(Text, I + 2);
            if (Level >= 0) {
                I = LongBracketEnd(Text, I + 2, Level);
            } else {
                const size_t Eol = Text.find('\n', I);
                I = Eol == std::string_view::npos ? Text.size() : Eol;
            }
            continue;
        }
        const size_t Start = I;
        if (const int Level = LongBracketLevel(Text, I); Level >= 0) {
            I = LongBracketEnd(Text, I, Level);
            Tokens.push_back({TTokenKind::String, Start, I});
            continue;
        }
        // A backslash skips the byte after it, so \" does not end the string. An unclosed string
        // ends at its newline or at the end of the text.
        if (C == '"' || C == '\'') {
            ++I;
            while (I < Text.size() && Text[I] != C && Text[I] != '\n')
                I += Text[I] == '\\' && I + 1 < Text.size() ? 2 : 1;
            // Takes in the closing quote (or the newline of an unclosed string), clamped to the
            // text's size.
            I = std::min(I + 1, Text.size());
            Tokens.push_back({TTokenKind::String, Start, I});
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(C)) ||
            (C == '.' && I + 1 < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I + 1])))) {
            ++I;
            // Letters, digits and dots continue a number, and a sign continues it only right after
            // e, E, p or P. So "1e-5" and "0x1p+4" are single tokens, while in "2-1" the "-" is a
            // symbol.
            while (I < Text.size() &&
                   (IsNameChar(Text[I]) || Text[I] == '.' ||
                    ((Text[I] == '+' || Text[I] == '-') &&
                     std::string_view("eEpP").find(Text[I - 1]) != std::string_view::npos)))
                ++I;
            Tokens.push_back({TTokenKind::Number, Start, I});
            continue;
        }
        if (IsNameStart(C)) {
            while (I < Text.size() && IsNameChar(Text[I]))
                ++I;
            Tokens.push_back({TTokenKind::Name, Start, I});
            continue;
        }
        // The longest match wins: "..." first, then the two-byte symbols, else one byte. So "~="
        // is one token, and the bare "~" of Lua5Symbols never matches an inequality.
        size_t Length = 1;
        for (std::string_view S : Symbols3)
            if (Text.substr(I, S.size()) == S)
                Length = S.size();
        if (Length == 1)
            for (std::string_view S : Symbols2)
                if (Text.substr(I, S.size()) == S)
                    Length = S.size();
        I += Length;
        Tokens.push_back({TTokenKind::Symbol, Start, I});
    }
    return Tokens;
}

// What only Lua 5 has, which marks a script text as written for Lua 5: its
// keywords true, false and goto, its operators (#, //, %, the bitwise ones,
// ::), a hexadecimal number, a long bracket with "=", its libraries' tables
// used as such (string.format, table.insert ...) and its base functions
// called (pairs, pcall ...). Lua 4 had none of these; a Lua 4 script that
// named a variable of its own "table" still reads as Lua 4 unless it calls
// a table function through it.
struct TLibraryTable {
    std::string_view Name;
    // The functions that mark it, or none: every member does.
    std::vector<std::string_view> Members;
};
// A member is checked by name after "." or ":". A Lua 4 script with its own variable "table" doing
// table.n = 0 stays Lua 4, because n is not listed, while table.insert(t, v) marks Lua 5.
// Libraries with no members are marked by any field.
const TLibraryTable Lua5Libraries[] = {
    {"string",
     {"byte", "char", "dump", "find", "format", "gmatch", "gsub", "len", "lower", "match", "pack", "packsize",
      "rep", "reverse", "sub", "unpack", "upper"}},
    {"table", {"concat", "insert", "move", "pack", "remove", "sort", "unpack"}},
    {"math", {"abs",  "acos",   "asin",       "atan", "ceil",       "cos", "deg",        "exp",  "floor",
              "fmod", "huge",   "log",        "max",  "maxinteger", "min", "mininteger", "modf", "pi",
              "rad",  "random", "randomseed", "sin",  "sqrt",       "tan", "tointeger",  "type", "ult"}},
    {"io",
     {"close", "flush", "input", "lines", "open", "output", "popen", "read", "stderr", "stdin", "stdout",
      "tmpfile", "type", "write"}},
    {"os",
     {"clock", "date", "difftime", "execute", "exit", "getenv", "remove", "rename", "setlocale", "time",
      "tmpname"}},
    {"coroutine", {}},
    {"utf8", {}},
    {"package", {}},
    {"debug", {}},
};
// These count only when called, that is when followed by "(", a string or "{" (see
// UsesLua5Library). Passing pairs as a value does not mark a text.
constexpr std::string_view Lua5Functions[] = {"pairs",        "ipairs", "pcall",    "xpcall",
                                              "require",      "load",   "loadfile", "setmetatable",
                                              "getmetatable", "rawlen", "rawequal"};
// "%" is not listed because Lua 4 used it to mark upvalues; WrittenForLua5 counts it only where it
// is not such a mark.
constexpr std::string_view Lua5Symbols[] = {"#", "//", "::", "<<", ">>", "&", "|", "~"};

// An operator of Lua 5 whose operands bind tighter than a concatenation's
// (+ - * / // % ^); a concatenation's operand may hold them.
bool BindsTighterThanConcat(std::string_view Symbol) {
    // Comparisons, "and" and "or" bind looser than "..", so an operand search stops at them; "a +
    // 1 .. b" wraps "a + 1" as one operand.
    return Symbol == "+" || Symbol == "-" || Symbol == "*" || Symbol == "/" || Symbol == "//" ||
           Symbol == "%" || Symbol == "^";
}

// The constructor tokenizes the text, pairs brackets and blocks, and classifies it. Run then
// gathers the edits and builds the output; edits never move tokens, so every offset still refers
// to the original text.
class TRewriter {
public:
    // FText is only a view: the caller's text must outlive the rewriter. MatchPairs must run
    // before the classification, which reads token neighbours, and FLua4 must be set before Run,
    // where Prefix and WrapConcatOperands depend on it.
    explicit TRewriter(std::string_view Text) : FText(Text), FTokens(Tokenize(Text)) {
        MatchPairs();
        FLua4 = !WrittenForLua5();
    }

    std::string Run() {
        // The table-loop and upvalue rewrites apply to Lua 5 texts too. Only the concatenation
        // wrapping is reserved for texts judged to be Lua 4.
        for (size_t I = 0; I < FTokens.size(); ++I) {
            RewriteTableLoop(I);
            RewriteUpvalue(I);
            if (FLua4)
                WrapConcatOperands(I);
        }
        // At one place: what closes before what opens, an insertion before
        // a replacement.
        std::stable_sort(FEdits.begin(), FEdits.end(), [](const TEdit& A, const TEdit& B) {
            // At one offset, a close goes before an open and an insertion before a replacement.
            // For "%x .. y" the open of the wrap and the replacement of "%" share an offset: the
            // open comes first, giving "(" then " x". Only in that order is From never past the
            // next edit's offset.
            return A.At != B.At ? A.At < B.At : A.Order < B.Order;
        });
        std::string Out;
        Out.reserve(FText.size() + FEdits.size() * 24 + 64);
        // The prefix ends with "; " and no newline, so every line of the script keeps its number
        // in Lua's messages.
        Out += Prefix();
        size_t From = 0;
        // Copies the untouched text up to each edit, adds its insertion, then skips its Remove
        // bytes; only a Replace removes anything (one byte).
        for (const TEdit& E : FEdits) {
            Out.append(FText.substr(From, E.At - From));
            Out += E.Insert;
            From = E.At + E.Remove;
        }
        Out.append(FText.substr(From));
        return Out;
    }

private:
    // The tie-break order of edits at the same offset, used by the sort in Run.
    enum TEditOrder { Close, Open, Replace };
    struct TEdit {
        size_t At;
        size_t Remove;
        std::string Insert;
        TEditOrder Order = Open;
    };
    // Marks "no token": an unpaired bracket or block in FMatch, or an operand that cannot be
    // bounded.
    static constexpr size_t None = static_cast<size_t>(-1);

    std::string_view Text(size_t I) const {
        return FText.substr(FTokens[I].Start, FTokens[I].End - FTokens[I].Start);
    }
    // Compares text whatever the kind. An index past the end gives false, so callers may probe I +
    // 1 or I + 2 without bounds checks.
    bool Is(size_t I, std::string_view Word) const { return I < FTokens.size() && Text(I) == Word; }
    bool IsSymbol(size_t I, std::string_view Symbol) const {
        return I < FTokens.size() && FTokens[I].Kind == TTokenKind::Symbol && Text(I) == Symbol;
    }
    bool IsKind(size_t I, TTokenKind Kind) const { return I < FTokens.size() && FTokens[I].Kind == Kind; }
    bool IsName(size_t I) const {
        static const std::string_view Keywords[] = {"and",   "break", "do",       "else", "elseif", "end",
                                                    "false", "for",   "function", "goto", "if",     "in",
                                                    "local", "nil",   "not",      "or",   "repeat", "return",
                                                    "then",  "true",  "until",    "while"};
        return I < FTokens.size() && FTokens[I].Kind == TTokenKind::Name &&
               std::find(std::begin(Keywords), std::end(Keywords), Text(I)) == std::end(Keywords);
    }
    // A name not reached through "." or ":" (a variable, not a field).
    bool IsFreeName(size_t I) const {
        // In "t.string.format", "string" follows ".", so it is a field and never checked as the
        // string library.
        return IsName(I) && !(I > 0 && (IsSymbol(I - 1, ".") || IsSymbol(I - 1, ":")));
    }

    // The partner of each bracket, and of each function, if and do with its
    // end; None where the text does not close it.
    void MatchPairs() {
        // Every entry starts as None. Only function, if and do open a block; while and for bodies
        // are covered by their "do", and repeat ... until has no end.
        FMatch.assign(FTokens.size(), None);
        std::vector<size_t> Brackets, Blocks;
        for (size_t I = 0; I < FTokens.size(); ++I) {
            const std::string_view T = Text(I);
            if (FTokens[I].Kind == TTokenKind::Symbol) {
                if (T == "(" || T == "[" || T == "{") {
                    Brackets.push_back(I);
                } else if ((T == ")" || T == "]" || T == "}") && !Brackets.empty()) {
                    const size_t Open = Brackets.back();
                    Brackets.pop_back();
                    // When the closer does not fit the popped opener, both stay None and the
                    // opener is not pushed back.
                    if (Text(Open)[0] == (T == ")" ? '(' : T == "]" ? '[' : '{')) {
                        FMatch[Open] = I;
                        FMatch[I] = Open;
                    }
                }
            } else if (FTokens[I].Kind == TTokenKind::Name) {
                if (T == "function" || T == "if" || T == "do") {
                    Blocks.push_back(I);
                } else if (T == "end" && !Blocks.empty()) {
                    FMatch[Blocks.back()] = I;
                    FMatch[I] = Blocks.back();
                    Blocks.pop_back();
                }
            }
        }
    }

    // Scans the whole text and returns at the first Lua 5 mark; no mark means the text is treated
    // as Lua 4.
    bool WrittenForLua5() const {
        for (size_t I = 0; I < FTokens.size(); ++I) {
            const std::string_view T = Text(I);
            switch (FTokens[I].Kind) {
            case TTokenKind::Name:
                if (T == "true" || T == "false" || T == "goto")
                    return true;
                if (IsFreeName(I) && UsesLua5Library(I))
                    return true;
                break;
            case TTokenKind::Number:
                // A hexadecimal number such as 0x1F.
                if (T.size() > 1 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X'))
                    return true;
                break;
            case TTokenKind::String:
                // A long string with "=" in its bracket, "[=[ ... ]=]"; a plain "[[...]]" string
                // leaves the text as Lua 4.
                if (T.size() > 1 && T[0] == '[' && T[1] == '=')
                    return true;
                break;
            case TTokenKind::Symbol:
                if (std::find(std::begin(Lua5Symbols), std::end(Lua5Symbols), T) != std::end(Lua5Symbols))
                    return true;
                // "a % b" is modulo and marks Lua 5; "x = %y" is an upvalue mark and does not.
                if (T == "%" && !IsUpvalueMark(I))
                    return true;
                break;
            }
        }
        return false;
    }

    bool UsesLua5Library(size_t I) const {
        const std::string_view T = Text(I);
        if (std::find(std::begin(Lua5Functions), std::end(Lua5Functions), T) != std::end(Lua5Functions))
            return IsSymbol(I + 1, "(") || IsKind(I + 1, TTokenKind::String) || IsSymbol(I + 1, "{");
        for (const TLibraryTable& Library : Lua5Libraries) {
            // Needs "." or ":" and then a non-keyword name. Library names are distinct, so only
            // one entry can match.
            if (T != Library.Name || !(IsSymbol(I + 1, ".") || IsSymbol(I + 1, ":")) || !IsName(I + 2))
                continue;
            return Library.Members.empty() || std::find(Library.Members.begin(), Library.Members.end(),
                                                        Text(I + 2)) != Library.Members.end();
        }
        return false;
    }

    // Lua 4 turned a number into text with 16 significant digits and no
    // decimal point for a whole number, where Lua 5 writes 4/2 as "2.0": in
    // a Lua 4 script each operand of a concatenation goes through the
    // library's conversion (a literal text needs none), and tostring is the
    // library's Lua 4 one (a local of the chunk, on its first line).
    std::string Prefix() const {
        // A Lua 5 text gets no prefix. A Lua 4 one with wraps and a free tostring gets "local
        // <conversion>, tostring = <conversion>, <Lua 4 tostring>; ", built from Lua4TextName and
        // Lua4ToStringName. With neither, it gets nothing.
        if (!FLua4)
            return {};
        std::string Names, Values;
        if (FWrapped) {
            Names = Lua4TextName;
            Values = Lua4TextName;
        }
        // Only the first free use of tostring is needed to add the local; the break stops the
        // scan.
        for (size_t I = 0; I < FTokens.size(); ++I) {
            if (!(Is(I, "tostring") && IsFreeName(I)))
                continue;
            Names += std::string(Names.empty() ? "" : ", ") + "tostring";
            Values += std::string(Values.empty() ? "" : ", ") + Lua4ToStringName;
            break;
        }
        return Names.empty() ? std::string() : "local " + Names + " = " + Values + "; ";
    }

    // The left operand ends at the token before the "..", the right one starts after it.
    void WrapConcatOperands(size_t I) {
        if (!IsSymbol(I, ".."))
            return;
        if (I > 0)
            Wrap(OperandStart(I - 1), I - 1);
        Wrap(I + 1, OperandEnd(I + 1));
    }

    void Wrap(size_t First, size_t Last) {
        // An operand whose bounds could not be found is left as it is.
        if (First == None || Last == None || First > Last || Last >= FTokens.size())
            return;
        // A lone string literal needs no conversion: "s" .. x wraps only x.
        if (First == Last && IsKind(First, TTokenKind::String))
            return;
        // The operand between two concatenations is the right one of the
        // first and the left one of the second.
        if (!FWrappedSpans.insert({First, Last}).second)
            return;
        FEdits.push_back({FTokens[First].Start, 0, std::string(Lua4TextName) + "(", Open});
        FEdits.push_back({FTokens[Last].End, 0, ")", Close});
        FWrapped = true;
    }

    // Whether token I can end an expression that a call's arguments or an
    // index may follow (a name, a closing bracket, a text as an argument).
    bool EndsPrefix(size_t I) const {
        // A string counts because f"x" is a call, so a string may end an expression that an index
        // or another call follows.
        return IsName(I) || IsSymbol(I, ")") || IsSymbol(I, "]") || IsSymbol(I, "}") ||
               IsKind(I, TTokenKind::String);
    }
    // Whether token I ends an operand, so that a "-" or "~" after it is
    // binary.
    bool EndsOperand(size_t I) const {
        switch (FTokens[I].Kind) {
        case TTokenKind::Number:
        case TTokenKind::String: return true;
        case TTokenKind::Name:
            // After a closing "end", a "-" is binary, as in a function literal followed by an
            // operator.
            return IsName(I) || Is(I, "nil") || Is(I, "true") || Is(I, "false") || Is(I, "end");
        case TTokenKind::Symbol: return Is(I, ")") || Is(I, "]") || Is(I, "}") || Is(I, "...");
        }
        return false;
    }
    bool IsUpvalueMark(size_t I) const {
        // The "%" must be directly followed by a name and not follow an operand: "= %y" is a mark,
        // "a %b" is modulo.
        return IsSymbol(I, "%") && IsName(I + 1) && !(I > 0 && EndsOperand(I - 1));
    }

    // The first token of the operand of a concatenation that ends at Last:
    // what binds tighter than the concatenation, walked back. None where the
    // text is not plain enough to tell.
    size_t OperandStart(size_t Last) const {
        // In "x = a * -b .. c", the search from b takes in the unary "-" (it follows "*", which
        // ends no operand). Then "*" binds tighter and a ends an operand, so the walk goes on from
        // a. It stops at "=", and the result is the span "a * -b".
        size_t At = Last;
        for (;;) {
            size_t Start = PrimaryStart(At);
            if (Start == None)
                return None;
            // Unary operators before it (a "-" or "~" after an operand is
            // binary).
            while (Start > 0) {
                const size_t P = Start - 1;
                const bool Unary = Is(P, "not") || IsSymbol(P, "#") ||
                                   ((IsSymbol(P, "-") || IsSymbol(P, "~")) && !(P > 0 && EndsOperand(P - 1)));
                if (!Unary)
                    break;
                Start = P;
            }
            // The operand begins the text.
            if (Start == 0)
                return Start;
            const size_t P = Start - 1;
            if (FTokens[P].Kind == TTokenKind::Symbol && BindsTighterThanConcat(Text(P)) && P > 0 &&
                EndsOperand(P - 1) && !IsUpvalueMark(P)) {
                At = P - 1;
                continue;
            }
            return Start;
        }
    }

    // The first token of the simple expression ending at At, with the calls,
    // indexes and fields that lead to it.
    size_t PrimaryStart(size_t At) const {
        // From ")" in "t.f(x)": the "(" follows f, so the walk goes to f. f follows ".", so it
        // goes to t, which is returned.
        for (;;) {
            if (At >= FTokens.size())
                return None;
            const TTokenKind Kind = FTokens[At].Kind;
            if (IsSymbol(At, ")") || IsSymbol(At, "]") || IsSymbol(At, "}")) {
                const size_t Open = FMatch[At];
                if (Open == None)
                    return None;
                if (Open > 0 && EndsPrefix(Open - 1)) {
                    At = Open - 1;
                    continue;
                }
                // A parenthesised expression or a table constructor starts at its opener. A "]"
                // whose opener follows no prefix gives None.
                return IsSymbol(At, "]") ? None : Open;
            }
            if (Kind == TTokenKind::String) {
                // A string argument joins the function it is passed to, as in f"x".
                if (At > 0 && EndsPrefix(At - 1)) {
                    At = At - 1;
                    continue;
                }
                return At;
            }
            if (IsName(At)) {
                // At > 1 ensures a token stands before the "." or ":".
                if (At > 1 && (IsSymbol(At - 1, ".") || IsSymbol(At - 1, ":"))) {
                    At = At - 2;
                    continue;
                }
                // Lua 4's upvalue mark belongs to its name.
                return At > 0 && IsUpvalueMark(At - 1) ? At - 1 : At;
            }
            if (Kind == TTokenKind::Number || Is(At, "nil") || Is(At, "true") || Is(At, "false") ||
                IsSymbol(At, "..."))
                return At;
            // A keyword or an operator here means the operand cannot be bounded.
            return None;
        }
    }

    // The last token of the operand of a concatenation that starts at First.
    size_t OperandEnd(size_t First) const {
        // In ".. n + 1 == x", n ends a simple expression and "+" binds tighter, so the walk goes
        // on to 1. "==" does not, so the operand ends at 1 and "n + 1" is wrapped.
        size_t At = First;
        for (;;) {
            // Right after ".." or a binary operator, every "-" or "~" is unary, so these are all
            // skipped.
            while (Is(At, "not") || IsSymbol(At, "#") || IsSymbol(At, "-") || IsSymbol(At, "~"))
                ++At;
            const size_t End = SimpleEnd(At);
            if (End == None)
                return None;
            const size_t Next = End + 1;
            if (Next < FTokens.size() && FTokens[Next].Kind == TTokenKind::Symbol &&
                BindsTighterThanConcat(Text(Next)) && !IsUpvalueMark(Next)) {
                At = Next + 1;
                continue;
            }
            return End;
        }
    }

    // The last token of the simple expression starting at At, with its
    // calls, indexes and fields.
    size_t SimpleEnd(size_t At) const {
        if (At >= FTokens.size())
            return None;
        const TTokenKind Kind = FTokens[At].Kind;
        if (Kind == TTokenKind::Number || Kind == TTokenKind::String || Is(At, "nil") || Is(At, "true") ||
            Is(At, "false") || IsSymbol(At, "..."))
            return At;
        // A table constructor or function literal ends at its matched closer; calls or fields
        // after it are not followed.
        if (IsSymbol(At, "{") || Is(At, "function"))
            return FMatch[At];
        size_t End = None;
        // The upvalue mark and its name are two tokens, and the operand ends at the name.
        if (IsUpvalueMark(At))
            End = At + 1;
        else if (IsName(At))
            End = At;
        else if (IsSymbol(At, "("))
            End = FMatch[At];
        if (End == None)
            return None;
        // Fields, indexes, method calls and calls.
        for (;;) {
            const size_t Next = End + 1;
            if ((IsSymbol(Next, ".") || IsSymbol(Next, ":")) && IsName(Next + 1)) {
                End = Next + 1;
            } else if (IsSymbol(Next, "[") || IsSymbol(Next, "(") || IsSymbol(Next, "{")) {
                // A call or index whose bracket is unpaired makes the operand unbounded.
                if (FMatch[Next] == None)
                    return None;
                End = FMatch[Next];
            } else if (IsKind(Next, TTokenKind::String)) {
                End = Next;
            } else {
                return End;
            }
        }
    }

    // "for NAME, NAME in EXPR do" with one expression: EXPR goes through the
    // helper. A list of expressions ("in next, t do") is Lua 5's own form.
    void RewriteTableLoop(size_t I) {
        // Only the two-variable form matches: "for i = 1, n do" and "for k in t do" are left
        // alone.
        if (!Is(I, "for") || !IsName(I + 1) || !Is(I + 2, ",") || !IsName(I + 3) || !Is(I + 4, "in"))
            return;
        // Counting brackets and blocks keeps a comma or a "do" inside parentheses or a function
        // literal from ending the expression.
        int Brackets = 0, Blocks = 0;
        for (size_t J = I + 5; J < FTokens.size(); ++J) {
            const std::string_view T = Text(J);
            const bool Symbol = FTokens[J].Kind == TTokenKind::Symbol;
            if (Symbol && (T == "(" || T == "[" || T == "{"))
                ++Brackets;
            else if (Symbol && (T == ")" || T == "]" || T == "}"))
                --Brackets;
            else if (Brackets == 0 && Blocks == 0 && T == "do" && !Symbol) {
                // "in do" has no expression to wrap.
                if (J == I + 5)
                    return;
                // "for k, v in t do" becomes "for k, v in <helper>( t) do", with the helper named
                // by Lua4IterateName. Already wrapped forms such as pairs(t) are wrapped as well.
                FEdits.push_back({FTokens[I + 4].End, 0, std::string(" ") + Lua4IterateName + "("});
                FEdits.push_back({FTokens[J - 1].End, 0, ")", Close});
                return;
            } else if (!Symbol && FTokens[J].Kind == TTokenKind::Name &&
                       (T == "function" || T == "if" || T == "do"))
                ++Blocks;
            else if (!Symbol && FTokens[J].Kind == TTokenKind::Name && T == "end")
                --Blocks;
            else if (Brackets == 0 && Blocks == 0 && Symbol && T == ",")
                return;
            // A closer with no opener means the scan has left the loop header, so nothing is
            // changed.
            if (Brackets < 0 || Blocks < 0)
                return;
        }
    }

    // "%name" where no operand ends before the "%": Lua 4's upvalue.
    void RewriteUpvalue(size_t I) {
        // "%x" becomes " x", so the name is read directly, as a Lua 5 closure does. The width is
        // kept, so columns in messages do not shift.
        if (IsUpvalueMark(I))
            FEdits.push_back({FTokens[I].Start, 1, " ", Replace});
    }

    std::string_view FText;
    std::vector<TToken> FTokens;
    // Indexed by token: the partner token of each bracket or block, else None.
    std::vector<size_t> FMatch;
    std::vector<TEdit> FEdits;
    // Token index pairs (first, last) of the operands already wrapped.
    std::set<std::pair<size_t, size_t>> FWrappedSpans;
    bool FLua4 = false;
    // Set once any operand is wrapped; Prefix then declares the conversion as a local.
    bool FWrapped = false;
};

} // namespace

std::string Lua4Source(std::string_view Text) {
    // A precompiled Lua chunk, whose header begins with ESC and "Lua", is returned unchanged.
    if (Text.substr(0, 4) == "\x1bLua")
        return std::string(Text);
    // A UTF-8 byte order mark is dropped before tokenizing.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    // The first line is a comment before the text is read as Lua.
    std::string Commented;
    // A first line starting with "#" becomes a "--" comment. Otherwise the tokenizer would read
    // "#" as a Lua 5 symbol and classify the text as Lua 5. The line count stays the same.
    if (!Text.empty() && Text[0] == '#') {
        Commented = "--" + std::string(Text.substr(1));
        // Text now views Commented, which lives until the rewriter's output has been copied into
        // the returned string.
        Text = Commented;
    }
    return TRewriter(Text).Run();
}

std::string Lua4NumberText(double Value) {
    // "%.16g" without the locale: general form, 16 significant digits.
    char Buffer[64];
    // 2.0 gives "2", 0.1 gives "0.1", 1/3 gives "0.3333333333333333" and 1e20 gives "1e+20".
    // Unlike printf, the result never depends on the C locale's decimal point.
    const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::general, 16);
    return std::string(Buffer, Result.ptr);
}

// Lua text that defines Lua 4's base globals using Lua 5's libraries. It copies the standard
// functions into locals first, so later reassignment of globals such as type or pairs leaves the
// helpers working. It reads the number-to-text global when it runs, so that global must exist
// before then. Tables report their size from field n, else from their largest number key, and
// tinsert and tremove keep n current. Integer arguments are cut toward zero, trigonometry works in
// degrees, and format cuts fractions for the integer conversions.
const char* const Lua4BaseLibrary = R"lua(
local string, table, math = string, table, math
local type, next, rawget, rawset, pairs, select, pcall, getmetatable, error =
      type, next, rawget, rawset, pairs, select, pcall, getmetatable, error
local mfloor, huge = math.floor, math.huge
-- A number as Lua 4 made it text; anything else as it is.
local text = __korvel_text

-- Cuts a number toward zero, as Lua 4 did for its integer arguments.
local function int(n)
  if type(n) ~= "number" then return n end
  if n >= 0 then return mfloor(n) end
  return -mfloor(-n)
end

-- The for loop of Lua 4 walks a table; anything else is Lua 5's iterator.
function __korvel_iterate(t, ...)
  if type(t) == "table" then
    local mt = getmetatable(t)
    if type(mt) ~= "table" or rawget(mt, "__call") == nil then return pairs(t) end
  end
  return t, ...
end

-- Tables: a table's size is its field n, else its largest number key.
function getn(t)
  local n = rawget(t, "n")
  if type(n) == "number" then return n end
  local max = 0
  for k in next, t do
    if type(k) == "number" and k > max then max = k end
  end
  return max
end

function tinsert(t, ...)
  local n = getn(t)
  local pos, v
  if select("#", ...) == 1 then
    pos, v = n + 1, ...
  else
    pos, v = ...
    if type(pos) ~= "number" then
      error("bad argument #2 to 'tinsert' (number expected, got " .. type(pos) .. ")", 2)
    end
    pos = int(pos)
  end
  rawset(t, "n", n + 1)
  while n >= pos do
    rawset(t, n + 1, rawget(t, n))
    n = n - 1
  end
  rawset(t, pos, v)
end

function tremove(t, pos)
  local n = getn(t)
  if n <= 0 then return nil end
  pos = int(pos) or n
  local v = rawget(t, pos)
  while pos < n do
    rawset(t, pos, rawget(t, pos + 1))
    pos = pos + 1
  end
  rawset(t, n, nil)
  rawset(t, "n", n - 1)
  return v
end

function foreach(t, f)
  for k, v in next, t do
    local r = f(k, v)
    if r ~= nil then return r end
  end
end

function foreachi(t, f)
  for i = 1, getn(t) do
    local r = f(i, rawget(t, i))
    if r ~= nil then return r end
  end
end

function sort(t, lt)
  local n, list = getn(t), {}
  for i = 1, n do list[i] = rawget(t, i) end
  table.sort(list, lt)
  for i = 1, n do rawset(t, i, list[i]) end
end

-- call(f, args [, mode [, handler]]): "x" runs protected, "p" packs the results.
function call(f, args, mode, handler)
  local n, list = getn(args), {}
  for i = 1, n do list[i] = rawget(args, i) end
  mode = type(mode) == "string" and mode or ""
  local results
  if string.find(mode, "x", 1, true) then
    results = table.pack(pcall(f, table.unpack(list, 1, n)))
    if not results[1] then
      if handler then handler(results[2]) end
      return nil
    end
    results = table.pack(table.unpack(results, 2, results.n))
  else
    results = table.pack(f(table.unpack(list, 1, n)))
  end
  if string.find(mode, "p", 1, true) then return results end
  return table.unpack(results, 1, results.n)
end

function globals() return _G end
function getglobal(name) return _G[name] end
function setglobal(name, value) _G[name] = value end

local collect = collectgarbage
function collectgarbage(option, ...)
  if option == nil or type(option) == "number" then return collect("collect") end
  return collect(option, ...)
end
function gcinfo()
  local kbytes = mfloor(collect("count"))
  return kbytes, kbytes * 2
end

-- Strings: a number given for a text is Lua 4's text of it.
function strlen(s) return string.len(text(s)) end
function strlower(s) return string.lower(text(s)) end
function strupper(s) return string.upper(text(s)) end
function strsub(s, i, j) return string.sub(text(s), int(i), int(j)) end
function strrep(s, n) return string.rep(text(s), int(n)) end
function strbyte(s, i) return string.byte(text(s), int(i)) end
function strchar(...)
  local codes = table.pack(...)
  for i = 1, codes.n do codes[i] = int(codes[i]) end
  return string.char(table.unpack(codes, 1, codes.n))
end
function strfind(s, pattern, init, plain) return string.find(text(s), text(pattern), int(init), plain) end
-- A replacement function's result replaces the match when it is a string
-- (or a number, which Lua 4 took as its text); any other result, nil
-- included, deletes the match, as Lua 4's manual has it.
function gsub(s, pattern, replacement, n)
  if type(replacement) == "function" then
    local replace = replacement
    replacement = function(...)
      local r = replace(...)
      if type(r) == "string" or type(r) == "number" then return text(r) end
      return ""
    end
  else
    replacement = text(replacement)
  end
  return string.gsub(text(s), text(pattern), replacement, int(n))
end

-- format: the integer conversions cut a fraction, as Lua 4's did, and a
-- number for %s or %q is Lua 4's text of it.
function format(spec, ...)
  local args = table.pack(...)
  local pos, n = 1, 0
  while true do
    local s, e, conversion = string.find(spec, "%%[-+ #0]*%d*%.?%d*(.)", pos)
    if not s then break end
    if conversion ~= "%" then
      n = n + 1
      if string.find("dicoxX", conversion, 1, true) then
        local v = args[n]
        if type(v) == "string" then v = tonumber(v) or v end
        args[n] = int(v)
      elseif conversion == "s" or conversion == "q" then
        args[n] = text(args[n])
      end
    end
    pos = e + 1
  end
  return string.format(spec, table.unpack(args, 1, args.n))
end

-- Maths, trigonometry in degrees.
local torad, todeg = math.rad, math.deg
PI = math.pi
abs, ceil, floor, sqrt, min, max, exp = math.abs, math.ceil, math.floor, math.sqrt, math.min, math.max, math.exp
function sin(x) return math.sin(torad(x)) end
function cos(x) return math.cos(torad(x)) end
function tan(x) return math.tan(torad(x)) end
function asin(x) return todeg(math.asin(x)) end
function acos(x) return todeg(math.acos(x)) end
function atan(x) return todeg(math.atan(x)) end
function atan2(y, x) return todeg(math.atan(y, x)) end
function deg(x) return math.deg(x) end
function rad(x) return math.rad(x) end
function mod(a, b) return math.fmod(a, b) end
function log(x) return math.log(x) end
function log10(x) return math.log(x, 10) end
ldexp = math.ldexp or function(m, e) return m * 2.0 ^ e end
frexp = math.frexp or function(x)
  if x == 0 or x ~= x or x == huge or x == -huge then return x, 0 end
  local e = mfloor(math.log(math.abs(x), 2)) + 1
  local m = x / 2.0 ^ e
  if math.abs(m) >= 1 then m, e = m / 2, e + 1 elseif math.abs(m) < 0.5 then m, e = m * 2, e - 1 end
  return m, e
end
function random(m, n)
  if m == nil then return math.random() end
  if n == nil then return math.random(int(m)) end
  return math.random(int(m), int(n))
end
function randomseed(x) math.randomseed(int(x)) end
)lua";

// Lua text that restores Lua 4's file, system and socket globals. exit and os.exit raise an error
// instead of ending the host process. readfrom, writeto and appendto switch the current _INPUT and
// _OUTPUT, and read and write use them unless given a file first. Reading "*w" returns one
// whitespace-delimited word, and write passes each value through the number-to-text conversion.
// The socket part requires LuaSocket's "socket.core" when the text runs. It replaces the global
// select, passing a number or "#" to the base select and anything else to socket.select.
const char* const Lua4SystemLibrary = R"lua(
local io, os, string, table, type, error = io, os, string, table, type, error
local text = __korvel_text

-- A job script runs inside the engine: ending the process would end every job.
local function refuse_exit()
  error("exit() is not allowed in a Korvel script: it would end the Korvel engine.", 2)
end
exit = refuse_exit
os.exit = refuse_exit

-- Files: the current input and output of read and write.
_STDIN, _STDOUT, _STDERR = io.stdin, io.stdout, io.stderr
_INPUT, _OUTPUT = io.stdin, io.stdout

local function isfile(f) return io.type(f) == "file" end

function openfile(name, mode) return io.open(name, mode) end
function closefile(f) return f:close() end
function seek(f, whence, offset) return f:seek(whence, offset) end
function flush(f) return (f or _OUTPUT):flush() end

function readfrom(name)
  if name == nil then
    if _INPUT ~= _STDIN then _INPUT:close() end
    _INPUT = _STDIN
    return 1
  end
  local f, msg = io.open(name, "r")
  if not f then return nil, msg end
  _INPUT = f
  return f
end

local function redirect_output(name, mode)
  if name == nil then
    if _OUTPUT ~= _STDOUT then _OUTPUT:close() end
    _OUTPUT = _STDOUT
    return 1
  end
  local f, msg = io.open(name, mode)
  if not f then return nil, msg end
  _OUTPUT = f
  return f
end
function writeto(name) return redirect_output(name, "w") end
function appendto(name) return redirect_output(name, "a") end

local function read_word(f)
  local c = f:read(1)
  while c and string.find(c, "^%s") do c = f:read(1) end
  if not c then return nil end
  local word = {c}
  while true do
    c = f:read(1)
    if not c or string.find(c, "^%s") then break end
    word[#word + 1] = c
  end
  return table.concat(word)
end

function read(...)
  local args = table.pack(...)
  local f, first = _INPUT, 1
  if args.n > 0 and isfile(args[1]) then f, first = args[1], 2 end
  if first > args.n then return f:read("l") end
  local results, count = {}, 0
  for i = first, args.n do
    local v
    if args[i] == "*w" then v = read_word(f) else v = f:read(args[i]) end
    count = count + 1
    results[count] = v
    if v == nil then break end
  end
  return table.unpack(results, 1, count)
end

function write(...)
  local args = table.pack(...)
  local f, first = _OUTPUT, 1
  if args.n > 0 and isfile(args[1]) then f, first = args[1], 2 end
  for i = first, args.n do
    local ok, msg = f:write(text(args[i]))
    if not ok then return nil, msg end
  end
  return 1
end

remove, rename, tmpname, getenv, date, clock = os.remove, os.rename, os.tmpname, os.getenv, os.date, os.clock
function execute(command)
  local ok, how, code = os.execute(command)
  if command == nil then return ok end
  return code
end

-- The socket globals of Lua 4.
do
  local socket = require("socket.core")
  connect = socket.connect
  function bind(host, port, backlog)
    local server, err = socket.tcp()
    if not server then return nil, err end
    server:setoption("reuseaddr", true)
    local ok
    ok, err = server:bind(host, port)
    if ok then ok, err = server:listen(backlog or 32) end
    if not ok then
      server:close()
      return nil, err
    end
    return server
  end
  toip, tohostname = socket.dns.toip, socket.dns.tohostname
  udpsocket, sleep = socket.udp, socket.sleep
  -- select of Lua 5 takes a count or "#" first; Lua 4's sockets, a table.
  local base_select = select
  function select(first, ...)
    if type(first) == "number" or first == "#" then return base_select(first, ...) end
    return socket.select(first, ...)
  end
end
)lua";

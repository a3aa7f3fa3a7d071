#include "scripting/Lua4Compat.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace {

enum class TTokenKind { Name, Number, String, Symbol };

struct TToken {
    TTokenKind Kind;
    size_t Start;
    size_t End;
};

bool IsNameStart(char C) { return std::isalpha(static_cast<unsigned char>(C)) || C == '_'; }

bool IsNameChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

// The level of a long bracket "[==[" starting at At, or -1.
int LongBracketLevel(std::string_view Text, size_t At) {
    if (At >= Text.size() || Text[At] != '[')
        return -1;
    size_t I = At + 1;
    while (I < Text.size() && Text[I] == '=')
        ++I;
    return I < Text.size() && Text[I] == '[' ? static_cast<int>(I - At - 1) : -1;
}

// The end (one past) of a long bracket of Level opened at At.
size_t LongBracketEnd(std::string_view Text, size_t At, int Level) {
    const std::string Close = "]" + std::string(static_cast<size_t>(Level), '=') + "]";
    const size_t Found = Text.find(Close, At + static_cast<size_t>(Level) + 2);
    return Found == std::string_view::npos ? Text.size() : Found + Close.size();
}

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
        if (C == '"' || C == '\'') {
            ++I;
            while (I < Text.size() && Text[I] != C && Text[I] != '\n')
                I += Text[I] == '\\' && I + 1 < Text.size() ? 2 : 1;
            I = std::min(I + 1, Text.size());
            Tokens.push_back({TTokenKind::String, Start, I});
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(C)) ||
            (C == '.' && I + 1 < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I + 1])))) {
            ++I;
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

class TRewriter {
public:
    explicit TRewriter(std::string_view Text) : FText(Text), FTokens(Tokenize(Text)) {}

    std::string Run() {
        for (size_t I = 0; I < FTokens.size(); ++I) {
            RewriteTableLoop(I);
            RewriteUpvalue(I);
        }
        std::stable_sort(FEdits.begin(), FEdits.end(),
                         [](const TEdit& A, const TEdit& B) { return A.At < B.At; });
        std::string Out;
        Out.reserve(FText.size() + FEdits.size() * 24);
        size_t From = 0;
        for (const TEdit& E : FEdits) {
            Out.append(FText.substr(From, E.At - From));
            Out += E.Insert;
            From = E.At + E.Remove;
        }
        Out.append(FText.substr(From));
        return Out;
    }

private:
    struct TEdit {
        size_t At;
        size_t Remove;
        std::string Insert;
    };

    std::string_view Text(size_t I) const {
        return FText.substr(FTokens[I].Start, FTokens[I].End - FTokens[I].Start);
    }
    bool Is(size_t I, std::string_view Word) const { return I < FTokens.size() && Text(I) == Word; }
    bool IsName(size_t I) const {
        static const std::string_view Keywords[] = {"and",   "break", "do",       "else", "elseif", "end",
                                                    "false", "for",   "function", "goto", "if",     "in",
                                                    "local", "nil",   "not",      "or",   "repeat", "return",
                                                    "then",  "true",  "until",    "while"};
        return I < FTokens.size() && FTokens[I].Kind == TTokenKind::Name &&
               std::find(std::begin(Keywords), std::end(Keywords), Text(I)) == std::end(Keywords);
    }

    // "for NAME, NAME in EXPR do" with one expression: EXPR goes through the
    // helper. A list of expressions ("in next, t do") is Lua 5's own form.
    void RewriteTableLoop(size_t I) {
        if (!Is(I, "for") || !IsName(I + 1) || !Is(I + 2, ",") || !IsName(I + 3) || !Is(I + 4, "in"))
            return;
        int Brackets = 0, Blocks = 0;
        for (size_t J = I + 5; J < FTokens.size(); ++J) {
            const std::string_view T = Text(J);
            const bool Symbol = FTokens[J].Kind == TTokenKind::Symbol;
            if (Symbol && (T == "(" || T == "[" || T == "{"))
                ++Brackets;
            else if (Symbol && (T == ")" || T == "]" || T == "}"))
                --Brackets;
            else if (Brackets == 0 && Blocks == 0 && T == "do" && !Symbol) {
                if (J == I + 5)
                    return;
                FEdits.push_back({FTokens[I + 4].End, 0, std::string(" ") + Lua4IterateName + "("});
                FEdits.push_back({FTokens[J - 1].End, 0, ")"});
                return;
            } else if (!Symbol && FTokens[J].Kind == TTokenKind::Name &&
                       (T == "function" || T == "if" || T == "do"))
                ++Blocks;
            else if (!Symbol && FTokens[J].Kind == TTokenKind::Name && T == "end")
                --Blocks;
            else if (Brackets == 0 && Blocks == 0 && Symbol && T == ",")
                return;
            if (Brackets < 0 || Blocks < 0)
                return;
        }
    }

    // "%name" where no operand ends before the "%": Lua 4's upvalue.
    void RewriteUpvalue(size_t I) {
        if (!Is(I, "%") || FTokens[I].Kind != TTokenKind::Symbol || !IsName(I + 1))
            return;
        if (I > 0 && EndsOperand(I - 1))
            return;
        FEdits.push_back({FTokens[I].Start, 1, " "});
    }

    bool EndsOperand(size_t I) const {
        switch (FTokens[I].Kind) {
        case TTokenKind::Number:
        case TTokenKind::String: return true;
        case TTokenKind::Name:
            return IsName(I) || Is(I, "nil") || Is(I, "true") || Is(I, "false") || Is(I, "end");
        case TTokenKind::Symbol: return Is(I, ")") || Is(I, "]") || Is(I, "}") || Is(I, "...");
        }
        return false;
    }

    std::string_view FText;
    std::vector<TToken> FTokens;
    std::vector<TEdit> FEdits;
};

} // namespace

std::string Lua4Source(std::string_view Text) {
    if (Text.substr(0, 4) == "\x1bLua")
        return std::string(Text);
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    std::string Source = TRewriter(Text).Run();
    if (!Source.empty() && Source[0] == '#')
        Source.replace(0, 1, "--");
    return Source;
}

const char* const Lua4BaseLibrary = R"lua(
local string, table, math = string, table, math
local type, next, rawget, rawset, pairs, select, pcall, getmetatable, error =
      type, next, rawget, rawset, pairs, select, pcall, getmetatable, error
local mfloor, huge = math.floor, math.huge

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

-- Strings.
strlen, strlower, strupper = string.len, string.lower, string.upper
function strsub(s, i, j) return string.sub(s, int(i), int(j)) end
function strrep(s, n) return string.rep(s, int(n)) end
function strbyte(s, i) return string.byte(s, int(i)) end
function strchar(...)
  local codes = table.pack(...)
  for i = 1, codes.n do codes[i] = int(codes[i]) end
  return string.char(table.unpack(codes, 1, codes.n))
end
function strfind(s, pattern, init, plain) return string.find(s, pattern, int(init), plain) end
-- A replacement function's result replaces the match when it is a string
-- (or a number, which Lua 4 took as its text); any other result, nil
-- included, deletes the match, as Lua 4's manual has it.
function gsub(s, pattern, replacement, n)
  if type(replacement) == "function" then
    local replace = replacement
    replacement = function(...)
      local r = replace(...)
      if type(r) == "string" or type(r) == "number" then return r end
      return ""
    end
  end
  return string.gsub(s, pattern, replacement, int(n))
end

-- format: the integer conversions cut a fraction, as Lua 4's did.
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

const char* const Lua4SystemLibrary = R"lua(
local io, os, string, table, type, error = io, os, string, table, type, error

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
    local ok, msg = f:write(args[i])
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

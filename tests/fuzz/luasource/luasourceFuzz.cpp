// Script texts before they load: Lua 4's rewrite keeps every line where it
// was and changes nothing but for loops, upvalue marks, concatenations and
// tostring (Lua 4's numbers as text), a byte-order mark and a "#" first
// line; the same bytes as a location or a picture of a sheet script are read
// without harm.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scripting/Lua4Compat.h"
#include "scripting/LuaTableBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    const std::string Source = Lua4Source(Bytes);
    if (std::count(Source.begin(), Source.end(), '\n') != std::count(Bytes.begin(), Bytes.end(), '\n'))
        std::abort();
    if (Bytes.find("for") == std::string_view::npos && Bytes.find('%') == std::string_view::npos &&
        Bytes.find('#') == std::string_view::npos && Bytes.find("..") == std::string_view::npos &&
        Bytes.find("tostring") == std::string_view::npos && Bytes.substr(0, 3) != "\xEF\xBB\xBF" &&
        Source != Bytes)
        std::abort();

    TLuaTableBase::SetAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    int Column = 0, Row = 0;
    if (TLuaTableBase::ParseLocation(Bytes, Column, Row) && (Column < 0 || Column > 255 || Row > 65535))
        std::abort();
    TLuaTableBase::NumbParse Number;
    TLuaTableBase::ParseNumberPicture(Bytes, Number);
    TLuaTableBase::BoolParse Boolean;
    TLuaTableBase::ParseBooleanPicture(Bytes, Boolean);
    TLuaTableBase::DateParse Date;
    TLuaTableBase::ParseDateTimePicture(Bytes, Date);
    TLuaTableBase::FormatCodeOf(Bytes);
    return 0;
}

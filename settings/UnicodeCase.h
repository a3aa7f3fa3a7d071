#pragma once
// Upper case of Unicode characters, for texts compared without regard to
// case once they have left the single-byte world (the job filter compares
// the names as the job lists show them, in any script).
//
// One fixed table of the simple one-to-one mappings (a character whose
// upper case is two characters, such as ß, stays as it is), never the
// process locale. Pure functions, any thread.

#include <string>
#include <string_view>

char32_t KvUpperCode(char32_t C) noexcept;
std::u32string KvUpperCodes(std::u32string_view Text);

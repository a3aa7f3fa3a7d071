#pragma once
// Windows-1252 texts and Unicode, where a text leaves the single-byte world.
//
// Korvel's texts are CP1252 bytes; a few interfaces speak Unicode: library
// calls with UTF-16 texts, UTF-8 file attributes and certificate names, PDF
// text strings. The conversion is one fixed table, never the process locale.
// The five bytes CP1252 leaves without a character (81, 8D, 8F, 90, 9D) map
// to the control characters of the same number, so every byte string, a
// file name included, survives the way to UTF-16 and back unchanged.

#include <optional>
#include <string>
#include <string_view>

// The character of one CP1252 byte.
char16_t KvAnsiChar(unsigned char Byte) noexcept;

std::u16string KvAnsiToUtf16(std::string_view Text);
// nullopt when a character has no CP1252 byte.
std::optional<std::string> KvUtf16ToAnsi(std::u16string_view Text);

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string KvUtf16ToUtf8(std::u16string_view Text);
// UTF-8 as CP1252; characters without a CP1252 byte, and bytes that are no
// UTF-8, become Missing.
std::string KvUtf8ToAnsi(std::string_view Text, char Missing = '?');

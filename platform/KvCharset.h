#pragma once
// Character-set conversion through the C library's converters, the
// character set of the terminal a command-line program serves, and the one
// table of Windows-1252, Korvel's own character set.
//
// The code-page table generator builds the EBCDIC-to-ANSI tables from the
// converters the system ships, so no table is typed by hand: one call
// converts each of the 256 byte values on its own. korvel-tool takes the
// texts typed in its terminal, and prints texts for it, in the terminal's
// character set. Nothing is shared between calls; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Entry c holds the bytes that byte c of the character set From becomes in
// the character set To (names as iconv knows them, e.g. "IBM037", "CP1252",
// "UTF-32BE"); it is empty where From has no character for c or To cannot
// show it. nullopt when the converter from From to To does not exist.
std::optional<std::array<std::string, 256>> KvConvertEachByte(std::string_view From, std::string_view To);

// The character set of the terminal's texts, as iconv names it ("UTF-8",
// "ISO-8859-15"): the codeset of the locale the environment names for
// characters (LC_ALL, else LC_CTYPE, else LANG). The C and POSIX locales,
// and a locale the system does not have, give "UTF-8": they name ASCII
// alone, which UTF-8 shares, and the bytes beyond it that reach a program
// under them (from an ssh session that passes no locale on, from a service
// manager's unit) are UTF-8 nearly always. The process's own locale is not
// changed.
std::string KvTerminalCodeset();
// Whether Codeset is UTF-8, however it is spelt.
bool KvIsUtf8Codeset(std::string_view Codeset);

// Text in the character set From as UTF-8, or in UTF-8 as the character set
// To; nullopt when a character cannot be converted (it is no text of From,
// or To lacks it) or iconv has no such set.
std::optional<std::string> KvTextToUtf8(std::string_view Text, std::string_view From);
std::optional<std::string> KvUtf8ToText(std::string_view Utf8, std::string_view To);

// The character of one Windows-1252 byte. The five bytes Windows-1252
// leaves without a character (81, 8D, 8F, 90, 9D) stand for the control
// characters of the same number, so every byte string has its characters.
char16_t KvAnsiChar(unsigned char Byte) noexcept;

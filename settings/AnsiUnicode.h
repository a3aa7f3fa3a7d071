#pragma once
// Windows-1252 texts and Unicode, where a text leaves the single-byte world.
//
// Korvel's texts are CP1252 bytes; a few interfaces speak Unicode: library
// calls with UTF-16 texts, UTF-8 file attributes and certificate names, PDF
// text strings. The conversion is one fixed table, never the process locale.
// The five bytes CP1252 leaves without a character (81, 8D, 8F, 90, 9D) map
// to the control characters of the same number, so every byte string, a
// file name included, survives the way to UTF-16 and back unchanged.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/KvCharset.h" // KvAnsiChar, the character of one CP1252 byte

std::u16string KvAnsiToUtf16(std::string_view Text);
// nullopt when a character has no CP1252 byte.
std::optional<std::string> KvUtf16ToAnsi(std::u16string_view Text);
// The same with Missing for each character without a CP1252 byte (one for
// a character beyond the 16-bit plane).
std::string KvUtf16ToAnsi(std::u16string_view Text, char Missing);

// The characters of Text that have no CP1252 byte, each once, in the order
// they first come (a character beyond the 16-bit plane as one; an unpaired
// surrogate as itself).
std::u32string KvCharsAnsiLacks(std::u16string_view Text);
// Chars named for a message, in UTF-8, each as a user sees it and by its
// number: "Д" (U+0414); several joined by ", " and a last " and "; of more
// than ten, the first ten and "and 5 more".
std::string KvNameChars(std::u32string_view Chars);
// Why Text cannot be kept as CP1252, in UTF-8, for a message that names the
// characters as a user sees them and by number, so a letter that looks like
// another (the Cyrillic С beside the Latin C) is told apart:
//   "Д" (U+0414) cannot be kept in <Where>: Windows-1252 lacks it
// and several as KvNameChars joins them, with "lacks them". Empty when
// every character of Text has its byte.
std::string KvAnsiRefusal(std::u16string_view Text, std::string_view Where);
// The same of the characters Lacked (KvCharsAnsiLacks); empty for none.
std::string KvLackedRefusal(std::u32string_view Lacked, std::string_view Where);

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string KvUtf16ToUtf8(std::u16string_view Text);
// Characters as UTF-8; a surrogate code or one beyond U+10FFFF becomes U+FFFD.
std::string KvUtf32ToUtf8(std::u32string_view Text);
// What a byte opens in UTF-8: a sequence of Length bytes (1 for ASCII; 0
// for a byte no valid sequence begins with) whose second byte lies in Low to
// High, which rules out overlong forms, surrogates and codes beyond
// U+10FFFF; the bytes after it lie in 0x80 to 0xBF.
struct KvUtf8Lead {
    size_t Length = 0;
    unsigned char Low = 0x80;
    unsigned char High = 0xBF;
    // Byte may stand at place K (1 to Length - 1) of the sequence.
    bool Continues(size_t K, unsigned char Byte) const noexcept {
        return Byte >= (K == 1 ? Low : 0x80) && Byte <= (K == 1 ? High : 0xBF);
    }
};
KvUtf8Lead KvUtf8LeadOf(unsigned char Byte) noexcept;
// UTF-8 as UTF-16; nullopt when Text is no valid UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a code beyond U+10FFFF).
// Text in Windows-1252 is seldom valid UTF-8: a letter beyond ASCII there is
// one byte, which UTF-8 never has alone.
std::optional<std::u16string> KvUtf8ToUtf16(std::string_view Text);
// UTF-8 as CP1252; characters without a CP1252 byte, and bytes that are no
// UTF-8, become Missing.
std::string KvUtf8ToAnsi(std::string_view Text, char Missing = '?');

// A text a host sent (a spooled file's name, a user, a markup named in a
// queue) is kept as the bytes that came: hosts that print from a desktop
// send UTF-8, an IBM i its 8-bit text. Every program reads such a text by
// one rule: UTF-8 where it is valid UTF-8, else Windows-1252. The job lists
// show names by it, the job filter compares by it, warnings and titles name
// by it, a mail labels an attachment's name by it.
std::u16string KvHostTextToUtf16(std::string_view Text);
std::u32string KvHostTextToUtf32(std::string_view Text);
std::string KvHostTextToUtf8(std::string_view Text);
// The rule reads Text as UTF-8 and it holds a character beyond ASCII (a
// text of ASCII alone reads the same either way).
bool KvHostTextIsUtf8(std::string_view Text);
// Text holds no byte beyond ASCII.
bool KvIsAscii(std::string_view Text);
// The bytes the rule reads back as Utf8 (valid UTF-8): its Windows-1252
// bytes where it has them all and they are not themselves read as UTF-8
// beyond ASCII, so a reader that takes Windows-1252 alone reads them too;
// else Utf8 as it is.
std::string KvHostTextOfUtf8(std::string_view Utf8);
// The length of the longest start of Text of at most Max bytes that the
// rule reads as the same characters Text begins with: a text read as UTF-8
// is never cut inside a character.
size_t KvHostTextCutLength(std::string_view Text, size_t Max);
// The characters of Text from the 0-based character From on, at most Count
// of them, as the rule reads Text (bytes of Windows-1252, characters of
// UTF-8); empty when Text has no more than From characters.
std::string KvHostTextPart(std::string_view Text, size_t From, size_t Count);
// The number of characters the rule reads in Text.
size_t KvHostTextLength(std::string_view Text);

// A name or tag a sender sent, as the engine keeps it (the one place of the
// rule for what comes in): a text read as UTF-8 beyond ASCII (a Linux or
// desktop client's) becomes its Windows-1252 bytes where Windows-1252 has
// every character of it, so that it is kept, compared, named and written as
// every other text of the engine is; a text with a character Windows-1252
// lacks (Cyrillic, Greek, Chinese) stays in UTF-8, whole, and every program
// reads it by the rule above, never as "?" nor as the Windows-1252 letters
// of its bytes. Any other bytes are the sender's 8-bit text and stay as they
// came.
std::string KvTextFromSender(std::string_view Bytes);
// Texts put together into one (a title "&F of &U" of a markup's words and
// a sender's names) that the rule reads as the pieces read: the pieces as
// they are where none is read as UTF-8 beyond ASCII, else each in UTF-8.
std::string KvJoinHostTexts(std::span<const std::string> Pieces);

// A file an administrator writes with an editor (the settings file, a
// markup, an address book) keeps Windows-1252 bytes; an editor that saves
// in UTF-8 writes each letter beyond ASCII as two or more bytes. The bytes
// of such a file, as Korvel's programs read and write it.
struct KvEditedText {
    // The text in Windows-1252; a character Windows-1252 lacks as "?".
    std::string Text;
    // The file is in UTF-8: valid UTF-8 with a character beyond ASCII (a
    // Windows-1252 text beyond ASCII is almost never valid UTF-8), or valid
    // UTF-8 behind a UTF-8 byte-order mark. A file that is not is taken as
    // Windows-1252, byte for byte.
    bool Utf8 = false;
    // The first line (from 1) of a UTF-8 file that holds a character
    // Windows-1252 lacks, and those characters as KvNameChars names them;
    // 0 and empty when there is none.
    size_t UnkeptLine = 0;
    std::string UnkeptChars;
    size_t UnkeptCount = 0;
};
// Reads the bytes of an edited file; a UTF-8 byte-order mark stays in Text
// where the file is no UTF-8, and goes where it is.
KvEditedText KvReadEditedText(std::string_view Bytes);
// A Windows-1252 text as the file of an edited text keeps it: in UTF-8
// where the file was read in UTF-8, or where its bytes as they are would
// read as UTF-8 (and so as other text); else as it is.
std::string KvEditedTextBytes(std::string_view Text, bool Utf8);
// Why an edited file in UTF-8 cannot be read, as a clause: "it is saved in
// UTF-8, and line 7 holds "Д" (U+0414), which Windows-1252 lacks"; empty
// when it can.
std::string KvEditedTextFault(const KvEditedText& Read);

#pragma once
// The one place where Korvel's texts cross into Qt and back.
//
// Korvel keeps every text as Windows-1252 bytes (settings, resource texts,
// job records); Qt keeps UTF-16. KvQt turns bytes into a QString through our
// own table (settings/AnsiUnicode.h: bytes 0x80 to 0x9F are the CP1252
// letters and signs, the five bytes CP1252 leaves free map to the control
// characters of the same value); KvAnsi turns a QString back, each
// character CP1252 cannot show becoming "?". Paths are no texts: they are
// the file system's bytes and cross with KvQtPath and KvPathOf. All are pure
// functions, callable from any thread.
//
// A name a host sent (a spooled file's name, a user, a form type, the
// host's job, a destination from a tag) is kept as the bytes that came:
// hosts that print from a Linux or Windows desktop send UTF-8, an IBM i
// its 8-bit text. KvQtHostText shows it by the one rule of
// settings/AnsiUnicode.h (KvHostTextToUtf16: UTF-8 where it is valid UTF-8,
// else Windows-1252); the desktop programs show such names (in lists,
// warnings and window titles) through it alone, never through KvQt or
// KvQtPath.

#include <string>
#include <string_view>

#include <QString>

QString KvQt(std::string_view Text);
std::string KvAnsi(const QString& Text);
QString KvQtHostText(std::string_view Text);
// A text shown so, edited, as the job keeps it: in Windows-1252 where that
// reads back the same (KvHostTextOfUtf8), else in UTF-8.
std::string KvHostTextOf(const QString& Text);
QString KvQtPath(const std::string& Path);
std::string KvPathOf(const QString& Path);

#pragma once
// The one place where Korvel's texts cross into Qt and back.
//
// Korvel keeps every text as Windows-1252 bytes (settings, resource texts,
// job records); Qt keeps UTF-16. KvQt turns bytes into a QString through our
// own table (bytes 0x80 to 0x9F are the CP1252 letters and signs, the five
// bytes CP1252 leaves free map to the control characters of the same value);
// KvAnsi turns a QString back, each character CP1252 cannot show becoming
// "?". Paths are no texts: they are the file system's bytes and cross with
// KvQtPath and KvPathOf. All are pure functions, callable from any thread.

#include <string>
#include <string_view>

#include <QString>

QString KvQt(std::string_view Text);
std::string KvAnsi(const QString& Text);
QString KvQtPath(const std::string& Path);
std::string KvPathOf(const QString& Path);

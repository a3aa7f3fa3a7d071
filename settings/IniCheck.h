#pragma once
// The mistakes in a settings file or a markup that their readers pass over
// without a word: a section or key nobody reads (a typing error such as
// [LDP] or PROT leaves the default in force), and a value its key cannot
// take (CREATEFOLDERS=yes reads as the default, a port of 55l5 is no
// number), and a markup's password this installation's key cannot read
// (which fails the markup's jobs). Each mistake is one text naming the
// section and key and what is used instead; the hosts log them and
// korvel-tool settings prints them.
//
// The keys known are the ones the readers themselves ask for: the settings
// reader's keys with their kinds (SettingsKeys), the desktop programs' own
// keys and window sections, and for a markup the keys the reference marks
// as markup keys, with the overlay (IMAGE, IMAGE1 to IMAGE19) and
// extraction (EXTRACT1 to EXTRACT20) sections read through their specs.
//
// Pure functions over a file already read (a markup's passwords with the
// installation key in force); any thread. A whole-number key the settings
// check with a range of their own (CheckedRanges) is left to that check,
// which names it already.

#include <string>
#include <string_view>

#include "settings/PinFile.h"

// The mistakes of a settings file Korvel.ini, in file order.
TStringList SettingsFileMistakes(const TPinFile& File);
// The mistakes of a markup Markup/NAME.mku, in file order.
TStringList MarkupFileMistakes(const TPinFile& File);

// Why Value cannot stand for Section/Key of a settings file (Markup: of a
// markup), as a text naming the key and its value; empty when the key is
// unknown or the value one its reader takes as it is. The ranges of
// CheckedRanges that keep the service from starting hold here too; a
// number outside another range is named when the settings are read.
std::string SettingsValueMistake(std::string_view Section, std::string_view Key, std::string_view Value,
                                 bool Markup);

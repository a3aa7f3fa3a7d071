#pragma once
// Job dates in the settings' date pictures, without the process locale.
//
// The pictures use the classic date-time tokens: d dd ddd dddd (day, day
// names), m mm mmm mmmm (month, month names; m and mm right after an hour
// token are minutes), yy yyyy, h hh (12-hour with an am/pm token), n nn,
// s ss, z zzz, am/pm a/p ampm, the composites ddddd dddddd t tt c, "/" and
// ":" as the separators themselves, and text in single or double quotes
// copied as it stands. Tokens are recognised in either case. Day and month
// names are English. Every other character is copied.

#include <string>
#include <string_view>

#include "platform/KvClock.h"

std::string FormatDateTimePicture(std::string_view Picture, const KvDateTime& Time);

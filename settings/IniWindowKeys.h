#pragma once
// The sections the desktop programs keep their window state in (korvel
// writes them into Korvel.ini): position, size and the job list's columns,
// read by those programs alone.

#include <string_view>

namespace IniWindows {
inline constexpr std::string_view StatusForm = "StatusForm";
inline constexpr std::string_view LoggerForm = "LoggerForm";
} // namespace IniWindows

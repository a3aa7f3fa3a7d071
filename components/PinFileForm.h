#pragma once
// The window-state file of the desktop programs: where the status view and
// the job list were, the job list's column widths, folder boxes, sort and
// whether the user filter was on.
//
// Sections "StatusForm" and "LoggerForm" with TOP, LEFT, WIDTH, HEIGHT and
// MAX; "LoggerForm" also CW0.., CB0.., SORT and FILTERSTATE. Reading leaves
// every missing value as the caller set it (MAX: false; widths -1; CB0
// true, the other boxes false; SORT 0; FILTERSTATE false). Keys not named
// here stay in the file. The monitor keeps the file in the per-user folder
// (FormSet.ini), the interactive program in its settings file. One object
// per thread.

#include <string>
#include <string_view>

#include "settings/IniWindowKeys.h"
#include "settings/PinFile.h"

inline constexpr const char* SecStatusForm = IniWindows::StatusForm.data();
inline constexpr const char* SecLoggerForm = IniWindows::LoggerForm.data();
inline constexpr int LogColumnCount = 10;
inline constexpr int LogBoxCount = 4;

class TPinFileForm : public TPinFile {
public:
    explicit TPinFileForm(std::string FileName) : TPinFile(std::move(FileName)) {}

    void ReadFormPos(std::string_view Section, int& Top, int& Left, int& Width, int& Height, bool& Max) const;
    void WriteFormPos(std::string_view Section, int Top, int Left, int Width, int Height, bool Max);
    void ReadLogSettings(int* Widths, int Count, bool* Boxes, int BoxCount, int& Sort,
                         bool& FilterState) const;
    void WriteLogSettings(const int* Widths, int Count, const bool* Boxes, int BoxCount, int Sort,
                          bool FilterState);
};

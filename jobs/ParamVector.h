#pragma once
// TParamVector: the argument vector of "key=value" texts that the engine
// hands to an outside library (the scripting library at each script point
// and for a spreadsheet, the signing library for a signature).
//
// The callee walks the vector up to its first null slot and knows nothing of
// its size, so the last slot always stays null: an entry that would take it
// is dropped, and the drop is told to the caller's log (one line per entry)
// rather than silently cutting the callee's view of the job. The vector owns
// its texts; the pointers stay valid while it lives and is not changed. One
// thread at a time.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/PinFile.h"

// Slots of the callees' vectors, the closing null slot included.
inline constexpr size_t ScriptParamSlots = 128; // script points
inline constexpr size_t SheetParamSlots = 255;  // spreadsheet calls
inline constexpr size_t SignParamSlots = 32;    // signing
// Entries of the parameter list that a spreadsheet call does not pass (jobpdf, host).
inline constexpr size_t SheetListSkipped = 2;
// Log line of a dropped entry; the entry's key follows.
inline constexpr std::string_view TextParamDropped = "Parameter left out, the library's list is full: ";

class TParamVector {
public:
    using TLogLine = std::function<void(std::string_view Line)>;

    // Slots: the callee's vector size (at least 1, the closing null slot).
    // Log (may be empty) receives one line for each dropped entry.
    explicit TParamVector(size_t Slots, TLogLine Log = {});
    TParamVector(const TParamVector&) = delete;
    TParamVector& operator=(const TParamVector&) = delete;

    // Appends Entry; false when only the closing null slot was left and the
    // entry was dropped.
    bool Add(std::string_view Entry);
    // Appends the entries of List from index From on, in order.
    void AddList(const TStringList& List, size_t From = 0);

    // Slots() pointers; Data()[Count()] and every slot after it are null.
    char** Data() { return FSlots.data(); }
    const char* const* Data() const { return FSlots.data(); }
    size_t Count() const { return FTexts.size(); }
    size_t Slots() const { return FSlots.size(); }
    size_t DroppedCount() const { return FDropped; }

private:
    std::vector<std::string> FTexts;
    std::vector<char*> FSlots;
    TLogLine FLog;
    size_t FDropped = 0;
};

// The vector of a script point: the entries of List in order.
void FillScriptVector(TParamVector& Vector, const TStringList& List);
// The vector of a spreadsheet call: "inbookname=" + Template,
// "outbookname=" + Workbook, then the entries of List from index 2 on.
void FillSheetVector(TParamVector& Vector, const TStringList& List, std::string_view Template,
                     std::string_view Workbook);

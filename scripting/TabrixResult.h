#pragma once
// The result of a script run inside the scripting library: a state's run,
// a phase of the job script, a spreadsheet call. Only the exports turn it
// into the number of the same name in Tabrix.h; inside the library nothing
// compares those numbers.

#include <cstdint>

#include "scripting/Tabrix.h"

enum class [[nodiscard]] TTabrixResult : int32_t{
    Ok = LUADLL_OK,
    // The Lua error code of the failed run (Lua 4's numbers).
    RunError = LUADLL_RUN_ERROR,
    FileError = LUADLL_FILE_ERROR,
    SyntaxError = LUADLL_SYNTAX_ERROR,
    MemoryError = LUADLL_MEMORY_ERROR,
    HandlerError = LUADLL_HANDLER_ERROR,
    LoadFailed = LUADLL_LOAD_FAILED,
    RowsLeftOut = LUADLL_ROWS_LEFT_OUT,
    MessageInvalid = LUADLL_MESSAGE_INVALID,
    ScriptError = LUADLL_SCRIPT_ERROR,
    // A protected run a C++ exception ended rather than a Lua error. It has
    // no number of its own: the drivers report it as ScriptError with the
    // library's "unknown error" text.
    Foreign = -1,
};

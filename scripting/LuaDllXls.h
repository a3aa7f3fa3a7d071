#pragma once
// TLuaDllXls: the driver of one spreadsheet call (_lua_createsheet).
//
// A template workbook holds one Lua script per worksheet (in a note). The
// driver asks the workbook writer for the script of the next worksheet and
// runs it in a fresh Lua state with a fresh sheet job (the writer itself),
// until no worksheet is left, the writer cannot open the workbook, or a
// script fails: the first pass reads the template, later passes the output
// workbook the pass before saved. Sheet states have the base, table, string
// and maths libraries only. What the scripts print is kept and never
// returned; the error text names the workbook and worksheet ("\r\nof Book: "
// file " : " worksheet). A run whose workbook could not take every line of
// the report ends with TTabrixResult::RowsLeftOut and the passes' warnings as its
// error text: the workbook is written, but not whole.
//
// Lives for one call; one thread.

#include <functional>
#include <memory>
#include <string>

#include "scripting/LuaJobBase.h"
#include "scripting/LuaState.h"
#include "scripting/TabrixResult.h"

// The workbook writer of one pass, as the sheet call sees it: the job of the
// pass's state and the source of worksheet scripts.
class TLuaSheetWriter {
public:
    enum class TScript {
        Script, // Text is the next worksheet's script; the job's sheet name is its worksheet
        None,   // no worksheet (left) has a script
        Failed, // the workbook cannot be used: Text is the message
    };

    virtual ~TLuaSheetWriter() = default;
    virtual TLuaJobBase& Job() = 0;
    virtual TScript NextSheetScript(bool Reopen, std::string& Text) = 0;
    // The file name of the workbook in use.
    virtual std::string BookFileName() const = 0;
    // After a pass that wrote its worksheet: what the workbook lacks (lines
    // of the report it could not take), or "".
    virtual std::string Warning() const { return {}; }
};

using TLuaSheetWriterFactory = std::function<std::unique_ptr<TLuaSheetWriter>()>;

// The text of a sheet call made while no workbook writer is built in.
inline constexpr const char* TextSheetsNotAvailable = "Spreadsheet output is not available.";

class TLuaDllXls {
public:
    // MakeWriter makes the writer of each pass; none: every call fails.
    explicit TLuaDllXls(TLuaSheetWriterFactory MakeWriter);
    ~TLuaDllXls();
    TLuaDllXls(const TLuaDllXls&) = delete;
    TLuaDllXls& operator=(const TLuaDllXls&) = delete;

    TTabrixResult Run(KvProgressProc Progress, void* Context, char** Params);

    const std::string& PrintText() const { return FLink.PrintText; }
    const std::string& ErrorText() const { return FLink.ErrorText; }

private:
    void NewState(KvProgressProc Progress, void* Context, const std::string& ParamText);

    TLuaSheetWriterFactory FMakeWriter;
    TLuaStateLink FLink;
    std::unique_ptr<TLuaSheetWriter> FWriter;
    std::unique_ptr<TLuaState> FLua;
};

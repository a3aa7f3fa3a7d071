#pragma once
// TFmtStreamLua: the job's text as a script sees it, one page at a time.
//
// A text page grid over the job's formatted stream (<job>.lik/.lix) that
// reads any page on demand, shows it as the Lua table Page (texts[1 ..
// maxline], texts.n, pagecount, pageno, maxline, maxpos, poscount,
// getlines, text, lineno, linecount), records what the script assigns to
// Page.texts[i] and writes those changed characters back into the items'
// texts in <job>.lix before another page is loaded and when it is freed.
// The item layout never changes: text typed where the line had blanks is
// lost. It also does the work behind the Lua globals GetLines,
// GetPageLines, GetLine, GetPageLine, SkipLines and SkipPages (each worker
// pushes its result and returns "" or returns the failure message), keeps
// the "used" marks of the grid lines and the pages-to-skip counter that the
// sheet row loop follows.
//
// A phase of a job script, or a sheet script, opens its own job text and
// frees it at its end (its job owns it). Attach and the workers use the Lua
// state and may raise Lua errors: call them from a host function or a
// protected call. A stream that cannot be opened gives an empty Page table
// and "text-stream not opened" from every worker; a damaged one is a KvError.

#include <cstdint>
#include <string>
#include <vector>

#include "formatting/FmtStreamTxt.h"
#include "scripting/LuaTags.h"

// The page counters between the grid and the Lua job text.
class TFmtStreamLuaBase : public TFmtStreamTxtBase {
public:
    using TFmtStreamTxtBase::TFmtStreamTxtBase;

    // The page the page walk has reached (GetLines and GetLine return to it).
    int EventPage() const { return FEventPage; }
    int PagesToSkip() const { return FPagesToSkip; }
    bool Skipping() const { return FSkipping; }

protected:
    int FEventPage = 1;
    int FPagesToSkip = 0;
    bool FSkipping = false;
};

class TFmtStreamLua : public TFmtStreamLuaBase {
public:
    // StreamPath: the job's inpdatafile (<job>.lix or <job>.lpr); the stream
    // is that path with .lik and .lix.
    TFmtStreamLua(std::string_view StreamPath, TFmtOpenMode Mode);
    ~TFmtStreamLua() override;

    // Opens the stream, makes the Page table and shows page 1 (an empty
    // page when there is no stream).
    void Attach(lua_State* L);
    // Releases the Lua tables, then writes pending edits back.
    void Detach();

    void LoadPage(int Page);
    void FirstPage();
    void NextPage();

    // Used marks of grid lines, from the current line on.
    void MarkUsed(int Count);
    void MarkAllUsed();
    // A grid line below the last text line that is not used; "" otherwise.
    std::string LineText(int Index) const;

    // The workers of the job-text globals: "" on success (results pushed).
    std::string GetLines(lua_State* L);
    std::string GetPageLines(lua_State* L);
    std::string GetLine(lua_State* L);
    std::string GetPageLine(lua_State* L);
    std::string SkipLines(lua_State* L);
    std::string SkipPages(lua_State* L);

    // The "settable" method of the texts tables (host function).
    static int StoreText(lua_State* L);

    bool IsOpen() const { return FOpen; }
    int PageRef() const { return FPageRef; }
    int LoadedPage() const { return FLoadedPage; }
    // The number of the last grid line holding a visible character.
    int LastTextLine() const { return HighestLine(); }
    // Lines of the grid (the header's lines per page, at most 512).
    int GridLineCount() const { return static_cast<int>(GridLines().size()); }
    // 0-based line of the sheet row loop.
    int CurrentLine() const { return FCurrentLine; }
    void FSetCurrentLine(int Value) { FCurrentLine = Value; }
    bool PageTableEnabled() const { return FPageTableEnabled; }
    void FSetPageTableEnabled(bool Value) { FPageTableEnabled = Value; }
    // Ends the reading: no further page is loaded.
    void Stop() { FSetStop(true); }

protected:
    void BeginPage(bool FirstPage) override;
    void EndPage(bool LastPage) override;

private:
    void LoadWithoutPageTable(int Page);
    void Edit(int Key, std::string Text);
    void WriteBack();
    void BuildPageFields();
    void BuildPageTexts();
    void SkipStep();

    lua_State* FLua = nullptr;
    bool FOpen = false;
    int FLoadedPage = 0;
    bool FChanged = false;
    // The shown page (the one the Page table was built from): its lines as
    // read, their first items, and the copy the script edits.
    std::vector<std::string> FShownLines;
    std::vector<int64_t> FShownFirstItems;
    std::vector<std::string> FEdited;
    int FShownLineCount = 0;
    bool FFollowLoads = true;
    int FCurrentLine = 0;
    bool FPageTableEnabled = true;
    int FPageRef = LuaNoRef;
    int FTextsRef = LuaNoRef;
    std::vector<bool> FUsed;
};

// The job text: the Page table, the job-text globals with their messages,
// edits written back into the stream, used marks and skipped pages.
#include <gtest/gtest.h>

#include "scripting/FmtStreamLua.h"
#include "tests/scripting/ScriptTestSupport.h"

namespace {

// Page 1: 40 lines, page 2: 3 lines, page 3: blank, page 4: 2 lines.
std::vector<std::vector<std::string>> Report() {
    std::vector<std::vector<std::string>> Pages(4);
    for (int Line = 1; Line <= 40; ++Line)
        Pages[0].push_back("P1 L" + std::to_string(Line));
    Pages[1] = {"P2 L1", "P2 L2", "P2 L3"};
    Pages[3] = {"P4 L1", "P4 L2"};
    return Pages;
}

struct TReport {
    KvTempDir Dir;
    std::string Path = WriteTextStream(Dir, "J1", Report());
    std::string Params = "inpdatafile=" + Path + "\r\n";
};

// The grid lines of a page as a fresh job text reads them from the files.
std::vector<std::string> PageLines(const std::string& Path, int Page) {
    TFmtStreamLua Text(Path, TFmtOpenMode::ReadOnly);
    Text.FirstPage();
    Text.LoadPage(Page);
    return Text.GridLines();
}

TEST(FmtStreamLua, ThePageTableShowsTheFirstPage) {
    TReport R;
    TScriptState S(R.Params);
    ASSERT_EQ(S.Run("print(Page.pagecount, ' ', Page.pageno, ' ', Page.maxline, ' ', Page.maxpos, ' ', "
                    "Page.poscount, ' ', Page.linecount, ' ', Page.lineno, ' ', Page.texts.n, ' ', "
                    "Page.getlines == GetPageLines)\n"
                    "print(Page.text == Page.texts[1], Page.texts[2], #Page.texts[66], Page.texts[67])"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "4166808040140cannot-print\r\ncannot-printP1 L280nil");
}

struct TWorkerCase {
    const char* Call;
    const char* Result; // the lines returned, joined by "|", then "#" and n; or the error text
};

TEST(FmtStreamLua, WorkersReturnLinesOrTheirMessages) {
    const TWorkerCase Cases[] = {
        {"GetLines(-3)", "P1 L38|P1 L39|P1 L40#3"},
        {"GetLines(39, 100)", "P1 L39|P1 L40#2"},
        {"GetLines('3')", "GetLines() function failed - from-line parameter value must be numeric."},
        {"GetLines(1, {})", "GetLines() function failed - to-line parameter must be numeric."},
        {"GetLines(0)", "GetLines() function failed - from-line parameter value is outside valid range."},
        {"GetLines(5, 4)", "GetLines() function failed - from-line parameter value is outside valid range."},
        {"GetPageLines(2)", "P2 L1|P2 L2|P2 L3#3"},
        {"GetPageLines(-1)", "P4 L1|P4 L2#2"},
        {"GetPageLines(2, -1)", "P2 L3#1"},
        {"Page.getlines(2, 2, 2)", "P2 L2#1"},
        {"GetPageLines()", "Page.getlines() function failed - page parameter value must be specified."},
        {"GetPageLines(-2)",
         "Page.getlines() function failed - page parameter value is outside valid range."},
        {"GetPageLines(5)", "Page.getlines() function failed - page parameter value is outside valid range."},
        {"GetPageLines('1')", "Page.getlines() function failed - page parameter value must be numeric."},
        {"GetPageLines(1, '1')", "Page.getlines() function failed - from-line parameter must be numeric."},
        {"GetPageLines(1, 1, '1')", "Page.getlines() function failed - to-line parameter must be numeric."},
        {"GetPageLines(3)",
         "Page.getlines() function failed - from-line parameter value is outside valid range."},
        {"GetLine(2)", "P1 L2"},
        {"GetLine(-66)", "P1 L1"},
        {"GetLine()", "GetLine() function failed - line parameter value must be specified."},
        {"GetLine('2')", "GetLine() function failed - line parameter value must be numeric."},
        {"GetLine(67)", "GetLine() function failed - line parameter value is outside valid range."},
        {"GetPageLine(4, 2)", "P4 L2"},
        {"GetPageLine(-1, 1)", "P4 L1"},
        {"GetPageLine()", "GetPageLine() function failed - page parameter value must be specified."},
        {"GetPageLine({})", "GetPageLine() function failed - page parameter value must be numeric."},
        {"GetPageLine(1, '1')", "GetPageLine() function failed - line parameter must be numeric."},
        {"GetPageLine(0, 1)", "GetPageLine() function failed - page parameter value is outside valid range."},
        {"GetPageLine(1, 0)", "GetPageLine() function failed - line parameter value is outside valid range."},
        {"SkipLines()", "SkipLines() function failed - lines parameter value must be specfied."},
        {"SkipLines('2')", "SkipLines() function failed - lines parameter value must be numeric."},
        {"SkipLines(0)", "SkipLines() function failed - lines parameter value is outside valid range."},
        {"SkipPages()", "SkipPages() function failed - pages parameter value must be specfied."},
        {"SkipPages(true)", "SkipPages() function failed - pages parameter value must be numeric."},
        {"SkipPages(-5)", "SkipPages() function failed - pages parameter value is outside valid range."},
    };
    TReport R;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Call);
        TScriptState S(R.Params);
        const std::string Script =
            std::string("local ok, r = pcall(function() return ") + C.Call +
            " end)\n"
            "if not ok then print(r) elseif type(r) == 'string' then print(r) else\n"
            "  local s = '' for i = 1, r.n do s = s .. strtrim(r[i]) .. (i < r.n and '|' or '') end\n"
            "  print(s .. '#' .. r.n) end";
        ASSERT_EQ(S.Run(Script), TTabrixResult::Ok) << S.Error();
        EXPECT_EQ(S.Printed(), C.Result);
    }
}

TEST(FmtStreamLua, GetPageLineMovesThePageTableAndGetLineReturns) {
    TReport R;
    TScriptState S(R.Params);
    int Ticks = 0;
    S.Job.SetWindow(
        [](void* Count, unsigned Message, intptr_t, intptr_t) {
            if (Message == WM_LUA_PROGRESS)
                ++*static_cast<int*>(Count);
        },
        &Ticks);
    ASSERT_EQ(S.Run("GetPageLine(2, 1) print(Page.pageno, strtrim(Page.text), Page.linecount)\n"
                    "GetPageLines(4) print(Page.pageno)\n"
                    "GetLine(1) print(Page.pageno, strtrim(Page.text))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "2P2 L13\r\n2\r\n1P1 L1");
    EXPECT_EQ(Ticks, 3);
}

TEST(FmtStreamLua, EditsOfPageLinesGoIntoTheTextFileOnly) {
    TReport R;
    const std::string Items = KvReadAll(FmtStreamPath(R.Path, ".lik"));
    {
        TScriptState S(R.Params);
        // Edits of page 1 while the grid holds page 2; then a typed tail
        // where the line has blanks, and a line beyond the last text line.
        ASSERT_EQ(S.Run("GetPageLines(2)\n"
                        "Page.texts[2] = 'X1 L2'\n"
                        "Page.texts[3] = 'P1 L3 and more'\n"
                        "Page.texts[41] = 'never'\n"
                        "print(strtrim(GetLines()[2]), Page.pageno)\n"
                        "GetPageLine(2, 1)\n"
                        "Page.texts[1] = 'P2-L1'"),
                  TTabrixResult::Ok)
            << S.Error();
        // Loading page 1 again wrote its edit first.
        EXPECT_EQ(S.Printed(), "X1 L21");
    }
    const std::vector<std::string> One = PageLines(R.Path, 1);
    EXPECT_EQ(One[1], GridLine("X1 L2"));
    EXPECT_EQ(One[2], GridLine("P1 L3"));
    EXPECT_EQ(One[40], GridLine(""));
    const std::vector<std::string> Two = PageLines(R.Path, 2);
    EXPECT_EQ(Two[0], GridLine("P2-L1"));
    EXPECT_EQ(Two[1], GridLine("P2 L2"));
    EXPECT_EQ(KvReadAll(FmtStreamPath(R.Path, ".lik")), Items);
}

TEST(FmtStreamLua, SkippedLinesAndPagesForTheRowLoop) {
    TReport R;
    TScriptState S(R.Params);
    TFmtStreamLua& Text = *S.Job.JobText();
    Text.FSetCurrentLine(1);
    ASSERT_EQ(S.Run("SkipLines(2)"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(Text.LineText(0), GridLine("P1 L1"));
    EXPECT_EQ(Text.LineText(1), "");
    EXPECT_EQ(Text.LineText(2), "");
    EXPECT_EQ(Text.LineText(3), GridLine("P1 L4"));
    EXPECT_EQ(Text.LineText(40), "");
    // SkipPages(2) passes the rest of page 1 and page 2; page 3 is read.
    ASSERT_EQ(S.Run("SkipPages(2)"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(Text.LineText(0), GridLine("P1 L1"));
    EXPECT_EQ(Text.LineText(5), "");
    EXPECT_TRUE(Text.Skipping());
    Text.NextPage();
    EXPECT_EQ(Text.EventPage(), 2);
    EXPECT_TRUE(Text.Skipping());
    EXPECT_EQ(Text.LineText(0), GridLine("P2 L1"));
    Text.NextPage();
    EXPECT_FALSE(Text.Skipping());
    // A blank page has no lines to get.
    ASSERT_EQ(S.Run("print(pcall(GetLines))"), TTabrixResult::Ok);
    EXPECT_EQ(S.Printed(),
              "cannot-printGetLines() function failed - from-line parameter value is outside valid range.");
}

TEST(FmtStreamLua, WithoutAStreamThePageTableIsEmpty) {
    KvTempDir Dir;
    TScriptState S("inpdatafile=" + Dir.Path("missing.lix"));
    ASSERT_EQ(S.Run("print(Page.pagecount, Page.maxline, Page.linecount, Page.texts.n, Page.text)\n"
                    "print(pcall(GetLine, 1))"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "0000nil\r\ncannot-printGetLine() function failed - text-stream not opened");
}

} // namespace

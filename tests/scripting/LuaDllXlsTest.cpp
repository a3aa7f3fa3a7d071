// The sheet call's driver over a recording workbook writer: one fresh state
// and job per worksheet script, the pass order, the error text naming book
// and sheet, and the job script's state untouched by sheet jobs.
#include <gtest/gtest.h>

#include "scripting/LuaDllPdf.h"
#include "scripting/LuaDllXls.h"
#include "scripting/LuaXL.h"
#include "tests/scripting/ScriptTestSupport.h"

namespace {

// The workbook as the writer would find it: worksheet scripts in order.
struct TBook {
    std::vector<std::pair<std::string, std::string>> Sheets; // name, script
    size_t Next = 0;
    bool InUse = false;
    std::vector<bool> Reopens;
    int Writers = 0;
};

class TRecordingWriter : public TLuaJobBase, public TLuaSheetWriter {
public:
    explicit TRecordingWriter(TBook& Book) : FBook(Book) { ++FBook.Writers; }
    TLuaJobBase& Job() override { return *this; }
    TScript NextSheetScript(bool Reopen, std::string& Text) override {
        FBook.Reopens.push_back(Reopen);
        if (FBook.InUse) {
            Text = "File: \"/m/Template.xls\" not opened - in use.";
            return TScript::Failed;
        }
        if (FBook.Next >= FBook.Sheets.size())
            return TScript::None;
        const auto& [Name, Script] = FBook.Sheets[FBook.Next++];
        FSetSheetName(Name);
        Text = Script;
        return TScript::Script;
    }
    std::string BookFileName() const override { return "Template.xls"; }

private:
    TBook& FBook;
};

TLuaSheetWriterFactory Writers(TBook& Book) {
    return [&Book] { return std::make_unique<TRecordingWriter>(Book); };
}

struct TReport {
    KvTempDir Dir;
    std::string Path = WriteTextStream(Dir, "J1", {{"first line", "second line"}});
    std::string Param = "inpdatafile=" + Path;
    char* Params[2] = {Param.data(), nullptr};
};

TEST(LuaDllXls, EachWorksheetScriptRunsInAFreshStateOfItsOwn) {
    TReport R;
    TBook Book;
    Book.Sheets = {{"Sheet1", "total = 1 print('one ', strtrim(GetLine(1)), type(io), type(strsub))"},
                   {"Sheet2", "print('two ', total, type(Event))"}};
    TLuaDllXls Xls(Writers(Book));
    EXPECT_EQ(Xls.Run(nullptr, nullptr, R.Params), TTabrixResult::Ok) << Xls.ErrorText();
    EXPECT_EQ(Xls.PrintText(), "onefirst linenilfunction\r\ntwonilnil");
    EXPECT_EQ(Book.Reopens, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(Book.Writers, 3);
}

TEST(LuaDllXls, AFailingWorksheetStopsTheCallAndIsNamed) {
    TReport R;
    TBook Book;
    Book.Sheets = {{"Sheet1", "print('ran')"}, {"Sheet2", "local t\nt.x = 1"}, {"Sheet3", "print('never')"}};
    TLuaDllXls Xls(Writers(Book));
    EXPECT_EQ(Xls.Run(nullptr, nullptr, R.Params), TTabrixResult::RunError);
    EXPECT_EQ(Xls.PrintText(), "ran");
    EXPECT_EQ(Xls.ErrorText(), "Sheet2:2: attempt to index a nil value (local 't')\r\nexecuting line: "
                               "2\r\nof Book: Template.xls : Sheet2");
    EXPECT_EQ(Book.Next, 2u);
}

TEST(LuaDllXls, AWorkbookInUseIsReportedAndNotRun) {
    TReport R;
    TBook Book;
    Book.InUse = true;
    TLuaDllXls Xls(Writers(Book));
    EXPECT_NE(Xls.Run(nullptr, nullptr, R.Params), TTabrixResult::Ok);
    EXPECT_EQ(Xls.ErrorText(), "File: \"/m/Template.xls\" not opened - in use.");
    // Without a workbook writer nothing can be filled.
    TLuaDllXls Without(nullptr);
    EXPECT_EQ(Without.Run(nullptr, nullptr, R.Params), TTabrixResult::ScriptError);
    EXPECT_EQ(Without.ErrorText(), "Spreadsheet output is not available.");
}

TEST(LuaDllXls, SheetCallsLeaveTheJobScriptItsOwnJob) {
    TReport R;
    R.Dir.Write("base/Markup/KorvelScript.lua",
                "function Event.OnBeginConvert(p, m, j) print(strtrim(GetLine(2)), ' ', j.n) end\n");
    TLuaDllPdf Pdf;
    ASSERT_EQ(Pdf.Load(R.Dir.Path("base"), nullptr), TTabrixResult::Ok) << Pdf.ErrorText();
    ASSERT_EQ(Pdf.Before(nullptr, nullptr, R.Params), TTabrixResult::Ok) << Pdf.ErrorText();
    EXPECT_EQ(Pdf.PrintText(), "second line1");
    TBook Book;
    Book.Sheets = {{"Sheet1", "print(GetLine(1))"}};
    {
        TLuaDllXls Xls(Writers(Book));
        EXPECT_EQ(Xls.Run(nullptr, nullptr, R.Params), TTabrixResult::Ok) << Xls.ErrorText();
    }
    ASSERT_EQ(Pdf.Before(nullptr, nullptr, R.Params), TTabrixResult::Ok) << Pdf.ErrorText();
    EXPECT_EQ(Pdf.PrintText(), "second line1");
}

} // namespace

// A sheet error names the workbook in use by its file name alone ("of
// Book: Template.xls"): the folders of the base stay out of the job's error.
TEST(LuaDllXls, TheWorkbookOfASheetErrorIsNamedByItsFileName) {
    TLuaXLCall Call;
    for (const char* Book : {"inbookname=/srv/korvel/Markup/Template.xls", "inbookname=Template.xls"}) {
        TLuaXL Writer(Call);
        Writer.SetParams(Book);
        EXPECT_EQ(Writer.BookFileName(), "Template.xls") << Book;
    }
}

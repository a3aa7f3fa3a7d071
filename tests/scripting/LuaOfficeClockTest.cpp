// The office's share of a sheet call: every call the sheet writer makes into
// the workbook layer, its close included, is office time, which the running
// script's clock leaves out, up to the call's share, and the library tells
// its caller. The layer here is a stand-in whose every call takes a while
// and notes what the clock said meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scripting/LuaDllXls.h"
#include "scripting/LuaOfficeClock.h"
#include "scripting/LuaXL.h"
#include "tests/scripting/ScriptTestSupport.h"

namespace {

using namespace std::chrono_literals;

// What each call of the stand-in takes, and the scripts' time limit: a
// call takes longer than a script may run.
constexpr auto CallTime = 600ms;
constexpr auto ScriptTime = 500ms;

// Each call waits CallTime and notes whether an office call was under way;
// with StopDuring set, the engine's stop is asked for meanwhile.
struct TSlowOffice {
    int Calls = 0;
    int Seen = 0;
    int Opens = 0;
    bool StopDuring = false;
    std::chrono::milliseconds Wait = CallTime;
    // The note of the first worksheet ("" none).
    std::string Script;
    void Call() {
        ++Calls;
        Seen += LuaOfficeTimeNow().Since.has_value();
        if (StopDuring)
            LuaRequestStop(true);
        std::this_thread::sleep_for(Wait);
    }
};

class TSlowBook : public KvWorkbook {
public:
    explicit TSlowBook(TSlowOffice& Office) : FOffice(Office) {}
    ~TSlowBook() override { FOffice.Call(); }
    TSlowBook(const TSlowBook&) = delete;
    TSlowBook& operator=(const TSlowBook&) = delete;

    int SheetCount() override { return FOffice.Call(), 1; }
    std::string SheetName(int) override { return FOffice.Call(), "Sheet1"; }
    KvCalcUsed UsedArea(int) override { return FOffice.Call(), KvCalcUsed{}; }
    std::vector<KvCalcNote> Notes(int) override {
        FOffice.Call();
        if (FOffice.Script.empty())
            return {};
        KvCalcNote Note;
        Note.Text = FOffice.Script;
        return {Note};
    }
    void DeleteNote(int, int) override { FOffice.Call(); }
    std::vector<KvCalcName> Names() override { return FOffice.Call(), std::vector<KvCalcName>{}; }
    void SetNameReference(int, std::string_view) override { FOffice.Call(); }
    std::vector<KvCalcSeries> Series(int) override { return FOffice.Call(), std::vector<KvCalcSeries>{}; }
    void SetSeriesValues(int, int, int, std::string_view) override { FOffice.Call(); }
    void SetSeriesCategories(int, int, int, std::string_view) override { FOffice.Call(); }
    std::vector<KvCalcFormula> Formulas(int, int, int) override {
        return FOffice.Call(), std::vector<KvCalcFormula>{};
    }
    void SetFormula(int, int, int, std::string_view) override { FOffice.Call(); }
    void InsertRows(int, int, int) override { FOffice.Call(); }
    void CopyRowDown(int, int, int, int) override { FOffice.Call(); }
    void WriteCells(int, int, int, const std::vector<KvCalcRow>&) override { FOffice.Call(); }
    std::vector<KvCalcRow> ReadCells(int, int, int, int, int) override {
        return FOffice.Call(), std::vector<KvCalcRow>{};
    }
    std::vector<KvCalcShape> Shapes(int) override { return FOffice.Call(), std::vector<KvCalcShape>{}; }
    void MoveShape(int, int, int) override { FOffice.Call(); }
    void Protect(int, bool) override { FOffice.Call(); }
    void SelectSheet(int) override { FOffice.Call(); }
    void CalculateAll() override { FOffice.Call(); }
    void Store(std::string_view, bool) override { FOffice.Call(); }

private:
    TSlowOffice& FOffice;
};

class TSlowCalc : public KvCalc {
public:
    TSlowOffice Office;
    std::unique_ptr<KvWorkbook> Open(const KvCalcOptions&, std::string_view, std::string_view) override {
        ++Office.Opens;
        Office.Call();
        return std::make_unique<TSlowBook>(Office);
    }
    void Prepare(const KvCalcOptions&) override {}
    void Stop(std::string_view) override {}
    void Interrupt(bool) override {}
    int ProcessId(std::string_view) override { return 0; }
};

// The book a script's host function calls, as WriteSheet calls the writer's.
KvWorkbook* ScriptsBook = nullptr;
int CountSheets(lua_State* L) {
    lua_pushinteger(L, ScriptsBook->SheetCount());
    return 1;
}

struct TBounds {
    TLuaBounds Saved = LuaBoundsInForce();
    explicit TBounds(std::chrono::milliseconds Time) { LuaSetBounds({Time, Saved.Memory}); }
    ~TBounds() {
        LuaSetBounds(Saved);
        LuaRequestStop(false);
    }
};

TEST(LuaOfficeClock, TheOfficesCallsAreToldAndLeftOutOfTheScriptsTime) {
    TSlowCalc Calc;
    LuaOfficeTimeReset();
    auto Book = LuaOpenWorkbook([&]() -> KvCalc& { return Calc; }, {}, "Report.xls", "");
    EXPECT_FALSE(LuaOfficeTimeNow().Since);
    Book->SheetCount();
    Book->Store("out.xls", false);

    // A script that calls the office twice, each call longer than the
    // script's whole time limit, runs on; its own loop still ends at it.
    ScriptsBook = Book.get();
    TScriptState S;
    TScriptState Stopped;
    for (TScriptState* State : {&S, &Stopped})
        lua_register(State->Lua.L(), "sheets", LuaHost<CountSheets>);
    const TBounds Bounds(ScriptTime);
    ASSERT_EQ(S.Run("print(sheets() + sheets())"), TTabrixResult::Ok) << S.Error();
    EXPECT_EQ(S.Printed(), "2");
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::None);
    S.Lua.FSetSpent({});
    EXPECT_EQ(S.Run("sheets() while true do end"), TTabrixResult::RunError);
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
    EXPECT_NE(S.Error().find("time limit of 0.5 seconds"), std::string::npos) << S.Error();

    // A stop asked for while the office works ends the script once the
    // office's call is back.
    Calc.Office.StopDuring = true;
    EXPECT_EQ(Stopped.Run("sheets() print('on')"), TTabrixResult::RunError);
    EXPECT_EQ(Stopped.Printed(), "");
    EXPECT_NE(Stopped.Error().find(TextScriptStopped), std::string::npos) << Stopped.Error();
    Calc.Office.StopDuring = false;
    LuaRequestStop(false);

    Book.reset();
    // Every call: the open, two, four from scripts, and the close.
    EXPECT_EQ(Calc.Office.Calls, 8);
    EXPECT_EQ(Calc.Office.Seen, Calc.Office.Calls);
    const TLuaOfficeTime Told = LuaOfficeTimeNow();
    EXPECT_FALSE(Told.Since);
    EXPECT_GE(Told.Spent, Calc.Office.Calls * CallTime);
    LuaOfficeTimeReset();
    EXPECT_EQ(LuaOfficeTimeNow().Spent, std::chrono::steady_clock::duration{});
}

// The office calls of a sheet call have a share of their own (twice the
// office's limit in the library); past it, their time is the scripts': a
// script whose every call into the office is answered within the office's
// limit, but that calls on and on, ends at its time limit once the calls
// have used the share and the script's own time, and a further office call
// is then refused. The caller's watch is told the share, not more.
TEST(LuaOfficeClock, TheOfficesCallsPastTheirShareAreTheScriptsTimeAndEndIt) {
    using std::chrono::steady_clock;
    constexpr auto Share = 1000ms;
    TSlowCalc Calc;
    LuaOfficeTimeReset(Share);
    auto Book = LuaOpenWorkbook([&]() -> KvCalc& { return Calc; }, {}, "Report.xls", "");
    ScriptsBook = Book.get();
    TScriptState S;
    lua_register(S.Lua.L(), "sheets", LuaHost<CountSheets>);
    const TBounds Bounds(ScriptTime);
    // The open (600 ms) and the first call (1,200 ms in all) use the share
    // and 200 ms of the script's 500; the second call (1,800 ms) is past.
    EXPECT_EQ(S.Run("for i = 1, 6 do sheets() end print('done')"), TTabrixResult::RunError);
    EXPECT_EQ(S.Printed(), "");
    EXPECT_EQ(S.Lua.BoundHit(), TLuaBound::Time);
    EXPECT_NE(S.Error().find("time limit of 0.5 seconds"), std::string::npos) << S.Error();
    EXPECT_NE(S.Error().find(TextOfficeCharged), std::string::npos) << S.Error();
    EXPECT_EQ(Calc.Office.Calls, 3);
    EXPECT_EQ(LuaOfficeTimeNow().Spent, steady_clock::duration(Share));

    // Past the scripts' time, no office call is made, but a workbook's close.
    try {
        Book->SheetCount();
        ADD_FAILURE() << "an office call past the scripts' time was made";
    } catch (const KvCalcUnavailable& Refused) {
        EXPECT_NE(std::string(Refused.what()).find("LibreOffice was not called"), std::string::npos)
            << Refused.what();
    }
    EXPECT_EQ(Calc.Office.Calls, 3);
    Book.reset();
    EXPECT_EQ(Calc.Office.Calls, 4);
    LuaOfficeTimeReset();
    EXPECT_EQ(LuaOfficeTimeNow().Spent, steady_clock::duration{});
}

// A worksheet script that retries a WriteSheet that failed (a line of the
// report that is no number) reaches the workbook once: each further call is
// refused at once, so a loop of retries ends at the script's time limit,
// where each retry opened, filled and stored the workbook again, the
// script's clock standing all the while.
TEST(LuaOfficeClock, ASheetScriptThatRetriesAFailedWriteReachesTheWorkbookOnce) {
    KvTempDir Dir;
    const std::string Stream = WriteTextStream(Dir, "LP000001", {{"12", "7", "no number", "3"}});
    TSlowCalc Calc;
    Calc.Office.Wait = 1ms;
    TLuaXLCall Call;
    Call.Layer = [&]() -> KvCalc& { return Calc; };
    std::string InData = "inpdatafile=" + Stream;
    std::string InBook = "inbookname=" + Dir.Path("Template.xls");
    std::string OutBook = "outbookname=" + Dir.Path("LP000001.xls");
    char* Params[] = {InData.data(), InBook.data(), OutBook.data(), nullptr};
    const TBounds Bounds(ScriptTime);

    Calc.Office.Script = "-- retries\nColumn.A = {pos = 1, len = 10, fmt = 'n'}\n"
                         "local last\n"
                         "for i = 1, 10 do\n"
                         "  local ok, err = pcall(WriteSheet)\n"
                         "  if ok then break end\n"
                         "  last = err\n"
                         "end\n"
                         "print(last)";
    {
        LuaOfficeTimeReset();
        TLuaDllXls Xls(LuaXLFactory(Call));
        EXPECT_EQ(Xls.Run(nullptr, nullptr, Params), TTabrixResult::Ok) << Xls.ErrorText();
        EXPECT_EQ(Xls.PrintText(), "Sheet.Write() function failed - cannot be executed more than once!");
    }
    ASSERT_EQ(Calc.Office.Opens, 1);

    // Retries without end end at the time limit.
    Calc.Office.Opens = 0;
    Calc.Office.Script = "-- retries\nColumn.A = {pos = 1, len = 10, fmt = 'n'}\n"
                         "repeat local ok = pcall(WriteSheet) until ok";
    Call.Done.clear();
    Call.MoreScripts = true;
    LuaOfficeTimeReset();
    TLuaDllXls Xls(LuaXLFactory(Call));
    EXPECT_EQ(Xls.Run(nullptr, nullptr, Params), TTabrixResult::RunError);
    EXPECT_NE(Xls.ErrorText().find("time limit of 0.5 seconds"), std::string::npos) << Xls.ErrorText();
    EXPECT_EQ(Calc.Office.Opens, 1);
    LuaOfficeTimeReset();
}

} // namespace

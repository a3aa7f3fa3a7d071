// The office's share of a sheet call: every call the sheet writer makes into
// the workbook layer, its close included, is office time, which the running
// script's clock leaves out and the library tells its caller. The layer here
// is a stand-in whose every call takes a while and notes what the clock
// said meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scripting/LuaOfficeClock.h"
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
    bool StopDuring = false;
    void Call() {
        ++Calls;
        Seen += LuaOfficeTimeNow().Since.has_value();
        if (StopDuring)
            LuaRequestStop(true);
        std::this_thread::sleep_for(CallTime);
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
    std::vector<KvCalcNote> Notes(int) override { return FOffice.Call(), std::vector<KvCalcNote>{}; }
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

} // namespace

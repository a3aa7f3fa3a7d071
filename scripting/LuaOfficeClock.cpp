#include "scripting/LuaOfficeClock.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/KvError.h"

namespace {

using TClock = std::chrono::steady_clock;

// The office time of the sheet call under way, read by the caller's watch
// on its own thread: both values change together.
std::mutex Guard;
TLuaOfficeTime Office;
// All the office calls of the sheet call took, the starts of the office
// they waited for apart, and what of the calls the scripts' time leaves out.
TClock::duration Total{};
TClock::duration Starting{};
TClock::duration Allowance = TClock::duration::max();
// Office calls under way on this thread (the sheet call's).
thread_local int Depth = 0;

// Where the office call that began at Since has its own time from: a start
// of the office has a bound of its own, so the call that waits for one (its
// own, or the start ahead of the first job) has its time from the start's
// end on, and from now while one runs.
TClock::time_point CallBegan(TClock::time_point Since) {
    KvCalc* Layer = KvLoadedCalc();
    if (!Layer)
        return Since;
    const KvCalc::TStarts Starts = Layer->Starts();
    if (Starts.UnderWay)
        return TClock::now();
    return std::max(Since, Starts.LastEnded);
}

// A workbook of the layer whose every call is an office call.
class TTimedWorkbook : public KvWorkbook {
public:
    explicit TTimedWorkbook(std::unique_ptr<KvWorkbook> Book) : FBook(std::move(Book)) {}
    // Closing the document is LibreOffice's work too.
    ~TTimedWorkbook() override {
        const TLuaOfficeCall Call(false);
        FBook.reset();
    }
    TTimedWorkbook(const TTimedWorkbook&) = delete;
    TTimedWorkbook& operator=(const TTimedWorkbook&) = delete;

    int SheetCount() override { return Timed(&KvWorkbook::SheetCount); }
    std::string SheetName(int Sheet) override { return Timed(&KvWorkbook::SheetName, Sheet); }
    KvCalcUsed UsedArea(int Sheet) override { return Timed(&KvWorkbook::UsedArea, Sheet); }
    std::vector<KvCalcNote> Notes(int Sheet) override { return Timed(&KvWorkbook::Notes, Sheet); }
    void DeleteNote(int Sheet, int Index) override { Timed(&KvWorkbook::DeleteNote, Sheet, Index); }
    std::vector<KvCalcName> Names() override { return Timed(&KvWorkbook::Names); }
    void SetNameReference(int Index, std::string_view Reference) override {
        Timed(&KvWorkbook::SetNameReference, Index, Reference);
    }
    std::vector<KvCalcSeries> Series(int Sheet) override { return Timed(&KvWorkbook::Series, Sheet); }
    void SetSeriesValues(int Sheet, int Chart, int Series, std::string_view Reference) override {
        Timed(&KvWorkbook::SetSeriesValues, Sheet, Chart, Series, Reference);
    }
    void SetSeriesCategories(int Sheet, int Chart, int Series, std::string_view Reference) override {
        Timed(&KvWorkbook::SetSeriesCategories, Sheet, Chart, Series, Reference);
    }
    std::vector<KvCalcFormula> Formulas(int Sheet, int FirstRow, int LastRow) override {
        return Timed(&KvWorkbook::Formulas, Sheet, FirstRow, LastRow);
    }
    void SetFormula(int Sheet, int Col, int Row, std::string_view Formula) override {
        Timed(&KvWorkbook::SetFormula, Sheet, Col, Row, Formula);
    }
    void InsertRows(int Sheet, int Row, int Count) override {
        Timed(&KvWorkbook::InsertRows, Sheet, Row, Count);
    }
    void CopyRowDown(int Sheet, int Row, int LastCol, int Count) override {
        Timed(&KvWorkbook::CopyRowDown, Sheet, Row, LastCol, Count);
    }
    void WriteCells(int Sheet, int Col, int Row, const std::vector<KvCalcRow>& Rows) override {
        Timed(&KvWorkbook::WriteCells, Sheet, Col, Row, Rows);
    }
    std::vector<KvCalcRow> ReadCells(int Sheet, int Col1, int Row1, int Col2, int Row2) override {
        return Timed(&KvWorkbook::ReadCells, Sheet, Col1, Row1, Col2, Row2);
    }
    std::vector<KvCalcShape> Shapes(int Sheet) override { return Timed(&KvWorkbook::Shapes, Sheet); }
    void MoveShape(int Sheet, int Index, int Row) override {
        Timed(&KvWorkbook::MoveShape, Sheet, Index, Row);
    }
    void Protect(int Sheet, bool On) override { Timed(&KvWorkbook::Protect, Sheet, On); }
    void SelectSheet(int Sheet) override { Timed(&KvWorkbook::SelectSheet, Sheet); }
    void CalculateAll() override { Timed(&KvWorkbook::CalculateAll); }
    void Store(std::string_view Path, bool KeepMacros) override {
        Timed(&KvWorkbook::Store, Path, KeepMacros);
    }

private:
    template <class R, class... P, class... A> R Timed(R (KvWorkbook::*Method)(P...), A&&... Args) {
        const TLuaOfficeCall Call;
        return ((*FBook).*Method)(std::forward<A>(Args)...);
    }

    std::unique_ptr<KvWorkbook> FBook;
};

} // namespace

void LuaOfficeTimeReset(TClock::duration Share) {
    std::lock_guard Lock(Guard);
    Office = {};
    Total = {};
    Starting = {};
    Allowance = Share;
    LuaChargeTime({});
}

TLuaOfficeTime LuaOfficeTimeNow() {
    TLuaOfficeTime Now;
    {
        std::lock_guard Lock(Guard);
        Now = Office;
    }
    if (Now.Since)
        Now.Since = CallBegan(*Now.Since);
    return Now;
}

TLuaOfficeCall::TLuaOfficeCall(bool MayRefuse) : FOutermost(Depth == 0) {
    if (FOutermost && MayRefuse) {
        // The running script's bounds, charged time included; between the
        // worksheets' scripts, the time charged alone.
        const std::function<bool()> Within = LuaThreadGuard();
        const TLuaBounds Bounds = LuaBoundsInForce();
        std::unique_lock Lock(Guard);
        const bool Past = Within ? !Within() : Total > Allowance && Total - Allowance > Bounds.Time;
        Lock.unlock();
        if (Past) {
            if (Within && LuaStopRequested())
                throw KvCalcUnavailable(ErrGeneral, TextOfficeCallStopped);
            throw KvCalcUnavailable(
                ErrGeneral,
                fmt::format(TextOfficeCallRefused,
                            std::chrono::duration_cast<std::chrono::seconds>(Bounds.Time).count()));
        }
    }
    ++Depth;
    if (!FOutermost)
        return;
    std::lock_guard Lock(Guard);
    Office.Since = TClock::now();
}

TLuaOfficeCall::~TLuaOfficeCall() {
    --Depth;
    if (!FOutermost)
        return;
    std::lock_guard Lock(Guard);
    if (Office.Since) {
        // The starts it waited for are kept apart from its own time: left
        // out of the scripts' time like the call, they are no call's time.
        const TClock::time_point Began = CallBegan(*Office.Since);
        Starting += Began - *Office.Since;
        Total += TClock::now() - Began;
    }
    Office.Since.reset();
    // What the allowance leaves out of the scripts' time, and what it does
    // not: the script's clock, which this call's pause holds, runs on with
    // the charge (its alarm set again as the pause ends).
    const TClock::duration Left = std::min(Total, Allowance);
    Office.Spent = Starting + Left;
    LuaChargeTime(Total - Left);
}

std::unique_ptr<KvWorkbook> LuaOpenWorkbook(const std::function<KvCalc&()>& Layer,
                                            const KvCalcOptions& Options, std::string_view Path,
                                            std::string_view Password) {
    const TLuaOfficeCall Call;
    // Loading the layer (LibreOffice's libraries) is the office's time too.
    return std::make_unique<TTimedWorkbook>(Layer().Open(Options, Path, Password));
}

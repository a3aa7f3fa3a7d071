// The workbook writer after row output: names, chart series and formulas
// that named the template row grow to the output rows, and the objects
// anchored to the page move down with the rows below.

#include <algorithm>

#include "calc/CalcReference.h"
#include "scripting/LuaXL.h"
#include "platform/KvIgnore.h"

namespace {

// At most this many names, series values and series categories are
// collected; further ones keep their template text.
constexpr size_t MaxReferences = 512;

} // namespace

std::string TLuaXL::SheetOfReference(std::string_view Reference) {
    const size_t Bang = Reference.find('!');
    return Bang == std::string_view::npos ? std::string() : std::string(Reference.substr(0, Bang));
}

bool TLuaXL::ParseReference(std::string_view Reference, TRefEntry& Entry) {
    const size_t Bang = Reference.find('!');
    Entry.Prefix =
        Bang == std::string_view::npos ? std::string() : std::string(Reference.substr(0, Bang + 1));
    const std::string_view Rest = Bang == std::string_view::npos ? Reference : Reference.substr(Bang + 1);
    if (const auto Area = KvAreaStrToColRow(Rest)) {
        Entry.First = Area->First;
        Entry.Col2 = Area->Last.Col;
        Entry.AbsCol2 = Area->Last.AbsCol;
        Entry.Row2 = Area->Last.Row;
        Entry.AbsRow2 = Area->Last.AbsRow;
        return true;
    }
    Entry.Col2 = -1;
    Entry.Row2 = -1;
    if (const auto Cell = KvRefStrToColRow(Rest)) {
        Entry.First = *Cell;
        return true;
    }
    return false;
}

std::string TLuaXL::BuildReference(TRefEntry& Entry, bool Extend, int LastRow) {
    if (Extend) {
        if (Entry.Col2 == -1) {
            Entry.Col2 = Entry.First.Col;
            Entry.AbsCol2 = Entry.First.AbsCol;
        }
        if (Entry.Row2 == -1)
            Entry.AbsRow2 = Entry.First.AbsRow;
        Entry.Row2 = LastRow;
    }
    const std::string Text =
        Entry.Col2 < 0 || Entry.Row2 < 0
            ? KvColRowToRefStr(Entry.First)
            : KvAreaToRefStr({Entry.First, {Entry.Col2, Entry.Row2, Entry.AbsCol2, Entry.AbsRow2}});
    return Entry.Prefix + Text;
}

namespace {

// The entry lies on the template row alone.
bool CoversRow(const TLuaXL::TRefEntry& Entry, int Row) {
    return Entry.First.Row == Row && (Entry.Row2 == Row || Entry.Row2 == -1);
}

// The entry is an area from the template row or above to a row below it,
// which the rows inserted for the output would widen: it keeps the
// template's text.
bool ReachesAcross(const TLuaXL::TRefEntry& Entry, int Row) {
    return Entry.First.Row <= Row && Entry.Row2 > Row;
}

// Sets the entry's extended reference with Set; when that is refused, once
// more without the sheet part. A second refusal keeps the old reference.
template <class F> void SetExtended(TLuaXL::TRefEntry& Entry, int LastRow, F&& Set) {
    if (KvIgnoreFailure<std::exception>("refused, it is tried without the sheet part",
                                        [&] { Set(TLuaXL::BuildReference(Entry, true, LastRow)); }))
        return;
    Entry.Prefix.clear();
    KvIgnoreFailure<std::exception>("refused again, the old reference stays",
                                    [&] { Set(TLuaXL::BuildReference(Entry, true, LastRow)); });
}

// Gives the entry its template text back; one the office refuses keeps
// what it has.
template <class F> void KeepTemplateText(const TLuaXL::TRefEntry& Entry, F&& Set) {
    KvIgnoreFailure<std::exception>("a refused text keeps what the cell has", [&] { Set(Entry.Text); });
}

} // namespace

void TLuaXL::CollectNames() {
    FNameRefs.clear();
    const std::vector<KvCalcName> Names = FBook->Names();
    for (size_t Index = 0; Index < Names.size() && FNameRefs.size() < MaxReferences; ++Index) {
        const std::string& Reference = Names[Index].Reference;
        // Names of formulas, constants or several areas have no reference.
        if (Reference.empty() || SheetOfReference(Reference) != SheetName())
            continue;
        TRefEntry Entry;
        Entry.ItemIndex = static_cast<int>(Index);
        Entry.Text = Reference;
        if (ParseReference(Reference, Entry))
            FNameRefs.push_back(std::move(Entry));
    }
}

void TLuaXL::CollectSeries(bool Categories) {
    std::vector<TRefEntry>& List = Categories ? FCategoryRefs : FValueRefs;
    List.clear();
    const int Sheets = FBook->SheetCount();
    for (int Sheet = 0; Sheet < Sheets && List.size() < MaxReferences; ++Sheet) {
        for (const KvCalcSeries& Series : FBook->Series(Sheet)) {
            if (List.size() >= MaxReferences)
                break;
            const std::string& Reference = Categories ? Series.Categories : Series.Values;
            const std::string Owner = SheetOfReference(Reference);
            if (Reference.empty() || !(Owner == SheetName() || (Owner.empty() && Sheet == FSheet)))
                continue;
            TRefEntry Entry;
            Entry.SheetIndex = Sheet;
            Entry.ChartIndex = Series.Chart;
            Entry.ItemIndex = Series.Series;
            Entry.Text = Reference;
            if (ParseReference(Reference, Entry))
                List.push_back(std::move(Entry));
        }
    }
}

void TLuaXL::CollectShapes() {
    FPageShapes.clear();
    // Objects anchored to a cell move with it when rows are inserted;
    // those anchored to the page are the shape pass's, also those above
    // the output rows, which stay in their rows.
    for (const KvCalcShape& Shape : FBook->Shapes(FSheet))
        if (!Shape.CellAnchored)
            FPageShapes.push_back({Shape.Index, Shape.Row});
}

void TLuaXL::UpdateNames() {
    for (TRefEntry& Entry : FNameRefs) {
        const auto Set = [&](const std::string& Text) { FBook->SetNameReference(Entry.ItemIndex, Text); };
        if (CoversRow(Entry, FStartRow))
            SetExtended(Entry, FLastRow, Set);
        else if (ReachesAcross(Entry, FStartRow))
            KeepTemplateText(Entry, Set);
    }
}

void TLuaXL::UpdateSeries(bool Categories) {
    for (TRefEntry& Entry : Categories ? FCategoryRefs : FValueRefs) {
        const auto Set = [&](const std::string& Text) {
            if (Categories)
                FBook->SetSeriesCategories(Entry.SheetIndex, Entry.ChartIndex, Entry.ItemIndex, Text);
            else
                FBook->SetSeriesValues(Entry.SheetIndex, Entry.ChartIndex, Entry.ItemIndex, Text);
        };
        if (CoversRow(Entry, FStartRow))
            SetExtended(Entry, FLastRow, Set);
        else if (ReachesAcross(Entry, FStartRow))
            KeepTemplateText(Entry, Set);
    }
}

void TLuaXL::ShiftShapes() {
    // Shapes below the template row move down by the added rows; with one
    // output row or none, and above, they keep their rows. They are placed
    // all the same, as the office lays the rows out again once cells are
    // written and a note is gone, and a shape anchored to the page would
    // otherwise end in another row or a part of a row higher or lower.
    const int Added = std::max(FOutputRows - 1, 0);
    for (const TPageShape& Shape : FPageShapes) {
        KvIgnoreFailure<std::exception>("a shape that cannot be moved stays where the template put it", [&] {
            FBook->MoveShape(FSheet, Shape.Index, Shape.Row > FStartRow ? Shape.Row + Added : Shape.Row);
        });
    }
}

void TLuaXL::ExtendFormulas(int FirstRowBelow) {
    // One output row or none: the template row's references stay as they are.
    if (FirstRowBelow - 1 <= FStartRow)
        return;
    const KvCalcUsed Used = FBook->UsedArea(FSheet);
    RewriteFormulaRows(0, FStartRow - 1, Used.LastCol, FirstRowBelow);
    RewriteFormulaRows(FirstRowBelow, Used.LastRow, Used.LastCol, FirstRowBelow);
}

void TLuaXL::RewriteFormulaRows(int FirstRow, int LastRow, int LastCol, int FirstRowBelow) {
    if (FirstRow > LastRow)
        return;
    for (const KvCalcFormula& Cell : FBook->Formulas(FSheet, FirstRow, LastRow)) {
        std::string Formula = Cell.Formula;
        bool Changed = false;
        for (int Col = 0; Col <= LastCol; ++Col) {
            const std::string Top = KvColRowToRefStr({Col, FStartRow, false, false});
            const std::string Area = Top + ":" + KvColRowToRefStr({Col, FirstRowBelow - 1, false, false});
            if (auto Replaced = KvReplaceReference(Formula, Top, Top + ":" + Top, Area)) {
                Formula = std::move(*Replaced);
                Changed = true;
            }
        }
        if (!Changed)
            continue;
        KvIgnoreFailure<std::exception>("a formula LibreOffice refuses keeps its old text",
                                        [&] { FBook->SetFormula(FSheet, Cell.Col, Cell.Row, Formula); });
    }
}

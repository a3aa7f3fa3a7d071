// One workbook opened in the office of its base folder: the operations of
// KvWorkbook on Calc's document model.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/chart2/ScaleData.hpp>
#include <com/sun/star/chart2/XAxis.hpp>
#include <com/sun/star/chart2/XChartDocument.hpp>
#include <com/sun/star/chart2/XChartTypeContainer.hpp>
#include <com/sun/star/chart2/XCoordinateSystemContainer.hpp>
#include <com/sun/star/chart2/XDataSeriesContainer.hpp>
#include <com/sun/star/chart2/data/XDataProvider.hpp>
#include <com/sun/star/chart2/data/XDataSource.hpp>
#include <com/sun/star/chart2/data/XLabeledDataSequence.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/vba/XVBACompatibility.hpp>
#include <com/sun/star/sheet/AddressConvention.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XFormulaParser.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotations.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XProtectable.hpp>

#include "calc/CalcReference.h"
#include "calc/CalcStoreFiles.h"
#include "calc/XlsSelectedSheet.h"
#include "calc/uno/CalcUno_p.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvJobExtensions.h"

using namespace css::uno;
using css::container::XIndexAccess;
using rtl::OUString;

namespace {

// The watchdog's limit for closing a document when its workbook is destroyed; it is separate from
// the per-call limit FLimit, because the destructor arms the office itself instead of going
// through CalcCall.
constexpr std::chrono::seconds CloseLimit{30};
// The last row of a Calc sheet: the row searches stop there.
constexpr int LastSheetRow = 1048575;

// Filter names of the two formats a workbook is stored in.
constexpr const char* FilterExcel97 = "MS Excel 97";
constexpr const char* FilterExcel2007 = "Calc MS Excel 2007 XML";

// Case-insensitive suffix test: "a.XLSX" ends with ".xlsx". A path shorter than the extension
// never matches. Each char is cast to unsigned char before std::tolower, because a negative char
// value is undefined for it.
bool HasExtension(std::string_view Path, std::string_view Extension) {
    if (Path.size() < Extension.size())
        return false;
    const std::string_view Tail = Path.substr(Path.size() - Extension.size());
    return std::equal(Tail.begin(), Tail.end(), Extension.begin(), [](char A, char B) {
        return std::tolower(static_cast<unsigned char>(A)) == std::tolower(static_cast<unsigned char>(B));
    });
}

// The import filter for a file's content: an OLE2 compound file is Excel
// 97, or Excel 2007 XML when it holds an encrypted package; a ZIP archive
// is Excel 2007 XML; nullptr for anything else.
const char* FilterOfContent(std::string_view Path) {
    // Stays empty when KvReadFile throws, and the swallowed failure makes the function return
    // nullptr, so the caller reports "no Excel workbook". The whole file is read, not only its
    // first bytes, because the encrypted-package test searches all of the content.
    std::optional<std::string> Read;
    KvIgnoreFailure<std::exception>("a file that cannot be read has no filter; the office says why it fails",
                                    [&] { Read = KvReadFile(std::string(Path)); });
    if (!Read)
        return nullptr;
    const std::string& Content = *Read;
    // rfind(..., 0) == 0 can only match at position 0, so this is a prefix test. The signature is
    // given with its explicit length of 8.
    if (Content.rfind(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0) == 0) {
        // The length 32 must be given, because the literal holds zero bytes and a string_view
        // built from the plain pointer would stop at the first of them. The name is searched
        // anywhere in the content, not at a fixed offset.
        static const std::string_view Encrypted("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
        return Content.find(Encrypted) != std::string::npos ? FilterExcel2007 : FilterExcel97;
    }
    if (Content.rfind(std::string_view("PK\x03\x04", 4), 0) == 0)
        return FilterExcel2007;
    return nullptr;
}

// The chart series of one coordinate system, flattened in chart-type order.
struct TChartSeries {
    // The series' value sequence: its "values-y" sequence when it has one, else the first with
    // another "values-" role. It is null when none matches.
    Reference<css::chart2::data::XLabeledDataSequence> Values;
    // The category axis (dimension 0, index 0) of the series' coordinate system, shared by every
    // series of that system. It is null when the system has no dimension.
    Reference<css::chart2::XAxis> Axis;
};

// Every public operation wraps its UNO work in Call, so it runs under the office's lock and
// watchdog and turns UNO exceptions into KvError. Indices returned by the listing methods (notes,
// names, series, shapes) are the indices the matching change methods take, as long as nothing in
// between changes the lists.
class TCalcWorkbook final : public KvWorkbook {
public:
    // FSpreadsheet is queried from FDocument in the initializer list. This works only because
    // FDocument is declared before FSpreadsheet, so it is already moved in. Reordering those
    // fields would query a moved-from reference.
    TCalcWorkbook(TCalcOffice& Office, std::chrono::milliseconds Limit,
                  Reference<css::lang::XComponent> Document)
        : FOffice(Office), FLimit(Limit), FDocument(std::move(Document)),
          FSpreadsheet(FDocument, UNO_QUERY_THROW) {
        // No view follows the changes, and nothing is calculated while the
        // cells are filled: CalculateAll and the store calculate once.
        Reference<css::frame::XModel>(FDocument, UNO_QUERY_THROW)->lockControllers();
        const Reference<css::sheet::XCalculatable> Calculation(FDocument, UNO_QUERY_THROW);
        // Kept so that Store can restore the template's own calculation mode after it was switched
        // off here for the filling.
        FAutomaticCalculation = Calculation->isAutomaticCalculationEnabled();
        Calculation->enableAutomaticCalculation(false);
    }

    // Takes the office's lock directly and not through CalcCall, because a destructor must not
    // throw. Failures are only recorded, by marking the office dead.
    ~TCalcWorkbook() override {
        std::lock_guard Guard(FOffice.Lock());
        // With the office gone, the document went with it, and there is nothing to close.
        if (!FOffice.Alive())
            return;
        // A document that does not close in time takes its office with it.
        FOffice.Arm(CloseLimit);
        // Any UNO exception while closing, including the disposal a watchdog kill causes, marks
        // the office dead, so the next Desktop() starts a fresh one. Disarm still runs afterwards.
        try {
            Reference<css::util::XCloseable>(FDocument, UNO_QUERY_THROW)->close(true);
        } catch (const Exception&) {
            FOffice.MarkDead();
        }
        FOffice.Disarm();
    }

    int SheetCount() override {
        return Call("counting sheets", [&] { return static_cast<int>(Sheets()->getCount()); });
    }

    std::string SheetName(int Sheet) override {
        return Call("reading a sheet name", [&] {
            return AnsiText(Reference<css::container::XNamed>(SheetAt(Sheet), UNO_QUERY_THROW)->getName());
        });
    }

    KvCalcUsed UsedArea(int Sheet) override {
        return Call("reading the used area", [&] { return Used(SheetAt(Sheet)); });
    }

    std::vector<KvCalcNote> Notes(int Sheet) override {
        return Call("reading notes", [&] {
            std::vector<KvCalcNote> Notes;
            const Reference<XIndexAccess> All(Annotations(Sheet), UNO_QUERY_THROW);
            for (sal_Int32 I = 0; I < All->getCount(); ++I) {
                const Reference<css::sheet::XSheetAnnotation> Note(All->getByIndex(I), UNO_QUERY_THROW);
                const css::table::CellAddress At = Note->getPosition();
                Notes.push_back(
                    {At.Column, At.Row,
                     AnsiText(Reference<css::text::XSimpleText>(Note, UNO_QUERY_THROW)->getString())});
            }
            return Notes;
        });
    }

    void DeleteNote(int Sheet, int Index) override {
        Call("deleting a note", [&] { Annotations(Sheet)->removeByIndex(Index); });
    }

    std::vector<KvCalcName> Names() override {
        return Call("reading names", [&] {
            // Rebuilds FNames on every call, so the indices in the returned list are the ones
            // SetNameReference uses next.
            CollectNames();
            std::vector<KvCalcName> Names;
            for (const auto& [Name, Sheet] : FNames) {
                KvCalcName Entry;
                Entry.Name = AnsiText(Reference<css::container::XNamed>(Name, UNO_QUERY_THROW)->getName());
                Entry.Sheet = Sheet;
                Entry.Content = AnsiText(Name->getContent());
                // Reference stays as it was when the content is no cell or area reference (a
                // constant or a formula, say); Content always carries the text.
                if (auto A1 = KvCalcToA1(Entry.Content))
                    Entry.Reference = std::move(*A1);
                Names.push_back(std::move(Entry));
            }
            return Names;
        });
    }

    void SetNameReference(int Index, std::string_view Reference) override {
        Call("changing a name", [&] {
            // Collects the names only if no Names() call filled the list. Otherwise the index
            // refers to the list as the last Names() call saw it.
            if (FNames.empty())
                CollectNames();
            if (Index < 0 || static_cast<size_t>(Index) >= FNames.size())
                throw KvError(ErrGeneral, "No name of index " + std::to_string(Index));
            // The A1 text is turned into Calc's notation by CalcReference, which throws for
            // anything that is no cell or area reference, before it becomes the name's content.
            FNames[static_cast<size_t>(Index)].first->setContent(CalcText(CalcReference(Reference)));
        });
    }

    // Series are numbered per chart, from 0, in SeriesOf's order, which is the order SeriesAt
    // looks them up by. A chart with no diagram contributes no entries.
    std::vector<KvCalcSeries> Series(int Sheet) override {
        return Call("reading chart series", [&] {
            std::vector<KvCalcSeries> List;
            const Reference<XIndexAccess> Charts = ChartsOf(Sheet);
            for (sal_Int32 C = 0; C < Charts->getCount(); ++C) {
                const std::vector<TChartSeries> All = SeriesOf(Sheet, C);
                for (size_t S = 0; S < All.size(); ++S) {
                    KvCalcSeries Entry;
                    Entry.Chart = C;
                    Entry.Series = static_cast<int>(S);
                    Entry.Values = A1Text(All[S].Values);
                    // A series without a category axis gets an empty Categories. A1Text also gives
                    // an empty text for an axis without categories.
                    if (All[S].Axis.is())
                        Entry.Categories = A1Text(All[S].Axis->getScaleData().Categories);
                    List.push_back(std::move(Entry));
                }
            }
            return List;
        });
    }

    void SetSeriesValues(int Sheet, int Chart, int Series, std::string_view Reference) override {
        Call("changing chart series", [&] {
            const TChartSeries Found = SeriesAt(Sheet, Chart, Series);
            if (!Found.Values.is())
                throw KvError(ErrGeneral, "The series has no values");
            // The new sequence replaces only the values of the labeled sequence; its label stays.
            // NewSequence fails for text that is no cell or area reference.
            Found.Values->setValues(NewSequence(Sheet, Chart, Reference, "values-y"));
        });
    }

    void SetSeriesCategories(int Sheet, int Chart, int Series, std::string_view Reference) override {
        Call("changing chart categories", [&] {
            const TChartSeries Found = SeriesAt(Sheet, Chart, Series);
            if (!Found.Axis.is())
                throw KvError(ErrGeneral, "The chart has no category axis");
            // ScaleData is a struct copy: changing the categories' values through it changes the
            // shared sequence, and setScaleData then hands the scale back to the axis.
            css::chart2::ScaleData Scale = Found.Axis->getScaleData();
            if (!Scale.Categories.is())
                throw KvError(ErrGeneral, "The chart has no categories");
            Scale.Categories->setValues(NewSequence(Sheet, Chart, Reference, "categories"));
            Found.Axis->setScaleData(Scale);
        });
    }

    std::vector<KvCalcFormula> Formulas(int Sheet, int FirstRow, int LastRow) override {
        return Call("reading formulas", [&] {
            std::vector<KvCalcFormula> List;
            const Reference<css::sheet::XSpreadsheet> Table = SheetAt(Sheet);
            const KvCalcUsed Used = this->Used(Table);
            // The range is clamped to the used area. For example, rows 10 to 500 on a sheet used
            // down to row 120 searches rows 10 to 120, and a FirstRow past the used area yields an
            // empty list without a query.
            LastRow = std::min(LastRow, Used.LastRow);
            if (FirstRow > LastRow || Used.LastCol < 0)
                return List;
            // The query covers all columns up to the last used one, and returns the formula cells
            // as a set of rectangles that are then walked cell by cell.
            const Reference<css::sheet::XCellRangesQuery> Query(
                Table->getCellRangeByPosition(0, FirstRow, Used.LastCol, LastRow), UNO_QUERY_THROW);
            const Sequence<css::table::CellRangeAddress> Ranges =
                Query->queryContentCells(css::sheet::CellFlags::FORMULA)->getRangeAddresses();
            for (const css::table::CellRangeAddress& Range : Ranges)
                for (sal_Int32 Row = Range.StartRow; Row <= Range.EndRow; ++Row)
                    for (sal_Int32 Col = Range.StartColumn; Col <= Range.EndColumn; ++Col)
                        List.push_back({Col, Row, FormulaAt(Sheet, Table, Col, Row)});
            // Sorting gives row-major order (row, then column) whatever order the rectangles came
            // back in.
            std::sort(List.begin(), List.end(), [](const KvCalcFormula& A, const KvCalcFormula& B) {
                return A.Row != B.Row ? A.Row < B.Row : A.Col < B.Col;
            });
            return List;
        });
    }

    void SetFormula(int Sheet, int Col, int Row, std::string_view Formula) override {
        Call("changing a formula", [&] {
            // The cell's own address is passed to the parser, so relative references in the
            // formula are resolved against this cell.
            const css::table::CellAddress At{static_cast<sal_Int16>(Sheet), Col, Row};
            const Reference<css::sheet::XFormulaTokens> Cell(SheetAt(Sheet)->getCellByPosition(Col, Row),
                                                             UNO_QUERY_THROW);
            Cell->setTokens(Parser()->parseFormula(CalcText(Formula), At));
        });
    }

    void InsertRows(int Sheet, int Row, int Count) override {
        // A zero or negative count returns before any call into the office.
        if (Count <= 0)
            return;
        Call("inserting rows", [&] {
            Reference<css::table::XColumnRowRange>(SheetAt(Sheet), UNO_QUERY_THROW)
                ->getRows()
                ->insertByIndex(Row, Count);
        });
    }

    // Fills the Count rows below Row with copies of columns 0 to LastCol of row Row. It assumes
    // the rows are already there, for example from InsertRows.
    void CopyRowDown(int Sheet, int Row, int LastCol, int Count) override {
        if (Count <= 0 || LastCol < 0)
            return;
        Call("copying the template row", [&] {
            const Reference<css::sheet::XCellRangeMovement> Move(SheetAt(Sheet), UNO_QUERY_THROW);
            // Each copy doubles the rows filled: log2(Count) calls instead of Count.
            int Filled = 1;
            // Filled counts the rows holding the template, the template row included. For Count 5:
            // Filled 1 copies 1 row to Row+1; Filled 2 copies 2 rows to Row+2; Filled 4 copies
            // min(4, 2) = 2 rows to Row+4; Filled 6 stops. That is 3 calls for 6 rows.
            while (Filled <= Count) {
                const int Rows = std::min(Filled, Count + 1 - Filled);
                const css::table::CellRangeAddress From{static_cast<sal_Int16>(Sheet), 0, Row, LastCol,
                                                        Row + Rows - 1};
                Move->copyRange(css::table::CellAddress{static_cast<sal_Int16>(Sheet), 0, Row + Filled},
                                From);
                Filled += Rows;
            }
        });
    }

    void WriteCells(int Sheet, int Col, int Row, const std::vector<KvCalcRow>& Rows) override {
        Call("writing cells", [&] {
            const Reference<css::sheet::XSpreadsheet> Table = SheetAt(Sheet);
            // Only non-empty values are written, in rectangular blocks. An Empty value therefore
            // leaves the sheet's cell as it is, instead of clearing it.
            for (const TBlock& Block : Blocks(Rows)) {
                Sequence<Sequence<Any>> Data(Block.Row2 - Block.Row1 + 1);
                for (int R = Block.Row1; R <= Block.Row2; ++R) {
                    Sequence<Any> Line(Block.Col2 - Block.Col1 + 1);
                    for (int C = Block.Col1; C <= Block.Col2; ++C) {
                        // R and C are positions inside Rows. The sheet cell is offset by Col and
                        // Row when the range is taken below.
                        const KvCalcValue& Value = Rows[static_cast<size_t>(R)][static_cast<size_t>(C)];
                        // Any kind other than Number, which means only non-Empty kinds here, is
                        // written as its String text.
                        if (Value.Kind == KvCalcValue::Number)
                            Line.getArray()[C - Block.Col1] <<= Value.Value;
                        else
                            Line.getArray()[C - Block.Col1] <<= CalcText(Value.String);
                    }
                    Data.getArray()[R - Block.Row1] = Line;
                }
                Reference<css::sheet::XCellRangeData>(
                    Table->getCellRangeByPosition(Col + Block.Col1, Row + Block.Row1, Col + Block.Col2,
                                                  Row + Block.Row2),
                    UNO_QUERY_THROW)
                    ->setDataArray(Data);
            }
        });
    }

    std::vector<KvCalcRow> ReadCells(int Sheet, int Col1, int Row1, int Col2, int Row2) override {
        return Call("reading cells", [&] {
            const Sequence<Sequence<Any>> Data =
                Reference<css::sheet::XCellRangeData>(
                    SheetAt(Sheet)->getCellRangeByPosition(Col1, Row1, Col2, Row2), UNO_QUERY_THROW)
                    ->getDataArray();
            std::vector<KvCalcRow> Rows;
            // One output row per row of the range, one value per cell, so the result has the
            // range's shape.
            for (const Sequence<Any>& Line : Data) {
                KvCalcRow& Out = Rows.emplace_back();
                for (const Any& Cell : Line) {
                    double Number = 0;
                    OUString Text;
                    // A number is tried first. Text is kept only when it is not empty, so an empty
                    // cell, which the data array gives as an empty string, becomes a default
                    // (empty) value.
                    if (Cell >>= Number)
                        Out.push_back(KvCalcValue::OfNumber(Number));
                    else if ((Cell >>= Text) && !Text.isEmpty())
                        Out.push_back(KvCalcValue::OfText(AnsiText(Text)));
                    else
                        Out.emplace_back();
                }
            }
            return Rows;
        });
    }

    std::vector<KvCalcShape> Shapes(int Sheet) override {
        return Call("reading drawing objects", [&] {
            std::vector<KvCalcShape> List;
            const Reference<css::drawing::XDrawPage> Page = DrawPage(Sheet);
            for (sal_Int32 I = 0; I < Page->getCount(); ++I) {
                const Reference<css::drawing::XShape> Shape(Page->getByIndex(I), UNO_QUERY_THROW);
                KvCalcShape Entry;
                Entry.Index = I;
                Entry.Kind = KindOf(Shape);
                // A shape anchored to a cell has that cell as its Anchor, and the query succeeds.
                // For any other anchor the query gives null, and the shape is treated as anchored
                // to the page.
                const Reference<css::sheet::XCellAddressable> Anchor(
                    Reference<css::beans::XPropertySet>(Shape, UNO_QUERY_THROW)->getPropertyValue("Anchor"),
                    UNO_QUERY);
                const css::awt::Point At = Shape->getPosition();
                if (Anchor.is()) {
                    Entry.CellAnchored = true;
                    Entry.Col = Anchor->getCellAddress().Column;
                    Entry.Row = Anchor->getCellAddress().Row;
                } else {
                    Entry.Row = LineAt(Sheet, At.Y, true);
                    Entry.Col = LineAt(Sheet, At.X, false);
                    // Recorded for MoveShape: the shape's distance below the top of the row it
                    // lies in, keyed by sheet and shape index.
                    FShapePlaces[{Sheet, I}] = At.Y - CellPosition(Sheet, 0, Entry.Row).Y;
                }
                List.push_back(Entry);
            }
            return List;
        });
    }

    void MoveShape(int Sheet, int Index, int Row) override {
        Call("moving a drawing object", [&] {
            const Reference<css::drawing::XShape> Shape(DrawPage(Sheet)->getByIndex(Index), UNO_QUERY_THROW);
            css::awt::Point At = Shape->getPosition();
            // The column is taken from the shape's current X before anything moves. The shape
            // keeps its column and changes only its row.
            const int Col = LineAt(Sheet, At.X, false);
            // Rows inserted above a shape anchored to the page need not be as
            // high as those they pushed down (Calc gives new rows the sheet's
            // default height), so its place now may lie in another row: it
            // keeps the place inside its row that Shapes saw.
            const auto Place = FShapePlaces.find({Sheet, Index});
            // Without a record from Shapes, the shape keeps its current distance below the top of
            // its current row. For example, 200 below the top of row 3 ends 200 below the top of
            // Row.
            if (Place != FShapePlaces.end())
                At.Y = CellPosition(Sheet, 0, Row).Y + Place->second;
            else
                At.Y += CellPosition(Sheet, 0, Row).Y - CellPosition(Sheet, 0, LineAt(Sheet, At.Y, true)).Y;
            // Anchored to its new cell, the shape stays in its row when the
            // heights of the rows above change later (rows of written text
            // grow when the workbook is laid out for storing).
            Reference<css::beans::XPropertySet>(Shape, UNO_QUERY_THROW)
                ->setPropertyValue("Anchor", Any(SheetAt(Sheet)->getCellByPosition(Col, Row)));
            Shape->setPosition(At);
        });
    }

    void Protect(int Sheet, bool On) override {
        Call("protecting a sheet", [&] {
            const Reference<css::util::XProtectable> Table(SheetAt(Sheet), UNO_QUERY_THROW);
            // A sheet protected with a password of its own keeps it.
            if (Table->isProtected()) {
                // An empty password is tried. An IllegalArgumentException means the sheet has
                // another password, and the sheet is then left protected even when On is false.
                try {
                    Table->unprotect(OUString());
                } catch (const css::lang::IllegalArgumentException&) {
                    return;
                }
            }
            // Reached only once the sheet is unprotected. When On is true, it is protected again
            // with an empty password.
            if (On)
                Table->protect(OUString());
        });
    }

    void SelectSheet(int Sheet) override {
        Call("selecting a sheet", [&] {
            const Reference<css::sheet::XSpreadsheetView> View(
                Reference<css::frame::XModel>(FDocument, UNO_QUERY_THROW)->getCurrentController(), UNO_QUERY);
            // Its Excel filters store the template's selected sheet for a
            // document without a visible view, as every document here is:
            // Store marks the sheet in the stored file itself.
            if (View.is())
                View->setActiveSheet(SheetAt(Sheet));
        });
        // Set only after the call returned; a failed call leaves the earlier choice in place.
        // Store uses it to mark the sheet in the stored file.
        FSelected = Sheet;
    }

    void CalculateAll() override {
        Call("calculating",
             [&] { Reference<css::sheet::XCalculatable>(FDocument, UNO_QUERY_THROW)->calculateAll(); });
    }

    void Store(std::string_view Path, bool KeepMacros) override {
        // The office writes into its private temporary folder, which the
        // next office start empties: a store that a crash cuts short leaves
        // no copy of the report's data in the queue folder. A name no other
        // store uses.
        static std::atomic<unsigned> Counter{0};
        // Drawn once per process. Together with the counter it keeps temporary names apart between
        // processes sharing the temporary folder and between stores of one process.
        static const unsigned Process = std::random_device()();
        const std::string Target(Path);
        const std::string Unique = std::to_string(Process) + "-" + std::to_string(Counter++);
        // KvStoreTemporaryPath builds the path from the office's temporary folder and the unique
        // name. The same unique name is used again for the copy beside the target.
        const std::string Temporary = KvStoreTemporaryPath(FOffice.TempFolder(), Unique);
        std::string Beside;
        // Every failure from here on, from the office, the sheet marking or the file moves, runs
        // the cleanup below and is rethrown.
        try {
            Call("storing the workbook", [&] {
                if (!KeepMacros)
                    DropMacros();
                // The file keeps the template's calculation mode.
                Reference<css::sheet::XCalculatable>(FDocument, UNO_QUERY_THROW)
                    ->enableAutomaticCalculation(FAutomaticCalculation);
                Sequence<css::beans::PropertyValue> Arguments(2);
                Arguments.getArray()[0] = CalcProperty(
                    "FilterName", Any(OUString::createFromAscii(
                                      HasExtension(Path, KvJobExt::Xlsx) ? FilterExcel2007 : FilterExcel97)));
                Arguments.getArray()[1] = CalcProperty("Overwrite", Any(true));
                Reference<css::frame::XStorable>(FDocument, UNO_QUERY_THROW)
                    ->storeToURL(CalcFileUrl(Temporary), Arguments);
            });
            // A workbook that would open on another sheet than the filled
            // one is no result: the store fails with the reason.
            if (FSelected >= 0) {
                // The sheet is marked by rewriting the stored file, in the format the extension
                // chose. Its error is rethrown with the target's path.
                try {
                    if (HasExtension(Path, KvJobExt::Xlsx))
                        KvSetXlsxSelectedSheet(Temporary, FSelected);
                    else
                        KvSetXlsSelectedSheet(Temporary, FSelected);
                } catch (const KvError& Error) {
                    throw KvError(ErrGeneral, Error.Text(), Target);
                }
            }
            // The office writes for its account alone; a workbook is a job
            // file like any other, shared with the group.
            KvShareFileWithGroup(Temporary);
            std::error_code Error;
            // The error_code form of rename does not throw, so the cross-device case can be told
            // apart from other failures.
            std::filesystem::rename(Temporary, Target, Error);
            // On a cross-device failure, a second rename from the copy beside the target replaces
            // the target in one step. Its error, if any, reaches the check below.
            if (Error == std::errc::cross_device_link) {
                // Another file system: copied beside the target first, so
                // that the target is replaced in one step all the same.
                Beside = KvStoreBesidePath(Target, Unique);
                KvCopyFile(Temporary, Beside);
                std::filesystem::rename(Beside, Target, Error);
            }
            if (Error)
                throw KvError(ErrGeneral, "Cannot replace " + Target + ": " + Error.message());
        } catch (...) {
            // Removes whatever temporary files exist. A missing file is not an error here, because
            // the codes are ignored.
            std::error_code Ignored;
            std::filesystem::remove(Temporary, Ignored);
            if (!Beside.empty())
                std::filesystem::remove(Beside, Ignored);
            throw;
        }
        // After a same-device rename the temporary file is gone and this removal fails silently.
        // After the cross-device path, it deletes the copy left behind in the temporary folder.
        std::error_code Ignored;
        std::filesystem::remove(Temporary, Ignored);
    }

private:
    struct TBlock {
        int Col1, Row1, Col2, Row2;
    };

    // Every operation uses the limit the workbook was opened with.
    template <class F> auto Call(std::string_view Action, F&& Body) -> decltype(Body()) {
        return CalcCall(FOffice, FLimit, Action, std::forward<F>(Body));
    }

    Reference<XIndexAccess> Sheets() {
        return Reference<XIndexAccess>(FSpreadsheet->getSheets(), UNO_QUERY_THROW);
    }

    // Looks up the sheet collection on each call, so sheets added or removed since the last call
    // are counted. An index outside 0 to count-1 throws KvError.
    Reference<css::sheet::XSpreadsheet> SheetAt(int Sheet) {
        const Reference<XIndexAccess> All = Sheets();
        if (Sheet < 0 || Sheet >= All->getCount())
            throw KvError(ErrGeneral, "No sheet of index " + std::to_string(Sheet));
        return Reference<css::sheet::XSpreadsheet>(All->getByIndex(Sheet), UNO_QUERY_THROW);
    }

    // The cursor starts at the used area's first cell and is then stretched to its last. Only the
    // end column and row are reported.
    static KvCalcUsed Used(const Reference<css::sheet::XSpreadsheet>& Table) {
        const Reference<css::sheet::XUsedAreaCursor> Cursor(Table->createCursor(), UNO_QUERY_THROW);
        Cursor->gotoStartOfUsedArea(false);
        Cursor->gotoEndOfUsedArea(true);
        const css::table::CellRangeAddress Range =
            Reference<css::sheet::XCellRangeAddressable>(Cursor, UNO_QUERY_THROW)->getRangeAddress();
        // An empty sheet's used area is its cell A1.
        const Reference<css::sheet::XCellRangesQuery> Query(Cursor, UNO_QUERY_THROW);
        // A used area ending at A1 is either A1 alone or an empty sheet. Only when the content
        // query finds nothing there does the default KvCalcUsed come back.
        if (Range.EndColumn == 0 && Range.EndRow == 0 &&
            !Query->queryContentCells(0x3FF)->getRangeAddresses().hasElements())
            return {};
        return {Range.EndColumn, Range.EndRow};
    }

    Reference<css::sheet::XSheetAnnotations> Annotations(int Sheet) {
        return Reference<css::sheet::XSheetAnnotationsSupplier>(SheetAt(Sheet), UNO_QUERY_THROW)
            ->getAnnotations();
    }

    // The workbook's names, then those of each sheet.
    void CollectNames() {
        FNames.clear();
        // A document or sheet without a NamedRanges property, or whose value is no indexed
        // collection, adds nothing.
        const auto Add = [this](const Reference<css::beans::XPropertySet>& Owner, int Sheet) {
            if (!Owner->getPropertySetInfo()->hasPropertyByName("NamedRanges"))
                return;
            const Reference<XIndexAccess> Names(Owner->getPropertyValue("NamedRanges"), UNO_QUERY);
            if (!Names.is())
                return;
            for (sal_Int32 I = 0; I < Names->getCount(); ++I)
                FNames.emplace_back(Reference<css::sheet::XNamedRange>(Names->getByIndex(I), UNO_QUERY_THROW),
                                    Sheet);
        };
        // Workbook-wide names carry sheet -1 and come first. Each sheet's names follow in sheet
        // order, which fixes the indices SetNameReference takes.
        Add(Reference<css::beans::XPropertySet>(FDocument, UNO_QUERY_THROW), -1);
        const sal_Int32 Count = Sheets()->getCount();
        for (sal_Int32 S = 0; S < Count; ++S)
            Add(Reference<css::beans::XPropertySet>(SheetAt(S), UNO_QUERY_THROW), S);
    }

    // Converts A1 text to Calc's notation with KvA1ToCalc, and throws KvError with the text when
    // it is no cell or area reference.
    static std::string CalcReference(std::string_view A1) {
        auto Calc = KvA1ToCalc(A1);
        if (!Calc)
            throw KvError(ErrGeneral, "Not a cell or area reference: " + std::string(A1));
        return std::move(*Calc);
    }

    static std::string A1Text(const Reference<css::chart2::data::XLabeledDataSequence>& Sequence) {
        if (!Sequence.is() || !Sequence->getValues().is())
            return {};
        const std::string Calc = AnsiText(Sequence->getValues()->getSourceRangeRepresentation());
        // A range Calc's notation cannot be turned back into A1 is returned in Calc's own text
        // instead of being dropped.
        return KvCalcToA1(Calc).value_or(Calc);
    }

    Reference<XIndexAccess> ChartsOf(int Sheet) {
        return Reference<XIndexAccess>(
            Reference<css::table::XTableChartsSupplier>(SheetAt(Sheet), UNO_QUERY_THROW)->getCharts(),
            UNO_QUERY_THROW);
    }

    // The chart's embedded object is taken as a chart document. An index outside the sheet's
    // charts throws KvError.
    Reference<css::chart2::XChartDocument> ChartDocument(int Sheet, int Chart) {
        const Reference<XIndexAccess> Charts = ChartsOf(Sheet);
        if (Chart < 0 || Chart >= Charts->getCount())
            throw KvError(ErrGeneral, "No chart of index " + std::to_string(Chart));
        const Reference<css::document::XEmbeddedObjectSupplier> Object(Charts->getByIndex(Chart),
                                                                       UNO_QUERY_THROW);
        return Reference<css::chart2::XChartDocument>(Object->getEmbeddedObject(), UNO_QUERY_THROW);
    }

    // The series of a chart: the values of each (the y values, or the first
    // values of another kind) and the category axis of its coordinate system.
    std::vector<TChartSeries> SeriesOf(int Sheet, int Chart) {
        std::vector<TChartSeries> List;
        const Reference<css::chart2::XChartDocument> Document = ChartDocument(Sheet, Chart);
        const Reference<css::chart2::XCoordinateSystemContainer> Systems(Document->getFirstDiagram(),
                                                                         UNO_QUERY);
        if (!Systems.is())
            return List;
        for (const auto& System : Systems->getCoordinateSystems()) {
            Reference<css::chart2::XAxis> Axis;
            // Only a system with at least one dimension is asked for its axis; otherwise the
            // entries get a null axis.
            if (System->getDimension() > 0)
                Axis = System->getAxisByDimension(0, 0);
            const Reference<css::chart2::XChartTypeContainer> Types(System, UNO_QUERY_THROW);
            for (const auto& Type : Types->getChartTypes()) {
                const Reference<css::chart2::XDataSeriesContainer> Container(Type, UNO_QUERY_THROW);
                for (const auto& One : Container->getDataSeries()) {
                    TChartSeries Entry;
                    Entry.Axis = Axis;
                    const Reference<css::chart2::data::XDataSource> Source(One, UNO_QUERY_THROW);
                    for (const auto& Sequence : Source->getDataSequences()) {
                        const Reference<css::beans::XPropertySet> Values(Sequence->getValues(), UNO_QUERY);
                        OUString Role;
                        if (Values.is())
                            Values->getPropertyValue("Role") >>= Role;
                        // A "values-y" sequence always wins, even after another "values-" role was
                        // taken. Any other "values-" role is taken only while nothing is chosen,
                        // so the first one stays.
                        if (Role == "values-y" || (!Entry.Values.is() && Role.startsWith("values-")))
                            Entry.Values = Sequence;
                    }
                    // Added even when no sequence matched, so series indices keep counting every
                    // series of the chart.
                    List.push_back(Entry);
                }
            }
        }
        return List;
    }

    TChartSeries SeriesAt(int Sheet, int Chart, int Series) {
        const std::vector<TChartSeries> All = SeriesOf(Sheet, Chart);
        if (Series < 0 || static_cast<size_t>(Series) >= All.size())
            throw KvError(ErrGeneral, "No chart series of index " + std::to_string(Series));
        return All[static_cast<size_t>(Series)];
    }

    // Creates the sequence through the chart's own data provider, from the A1 text converted to
    // Calc's notation. It gives the sequence the role it replaces, so SeriesOf finds it by that
    // role again.
    Reference<css::chart2::data::XDataSequence> NewSequence(int Sheet, int Chart, std::string_view A1,
                                                            const char* Role) {
        const Reference<css::chart2::data::XDataProvider> Provider =
            ChartDocument(Sheet, Chart)->getDataProvider();
        const Reference<css::chart2::data::XDataSequence> Sequence =
            Provider->createDataSequenceByRangeRepresentation(CalcText(CalcReference(A1)));
        Reference<css::beans::XPropertySet>(Sequence, UNO_QUERY_THROW)
            ->setPropertyValue("Role", Any(OUString::createFromAscii(Role)));
        return Sequence;
    }

    // Created on first use and kept for the workbook's lifetime. Both formula reading and writing
    // use it, so they share English function names and the A1 convention.
    Reference<css::sheet::XFormulaParser> Parser() {
        if (!FParser.is()) {
            FParser.set(Reference<css::lang::XMultiServiceFactory>(FDocument, UNO_QUERY_THROW)
                            ->createInstance("com.sun.star.sheet.FormulaParser"),
                        UNO_QUERY_THROW);
            const Reference<css::beans::XPropertySet> Properties(FParser, UNO_QUERY_THROW);
            Properties->setPropertyValue("FormulaConvention", Any(css::sheet::AddressConvention::XL_A1));
            Properties->setPropertyValue("CompileEnglish", Any(true));
        }
        return FParser;
    }

    // The tokens of the cell are printed back with the cell's address, so relative references come
    // out as the cell shows them.
    std::string FormulaAt(int Sheet, const Reference<css::sheet::XSpreadsheet>& Table, int Col, int Row) {
        const Reference<css::sheet::XFormulaTokens> Cell(Table->getCellByPosition(Col, Row), UNO_QUERY_THROW);
        const css::table::CellAddress At{static_cast<sal_Int16>(Sheet), Col, Row};
        return AnsiText(Parser()->printFormula(Cell->getTokens(), At));
    }

    // Rectangles of the non-empty values: runs of columns in each row,
    // joined with the rows below that have the same runs.
    static std::vector<TBlock> Blocks(const std::vector<KvCalcRow>& Rows) {
        std::vector<TBlock> Done;
        std::vector<TBlock> Open;
        // For rows [a b], [c d], [e _]: row 0 gives run 0-1; row 1's run 0-1 continues it to rows
        // 0-1; row 2's run 0-0 differs, so the block for columns 0-1, rows 0-1 is done, and
        // columns 0, row 2 is added at the end.
        for (int R = 0; R < static_cast<int>(Rows.size()); ++R) {
            std::vector<TBlock> Runs;
            const KvCalcRow& Line = Rows[static_cast<size_t>(R)];
            for (int C = 0; C < static_cast<int>(Line.size());) {
                if (Line[static_cast<size_t>(C)].Kind == KvCalcValue::Empty) {
                    ++C;
                    continue;
                }
                int End = C;
                while (End + 1 < static_cast<int>(Line.size()) &&
                       Line[static_cast<size_t>(End + 1)].Kind != KvCalcValue::Empty)
                    ++End;
                Runs.push_back({C, R, End, R});
                C = End + 1;
            }
            std::vector<TBlock> Next;
            for (TBlock Run : Runs) {
                // A run continues an open block only with the same first and last column, ending
                // on the row just above. It is erased once it is matched, so no block is continued
                // twice.
                const auto Same = std::find_if(Open.begin(), Open.end(), [&](const TBlock& B) {
                    return B.Col1 == Run.Col1 && B.Col2 == Run.Col2 && B.Row2 == R - 1;
                });
                if (Same != Open.end()) {
                    Run.Row1 = Same->Row1;
                    Open.erase(Same);
                }
                Next.push_back(Run);
            }
            // Open blocks that no run of this row continued are finished here, and this row's runs
            // become the open ones.
            Done.insert(Done.end(), Open.begin(), Open.end());
            Open = std::move(Next);
        }
        Done.insert(Done.end(), Open.begin(), Open.end());
        return Done;
    }

    Reference<css::drawing::XDrawPage> DrawPage(int Sheet) {
        const Reference<XIndexAccess> Pages(
            Reference<css::drawing::XDrawPagesSupplier>(FDocument, UNO_QUERY_THROW)->getDrawPages(),
            UNO_QUERY_THROW);
        // The draw page is looked up by the sheet's index; no range check is done here.
        return Reference<css::drawing::XDrawPage>(Pages->getByIndex(Sheet), UNO_QUERY_THROW);
    }

    // The first supported service decides, in the order chart, control, picture, text. Anything
    // matching none of these counts as an AutoShape.
    static KvShapeKind KindOf(const Reference<css::drawing::XShape>& Shape) {
        const Reference<css::lang::XServiceInfo> Info(Shape, UNO_QUERY_THROW);
        if (Info->supportsService("com.sun.star.drawing.OLE2Shape"))
            return KvShapeKind::Chart;
        if (Info->supportsService("com.sun.star.drawing.ControlShape"))
            return KvShapeKind::Control;
        if (Info->supportsService("com.sun.star.drawing.GraphicObjectShape"))
            return KvShapeKind::Picture;
        if (Info->supportsService("com.sun.star.drawing.TextShape"))
            return KvShapeKind::Text;
        return KvShapeKind::AutoShape;
    }

    // A cell's top-left corner on its sheet; LineAt and the shape methods compare shape positions
    // against it.
    css::awt::Point CellPosition(int Sheet, int Col, int Row) {
        css::awt::Point At;
        Reference<css::beans::XPropertySet>(SheetAt(Sheet)->getCellByPosition(Col, Row), UNO_QUERY_THROW)
            ->getPropertyValue("Position") >>= At;
        return At;
    }

    // The row (or column) whose cells hold the position Offset (1/100 mm).
    int LineAt(int Sheet, sal_Int32 Offset, bool Rows) {
        // Rows are searched over the whole sheet. Columns are searched up to 256 past the last
        // used one, which bounds a shape lying right of the used area.
        int Low = 0, High = Rows ? LastSheetRow : Used(SheetAt(Sheet)).LastCol + 256;
        while (Low < High) {
            const int Middle = Low + (High - Low + 1) / 2;
            const css::awt::Point At = Rows ? CellPosition(Sheet, 0, Middle) : CellPosition(Sheet, Middle, 0);
            if ((Rows ? At.Y : At.X) <= Offset)
                Low = Middle;
            else
                High = Middle - 1;
        }
        return Low;
    }

    // Basic modules and the preserved VBA project of the template.
    void DropMacros() {
        const Reference<css::document::XEmbeddedScripts> Scripts(FDocument, UNO_QUERY);
        if (Scripts.is()) {
            const Reference<css::script::XLibraryContainer> Basic(Scripts->getBasicLibraries(), UNO_QUERY);
            if (Basic.is()) {
                // Only the modules are removed; the libraries themselves stay. The VBA mode is
                // switched off below, so they are not stored as a VBA project.
                for (const OUString& Name : Basic->getElementNames()) {
                    const Reference<css::container::XNameContainer> Library(Basic->getByName(Name),
                                                                            UNO_QUERY);
                    if (!Library.is())
                        continue;
                    for (const OUString& Module : Library->getElementNames())
                        Library->removeByName(Module);
                }
                // A workbook in VBA mode is stored with a VBA project made
                // from its libraries, empty ones included.
                if (const Reference<css::script::vba::XVBACompatibility> Vba(Basic, UNO_QUERY); Vba.is())
                    Vba->setVBACompatibilityMode(false);
            }
        }
        // The setting is office-wide, not per document; CalcOpenWorkbook sets it back to true at
        // each open so a later workbook keeps its project.
        FOffice.SetConfiguration("/org.openoffice.Office.Calc/Filter/Import/VBA", "Save", Any(false));
    }

    TCalcOffice& FOffice;
    std::chrono::milliseconds FLimit;
    // The document this workbook owns; the destructor closes it. It must stay declared before
    // FSpreadsheet, which the constructor queries from it.
    Reference<css::lang::XComponent> FDocument;
    Reference<css::sheet::XSpreadsheetDocument> FSpreadsheet;
    Reference<css::sheet::XFormulaParser> FParser;
    // Each named range with its sheet index (-1 for the workbook), in CollectNames' order. Names()
    // refills it, and SetNameReference indexes it.
    std::vector<std::pair<Reference<css::sheet::XNamedRange>, int>> FNames;
    // The template calculates by itself when it is opened.
    bool FAutomaticCalculation = true;
    // The sheet SelectSheet chose; -1: none.
    int FSelected = -1;
    // Where each shape anchored to the page lay inside its row when Shapes
    // listed it (1/100 mm below the row's top), by sheet and shape index.
    std::map<std::pair<int, int>, sal_Int32> FShapePlaces;
};

} // namespace

// The checks on the file run before any call into the office, so a missing or foreign file never
// starts one.
std::unique_ptr<KvWorkbook> CalcOpenWorkbook(TCalcOffice& Office, std::chrono::milliseconds Limit,
                                             std::string_view Path, std::string_view Password) {
    std::error_code Ignored;
    // The error_code overload does not throw; a path that cannot be examined counts as not found.
    if (!std::filesystem::is_regular_file(std::string(Path), Ignored))
        throw KvError(ErrGeneral, "File not found: " + std::string(Path));
    // Told by the content, whatever the name says; without a filter
    // LibreOffice would take any other file as text to import.
    const char* Filter = FilterOfContent(Path);
    if (!Filter)
        throw KvError(ErrGeneral, "The file is no Excel workbook: " + std::string(Path));
    return CalcCall(Office, Limit, "opening " + std::string(Path), [&]() -> std::unique_ptr<KvWorkbook> {
        // Inside the call, so a start of the office gets the connect limit from the watchdog, and
        // the load that follows gets Limit.
        const Reference<css::frame::XDesktop2> Desktop = Office.Desktop();
        // The VBA project comes along unless a store asks to leave it out.
        Office.SetConfiguration("/org.openoffice.Office.Calc/Filter/Import/VBA", "Save", Any(true));
        // The password only for a file that needs it: a document opened
        // with one is stored encrypted with it.
        const auto Load = [&](bool WithPassword) -> Reference<css::lang::XComponent> {
            // Four arguments without a password and five with one. The password goes last, in slot
            // 4.
            Sequence<css::beans::PropertyValue> Arguments(WithPassword ? 5 : 4);
            auto* Argument = Arguments.getArray();
            Argument[0] = CalcProperty("Hidden", Any(true));
            // Templates come from the Markup folder: whatever they hold, nothing of it runs.
            Argument[1] =
                CalcProperty("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE));
            Argument[2] = CalcProperty("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE));
            Argument[3] = CalcProperty("FilterName", Any(OUString::createFromAscii(Filter)));
            if (WithPassword)
                Argument[4] = CalcProperty("Password", Any(CalcText(Password)));
            return Desktop->loadComponentFromURL(CalcFileUrl(Path), "_blank", 0, Arguments);
        };
        Reference<css::lang::XComponent> Document;
        // A load the office refuses with these exceptions leaves Document null instead of failing
        // the call. Other UNO exceptions still reach CalcCall.
        KvIgnoreFailure<css::lang::IllegalArgumentException, css::io::IOException>(
            "a document the office refuses is tried with the password, or reported below",
            [&] { Document = Load(false); });
        // A password is tried only after the plain load failed, and only when one was given.
        if (!Document.is() && !Password.empty())
            Document = Load(true);
        if (!Document.is())
            throw KvError(ErrGeneral, "The file cannot be read as a workbook (wrong password or damaged): " +
                                          std::string(Path));
        // A document that loaded but is no spreadsheet is closed before the error, so it does not
        // stay open in the office.
        if (!Reference<css::sheet::XSpreadsheetDocument>(Document, UNO_QUERY).is()) {
            Reference<css::util::XCloseable>(Document, UNO_QUERY_THROW)->close(true);
            throw KvError(ErrGeneral, "The file is no workbook: " + std::string(Path));
        }
        // The workbook is built inside the call, so its constructor's UNO calls run under the
        // office's lock and watchdog.
        return std::make_unique<TCalcWorkbook>(Office, Limit, Document);
    });
}

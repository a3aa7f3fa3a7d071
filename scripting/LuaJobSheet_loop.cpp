// The row loop of the sheet job: pages, lines, rows, headings, totals,
// constants and the values they hand to the writer.

#include "scripting/LuaJobSheet.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>
#include <lua.hpp>

#include "scripting/LuaState.h"
#include "settings/AnsiText.h"

namespace {

// Only spaces count as blank, and an empty text is blank too.
bool BlankText(std::string_view Text) { return Text.find_first_not_of(' ') == std::string_view::npos; }

// The part of Line a definition takes by position: len characters from pos,
// else the rest of the line (one word of it when no field is named); pos 0
// is the line's start.
std::string ExtractPosition(const TLuaTableCellBase& Definition, std::string_view Line) {
    const int Pos = Definition.Pos();
    // Pos counts from 1, and 0 also means the line's start. For "AB 12.5 X" with Pos 4 and no len
    // or field, the part is "12.5 X", cut at the space to "12.5"; with len 3 it is "12.". A line
    // shorter than Pos gives "".
    if (static_cast<int64_t>(Line.size()) < Pos)
        return {};
    std::string_view Part = Line.substr(Pos > 0 ? static_cast<size_t>(Pos - 1) : 0);
    if (Definition.Len() > 0)
        Part = Part.substr(0, static_cast<size_t>(Definition.Len()));
    else if (Definition.FieldNumber() <= 0)
        Part = Part.substr(0, Part.find(' '));
    return std::string(Definition.Trim() ? KvTrim(Part) : KvTrimRight(Part));
}

} // namespace

void TLuaJobSheet::BuildDelimiterSets(TDefinitions& Definitions) {
    const std::string& Delimit = FPictures.Delimit();
    // The default delimiter is the first character of Pictures' delimiters, or ',' when there are
    // none.
    const char Default = Delimit.empty() ? ',' : Delimit.front();
    for (size_t I = 0; I < Definitions.size(); ++I) {
        const TLuaTableCellBase& First = *Definitions[I];
        // Definitions without a field number, or already in a set, are skipped.
        if (First.FieldNumber() <= 0 || First.DelimiterSet() >= 0)
            continue;
        // Fields cut from the same place share one set of delimiters.
        const int Index = static_cast<int>(FDelimiterSets.size());
        std::string Set(1, Default);
        for (size_t J = I; J < Definitions.size(); ++J) {
            TLuaTableCellBase& Next = *Definitions[J];
            if (Next.FieldNumber() > 0 && Next.DelimiterSet() < 0 && Next.Pos() == First.Pos() &&
                Next.Kind() == First.Kind())
                Set = Next.AddToDelimiterSet(std::move(Set), Default, Index);
        }
        FDelimiterSets.push_back(std::move(Set));
    }
}

void TLuaJobSheet::CopyRange() {
    // A snapshot of the range for the loop. OpenPage copies the page and line bounds again after
    // OnOpenPage.
    FFromPage = FRange.FromPage();
    FToPage = FRange.ToPage();
    FFromLine = FRange.FromLine();
    FToLine = FRange.ToLine();
    FLinesPerRow = FRange.LinesPerRow();
    FLinesOverflow = FRange.LinesOverflow();
    FBlankLineRule = FRange.BlankLineRule();
}

void TLuaJobSheet::ProcessText() {
    TFmtStreamLua* Text = FJobText.get();
    if (!Text) {
        // Without an open job text, no event runs and nothing is written.
        FErrorText = "text-stream not opened";
        return;
    }
    const TTextSize Size = TextSize();
    // An empty split resets the splitter, so ExtractText cannot reuse fields cut in an earlier
    // run.
    FSplitter.Split({});
    FDelimiterSets.clear();
    // Delimiter sets are rebuilt from scratch on each run, starting with every index at -1.
    for (TDefinitions* Slots : {&FCells, &FColumns})
        for (const auto& Definition : *Slots)
            Definition->FSetDelimiterSet(-1);
    BuildDelimiterSets(FCells);
    BuildDelimiterSets(FColumns);
    FRange.Prepare(Size.Pages, Size.LinesPerPage);
    CopyRange();
    // A script that defines nothing gets every line as text in column A.
    if (FCells.empty() && FColumns.empty()) {
        auto Default = std::make_unique<TLuaTableCellBase>(&FColumnReader);
        // The default column is used whether or not the text fits its limits.
        static_cast<void>(FColumnReader.SetDefault(*Default, Size.Pages, Size.LineWidth, Size.LinesPerPage));
        FColumns.push_back(std::move(Default));
    }
    FindWriteFunctions();
    // Page.texts is kept only when the script has row events.
    Text->FSetPageTableEnabled(FEvents.HasRowEvents());
    Text->FirstPage();
    FRows = 0;
    FTextPages = Size.Pages;
    FLinesLeftOut = {};
    // The event functions run inside the loop; a script error they raise
    // leaves through here.
    struct TInLoop {
        bool& Flag;
        explicit TInLoop(bool& F) : Flag(F) { Flag = true; }
        ~TInLoop() { Flag = false; }
    } InLoop(FInLoop);
    try {
        OpenText();
    } catch (const std::exception& Error) {
        FErrorText = Error.what();
        return;
    }
    // A failure or the row limit ends the loop at once: no CloseText.
    try {
        int Counter = 0;
        // A stopped text ends the loop. A skipped page runs no RunPage, but the stream still moves
        // on to the next page.
        for (int Page = 1; Page <= Size.Pages && !Text->Stopped(); ++Page) {
            if (!Text->Skipping() && RunPage(Page, Counter)) {
                Text->Stop();
                return;
            }
            if (Page < Size.Pages)
                Text->NextPage();
        }
    } catch (const std::exception& Error) {
        Text->Stop();
        FErrorText = Error.what();
        return;
    }
    try {
        CloseText();
    } catch (const std::exception& Error) {
        FErrorText = Error.what();
    }
}

void TLuaJobSheet::FindWriteFunctions() {
    for (TDefinitions* Slots : {&FCells, &FColumns})
        for (const auto& Definition : *Slots)
            Definition->FSetWriteFunction(FEvents.FindWriteEvent(Definition->Location()));
}

bool TLuaJobSheet::RunPage(int Page, int& Counter) {
    TFmtStreamLua& Text = *FJobText;
    const int Lines = Text.LastTextLine();
    // The page's open event and the fixed headings run with the current line at 0.
    Text.FSetCurrentLine(0);
    if (OpenPage(Page))
        return true;
    if (InPages(Page)) {
        // With LinesOverflow the counter carries across the page break. With 3 lines per row and 2
        // left on a page, the next page's first line completes the row.
        if (!FLinesOverflow)
            Counter = 0;
        for (int Index = 0; Index < Lines && !Text.Stopped(); ++Index) {
            const int LineNumber = Index + 1;
            // Lines outside the range do not count towards a row.
            if (LineNumber < FFromLine || LineNumber > FToLine)
                continue;
            ++Counter;
            Text.FSetCurrentLine(Index);
            const std::string Line = Text.LineText(Index);
            // Empty lines skip ProcessLine but still count towards the row and can close it.
            if (!Line.empty() && ProcessLine(Line, Counter, Index, Page))
                return true;
            // A row closes after a line with a row condition set, or when the counter reaches the
            // lines per row. CloseRow gets -1 as LastRow while no output row exists.
            if (FRowCondition != 0 || Counter == FLinesPerRow) {
                if (CloseRow(Line, FRows - 1, Index, Page))
                    return true;
                Counter = 0;
            }
            if (FRows >= FMaxOutputRows) {
                // The limit is checked after each line, and counting starts at the line after it.
                CountLinesLeftOut(Page, Index + 1);
                return true;
            }
        }
    }
    ClosePage(Page);
    return false;
}

void TLuaJobSheet::CountLinesLeftOut(int Page, int Index) {
    // The loop ends here: the rest of the text is read only to be counted.
    TFmtStreamLua& Text = *FJobText;
    for (;;) {
        if (InPages(Page)) {
            for (const int Lines = Text.LastTextLine(); Index < Lines; ++Index) {
                const int LineNumber = Index + 1;
                if (LineNumber < FFromLine || LineNumber > FToLine || BlankText(Text.LineText(Index)))
                    continue;
                // The post-increment and the assignment both leave Count at 1 for the first line
                // left out.
                if (FLinesLeftOut.Count++ == 0)
                    FLinesLeftOut = {1, Page, LineNumber};
            }
        }
        // NextPage moves the stream itself, so the text is left at the last page counted.
        if (Page >= FTextPages || Text.Stopped())
            break;
        Text.NextPage();
        ++Page;
        Index = 0;
    }
}

void TLuaJobSheet::CallPlainEvent(int Function, const std::string& Text, int Line) {
    if (Function == LuaNoRef)
        return;
    // The event gets a copy, and its results are dropped.
    std::string EventText = Text;
    double Number = 0;
    char Type = FormatText;
    CallEvent(EventText, Number, Function, Line, Type);
}

void TLuaJobSheet::OpenText() {
    // OnOpenText runs before any constant is taken, so it can still change the job values they
    // read.
    CallPlainEvent(FEvents.OnOpenText(), {}, 1);
    for (size_t Slot = 0; Slot < FColumns.size(); ++Slot)
        if (FColumns[Slot]->Kind() == KindColumnConstant) {
            TColumnValue& Value = FValues[Slot];
            Value.Text = ConstantText(*FColumns[Slot]);
            // Column constants are only stored here; StartRow 0 makes the first CloseRow fill them
            // from the first output row on.
            Value.StartRow = 0;
            Value.FoundLine = 1;
        }
    for (const auto& Cell : FCells)
        if (Cell->Kind() == KindCellConstant) {
            std::string Value = ConstantText(*Cell);
            // Cell constants are written at once, on the first line, and are never pending
            // afterwards.
            WriteTextAt(*Cell, 1, Cell->Column(), Cell->Row(), Value);
            Cell->FSetPending(false);
        }
    for (const auto& Column : FColumns)
        Column->RestorePosition(false);
}

bool TLuaJobSheet::OpenPage(int Page) {
    TFmtStreamLua& Text = *FJobText;
    if (FEvents.OnOpenPage() != LuaNoRef) {
        // The range lines are restored before the event, so each page starts from them and the
        // event's results then apply to this page only.
        FRange.RestoreLines();
        CallPlainEvent(FEvents.OnOpenPage(), {}, 1);
        FFromPage = FRange.FromPage();
        FToPage = FRange.ToPage();
        FFromLine = FRange.FromLine();
        FToLine = FRange.ToLine();
        for (const auto& Column : FColumns)
            if (Column->Kind() == KindHeading && Column->Condition() <= 0)
                Column->RestorePosition(FRange.FromLineChanged());
    }
    // Headings on fixed lines outside the rows' range.
    for (size_t Slot = 0; Slot < FColumns.size() && !Text.Skipping(); ++Slot) {
        TLuaTableCellBase& Heading = *FColumns[Slot];
        const int Line = Heading.Line();
        // Only headings on a fixed line outside the rows' range are taken here, on their page (or
        // any page for page 0) within the pages.
        if (Heading.Kind() != KindHeading || Line <= 0 || (Line >= FFromLine && Line <= FToLine) ||
            (Heading.Page() != 0 && Heading.Page() != Page) || !InPages(Page))
            continue;
        const std::string LineText = Text.LineText(Line - 1);
        // A blank line leaves the heading's earlier value standing.
        if (KvTrim(LineText).empty())
            continue;
        if (EvaluateColumn(Heading, LineText, Slot, Line, Page))
            return true;
        FValues[Slot].FoundLine = Line;
        // The heading fills rows from the next output row on.
        FValues[Slot].StartRow = FRows;
        Heading.FSetPending(true);
    }
    // Each cell is written once, on the first page that has it.
    for (const auto& Cell : FCells) {
        if (Text.Skipping())
            break;
        if (Cell->Kind() != KindCell || !Cell->Pending())
            continue;
        // A cell with page 0 is taken from the first page in the range. The pending flag is
        // cleared before the write, so a failed or empty write is not tried again.
        if (Cell->Page() == Page || (Cell->Page() == 0 && InPages(Page))) {
            Cell->FSetPending(false);
            if (WriteCell(*Cell, Page))
                return true;
        }
    }
    return false;
}

bool TLuaJobSheet::ProcessLine(const std::string& Line, int Counter, int Index, int Page) {
    TFmtStreamLua& Text = *FJobText;
    const int LineNumber = Index + 1;
    // The first line of a row resets the row's condition, offset and opened state.
    if (Counter == 1) {
        FRowCondition = 0;
        FRowOffset = false;
        FRowOpened = false;
    }
    if (BlankText(Line) && FBlankLineRule != BlankInclude) {
        // Under the end-page or end-text rules a blank line ends the page only when it starts a
        // row; elsewhere in a row it is simply passed over.
        if (Counter == 1 && (FBlankLineRule == BlankEndPage || FBlankLineRule == BlankEndText)) {
            Text.MarkAllUsed();
            if (FBlankLineRule == BlankEndText)
                Text.Stop();
        }
        return false;
    }
    std::string Current = Line;
    if (Counter == 1 && FEvents.OnOpenRow() != LuaNoRef) {
        FRange.RestoreCondition();
        FCondit.Clear();
        CallPlainEvent(FEvents.OnOpenRow(), Line, LineNumber);
        FRowCondition = FRange.Condition();
        FRowOffset = FRange.IsOffset();
        // A negative condition passes over that many lines from this one.
        if (FRowCondition < 0)
            Text.MarkUsed(
                static_cast<int>(std::min<int64_t>(-static_cast<int64_t>(FRowCondition), INT32_MAX)));
        // The line is read again after the event, and a line that is empty or now outside the
        // range (the event can move it) ends the work for this line.
        Current = Text.LineText(Index);
        if (Current.empty() || LineNumber < FFromLine || LineNumber > FToLine)
            return false;
    }
    const auto Matches = [&](int Condition) {
        // A definition applies when its condition equals the row's or is active in the conditions
        // table.
        return Condition == FRowCondition || FCondit.IsActive(Condition);
    };
    for (size_t Slot = 0; Slot < FColumns.size(); ++Slot) {
        TLuaTableCellBase& Definition = *FColumns[Slot];
        const bool Heading = Definition.Kind() == KindHeading && Definition.Line() == 0;
        const bool Total = Definition.Kind() == KindTotal;
        if (!(Heading || Total) || !Matches(Definition.Condition()))
            continue;
        if (EvaluateColumn(Definition, Current, Slot, LineNumber, Page))
            return true;
        TColumnValue& Value = FValues[Slot];
        Value.FoundLine = LineNumber;
        // A floating heading fills from the current row count on. A total keeps its first StartRow
        // until CloseRow moves it, and 0 when it had none.
        if (Heading)
            Value.StartRow = FRows;
        else if (Value.StartRow < 0)
            Value.StartRow = 0;
        Definition.FSetPending(true);
    }
    // Reset for each line that gets this far, so at CloseRow it shows what the row's last such
    // line wrote.
    FUnwritten.fill(true);
    // A row with a condition writes no Column values.
    if (FRowCondition != 0)
        return false;
    for (const auto& Column : FColumns) {
        // Only columns for this line of the row are written: with 2 lines per row, a column with
        // LineOfRow 2 takes the second line.
        if (Column->Kind() != KindColumn || Column->LineOfRow() != Counter)
            continue;
        if (Column->Column() >= 0 && Column->Column() < SheetColumns)
            FUnwritten[static_cast<size_t>(Column->Column())] = false;
        if (FRowOffset)
            Column->ApplyOffset(true);
        // The output row opens on its first written column, so a line without one adds no row.
        if (!FRowOpened) {
            NewOutputRow(FRows);
            ++FRows;
            FRowOpened = true;
        }
        const bool Failed = WriteColumn(*Column, Current, FRows - 1, Index, Page);
        // The offset is undone before a failure returns.
        if (FRowOffset)
            Column->ApplyOffset(false);
        if (Failed)
            return true;
    }
    return false;
}

bool TLuaJobSheet::Unwritten(const TLuaTableCellBase& Definition) const {
    const int Column = Definition.Column();
    // A column outside A..IV never counts as free.
    return Column >= 0 && Column < SheetColumns && FUnwritten[static_cast<size_t>(Column)];
}

bool TLuaJobSheet::CloseRow(const std::string& Line, int LastRow, int Index, int Page) {
    (void)Page;
    // OnCloseRow runs even when no output row exists yet.
    CallPlainEvent(FEvents.OnCloseRow(), Line, Index + 1);
    if (LastRow < 0)
        return false;
    for (size_t Slot = 0; Slot < FColumns.size(); ++Slot) {
        TLuaTableCellBase& Definition = *FColumns[Slot];
        TColumnValue& Value = FValues[Slot];
        if (Value.StartRow < 0)
            continue;
        switch (Definition.Kind()) {
        case KindColumnConstant:
        case KindHeading:
            // Into every opened row whose own Column left the sheet column free.
            if (!FRowOpened)
                break;
            // Constants fill every time, headings only while pending. StartRow moves past LastRow
            // even when the sheet column was taken.
            if (Unwritten(Definition) && (Definition.Kind() == KindColumnConstant || Definition.Pending()))
                FillColumn(Definition, Slot, Value.StartRow, LastRow);
            Value.StartRow = LastRow + 1;
            break;
        case KindTotal:
            // Into the rows since the last total, once after it was found.
            if (!Definition.Pending())
                break;
            // A total fills back over the rows since the last total. Found on row 5 with StartRow
            // 0, it fills rows 0..5 and the next total starts at 6. When the column is taken, the
            // total is dropped and its rows wait for the next one.
            if (Unwritten(Definition)) {
                FillColumn(Definition, Slot, Value.StartRow, LastRow);
                Value.StartRow = LastRow + 1;
            }
            Definition.FSetPending(false);
            break;
        default: break;
        }
    }
    return false;
}

void TLuaJobSheet::ClosePage(int Page) {
    (void)Page;
    // A skipped page gets no OnClosePage.
    if (!FJobText->Skipping())
        CallPlainEvent(FEvents.OnClosePage(), {}, FJobText->LastTextLine());
}

void TLuaJobSheet::CloseText() { CallPlainEvent(FEvents.OnCloseText(), {}, FJobText->LastTextLine()); }

bool TLuaJobSheet::WriteCell(TLuaTableCellBase& Cell, int Page) {
    TFmtStreamLua& Text = *FJobText;
    // Cell lines count from 1, and an empty line writes nothing.
    const std::string Line = Text.LineText(Cell.Line() - 1);
    if (Line.empty())
        return false;
    const bool Extracted = Cell.Fmt() == FormatText || Cell.FieldNumber() > 0;
    std::string Value;
    if (Extracted) {
        Value = ExtractText(Cell, Line);
        // No page has lines beyond the grid's.
        for (int Next = Cell.Line() + 1; Next <= std::min(Cell.ToLine(), GridMaxLines); ++Next)
            Value += "\n" + ExtractText(Cell, Text.LineText(Next - 1));
        if (Cell.Fmt() == FormatText) {
            WriteTextAt(Cell, Cell.Line(), Cell.Column(), Cell.Row(), Value);
            return false;
        }
    }
    std::string Converted;
    double Number = 0;
    // Without an extracted part, the whole line goes to Convert with the last flag set.
    if (FPictures.Convert(Cell, Extracted ? Value : Line, !Extracted, Converted, Number) ==
        TLuaCheck::Passed) {
        WriteNumberAt(Cell, Cell.Line(), Cell.Column(), Cell.Row(), Number, Converted);
        return false;
    }
    if (Cell.Fmt() != FormatGeneral)
        return FailConversion(Cell, Cell.Line(), Page);
    // General format falls back to text taken from the first line only.
    std::string Plain = ExtractText(Cell, Line);
    WriteTextAt(Cell, Cell.Line(), Cell.Column(), Cell.Row(), Plain);
    return false;
}

bool TLuaJobSheet::WriteColumn(TLuaTableCellBase& Definition, const std::string& Line, int Row, int Index,
                               int Page) {
    const int LineNumber = Index + 1;
    const bool Extracted = Definition.Fmt() == FormatText || Definition.FieldNumber() > 0;
    // Only a text format or a field number extracts a part first.
    std::string Value = Extracted ? ExtractText(Definition, Line) : std::string();
    if (Definition.Fmt() == FormatText) {
        WriteTextInArea(Definition, LineNumber, Definition.Column(), Row, Value);
        return false;
    }
    std::string Converted;
    double Number = 0;
    if (FPictures.Convert(Definition, Extracted ? Value : Line, !Extracted, Converted, Number) ==
        TLuaCheck::Passed) {
        WriteNumberInArea(Definition, LineNumber, Definition.Column(), Row, Number, Converted);
        return false;
    }
    if (Definition.Fmt() != FormatGeneral)
        return FailConversion(Definition, LineNumber, Page);
    std::string Plain = ExtractText(Definition, Line);
    WriteTextInArea(Definition, LineNumber, Definition.Column(), Row, Plain);
    return false;
}

bool TLuaJobSheet::EvaluateColumn(TLuaTableCellBase& Definition, const std::string& Line, size_t Slot,
                                  int LineNumber, int Page) {
    TColumnValue& Value = FValues[Slot];
    // The value is stored for later fills, not written. A text format sets only Text.
    if (Definition.Fmt() == FormatText) {
        Value.Text = ExtractText(Definition, Line);
        return false;
    }
    Value.WriteAsText = false;
    const bool Extracted = Definition.FieldNumber() > 0;
    const std::string Part = Extracted ? ExtractText(Definition, Line) : Line;
    if (FPictures.Convert(Definition, Part, !Extracted, Value.Text, Value.Number) == TLuaCheck::Passed)
        return false;
    if (Definition.Fmt() != FormatGeneral)
        return FailConversion(Definition, LineNumber, Page);
    // After a failed conversion, general format keeps the text and marks it to be written as text.
    Value.Text = ExtractText(Definition, Line);
    Value.WriteAsText = true;
    return false;
}

void TLuaJobSheet::FillColumn(TLuaTableCellBase& Definition, size_t Slot, int StartRow, int LastRow) {
    const TColumnValue& Value = FValues[Slot];
    // The function gets the stored value on every fill: what it returns is
    // written, never stored, so the next fill does not start from it.
    std::string Written = Value.Text;
    double Number = Value.Number;
    // OnWrite runs once, before FFilling is set. Once the flag is set, the writer's own
    // CallWriteEvent calls during the fill do not run it again.
    const char Type = CallWriteEvent(Definition, Value.FoundLine, Written, Number);
    // The function ran once for all these rows: the writer does not call it
    // again for each of them.
    struct TFilling {
        bool& Flag;
        explicit TFilling(bool& F) : Flag(F) { Flag = true; }
        ~TFilling() { Flag = false; }
    } Filling(FFilling);
    // Rows are written from last to first: StartRow 2 and LastRow 4 write rows 4, 3 and 2.
    for (int Row = LastRow; Row >= StartRow; --Row) {
        // Each row gets a fresh copy, because the writer takes the text by reference.
        std::string Text = Written;
        if (Type == FormatText || Value.WriteAsText)
            WriteTextInArea(Definition, Value.FoundLine, Definition.Column(), Row, Text);
        else
            WriteNumberInArea(Definition, Value.FoundLine, Definition.Column(), Row, Number, Text);
    }
}

std::string TLuaJobSheet::ExtractText(const TLuaTableCellBase& Definition, std::string_view Line) {
    std::string Part = ExtractPosition(Definition, Line);
    if (Definition.FieldNumber() <= 0)
        return Part;
    const int Set = Definition.DelimiterSet();
    // A set index outside the list, such as -1 before BuildDelimiterSets, falls back to Pictures'
    // delimiters.
    const std::string Delimiters = Set >= 0 && Set < static_cast<int>(FDelimiterSets.size())
                                       ? FDelimiterSets[static_cast<size_t>(Set)]
                                       : FPictures.Delimit();
    // Split again only for another text or another set of delimiters.
    if (Part != FSplitter.Text() || Delimiters != FSplitter.Delimiters()) {
        FSplitter.FSetDelimiters(Delimiters);
        FSplitter.Split(Part);
    }
    return FSplitter.GetField(Definition.FieldNumber());
}

std::string TLuaJobSheet::ConstantText(const TLuaTableCellBase& Definition) const {
    std::string Text = Definition.Picture();
    const std::string Value = ParamValue(Definition.JobConstant());
    // The first "&J" in the picture becomes the job constant's value. Without one, a non-empty
    // value replaces the picture: picture "Job &J" with value "42" gives "Job 42", and picture
    // "Total" with an empty value stays "Total".
    if (const size_t At = Text.find("&J"); At != std::string::npos)
        Text.replace(At, 2, Value);
    else if (!Value.empty())
        Text = Value;
    Text.resize(KvTrimRight(Text).size());
    return Text;
}

bool TLuaJobSheet::FailConversion(const TLuaTableCellBase& Definition, int Line, int Page) {
    const std::string Table = Definition.Owner() ? Definition.Owner()->Name() : Definition.Name();
    // For example "Column.B <conversion error> Line: 12 Page: 3". The owner's name is used when
    // the definition has one.
    FErrorText = fmt::format("{}.{} {} Line: {} Page: {}", Table, Definition.Location(),
                             FPictures.GetErrorText(), Line, Page);
    // It always returns true, so the caller ends the row loop with this text.
    return true;
}

// The pages that only display: attributes, processing and script.
#include "components/JobPages.h"

#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "components/KvQtText.h"
#include "components/RdEdit.h"
#include "components/ResLoaderQt.h"
#include "jobs/JdescProp.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

namespace {

// A host job that did not say how many pages it has reads as this many.
constexpr int UnknownPages = 99999999;
// Number of extract slots read by TFmPproc::Fill, shown as &1 to &20.
constexpr int ExtractLines = 20;
constexpr int RowHeight = 18;

// The rows of the two pages: label, caption number, value field.
struct TRowSpec {
    const char* Label;
    int Caption;
    const char* Value;
};
// The nine attribute rows. ShowRow, Value and RowShown find a row by its value name; a name
// missing here makes ShowRow do nothing and Value return null.
constexpr TRowSpec AttributeRows[] = {
    {"LbDvTyp", 15401, "RoDvTyp"}, {"LbForm", 15402, "RoForm"},     {"LbUsDt", 15403, "RoUsDt"},
    {"LbProgr", 15404, "RoProgr"}, {"LbPgRang", 15405, "RoPgRang"}, {"LbPrTxt", 15406, "RoPrTxt"},
    {"LbDtCrt", 15407, "RoDtCrt"}, {"LbHost", 15408, "RoHost"},     {"LbQueue", 15409, "RoQueue"},
};
// The ten processing rows, found by value name like the attribute rows.
constexpr TRowSpec ProcessingRows[] = {
    {"LbMkUp", 15501, "RoMkUp"},   {"LbExcel", 15502, "RoExcel"},     {"LbAdBk", 15503, "RoAdBk"},
    {"LbCode", 15504, "RoCode"},   {"LbCdeDft", 15505, "RoCdeDft"},   {"LbBurst", 15506, "RoBurst"},
    {"LbRange", 15507, "RoRange"}, {"LbFromJob", 15508, "RoFromJob"}, {"LbPrBk", 15523, "RoPrBk"},
    {"LbPrCde", 15524, "RoPrCde"},
};

// Creates a read-only, unwrapped memo. With BothBars the horizontal bar appears as needed; without
// it, never.
QPlainTextEdit* ReadOnlyMemo(QWidget* Parent, const char* Name, bool BothBars) {
    auto* M = new QPlainTextEdit(Parent);
    M->setObjectName(Name);
    M->setReadOnly(true);
    M->setLineWrapMode(QPlainTextEdit::NoWrap);
    M->setHorizontalScrollBarPolicy(BothBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return M;
}

QLabel* Caption(QWidget* Parent, const char* Name, int Number) {
    auto* L = new QLabel(QString::number(Number), Parent);
    L->setObjectName(Name);
    return L;
}

// Tight margins and 1 px between rows. The form has no parent until a page's box layout adds it.
QFormLayout* RowsLayout() {
    auto* Form = new QFormLayout;
    Form->setContentsMargins(2, 2, 2, 2);
    Form->setVerticalSpacing(1);
    Form->setLabelAlignment(Qt::AlignLeft);
    return Form;
}

// Each line read as the lists read names: a tag a sender wrote in UTF-8
// beside others in Windows-1252.
void SetMemo(QPlainTextEdit* Memo, std::string_view Text) {
    // Lines are converted one by one rather than as one text, so each is read by its own encoding;
    // they are then joined with LF.
    QStringList Lines;
    for (const std::string& L : KvSplitLines(Text))
        Lines << KvQtHostText(L);
    Memo->setPlainText(Lines.join('\n'));
}

} // namespace

// ---- Rows of label and value.

TFmProws::TFmProws(QWidget* Parent, TResLoaderQt* Loader) : QWidget(Parent), FLoader(Loader) {}

// The label comes from Caption. The row is recorded by value name together with its form, so
// ShowRow can later hide the label and field together through the form.
TRdEdit* TFmProws::AddRow(QFormLayout* Form, const char* LabelName, int CaptionNumber,
                          const char* ValueName) {
    auto* Value = new TRdEdit(this);
    Value->setObjectName(ValueName);
    Value->setFixedHeight(RowHeight);
    Form->addRow(Caption(this, LabelName, CaptionNumber), Value);
    FRows.push_back({ValueName, Form, Value});
    return Value;
}

// A linear search: the first row with that value name wins, and an unknown name gives null.
const TFmProws::TRow* TFmProws::RowOf(const char* Name) const {
    for (const TRow& R : FRows)
        if (R.Name == Name)
            return &R;
    return nullptr;
}

TRdEdit* TFmProws::Value(const char* Name) const {
    const TRow* R = RowOf(Name);
    return R ? R->Value : nullptr;
}

bool TFmProws::RowShown(const char* Name) const {
    const TRow* R = RowOf(Name);
    // False for an unknown name. A row counts as shown when its value field is not hidden.
    return R && !R->Value->isHidden();
}

void TFmProws::ShowRow(const char* ValueName, bool Show, const std::string& Text) {
    const TRow* R = RowOf(ValueName);
    if (!R)
        return;
    // The rows show what a host sent (form type, user data, queue, host) as
    // the job list shows it; the system's own texts read the same so.
    R->Value->setText(KvQtHostText(Text));
    R->Value->setCursorPosition(0);
    R->Form->setRowVisible(R->Value, Show);
}

// ---- Attributes page.

TFmPos400::TFmPos400(QWidget* Parent, TResLoaderQt* Loader) : TFmProws(Parent, Loader) {
    setObjectName("FmPos400");
    FForm = RowsLayout();
    // The nine rows come first, then the tags memo as the form's last row.
    for (const TRowSpec& R : AttributeRows)
        AddRow(FForm, R.Label, R.Caption, R.Value);
    FMoTags = ReadOnlyMemo(this, "MoTags", true);
    FForm->addRow(Caption(this, "LbTags", 15410), FMoTags);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addLayout(FForm);
    if (Loader)
        Loader->LoadFormTexts(this);
}

void TFmPos400::Fill(const TJdescProp& Prop, bool HostJob) {
    // The device type, host and queue rows always show. The other rows show only for host jobs,
    // and the print text only when there is some.
    ShowRow("RoDvTyp", true, Prop.DeviceType);
    ShowRow("RoForm", HostJob, Prop.FormType);
    ShowRow("RoUsDt", HostJob, Prop.UserData);
    ShowRow("RoProgr", HostJob, Prop.ProgramName);
    ShowRow("RoPrTxt", HostJob && !Prop.PrintText.empty(), Prop.PrintText);
    ShowRow("RoDtCrt", HostJob, Prop.HostDateLong);
    ShowRow("RoHost", true, Prop.Host);
    ShowRow("RoQueue", true, Prop.Queue);
    SetMemo(FMoTags, Prop.TagsText);
    // A range that covers the whole file says nothing.
    const bool WholeFile =
        Prop.RangeStart <= 1 && (Prop.RangeEnd >= Prop.HostPages || Prop.HostPages >= UnknownPages);
    // For example, start 1, end 10 and 10 pages hides the row, while start 3, end 5 and 10 pages
    // shows "3 - 5  (10)". A page count of UnknownPages or more counts as the whole file whenever
    // the start is at most 1.
    ShowRow("RoPgRang", HostJob && !WholeFile,
            std::to_string(Prop.RangeStart) + " - " + std::to_string(Prop.RangeEnd) + "  (" +
                std::to_string(Prop.HostPages) + ")");
}

// ---- Processing page.

TFmPproc::TFmPproc(QWidget* Parent, TResLoaderQt* Loader) : TFmProws(Parent, Loader) {
    // The errors memo sits on top, at most 64 px high and wrapped to the width. The rows sit in a
    // panel whose stretch keeps them at the panel's top.
    setObjectName("FmPproc");
    FLbErrors = Caption(this, "LbErrors", 15510);
    FMoErrors = ReadOnlyMemo(this, "MoErrors", false);
    FMoErrors->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FMoErrors->setMaximumHeight(64);
    FPnProc = new QWidget(this);
    FPnProc->setObjectName("PnProc");
    FForm = RowsLayout();
    for (const TRowSpec& R : ProcessingRows)
        AddRow(FForm, R.Label, R.Caption, R.Value);
    FLbExtract = Caption(this, "LbExtract", 15509);
    FMoExtract = ReadOnlyMemo(this, "MoExtract", false);
    FForm->addRow(FLbExtract, FMoExtract);
    auto* Proc = new QVBoxLayout(FPnProc);
    Proc->setContentsMargins(0, 0, 0, 0);
    Proc->addLayout(FForm);
    Proc->addStretch(1);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(2, 2, 2, 2);
    Layout->setSpacing(2);
    Layout->addWidget(FLbErrors);
    Layout->addWidget(FMoErrors);
    Layout->addSpacing(6);
    Layout->addWidget(FPnProc, 1);
    if (Loader)
        Loader->LoadFormTexts(this);
}

void TFmPproc::Fill(const TJdescProp& Prop) {
    // A failure, or the warnings of a job that went on without something.
    const bool Shown = !Prop.ErrorDescription.empty();
    FMoErrors->setPlainText(Shown ? KvQtHostText(Prop.ErrorDescription).replace("\r\n", "\n") : QString());
    FLbErrors->setVisible(Shown);
    FMoErrors->setVisible(Shown);

    // The rejected mark is shown only for a job that was not burst.
    ShowRow("RoMkUp", true, Prop.RejectMark && !Prop.WasBurst ? "*REJECTED* " + Prop.Markup : Prop.Markup);
    const std::string& Template = Prop.ExcelTemplate;
    // A template starting with '*' is missing and is shown as "*MISSING*name". The row appears for
    // a missing template or when CreateExl is set.
    const bool Missing = !Template.empty() && Template[0] == '*';
    ShowRow("RoExcel", !Template.empty() && (Missing || Prop.CreateExl),
            Missing ? "*MISSING" + Template : Template);
    ShowRow("RoAdBk", !Prop.AddrBook.empty() && Prop.AddrBook != DestNoBook, Prop.AddrBook);
    const std::string DefaultCode(KvTrim(Prop.DefaultCode));
    ShowRow("RoCode", !Prop.Code.empty(), Prop.Code);
    ShowRow("RoCdeDft", !DefaultCode.empty(), DefaultCode);
    ShowRow("RoBurst", !Prop.Brst.empty(), Prop.Brst);

    // A clone has Duplicate above 0; a part has Sequence 0 or more. Only a clone that is not a
    // part shows its clone number: Duplicate 2 with Sequence -1 gives "Clone-sequence: 2".
    // Otherwise the page range shows.
    const bool Clone = Prop.Duplicate > 0;
    const bool Part = Prop.Sequence >= 0;
    if (Clone || Part) {
        const std::string Range = Clone && !Part
                                      ? "Clone-sequence: " + std::to_string(Prop.Duplicate)
                                      : std::to_string(Prop.BegPage) + " - " + std::to_string(Prop.EndPage);
        ShowRow("RoRange", true, Range);
        ShowRow("RoFromJob", true, Prop.FromJob);
    } else {
        ShowRow("RoRange", false);
        ShowRow("RoFromJob", false);
    }
    // Applied after the rows above, so a burst job always ends with the code and burst rows hidden
    // and the range shown as "*". The source-job row keeps what was set above.
    if (Prop.WasBurst) {
        ShowRow("RoCode", false);
        ShowRow("RoRange", true, "*");
        ShowRow("RoBurst", false);
    }
    // The print book and lookup code show together, only when there is a lookup code.
    const bool Lookup = !Prop.PrintLookup.empty();
    ShowRow("RoPrBk", Lookup, Prop.PrintBook);
    ShowRow("RoPrCde", Lookup, Prop.PrintLookup);

    FMoExtract->clear();
    QStringList Extracted;
    // Slot N - 1 is shown as &N=value. Empty slots are skipped, and the extract row is hidden when
    // no slot has a value.
    for (int N = 1; N <= ExtractLines; ++N) {
        const std::string Value = Prop.ExtractValue(N - 1);
        if (!Value.empty())
            Extracted << KvQt("&" + std::to_string(N) + "=" + Value);
    }
    FMoExtract->setPlainText(Extracted.join('\n'));
    FForm->setRowVisible(FMoExtract, !Extracted.isEmpty());
}

// ---- Script page.

TFmPlua::TFmPlua(QWidget* Parent, TResLoaderQt* Loader) : QWidget(Parent) {
    setObjectName("FmPlua");
    // The two memos split the height equally, each under its caption.
    FMoLmess = ReadOnlyMemo(this, "MoLmess", true);
    FMoLprint = ReadOnlyMemo(this, "MoLprint", false);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(2, 2, 2, 2);
    Layout->setSpacing(2);
    Layout->addWidget(Caption(this, "LbLmess", 15601));
    Layout->addWidget(FMoLmess, 1);
    Layout->addWidget(Caption(this, "LbLprint", 15602));
    Layout->addWidget(FMoLprint, 1);
    if (Loader)
        Loader->LoadFormTexts(this);
}

void TFmPlua::Fill(const TJdescProp& Prop) {
    // Both memos are filled line by line by the host-text rule.
    SetMemo(FMoLmess, Prop.ScriptKeysText);
    SetMemo(FMoLprint, Prop.ScriptPrintText);
}

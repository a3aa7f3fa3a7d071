/*
 * The job list view's widgets, layout, status bar, filters and life span, with the free helpers
 * that turn boxes into folders, sort codes into keys and status into texts. The constructor builds
 * the controls, the grid's popup and the status panels, then loads their texts. RefreshList turns
 * the boxes into a folder list and has the grid fill from it, redrawing the status bar when the
 * fill is over. The user's and administrator's filters are owned here as TWCSelect objects; the
 * grid only gets raw pointers to them. Closing only hides the view, and Release deletes it later,
 * and only when FBusy is zero.
 */
#include "components/LogForm.h"
#include "components/LogForm_p.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/FmFilter.h"
#include "components/FormPmain.h"
#include "components/KvQtText.h"
#include "components/MessageBoxes.h"
#include "components/PnlSpoo.h"
#include "components/ResLoaderQt.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "components/filter/WCSelect.h"
#include "engine/EngineTypes.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescUnit.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "settings/TextLines.h"

namespace {

constexpr const char* FilterCaption = " Filter options for Korvel";
constexpr int ColumnTitleBase = 14100;
// Minimum widths of the five status panels, in the order LogStatusTexts fills them.
constexpr int StatusPanelWidths[5] = {120, 100, 140, 60, 50};

// Captions of the controls: numbers of resource texts.
constexpr int CaptionStatus = 14200;
constexpr int CaptionCompleted = 14201;
constexpr int CaptionHeld = 14202;
constexpr int CaptionActive = 14203;
constexpr int CaptionOnly = 14204;
constexpr int CaptionRefresh = 14205;

// The caption starts as the resource text's number; Localise replaces it only when a loaded loader
// is there.
QCheckBox* Box(QWidget* Parent, const char* Name, int Caption) {
    auto* B = new QCheckBox(QString::number(Caption), Parent);
    B->setObjectName(Name);
    return B;
}

QPushButton* Button(QWidget* Parent, const char* Name, int Caption) {
    auto* B = new QPushButton(QString::number(Caption), Parent);
    B->setObjectName(Name);
    return B;
}

} // namespace

// The filter editor offers these fields in this order, since EditUserFilter adds them one by one
// from this table.
const TLogFilterField LogFilterFields[9] = {
    {"age", FilterTypeAge, "age of job in days"},
    {"dest", FilterTypeText, "email destination"},
    {"file", FilterTypeText, "spooled-file name"},
    {"formtype", FilterTypeText, "spooled-file form-type"},
    {"job", FilterTypeText, "spooled-file job"},
    {"queue", FilterTypeText, "remote print-queue name"},
    {"pages", FilterTypeNumber, "number of pages"},
    {"user", FilterTypeText, "spooled-file user"},
    {"userdata", FilterTypeText, "spooled-file user-data"},
};

// Checks is in and out: with no box checked, Completed is set so the caller can show it checked.
// Only returns the final queue alone and ignores the other boxes. Example: Held and Active give
// four lines: hold, lpd, mail, work.
std::string LogFolderList(TListChecks& Checks) {
    if (!Checks[LogBoxCompleted] && !Checks[LogBoxHeld] && !Checks[LogBoxActive] && !Checks[LogBoxOnly])
        Checks[LogBoxCompleted] = true;
    const KvBaseFolder Recorded = KvBaseFolder::AsRecorded();
    if (Checks[LogBoxOnly])
        return Recorded.QueueFinal();
    std::vector<std::string> Folders;
    if (Checks[LogBoxCompleted])
        Folders.push_back(Recorded.QueueFinal());
    if (Checks[LogBoxHeld])
        Folders.push_back(Recorded.QueueHold());
    if (Checks[LogBoxActive])
        Folders.insert(Folders.end(), {Recorded.QueueLpd(), Recorded.QueueMail(), Recorded.QueueWork()});
    return KvJoinLines(Folders);
}

// Examples: 0 gives JOBREC_DATEN ascending, -3 gives key 2 ascending, 4 gives key 3 descending;
// LogSortCode(2, true) gives -3 back.
TLogSort LogSortOfCode(int Code) {
    if (Code == 0)
        return {JOBREC_DATEN, true};
    if (Code < 0)
        return {-Code - 1, true};
    return {Code - 1, false};
}

int LogSortCode(int Key, bool Ascending) { return Ascending ? -(Key + 1) : Key + 1; }

std::array<std::string, 5> LogStatusTexts(const TLogStatus& S) {
    std::array<std::string, 5> Texts;
    // In service mode a kept-out monitor shows only that text, whatever the service's state;
    // outside service mode only Started or Stopped is shown.
    if (S.ServiceMode && S.KeptOut)
        Texts[0] = TextMonitorKeptOut;
    else if (S.ServiceMode)
        Texts[0] = S.Running        ? "Service is started"
                   : S.Disconnected ? "Service is stopping"
                                    : "Service is stopped";
    else
        Texts[0] = S.Running ? "Started" : "Stopped";
    Texts[1] = S.Mailing ? "E-mailing started" : "E-mailing stopped";
    // Example: a filtered list of 12 of 40 jobs shows "Filtered: 12  from: 40".
    Texts[2] = (S.Filtered ? "Filtered: " : "Display: ") + std::to_string(S.Shown) +
               "  from: " + std::to_string(S.Total);
    // A list of the records rebuilt so far says so, and how far the rebuild is.
    if (S.Rebuild && !S.Rebuild->Through())
        Texts[2] += S.Rebuild->Total < 0 ? "  (partial: jobs being counted)"
                                         : fmt::format("  (partial: {}% of {} jobs read)",
                                                       S.Rebuild->Percent(), S.Rebuild->Total);
    Texts[3] = "Held: " + std::to_string(S.Held);
    Texts[4] = "Errors: " + std::to_string(S.Errors);
    return Texts;
}

TLogForm::TLogForm(QWidget* Parent, TStatusHelpClient* Status, TResLoaderQt* Loader, std::string ProgramDir)
    : QWidget(Parent), FStatus(Status), FLoader(Loader), FProgramDir(std::move(ProgramDir)) {
    setObjectName("LogForm");
    resize(592, 225);

    FBnStatus = Button(this, "BnStatus", CaptionStatus);
    FBnStatus->setAutoDefault(false);
    FPnCheck = new QWidget(this);
    FPnCheck->setObjectName("PnCheck");
    FCbComp = Box(FPnCheck, "CbComp", CaptionCompleted);
    FCbHeld = Box(FPnCheck, "CbHeld", CaptionHeld);
    FCbActv = Box(FPnCheck, "CbActv", CaptionActive);
    auto* Checks = new QHBoxLayout(FPnCheck);
    Checks->setContentsMargins(0, 0, 0, 0);
    Checks->setSpacing(12);
    Checks->addWidget(FCbComp);
    Checks->addWidget(FCbHeld);
    Checks->addWidget(FCbActv);
    FCbOnly = Box(this, "CbOnly", CaptionOnly);
    FBnRefresh = Button(this, "BnRefresh", CaptionRefresh);
    FBnRefresh->setDefault(true);
    connect(FBnStatus, &QPushButton::clicked, this, &TLogForm::BnStatusClick);
    connect(FBnRefresh, &QPushButton::clicked, this, &TLogForm::BnRefreshClick);
    connect(FCbOnly, &QCheckBox::toggled, this, &TLogForm::CbOnlyClick);

    auto* PnDivd = new QFrame(this);
    PnDivd->setObjectName("PnDivd");
    PnDivd->setFrameStyle(QFrame::HLine | QFrame::Raised);

    // The grid is created without a parent and handed to the panel built below, which holds it in
    // the layout.
    FGrid = new TSpoolGrid(nullptr, FProgramDir, true);
    FMuPop = new QMenu(this);
    FMuPop->setObjectName("MuPop");
    FGrid->FSetPopup(FMuPop);
    // Must run before Localise, which loads the texts of the popup items this creates.
    BuildJobPopup();
    FGrid->OnRowDblClick = [this](TSpoolGrid*) { GridDblClick(); };
    FGrid->OnRowPopup = [this](QMenu*) { ShowJobItems(); };
    FPanel = new TPnlSpoo(this, FGrid);

    FSbLog = new QStatusBar(this);
    FSbLog->setObjectName("SbLog");
    FSbLog->setSizeGripEnabled(false);
    for (size_t I = 0; I < FPanels.size(); ++I) {
        FPanels[I] = new QLabel(FSbLog);
        FPanels[I]->setObjectName(QString("SbPanel%1").arg(I));
        FPanels[I]->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        FPanels[I]->setMinimumWidth(StatusPanelWidths[I]);
        // Only the last panel gets a stretch factor, so it takes up the spare width of the bar.
        FSbLog->addWidget(FPanels[I], I + 1 == FPanels.size() ? 1 : 0);
    }

    auto* Top = new QHBoxLayout;
    Top->setContentsMargins(5, 2, 5, 2);
    Top->addWidget(FBnStatus);
    Top->addSpacing(24);
    Top->addWidget(FPnCheck);
    Top->addSpacing(24);
    Top->addWidget(FCbOnly);
    Top->addStretch(1);
    Top->addWidget(FBnRefresh);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addLayout(Top);
    Layout->addWidget(PnDivd);
    Layout->addWidget(FPanel, 1);
    Layout->addWidget(FSbLog);

    // Runs after every control and popup item exists, since it loads texts into all of them.
    Localise();
    FPropDialog = std::make_unique<TFmPmain>(nullptr, FLoader, FProgramDir);
    hide();
}

TLogForm::~TLogForm() { delete FFilterDialog; }

void TLogForm::Localise() {
    if (FLoader && FLoader->Loaded()) {
        for (QPushButton* B : {FBnStatus, FBnRefresh})
            FLoader->LoadButtonText(B);
        for (QCheckBox* B : {FCbComp, FCbHeld, FCbActv, FCbOnly})
            FLoader->LoadCheckBoxText(B);
        for (QAction* Item : FJobItems)
            FLoader->LoadMenuText(Item);
    }
    // The status column may have to show any status text in full.
    QStringList Statuses;
    QStringList Titles;
    for (int I = 0; I < StatusTableSize && FLoader && FLoader->Loaded(); ++I)
        Statuses << FLoader->Text(StatusTextTextBase + 3 * I);
    for (int I = 0; I < SpoolColumns; ++I)
        Titles << (FLoader ? FLoader->Text(ColumnTitleBase + I) : QString::number(ColumnTitleBase + I));
    SgHed()->FSetStatusSamples(Statuses);
    SgHed()->SetHeaders(Titles);
}

THedSpoo* TLogForm::SgHed() const { return FPanel->SgHed(); }

// Encodes the grid's current sort as a signed code; example: key 0 descending gives 1.
int TLogForm::LastSort() const { return LogSortCode(FGrid->Rows().SortKey(), FGrid->Rows().SortAscending()); }

void TLogForm::SetListOptions(bool Completed, bool Held, bool Active, bool Only, int Sort) {
    // Only is disabled first so that its toggled signal runs CbOnlyClick without a refresh;
    // clearing every box first makes setting Only to true always emit that signal, so the other
    // three boxes get disabled.
    FCbOnly->setEnabled(false);
    for (QCheckBox* B : {FCbComp, FCbHeld, FCbActv, FCbOnly})
        B->setChecked(false);
    FCbComp->setChecked(Completed);
    FCbHeld->setChecked(Held);
    FCbActv->setChecked(Active);
    FCbOnly->setChecked(Only);
    const TLogSort S = LogSortOfCode(Sort);
    FGrid->Rows().FSetSortKey(S.Key);
    FGrid->Rows().FSetSortAscending(S.Ascending);
    // Only is enabled again once the grid's fill is over.
    RefreshList([this] { FCbOnly->setEnabled(true); });
}

void TLogForm::RefreshList() { RefreshList({}); }

void TLogForm::RefreshList(std::function<void()> Filled) {
    // The callback holds Busy, so the view counts as busy for as long as the grid keeps that
    // callback.
    auto Busy = std::make_shared<const TBusy>(this);
    TListChecks Checks{FCbComp->isChecked(), FCbHeld->isChecked(), FCbActv->isChecked(),
                       FCbOnly->isChecked()};
    const std::string Folders = LogFolderList(Checks);
    // LogFolderList may have checked Completed; the box is set to match.
    FCbComp->setChecked(Checks[LogBoxCompleted]);
    // Kept so that showEvent can restore the boxes the list was last filled with.
    ListChecks = Checks;
    // The grid calls back only while it (and so this view) is there.
    FGrid->FillGrid(Folders, Checks[LogBoxOnly], FGrid->Rows().SortKey(),
                    [this, Busy, Filled = std::move(Filled)] {
                        ShowStatusBar();
                        if (Filled)
                            Filled();
                    });
}

void TLogForm::ShowStatusBar() {
    TLogStatus S;
    S.ServiceMode = FStatus->ServiceMode();
    S.Running = FStatus->IsServiceRunning();
    S.Disconnected = FStatus->Disconnected();
    S.KeptOut = FStatus->KeptOut();
    S.Rebuild = FStatus->Rebuild();
    S.Mailing = FStatus->IsMailActive();
    // The list counts as filtered when either the user's or the administrator's filter is set.
    S.Filtered = FGrid->Rows().UserFilter() || FGrid->Rows().AdminFilter();
    S.Shown = FGrid->Rows().ShownCount();
    S.Total = FGrid->Rows().TotalCount();
    S.Held = FGrid->Rows().HeldCount();
    S.Errors = FGrid->Rows().ErrorCount();
    const auto Texts = LogStatusTexts(S);
    for (size_t I = 0; I < Texts.size(); ++I)
        FPanels[I]->setText(KvQt(Texts[I]));
}

std::array<QString, 5> TLogForm::StatusTexts() const {
    std::array<QString, 5> Texts;
    for (size_t I = 0; I < Texts.size(); ++I)
        Texts[I] = FPanels[I]->text();
    return Texts;
}

void TLogForm::UpdateJobEntry(std::string_view Record) {
    // The status bar is redrawn only when UpdateGridEntry returns true.
    if (FGrid->UpdateGridEntry(Record))
        ShowStatusBar();
}

void TLogForm::CbOnlyClick() {
    const bool Only = FCbOnly->isChecked();
    for (QCheckBox* B : {FCbComp, FCbHeld, FCbActv})
        B->setEnabled(!Only && FAllowClick);
    // No refresh while Only is disabled, as during SetListOptions or after FSetAllowClick(false).
    if (FCbOnly->isEnabled())
        RefreshList();
}

void TLogForm::BnRefreshClick() {
    // Ignored while the grid is disabled, as after closeEvent or FSetAllowClick(false).
    if (FGrid->isEnabled())
        RefreshList();
}

void TLogForm::BnStatusClick() { emit SwitchView(SwitchToStatus); }

void TLogForm::FSetAllowClick(bool Value) {
    // Widgets change only when the value changes; the three folder boxes follow only while Only is
    // unchecked, since Only keeps them disabled otherwise.
    if (Value != FAllowClick) {
        FBnStatus->setEnabled(Value);
        FBnRefresh->setEnabled(Value);
        FCbOnly->setEnabled(Value);
        if (!FCbOnly->isChecked())
            for (QCheckBox* B : {FCbComp, FCbHeld, FCbActv})
                B->setEnabled(Value);
        FPanel->AdjustGrid();
        FPanel->setEnabled(Value);
        FGrid->setEnabled(Value);
    }
    FAllowClick = Value;
}

void TLogForm::Warn(const std::string& Text) { WarningBox(Text, {}); }
void TLogForm::Warn(const QString& Text) { WarningBoxQt(Text, {}); }

bool TLogForm::LoadFilter(std::unique_ptr<TWCSelect>& Select, const TStringList& Lines, bool Admin) {
    // The old filter is dropped and unhooked from the grid before compiling, so a failed compile
    // leaves no filter. The result says whether the filter changed: no filter before and a failed
    // compile give false; a filter before and a failed compile give true.
    const bool Had = Select != nullptr;
    Select.reset();
    if (Admin)
        FGrid->FSetWCFilterAdmn(nullptr);
    else
        FGrid->FSetWCFilterUser(nullptr);
    auto Filter = std::make_unique<TWCSelect>();
    if (!Filter->Compile(Lines)) {
        // A failed compile with an empty warning text shows nothing.
        if (!Filter->Warning().empty())
            Warn(Filter->Warning());
        return Had;
    }
    Select = std::move(Filter);
    // The grid gets only the raw pointer; Select keeps ownership.
    if (Admin)
        FGrid->FSetWCFilterAdmn(Select.get());
    else
        FGrid->FSetWCFilterUser(Select.get());
    return true;
}

bool TLogForm::LoadUserFilter(const std::string& FilterFile) {
    return LoadFilter(FUserSelect, ReadFilterFile(FilterFile), false);
}

bool TLogForm::LoadAdminFilter(const std::string& FilterFile) {
    return LoadFilter(FAdminSelect, ReadFilterFile(FilterFile), true);
}

bool TLogForm::EditUserFilter(bool ShowDialog, const std::string& FilterFile) {
    const TBusy Busy(this);
    // The user filter is always dropped first; without the dialog the call only clears it and
    // tells whether one was there.
    const bool Had = FUserSelect != nullptr;
    FUserSelect.reset();
    FGrid->FSetWCFilterUser(nullptr);
    if (!ShowDialog)
        return Had;

    FFilterDialog = new TFmFilter(this);
    FFilterDialog->setWindowTitle(FilterCaption);
    for (const TLogFilterField& F : LogFilterFields)
        FFilterDialog->AddField(F.Name, F.Type, F.Description);
    TStringList Lines = ReadFilterFile(FilterFile);
    FFilterDialog->LoadFilter(Lines);
    // Modal; a Release during exec rejects the dialog, so exec returns.
    const bool Ok = FFilterDialog->exec() == QDialog::Accepted;
    if (Ok) {
        FFilterDialog->SaveFilter(Lines);
        try {
            WriteFilterFile(FilterFile, Lines);
        } catch (const KvError& E) {
            // A failed save is only warned about; the edited lines are still compiled below.
            Warn("The filter could not be saved to " + FilterFile + ": " + E.what());
        }
    }
    // Reset to null so that BringDialogToFront and Release no longer reach the freed dialog.
    delete FFilterDialog;
    FFilterDialog = nullptr;
    // A cancelled edit, or a view released during the dialog, installs no new filter.
    if (!Ok || FReleased)
        return Had;
    return LoadFilter(FUserSelect, Lines, false) || Had;
}

bool TLogForm::BringDialogToFront() {
    // The properties dialog is raised before the filter dialog; the result says whether either one
    // was raised.
    if (FPropDialog && FPropDialog->isVisible()) {
        FPropDialog->raise();
        FPropDialog->activateWindow();
        return true;
    }
    if (FFilterDialog && FFilterDialog->isVisible()) {
        FFilterDialog->raise();
        FFilterDialog->activateWindow();
        return true;
    }
    return false;
}

void TLogForm::Release() {
    hide();
    // FReleased makes EditUserFilter skip loading its filter after the dialog returns.
    FReleased = true;
    // Rejecting the open dialogs makes their exec calls return.
    if (FFilterDialog)
        FFilterDialog->reject();
    if (FPropDialog && FPropDialog->isVisible())
        FPropDialog->reject();
    // While FBusy is nonzero the view is not deleted here.
    if (FBusy == 0)
        deleteLater();
}

void TLogForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The boxes as they were; no list is read for that.
    const std::array<QCheckBox*, 4> Boxes = {FCbComp, FCbHeld, FCbActv, FCbOnly};
    for (size_t I = 0; I < Boxes.size(); ++I) {
        const QSignalBlocker Quiet(Boxes[I]);
        Boxes[I]->setChecked(ListChecks[I]);
    }
    for (QCheckBox* B : {FCbComp, FCbHeld, FCbActv})
        B->setEnabled(!ListChecks[LogBoxOnly] && FAllowClick);
}

void TLogForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // The header sections and the status texts are fitted to the new size.
    SgHed()->AdjustSections();
    ShowStatusBar();
}

void TLogForm::closeEvent(QCloseEvent* Event) {
    // Hiding and disabling the grid makes Refresh do nothing while the view is hidden.
    FGrid->hide();
    FGrid->setEnabled(false);
    // The box states are saved for showEvent to restore.
    ListChecks = {FCbComp->isChecked(), FCbHeld->isChecked(), FCbActv->isChecked(), FCbOnly->isChecked()};
    // The close is refused and the view only hidden, so the host can show it again; Release is
    // what deletes it.
    Event->ignore();
    hide();
}

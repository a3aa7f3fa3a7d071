// The job list view's job popup and the job actions it runs.
#include "components/LogForm.h"
#include "components/LogForm_p.h"

#include <algorithm>

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPointer>

#include "components/FormPmain.h"
#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/ResLoaderQt.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"

namespace {

bool IsFailedState(std::string_view State) { return !State.empty() && State[0] == '0'; }

// A warning about an action on one of several jobs names the job as the
// list shows it: its spooled file's name, and its job name, which no column
// shows but the messages of the actions use. The name is the host's text,
// shown by the list's own rule, in whatever script it is written.
QString NamingJob(const TSpoolSelection& Job, const std::string& Text) {
    const QString File = KvQtHostText(KvTrim(Job.File));
    const QString Key = KvQt(Job.Key);
    if (File.isEmpty())
        return Key.isEmpty() ? KvQt(Text) : Key + ": " + KvQt(Text);
    return Key.isEmpty() ? File + ": " + KvQt(Text) : File + " (" + Key + "): " + KvQt(Text);
}

// clang-format off
constexpr std::array<TJobMenuItem, JobItemCount> JobMenuTable{{
    // Command         Kind                  Caption Popup     Main menu   Sep.   Failed CanSend Running
    {JobCmdOpen,       TJobItemKind::Open,   15060, "MpOpen", "MiSfOpen", false, true,  false, false},
    {JobCmdSend,       TJobItemKind::Action, 15061, "MpSend", "MiSfSend", true,  false, true,  false},
    {JobCmdResume,     TJobItemKind::Action, 15062, "MpResm", "MiSfResm", false, false, false, false},
    {JobCmdHold,       TJobItemKind::Action, 15063, "MpHold", "MiSfHold", false, false, false, false},
    {JobCmdCancel,     TJobItemKind::Action, 15064, "MpCanc", "MiSfCanc", false, false, false, false},
    {JobCmdDelete,     TJobItemKind::Action, 15065, "MpDelt", "MiSfDelt", false, false, false, false},
    {JobCmdReprint,    TJobItemKind::Action, 15066, "MpRepr", "MiSfRepr", false, false, false, true},
    {JobCmdFiles,      TJobItemKind::Page,   15067, "MpFile", "MiSfFile", true,  false, false, false},
    {JobCmdMessage,    TJobItemKind::Page,   15068, "MpMess", "MiSfMess", false, true,  false, false},
    {JobCmdAttributes, TJobItemKind::Page,   15069, "MpAttr", "MiSfAttr", false, true,  false, false},
    {JobCmdHistory,    TJobItemKind::Page,   15070, "MpHist", "MiSfHist", false, false, false, false},
}};
// clang-format on

constexpr bool InCommandOrder() {
    for (size_t C = 0; C < JobMenuTable.size(); ++C)
        if (JobMenuTable[C].Command != static_cast<int>(C))
            return false;
    return true;
}
static_assert(InCommandOrder(), "the job menu table is indexed by command");

} // namespace

const std::array<TJobMenuItem, JobItemCount> JobMenuItems = JobMenuTable;

std::array<bool, JobItemCount> JobItemsVisible(int SelCount, const std::vector<TJobSelection>& Jobs,
                                               bool LastHasPdf, bool ServiceMode, bool Running) {
    std::array<bool, JobItemCount> Shown{};
    if (SelCount <= 0)
        return Shown;
    const bool LastFailed = !Jobs.empty() && IsFailedState(Jobs.back().State);
    for (const TJobMenuItem& Item : JobMenuItems) {
        const int Command = Item.Command;
        // An item stays only when every selected job allows it.
        bool Offered = std::all_of(Jobs.begin(), Jobs.end(), [&](const TJobSelection& Job) {
            return IsJobActionAllowed(Job.State, Command) && (Job.CanSend || !Item.NeedsCanSend);
        });
        if (LastFailed && Item.HiddenWhenFailed && !(Item.Kind == TJobItemKind::Open && LastHasPdf))
            Offered = false;
        if (SelCount > 1 && Item.Kind != TJobItemKind::Action)
            Offered = false;
        // The interactive program cannot reprint without its engine; the
        // monitor acts on no job while the service is stopped.
        if (!Running && (Item.NeedsRunning || (ServiceMode && Item.Kind == TJobItemKind::Action)))
            Offered = false;
        Shown[static_cast<size_t>(Command)] = Offered;
    }
    return Shown;
}

void TLogForm::BuildJobPopup() {
    size_t Separator = 0;
    for (const TJobMenuItem& Job : JobMenuItems) {
        if (Job.SeparatorBefore && Separator < FSeparators.size())
            FSeparators[Separator++] = FMuPop->addSeparator();
        QAction* Item = FMuPop->addAction(QString::number(Job.Caption));
        Item->setObjectName(Job.PopupName);
        Item->setData(Job.Command);
        FJobItems[static_cast<size_t>(Job.Command)] = Item;
        if (Job.Kind == TJobItemKind::Open) {
            QFont Bold = Item->font();
            Bold.setBold(true);
            Item->setFont(Bold);
        }
        connect(Item, &QAction::triggered, this, [this, Item] { RunJobItem(Item->data().toInt()); });
    }
    FSeparators[0]->setObjectName("N2");
    FSeparators[1]->setObjectName("N1");
}

TEngineContext& TLogForm::JobContext() {
    if (FJobContext)
        return *FJobContext;
    FOwnContext = std::make_unique<TEngineContext>(FProgramDir);
    FOwnContext->FSetCurrentIniDesc(ReadInstalledSettings(FOwnContext->Base()));
    if (FLoader)
        JdescInitTables(*FOwnContext, *FLoader);
    else
        JdescInitTables(*FOwnContext);
    FJobContext = FOwnContext.get();
    return *FJobContext;
}

void TLogForm::ShowJobItems() {
    for (QAction* Item : FMuPop->actions())
        Item->setVisible(true);
    FSelCount = FGrid->BeginSelect();
    std::vector<TJobSelection> Jobs;
    std::string LastConPath;
    for (int J = 0; J < FSelCount; ++J) {
        if (!FGrid->GetSelected(J))
            continue;
        Jobs.push_back({FGrid->SelState, FGrid->SelCanSend});
        LastConPath = FGrid->SelConPath;
    }
    const bool LastHasPdf = !LastConPath.empty() && !KvHasParentLevel(LastConPath) &&
                            KvFileExists(FProgramDir + TJobFiles(LastConPath).Pdf());
    const auto Shown =
        JobItemsVisible(FSelCount, Jobs, LastHasPdf, FStatus->ServiceMode(), FStatus->IsServiceRunning());
    for (size_t C = 0; C < Shown.size(); ++C)
        FJobItems[C]->setVisible(Shown[C]);
    for (QAction* Separator : FSeparators)
        Separator->setVisible(FSelCount > 0);
}

void TLogForm::UpdateJobMenu() {
    // The menu of the main window acts on the top row when none is selected.
    if (!FGrid->Empty() && FGrid->BeginSelect() == 0)
        FGrid->selectRow(std::max(0, FGrid->rowAt(0)));
    ShowJobItems();
}

void TLogForm::MirrorJobMenu(const std::array<QAction*, JobItemCount>& Items) {
    UpdateJobMenu();
    // Send and resume share a place: resume where it is offered, else send.
    const bool Resumable = JobItem(JobCmdResume)->isVisible();
    Items[JobCmdResume]->setVisible(Resumable);
    Items[JobCmdSend]->setVisible(!Resumable);
    // Enabled last: hiding an action disables it.
    for (int Command = 0; Command < JobItemCount; ++Command)
        Items[static_cast<size_t>(Command)]->setEnabled(JobItem(Command)->isVisible());
}

void TLogForm::RunJobItem(int Command) {
    if (Command < 0 || Command >= JobItemCount)
        return;
    if (JobMenuItems[static_cast<size_t>(Command)].Kind == TJobItemKind::Open)
        MpOpenClick();
    else
        RunJobCommand(Command);
}

void TLogForm::GridDblClick() {
    if (FGrid->BeginSelect() <= 0)
        return;
    FSelCount = 1;
    RunJobCommand(JobCmdAttributes);
}

TJobActionHost TLogForm::JobActionHost() {
    TJobActionHost Host;
    Host.AllowAction = [this](const TJdescProp&) {
        return !FStatus->ServiceMode() || FStatus->IsServiceRunning();
    };
    Host.AllowReprint = [this](const TJdescProp&) { return FStatus->IsServiceRunning(); };
    // A host without answers for later answers at once.
    Host.NewJobNameLater = [this](const TJdescProp&, TJobActionHost::TNameAnswer Answer) {
        if (OnGetJobRequestLater) {
            OnGetJobRequestLater(this, std::move(Answer));
            return;
        }
        std::string Job;
        bool Result = true;
        if (OnGetJobRequest)
            OnGetJobRequest(this, Job, Result);
        Answer(Result ? std::optional<std::string>(Job) : std::nullopt);
    };
    Host.CommandDoneLater = [this](const TJdescProp& Job, const std::string& Record,
                                   TJobActionHost::TDoneAnswer Answer) {
        if (OnCommandCmpLater) {
            OnCommandCmpLater(this, Job.JobName, Record, Job.Command, std::move(Answer));
            return;
        }
        bool Result = true;
        if (OnCommandCmp)
            OnCommandCmp(this, Job.JobName, Record, Job.Command, Result);
        Answer(Result);
    };
    return Host;
}

// One job action on the selected jobs, one job after the other. It keeps
// the view while it runs; the job acted on stays described (and locked)
// until its outcome came.
struct TLogForm::TJobRun {
    TJobRun(TLogForm* Form, int Command) : Command(Command) { Busy.emplace(Form); }
    // Let go when the run is over, whoever still holds the run.
    std::optional<TBusy> Busy;
    const int Command;
    bool WithDialog = false;
    // The jobs it acts on, as the list showed them when it began.
    std::vector<TSpoolSelection> Jobs;
    size_t Next = 0;
    std::unique_ptr<TJdescProp> Job;
    // Execute has not returned yet.
    bool Executing = false;
    // The outcome of the job came.
    bool Finished = false;
};

void TLogForm::RunJobCommand(int Command) {
    auto Run = std::make_shared<TJobRun>(this, Command);
    if (FGrid->OnBeginFill)
        FGrid->OnBeginFill(FGrid);
    // The jobs are taken before the first action: an action that changes a
    // row may move or drop it, and the rest of the selection with it.
    for (int I = 0; I < FSelCount; ++I)
        if (FGrid->GetSelected(I))
            Run->Jobs.push_back(
                {FGrid->SelKey, FGrid->SelFile, FGrid->SelConPath, FGrid->SelState, FGrid->SelCanSend});
    Run->WithDialog = FSelCount < 2;
    RunJobs(Run);
}

void TLogForm::RunJobs(const std::shared_ptr<TJobRun>& Run) {
    while (Run->Next < Run->Jobs.size() && !FReleased) {
        const TSpoolSelection& Shown = Run->Jobs[Run->Next++];
        auto Prop =
            TJdescProp::Describe(JobContext(), FProgramDir + Shown.ConPath, Run->Command, JobActionHost());
        if (!Prop) {
            if (Run->WithDialog)
                Warn(Prop.Error().Text());
            else
                Warn(NamingJob(Shown, Prop.Error().Text()));
            continue;
        }
        if (Run->WithDialog) {
            try {
                FPropDialog->ShowJob(&*Prop, DialogDateFormat, Run->Command);
                FPropDialog->exec();
            } catch (const std::exception& Error) {
                Warn(std::string(Error.what()));
            }
            continue;
        }
        Run->Job = Prop.Release();
        Run->Finished = false;
        Run->Executing = true;
        const QPointer<TLogForm> Self(this);
        Run->Job->Execute([Self, Run](bool Ok) {
            if (Self)
                Self->JobDone(Run, Ok);
        });
        Run->Executing = false;
        if (!Run->Finished)
            return;
        Run->Job.reset();
    }
    if (FGrid->OnEndFill)
        FGrid->OnEndFill(FGrid);
    Run->Busy.reset();
}

void TLogForm::JobDone(const std::shared_ptr<TJobRun>& Run, bool Ok) {
    Run->Finished = true;
    if (!Ok)
        Warn(NamingJob(Run->Jobs[Run->Next - 1], Run->Job->Message));
    // Answered at once: the loop goes on where it is. Answered later: the
    // next job follows from the event loop, once the answer's calls are over.
    if (Run->Executing)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, Run] {
            Run->Job.reset();
            RunJobs(Run);
        },
        Qt::QueuedConnection);
}

void TLogForm::MpOpenClick() {
    if (FGrid->BeginSelect() <= 0 || !FGrid->GetSelected(0) ||
        !IsJobActionAllowed(FGrid->SelState, JobCmdOpen))
        return;
    // The path comes from the job's record: only one below the base folder is opened.
    const std::string& ConPath = FGrid->SelConPath;
    if (ConPath.empty() || KvHasParentLevel(ConPath))
        return;
    const TJobFiles Files(ConPath);
    // A fax job's document is its picture.
    for (const std::string& Document : {Files.Pdf(), Files.Tiff()}) {
        const std::string Path = FProgramDir + Document;
        if (KvFileExists(Path)) {
            KvUi().OpenDocument(KvQtPath(Path));
            return;
        }
    }
}

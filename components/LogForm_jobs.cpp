// The job list view's job popup and the job actions it runs.
#include "components/LogForm.h"
#include "components/LogForm_p.h"

#include <QAction>
#include <QFont>
#include <QMenu>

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
#include "settings/IniDesc.h"
#include "settings/Installation.h"

namespace {

// The popup items' captions are resource texts 15060 + command.
constexpr int JobItemCaption = 15060;
constexpr const char* JobItemNames[JobItemCount] = {"MpOpen", "MpSend", "MpResm", "MpHold",
                                                    "MpCanc", "MpDelt", "MpRepr", "MpFile",
                                                    "MpMess", "MpAttr", "MpHist"};
// The commands the status of every selected job is checked against.
constexpr int LastCheckedCommand = JobCmdFiles;

bool IsFailedState(std::string_view State) { return !State.empty() && State[0] == '0'; }

} // namespace

std::array<bool, JobItemCount> JobItemsVisible(int SelCount, const std::vector<TJobSelection>& Jobs,
                                               bool LastHasPdf, bool ServiceMode, bool Running) {
    std::array<bool, JobItemCount> Shown{};
    if (SelCount <= 0)
        return Shown;
    Shown.fill(true);
    // An item stays only when every selected job allows it.
    for (const TJobSelection& Job : Jobs) {
        for (int Command = JobCmdOpen; Command <= LastCheckedCommand; ++Command)
            if (!IsJobActionAllowed(Job.State, Command))
                Shown[static_cast<size_t>(Command)] = false;
        if (!Job.CanSend)
            Shown[JobCmdSend] = false;
    }
    if (!Jobs.empty() && IsFailedState(Jobs.back().State)) {
        if (!LastHasPdf)
            Shown[JobCmdOpen] = false;
        Shown[JobCmdMessage] = false;
        Shown[JobCmdAttributes] = false;
    }
    if (SelCount > 1)
        for (const int Command : {JobCmdOpen, JobCmdFiles, JobCmdMessage, JobCmdAttributes, JobCmdHistory})
            Shown[static_cast<size_t>(Command)] = false;
    if (!Running) {
        // The interactive program cannot reprint without its engine; the
        // monitor acts on no job while the service is stopped.
        Shown[JobCmdReprint] = false;
        if (ServiceMode)
            for (int Command = JobCmdSend; Command <= JobCmdReprint; ++Command)
                Shown[static_cast<size_t>(Command)] = false;
    }
    return Shown;
}

void TLogForm::BuildJobPopup() {
    for (int Command = 0; Command < JobItemCount; ++Command) {
        if (Command == JobCmdSend || Command == JobCmdFiles)
            FSeparators[Command == JobCmdSend ? 0 : 1] = FMuPop->addSeparator();
        QAction* Item = FMuPop->addAction(QString::number(JobItemCaption + Command));
        Item->setObjectName(JobItemNames[Command]);
        Item->setData(Command);
        FJobItems[static_cast<size_t>(Command)] = Item;
        if (Command == JobCmdOpen) {
            connect(Item, &QAction::triggered, this, &TLogForm::MpOpenClick);
            QFont Bold = Item->font();
            Bold.setBold(true);
            Item->setFont(Bold);
        } else {
            connect(Item, &QAction::triggered, this, [this, Item] { MpPopClick(Item); });
        }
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

void TLogForm::ClickJobCommand(const QAction* Sender) {
    if (!Sender)
        return;
    for (QAction* Item : FMuPop->actions()) {
        if (!Item->isSeparator() && Item->text() == Sender->text()) {
            Item->trigger();
            return;
        }
    }
}

void TLogForm::MpPopClick(const QAction* Item) { RunJobCommand(Item->data().toInt()); }

void TLogForm::GridDblClick() {
    if (FGrid->BeginSelect() <= 0)
        return;
    FSelCount = 1;
    RunJobCommand(JobCmdAttributes);
}

void TLogForm::RunJobCommand(int Command) {
    const TBusy Busy(this);
    if (FGrid->OnBeginFill)
        FGrid->OnBeginFill(FGrid);
    // The jobs are taken before the first action: an action that changes a
    // row may move or drop it, and the rest of the selection with it.
    std::vector<std::string> ConPaths;
    for (int I = 0; I < FSelCount; ++I)
        if (FGrid->GetSelected(I))
            ConPaths.push_back(FGrid->SelConPath);
    const bool WithDialog = FSelCount < 2;
    for (const std::string& ConPath : ConPaths) {
        if (FReleased)
            break;
        TJdescProp Prop(JobContext(), FProgramDir + ConPath, Command);
        if (!Prop.Locked) {
            Warn(Prop.Message);
            continue;
        }
        Prop.OnAllowAction = [this](TJdescProp&, bool& Allow) {
            Allow = !FStatus->ServiceMode() || FStatus->IsServiceRunning();
        };
        Prop.OnAllowReprint = [this](TJdescProp&, bool& Allow) { Allow = FStatus->IsServiceRunning(); };
        Prop.OnGetJobRequest = [this](TJdescProp&, std::string& Job, bool& Result) {
            if (OnGetJobRequest)
                OnGetJobRequest(this, Job, Result);
        };
        Prop.OnCommandCmp = [this](TJdescProp&, const std::string& Job, const std::string& Record, int Cmd,
                                   bool& Result) {
            if (OnCommandCmp)
                OnCommandCmp(this, Job, Record, Cmd, Result);
        };
        if (WithDialog) {
            try {
                FPropDialog->ShowJob(&Prop, DialogDateFormat, Command);
                FPropDialog->exec();
            } catch (const std::exception&) {
            }
        } else if (!Prop.Execute()) {
            Warn(Prop.Message);
        }
    }
    if (FGrid->OnEndFill)
        FGrid->OnEndFill(FGrid);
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

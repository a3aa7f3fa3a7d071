// The monitor's job list: the view, its record source, its filters and the
// View menu.
#include "monitor/MenuForm.h"

#include <filesystem>

#include <QAction>
#include <QMenu>

#include "components/PnlSpoo.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "monitor/PipeClient.h"
#include "monitor/ServiceListPipe.h"
#include "service/PipeProtocol.h"

namespace {
constexpr const char* TextListIncomplete = "Service did not send complete list of records.";
} // namespace

void TSMenuForm::MiOpenClick() {
    if (FHostOnline)
        ShowLogView();
}

void TSMenuForm::ShowLogView() {
    if (!FHostOnline)
        return;
    FMiOpen->setEnabled(false);
    FMiStatus->setEnabled(false);
    CloseViews();
    CreateLogView();
    show();
    FLogView->show();
    FormResize();
    const auto& Boxes = FGeometry.Boxes;
    FLogView->SetListOptions(Boxes[LogBoxCompleted], Boxes[LogBoxHeld], Boxes[LogBoxActive], Boxes[LogBoxOnly],
                             FGeometry.Sort);
    if (!FLogView)
        return;
    FMiViewTop->menuAction()->setVisible(true);
    FMiOpen->setEnabled(false);
    FMiStatus->setEnabled(true);
    SaveFirstPicture(FLogView, FLogShot, "korvel-cntrl-joblist.png");
}

void TSMenuForm::CreateLogView() {
    hide();
    FreeWindowSize(*this, *FClient);

    FLogView = new TLogForm(FClient, FStatus.get(), FLoader.get(), FBase);
    FLogView->move(0, 0);
    FLogView->DialogDateFormat = FShortDateFormat;
    TSpoolGrid* Grid = FLogView->Grid();
    Grid->OnBeginFill = [this](TSpoolGrid*) { DisableCommands(); };
    Grid->OnEndFill = [this](TSpoolGrid*) { EnableCommands(); };
    Grid->OnGetPipe = [this](TSpoolGrid* Sender, TJobRecordPipe*& Pipe) { DoGetPipe(Sender, Pipe); };
    Grid->OnFilled = [this](TSpoolGrid* Sender, TJobRecordPipe*& Pipe) { DoFilled(Sender, Pipe); };
    connect(FLogView, &TLogForm::SwitchView, this, &TSMenuForm::WMSwitchView, Qt::QueuedConnection);

    FMiFiltOn->setChecked(FGeometry.FilterState);
    FMiFiltOff->setChecked(!FGeometry.FilterState);
    if (FGeometry.FilterState)
        FLogView->LoadUserFilter(UserFilterPath());
    std::error_code Ec;
    if (std::filesystem::exists(AdminFilterPath(), Ec))
        FLogView->LoadAdminFilter(AdminFilterPath());
    FGeometry.PlaceLogView(*this, *FLogView);
}

void TSMenuForm::DoGetPipe(TSpoolGrid*, TJobRecordPipe*& Pipe) {
    Pipe = nullptr;
    // Records may follow the acknowledgement at once: collect from before the request.
    FListPipe->Begin();
    // The whole list may have come while the command waited for its
    // acknowledgement: the list itself knows whether there was one.
    if (SendCommand(PIPE_CMD_LIST_JOBS) && FListPipe->Acknowledged()) {
        Pipe = FListPipe.get();
        return;
    }
    // The service cannot be asked: the job database file stands in.
    FListPipe->End();
}

void TSMenuForm::DoFilled(TSpoolGrid*, TJobRecordPipe*& Pipe) {
    if (!Pipe)
        return;
    switch (FListPipe->State()) {
    case TServiceListPipe::TState::TimedOut:
        // A socket failure, reported once.
        FListPipe->End();
        WMPipeError(PipeData, ERROR_SEM_TIMEOUT);
        return;
    case TServiceListPipe::TState::Complete:
        break;
    default:
        FListPipe->End();
        if (!FExiting)
            ShowWarning(TextListIncomplete);
        return;
    }
    // The service's last word on the list.
    if (FListPipe->AwaitingFinal()) {
        SetReply(0, {});
        WaitReply();
        if (FListPipe->AwaitingFinal())
            FListPipe->FinalReply(FReplyLetter, FReplyText);
    }
    const char Letter = FListPipe->FinalLetter();
    const std::string Text = FListPipe->FinalText();
    FListPipe->End();
    if (Letter == PIPE_CMD_LIST_JOBS && Text != PipeListComplete)
        ShowWarning(TextListIncomplete);
    else if (Letter != PIPE_CMD_LIST_JOBS)
        ShowReplyError(Letter);
}

void TSMenuForm::MiFiltOnClick() {
    if (!FLogView)
        return;
    const QPointer<TLogForm> View = FLogView;
    const bool Changed = View->EditUserFilter(true, UserFilterPath());
    if (!View || View != FLogView || FExiting)
        return;
    const bool On = View->UserSelect() != nullptr;
    FMiFiltOn->setChecked(On);
    FMiFiltOff->setChecked(!On);
    FGeometry.FilterState = On;
    if (Changed)
        View->BnRefreshClick();
}

void TSMenuForm::MiFiltOffClick() {
    FMiFiltOff->setChecked(true);
    FMiFiltOn->setChecked(false);
    FGeometry.FilterState = false;
    if (FLogView && FLogView->EditUserFilter(false, {}))
        FLogView->BnRefreshClick();
}

// The monitor's job list: the view, its record source, its filters and the
// View menu.
#include "monitor/MenuForm.h"

#include <QAction>
#include <QMenu>

#include "components/PnlSpoo.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "jobs/JdescProp.h"
#include "monitor/PipeClient.h"
#include "monitor/ServiceListPipe.h"
#include "platform/KvFile.h"
#include "service/PipeProtocol.h"

namespace {
constexpr const char* TextListIncomplete = "Service did not send complete list of records.";

} // namespace

void TSMenuForm::MiOpenClick() {
    if (FHostOnline)
        ShowLogView();
}

void TSMenuForm::ShowLogView() {
    if (FHostOnline && OpenLogView())
        FMiViewTop->menuAction()->setVisible(true);
}

void TSMenuForm::CreateLogView() {
    hide();
    FLogView = NewLogView(FStatus.get(), FLoader.get(), FBase.Root(), FShortDateFormat);
    TSpoolGrid* Grid = FLogView->Grid();
    Grid->OnGetPipe = [this](TSpoolGrid* Sender, TJobRecordPipe*& Pipe) { DoGetPipe(Sender, Pipe); };
    Grid->OnFilled = [this](TSpoolGrid* Sender, TJobRecordPipe*& Pipe) { DoFilled(Sender, Pipe); };
    FLogView->OnGetJobRequestLater = [this](TLogForm*,
                                            std::function<void(std::optional<std::string>)> Answer) {
        DoGetJobRequest(std::move(Answer));
    };
    FLogView->OnCommandCmpLater = [this](TLogForm*, const std::string& Job, const std::string& Record,
                                         int Command, std::function<void(bool)> Answer) {
        DoCommandCmp(Job, Record, Command, std::move(Answer));
    };

    FMiFiltOn->setChecked(FGeometry.FilterState);
    FMiFiltOff->setChecked(!FGeometry.FilterState);
    if (FGeometry.FilterState)
        FLogView->LoadUserFilter(UserFilterPath());
    if (KvFileExists(AdminFilterPath()))
        FLogView->LoadAdminFilter(AdminFilterPath());
}

void TSMenuForm::DoGetPipe(TSpoolGrid*, TJobRecordPipe*& Pipe) {
    // Records may follow the acknowledgement at once: collect from before the request.
    FListPipe->Begin(FReplyTimeoutMs);
    FRefillDue.setRemainingTime(FRebuildRefillMs);
    Pipe = FListPipe.get();
    // The service cannot be asked: the job database file stands in.
    SendCommand(PIPE_CMD_LIST_JOBS, [this](char, const std::string&) {
        if (!FListPipe->Acknowledged())
            FListPipe->Unanswered();
    });
}

void TSMenuForm::DoFilled(TSpoolGrid*, TJobRecordPipe*& Pipe) {
    if (!Pipe)
        return;
    switch (FListPipe->State()) {
    case TServiceListPipe::TState::TimedOut:
        // A socket failure, reported once.
        FListPipe->End();
        WMPipeError(PipeData, {TPipeFault::TimedOut, 0});
        return;
    case TServiceListPipe::TState::Complete: break;
    default:
        FListPipe->End();
        if (!FExiting)
            ShowWarning(TextListIncomplete);
        return;
    }
    // The service's last word on the list; none in time is a socket failure.
    const bool FinalTimedOut = FListPipe->FinalTimedOut();
    const char Letter = FListPipe->FinalLetter() != 0 ? FListPipe->FinalLetter() : ReplyPipeFailure;
    const std::string Text = FListPipe->FinalText();
    FListPipe->End();
    if (FinalTimedOut)
        WMPipeError(PipeData, {TPipeFault::TimedOut, 0});
    // A list of the records rebuilt so far is no failure: the status bar
    // says it is partial, and the list fills in as the rebuild goes.
    const std::optional<TPipeRebuild> Partial =
        Letter == PIPE_CMD_LIST_JOBS ? PipeListRebuild(Text) : std::nullopt;
    if (Partial) {
        FStatus->FSetRebuild(Partial);
        if (FLogView)
            FLogView->ShowStatusBar();
    } else if (Letter == PIPE_CMD_LIST_JOBS && Text != PipeListComplete)
        ShowWarning(TextListIncomplete);
    else if (Letter != PIPE_CMD_LIST_JOBS)
        ShowReplyError(Letter);
}

void TSMenuForm::RebuildReported(const std::string& Text) {
    const std::optional<TPipeRebuild> Rebuild = ParsePipeRebuild(Text);
    if (!Rebuild)
        return;
    const bool Partial = FStatus->Rebuild().has_value();
    FStatus->FSetRebuild(Rebuild->Through() ? std::nullopt : Rebuild);
    if (!FLogView)
        return;
    FLogView->ShowStatusBar();
    // A list shown partial is asked for again when the rebuild is through,
    // and meanwhile now and then, unless one is being filled.
    const bool Due = Rebuild->Through() ? Partial : FRefillDue.hasExpired();
    if (Due && !FListPipe->Active())
        FLogView->BnRefreshClick();
}

void TSMenuForm::DoGetJobRequest(std::function<void(std::optional<std::string>)> Answer) {
    SendCommand(PIPE_CMD_NEXT_JOB, [Answer = std::move(Answer)](char Letter, const std::string& Text) {
        if (Letter != PIPE_CMD_NEXT_JOB || Text.empty())
            Answer(std::nullopt);
        else
            Answer(Text);
    });
}

void TSMenuForm::DoCommandCmp(const std::string& Job, const std::string& Record, int Command,
                              std::function<void(bool)> Answer) {
    // The job's files have changed: the row shows it whether or not the
    // service takes the record.
    if (Command == JobCmdDelete) {
        SendCommand(PIPE_CMD_DELETE_JOB, Job, {},
                    [this, Job, Command, Answer = std::move(Answer)](char Letter, const std::string& Text) {
                        if (FLogView)
                            FLogView->Grid()->DeleteGridEntry(Job);
                        EndCommandCmp(Command);
                        Answer(Letter == PIPE_CMD_DELETE_JOB && Text != PipeCommandFailed);
                    });
    } else if (Command >= JobCmdSend && Command <= JobCmdCancel) {
        SendCommand(
            PIPE_CMD_UPDATE_JOB, Job, Record,
            [this, Record, Command, Answer = std::move(Answer)](char Letter, const std::string& Text) {
                if (FLogView)
                    FLogView->Grid()->UpdateGridEntry(Record);
                EndCommandCmp(Command);
                Answer(Letter == PIPE_CMD_UPDATE_JOB && Text != PipeCommandFailed);
            });
    } else {
        EndCommandCmp(Command);
        Answer(true);
    }
}

void TSMenuForm::EndCommandCmp(int Command) {
    // The service wakes its steps for the job; the answer is not waited for.
    const bool Wake = Command == JobCmdSend || Command == JobCmdResume || Command == JobCmdReprint;
    if (Wake && FStatus->IsServiceRunning())
        FPipeControl->Send(PIPE_CMD_SEND_JOBS);
    if (FLogView)
        FLogView->ShowStatusBar();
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

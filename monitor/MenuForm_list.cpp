// The monitor's job list: the view, its record source, its filters and the
// View menu.
#include "monitor/MenuForm.h"

#include <QAction>
#include <QEventLoop>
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

struct TAnswer {
    bool Sent = false;
    char Letter = 0;
    std::string Text;
};

// Sends a command and turns the event loop until its reply came.
TAnswer AwaitReply(TSMenuForm& Form, char Command, std::string Arg = {}, std::string Payload = {}) {
    TAnswer Answer;
    QEventLoop Wait;
    Answer.Sent = Form.SendCommand(Command, std::move(Arg), std::move(Payload),
                                   [&Answer, &Wait](char Letter, const std::string& Text) {
                                       Answer.Letter = Letter;
                                       Answer.Text = Text;
                                       Wait.quit();
                                   });
    if (Answer.Letter == 0)
        Wait.exec();
    return Answer;
}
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
    FLogView->OnGetJobRequest = [this](TLogForm*, std::string& Job, bool& Result) {
        DoGetJobRequest(Job, Result);
    };
    FLogView->OnCommandCmp = [this](TLogForm*, const std::string& Job, const std::string& Record, int Command,
                                    bool& Result) { DoCommandCmp(Job, Record, Command, Result); };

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
    if (Letter == PIPE_CMD_LIST_JOBS && Text != PipeListComplete)
        ShowWarning(TextListIncomplete);
    else if (Letter != PIPE_CMD_LIST_JOBS)
        ShowReplyError(Letter);
}

void TSMenuForm::DoGetJobRequest(std::string& Job, bool& Result) {
    Result = false;
    const TAnswer Answer = AwaitReply(*this, PIPE_CMD_NEXT_JOB);
    if (!Answer.Sent || Answer.Letter != PIPE_CMD_NEXT_JOB)
        return;
    Job = Answer.Text;
    Result = !Job.empty();
}

void TSMenuForm::DoCommandCmp(const std::string& Job, const std::string& Record, int Command, bool& Result) {
    // The job's files have changed: the row shows it whether or not the
    // service takes the record.
    if (Command == JobCmdDelete) {
        const TAnswer Answer = AwaitReply(*this, PIPE_CMD_DELETE_JOB, Job);
        Result = Answer.Sent && Answer.Letter == PIPE_CMD_DELETE_JOB && Answer.Text != PipeCommandFailed;
        if (FLogView)
            FLogView->Grid()->DeleteGridEntry(Job);
    } else if (Command >= JobCmdSend && Command <= JobCmdCancel) {
        const TAnswer Answer = AwaitReply(*this, PIPE_CMD_UPDATE_JOB, Job, Record);
        Result = Answer.Sent && Answer.Letter == PIPE_CMD_UPDATE_JOB && Answer.Text != PipeCommandFailed;
        if (FLogView)
            FLogView->Grid()->UpdateGridEntry(Record);
    }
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

// The monitor's request layer: commands and their replies, the handlers of
// the data-socket messages, and what socket failures mean to the user.
#include "monitor/MenuForm.h"

#include <fmt/format.h>

#include "components/LogForm.h"
#include "components/SimpleTrayIcon.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "engine/SrvMsg.h"
#include "monitor/PipeClient.h"
#include "monitor/ServiceListPipe.h"
#include "service/PipeProtocol.h"

namespace {

constexpr char ReplyStopping = static_cast<char>(PIPE_MSG_STOPPING);

constexpr const char* TextStopping = "KorvelMailer service is stopping.";
constexpr const char* TextUnexpectedReply = "KorvelMailer service responded with unexpected value: ";
constexpr const char* TextReloadFailed =
    "KorvelMailer service could not put the new settings in force; its log says why.";
constexpr const char* TextDataPipeError = "KorvelMailer service data-pipe reported error: ";
constexpr const char* TextControlPipeError = "KorvelMailer service control-pipe reported error: ";

} // namespace

bool TSMenuForm::SendCommand(char Command, TReplyEvent OnReply) {
    return SendCommand(Command, {}, {}, std::move(OnReply));
}

bool TSMenuForm::SendCommand(char Command, std::string Arg, std::string Payload, TReplyEvent OnReply) {
    // A reply comes as a queued call: it cannot overtake the command's entry.
    const bool Sent = FPipeControl->SendArg(Command, Arg, Payload);
    // Once the program ends, no reply is waited for.
    if (!Sent || FExiting) {
        if (OnReply)
            OnReply(ReplyPipeFailure, {});
        return Sent;
    }
    FPending.push_back({Command, std::move(OnReply), QDeadlineTimer(FReplyTimeoutMs)});
    if (FPending.size() == 1)
        StartReplyLimit();
    return true;
}

void TSMenuForm::StartReplyLimit() {
    if (FPending.empty()) {
        FReplyLimit.stop();
        return;
    }
    FReplyLimit.start(static_cast<int>(FPending.front().Deadline.remainingTime()));
}

void TSMenuForm::CompleteOldest(char Letter, const std::string& Text) {
    if (FPending.empty())
        return;
    // Taken off first: the warning and the callback may send commands.
    TPendingCommand Done = std::move(FPending.front());
    FPending.pop_front();
    StartReplyLimit();
    if (Letter != Done.Command)
        ShowReplyError(Letter);
    if (Done.OnReply)
        Done.OnReply(Letter, Text);
}

void TSMenuForm::CompleteAll(char Letter) {
    std::deque<TPendingCommand> Done;
    Done.swap(FPending);
    FReplyLimit.stop();
    // One failure, one warning, however many commands it ended.
    if (!Done.empty())
        ShowReplyError(Letter);
    for (TPendingCommand& Command : Done)
        if (Command.OnReply)
            Command.OnReply(Letter, {});
}

void TSMenuForm::EndWait() {
    if (FExiting) {
        CompleteAll(ReplyPipeFailure);
        FListPipe->Break();
    }
}

void TSMenuForm::ShowReplyError(char Letter) {
    if (Letter == ReplyPipeFailure)
        return;
    if (Letter == ReplyStopping)
        ShowWarning(TextStopping);
    else
        ShowWarning(fmt::format("{}{}", TextUnexpectedReply, static_cast<unsigned char>(Letter)));
}

bool TSMenuForm::DoPipeAttach(const TPipeError& DataError) {
    bool Attached = false;
    if (!FPipeData->Terminated() && !DataError && FPipeControl->Send(PIPE_CMD_ATTACH)) {
        FHostOnline = true;
        FStatus->FSetDisconnected(false);
        // A rebuild still under way is told again after the attach's answer.
        FStatus->FSetRebuild(std::nullopt);
        ShowConnected();
        // A view shown before the first attach offers its buttons now.
        if (FStatusView)
            FStatusView->FSetAllowClick(true);
        Attached = true;
        if (FLogView)
            FLogView->ShowStatusBar();
    } else {
        // The data socket stands in for the attach command: its failure counts as the command's.
        if (DataError && !FPipeData->Terminated())
            WMPipeError(PipeControl, DataError);
        FStatus->FSetDisconnected(true);
        ShowDisconnected();
        Attached = false;
    }
    UpdateHint();
    // Without the service, a view asked for at start shows at once.
    if (!Attached)
        ShowStartView();
    return Attached;
}

void TSMenuForm::ShowStartView() {
    if (FStartView < 0 || FExiting)
        return;
    const int View = FStartView;
    FStartView = -1;
    QMetaObject::invokeMethod(
        this, [this, View] { WMSwitchView(View); }, Qt::QueuedConnection);
}

void TSMenuForm::DoPipeReply(const TPipeReply& Reply) {
    const char Letter = Reply.Letter;
    const std::string& Text = Reply.Text;
    if (Letter == PIPE_CMD_STATISTICS) {
        FStatus->ParseCounters(Text);
        if (FStatusView)
            FStatusView->ShowCounters();
    } else if (Letter == PIPE_CMD_RELOAD_SETTINGS) {
        if (IsPipeFailedReply(Text))
            ShowWarning(PipeFailureReason(Text).empty()
                            ? std::string(TextReloadFailed)
                            : std::string(TextReloadFailed) + "\n" + std::string(PipeFailureReason(Text)));
    } else if (Letter != PIPE_CMD_SEND_JOBS) {
        // The acknowledgement opens a job list, the next answer closes it;
        // any other reply answers the oldest waiting command.
        bool ListReply = false;
        if (Letter == PIPE_CMD_LIST_JOBS && Text.empty()) {
            FListPipe->Acknowledge();
        } else if (FListPipe->AwaitingFinal()) {
            FListPipe->FinalReply(Letter, Text);
            ListReply = true;
        }
        if (Letter == ReplyStopping)
            CompleteAll(Letter);
        else if (!ListReply)
            CompleteOldest(Letter, Text);
        if (Letter == PIPE_CMD_ATTACH && IsPipeFailedReply(Text)) {
            // The service serves as many monitors as it takes: this one is
            // kept out, says so, and is let in when it attaches again once
            // a place is free (its data connection ends, and it tries anew).
            FStatus->FSetKeptOut(true);
            FStatus->FSetDisconnected(true);
            ShowDisconnected();
            if (FLogView)
                FLogView->ShowStatusBar();
            ShowStartView();
        } else if (Letter == PIPE_CMD_ATTACH) {
            FStatus->FSetKeptOut(false);
            // The service's counters replace those of its last run at once.
            FStatus->ParseCounters(Text);
            if (FStatusView)
                FStatusView->ShowCounters();
            if (FLogView)
                FLogView->ShowStatusBar();
            // The service has answered: a view asked for at start can use it.
            ShowStartView();
        } else if (Letter == ReplyStopping) {
            FStatus->FSetDisconnected(true);
            FStatus->FSetRebuild(std::nullopt);
            ShowDisconnected();
            FListPipe->Break();
        }
    }
    UpdateHint();
}

void TSMenuForm::DoPipeNotify(const TPipeNotification& Notification) {
    if (FExiting)
        return;
    const int Type = Notification.Type;
    const int Value = Notification.Value;
    if (Type == NOTIFY_REBUILD) {
        RebuildReported(Notification.Text);
    } else if (Type == NOTIFY_STATISTICS && Value == NotifyStatisticsValue) {
        FStatus->ParseCounters(Notification.Text);
        if (FStatusView)
            FStatusView->ShowCounters();
    } else if (Type == NOTIFY_STATE || Type == EVENTTYPE_ERROR || Type == EVENTTYPE_INFORMATION) {
        FStatus->Update(Notification.Kind, Type, Notification.Category, Value);
        // A state report shows the stage; only a job message adds to its count.
        if (FStatusView)
            FStatusView->ShowCategoryState(Type != NOTIFY_STATE);
    }
    // A job message carries the job's record; a state report changes the status bar.
    if (FLogView) {
        const std::string& Text = Notification.Text;
        const bool JobRecord = (Type == EVENTTYPE_INFORMATION && Value != 0) ||
                               (Type == EVENTTYPE_ERROR && Notification.Kind == SRVMSG_JOB);
        if (JobRecord && Text.size() > 1)
            FLogView->UpdateJobEntry(Text);
        if (Type == NOTIFY_STATE)
            FLogView->ShowStatusBar();
    }
    FBalloonHold = false;
    UpdateHint();
}

void TSMenuForm::DoResetButton(QObject*, bool& Result) {
    FPipeControl->Send(PIPE_CMD_STATISTICS);
    Result = true;
}

void TSMenuForm::WMPipeError(int Pipe, const TPipeError& Error) {
    // A data connection lost in the middle of a list: the list says so itself.
    const bool InList = !FExiting && Pipe == PipeData && FListPipe->Listening();
    ReportPipeError(Pipe, Error, InList);
    // What waited for the service ends after the warning.
    if (InList)
        FListPipe->Break();
    CompleteAll(ReplyPipeFailure);
}

void TSMenuForm::ReportPipeError(int Pipe, const TPipeError& Error, bool InList) {
    if (FExiting)
        return;
    // The service is not there, or busy.
    using enum TPipeFault;
    if (Pipe == PipeControl && Error.Is({NotRunning, Refused, TimedOut, Busy}))
        return;
    if (!FStatus->IsServiceRunning() && Error.Is({NotRunning, Refused, Broken, NotConnected, Busy}))
        return;
    // The service's computer is lost: the monitor waits, offline, until it attaches again.
    if (Error.Is({PathLost, NameLost, Unreachable})) {
        if (!FHostOnline)
            return;
        FHostOnline = false;
        FStatus->ResetCounters();
        FTray->FSetStaticIndex(0);
        ShowDisconnected();
        CloseViews();
        hide();
        UpdateHint();
        return;
    }
    if (InList)
        return;
    ShowWarning(
        fmt::format("{}{}", Pipe == PipeData ? TextDataPipeError : TextControlPipeError, Error.Text()));
}

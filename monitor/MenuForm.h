#pragma once
// The monitor's main window: korvel-cntrl lives in the notification area and
// shows a view only when asked.
//
// The window owns every long-lived object of the program: the status object
// (service mode), the two socket objects, the resource texts, the settings,
// the notification-area icon and the single-instance lock. It is created
// hidden and shown only to host a view, the status view or the job list;
// it keeps one monitor per service host and user, remembers where the views
// were and how the job list was set up (FormSet.ini in the per-user folder),
// keeps the icon's hint and balloons up to date, starts korvel-opt and tells
// the service when the settings file changed.
//
// The job list reads the service's list of jobs ("R") over the data socket;
// when the service cannot be asked, it reads the job database file. A list
// gives up 30 seconds after its last record, as a socket failure with one
// warning; a list cut short keeps its rows and says so once. Job
// notifications update the list's rows. The user's filter (Filter.flu in
// the per-user folder) and the administrator's (Admin/<user>.flu below the
// base folder) choose what it shows.
//
// A command to the service completes in its reply callback; the program
// goes on meanwhile, so notifications, the icon and the windows are served.
// The service answers in order: a reply completes the oldest command still
// waiting. A command unanswered 30 seconds after it went out ends as a
// socket failure with one warning; a socket failure, the service's stop or
// the program's end complete every waiting command with a failure. The
// close box and Close only hide the window; Exit (or SIGTERM) ends the
// program. Where the desktop has no notification area the status view shows
// at start and closing it ends the program. GUI thread only.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QDeadlineTimer>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTimer>

#include "components/AboutBox.h"
#include "components/PinFileForm.h"
#include "components/ViewWindow.h"
#include "platform/KvBaseFolder.h"

class QAction;
class QMenu;
class KvSingleInstance;
class TIniDesc;
class TJobRecordPipe;
class TPipeControlSend;
class TServiceListPipe;
class TSpoolGrid;
class TResLoaderQt;
class TSimpleTrayIcon;
class TStatusForm;
class TStatusHelpClient;
class TThreadPipeData;
struct TPipeError;
struct TPipeNotification;
struct TPipeReply;

// The lock and local socket names of the monitor of a service host.
std::string ClientMutexName(std::string_view Host);

class TSMenuForm : public TViewWindow {
    Q_OBJECT
public:
    // Base: the base folder the service serves. ProgramFolder: where
    // korvel-opt and libServer.so lie (default: beside the running program).
    explicit TSMenuForm(std::string Base, std::string ProgramFolder = {}, QWidget* Parent = nullptr);
    ~TSMenuForm() override;

    // The last steps of start-up: false when another monitor of this user
    // watches the same service host (it was asked to show itself; this
    // program then ends).
    bool Start();
    // The view to show once the first attach was tried (SwitchToJobList or
    // SwitchToStatus; -1: none).
    void FSetStartView(int View) { FStartView = View; }
    // Ends the program whatever is open (stop signals): open dialogs are closed.
    void Shutdown();

    // Request layer. A reply: the service's letter and text; ReplyPipeFailure
    // ('9') when the command could not be sent, the connection failed or
    // the time limit passed, the stopping letter when the service stopped.
    using TReplyEvent = std::function<void(char Letter, const std::string& Text)>;
    static constexpr char ReplyPipeFailure = '9';
    // Sends a command; OnReply (if any) gets its reply once, at once when
    // the command could not be sent (then false) or the program is ending.
    // A reply other than the command's own letter is shown first
    // (ShowReplyError).
    bool SendCommand(char Command, TReplyEvent OnReply = {});
    bool SendCommand(char Command, std::string Arg, std::string Payload, TReplyEvent OnReply);
    // Commands sent and not yet answered.
    size_t PendingCount() const { return FPending.size(); }
    void ShowReplyError(char Letter);
    // Attaches given the data connection's failure; true when attached.
    bool DoPipeAttach(const TPipeError& DataError);
    void DoPipeReply(const TPipeReply& Reply);
    void DoPipeNotify(const TPipeNotification& Notification);
    void DoResetButton(QObject* Sender, bool& Result);
    void DoGetPipe(TSpoolGrid* Sender, TJobRecordPipe*& Pipe);
    void DoFilled(TSpoolGrid* Sender, TJobRecordPipe*& Pipe);
    void WMPipeError(int Pipe, const TPipeError& Error);
    void WMSwitchView(int View) override;
    // The job list's job events, each answered when the service replied: a
    // reprint's new name from the service ("J"); a changed job's record
    // stored ("U") or dropped ("D"), the row updated, and the service woken
    // ("T") after a send, resume or reprint.
    void DoGetJobRequest(std::function<void(std::optional<std::string>)> Answer);
    void DoCommandCmp(const std::string& Job, const std::string& Record, int Command,
                      std::function<void(bool)> Answer);

    // Views, icon and state.
    void ShowStatusView();
    void ShowLogView();
    void ShowConnected();
    void ShowDisconnected();
    void ApplySettings(const TIniDesc& Settings);
    void ShowWarning(std::string_view Text);
    void ReadGeometry(const std::string& File);
    void WriteGeometry(const std::string& File);
    void DisableCommands() override;
    void EnableCommands() override;
    void UpdateHint();
    void DoTrayDblClick();

    // Menu entries.
    void MiOpenClick();
    void MiStatusClick();
    void MiFiltOnClick();
    void MiFiltOffClick();
    void MiConfigClick();
    void MiMarkupClick();
    void MiExitClick();
    void MiMailTopClick();
    void MiPauseClick();
    void MiContinueClick();
    void MiHelpClick();
    void MiWebSiteClick();
    void MiMailToClick();
    void MiAboutClick();
    void MpExitClick();
    void MuPopupPopup();

    TStatusHelpClient& Status() const { return *FStatus; }
    TServiceListPipe& ListPipe() const { return *FListPipe; }
    std::string UserFilterPath() const;
    std::string AdminFilterPath() const;
    bool FilterState() const { return FGeometry.FilterState; }
    TAboutBox* AboutBox() const { return FAboutBox; }
    TSimpleTrayIcon& Tray() const { return *FTray; }
    QMenu* PopupMenu() const { return FMuPopup; }
    bool HostOnline() const { return FHostOnline; }
    bool Exiting() const { return FExiting; }
    const std::string& HostName() const { return FHost; }
    const std::string& WindowCaption() const { return FCaption; }
    // Our program's and the engine library's versions, read when first asked
    // for (reading both files takes a good part of a start).
    const std::string& VersionLine();
    const std::string& ShortDateFormat() const { return FShortDateFormat; }
    std::string FormSetPath() const;
    // How long a command waits for its reply.
    void FSetReplyTimeoutMs(int Value) { FReplyTimeoutMs = Value; }

signals:
    // The program should end (Exit or a stop signal).
    void Finished();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void BuildMenus();
    void LoadTexts();
    void CreateStatusView() override;
    void CreateLogView() override;
    void LogViewClosing() override;
    void StartOptions(const char* Mode, bool TellService);
    // The oldest waiting command gets its reply.
    void CompleteOldest(char Letter, const std::string& Text);
    // Every waiting command gets Letter (one warning for all).
    void CompleteAll(char Letter);
    void StartReplyLimit();
    void EndCommandCmp(int Command);
    void ReportPipeError(int Pipe, const TPipeError& Error, bool InList);
    void ShowStartView();
    void EndWait();
    bool HasTray() const;

    KvBaseFolder FBase;
    // The folder this program runs from: the engine library and the programs beside it.
    KvBinFolder FPrograms;
    std::string FSettingsPath;
    std::string FHost;
    std::string FCaption;
    std::string FVersionLine;
    std::string FShortDateFormat;
    std::string FWebAddress;
    std::string FMailAddress;
    std::string FBalloonCaption;
    std::array<std::string, 5> FBalloonTexts; // 13200 to 13204

    std::unique_ptr<TStatusHelpClient> FStatus;
    std::unique_ptr<TResLoaderQt> FLoader;
    std::unique_ptr<TIniDesc> FIniDesc;
    std::unique_ptr<TPipeControlSend> FPipeControl;
    TThreadPipeData* FPipeData;
    TSimpleTrayIcon* FTray;
    QList<QIcon> FTrayImages;
    KvSingleInstance* FInstance = nullptr;
    QPointer<TAboutBox> FAboutBox;
    std::unique_ptr<TServiceListPipe> FListPipe;

    QMenu* FMiFileTop = nullptr;
    QMenu* FMiViewTop = nullptr;
    QAction* FMiFiltOn = nullptr;
    QAction* FMiFiltOff = nullptr;
    QAction* FMpOpen = nullptr;
    QMenu* FMiMailTop = nullptr;
    QMenu* FMiHelpTop = nullptr;
    QMenu* FMuPopup = nullptr;
    QAction* FMiConfig = nullptr;
    QAction* FMiMarkup = nullptr;
    QAction* FMiPause = nullptr;
    QAction* FMiContinue = nullptr;
    QAction* FMiContents = nullptr;
    QAction* FMpStatus = nullptr;
    QAction* FMpHelp = nullptr;
    QAction* FMpAbout = nullptr;

    bool FHostOnline = true;
    bool FExiting = false;
    bool FMinimized = false;
    bool FBalloonHold = false;
    int FStartView = -1;
    // A command waiting for its reply, oldest first.
    struct TPendingCommand {
        char Command;
        TReplyEvent OnReply;
        QDeadlineTimer Deadline;
    };
    std::deque<TPendingCommand> FPending;
    // Runs until the oldest waiting command's time limit.
    QTimer FReplyLimit;
    int FReplyTimeoutMs = 30000;
    // When the job list was last asked for: while the job records are
    // rebuilt it is asked for again at most every FRebuildRefillMs, so that
    // it fills in as the rebuild goes, and once the rebuild is through.
    QDeadlineTimer FRefillDue;
    int FRebuildRefillMs = 10000;
    // The service's rebuild of the job records reported (NOTIFY_REBUILD).
    void RebuildReported(const std::string& Text);
};

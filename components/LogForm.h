#pragma once
// The job list view: the job grid in its panel under a row of folder boxes
// (completed, held, active, failed only), Refresh and the button back to the
// status view, over a status bar with the service's state and the counts.
//
// The view fills the client area of a main window (the monitor korvel-cntrl,
// the interactive program korvel), alternating with the status view. It
// owns the user's and the administrator's filters and runs the filter
// editor. The main window supplies the grid's record source (the grid's
// OnGetPipe and OnFilled), brackets fills with OnBeginFill and OnEndFill,
// presets the boxes and the sort from its window state (SetListOptions) and
// reads them back (ListChecks, LastSort, SgHed). The button asks the host to
// switch views through SwitchView(1), to be handled as a queued call.
//
// Its job popup opens a job's document and runs the job actions: one
// selected job through the job properties dialog, several each on its own,
// every failure told in its own warning. The actions change the job's files
// themselves (TJdescProp); the host stores the changed record and wakes
// its engine in OnCommandCmp and names a reprint in OnGetJobRequest.
//
// A filter file that cannot be read counts as empty; one whose page has an
// OR level that is no number is not used, and one warning says so. Release
// frees the view once whatever it runs (a fill, the editor) is over. GUI
// thread only.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "service/PipeProtocol.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class TEngineContext;
struct TJobActionHost;
class TFmFilter;
class TFmPmain;
class THedSpoo;
class TPnlSpoo;
class TResLoaderQt;
class TSpoolGrid;
class TStatusHelpClient;
class TWCSelect;

// The four boxes: completed, held, active, failed only.
inline constexpr int LogBoxCompleted = 0;
inline constexpr int LogBoxHeld = 1;
inline constexpr int LogBoxActive = 2;
inline constexpr int LogBoxOnly = 3;
using TListChecks = std::array<bool, 4>;

// The queue folders the boxes choose, one per CR LF line; with no box
// checked, Completed is checked first.
std::string LogFolderList(TListChecks& Checks);
// The sort a signed code stands for (0: received date ascending; -n: line
// n-1 ascending; +n: line n-1 descending), and back.
struct TLogSort {
    int Key;
    bool Ascending;
};
TLogSort LogSortOfCode(int Code);
int LogSortCode(int Key, bool Ascending);

// What the status bar shows.
struct TLogStatus {
    bool ServiceMode = true;
    bool Running = false;
    bool Disconnected = false;
    bool Mailing = false;
    bool Filtered = false;
    int Shown = 0, Total = 0, Held = 0, Errors = 0;
    // The service refuses this monitor: it serves as many as it takes.
    bool KeptOut = false;
    // The job records are being rebuilt: the list holds those rebuilt so far.
    std::optional<TPipeRebuild> Rebuild;
};
std::array<std::string, 5> LogStatusTexts(const TLogStatus& Status);

// The job popup: one item per command (0 opens the job's document, 1 to 6
// act, 7 to 10 open the properties dialog), which items show for the
// selected jobs. LastHasPdf: the last selected job has its PDF; Running:
// the service (in the interactive program: the engine) runs.
inline constexpr int JobItemCount = 11;

// What a job menu item does, which also says when it is offered.
enum class TJobItemKind {
    Open,   // opens the job's document: for one job
    Action, // acts on the jobs' files: in service mode only while the service runs
    Page,   // opens the properties dialog on its page: for one job
};
// One item of the job menus. The job list's popup and the main windows'
// Job menus are built from one table of them; each item's QAction carries
// its command in its data, and a click runs the command by it.
struct TJobMenuItem {
    int Command;
    TJobItemKind Kind;
    int Caption;           // resource text
    const char* PopupName; // object name in the job list's popup
    const char* MenuName;  // object name in a main window's Job menu
    bool SeparatorBefore;
    // Not offered for a failed job (Open: unless its document is there).
    bool HiddenWhenFailed;
    // Offered only for jobs that can be mailed.
    bool NeedsCanSend;
    // Offered only while the service (the engine) runs.
    bool NeedsRunning;
};
// In command order: JobMenuItems[C].Command is C.
extern const std::array<TJobMenuItem, JobItemCount> JobMenuItems;

struct TJobSelection {
    std::string State;
    bool CanSend = true;
};
// SelCount: the rows selected; Jobs: those whose record could be read.
std::array<bool, JobItemCount> JobItemsVisible(int SelCount, const std::vector<TJobSelection>& Jobs,
                                               bool LastHasPdf, bool ServiceMode, bool Running);

// The fields the filter editor offers, in its order.
struct TLogFilterField {
    const char* Name;
    int Type;
    const char* Description;
};
extern const TLogFilterField LogFilterFields[9];

class TLogForm : public QWidget {
    Q_OBJECT
public:
    TLogForm(QWidget* Parent, TStatusHelpClient* Status, TResLoaderQt* Loader, std::string ProgramDir);
    ~TLogForm() override;

    void SetListOptions(bool Completed, bool Held, bool Active, bool Only, int Sort);
    // Fills the list anew; the rows are there at once or when the host's
    // list is over.
    void RefreshList();
    void ShowStatusBar();
    void UpdateJobEntry(std::string_view Record);
    bool EditUserFilter(bool ShowDialog, const std::string& FilterFile);
    bool LoadUserFilter(const std::string& FilterFile);
    bool LoadAdminFilter(const std::string& FilterFile);
    bool BringDialogToFront();

    int LastSort() const;
    THedSpoo* SgHed() const;
    TSpoolGrid* Grid() const { return FGrid; }
    TPnlSpoo* Panel() const { return FPanel; }
    QMenu* MuPop() const { return FMuPop; }
    TFmFilter* FilterDialog() const { return FFilterDialog; }
    TWCSelect* UserSelect() const { return FUserSelect.get(); }
    TWCSelect* AdminSelect() const { return FAdminSelect.get(); }
    const std::string& ProgramDir() const { return FProgramDir; }
    // The status bar's five texts as shown.
    std::array<QString, 5> StatusTexts() const;

    // The job popup and the job actions. The main windows' own job menu
    // repeats the popup: UpdateJobMenu before it opens, RunJobItem with the
    // command its item carries.
    void ShowJobItems();
    void UpdateJobMenu();
    // Runs the job menu item of Command (a JobMenuItems command) on the
    // selected jobs; any other number does nothing.
    void RunJobItem(int Command);
    // Updates the popup, then shows and enables Items (a main window's job
    // menu, in command order) as the popup offers their twins.
    void MirrorJobMenu(const std::array<QAction*, JobItemCount>& Items);
    void MpOpenClick();
    void GridDblClick();
    // The popup item of a command (0 to 10), and its separators.
    QAction* JobItem(int Command) const { return FJobItems[static_cast<size_t>(Command)]; }
    int SelCount() const { return FSelCount; }
    TFmPmain* PropDialog() const { return FPropDialog.get(); }
    // The job descriptions' context: the host's, or one of the view's own
    // on ProgramDir with its settings file.
    TEngineContext& JobContext();
    void FSetJobContext(TEngineContext* Context) { FJobContext = Context; }

    // A new job name for a reprint ("LP" and six digits).
    std::function<void(TLogForm* Sender, std::string& Job, bool& Result)> OnGetJobRequest;
    // A job action changed a job: store or drop the record, wake the engine.
    std::function<void(TLogForm* Sender, const std::string& Job, const std::string& Record, int Command,
                       bool& Result)>
        OnCommandCmp;
    // The same two answered through Answer, once, at once or later (the
    // monitor: when the service replied); set, they are asked in place of
    // the two above, and the action goes on when the answer comes.
    std::function<void(TLogForm* Sender, std::function<void(std::optional<std::string> Job)> Answer)>
        OnGetJobRequestLater;
    std::function<void(TLogForm* Sender, const std::string& Job, const std::string& Record, int Command,
                       std::function<void(bool Result)> Answer)>
        OnCommandCmpLater;

    bool AllowClick() const { return FAllowClick; }
    void FSetAllowClick(bool Value);
    // Frees the view now, or once the fill or dialog it runs is over.
    void Release();
    bool Busy() const { return FBusy > 0; }

    TListChecks ListChecks{true, false, false, false};
    std::string DialogDateFormat;

    void BnRefreshClick();
    void BnStatusClick();
    void CbOnlyClick();

signals:
    void SwitchView(int View);

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    class TBusy;
    void Localise();
    bool LoadFilter(std::unique_ptr<TWCSelect>& Select, const std::vector<std::string>& Lines, bool Admin);
    void Warn(const std::string& Text);
    void Warn(const QString& Text);
    void BuildJobPopup();
    struct TJobRun;
    // The job actions' questions answered by this view's status and events.
    TJobActionHost JobActionHost();
    void RunJobCommand(int Command);
    // Acts on the run's jobs from its next one on; returns early while the
    // host's answer on a job is due, and JobDone goes on.
    void RunJobs(const std::shared_ptr<TJobRun>& Run);
    void JobDone(const std::shared_ptr<TJobRun>& Run, bool Ok);
    void RefreshList(std::function<void()> Filled);

    TStatusHelpClient* FStatus;
    TResLoaderQt* FLoader;
    std::string FProgramDir;
    TSpoolGrid* FGrid;
    TPnlSpoo* FPanel;
    QPushButton* FBnStatus;
    QWidget* FPnCheck;
    QCheckBox* FCbComp;
    QCheckBox* FCbHeld;
    QCheckBox* FCbActv;
    QCheckBox* FCbOnly;
    QPushButton* FBnRefresh;
    QStatusBar* FSbLog;
    std::array<QLabel*, 5> FPanels{};
    QMenu* FMuPop;
    std::array<QAction*, JobItemCount> FJobItems{};
    std::array<QAction*, 2> FSeparators{};
    int FSelCount = 0;
    std::unique_ptr<TFmPmain> FPropDialog;
    std::unique_ptr<TEngineContext> FOwnContext;
    TEngineContext* FJobContext = nullptr;
    TFmFilter* FFilterDialog = nullptr;
    std::unique_ptr<TWCSelect> FUserSelect;
    std::unique_ptr<TWCSelect> FAdminSelect;
    bool FAllowClick = true;
    int FBusy = 0;
    bool FReleased = false;
};

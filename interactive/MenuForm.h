#pragma once
// The main window of korvel, the desktop program that runs the engine in
// its own process: it shows the status view or the job list around the
// engine and starts, stops and pauses it from its menus and buttons.
//
// The window owns every long-lived object of the program: the engine host
// (with the library and the four host locks), the status object in
// interactive mode, the resource texts, the settings description and the
// job-description services the job actions use, and the single-instance
// lock (one korvel per user). Engine messages reach it only through the
// host's queue; the engine's stop and the mail pause are retried on a timer
// with the commands disabled. The window state lives in sections
// StatusForm and LoggerForm of the settings file. Without a usable engine
// library the program runs on with Start and the job list disabled.
//
// A close while the engine runs asks first; SIGTERM, SIGINT and SIGHUP
// close as if that question was answered OK, after closing any box that is
// open. An engine held by a job script's call that does not return stops
// nothing: the window answers again, a close asks whether to end without
// the engine's end (a stop signal does not ask), and the program then ends
// leaving the engine as it is (korvel/KorvelMain.cpp). GUI thread only.

#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "components/AboutBox.h"
#include "components/ViewWindow.h"
#include "platform/KvBaseFolder.h"

class QAction;
class QMenu;
class KvSingleInstance;
class TEngineContext;
class TEngineHost;
class TIniDesc;
class TResLoaderQt;
class TStatusForm;
class TStatusHelpClient;

// The single-instance name of the interactive program.
inline constexpr const char* InteractiveMutexName = "Korvel_Inter_00_Mutex";

class TMenuForm : public TViewWindow {
    Q_OBJECT
public:
    // Base: the base folder the engine works in. ProgramFolder: where
    // libServer.so and korvel-opt lie (default: beside the running program).
    explicit TMenuForm(std::string Base, std::string ProgramFolder = {}, QWidget* Parent = nullptr);
    ~TMenuForm() override;

    // The rest of start-up: false when another korvel of this user runs (it
    // was asked to show itself; this program then ends without an engine).
    bool Start();
    // The view to show once the status view was first shown (SwitchToJobList: the job list).
    void FSetStartView(int View) { FStartView = View; }
    // Closes the program as a close whose question was answered OK; an open box closes first.
    void Shutdown();

    // Engine commands.
    void StartEngine(bool& Result);
    void StopEngine();
    void MiPauseClick();
    void MiContinueClick();
    void MiAutoClick();

    // Views and commands.
    void ShowStatusView();
    void ShowLogView();
    void WMSwitchView(int View) override;
    void DisableCommands() override;
    void EnableCommands() override;
    void ApplySettings(const TIniDesc& Settings);

    // Menu entries.
    void MiFileTopClick();
    void MiStartClick();
    void MiStopClick();
    void MiMailTopClick();
    void MiConfigClick();
    void MiMarkupClick();
    void MiHelpClick();
    void MiWebSiteClick();
    void MiMailToClick();
    void MiAboutClick();

    TEngineHost& Engine() const { return *FEngine; }
    TStatusHelpClient& Status() const { return *FStatus; }
    TAboutBox* AboutBox() const { return FAboutBox; }
    const TViewGeometry& Geometry() const { return FGeometry; }
    const std::string& SettingsPath() const { return FSettingsPath; }
    // Our program's and the engine library's versions, read when first asked for.
    const std::string& VersionLine();
    bool Closing() const { return FClosing; }
    QMenu* JobMenu() const { return FMiSfTop; }

signals:
    // The program should end.
    void Finished();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildMenus();
    void LoadTexts();
    void ConnectEngine();
    void CreateStatusView() override;
    void CreateLogView() override;
    void FormShow();
    void StartOptions(const char* Mode, bool Reload);
    void TryShutdown();
    // Runs Attempt on a timer until it returns true, then Done.
    void RetryOnTimer(std::function<bool()> Attempt, std::function<void()> Done);

    KvBaseFolder FBase;
    // The folder this program runs from: the engine library and the programs beside it.
    KvBinFolder FPrograms;
    std::string FSettingsPath;
    std::string FVersionLine;
    std::string FCaption;
    std::string FWebAddress;
    std::string FMailAddress;
    std::string FShortDateFormat;

    std::unique_ptr<TStatusHelpClient> FStatus;
    std::unique_ptr<TResLoaderQt> FLoader;
    std::unique_ptr<TEngineContext> FJobContext;
    std::unique_ptr<TEngineHost> FEngine;
    KvSingleInstance* FInstance = nullptr;
    QPointer<TAboutBox> FAboutBox;

    QMenu* FMiFileTop = nullptr;
    QMenu* FMiMailTop = nullptr;
    QMenu* FMiHelpTop = nullptr;
    QAction* FMiStart = nullptr;
    QAction* FMiStop = nullptr;
    QAction* FMiConfig = nullptr;
    QAction* FMiMarkup = nullptr;
    QAction* FMiPause = nullptr;
    QAction* FMiContinue = nullptr;
    QAction* FMiAuto = nullptr;
    QAction* FMiContents = nullptr;

    int FStartView = -1;
    int FCommandsOff = 0;
    bool FClosing = false;
    bool FCloseDone = false;
    bool FShutdown = false;
};

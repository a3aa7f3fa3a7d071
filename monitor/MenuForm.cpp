#include "monitor/MenuForm.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include "components/AboutBox.h"
#include "components/HostNames.h"
#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/PnlSpoo.h"
#include "components/ResLoaderQt.h"
#include "components/SimpleTrayIcon.h"
#include "components/SingleInstance.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "components/UserFolder.h"
#include "engine/EngineTypes.h"
#include "jobs/JdescProp.h"
#include "monitor/PipeClient.h"
#include "monitor/ServiceListPipe.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvProcess.h"
#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"

namespace {

constexpr const char* MutexPrefix = "Korvel_Client_00_Mutex";
constexpr const char* FormSetFile = "FormSet.ini";
constexpr const char* UserFilterFile = "Filter.flu";
constexpr const char* TextCloseDialogs = "Close Property page or Filter page, before exit.";
constexpr const char* OptionsProgram = "korvel-opt";
// Modes of korvel-opt: the system settings, markups, each for the service.
constexpr const char* OptModeSystemService = "2";
constexpr const char* OptModeMarkupService = "3";

} // namespace

std::string ClientMutexName(std::string_view Host) {
    // Each character counts as a signed byte, times its position, times 47.
    uint32_t Sum = 0;
    for (size_t I = 0; I < Host.size(); ++I)
        Sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(Host[I]))) *
               static_cast<uint32_t>(I + 1) * 47u;
    return fmt::format("{}{:02X}", MutexPrefix, Sum);
}

TSMenuForm::TSMenuForm(std::string Base, std::string ProgramFolder, QWidget* Parent)
    : TViewWindow("korvel-cntrl-status.png", "korvel-cntrl-joblist.png", Parent), FBase(Base),
      FPrograms(KvBinFolder::GivenOrRunning(ProgramFolder)) {
    setObjectName("SMenuForm");
    KvSetAppWindow(this);

    FSettingsPath = FBase.SettingsFile();

    FStatus = std::make_unique<TStatusHelpClient>(true);
    FStatus->FSetEngineReady(true);

    FHost = MachineOfPath(FBase.Root());
    const std::string Key = TMonitorClient::MakeKey();
    FPipeData = new TThreadPipeData(FBase.Root(), Key, FHost, this);
    FPipeData->OnAttach = [this](const TPipeError& DataError) { return DoPipeAttach(DataError); };
    connect(FPipeData, &TThreadPipeData::ReplyReceived, this, &TSMenuForm::DoPipeReply);
    connect(FPipeData, &TThreadPipeData::NotifyReceived, this, &TSMenuForm::DoPipeNotify);
    FPipeData->OnPipeError = [this](int Pipe, const TPipeError& Error) { WMPipeError(Pipe, Error); };
    // Records and the end of a list go to the list being read, if any.
    FListPipe = std::make_unique<TServiceListPipe>();
    FPipeData->OnRecord = [this](const std::string& Message) { FListPipe->Push(Message); };
    FReplyLimit.setSingleShot(true);
    connect(&FReplyLimit, &QTimer::timeout, this, [this] {
        WMPipeError(PipeData, {TPipeFault::TimedOut, 0});
    });
    FPipeControl = std::make_unique<TPipeControlSend>(
        FBase.Root(), Key, [this](int Pipe, const TPipeError& Error) { WMPipeError(Pipe, Error); });

    FLoader = std::make_unique<TResLoaderQt>(GuiTextPath(FBase));
    FIniDesc = std::make_unique<TIniDesc>(*ReadInstalledSettings(FBase));
    LoadJobActionTexts(*FLoader);
    BuildMenus();
    LoadTexts();

    // The counters of the service's last run.
    if (const auto Stats = KvReadFile(FBase.StatsLogFile())) {
        const std::string_view Line = std::string_view(*Stats).substr(0, Stats->find_first_of("\r\n"));
        if (!Line.empty())
            FStatus->ParseCounters(Line);
    }

    FTray = new TSimpleTrayIcon(this);
    FTray->FSetStaticHint(FCaption);
    FTray->FSetPopupMenu(FMuPopup);
    FTray->BalloonCaption = FBalloonCaption;
    FTray->BalloonText = FBalloonTexts[1];
    connect(FTray, &TSimpleTrayIcon::DblClicked, this, &TSMenuForm::DoTrayDblClick);
    QIcon Connected, Stopped;
    FLoader->LoadIcon(Connected, "Korvel");
    FLoader->LoadIcon(Stopped, "StpIcon");
    FTrayImages = {Connected, Stopped};
    FTray->FSetImageList(&FTrayImages);
    FTray->FSetStaticIndex(0);
    setWindowIcon(Connected);

    ApplySettings(*FIniDesc);
    ReadGeometry(FormSetPath());
    FGeometry.FilterState = FGeometry.FilterState && FIniDesc->FilterSave;
    hide();
    FMinimized = false;
    FHostOnline = true;
}

TSMenuForm::~TSMenuForm() {
    FPipeData->Terminate();
    FPipeControl->Send(PIPE_CMD_DETACH);
    if (FInstance && FInstance->Owner())
        WriteGeometry(FormSetPath());
    FPipeData->WaitFor();
    if (FAboutBox)
        delete FAboutBox.data();
    FTray->FSetActive(false);
    if (KvAppWindow() == this)
        KvSetAppWindow(nullptr);
    FreeJobActionTexts();
}

bool TSMenuForm::Start() {
    FInstance = new KvSingleInstance(KvUserFolder(), ClientMutexName(FHost), this);
    if (!FInstance->Acquire()) {
        QGuiApplication::setApplicationDisplayName(QString());
        return false;
    }
    connect(FInstance, &KvSingleInstance::RaiseRequested, this, &TSMenuForm::DoTrayDblClick);
    FTray->FSetActive(true);
    FBalloonHold = true;
    FTray->ShowBalloon();
    UpdateHint();
    FPipeData->Resume();
    // Without a notification area the view is the only way in.
    if (!HasTray())
        ShowStatusView();
    return true;
}

const std::string& TSMenuForm::VersionLine() {
    if (FVersionLine.empty())
        FVersionLine =
            KvFileVersionText(KvProgramPath()) + ", " + KvFileVersionText(FPrograms.EngineLibrary());
    return FVersionLine;
}

bool TSMenuForm::HasTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::string TSMenuForm::FormSetPath() const { return KvUserFolder() + "/" + FormSetFile; }

std::string TSMenuForm::UserFilterPath() const { return KvUserFolder() + "/" + UserFilterFile; }

std::string TSMenuForm::AdminFilterPath() const { return FBase.AdminFilterFile(UserNameText()); }

void TSMenuForm::LoadTexts() {
    if (FLoader->Loaded())
        FLoader->LoadFormTexts(this);
    FLoader->ReadText(FWebAddress, 12001);
    FLoader->ReadText(FMailAddress, 12002);
    for (size_t I = 0; I < FBalloonTexts.size(); ++I)
        FLoader->ReadTextReplace(FBalloonTexts[I], static_cast<int>(13200 + I), "&N&N", "\r\n");
    FBalloonCaption = FBalloonTexts[0] + FHost;
    FCaption = " Korvel Client (" + FHost + ")";
}

void TSMenuForm::ApplySettings(const TIniDesc& Settings) {
    FShortDateFormat = Settings.DtFormShort;
    setWindowTitle(KvQt(FCaption));
    QGuiApplication::setApplicationDisplayName(KvQt(FCaption).trimmed());
}

void TSMenuForm::ShowWarning(std::string_view Text) {
    QWidget* Owner = FStatusView ? static_cast<QWidget*>(FStatusView) : static_cast<QWidget*>(this);
    KvUi().MessageBox(Owner, KvQt(Text).replace("\r\n", "\n"), KvQt(FCaption),
                      MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void TSMenuForm::ReadGeometry(const std::string& File) { FGeometry.Read(File); }

void TSMenuForm::WriteGeometry(const std::string& File) { FGeometry.Write(File); }

void TSMenuForm::ShowStatusView() {
    if (!FHostOnline)
        return;
    FMiViewTop->menuAction()->setVisible(false);
    OpenStatusView();
    FMiOpen->setEnabled(true);
}

void TSMenuForm::CreateStatusView() {
    hide();
    FStatusView = NewStatusView(FStatus.get(), FLoader.get());
    FStatusView->OnResetButton = [this](QObject* Sender, bool& Result) { DoResetButton(Sender, Result); };
    FStatusView->FSetAllowClick(FStatus->IsServiceRunning());
    if (FGeometry.LogMaximized)
        showNormal();
}

void TSMenuForm::LogViewClosing() {
    // A list being read or a dialog open ends first; the view goes afterwards.
    FListPipe->Break();
}

void TSMenuForm::WMSwitchView(int View) {
    if (View == SwitchToJobList)
        ShowLogView();
    else if (View == SwitchToStatus)
        ShowStatusView();
}

void TSMenuForm::closeEvent(QCloseEvent* Event) {
    if (isVisible() && !FExiting) {
        Event->ignore();
        if (!HasTray()) {
            MpExitClick();
            return;
        }
        CloseViews();
        hide();
        return;
    }
    if (FAboutBox)
        FAboutBox->close();
    Event->accept();
}

void TSMenuForm::changeEvent(QEvent* Event) {
    QMainWindow::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange)
        FMinimized = isMinimized();
}

void TSMenuForm::MiStatusClick() {
    if (FHostOnline)
        ShowStatusView();
}

void TSMenuForm::MiExitClick() { close(); }

void TSMenuForm::MpExitClick() {
    if (FLogView && FLogView->BringDialogToFront()) {
        ShowWarning(TextCloseDialogs);
        return;
    }
    Shutdown();
}

void TSMenuForm::Shutdown() {
    if (FExiting)
        return;
    if (isVisible()) {
        CloseViews();
        hide();
    }
    FExiting = true;
    EndWait();
    close();
    emit Finished();
}

void TSMenuForm::MiConfigClick() { StartOptions(OptModeSystemService, true); }

void TSMenuForm::MiMarkupClick() { StartOptions(OptModeMarkupService, false); }

void TSMenuForm::StartOptions(const char* Mode, bool TellService) {
    if (!FHostOnline)
        return;
    QAction* Item = TellService ? FMiConfig : FMiMarkup;
    Item->setEnabled(false);
    const std::string Program = FPrograms.Program(OptionsProgram);
    if (!KvFileExists(Program)) {
        ShowWarning("The configuration program cannot be found: " + Program);
        Item->setEnabled(true);
        return;
    }
    const auto Age = KvFileStampOf(FSettingsPath);
    QPointer<TSMenuForm> Self(this);
    const bool Started = KvUi().StartProgram(
        KvQtPath(Program), {"--base", KvQtPath(FBase.Root()), Mode}, [Self, Item, Age, TellService] {
            if (!Self)
                return;
            // A changed settings file is read again and the service is told.
            if (TellService && !Self->FExiting && KvFileStampOf(Self->FSettingsPath) != Age) {
                const auto Settings = ReadInstalledSettings(Self->FBase);
                Self->ApplySettings(*Settings);
                Self->FPipeControl->Send(PIPE_CMD_RELOAD_SETTINGS);
            }
            Item->setEnabled(true);
        });
    if (!Started)
        Item->setEnabled(true);
}

void TSMenuForm::MiAboutClick() {
    if (!FHostOnline)
        return;
    if (!FAboutBox) {
        FAboutBox = new TAboutBox(nullptr, true, FLoader.get());
        FAboutBox->setAttribute(Qt::WA_DeleteOnClose);
        FAboutBox->VersionText = VersionLine();
    }
    FAboutBox->show();
    FAboutBox->raise();
    FAboutBox->activateWindow();
}

void TSMenuForm::MiHelpClick() {
    const std::string Index = FBase.HelpIndexFile();
    if (FHostOnline && KvFileExists(Index))
        KvUi().OpenDocument(KvQtPath(Index));
}

void TSMenuForm::MiWebSiteClick() { KvUi().OpenDocument(KvQt(FWebAddress)); }

void TSMenuForm::MiMailToClick() { KvUi().OpenDocument(KvQt(FMailAddress)); }

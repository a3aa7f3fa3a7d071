#include "interactive/MenuForm.h"

#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "components/PnlSpoo.h"
#include "components/ResLoaderQt.h"
#include "components/SingleInstance.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "components/UserFolder.h"
#include "interactive/EngineHost.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"

namespace {
constexpr const char* Caption = " Korvel";
// The hosts of engines held at their window's end, never freed. The list
// itself is never destroyed either, so the hosts stay reachable to the end.
std::vector<TEngineHost*>& HeldHosts() {
    static auto* Hosts = new std::vector<TEngineHost*>;
    return *Hosts;
}
// How often a stop or a mail pause asks the engine again.
constexpr int RetryIntervalMs = 50;
} // namespace

TMenuForm::TMenuForm(std::string Base, std::string ProgramFolder, QWidget* Parent)
    : TViewWindow("korvel-status.png", "korvel-joblist.png", Parent), FBase(Base),
      FPrograms(KvBinFolder::GivenOrRunning(ProgramFolder)) {
    setObjectName("MenuForm");
    KvSetAppWindow(this);
    FSettingsPath = FBase.SettingsFile();

    FLoader = std::make_unique<TResLoaderQt>(GuiTextPath(FBase));
    LoadJobActionTexts(*FLoader);
    // The job actions work on the settings read now, and on those read again
    // when the configuration program changed them.
    FJobContext = std::make_unique<TEngineContext>(FBase.Root(), false);
    JdescInitTables(*FJobContext, *FLoader);
    const auto Settings = ReadInstalledSettings(FBase);
    FJobContext->FSetCurrentIniDesc(Settings);

    FStatus = std::make_unique<TStatusHelpClient>(false);
    // The engine library is the one beside this program, by its full path.
    FEngine = std::make_unique<TEngineHost>(*FStatus, FBase, FPrograms.EngineLibrary(), FSettingsPath);
    BuildMenus();
    LoadTexts();
    ApplySettings(*Settings);
    FGeometry.Read(FSettingsPath);
    ConnectEngine();
}

TMenuForm::~TMenuForm() {
    FEngine->Exit();
    if (FInstance && FInstance->Owner())
        FGeometry.Write(FSettingsPath);
    if (FAboutBox)
        delete FAboutBox.data();
    if (FLogView)
        delete FLogView.data();
    FreeJobActionTexts();
    JdescFreeTables(*FJobContext);
    if (KvAppWindow() == this)
        KvSetAppWindow(nullptr);
    // A held engine's threads still use its library, its locks and the host's
    // sink: the host stays, and the program ends without ending them.
    if (FEngine->Held())
        HeldHosts().push_back(FEngine.release());
}

void TMenuForm::ConnectEngine() {
    TEngineHost& E = *FEngine;
    // The only event that comes from engine threads: the notes wait for the GUI thread.
    E.OnWake = [this] {
        QMetaObject::invokeMethod(
            this, [this] { FEngine->Drain(); }, Qt::QueuedConnection);
    };
    E.OnWarning = [](const std::string& Text) { WarningBox(Text, {}); };
    E.OnCategoryState = [this](bool Count) {
        if (FStatusView)
            FStatusView->ShowCategoryState(Count);
    };
    E.OnStatusBar = [this] {
        if (FLogView)
            FLogView->ShowStatusBar();
    };
    E.OnJobEntry = [this](const std::string& Record) {
        if (FLogView)
            FLogView->UpdateJobEntry(Record);
    };
    E.OnJobDeleted = [this](const std::string& Job) {
        if (FLogView)
            FLogView->Grid()->DeleteGridEntry(Job);
    };
    E.OnCommands = [this](bool Enable) {
        if (Enable)
            EnableCommands();
        else
            DisableCommands();
    };
    E.Retry = [this](std::function<bool()> Attempt, std::function<void()> Done) {
        RetryOnTimer(std::move(Attempt), std::move(Done));
    };
}

void TMenuForm::RetryOnTimer(std::function<bool()> Attempt, std::function<void()> Done) {
    if (Attempt()) {
        Done();
        return;
    }
    auto* Timer = new QTimer(this);
    Timer->setInterval(RetryIntervalMs);
    connect(Timer, &QTimer::timeout, this, [Timer, Attempt = std::move(Attempt), Done = std::move(Done)] {
        if (!Attempt())
            return;
        Timer->stop();
        Timer->deleteLater();
        Done();
    });
    Timer->start();
}

bool TMenuForm::Start() {
    FInstance = new KvSingleInstance(KvUserFolder(), InteractiveMutexName, this);
    if (!FInstance->Acquire()) {
        QGuiApplication::setApplicationDisplayName(QString());
        return false;
    }
    connect(FInstance, &KvSingleInstance::RaiseRequested, this, [this] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });
    if (FEngine->BindEngine())
        FEngine->StartUp();
    FormShow();
    return true;
}

const std::string& TMenuForm::VersionLine() {
    if (FVersionLine.empty())
        FVersionLine = KvFileVersionText(KvProgramPath()) + ", " + KvFileVersionText(FEngine->LibraryPath());
    return FVersionLine;
}

void TMenuForm::LoadTexts() {
    if (FLoader->Loaded())
        FLoader->LoadFormTexts(this);
    FLoader->ReadText(FWebAddress, 12001);
    FLoader->ReadText(FMailAddress, 12002);
    for (int I = 0; I < EngineTextCount; ++I)
        FLoader->ReadText(FEngine->Texts[static_cast<size_t>(I)], EngineTextFirst + I);
    FCaption = Caption;
}

void TMenuForm::ApplySettings(const TIniDesc& Settings) {
    TEngineSettings& E = FEngine->Settings;
    E.Valid = Settings.Valid;
    E.Reason = Settings.Valid ? std::string() : Settings.ErrorText;
    E.KeepDays = Settings.Valid ? Settings.KeepDays : TIniDesc::IntegerDefault("KeepDays");
    E.AutoStart = Settings.Valid && Settings.LpdAuto;
    E.AutoMail = Settings.Valid && Settings.AutoActive;
    FShortDateFormat = Settings.DtFormShort;
    setWindowTitle(KvQt(FCaption));
    QGuiApplication::setApplicationDisplayName(KvQt(FCaption).trimmed());
}

void TMenuForm::FormShow() {
    const bool Ready = FStatus->EngineReady();
    FMiOpen->setEnabled(Ready);
    FMiStatus->setEnabled(false);
    FMiStart->setEnabled(Ready);
    FMiStop->setEnabled(false);
    FMiSfTop->menuAction()->setEnabled(false);
    FMiAuto->setVisible(true);
    ShowStatusView();
    if (FStartView == SwitchToJobList && Ready)
        QMetaObject::invokeMethod(
            this, [this] { WMSwitchView(SwitchToJobList); }, Qt::QueuedConnection);
    FStartView = -1;
}

void TMenuForm::StartEngine(bool& Result) { Result = FEngine->StartEngine(); }

void TMenuForm::StopEngine() { FEngine->StopEngine(); }

void TMenuForm::DisableCommands() {
    ++FCommandsOff;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AllowViewClicks(false);
    for (QMenu* Menu : {FMiFileTop, FMiSfTop, FMiMailTop, FMiHelpTop})
        Menu->menuAction()->setEnabled(false);
}

void TMenuForm::EnableCommands() {
    for (QMenu* Menu : {FMiFileTop, FMiMailTop, FMiHelpTop})
        Menu->menuAction()->setEnabled(true);
    FMiSfTop->menuAction()->setEnabled(FLogView != nullptr);
    AllowViewClicks(true);
    if (FCommandsOff > 0) {
        --FCommandsOff;
        QApplication::restoreOverrideCursor();
    }
    // A stop signal that came while a command ran is carried out now.
    if (FShutdown && !FClosing)
        QMetaObject::invokeMethod(this, &TMenuForm::TryShutdown, Qt::QueuedConnection);
}

void TMenuForm::ShowStatusView() {
    OpenStatusView();
    // The engine starts by itself once, when the settings ask for it.
    if (FEngine->Settings.AutoStart && !FStatus->IsServiceRunning() && FEngine->Ready()) {
        FStatusView->repaint();
        bool Started = false;
        StartEngine(Started);
        FEngine->Settings.AutoStart = false;
    }
    FMiOpen->setEnabled(FStatus->EngineReady());
}

void TMenuForm::CreateStatusView() {
    FStatusView = NewStatusView(FStatus.get(), FLoader.get());
    FStatusView->OnStartButton = [this](QObject*, bool& Result) { StartEngine(Result); };
    FStatusView->OnStopButton = [this](QObject*, bool& Result) {
        StopEngine();
        Result = true;
    };
    FStatusView->FSetAllowClick(!FEngine->Busy());
    if (isMaximized())
        showNormal();
}

void TMenuForm::ShowLogView() {
    if (FStatus->EngineReady())
        OpenLogView();
}

void TMenuForm::CreateLogView() {
    FLogView = NewLogView(FStatus.get(), FLoader.get(), FBase.Root(), FShortDateFormat);
    TSpoolGrid* Grid = FLogView->Grid();
    // No record source: the grid reads the job database, flushed and held for it.
    Grid->OnGetPipe = [this](TSpoolGrid*, TJobRecordPipe*& Pipe) {
        FEngine->BeginGridRead();
        Pipe = nullptr;
    };
    Grid->OnFilled = [this](TSpoolGrid*, TJobRecordPipe*&) { FEngine->EndGridRead(); };
    // Job actions read the job descriptions through the program's own context
    // and go to the engine: reprints take its next job name, changed records
    // go to its job database and wake its workers.
    FLogView->FSetJobContext(FJobContext.get());
    FLogView->OnGetJobRequest = [this](TLogForm*, std::string& Job, bool& Result) {
        Result = FEngine->GetJobRequest(Job);
    };
    FLogView->OnCommandCmp = [this](TLogForm*, const std::string& Job, const std::string& Record, int Command,
                                    bool& Result) { Result = FEngine->CommandCmp(Job, Record, Command); };
}

void TMenuForm::WMSwitchView(int View) {
    if (FClosing)
        return;
    if (View == SwitchToJobList)
        ShowLogView();
    else if (View == SwitchToStatus)
        ShowStatusView();
}

void TMenuForm::closeEvent(QCloseEvent* Event) {
    if (FCloseDone) {
        if (FAboutBox)
            FAboutBox->close();
        Event->accept();
        return;
    }
    Event->ignore();
    if (FClosing || FEngine->Busy())
        return;
    if (FStatus->IsServiceRunning() && !FShutdown &&
        QuestionBox(FEngine->Text(TextCloseQuestion), {}, false) != IDOK)
        return;
    if (FEngine->Held() && !FShutdown && QuestionBox(TextCloseHeldQuestion, {}, false) != IDOK)
        return;
    FClosing = true;
    FEngine->CloseEngine(
        [this] {
            hide();
            CloseViews();
        },
        [this] {
            FCloseDone = true;
            if (FEngine->Held())
                std::fprintf(stderr, "%s\n", TextEndsHeld);
            // The close ends outside the close event that began it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    close();
                    emit Finished();
                },
                Qt::QueuedConnection);
        });
}

void TMenuForm::Shutdown() {
    FShutdown = true;
    TryShutdown();
}

void TMenuForm::TryShutdown() {
    if (FClosing)
        return;
    // Boxes and dialogs close first, one at a time; the close follows once none is open.
    if (QWidget* Modal = QApplication::activeModalWidget()) {
        Modal->close();
        QMetaObject::invokeMethod(this, &TMenuForm::TryShutdown, Qt::QueuedConnection);
        return;
    }
    // A command under way finishes first (EnableCommands asks again).
    if (FEngine->Busy())
        return;
    close();
}

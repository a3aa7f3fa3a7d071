// The interactive program's menus: the File commands, the job menu that
// mirrors the job list's popup, the mail switch, the configuration program
// and the Help menu.
#include "interactive/MenuForm.h"

#include <array>
#include <iterator>

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/FormPmain.h"
#include "components/MessageBoxes.h"
#include "components/ResLoaderQt.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "interactive/EngineHost.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"

namespace {

// korvel-opt is looked up in the program folder. When it is not there, StartOptions shows a
// warning and enables its menu item again.
constexpr const char* OptionsProgram = "korvel-opt";
// Modes of korvel-opt: the system settings, markups.
constexpr const char* OptModeSystem = "0";
// Each mode goes as the last argument, after "--base" and the base root.
constexpr const char* OptModeMarkup = "1";

} // namespace

// Runs from the constructor before LoadTexts. The bar gets File, the job menu, Mail and Help in
// that order, and each item carries a resource text number: 121xx for File, 122xx for Mail, 123xx
// for Help.
void TMenuForm::BuildMenus() {
    QMenuBar* Bar = menuBar();
    FMiFileTop = AddSubmenu(Bar, "MiFileTop", 12100);
    FMiOpen = AddItem(FMiFileTop, "MiOpen", 12101, this, &TMenuForm::ShowLogView);
    FMiStatus = AddItem(FMiFileTop, "MiStatus", 12107, this, &TMenuForm::ShowStatusView);
    FMiFileTop->addSeparator();
    FMiStart = AddItem(FMiFileTop, "MiStart", 12102, this, &TMenuForm::MiStartClick);
    FMiStop = AddItem(FMiFileTop, "MiStop", 12103, this, &TMenuForm::MiStopClick);
    FMiFileTop->addSeparator();
    FMiConfig = AddItem(FMiFileTop, "MiConfig", 12104, this, &TMenuForm::MiConfigClick);
    FMiMarkup = AddItem(FMiFileTop, "MiMarkup", 12105, this, &TMenuForm::MiMarkupClick);
    FMiFileTop->addSeparator();
    // Exit calls close(), so it takes closeEvent's path (the question while the engine runs, then
    // the engine's close) instead of ending the program at once.
    connect(AddItem(FMiFileTop, "MiExit", 12106), &QAction::triggered, this, [this] { close(); });
    // The File menu works out Start and Stop again each time it opens, because the engine's state
    // changes between openings.
    connect(FMiFileTop, &QMenu::aboutToShow, this, &TMenuForm::MiFileTopClick);

    AddJobMenu(Bar, true);

    FMiMailTop = AddSubmenu(Bar, "MiMailTop", 12200);
    FMiPause = AddItem(FMiMailTop, "MiPause", 12201, this, &TMenuForm::MiPauseClick);
    FMiContinue = AddItem(FMiMailTop, "MiContinue", 12202, this, &TMenuForm::MiContinueClick);
    FMiAuto = AddItem(FMiMailTop, "MiAuto", 12203, this, &TMenuForm::MiAutoClick);
    // MiMailTopClick sets this check from Settings.AutoMail each time the Mail menu opens.
    FMiAuto->setCheckable(true);
    connect(FMiMailTop, &QMenu::aboutToShow, this, &TMenuForm::MiMailTopClick);

    FMiHelpTop = AddSubmenu(Bar, "MiHelpTop", 12300);
    FMiContents = AddItem(FMiHelpTop, "MiContents", 12301, this, &TMenuForm::MiHelpClick);
    FMiContents->setShortcut(QKeySequence(Qt::Key_F1));
    AddItem(FMiHelpTop, "MiWebSite", 12302, this, &TMenuForm::MiWebSiteClick);
    AddItem(FMiHelpTop, "MiMailTo", 12303, this, &TMenuForm::MiMailToClick);
    FMiHelpTop->addSeparator();
    AddItem(FMiHelpTop, "MiAbout", 12304, this, &TMenuForm::MiAboutClick);
    // Help shows only where it is installed.
    FMiContents->setVisible(HelpInstalled(FBase));
}

void TMenuForm::MiFileTopClick() {
    // A held or unbound engine is not Ready, so both items are off. Ready and not running turns on
    // Start alone; ready and running turns on Stop alone.
    const bool Ready = FEngine->Ready();
    const bool Running = FStatus->IsServiceRunning();
    FMiStart->setEnabled(Ready && !Running);
    FMiStop->setEnabled(Ready && Running);
}

namespace {
// The status view's button of that name when it can be clicked.
QAbstractButton* ClickableButton(QWidget* View, const char* Name) {
    // Null when there is no status view, when it has no button of that name, or when the button is
    // disabled.
    auto* Button = View ? View->findChild<QAbstractButton*>(Name) : nullptr;
    return Button && Button->isEnabled() ? Button : nullptr;
}
} // namespace

// The menu items act as the status view's buttons where they can be
// clicked; otherwise the command runs itself, so the menu never does nothing.
void TMenuForm::MiStartClick() {
    if (QAbstractButton* Button = ClickableButton(FStatusView, "BnStart")) {
        Button->click();
        return;
    }
    // With the engine already running, the start does nothing, so a second start is never asked
    // for.
    if (FStatus->IsServiceRunning())
        return;
    bool Result = false;
    StartEngine(Result);
}

void TMenuForm::MiStopClick() {
    if (QAbstractButton* Button = ClickableButton(FStatusView, "BnStop")) {
        Button->click();
        return;
    }
    if (FStatus->IsServiceRunning())
        StopEngine();
}

void TMenuForm::MiMailTopClick() {
    // Both items go off first. While the engine runs, exactly one comes on: Pause while mail is
    // active, Continue while it is not.
    FMiPause->setEnabled(false);
    FMiContinue->setEnabled(false);
    if (FStatus->IsServiceRunning()) {
        const bool Mailing = FStatus->IsMailActive();
        FMiPause->setEnabled(Mailing);
        FMiContinue->setEnabled(!Mailing);
    }
    FMiAuto->setChecked(FEngine->Settings.AutoMail);
}

void TMenuForm::MiPauseClick() { FEngine->PauseMail(); }

void TMenuForm::MiContinueClick() { FEngine->ContinueMail(); }

void TMenuForm::MiAutoClick() {
    // Only the host's setting changes here. A later ApplySettings replaces it with the value read
    // from the settings file.
    FEngine->Settings.AutoMail = !FEngine->Settings.AutoMail;
    FMiAuto->setChecked(FEngine->Settings.AutoMail);
}

// Reload is true only for the system settings, so only that program's end can lead to the file
// being read again.
void TMenuForm::MiConfigClick() { StartOptions(OptModeSystem, true); }

void TMenuForm::MiMarkupClick() { StartOptions(OptModeMarkup, false); }

void TMenuForm::StartOptions(const char* Mode, bool Reload) {
    // The item stays disabled while the program runs, so it cannot start twice. It is enabled
    // again on every path: missing program, failed start, or the program's end.
    QAction* Item = Reload ? FMiConfig : FMiMarkup;
    Item->setEnabled(false);
    const std::string Program = FPrograms.Program(OptionsProgram);
    if (!KvFileExists(Program)) {
        WarningBox("The configuration program cannot be found: " + Program, {});
        Item->setEnabled(true);
        return;
    }
    // The settings file's stamp before the program runs; a different stamp when it ends means the
    // file was changed.
    const auto Age = KvFileStampOf(FSettingsPath);
    QPointer<TMenuForm> Self(this);
    // The program runs beside the event loop; its arguments go as a list.
    const bool Started = KvUi().StartProgram(
        KvQtPath(Program), {"--base", KvQtPath(FBase.Root()), Mode}, [Self, Item, Age, Reload] {
            // The window can be gone by the time the program ends; the QPointer is then null and
            // nothing is touched.
            if (!Self)
                return;
            // A changed settings file is read again and handed to the engine.
            if (Reload && Self->isVisible() && !Self->FClosing && KvFileStampOf(Self->FSettingsPath) != Age) {
                const auto Settings = ReadInstalledSettings(Self->FBase);
                Self->ApplySettings(*Settings);
                Self->FJobContext->FSetCurrentIniDesc(Settings);
                // Comes last, so the engine's _Initialise runs after the host and the job actions
                // already hold the new settings.
                Self->FEngine->Reinitialise();
            }
            Item->setEnabled(true);
        });
    if (!Started)
        Item->setEnabled(true);
}

void TMenuForm::MiAboutClick() {
    if (!FAboutBox) {
        // The box has no parent and is deleted when it is closed. The QPointer then becomes null,
        // so the next click builds a new box.
        FAboutBox = new TAboutBox(nullptr, false, FLoader.get());
        FAboutBox->setAttribute(Qt::WA_DeleteOnClose);
        FAboutBox->VersionText = VersionLine();
    }
    FAboutBox->show();
    FAboutBox->raise();
    FAboutBox->activateWindow();
}

void TMenuForm::MiHelpClick() { ShowHelpPage(FBase, 0); }

void TMenuForm::MiWebSiteClick() { KvUi().OpenDocument(KvQt(FWebAddress)); }

void TMenuForm::MiMailToClick() { KvUi().OpenDocument(KvQt(FMailAddress)); }

// The monitor's menus, its notification-area icon, the icon's hint and balloons.
#include "monitor/MenuForm.h"

#include <filesystem>

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "components/FormPmain.h"
#include "components/KvQtText.h"
#include "components/LogForm.h"
#include "components/SimpleTrayIcon.h"
#include "components/StatusForm.h"
#include "components/StatusHelpClient.h"
#include "service/PipeProtocol.h"

namespace {

// Indexes of the tray icon's static image. ShowConnected and ShowDisconnected return early when
// the index already matches, so the balloon and the view updates come only with a change of state.
constexpr int TrayConnected = 0;
constexpr int TrayDisconnected = 1;

} // namespace

// Builds the menu bar and the tray popup and keeps the items it later enables, hides or checks.
// The popup's items call the same handlers as the menu bar's, so both reach the same views.
void TSMenuForm::BuildMenus() {
    QMenuBar* Bar = menuBar();
    FMiFileTop = AddSubmenu(Bar, "MiFileTop", 12100);
    FMiOpen = AddItem(FMiFileTop, "MiOpen", 12101, this, &TSMenuForm::MiOpenClick);
    FMiStatus = AddItem(FMiFileTop, "MiStatus", 12107, this, &TSMenuForm::MiStatusClick);
    FMiFileTop->addSeparator();
    FMiConfig = AddItem(FMiFileTop, "MiConfig", 12104, this, &TSMenuForm::MiConfigClick);
    FMiMarkup = AddItem(FMiFileTop, "MiMarkup", 12105, this, &TSMenuForm::MiMarkupClick);
    FMiFileTop->addSeparator();
    AddItem(FMiFileTop, "MiExit", 12106, this, &TSMenuForm::MiExitClick);

    // The Job menu repeats the job list's popup, with the same captions.
    AddJobMenu(Bar, false);
    // The Job menu stays disabled until a job list exists; EnableCommands turns it back on only
    // while FLogView is set.
    FMiSfTop->menuAction()->setEnabled(false);

    // The View menu shows with the job list only; its captions are no resource texts.
    FMiViewTop = Bar->addMenu("View");
    FMiViewTop->setObjectName("MiViewTop");
    FMiViewTop->menuAction()->setObjectName("MiViewTop");
    FMiViewTop->menuAction()->setVisible(false);
    FMiFiltOn = FMiViewTop->addAction("Filter");
    FMiFiltOn->setObjectName("MiFiltOn");
    FMiFiltOff = FMiViewTop->addAction("All Records");
    FMiFiltOff->setObjectName("MiFiltOff");
    // The group is exclusive, so checking one filter item unchecks the other. All Records is the
    // default until CreateLogView sets the pair from the saved filter state.
    auto* Filters = new QActionGroup(FMiViewTop);
    for (QAction* Filter : {FMiFiltOn, FMiFiltOff}) {
        Filter->setCheckable(true);
        Filters->addAction(Filter);
    }
    FMiFiltOff->setChecked(true);
    // triggered comes from user clicks, not from setChecked, so the handlers can set both check
    // marks without calling themselves again.
    connect(FMiFiltOn, &QAction::triggered, this, &TSMenuForm::MiFiltOnClick);
    connect(FMiFiltOff, &QAction::triggered, this, &TSMenuForm::MiFiltOffClick);

    FMiMailTop = AddSubmenu(Bar, "MiMailTop", 12200);
    FMiPause = AddItem(FMiMailTop, "MiPause", 12201, this, &TSMenuForm::MiPauseClick);
    FMiContinue = AddItem(FMiMailTop, "MiContinue", 12202, this, &TSMenuForm::MiContinueClick);
    // Pause and Continue are worked out anew each time the Mail menu opens.
    connect(FMiMailTop, &QMenu::aboutToShow, this, &TSMenuForm::MiMailTopClick);

    FMiHelpTop = AddSubmenu(Bar, "MiHelpTop", 12300);
    FMiContents = AddItem(FMiHelpTop, "MiContents", 12301, this, &TSMenuForm::MiHelpClick);
    AddItem(FMiHelpTop, "MiWebSite", 12302, this, &TSMenuForm::MiWebSiteClick);
    AddItem(FMiHelpTop, "MiMailTo", 12303, this, &TSMenuForm::MiMailToClick);
    FMiHelpTop->addSeparator();
    AddItem(FMiHelpTop, "MiAbout", 12304, this, &TSMenuForm::MiAboutClick);

    FMuPopup = new QMenu(this);
    FMuPopup->setObjectName("MuPopup");
    FMpOpen = AddItem(FMuPopup, "MpOpen", 12501, this, &TSMenuForm::MiOpenClick);
    FMpStatus = AddItem(FMuPopup, "MpStatus", 12502, this, &TSMenuForm::MiStatusClick);
    FMpHelp = AddItem(FMuPopup, "MpHelp", 12503, this, &TSMenuForm::MiHelpClick);
    FMpAbout = AddItem(FMuPopup, "MpAbout", 12504, this, &TSMenuForm::MiAboutClick);
    FMuPopup->addSeparator();
    AddItem(FMuPopup, "MpExit", 12505, this, &TSMenuForm::MpExitClick);
    connect(FMuPopup, &QMenu::aboutToShow, this, &TSMenuForm::MuPopupPopup);

    // Help shows only where help pages are installed.
    const bool HasHelp = HelpInstalled(FBase);
    FMiContents->setVisible(HasHelp);
    FMpHelp->setVisible(HasHelp);
}

// Both items start disabled and stay so unless the service runs; then exactly one is enabled.
// Example: running with mail active gives Pause on and Continue off, and running while paused
// gives the reverse.
void TSMenuForm::MiMailTopClick() {
    FMiPause->setEnabled(false);
    FMiContinue->setEnabled(false);
    if (!FStatus->IsServiceRunning())
        return;
    const bool Mailing = FStatus->IsMailActive();
    FMiPause->setEnabled(Mailing);
    FMiContinue->setEnabled(!Mailing);
}

void TSMenuForm::MiPauseClick() {
    // Menus and view clicks stay off until the reply. SendCommand calls the callback on an
    // immediate send failure too, and CompleteAll calls it when a failure ends all waits, so the
    // wait cursor pushed here is popped in each of these cases.
    DisableCommands();
    SendCommand(PIPE_CMD_STOP_MAIL, [this](char, const std::string&) { EnableCommands(); });
}

void TSMenuForm::MiContinueClick() {
    DisableCommands();
    SendCommand(PIPE_CMD_START_MAIL, [this](char, const std::string&) { EnableCommands(); });
}

// Everything is enabled first and then narrowed; the offline check comes last, so it overrides the
// others. BringDialogToFront runs only when no status view is open, and a job-list dialog it
// brings forward keeps Status disabled.
void TSMenuForm::MuPopupPopup() {
    for (QAction* Action : FMuPopup->actions())
        Action->setEnabled(true);
    if (FLogView)
        FMpOpen->setEnabled(false);
    // An open dialog of the job list comes to the front and keeps the view.
    if (FStatusView || (FLogView && FLogView->BringDialogToFront()))
        FMpStatus->setEnabled(false);
    if (!FHostOnline) {
        FMpOpen->setEnabled(false);
        FMpStatus->setEnabled(false);
        FMpHelp->setEnabled(false);
        FMpAbout->setEnabled(false);
    }
}

void TSMenuForm::DisableCommands() {
    // Qt stacks override cursors, so each call must be matched by one EnableCommands.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AllowViewClicks(false);
    for (QMenu* Menu : {FMiFileTop, FMiSfTop, FMiViewTop, FMiMailTop, FMiHelpTop})
        Menu->menuAction()->setEnabled(false);
}

void TSMenuForm::EnableCommands() {
    for (QMenu* Menu : {FMiFileTop, FMiViewTop, FMiMailTop, FMiHelpTop})
        Menu->menuAction()->setEnabled(true);
    // The Job menu is disabled with the others but comes back only while a job list is open.
    FMiSfTop->menuAction()->setEnabled(FLogView != nullptr);
    AllowViewClicks(true);
    QApplication::restoreOverrideCursor();
}

void TSMenuForm::ShowConnected() {
    if (FTray->StaticIndex() == TrayConnected)
        return;
    FTray->FSetStaticIndex(TrayConnected);
    FTray->BalloonText = FBalloonTexts[2];
    // FBalloonHold suppresses just this one balloon and is then cleared, so the next change shows
    // one again.
    if (!FBalloonHold)
        FTray->ShowBalloon();
    FBalloonHold = false;
    if (FStatusView)
        FStatusView->FSetAllowClick(true);
    if (FLogView)
        FLogView->ShowStatusBar();
}

void TSMenuForm::ShowDisconnected() {
    if (FTray->StaticIndex() == TrayDisconnected)
        return;
    FTray->FSetStaticIndex(TrayDisconnected);
    // The text differs between a lost service with the host still online and a lost host;
    // ReportPipeError clears FHostOnline before it calls here.
    FTray->BalloonText = FBalloonTexts[FHostOnline ? 3 : 4];
    if (!FBalloonHold)
        FTray->ShowBalloon();
    FBalloonHold = false;
    if (FStatusView)
        FStatusView->FSetAllowClick(false);
    if (FLogView)
        FLogView->ShowStatusBar();
}

void TSMenuForm::UpdateHint() {
    // A tray that can show balloons gets a longer, two-line hint with the counters appended.
    const bool Long = FTray->CanBalloon();
    std::string Hint;
    if (FHostOnline) {
        Hint = Long ? "Korvel Client\r\nService - " : "Korvel Service - ";
        // Checked in order: kept out, then running, then disconnected. Example: host online, not
        // kept out, service not running and not disconnected gives stopped.
        Hint += FStatus->KeptOut()            ? "serves 64 monitors: this one waits for a place"
                : FStatus->IsServiceRunning() ? "started"
                : FStatus->Disconnected()     ? "stopping"
                                              : "stopped";
        if (Long)
            Hint += FStatus->StatsText();
    } else {
        Hint =
            std::string(Long ? "Korvel Client\r\n" : "Korvel Client - ") + "has lost connection to: " + FHost;
    }
    // The hint is set only when its text changes.
    if (Hint != FTray->StaticHint())
        FTray->FSetStaticHint(Hint);
}

void TSMenuForm::DoTrayDblClick() {
    // With no view open, a double click opens the status view; otherwise it restores the window if
    // minimized and brings it to the front.
    if (!FStatusView && !FLogView) {
        MiStatusClick();
        return;
    }
    if (FMinimized)
        showNormal();
    raise();
    activateWindow();
}

#include "components/ViewWindow.h"

#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "components/Screenshots.h"
#include "components/SpoolGrid.h"
#include "components/StatusForm.h"

TViewWindow::TViewWindow(const char* StatusPicture, const char* LogPicture, QWidget* Parent)
    : QMainWindow(Parent), FClient(new QWidget(this)), FStatusPicture(StatusPicture),
      FLogPicture(LogPicture) {
    setCentralWidget(FClient);
}

void TViewWindow::CloseViewsForChange() {
    FMiOpen->setEnabled(false);
    FMiStatus->setEnabled(false);
    FMiSfTop->menuAction()->setEnabled(false);
    CloseViews();
}

void TViewWindow::OpenStatusView() {
    CloseViewsForChange();
    CreateStatusView();
    FGeometry.PlaceStatusView(*this);
    FormResize();
    show();
    FStatusView->show();
    FStatusView->setFocus();
    SaveFirstPicture(FStatusView, FStatusShot, FStatusPicture);
}

bool TViewWindow::OpenLogView() {
    CloseViewsForChange();
    CreateLogView();
    FGeometry.PlaceLogView(*this, *FLogView);
    show();
    FLogView->show();
    FormResize();
    const auto& Boxes = FGeometry.Boxes;
    FLogView->SetListOptions(Boxes[LogBoxCompleted], Boxes[LogBoxHeld], Boxes[LogBoxActive],
                             Boxes[LogBoxOnly], FGeometry.Sort);
    // Filling the list may have ended with the view.
    if (!FLogView)
        return false;
    FMiStatus->setEnabled(true);
    FMiSfTop->menuAction()->setEnabled(true);
    // The picture shows the list once it is there.
    const QPointer<TLogForm> View = FLogView;
    FLogView->Grid()->AfterFill([this, View] {
        if (View)
            SaveFirstPicture(View, FLogShot, FLogPicture);
    });
    return true;
}

TStatusForm* TViewWindow::NewStatusView(TStatusHelpClient* Status, TResLoaderQt* Loader) {
    auto* View = new TStatusForm(FClient, Status, Loader);
    View->move(0, 0);
    connect(View, &TStatusForm::SwitchView, this, &TViewWindow::WMSwitchView, Qt::QueuedConnection);
    return View;
}

TLogForm* TViewWindow::NewLogView(TStatusHelpClient* Status, TResLoaderQt* Loader, const std::string& Base,
                                  const std::string& DateFormat) {
    FreeWindowSize(*this, *FClient);
    auto* View = new TLogForm(FClient, Status, Loader, Base);
    View->move(0, 0);
    View->DialogDateFormat = DateFormat;
    TSpoolGrid* Grid = View->Grid();
    Grid->OnBeginFill = [this](TSpoolGrid*) { DisableCommands(); };
    Grid->OnEndFill = [this](TSpoolGrid*) { EnableCommands(); };
    connect(View, &TLogForm::SwitchView, this, &TViewWindow::WMSwitchView, Qt::QueuedConnection);
    return View;
}

void TViewWindow::CloseViews() {
    if (FLogView) {
        FLogView->close();
        FGeometry.KeepLogView(*this, *FLogView);
        LogViewClosing();
        FLogView->Release();
        FLogView = nullptr;
    }
    if (!FStatusView)
        return;
    FGeometry.KeepStatusView(*this);
    FStatusView->hide();
    delete FStatusView;
    FStatusView = nullptr;
}

void TViewWindow::AllowViewClicks(bool Allow) {
    if (FLogView)
        FLogView->FSetAllowClick(Allow);
    if (FStatusView)
        FStatusView->FSetAllowClick(Allow);
}

void TViewWindow::FormResize() { FitViewToWindow(*this, *FClient, FStatusView, FLogView); }

void TViewWindow::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    if (FLogView)
        FormResize();
}

void TViewWindow::SaveFirstPicture(QWidget* View, bool& Saved, const char* Name) {
    if (Saved)
        return;
    Saved = true;
    KvSaveScreenshot(View, Name);
}

void TViewWindow::AddJobMenu(QMenuBar* Bar, bool BoldOpen) {
    FMiSfTop = AddSubmenu(Bar, "MiSfTop", 12400);
    for (const TJobMenuItem& Job : JobMenuItems) {
        if (Job.SeparatorBefore)
            FMiSfTop->addSeparator();
        QAction* Action = AddItem(FMiSfTop, Job.MenuName, Job.Caption);
        Action->setData(Job.Command);
        if (BoldOpen && Job.Kind == TJobItemKind::Open) {
            QFont Bold = Action->font();
            Bold.setBold(true);
            Action->setFont(Bold);
        }
        connect(Action, &QAction::triggered, this, [this, Action] {
            if (FLogView)
                FLogView->RunJobItem(Action->data().toInt());
        });
        FMiSfItems[static_cast<size_t>(Job.Command)] = Action;
    }
    connect(FMiSfTop, &QMenu::aboutToShow, this, &TViewWindow::MiSfTopClick);
}

void TViewWindow::MiSfTopClick() {
    if (FLogView) {
        FLogView->MirrorJobMenu(FMiSfItems);
        return;
    }
    for (QAction* Item : FMiSfItems)
        Item->setEnabled(false);
}

QMenu* TViewWindow::AddSubmenu(QMenuBar* Bar, const char* Name, int Caption) {
    QMenu* Menu = Bar->addMenu(QString::number(Caption));
    Menu->setObjectName(Name);
    Menu->menuAction()->setObjectName(Name);
    return Menu;
}

QAction* TViewWindow::AddItem(QMenu* Menu, const char* Name, int Caption) {
    QAction* Action = Menu->addAction(QString::number(Caption));
    Action->setObjectName(Name);
    return Action;
}

#pragma once
// What the main windows of korvel and korvel-cntrl share: a client area
// that shows one view at a time, the status view or the job list, the
// steps that close one and show the other with File's Open and Status and
// the Job menu following them, the place each view had, and a picture of
// each view when it is first shown.
//
// Each program creates its views (their buttons and record source are its
// own), decides when a view may show and sets the menu items of its own
// afterwards. GUI thread only.

#include <array>
#include <string>

#include <QAction>
#include <QMainWindow>
#include <QPointer>

#include "components/LogForm.h"
#include "components/ViewGeometry.h"

class QMenu;
class QMenuBar;
class TResLoaderQt;
class TStatusForm;
class TStatusHelpClient;

class TViewWindow : public QMainWindow {
    Q_OBJECT
public:
    TStatusForm* StatusView() const { return FStatusView; }
    TLogForm* LogView() const { return FLogView; }
    // Closes the view shown, keeping where it was and how the job list was set up.
    void CloseViews();
    // The Job menu is about to open: its items show and enable as the job
    // list's popup offers them, and none without the list.
    void MiSfTopClick();

    // The program's answers to its views.
    virtual void WMSwitchView(int View) = 0;
    virtual void DisableCommands() = 0;
    virtual void EnableCommands() = 0;

protected:
    // StatusPicture, LogPicture: the names of the views' pictures.
    TViewWindow(const char* StatusPicture, const char* LogPicture, QWidget* Parent);

    void resizeEvent(QResizeEvent* Event) override;

    // Closes the view shown and shows the status view, with Open, Status and
    // the Job menu disabled.
    void OpenStatusView();
    // Closes the view shown and shows the job list set up as it was, with
    // Status and the Job menu enabled; false when the list closed meanwhile.
    bool OpenLogView();
    // The program's own views; OpenStatusView and OpenLogView place them.
    virtual void CreateStatusView() = 0;
    virtual void CreateLogView() = 0;
    // The job list is closing; it is released next.
    virtual void LogViewClosing() {}
    // A new view in the client area that asks WMSwitchView for the other
    // view: CreateStatusView and CreateLogView set FStatusView and FLogView
    // with them. The job list fills with the commands disabled, and the
    // window may take any size for it.
    TStatusForm* NewStatusView(TStatusHelpClient* Status, TResLoaderQt* Loader);
    TLogForm* NewLogView(TStatusHelpClient* Status, TResLoaderQt* Loader, const std::string& Base,
                         const std::string& DateFormat);
    void FormResize();
    // Lets the buttons of the views shown take clicks, or not.
    void AllowViewClicks(bool Allow);

    // The Job menu, FMiSfTop with FMiSfItems, built from JobMenuItems: it
    // repeats the job list's popup, each item carrying its command and
    // running it on the list's selection.
    void AddJobMenu(QMenuBar* Bar, bool BoldOpen);

    // Menus of resource captions: the caption is the text's number until the texts are loaded.
    static QMenu* AddSubmenu(QMenuBar* Bar, const char* Name, int Caption);
    static QAction* AddItem(QMenu* Menu, const char* Name, int Caption);
    template <class TForm>
    static QAction* AddItem(QMenu* Menu, const char* Name, int Caption, TForm* Form,
                            void (TForm::*Handler)()) {
        QAction* Action = AddItem(Menu, Name, Caption);
        connect(Action, &QAction::triggered, Form, Handler);
        return Action;
    }

    QWidget* FClient;
    TStatusForm* FStatusView = nullptr;
    QPointer<TLogForm> FLogView;
    TViewGeometry FGeometry;
    QMenu* FMiSfTop = nullptr;
    std::array<QAction*, JobItemCount> FMiSfItems{};
    QAction* FMiOpen = nullptr;
    QAction* FMiStatus = nullptr;

private:
    // Closes the view shown, with Open, Status and the Job menu disabled.
    void CloseViewsForChange();
    void SaveFirstPicture(QWidget* View, bool& Saved, const char* Name);

    const char* FStatusPicture;
    const char* FLogPicture;
    bool FStatusShot = false;
    bool FLogShot = false;
};

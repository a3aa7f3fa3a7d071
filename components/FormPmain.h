#pragma once
// The job properties dialog: one job shown on six pages, and the job
// actions confirmed.
//
// The upper band shows the job's received date, page count, spooled file
// and spooled job; the lower band print, keep, mail, error, status and
// completion; between them a tab bar switches the pages of JobPages.h. OK
// carries the caption of the action the dialog was opened for and runs it
// through the job's TJdescProp: a failure shows the job's message and the
// dialog stays open, so the user can correct the mail fields and try again
// or cancel. The action may wait for the host's answer (the monitor's
// service) while the dialog stays open: OK does nothing more meanwhile.
//
// The job list view creates one dialog and reuses it for every job
// (ShowJob, then exec); the job description stays the caller's. Help opens
// the base folder's help page of the context 111 + the page code where help
// is installed. GUI thread only.

#include <array>
#include <string>

#include <QDialog>
#include <QList>
#include <QIcon>

#include "components/JobPages.h"
#include "platform/KvBaseFolder.h"

class QLabel;
class QPushButton;
class QTabBar;
class TJdescProp;
class TRdEdit;
class TResLoaderQt;

// The dialog's client size.
inline constexpr int PmainWidth = 497;
inline constexpr int PmainHeight = 443;
inline constexpr int PmainHelpBase = 111;

// The tab a command opens on, given which pages have a tab: files for 7,
// message for 1, 2 and 8, processing for 10, attributes for the others;
// without that tab the attributes tab, and without that the first tab there is.
int PmainFirstPage(int Command, const std::array<bool, PageCount>& Present);
// The pages a job has a tab for.
std::array<bool, PageCount> PmainPresentPages(const TJdescProp& Prop);

class TFmPmain : public QDialog {
    Q_OBJECT
public:
    // Base: the base folder, for the help pages.
    TFmPmain(QWidget* Owner, TResLoaderQt* Loader, std::string Base);
    ~TFmPmain() override;

    void ShowJob(TJdescProp* Prop, const std::string& DateFormat, int Command);

    // The page code of the current tab (-1: none).
    int CurrentPage() const;
    // Switches to the tab of page Code when there is one.
    void SelectPage(int Code);
    // The page codes of the tabs, in order.
    std::vector<int> TabPages() const;

    TFmPfiles* Files() const { return FFiles; }
    TFmPmess* MessagePage() const { return FMess; }
    TFmPlist* MailList() const { return FList; }
    TFmPos400* Attributes() const { return FOs400; }
    TFmPproc* Processing() const { return FProc; }
    TFmPlua* Script() const { return FLua; }
    QWidget* Page(int Code) const;
    QTabBar* PropTabs() const { return FTabs; }
    QPushButton* BnOK() const { return FBnOK; }
    QPushButton* BnCancel() const { return FBnCancel; }
    QPushButton* BnHelp() const { return FBnHelp; }
    const std::string& JobCaption() const { return FJobCaption; }
    TJdescProp* Prop() const { return FProp; }
    bool ErrorRowShown() const;

    void PropTabsChanging();
    void PropTabsChange();
    void BnOKClick();
    void BnCancelClick();
    void BnHelpClick();
    void RoErrorDblClick();
    void UseListAddresses(const TStringList& Addresses);
    void ShowTrailer(bool Show);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void LoadTexts();
    void BuildTabs();
    void FillHeader(bool HostJob);
    void ShowErrorRow(bool Show);
    void ChangeTo(int Index);

    TResLoaderQt* FLoader;
    KvBaseFolder FBase;
    TJdescProp* FProp = nullptr;
    // The job's action runs and its outcome is due.
    bool FActing = false;
    std::array<QString, PageCount> FTabEntries;
    std::array<QString, 12> FOkCaptions;
    std::array<QString, 12> FTitles;
    QList<QIcon> FIcons;
    std::string FJobCaption;
    int FSavedHostHeight = 0;
    int FRowSpacing = 0;
    int FShownPage = -1;

    QWidget* FPropTabs;
    QTabBar* FTabs;
    QWidget* FPnTop;
    QWidget* FPnBlank;
    QWidget* FPnTrail;
    QLabel *FLbUser, *FLbSpJob;
    TRdEdit *FRoRcvDate, *FRoPages, *FRoSpFile, *FRoSpJob;
    QLabel *FLbPrint, *FLbSave, *FLbMail, *FLbError, *FLbStatus, *FLbCmpDte;
    TRdEdit *FRoPrint, *FRoSave, *FRoMail, *FRoError, *FRoStatus, *FRoCmpDte;
    QPushButton *FBnOK, *FBnCancel, *FBnHelp;
    TFmPfiles* FFiles;
    TFmPmess* FMess;
    TFmPlist* FList;
    TFmPos400* FOs400;
    TFmPproc* FProc;
    TFmPlua* FLua;
};

// Opens the help page of Context, or the help index when that page is
// missing; false when no help is installed.
bool ShowHelpPage(const KvBaseFolder& Base, int Context);
// Whether help is installed: the help index exists. Every Help button and
// menu item is enabled only then, so none of them does nothing.
bool HelpInstalled(const KvBaseFolder& Base);

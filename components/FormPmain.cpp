/*
 * Builds the job properties dialog with fixed pixel geometry and switches its six page widgets
 * through a tab bar whose tab data holds each tab's page code. ShowJob rebuilds the tabs for the
 * job, fills the header, the lower band and every page the job has, and then shows the first page.
 * Hiding the old page and showing the new one go through PropTabsChanging and PropTabsChange.
 * FShownPage records the page currently on screen. The message page takes over the lower band's
 * room while it is shown, and ShowTrailer gives that room back. OK hands the edited mail fields to
 * the job's TJdescProp and waits for its asynchronous outcome; FActing blocks further clicks until
 * that outcome arrives.
 */
#include "components/FormPmain.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "components/RdEdit.h"
#include "components/ResLoaderQt.h"
#include "jobs/JdescProp.h"
#include "platform/KvFile.h"
#include "settings/Addresses.h"

namespace {

// Text ids. The tab title of page K is 15000 + K, and LoadTexts reads the OK caption and window
// title of command C from 15020 + C and 15040 + C.
constexpr int TabEntryText = 15000;
constexpr int OkCaptionText = 15020;
constexpr int TitleText = 15040;
// Icons the loader cannot load are skipped, so FIcons may hold fewer entries than this list.
constexpr const char* IconNames[] = {"ASCICON", "CONICON", "PDFICON", "XLSICON", "ZIPICON"};

// Layout of the form: the tab control on the left, the buttons beside it.
constexpr int TabsWidth = 409;
// Three rows above the pages: the received time has a row of its own, as
// has the job (or user), so a long date or spooled-file name is never cut
// short by the next field.
constexpr int TopHeight = 64;
// The lower band's height; the band is pinned to the bottom of the form.
constexpr int TrailHeight = 118;
constexpr int LabelLeft = 4, LabelWidth = 80, ValueLeft = 86, ValueWidth = 314;
constexpr int RowHeight = 16;
// Design tops of the lower band's rows: print, save, mail, error, status, completion.
constexpr int TrailTops[] = {2, 20, 38, 56, 78, 96};
// Used for the error value and for a failed print.
constexpr const char* RedText = "color: rgb(255, 0, 0);";

// The label's text starts as the number of its text id. It is one row high, at X, Y within Parent.
QLabel* Caption(QWidget* Parent, const char* Name, int Number, int X, int Y, int Width) {
    auto* L = new QLabel(QString::number(Number), Parent);
    L->setObjectName(Name);
    L->setGeometry(X, Y, Width, RowHeight);
    return L;
}

TRdEdit* Value(QWidget* Parent, const char* Name, int X, int Y, int Width) {
    auto* E = new TRdEdit(Parent);
    E->setObjectName(Name);
    E->setGeometry(X, Y, Width, RowHeight);
    return E;
}

// Every button sits in the column right of the tabs: x = 409 + 6 = 415 and width 497 - 409 - 12 =
// 76.
QPushButton* Button(QWidget* Parent, const char* Name, int Number, int Top) {
    auto* B = new QPushButton(QString::number(Number), Parent);
    B->setObjectName(Name);
    B->setGeometry(TabsWidth + 6, Top, PmainWidth - TabsWidth - 12, 24);
    return B;
}

// Shifts W vertically by Delta and keeps its x.
void MoveTop(QWidget* W, int Delta) { W->move(W->x(), W->y() + Delta); }

} // namespace

// Checks the command's own page first, then the attributes page, then takes the lowest present
// code. Since files, message and processing are always present, -1 is not reached with
// PmainPresentPages' result. Example: the history command wants processing, which is present, so
// processing is returned.
int PmainFirstPage(int Command, const std::array<bool, PageCount>& Present) {
    int Wanted = PageAttributes;
    if (Command == JobCmdFiles)
        Wanted = PageFiles;
    else if (Command == JobCmdSend || Command == JobCmdResume || Command == JobCmdMessage)
        Wanted = PageMessage;
    else if (Command == JobCmdHistory)
        Wanted = PageProcessing;
    if (Present[static_cast<size_t>(Wanted)])
        return Wanted;
    if (Present[PageAttributes])
        return PageAttributes;
    // A JetDirect job without exit program has no attributes tab: its first tab instead.
    for (int Code = 0; Code < PageCount; ++Code)
        if (Present[static_cast<size_t>(Code)])
            return Code;
    return -1;
}

// Files, message and processing always have a tab. The mail list needs a print lookup or an
// address book other than DestNoBook, the attributes page needs a job that is not JetDirect or has
// an exit program, and the script page needs print or key script text.
std::array<bool, PageCount> PmainPresentPages(const TJdescProp& Prop) {
    std::array<bool, PageCount> Present{};
    Present[PageFiles] = true;
    Present[PageMessage] = true;
    Present[PageMailList] =
        !Prop.PrintLookup.empty() || (!Prop.AddrBook.empty() && Prop.AddrBook != DestNoBook);
    Present[PageAttributes] = !(Prop.JetDirect && !Prop.ExitProgram);
    Present[PageProcessing] = true;
    Present[PageScript] = !Prop.ScriptPrintText.empty() || !Prop.ScriptKeysText.empty();
    return Present;
}

bool HelpInstalled(const KvBaseFolder& Base) { return KvFileExists(Base.HelpIndexFile()); }

// The result is whatever the UI service's OpenDocument returns; false only when neither the page
// nor the index exists.
bool ShowHelpPage(const KvBaseFolder& Base, int Context) {
    std::string Path = Base.HelpPageFile(Context);
    if (!KvFileExists(Path))
        Path = Base.HelpIndexFile();
    if (!KvFileExists(Path))
        return false;
    return KvUi().OpenDocument(KvQtPath(Path));
}

// The window cannot be resized and is modal. Every widget gets a fixed geometry here, and the
// pages are created hidden inside PnBlank.
TFmPmain::TFmPmain(QWidget* Owner, TResLoaderQt* Loader, std::string Base)
    : QDialog(Owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FLoader(Loader), FBase(Base) {
    setObjectName("FmPmain");
    setWindowTitle("Job Properties");
    setFixedSize(PmainWidth, PmainHeight);
    setModal(true);

    FPropTabs = new QWidget(this);
    FPropTabs->setObjectName("PropTabs");
    FPropTabs->setGeometry(0, 0, TabsWidth, PmainHeight);
    FTabs = new QTabBar(FPropTabs);
    FTabs->setObjectName("PropTabBar");
    FTabs->setExpanding(false);
    // Six tabs fit the control's width side by side.
    FTabs->setStyleSheet("QTabBar::tab { padding: 3px 6px; margin-right: 1px; border: 1px solid #a8a8a8;"
                         " border-bottom: none; border-top-left-radius: 3px; border-top-right-radius: 3px;"
                         " background: #e2e2e2; }"
                         "QTabBar::tab:selected { background: #f7f7f7; }");
    FTabs->setDrawBase(true);
    // The bar's height with a tab in it.
    FTabs->addTab("15000");
    const int TabHeight = std::max(24, FTabs->sizeHint().height());
    FTabs->removeTab(0);
    FTabs->setGeometry(2, 2, TabsWidth - 4, TabHeight);

    FPnTop = new QWidget(FPropTabs);
    FPnTop->setObjectName("PnTop");
    FPnTop->setGeometry(2, 2 + TabHeight, TabsWidth - 4, TopHeight);
    // The value column runs from x 86 to 4 pixels short of the band's edge: 409 - 4 - 86 - 4 =
    // 315.
    const int FullWidth = TabsWidth - 4 - ValueLeft - 4;
    Caption(FPnTop, "LbRcvDate", 15101, LabelLeft, 4, LabelWidth);
    FRoRcvDate = Value(FPnTop, "RoRcvDate", ValueLeft, 4, FullWidth);
    Caption(FPnTop, "LbSplf", 15103, LabelLeft, 24, LabelWidth);
    FRoSpFile = Value(FPnTop, "RoSpFile", ValueLeft, 24, 170);
    Caption(FPnTop, "LbPages", 15102, 262, 24, 44);
    // The page count's value ends where full-width values end: 86 + 315 - 306 = 95 wide.
    FRoPages = Value(FPnTop, "RoPages", 306, 24, ValueLeft + FullWidth - 306);
    // LbSpJob and LbUser share one spot; FillHeader shows only one of them.
    FLbSpJob = Caption(FPnTop, "LbSpJob", 15104, LabelLeft, 44, LabelWidth);
    FLbUser = Caption(FPnTop, "LbUser", 15105, LabelLeft, 44, LabelWidth);
    FRoSpJob = Value(FPnTop, "RoSpJob", ValueLeft, 44, FullWidth);

    // With a 24-pixel tab bar, BlankTop is 2 + 24 + 64 = 90 and the blank panel is 443 - 118 - 90
    // - 2 = 233 high.
    const int BlankTop = FPnTop->y() + TopHeight;
    FPnBlank = new QWidget(FPropTabs);
    FPnBlank->setObjectName("PnBlank");
    FPnBlank->setGeometry(2, BlankTop, TabsWidth - 4, PmainHeight - TrailHeight - BlankTop - 2);

    FPnTrail = new QWidget(FPropTabs);
    FPnTrail->setObjectName("PnTrail");
    FPnTrail->setGeometry(2, PmainHeight - TrailHeight, TabsWidth - 4, TrailHeight);
    FLbPrint = Caption(FPnTrail, "LbPrint", 15106, LabelLeft, TrailTops[0], LabelWidth);
    FLbSave = Caption(FPnTrail, "LbSave", 15107, LabelLeft, TrailTops[1], LabelWidth);
    FLbMail = Caption(FPnTrail, "LbMail", 15108, LabelLeft, TrailTops[2], LabelWidth);
    FLbError = Caption(FPnTrail, "LbError", 15109, LabelLeft, TrailTops[3], LabelWidth);
    FLbStatus = Caption(FPnTrail, "LbStatus", 15110, LabelLeft, TrailTops[4], LabelWidth);
    FLbCmpDte = Caption(FPnTrail, "LbCmpDte", 15111, LabelLeft, TrailTops[5], LabelWidth);
    FRoPrint = Value(FPnTrail, "RoPrint", ValueLeft, TrailTops[0], ValueWidth);
    FRoSave = Value(FPnTrail, "RoSave", ValueLeft, TrailTops[1], ValueWidth);
    FRoMail = Value(FPnTrail, "RoMail", ValueLeft, TrailTops[2], ValueWidth);
    FRoError = Value(FPnTrail, "RoError", ValueLeft, TrailTops[3], ValueWidth);
    FRoError->setStyleSheet(RedText);
    FRoStatus = Value(FPnTrail, "RoStatus", ValueLeft, TrailTops[4], ValueWidth);
    FRoCmpDte = Value(FPnTrail, "RoCmpDte", ValueLeft, TrailTops[5], ValueWidth);

    // The buttons are stacked 30 pixels apart under the tab bar's height.
    FBnOK = Button(this, "BnOK", 15120, 2 + TabHeight + 4);
    FBnCancel = Button(this, "BnCancel", 15121, FBnOK->y() + 30);
    FBnCancel->setDefault(true);
    FBnHelp = Button(this, "BnHelp", 15122, FBnCancel->y() + 30);

    LoadTexts();
    FFiles = new TFmPfiles(FPnBlank, FLoader);
    FMess = new TFmPmess(FPnBlank, FLoader);
    FList = new TFmPlist(FPnBlank, FLoader);
    FOs400 = new TFmPos400(FPnBlank, FLoader);
    FProc = new TFmPproc(FPnBlank, FLoader);
    FLua = new TFmPlua(FPnBlank, FLoader);
    // No page is visible until PropTabsChange shows the current one.
    for (int Code = 0; Code < PageCount; ++Code)
        Page(Code)->hide();
    FFiles->SetImages(&FIcons);
    FMess->SetImages(&FIcons);
    FFiles->SetObjectProperties(ShowFileProperties);
    FList->OnUseAddresses = [this](TFmPlist*, const TStringList& Addresses) { UseListAddresses(Addresses); };

    // Design values. The blank panel's height is what ShowTrailer(true) restores, and the
    // status-to-mail spacing (78 - 38 = 40) tells ShowErrorRow whether the rows have been moved.
    FSavedHostHeight = FPnBlank->height();
    FRowSpacing = FLbStatus->y() - FLbMail->y();

    // The signal fires after the index has changed, so the page to hide comes from FShownPage, not
    // from the tab bar.
    connect(FTabs, &QTabBar::currentChanged, this, [this] {
        PropTabsChanging();
        PropTabsChange();
    });
    connect(FBnOK, &QPushButton::clicked, this, &TFmPmain::BnOKClick);
    connect(FBnCancel, &QPushButton::clicked, this, &TFmPmain::BnCancelClick);
    connect(FBnHelp, &QPushButton::clicked, this, &TFmPmain::BnHelpClick);
    connect(FRoError, &TRdEdit::DoubleClicked, this, &TFmPmain::RoErrorDblClick);
    // Double-clicking the error caption acts like double-clicking its value.
    FLbError->installEventFilter(this);
}

TFmPmain::~TFmPmain() = default;

// The double-click is acted on but not consumed; the event still goes on to the base class.
bool TFmPmain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FLbError && Event->type() == QEvent::MouseButtonDblClick)
        RoErrorDblClick();
    return QDialog::eventFilter(Watched, Event);
}

// Without a loader, every text is its id as a number. The loop over FOkCaptions fills FTitles too,
// since both have 12 entries.
void TFmPmain::LoadTexts() {
    if (FLoader && FLoader->Loaded())
        FLoader->LoadFormTexts(this);
    const auto Text = [this](int Id) { return FLoader ? FLoader->Text(Id) : QString::number(Id); };
    for (size_t K = 0; K < FTabEntries.size(); ++K)
        FTabEntries[K] = Text(TabEntryText + static_cast<int>(K));
    for (size_t C = 0; C < FOkCaptions.size(); ++C) {
        FOkCaptions[C] = Text(OkCaptionText + static_cast<int>(C));
        FTitles[C] = Text(TitleText + static_cast<int>(C));
    }
    for (const char* Name : IconNames) {
        QIcon Icon;
        if (FLoader && FLoader->LoadIcon(Icon, Name))
            FIcons << Icon;
    }
}

// Returns nullptr for a code outside the six pages, so callers pass only codes taken from tab data
// or FShownPage.
QWidget* TFmPmain::Page(int Code) const {
    switch (Code) {
    case PageFiles: return FFiles;
    case PageMessage: return FMess;
    case PageMailList: return FList;
    case PageAttributes: return FOs400;
    case PageProcessing: return FProc;
    case PageScript: return FLua;
    default: return nullptr;
    }
}

std::vector<int> TFmPmain::TabPages() const {
    std::vector<int> Pages;
    for (int I = 0; I < FTabs->count(); ++I)
        Pages.push_back(FTabs->tabData(I).toInt());
    return Pages;
}

int TFmPmain::CurrentPage() const {
    const int I = FTabs->currentIndex();
    return I < 0 ? -1 : FTabs->tabData(I).toInt();
}

// BuildTabs gives each code one tab, so at most one tab matches. Unless signals are blocked, the
// change runs PropTabsChanging and PropTabsChange.
void TFmPmain::SelectPage(int Code) {
    for (int I = 0; I < FTabs->count(); ++I)
        if (FTabs->tabData(I).toInt() == Code)
            FTabs->setCurrentIndex(I);
}

// Signals are blocked so that removing and adding tabs does not hide or show pages halfway. The
// tabs follow page-code order.
void TFmPmain::BuildTabs() {
    const QSignalBlocker Quiet(FTabs);
    while (FTabs->count() > 0)
        FTabs->removeTab(0);
    const auto Present = PmainPresentPages(*FProp);
    for (int Code = 0; Code < PageCount; ++Code) {
        if (!Present[static_cast<size_t>(Code)])
            continue;
        const int I = FTabs->addTab(FTabEntries[static_cast<size_t>(Code)]);
        FTabs->setTabData(I, Code);
    }
}

// The old page is hidden here and FShownPage is cleared, so the job change skips PropTabsChanging.
// FActing is cleared so an outcome still due for the previous job cannot block OK.
void TFmPmain::ShowJob(TJdescProp* Prop, const std::string& DateFormat, int Command) {
    FProp = Prop;
    FActing = false;
    if (FShownPage >= 0)
        Page(FShownPage)->hide();
    FShownPage = -1;
    BuildTabs();
    const bool Editable = Command == JobCmdSend || Command == JobCmdResume;
    const bool HostJob = IsHostStreamType(Prop->StreamType);
    FillHeader(HostJob);
    FFiles->Fill(*Prop, DateFormat);
    FMess->Fill(*Prop, DateFormat, Editable);
    const auto Present = PmainPresentPages(*Prop);
    if (Present[PageMailList])
        FList->Fill(*Prop, Prop->AddrBook.empty() ? Prop->PrintBook : Prop->AddrBook, Editable);
    if (Present[PageAttributes])
        FOs400->Fill(*Prop, HostJob);
    FProc->Fill(*Prop);
    if (Present[PageScript])
        FLua->Fill(*Prop);

    // A command outside 0..11 falls back to caption and title 0.
    const size_t C =
        Command >= 0 && static_cast<size_t>(Command) < FOkCaptions.size() ? static_cast<size_t>(Command) : 0;
    FBnOK->setText(FOkCaptions[C]);
    FBnCancel->setFocus();
    FJobCaption = KvAnsi(FTitles[C]) + Prop->JobName;
    setWindowTitle(KvQt(FJobCaption));
    FBnHelp->setEnabled(HelpInstalled(FBase));

    {
        // The first page is selected without signals. ShowTrailer(true) then restores the band a
        // previously shown message page may have taken, and PropTabsChange shows the page
        // explicitly.
        const QSignalBlocker Quiet(FTabs);
        SelectPage(PmainFirstPage(Command, Present));
    }
    ShowTrailer(true);
    PropTabsChange();
}

void TFmPmain::FillHeader(bool HostJob) {
    const TJdescProp& P = *FProp;
    // Host jobs show "spool file / host file number" and "job/user/number" under the job caption.
    // Other jobs show only the user, under the user caption, which takes the job caption's row.
    FRoSpFile->setText(KvQtHostText(HostJob ? P.SpoolFile + " / " + P.HostFileNumber : P.SpoolFile));
    if (HostJob) {
        FRoSpJob->setText(KvQtHostText(P.HostJobName + "/" + P.User + "/" + P.HostJobNumber));
        FLbUser->hide();
        FLbSpJob->show();
    } else {
        FRoSpJob->setText(KvQtHostText(P.User));
        FLbUser->move(FLbUser->x(), FLbSpJob->y());
        FLbSpJob->hide();
        FLbUser->show();
    }
    FRoRcvDate->setText(KvQt(P.DateLong));
    FRoPages->setText(KvQt(" " + std::to_string(P.PageCount)));

    std::string Print;
    bool PrintFailed = false;
    // The print row stays empty without copies. Example: no printer name, 3 copies and no error
    // gives "*DEFAULT (3 copies)". A print error replaces the text and turns it red.
    if (P.PrintCopies > 0) {
        Print = P.PrinterName.empty() ? "*DEFAULT" : P.PrinterName;
        if (P.PrintCopies > 1)
            Print += " (" + std::to_string(P.PrintCopies) + " copies)";
        if (!P.PrintError.empty()) {
            Print = P.PrintError;
            PrintFailed = true;
        }
    }
    FRoPrint->setText(KvQt(Print));
    // Copying the save value's style sheet resets the red from an earlier job.
    FRoPrint->setStyleSheet(PrintFailed ? RedText : FRoSave->styleSheet());
    // Where names a sender sent went, they read as the lists show them.
    FRoSave->setText(KvQtHostText(P.KeepDisplay));
    FRoMail->setText(KvQtHostText(P.MailedTo));
    FRoError->setText(KvQtHostText(P.ErrorText));
    FRoStatus->setText(KvQt(P.StatusExplanation(P.StatCode)));
    FRoCmpDte->setText(KvQt(P.CompletedDate));
    // Long texts show their beginning rather than their end.
    for (TRdEdit* E :
         {FRoSpFile, FRoSpJob, FRoRcvDate, FRoPrint, FRoSave, FRoMail, FRoError, FRoStatus, FRoCmpDte})
        E->setCursorPosition(0);
    ShowErrorRow(P.ErrorCode != 0);
}

// Hiding the error row moves save 20 to 24, mail 38 to 46 and status 78 to 74. That cuts the
// status-to-mail spacing from 40 to 28, which marks the moved state, so a second hide or show
// moves nothing. The values then follow their labels.
void TFmPmain::ShowErrorRow(bool Show) {
    const bool Spread = FLbStatus->y() - FLbMail->y() < FRowSpacing;
    FLbError->setVisible(Show);
    FRoError->setVisible(Show);
    // Without an error row the save, mail and status rows share its room.
    if (Show && Spread) {
        MoveTop(FLbSave, -4);
        MoveTop(FLbMail, -8);
        MoveTop(FLbStatus, 4);
    } else if (!Show && !Spread) {
        MoveTop(FLbSave, 4);
        MoveTop(FLbMail, 8);
        MoveTop(FLbStatus, -4);
    }
    FRoSave->move(FRoSave->x(), FLbSave->y());
    FRoMail->move(FRoMail->x(), FLbMail->y());
    FRoStatus->move(FRoStatus->x(), FLbStatus->y());
}

// isHidden answers correctly even while the dialog itself is not shown, where isVisible would be
// false.
bool TFmPmain::ErrorRowShown() const { return !FRoError->isHidden(); }

// Hiding stretches the blank panel to the bottom of the tab control and first remembers its
// height, which showing restores. The shown page is resized to fill the panel.
void TFmPmain::ShowTrailer(bool Show) {
    if (Show) {
        FPnBlank->resize(FPnBlank->width(), FSavedHostHeight);
    } else {
        FSavedHostHeight = FPnBlank->height();
        FPnBlank->resize(FPnBlank->width(), FPropTabs->height() - FPnBlank->y());
    }
    FPnTrail->setVisible(Show);
    if (FShownPage >= 0)
        Page(FShownPage)->setGeometry(FPnBlank->rect());
}

// Leaving the message page gives the lower band back before the next page is shown.
void TFmPmain::PropTabsChanging() {
    if (FShownPage < 0)
        return;
    Page(FShownPage)->hide();
    if (FShownPage == PageMessage)
        ShowTrailer(true);
    FShownPage = -1;
}

// The message page uses the lower band's room. The mail list is sorted by clicking its own sort
// button on every visit.
void TFmPmain::PropTabsChange() {
    const int Code = CurrentPage();
    if (Code < 0)
        return;
    if (Code == PageMessage)
        ShowTrailer(false);
    QWidget* P = Page(Code);
    P->setGeometry(FPnBlank->rect());
    P->show();
    FShownPage = Code;
    // The book is sorted on every visit.
    if (Code == PageMailList)
        FList->BnSort()->click();
}

// Goes through the tab bar, so the usual hide and show steps run.
void TFmPmain::ChangeTo(int Code) {
    if (CurrentPage() != Code)
        SelectPage(Code);
}

void TFmPmain::RoErrorDblClick() {
    if (CurrentPage() != PageProcessing)
        ChangeTo(PageProcessing);
}

// Passes the mail list's addresses to the message page and switches to it.
void TFmPmain::UseListAddresses(const TStringList& Addresses) {
    FMess->AddAddresses(Addresses);
    ChangeTo(PageMessage);
}

// FActing ignores further clicks while Execute is pending. The callback checks that the dialog
// still exists and still shows the same job, since ShowJob may have been called again meanwhile.
// Success closes with 1; failure warns, keeps the dialog open and lets OK run again.
void TFmPmain::BnOKClick() {
    if (!FProp || FActing)
        return;
    FProp->EditToAddr = FMess->GetAddresses();
    FProp->EditSubject = FMess->GetSubject();
    FProp->EditBody = FMess->GetBody();
    FProp->EditFrom = FMess->GetReplyAddress();
    FActing = true;
    const QPointer<TFmPmain> Self(this);
    TJdescProp* Prop = FProp;
    Prop->Execute([Self, Prop](bool Ok) {
        if (!Self || Self->FProp != Prop)
            return;
        Self->FActing = false;
        if (Ok)
            Self->done(1);
        else
            WarningBox(Prop->Message, Self->FJobCaption);
    });
}

// Closes with result 1, the same value a successful action uses.
void TFmPmain::BnCancelClick() { done(1); }

// The help context is 111 + the current page code; ShowHelpPage's result is not used.
void TFmPmain::BnHelpClick() {
    const int Code = CurrentPage();
    if (Code >= 0)
        ShowHelpPage(FBase, PmainHelpBase + Code);
}

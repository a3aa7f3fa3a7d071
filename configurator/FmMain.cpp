#include "configurator/FmMain.h"

#include "components/FormPmain.h"

#include <cmath>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "components/AboutBox.h"
#include "components/HostNames.h"
#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "components/ResLoaderQt.h"
#include "configurator/FmMain_p.h"
#include "configurator/FmPaper.h"
#include "configurator/OptPages.h"
#include "configurator/OptRegistry.h"
#include "configurator/OptRules.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvProcess.h"
#include "platform/KvTrustedFiles.h"
#include "settings/AnsiText.h"
#include "settings/LstAddr.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"

namespace {

constexpr const char* HelpContextProperty = "HelpContext";
constexpr int TextWeb = 12001, TextMail = 12002;
constexpr int TextTitleSystem = 16020, TextTitleMarkup = 16021;
constexpr int TextQuestionSystem = 16022, TextQuestionMarkup = 16023;
constexpr int TextOpenTitle = 16011, TextSaveTitle = 16012, TextFilter = 16013;
constexpr int HelpSystem = 8, HelpMarkup = 9;

// Labels that read differently in a markup: the caption's number is replaced.
QString MarkupCaption(const QString& Caption) {
    if (Caption == "16303")
        return "16323";
    if (Caption == "16304")
        return "16324";
    if (Caption >= "16511" && Caption <= "16519")
        return QString::number(CaptionNumber(KvAnsi(Caption)) + 10);
    return Caption;
}

} // namespace

int OptModeOf(const std::string& Argument) {
    if (Argument == "1")
        return OPTMODE_MARKUP;
    if (Argument == "2")
        return OPTMODE_SYSTEM_SERVICE;
    if (Argument == "3")
        return OPTMODE_MARKUP_SERVICE;
    return OPTMODE_SYSTEM;
}

TFmMain::TFmMain(std::string Base, std::vector<std::string> Args, std::string ProgramFolder)
    : FBase(Base), FPrograms(KvBinFolder::GivenOrRunning(ProgramFolder)), FArgs(std::move(Args)) {
    setObjectName("FmMain");
    KvSetAppWindow(this);

    const int Mode = FArgs.empty() ? OPTMODE_SYSTEM : OptModeOf(FArgs.front());
    FIsSystem = Mode == OPTMODE_SYSTEM || Mode == OPTMODE_SYSTEM_SERVICE;
    FServiceFlag = Mode == OPTMODE_SYSTEM_SERVICE || Mode == OPTMODE_MARKUP_SERVICE;

    FEnv.ProgramMachine = MachineOfPath(KvProgramPath());
    FEnv.ComputerName = ComputerNameText();
    FEnv.BaseFolder = FBase.Root();
    FEnv.MarkupFolder = FBase.Markup();
    FSystemPath = FBase.SettingsFile();
    FLoader = std::make_unique<TResLoaderQt>(GuiTextPath(FBase));

    BuildForm();
    // Help is offered only where it is installed, as in the other programs.
    FBnHelp->setEnabled(HelpInstalled(FBase));
    FMiHelp->setVisible(HelpInstalled(FBase));
    LoadModeTexts(FIsSystem);
    ApplyCaptions(this);
}

TFmMain::~TFmMain() {
    if (FAboutBox)
        delete FAboutBox.data();
    if (KvAppWindow() == this)
        KvSetAppWindow(nullptr);
}

void TFmMain::BuildForm() {
    auto* Client = new QWidget(this);
    Client->setObjectName("Client");
    Client->setFixedSize(OptClientWidth, OptClientHeight);
    setCentralWidget(Client);

    FOptPages = new TSideTabWidget(Client);
    FOptPages->setObjectName("OptPages");
    FBnClose = new QPushButton("16001", Client);
    FBnClose->setObjectName("BnClose");
    FBnSave = new QPushButton("16002", Client);
    FBnSave->setObjectName("BnSave");
    FBnHelp = new QPushButton("16003", Client);
    FBnHelp->setObjectName("BnHelp");

    auto* Layout = new QVBoxLayout(Client);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(6);
    Layout->addWidget(FOptPages, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(FBnHelp);
    Buttons->addStretch(1);
    Buttons->addWidget(FBnSave);
    Buttons->addWidget(FBnClose);
    Layout->addLayout(Buttons);

    auto Item = [this](QMenu* Menu, const char* Name, const char* Caption, void (TFmMain::*Handler)()) {
        QAction* Action = Menu->addAction(Caption);
        Action->setObjectName(Name);
        connect(Action, &QAction::triggered, this, Handler);
        return Action;
    };
    FMiFiler = menuBar()->addMenu("12800");
    FMiFiler->setObjectName("MiFiler");
    FMiOpen = Item(FMiFiler, "MiOpen", "12801", &TFmMain::MiOpenClick);
    FMiSave = Item(FMiFiler, "MiSave", "12802", &TFmMain::MiSaveClick);
    FMiSaveAs = Item(FMiFiler, "MiSaveAs", "12803", &TFmMain::MiSaveAsClick);
    FMiFiler->addSeparator();
    FMiExit = Item(FMiFiler, "MiExit", "12804", &TFmMain::MiExitClick);
    FMiHelper = menuBar()->addMenu("12300");
    FMiHelper->setObjectName("MiHelper");
    FMiHelp = Item(FMiHelper, "MiHelp", "12301", &TFmMain::MiHelpClick);
    FMiHelp->setShortcut(QKeySequence(Qt::Key_F1));
    FMiWeb = Item(FMiHelper, "MiWeb", "12302", &TFmMain::MiWebClick);
    FMiMail = Item(FMiHelper, "MiMail", "12303", &TFmMain::MiMailClick);
    FMiAbout = Item(FMiHelper, "MiAbout", "12304", &TFmMain::MiAboutClick);

    connect(FBnClose, &QPushButton::clicked, this, &TFmMain::BnCloseClick);
    connect(FBnSave, &QPushButton::clicked, this, &TFmMain::MiSaveClick);
    connect(FBnHelp, &QPushButton::clicked, this, &TFmMain::BnHelpClick);
    // Esc answers like the Close button.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &TFmMain::BnCloseClick);
    connect(FOptPages, &QTabWidget::currentChanged, this, [this](int Entered) {
        OptPagesChanging(FCurrentTab);
        FCurrentTab = Entered;
        OptPagesChange(Entered);
    });
    // The window keeps its size: every page is laid out for it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// --- start-up

bool TFmMain::Start() {
    // The delivered settings stay in place (the service copies them into each
    // new base folder); a base without Korvel.ini starts from a copy of them.
    if (const std::string Delivered = FBase.DeliveredSettingsFile();
        !KvFileExists(FSystemPath) && KvFileExists(Delivered)) {
        KvIgnoreFailure("a folder the user may not write: the pages show the defaults",
                        [&] { KvCopyFile(Delivered, FSystemPath, false); });
    }
    OpenFile(FSystemPath);
    if (!FIsSystem) {
        if (!FReadOnly) {
            const bool HasFolder = KvFolderExists(FEnv.MarkupFolder);
            FReadOnly = !KvFolderWritable(HasFolder ? FEnv.MarkupFolder : FBase.Root());
        }
        bool Chosen = false;
        if (FArgs.size() < 2) {
            Chosen = ChooseMarkup("");
        } else if (KvIsBareName(FArgs[1])) {
            Chosen = TakeMarkup(FBase.InMarkup(FArgs[1]));
        } else {
            WarningBox("Markup: " + FArgs[1] + " is no markup name", FTitle);
        }
        if (!Chosen)
            return false;
        ReadSystemValues(*FFile);
        OpenFile(FMarkupPath);
        if (!ConfirmUnreadable(true))
            return false;
        ShowMarkupCaption(FMarkupPath);
    } else {
        if (!FReadOnly)
            FReadOnly = !KvFolderWritable(FBase.Root());
        // A file that cannot be read asks its own question, which says why.
        if (!(FFileReadOnly ? ConfirmUnreadable(true) : ConfirmSystemFile(FSystemPath)))
            return false;
        ReadSystemValues(*FFile);
    }
    ShowSaveActions();
    CreatePages();
    LoadAllPages();
    FOptPages->setCurrentIndex(0);
    return true;
}

void TFmMain::ShowSaveActions() {
    FMiSave->setEnabled(!ReadOnly());
    // Save As copies the markup's lines: only from a file that could be read.
    FMiSaveAs->setEnabled(!ReadOnly());
    FBnSave->setEnabled(!ReadOnly());
}

void TFmMain::OpenFile(const std::string& Path) {
    FFileReadOnly = false;
    try {
        FFile = std::make_unique<TPinFile>(Path);
        // The bytes are kept as they are; the pages show the defaults.
        FFileReadOnly = !FFile->TextFault().empty();
    } catch (const KvError& Error) {
        // A file that cannot be read is never written over.
        WarningBox("File: " + KvFileNameOf(Path) + " cannot be read: " + Error.what(), FTitle);
        FFile = std::make_unique<TPinFile>(TPinFile::FromText("", Path));
        FFileReadOnly = true;
    }
    FFileText = FFile->Text();
    ShowSaveActions();
}

bool TFmMain::ConfirmUnreadable(bool Ask) {
    if (FFile->TextFault().empty())
        return true;
    // The fault names characters of a file saved in UTF-8 as UTF-8.
    const QString Text = "File: " + KvQtPath(KvFileNameOf(FFile->FileName())) +
                         " cannot be read as settings: " + KvQtHostText(FFile->TextFault()) +
                         ".\r\nIt is shown read-only, with the defaults, and is not changed.";
    if (!Ask) {
        WarningBoxQt(Text, FTitle);
        return true;
    }
    return QuestionBoxQt(Text + "\r\n\r\nContinue ?", FTitle, false) == IDOK;
}

void TFmMain::LoadModeTexts(bool IsSystem) {
    FLoader->ReadText(FWebAddress, TextWeb);
    FLoader->ReadText(FMailAddress, TextMail);
    FLoader->ReadText(FTitle, IsSystem ? TextTitleSystem : TextTitleMarkup);
    FLoader->ReadTextReplace(FSaveQuestion, IsSystem ? TextQuestionSystem : TextQuestionMarkup, "&N&N",
                             "\n\n");
    setWindowTitle(KvQt(FTitle));
    FMiOpen->setVisible(!IsSystem);
    FMiSaveAs->setVisible(!IsSystem);
    FLoader->ReadText(FOpenTitle, TextOpenTitle);
    FLoader->ReadText(FSaveTitle, TextSaveTitle);
    FLoader->ReadText(FFilter, TextFilter);
}

void TFmMain::ApplyCaptions(QWidget* Form) {
    for (QAction* Action : Form->findChildren<QAction*>())
        if (!Action->isSeparator())
            FLoader->LoadMenuText(Action);
    for (QMenu* Menu : Form->findChildren<QMenu*>())
        FLoader->LoadMenuText(Menu->menuAction());
    for (QAbstractButton* Button : Form->findChildren<QAbstractButton*>())
        FLoader->LoadButtonText(Button);
    for (QTabWidget* Tabs : Form->findChildren<QTabWidget*>())
        for (int I = 0; I < Tabs->count(); ++I)
            Tabs->setTabText(I, FLoader->Text(CaptionNumber(KvAnsi(Tabs->tabText(I)))));
    for (QLabel* Label : Form->findChildren<QLabel*>()) {
        if (!FIsSystem)
            Label->setText(MarkupCaption(Label->text()));
        FLoader->LoadLabelText(Label);
    }
    for (QGroupBox* Group : Form->findChildren<QGroupBox*>()) {
        const int Id = CaptionNumber(KvAnsi(Group->title()));
        if (Id > 0)
            Group->setTitle(FLoader->Text(Id));
    }
}

void TFmMain::ReadSystemValues(const TPinFile& File) {
    using namespace IniGeometry;
    FEnv.PortraitWidth = static_cast<int>(std::trunc(File.ReadFloat(Portrait, PageWidth, 595)));
    FEnv.PortraitLength = static_cast<int>(std::trunc(File.ReadFloat(Portrait, PageLength, 841)));
    FEnv.SystemUom = File.ReadInteger(IniPdf::Section, IniPdf::Uom, 0);
    const TIniDescField& Case = *FindIniField("OtherCaseSensitive");
    FEnv.CaseSensitive = File.ReadBool(Case.Section, Case.Key, std::get<bool>(Case.Default));
}

bool TFmMain::ConfirmSystemFile(const std::string& Path) {
    if (!FReadOnly)
        return true;
    return QuestionBox("File: " + KvFileNameOf(Path) + " cannot be changed\r\nContinue ?", FTitle, false) ==
           IDOK;
}

void TFmMain::ShowMarkupCaption(const std::string& Path) {
    // A markup is named by its queue, as the host wrote it.
    setWindowTitle(KvQt(std::string(KvTrimRight(FTitle)) + ": ") + KvQtHostText(KvStemOf(Path)));
}

// --- markups

std::string TFmMain::ReadLastMarkup() {
    const std::string Name = ReadOptRegistry(RegLastMarkup);
    return KvIsBareName(Name) ? Name : std::string();
}

void TFmMain::WriteLastMarkup(const std::string& FileName) { WriteOptRegistry(RegLastMarkup, FileName); }

void TFmMain::Foreground() {
    raise();
    activateWindow();
}

bool TFmMain::ChooseMarkup(const std::string& FileName) {
    const std::string Start = FileName.empty() ? ReadLastMarkup() : KvFileNameOf(FileName);
    const QString Chosen =
        KvUi().OpenOrNewFileName(this, KvQt(FOpenTitle), KvQtPath(FBase.InMarkup(Start)), KvQt(FFilter));
    if (Chosen.isEmpty()) {
        Foreground();
        return false;
    }
    return TakeMarkup(KvPathOf(Chosen));
}

bool TFmMain::TakeMarkup(const std::string& Chosen) {
    FCreated = false;
    // Markups live in the markup folder, where the service looks for them,
    // under names that stay file names there.
    const std::string Name = MarkupNameOf(Chosen);
    if (Name.empty() || !KvSameFolder(KvFolderOf(Chosen), FEnv.MarkupFolder)) {
        WarningBox("Markup: " + KvFileNameOf(Chosen) + " is no markup of " + FEnv.MarkupFolder, FTitle);
        Foreground();
        return false;
    }
    const std::string Path = FBase.MarkupFile(Name);
    if (!KvFileExists(Path) && !FReadOnly) {
        FBookExisted = KvFileExists(AddrBookPath(FEnv.MarkupFolder, Name));
        try {
            KvCreateFolders(FEnv.MarkupFolder);
            KvWriteFile(Path, MarkupSkeletonText(), KvWriteSync::File, KvFileOwner::Kept);
        } catch (const KvError& Error) {
            WarningBox("Markup: " + Name + " cannot be created: " + Error.what(), FTitle);
            Foreground();
            return false;
        }
        FCreated = true;
    }
    FMarkupPath = Path;
    FEnv.MarkupName = Name;
    bool Result = true;
    if (FReadOnly) {
        if (!KvFileExists(Path)) {
            WarningBox("Markup: " + Name + " cannot be created (directory is read-only) ", FTitle);
            Result = false;
        } else {
            Result = QuestionBox("Markup: " + Name + " cannot be changed\r\n\r\nContinue ?", FTitle, false) ==
                     IDOK;
        }
    } else {
        WriteLastMarkup(KvFileNameOf(Path));
    }
    Foreground();
    return Result;
}

// --- pages

TOptionPage* TFmMain::Page(const QString& Sheet) const {
    QWidget* Tab = FOptPages->findChild<QWidget*>(Sheet);
    return Tab ? Tab->findChild<TOptionPage*>() : nullptr;
}

void TFmMain::CreatePages() {
    for (const TPageSpec& Spec : OptPageTable()) {
        const int Help = FIsSystem ? Spec.HelpSystem : Spec.HelpMarkup;
        if (Help == 0)
            continue;
        auto* Sheet = new QWidget;
        Sheet->setObjectName(Spec.Sheet);
        Sheet->setProperty(HelpContextProperty, Help);
        auto* Layout = new QVBoxLayout(Sheet);
        Layout->setContentsMargins(0, 0, 0, 0);
        TOptionPage* Page = Spec.Create(FEnv, Sheet);
        Layout->addWidget(Page);
        Page->hide();
        FOptPages->addTab(Sheet, FLoader->Text(Spec.TabText));
        ApplyCaptions(Page);
        Page->LoadCaptions(*FLoader, FIsSystem);
        connect(Page, &TOptionPage::OnUnitChanged, this, &TFmMain::UnitsChanged);
        FPages.push_back(Page);
    }
}

void TFmMain::LoadAllPages() {
    for (TOptionPage* Page : FPages) {
        Page->LoadPage(*FFile, FIsSystem);
        Page->show();
    }
    UnitsChanged();
    FSavePending = false;
}

bool TFmMain::AnyPageChanged() {
    for (TOptionPage* Page : FPages)
        if (Page->IsPageChanged())
            return true;
    return (!FIsSystem && FCreated) || FSavePending;
}

std::string TFmMain::SaveTarget(const std::string& Path) const {
    // A markup or settings file that is a link (one file shared by several
    // names or bases) is written where the link leads, and the link stays,
    // where the service would read that file; otherwise it is not written.
    const std::string What =
        FIsSystem ? std::string("The settings file") : "The markup " + MarkupNameOf(Path);
    return KvSaveTarget(Path, KvTrustedAccounts::OfService(FBase.Root()), What);
}

bool TFmMain::SaveAllPages() {
    // A file that is no settings text is never written over.
    if (FFileReadOnly)
        return false;
    for (TOptionPage* Page : FPages)
        Page->SavePage(*FFile, FIsSystem);
    // A save that changed nothing leaves the file as it is.
    const std::string Text = FFile->Text();
    if (Text != FFileText || !KvFileExists(FFile->FileName())) {
        try {
            KvWriteFile(SaveTarget(FFile->FileName()), FFile->Bytes(), KvWriteSync::FileAndFolder,
                        KvFileOwner::Kept);
        } catch (const KvError& Error) {
            // The pages took their values as saved; the window keeps them pending.
            FSavePending = true;
            WarningBox("File: " + KvFileNameOf(FFile->FileName()) + " cannot be saved: " + Error.what(),
                       FTitle);
            return false;
        }
        FFileText = Text;
    }
    FSavePending = false;
    FCreated = false;
    return true;
}

bool TFmMain::QuerySaveChanges() {
    if (!MustAskToSave(ReadOnly(), AnyPageChanged()))
        return true;
    int Answer = FStopping ? IDNO : QuestionBox(FSaveQuestion, FTitle, true);
    // A stop while the question was open answers it with No.
    if (FStopping)
        Answer = IDNO;
    if (Answer == IDYES)
        return SaveAllPages();
    if (Answer != IDNO)
        return false;
    const TDiscardNew Discard = DiscardOnNo(FIsSystem, FCreated, FBookExisted);
    if (Discard.DeleteMarkup)
        KvDeleteFile(FMarkupPath);
    if (Discard.DeleteBook)
        KvDeleteFile(AddrBookPath(FEnv.MarkupFolder, FEnv.MarkupName));
    FCreated = false;
    FSavePending = false;
    return true;
}

void TFmMain::UnitsChanged() {
    if (auto* Paper = qobject_cast<TFmPaper*>(Page("PgPaper"))) {
        FEnv.UnitName = Paper->UnitName();
        FEnv.UnitFactor = Paper->UnitFactor();
        FEnv.PageWidth = Paper->LandscapeWidth();
        FEnv.PageLength = Paper->LandscapeLength();
    }
    // A markup that sets no page size places images on the system's portrait page.
    if (FEnv.PageWidth <= 0 || FEnv.PageLength <= 0) {
        FEnv.PageWidth = FEnv.PortraitWidth;
        FEnv.PageLength = FEnv.PortraitLength;
    }
    for (TOptionPage* Page : FPages)
        Page->UnitsChanged();
}

void TFmMain::OptPagesChanging(int Leaving) {
    if (Leaving < 0 || Leaving >= static_cast<int>(FPages.size()))
        return;
    TOptionPage* Page = FPages[static_cast<size_t>(Leaving)];
    Page->PageLeaving();
    if (const auto Book = Page->ChosenBook())
        FEnv.CarriedBook = *Book;
}

void TFmMain::OptPagesChange(int Entered) {
    if (Entered < 0 || Entered >= static_cast<int>(FPages.size()))
        return;
    UnitsChanged();
    FPages[static_cast<size_t>(Entered)]->PageEntered();
}

// --- menu and buttons

void TFmMain::closeEvent(QCloseEvent* Event) {
    if (!QuerySaveChanges()) {
        Event->ignore();
        return;
    }
    Event->accept();
    if (FAboutBox)
        FAboutBox->close();
    emit Closed();
}

void TFmMain::StopRequested() {
    FStopping = true;
    // A question on the screen is answered No; the window then closes.
    if (QWidget* Modal = QApplication::activeModalWidget())
        Modal->close();
    QTimer::singleShot(0, this, [this] { close(); });
}

void TFmMain::MiOpenClick() {
    if (FIsSystem || !QuerySaveChanges() || !ChooseMarkup(FMarkupPath))
        return;
    OpenFile(FMarkupPath);
    ConfirmUnreadable(false);
    ShowMarkupCaption(FMarkupPath);
    LoadAllPages();
    FOptPages->setCurrentIndex(0);
}

void TFmMain::MiSaveAsClick() {
    if (FIsSystem || !QuerySaveChanges())
        return;
    const QString Chosen =
        KvUi().SaveFileName(this, KvQt(FSaveTitle), KvQtPath(FBase.InMarkup(FEnv.MarkupName)), KvQt(FFilter));
    if (Chosen.isEmpty()) {
        Foreground();
        return;
    }
    const std::string ChosenPath = KvPathOf(Chosen);
    const std::string Name = MarkupNameOf(ChosenPath);
    const bool InFolder = KvSameFolder(KvFolderOf(ChosenPath), FEnv.MarkupFolder);
    // The lines are taken before anything is written: the new file may be the current one.
    const auto Current = KvReadFile(FMarkupPath);
    const std::string Lines = Current ? *Current : FFile->Bytes();
    const std::string Path = FBase.MarkupFile(Name);
    try {
        if (Name.empty() || !InFolder)
            throw KvError(ErrGeneral, "no markup of " + FEnv.MarkupFolder);
        KvWriteFile(SaveTarget(Path), Lines, KvWriteSync::File, KvFileOwner::Kept);
    } catch (const KvError& Error) {
        WarningBox("Markup: " + KvStemOf(ChosenPath) + " cannot be created: " + Error.what(), FTitle);
        return;
    }
    OpenFile(Path);
    FMarkupPath = Path;
    FEnv.MarkupName = Name;
    FCreated = false;
    LoadAllPages();
    ShowMarkupCaption(Path);
    WriteLastMarkup(KvFileNameOf(Path));
    Foreground();
}

void TFmMain::ShowHelp(int Context) { ShowHelpPage(FBase, Context); }

void TFmMain::BnHelpClick() {
    if (QWidget* Sheet = FOptPages->currentWidget())
        ShowHelp(Sheet->property(HelpContextProperty).toInt());
}

void TFmMain::MiHelpClick() { ShowHelp(FIsSystem ? HelpSystem : HelpMarkup); }

void TFmMain::MiWebClick() { KvUi().OpenDocument(KvQt(FWebAddress)); }

void TFmMain::MiMailClick() { KvUi().OpenDocument(KvQt(FMailAddress)); }

const std::string& TFmMain::VersionText() {
    if (FVersionText.empty())
        FVersionText =
            KvFileVersionText(KvProgramPath()) + ", " + KvFileVersionText(FPrograms.EngineLibrary());
    return FVersionText;
}

void TFmMain::MiAboutClick() {
    if (!FAboutBox) {
        FAboutBox = new TAboutBox(nullptr, FServiceFlag, FLoader.get());
        FAboutBox->VersionText = VersionText();
    }
    FAboutBox->show();
    FAboutBox->raise();
    FAboutBox->activateWindow();
}

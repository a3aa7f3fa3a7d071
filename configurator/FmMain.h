#pragma once
// The main window of korvel-opt: the settings editor.
//
// It edits either the system settings file <base>/Korvel.ini (modes 0 and
// 2) or one markup <base>/Markup/<name>.mku (modes 1 and 3); modes 2 and 3
// only tell the About box that the service started it. Each option page
// sits on a tab of its own (the page table, OptPages.h) and edits its keys
// through the setting controls; the window reads the file once, hands it to
// every page, and after every page saved writes it once (CR LF, through a
// temporary file). A save that changed nothing writes nothing.
//
// Markups are chosen as bare names in the markup folder; a name typed that
// does not exist is created with the skeleton sections, and answering No to
// the save question for it removes it again, with its address book when the
// book did not exist before. Where the base folder cannot be written the
// file is shown read-only: saving is off and closing never asks. So is a
// file that is no settings text (saved as UTF-16, holding NUL bytes, or
// without a section line, TPinFile::TextFault): the window names the fault
// and shows the file read-only, or not at all; such a file is never written
// over. A save that fails says so and keeps the changes for the next try.
// SIGTERM, SIGINT and SIGHUP close the window as if the save question were
// answered No.
//
// The window owns the resource texts, the file object, the pages and the
// About box. Dialogs and message boxes go through KvUi(). GUI thread only.

#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "components/AboutBox.h"

#include "configurator/OptionPage.h"
#include "platform/KvBaseFolder.h"

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class TAboutBox;
class TPinFile;
class TResLoaderQt;

// The modes of the first argument.
inline constexpr int OPTMODE_SYSTEM = 0;
inline constexpr int OPTMODE_MARKUP = 1;
inline constexpr int OPTMODE_SYSTEM_SERVICE = 2;
inline constexpr int OPTMODE_MARKUP_SERVICE = 3;
// The mode of an argument: "0" to "3"; anything else is the system mode.
int OptModeOf(const std::string& Argument);

// The client area every page is laid out for.
inline constexpr int OptClientWidth = 582;
inline constexpr int OptClientHeight = 454;

class TFmMain : public QMainWindow {
    Q_OBJECT
public:
    // Base: the base folder. Args: the command line after the options: the
    // mode and, in markup mode, the name of the markup to edit (no dialog).
    // ProgramFolder: where libServer.so lies (default: beside the program).
    TFmMain(std::string Base, std::vector<std::string> Args, std::string ProgramFolder = {});
    ~TFmMain() override;

    // The steps of start-up that may end the program: false when the user
    // cancelled the markup or read-only question (the program then ends).
    bool Start();
    // A stop signal: the window closes as if the save question were answered No.
    void StopRequested();

    bool IsSystem() const { return FIsSystem; }
    bool ServiceFlag() const { return FServiceFlag; }
    // The file cannot be saved: its folder cannot be written, or the file
    // cannot be read as settings.
    bool ReadOnly() const { return FReadOnly || FFileReadOnly; }
    bool Created() const { return FCreated; }
    const std::string& SystemPath() const { return FSystemPath; }
    const std::string& MarkupPath() const { return FMarkupPath; }
    const std::string& MarkupName() const { return FEnv.MarkupName; }
    const TOptEnv& Env() const { return FEnv; }
    TPinFile& File() { return *FFile; }
    const std::vector<TOptionPage*>& OptionPages() const { return FPages; }
    TOptionPage* Page(const QString& Sheet) const;
    QTabWidget* OptPages() const { return FOptPages; }
    TAboutBox* AboutBox() const { return FAboutBox; }
    // Our program's and the engine library's versions, read when first asked for.
    const std::string& VersionText();

    bool ChooseMarkup(const std::string& FileName);
    bool ConfirmSystemFile(const std::string& Path);
    // The file just opened cannot be read as settings: the question whether
    // to show it read-only (Ask), or a warning that it is; true to show it.
    bool ConfirmUnreadable(bool Ask);
    void ReadSystemValues(const TPinFile& File);
    void CreatePages();
    void LoadAllPages();
    bool AnyPageChanged();
    // False when the file could not be written (the changes stay pending).
    bool SaveAllPages();
    // Where a save of Path writes (KvSaveTarget); throws KvError.
    std::string SaveTarget(const std::string& Path) const;
    bool QuerySaveChanges();
    std::string ReadLastMarkup();
    void WriteLastMarkup(const std::string& FileName);
    void LoadModeTexts(bool IsSystem);
    void ShowMarkupCaption(const std::string& Path);
    void ApplyCaptions(QWidget* Form);
    void UnitsChanged();

    // Handlers.
    void OptPagesChanging(int Leaving);
    void OptPagesChange(int Entered);
    void BnCloseClick() { close(); }
    void BnHelpClick();
    void MiOpenClick();
    void MiSaveClick() { SaveAllPages(); }
    void MiSaveAsClick();
    void MiExitClick() { close(); }
    void MiHelpClick();
    void MiWebClick();
    void MiMailClick();
    void MiAboutClick();

signals:
    // The window closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildForm();
    void OpenFile(const std::string& Path);
    bool TakeMarkup(const std::string& Chosen);
    void Foreground();
    void ShowHelp(int Context);
    void ShowSaveActions();
    std::string WindowTitle() const;

    KvBaseFolder FBase;
    // The folder this program runs from: the engine library beside it.
    KvBinFolder FPrograms;
    std::vector<std::string> FArgs;
    TOptEnv FEnv;
    bool FIsSystem = true;
    bool FServiceFlag = false;
    bool FReadOnly = false;
    // The file being edited cannot be read as settings (it is never written).
    bool FFileReadOnly = false;
    bool FCreated = false;
    bool FBookExisted = false;
    bool FSavePending = false;
    bool FStopping = false;
    std::string FSystemPath;
    std::string FMarkupPath;
    std::string FVersionText;
    std::string FTitle;
    std::string FOpenTitle;
    std::string FSaveTitle;
    std::string FFilter;
    std::string FSaveQuestion;
    std::string FWebAddress;
    std::string FMailAddress;
    // The file's text as it was read or last written.
    std::string FFileText;
    int FCurrentTab = -1;

    std::unique_ptr<TResLoaderQt> FLoader;
    std::unique_ptr<TPinFile> FFile;
    QPointer<TAboutBox> FAboutBox;
    QTabWidget* FOptPages;
    std::vector<TOptionPage*> FPages;
    QPushButton* FBnClose;
    QPushButton* FBnSave;
    QPushButton* FBnHelp;
    QMenu* FMiFiler;
    QMenu* FMiHelper;
    QAction* FMiOpen;
    QAction* FMiSave;
    QAction* FMiSaveAs;
    QAction* FMiExit;
    QAction* FMiHelp;
    QAction* FMiWeb;
    QAction* FMiMail;
    QAction* FMiAbout;
};

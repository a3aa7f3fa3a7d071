#pragma once
// The address-book page (markups only): one address book of the markup
// folder (<name>.mka) in an address-book panel, with its code width, numeric
// codes and case rule, and sorting. Books edited and then left for another
// stay pending in the panel and are written with the markup's next save;
// closing without saving drops them.
//
// The page has no keys of the markup: it is loaded each time its tab is
// entered, with the book carried from the page left last (the markup's own
// book when none was named), and its save writes book files. A book name
// that is no bare file name shows the markup's own book. Opening another
// markup drops the books of the one before. GUI thread only.

#include <memory>
#include <string>

#include "configurator/OptionPage.h"

class QCheckBox;
class QPushButton;
class TImageBox;
class TIntEdit;
class TPnlAddr;

class TFmAddrs : public TOptionPage {
    Q_OBJECT
public:
    TFmAddrs(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadPage(TPinFile& File, bool IsSystem) override;
    void SavePage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    void PageEntered() override { ShowAddressBook(FEnv.CarriedBook); }
    std::optional<std::string> ChosenBook() const override { return FBookName; }

    // Shows the book Book of the markup folder; an empty name or one
    // beginning with "*" stands for the book shown, else the markup's own.
    void ShowAddressBook(const std::string& Book);
    void LoadBook(const std::string& Path, const std::string& MarkupName, bool CaseSense);
    // Writes the shown book and every pending one.
    void SaveBooks(const std::string& Path);
    TPnlAddr* Panel() const { return FPanel; }
    const std::string& BookName() const { return FBookName; }
    const std::string& LoadedPath() const { return FLoadedPath; }

    // Handlers.
    void CbAdBkChange();
    void EmMlWideChanged();
    void CbMlTypeClick();
    void CbMlCaseClick();
    void BnMlSortClick();

private:
    void NewPanel();
    void ShowWidth();

    std::string FBookFolder;
    bool FCaseFlag = true;
    std::string FBookName;
    std::string FLoadedPath;
    QStringList FHeaders;
    std::string FCorrectPrefix;
    std::string FCorrectSuffix;

    QLabel* LbMlist;
    TImageBox* CbAdBk;
    TPnlAddr* FPanel = nullptr;
    TIntEdit* EmMlWide;
    QCheckBox* CbMlType;
    QCheckBox* CbMlCase;
    QPushButton* BnMlSort;
    class QVBoxLayout* FPanelPlace;
};

#pragma once
// The destination page: where a job's documents go. The default
// destination (its kind shown beside it), the archive options, the
// notification and extra addresses, the document name, the generations
// kept, the printer and copies, and the automatic-markup texts (system file)
// or the sender, the printer lookup, its address book and the tags copied to
// printouts (markups).
//
// Copies are printed through CUPS: when no CUPS scheduler answers, a chosen
// number of copies falls back to the first item, as nothing could print them.
// CUPS is asked off the GUI thread (the printer list's question): the page
// shows at once and learns whether a scheduler answers when the answer comes.
// An address book that does not exist, or whose name is no bare file name,
// is shown and saved as none. GUI thread only.

#include <array>
#include <string>

#include "configurator/OptionPage.h"

class QLabel;
class QPushButton;
class TImageBox;
class TIntEdit;
class TPrintBox;
class TTextBox;
class TTextCombo;
class TTextEdit;
class TTextMemo;

class TFmDestn : public TOptionPage {
    Q_OBJECT
public:
    TFmDestn(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadPage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    std::optional<std::string> ChosenBook() const override { return FChosenBook; }

    void LoadSystem(TPinFile& File) override;
    void LoadMarkup(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    void SaveMarkup(TPinFile& File) override;

    // Asks CUPS again whether a scheduler answers (the printers' question).
    void ProbePrintControl();
    bool PrintAvailable() const { return FPrintAvailable; }
    bool BookExists(const std::string& Name) const;

    // Handlers.
    void EdToAddrChanged();
    void BnToAddrClick();
    void LsToTypeClick() { EdToAddrChanged(); }
    void CbCopiesChanged();
    void CbLstPrnChange();
    void PrintersListed(bool Answers);

private:
    void HideMarkupRows();

    std::string FMarkupFolder;
    std::string FMarkupName;
    std::array<QString, 8> FKindTexts;
    QString FBrowserCaption;
    std::string FChosenBook;
    bool FPrintAvailable = true;
    // A change of copies waits for the answer whether a scheduler answers.
    bool FCopiesToCheck = false;

    TTextEdit* EdToAddr;
    QPushButton* BnToAddr;
    QLabel* LsToType;
    TTextBox* CbFldr;
    TTextBox* CbMlHold;
    TTextEdit* EdRtAddr;
    TTextEdit* EdXtAddr;
    TTextEdit* EdNfAddr;
    TTextBox* CbNfAtt;
    TTextEdit* EdNfUrl;
    TTextEdit* EdDcName;
    TTextBox* CbFilDup;
    TIntEdit* EmFilGen;
    TTextEdit* EdPfxGen;
    TPrintBox* CbPrint;
    TTextBox* CbCopies;
    TTextBox* CbPrQual;
    TTextEdit* EdPrParm;
    TTextCombo* EdAutPrn;
    TImageBox* CbLstPrn;
    TTextBox* CbDftPrn;
    TTextCombo* EdAutMrk;
    TTextCombo* EdAutMrk2;
    TTextCombo* EdAutMrk3;
    TTextMemo* MoCpTags;
    QLabel* LbRtAddr;
    QLabel* LbPrQual;
    QLabel* LbPrParm;
    QLabel* LbAutPrn;
    QLabel* LbLstPrn;
    QLabel* LbDftPrn;
    QLabel* LbAutMrk;
    QLabel* LbAutMrk2;
    QLabel* LbAutMrk3;
    QLabel* LbCpTags;
};

#pragma once
// The burst page (markups only): the address rule, whose code the markup's
// address book turns into mail addresses, and the burst rule, at whose code
// changes a job is split (section FILTER, in the simple or the advanced
// form of TCodeRule); the address book, one mail per document or per code,
// and what happens to a document without an address.
//
// FILTER ADVANCED and ADDRBOOK are written on every save, so a markup saved
// here always says which form the engine reads and which book it uses. A
// book named in the markup that does not exist, or whose name is no bare
// file name, shows as no choice and is saved as empty. GUI thread only.

#include <string>

#include "configurator/CodeRule.h"
#include "configurator/OptionPage.h"

class TImageBox;
class TTextBox;

class TFmBurst : public TOptionPage {
    Q_OBJECT
public:
    TFmBurst(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadPage(TPinFile& File, bool IsSystem) override;
    void SavePage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    std::optional<std::string> ChosenBook() const override { return FBookName; }

    bool BookExists(const std::string& Name) const;
    const std::string& BookName() const { return FBookName; }

    // Handlers.
    void CbAdBkChange();
    void CbAdOptChanged();
    void CbPerCdChanged();

private:
    bool SimpleShown() const;

    std::string FNoBookText;
    std::string FMarkupFolder;
    std::string FMarkupName;
    std::string FBookName;

    TCodeRule FAddr{"ADDR", AddressRuleLimits};
    TCodeRule FBurst{"BURST", BurstRuleLimits};
    TTextEdit* EdBegCod;
    TTextEdit* EdEndCod;
    TTextEdit* EdExBeg;
    TTextEdit* EdExEnd;
    QWidget* PnAdvanced;
    QWidget* PnExtr1;
    QWidget* PnExtr2;
    QLabel* LbSkip;
    TTextBox* CbSkip;
    TImageBox* CbAdBk;
    TTextBox* CbPerCd;
    TTextBox* CbNoAd;
    TTextBox* CbAdOpt;
};

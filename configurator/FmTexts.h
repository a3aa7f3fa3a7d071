#pragma once
// The texts page (markups only): twenty field-extraction rules, sections
// EXTRACT1 to EXTRACT20, each a field of the spooled text by row, column
// and length, optionally replaced by a text; the first rule may also mark
// its field as an address code, with its address book and what to do
// when no address is found.
//
// The page keeps twenty TExtraSpec rules and shows one at a time: its
// controls hold the shown rule's edits until the rule is left (StoreRule),
// and saving writes every rule; a rule without a whole position is erased.
// A book named in the markup that does not exist, or whose name is no bare
// file name, shows as no choice and is saved as empty. GUI thread only.

#include <array>
#include <string>

#include "configurator/OptionPage.h"
#include "settings/ExtraSpec.h"

class QTabBar;
class TImageBox;
class TIntEdit;
class TTextBox;
class TTextEdit;

class TFmTexts : public TOptionPage {
    Q_OBJECT
public:
    TFmTexts(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadPage(TPinFile& File, bool IsSystem) override;
    void SavePage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    void PageLeaving() override { StoreRule(); }
    void PageEntered() override { ShowRule(); }
    std::optional<std::string> ChosenBook() const override { return FChosenBook; }

    void ShowRule();
    void StoreRule();
    const TExtraSpec& Rule(int Index) const { return FRules[static_cast<size_t>(Index)]; }
    int CurrentRule() const;
    bool BookExists(const std::string& Name) const;

    // Handlers.
    void EdSelChange();
    void CbReplChange();
    void CbAdCdChange();
    void CbAdBkChange();

private:
    std::array<TExtraSpec, ExtraSpecCount> FRules;
    std::string FNoBookText;
    std::string FMarkupFolder;
    std::string FMarkupName;
    std::string FChosenBook;
    // The rule the controls show, stored back when another is shown.
    int FShownRule = 0;

    QTabBar* TcTexts;
    TIntEdit* EdRow;
    TIntEdit* EdCol;
    TIntEdit* EdLen;
    TIntEdit* EdPage;
    TTextBox* CbRepl;
    TTextEdit* EdRepl;
    TTextBox* CbAdCd;
    TImageBox* CbAdBk;
    TTextBox* CbNoAd;
    QLabel* LbPage;
    QLabel* LbRepFg;
    QLabel* LbRepl;
    QLabel* LbAdCd;
    QLabel* LbAdBk;
    QLabel* LbNoAd;
};

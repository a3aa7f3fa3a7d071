#pragma once
// The bookmark page (markups only): the rule that finds the bookmark code
// on each page (the BOOK code rule of section FILTER, simple or advanced,
// TCodeRule) and FILTER ADVBOOK, which tells the engine the form; ADVBOOK
// is written on every save. GUI thread only.

#include "configurator/CodeRule.h"
#include "configurator/OptionPage.h"

class TTextBox;

class TFmBooks : public TOptionPage {
    Q_OBJECT
public:
    TFmBooks(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadPage(TPinFile& File, bool IsSystem) override;
    void SavePage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;

    // Handler.
    void CbBmOptChange();

private:
    TCodeRule FBook{"BOOK", BookRuleLimits};
    QWidget* PnBook1;
    QWidget* PnBook2;
    TTextBox* CbBmOpt;
};

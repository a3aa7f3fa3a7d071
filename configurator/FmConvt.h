#pragma once
// The conversion page: which documents a conversion keeps or creates (PDF,
// RTF, text, spreadsheet, ZIP), PDF compression and document properties,
// the text-output options, the PCL commands and the raster range. In a
// markup the spreadsheet template is picked from the templates of the
// markup folder; in the system file it is typed. The ZIP password is kept
// scrambled; one an older version stored in plain text is read as such and
// scrambled at the next save. GUI thread only.

#include <functional>

#include "configurator/OptionPage.h"

class TCryptEdit;
class TImageBox;
class TIntEdit;
class TTextBox;
class TTextCombo;
class TTextEdit;
class TTextMemo;

class TFmConvt : public TOptionPage {
    Q_OBJECT
public:
    TFmConvt(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    bool IsPageChanged() override;

    void LoadSystem(TPinFile& File) override;
    void LoadMarkup(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    void SaveMarkup(TPinFile& File) override;

private:
    // Writes the controls; Template writes the spreadsheet template in its place.
    void WriteAllWith(TPinFile& File, const std::function<void()>& Template);

    TTextBox* CbPdfChk;
    TTextBox* CbPdfCmp;
    TTextBox* CbOs4Dim;
    TTextBox* CbRtfChk;
    TTextBox* CbAscChk;
    TTextBox* CbAltAsc;
    TTextBox* CbFeeds;
    TTextBox* CbExlChk;
    TTextCombo* EdExlFl;
    TImageBox* CbExlFl;
    TTextBox* CbZpfChk;
    TCryptEdit* EdZpfPass;
    TTextEdit* EdTitle;
    TTextEdit* EdSubjectD;
    TTextEdit* EdAuthor;
    TTextEdit* EdKeyWord;
    TTextBox* CbProSet;
    TTextMemo* MmPclCmd;
    TIntEdit* EmRasLow;
    TIntEdit* EmRasHigh;
};

#pragma once
// The message page: the default e-mail message of a job. Subject, body, the
// mail's encoding, return receipt, blind copies and the largest attachment.
//
// The body is stored escaped (MAIL URLBODY=1). Body lines an older version
// stored unescaped are rewritten escaped at the next save, so that setting
// URLBODY never changes what they say. GUI thread only.

#include "configurator/OptionPage.h"

class TIntEdit;
class TTextBox;
class TTextEdit;
class TTextMemo;

class TFmMessg : public TOptionPage {
    Q_OBJECT
public:
    TFmMessg(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadPage(TPinFile& File, bool IsSystem) override;
    void SavePage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;

private:
    TTextEdit* EdSubjectM;
    TTextMemo* MmBody;
    TTextBox* CbEncode;
    TIntEdit* EmAttKb;
    TTextBox* CbRecReq;
    TTextBox* CbBlind;
    // The body as read was stored unescaped and has lines.
    bool FPlainBody = false;
};

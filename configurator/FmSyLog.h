#pragma once
// The system page of logging and keeping: the listener's job log, the SMTP
// log file, the keeping of attachments and of old jobs, the four switches
// of the stages whose successes also reach the system log (section
// NTEVENT: the listener, conversion, keep and mail stages; errors always
// do), and the error report the engine mails when a job fails (section
// ONERROR: on or off, recipients, subject and body, in which "&J" stands for
// the job and "&E" for its error). Korvel.ini only.
//
// Every default is the one the engine takes for a missing key. A file
// without a report body shows a body of two lines, which the first save
// stores; until the user edits it, it counts as no change of its own (the
// window asks to save only what the user changed). The body is stored
// escaped (BODY01 to BODY99). GUI thread only.

#include "configurator/OptionPage.h"

class TIntEdit;
class TTextBox;
class TTextEdit;
class TTextMemo;

class TFmSyLog : public TOptionPage {
    Q_OBJECT
public:
    TFmSyLog(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadSystem(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    bool IsPageChanged() override;

private:
    TTextBox* CbLpdLog;
    TTextEdit* EdSmtLog;
    TTextBox* CbKepAtt;
    TIntEdit* EmKepDays;
    TTextBox* CbEvLpd;
    TTextBox* CbEvCvt;
    TTextBox* CbEvKeep;
    TTextBox* CbEvMail;
    TTextBox* CbErrRpt;
    TTextEdit* EdErrTo;
    TTextEdit* EdErrSub;
    TTextMemo* MmErrMsg;
    // The memo shows the body of a file that has none.
    bool FBodyShownByDefault = false;
};

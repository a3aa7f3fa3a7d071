#pragma once
// The system page of the listener and the processing switches: the LPD
// listener (auto start, port, reading whole files, time-out and delay,
// honouring page ranges), the page limit of job scripts and the switches
// of sections OTHER and SMTP. Korvel.ini only; every default is the one the
// engine takes for a missing key, so a value set back to it removes the
// key. The four POP3 keys the page reads and writes are not shown and never
// change. GUI thread only.

#include <vector>

#include "configurator/OptionPage.h"

class TIntEdit;
class TSettingControl;
class TTextBox;
class TTextEdit;

class TFmSyAdd : public TOptionPage {
    Q_OBJECT
public:
    TFmSyAdd(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadSystem(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    bool IsPageChanged() override;

private:
    // Every control in the order it is read, written and asked.
    std::vector<TSettingControl*> Controls() const;

    TTextBox* CbLpdAs;
    TIntEdit* EmLpdPort;
    TTextBox* CbRdFul;
    TIntEdit* EmLpdTmOt;
    TIntEdit* EmLpdDly;
    TTextBox* CbRange;
    TTextEdit* EdPopSrv;
    TIntEdit* EmPopPrt;
    TIntEdit* EmPopOut;
    TTextBox* CbPopSec;
    TIntEdit* EmLuaPag;
    TTextBox* CbNewNfy;
    TTextEdit* EdUsrExt;
    TTextBox* CbCaseS;
    TTextBox* CbBoost;
    TTextBox* CbHnAdd;
    TTextBox* CbRebld;
    TTextBox* CbDolSp;
    TTextBox* CbFltsv;
    TTextEdit* EdMacr;
    TTextEdit* EdRast;
};

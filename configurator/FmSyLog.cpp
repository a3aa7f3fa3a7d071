#include "configurator/FmSyLog.h"

#include <QLabel>

#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "configurator/PageGroups_p.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"

namespace {

// The report body of a file that has none.
const TStringList DefaultErrorBody = {"Job &J - reported error:", "&E"};

} // namespace

TFmSyLog::TFmSyLog(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmSyLog");
    CbLpdLog = New<TTextBox>("CbLpdLog");
    EdSmtLog = New<TTextEdit>("EdSmtLog");
    CbKepAtt = New<TTextBox>("CbKepAtt");
    EmKepDays = New<TIntEdit>("EmKepDays");
    EmKepDays->setFixedWidth(80);
    CbEvLpd = New<TTextBox>("CbEvLpd");
    CbEvCvt = New<TTextBox>("CbEvCvt");
    CbEvKeep = New<TTextBox>("CbEvKeep");
    CbEvMail = New<TTextBox>("CbEvMail");
    CbErrRpt = New<TTextBox>("CbErrRpt");
    EdErrTo = New<TTextEdit>("EdErrTo");
    EdErrSub = New<TTextEdit>("EdErrSub");
    MmErrMsg = New<TTextMemo>("MmErrMsg");
    MmErrMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
    MmErrMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MmErrMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FFields.Bind(CbLpdLog, "LpdLog");
    FFields.Bind(EdSmtLog, "SmtpLogFile");
    FFields.Bind(CbKepAtt, "KeepAtt");
    FFields.Bind(EmKepDays, "KeepDays");
    FFields.Bind(CbEvLpd, "EventLpdLog");
    FFields.Bind(CbEvCvt, "EventCvtLog");
    FFields.Bind(CbEvKeep, "EventKeepLog");
    FFields.Bind(CbEvMail, "EventMailLog");
    FFields.Bind(CbErrRpt, "ErrorMail");
    FFields.Bind(EdErrTo, "ErrorTo");
    FFields.Bind(EdErrSub, "ErrorSubject");
    FFields.Bind(MmErrMsg, "ErrorBody");

    QGridLayout* Grid = NewPageGrid(this);
    AddCell(Grid, 0, 0, NewLabel("LbLpdLog", 16801), CbLpdLog);
    AddCell(Grid, 0, 2, NewLabel("LbKepAtt", 16803), CbKepAtt);
    AddWide(Grid, 1, NewLabel("LbSmtLog", 16802), EdSmtLog);
    AddCell(Grid, 2, 0, NewLabel("LbKepDays", 16804), EmKepDays, NewLabel("LbKepDaysU", 16805), 3);
    AddCell(Grid, 3, 0, NewLabel("LbEvLpd", 16806), CbEvLpd);
    AddCell(Grid, 3, 2, NewLabel("LbEvCvt", 16807), CbEvCvt);
    AddCell(Grid, 4, 0, NewLabel("LbEvKeep", 16808), CbEvKeep);
    AddCell(Grid, 4, 2, NewLabel("LbEvMail", 16809), CbEvMail);
    AddCell(Grid, 5, 0, NewLabel("LbErrRpt", 16810), CbErrRpt);
    AddWide(Grid, 6, NewLabel("LbErrTo", 16811), EdErrTo);
    AddWide(Grid, 7, NewLabel("LbErrSub", 16812), EdErrSub);
    auto* LbErrMsg = NewLabel("LbErrMsg", 16813);
    Grid->addWidget(LbErrMsg, 8, 0, Qt::AlignTop);
    Grid->addWidget(MmErrMsg, 8, 1, 1, 3);
    Grid->setRowStretch(8, 1);
}

void TFmSyLog::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    const std::string NoYes = Loader.GetText(TextNoYes);
    for (TTextBox* Box : {CbLpdLog, CbKepAtt, CbEvLpd, CbEvCvt, CbEvKeep, CbEvMail, CbErrRpt})
        Box->SetItemsText(NoYes);
}

void TFmSyLog::LoadSystem(TPinFile& File) {
    FFields.Read(File, true);
    FBodyShownByDefault = MmErrMsg->Lines().empty();
    if (FBodyShownByDefault)
        MmErrMsg->SetLines(DefaultErrorBody);
}

void TFmSyLog::SaveSystem(TPinFile& File) {
    WriteAll(&File, {CbLpdLog, EdSmtLog, CbKepAtt, EmKepDays, CbEvLpd, CbEvCvt, CbEvKeep, CbEvMail, CbErrRpt,
                     EdErrTo, EdErrSub, MmErrMsg});
    FBodyShownByDefault = false;
}

bool TFmSyLog::IsPageChanged() {
    if (AnyChanged({CbLpdLog, EdSmtLog, EmKepDays, CbKepAtt, CbEvLpd, CbEvCvt, CbEvKeep, CbEvMail, CbErrRpt,
                    EdErrTo, EdErrSub}))
        return true;
    if (!FBodyShownByDefault)
        return MmErrMsg->Changed();
    // The body shown for a file without one is the page's, not the user's.
    TStringList Lines = MmErrMsg->Lines();
    RemoveTrailingLines(Lines);
    return Lines != DefaultErrorBody;
}

#include "configurator/FmSyAdd.h"

#include <QLabel>

#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "configurator/PageGroups_p.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"

TFmSyAdd::TFmSyAdd(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmSyAdd");
    CbLpdAs = New<TTextBox>("CbLpdAs");
    EmLpdPort = New<TIntEdit>("EmLpdPort");
    CbRdFul = New<TTextBox>("CbRdFul");
    EmLpdTmOt = New<TIntEdit>("EmLpdTmOt");
    EmLpdDly = New<TIntEdit>("EmLpdDly");
    CbRange = New<TTextBox>("CbRange");
    EdPopSrv = New<TTextEdit>("EdPopSrv");
    EmPopPrt = New<TIntEdit>("EmPopPrt");
    EmPopOut = New<TIntEdit>("EmPopOut");
    CbPopSec = New<TTextBox>("CbPopSec");
    EmLuaPag = New<TIntEdit>("EmLuaPag");
    CbNewNfy = New<TTextBox>("CbNewNfy");
    EdUsrExt = New<TTextEdit>("EdUsrExt");
    CbCaseS = New<TTextBox>("CbCaseS");
    CbBoost = New<TTextBox>("CbBoost");
    CbHnAdd = New<TTextBox>("CbHnAdd");
    CbRebld = New<TTextBox>("CbRebld");
    CbDolSp = New<TTextBox>("CbDolSp");
    CbFltsv = New<TTextBox>("CbFltsv");
    EdMacr = New<TTextEdit>("EdMacr");
    EdRast = New<TTextEdit>("EdRast");
    for (TIntEdit* Number : {EmLpdPort, EmLpdTmOt, EmLpdDly, EmLuaPag})
        Number->setFixedWidth(80);
    // The POP3 keys are kept as they are: nothing here uses them.
    auto* LbPop3 = New<QLabel>("LbPop3");
    LbPop3->setText("Pop3 (unused)");
    ShowAll({EdPopSrv, EmPopPrt, EmPopOut, CbPopSec, LbPop3}, false);
    FFields.Bind(CbLpdAs, "LpdAuto");
    FFields.Bind(EmLpdPort, "LpdPort");
    FFields.Bind(CbRdFul, "LpdRdFul");
    FFields.Bind(EmLpdTmOt, "LpdTimeout");
    FFields.Bind(EmLpdDly, "LpdDelay");
    FFields.Bind(CbRange, "HonorRange");
    FFields.Bind(EdPopSrv, "Pop3Server");
    FFields.Bind(EmPopPrt, "Pop3Port");
    FFields.Bind(EmPopOut, "Pop3Timeout");
    FFields.Bind(CbPopSec, "Pop3Secure");
    FFields.Bind(EmLuaPag, "LuaPages");
    FFields.Bind(CbNewNfy, "NewNotify");
    FFields.Bind(EdUsrExt, "OutputExtensions");
    FFields.Bind(CbCaseS, "OtherCaseSensitive");
    FFields.Bind(CbBoost, "Boost");
    FFields.Bind(CbHnAdd, "HoldNoAddr");
    FFields.Bind(CbRebld, "Rebuild");
    FFields.Bind(CbDolSp, "AlwDollSepr");
    FFields.Bind(CbFltsv, "FilterSave");
    FFields.Bind(EdMacr, "MacroList");
    FFields.Bind(EdRast, "RasterList");

    QVBoxLayout* Page = NewPageColumn(this);
    QGridLayout* Listener = AddGroup(this, Page, "GbLpd", 16701);
    AddCell(Listener, 0, 0, NewLabel("LbLpdAs", 16702), CbLpdAs);
    AddCell(Listener, 0, 2, NewLabel("LbLpdPort", 16703), EmLpdPort);
    AddCell(Listener, 1, 0, NewLabel("LbRdFul", 16704), CbRdFul);
    AddCell(Listener, 1, 2, NewLabel("LbLpdTmOt", 16705), EmLpdTmOt, NewLabel("LbLpdTmOtU", 16706));
    AddCell(Listener, 2, 0, NewLabel("LbRange", 16709), CbRange);
    AddCell(Listener, 2, 2, NewLabel("LbLpdDly", 16707), EmLpdDly, NewLabel("LbLpdDlyU", 16708));
    QGridLayout* Scripts = AddGroup(this, Page, "GbLua", 16720);
    AddCell(Scripts, 0, 0, NewLabel("LbLuaPag", 16721), EmLuaPag, NewLabel("LbLuaPagU", 16722));
    QGridLayout* Processing = AddGroup(this, Page, "GbOther", 16730);
    AddCell(Processing, 0, 0, NewLabel("LbNewNfy", 16731), CbNewNfy);
    AddCell(Processing, 0, 2, NewLabel("LbCaseS", 16733), CbCaseS);
    AddCell(Processing, 1, 0, NewLabel("LbBoost", 16734), CbBoost);
    AddCell(Processing, 1, 2, NewLabel("LbHnAdd", 16741), CbHnAdd);
    AddCell(Processing, 2, 0, NewLabel("LbRebld", 16735), CbRebld);
    AddCell(Processing, 2, 2, NewLabel("LbDolSp", 16740), CbDolSp);
    AddCell(Processing, 3, 0, NewLabel("LbFltsv", 16739), CbFltsv);
    AddWide(Processing, 4, NewLabel("LbUsrExt", 16732), EdUsrExt);
    AddWide(Processing, 5, NewLabel("LbMacr", 16737), EdMacr);
    AddWide(Processing, 6, NewLabel("LbRast", 16738), EdRast);
    Page->addStretch(1);
}

void TFmSyAdd::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    const std::string NoYes = Loader.GetText(TextNoYes);
    for (TTextBox* Box : {CbLpdAs, CbRdFul, CbPopSec, CbNewNfy, CbRange, CbCaseS, CbBoost, CbHnAdd, CbRebld,
                          CbDolSp, CbFltsv})
        Box->SetItemsText(NoYes);
}

std::vector<TSettingControl*> TFmSyAdd::Controls() const {
    return {CbLpdAs,  EmLpdPort, CbRdFul,  EmLpdTmOt, EmLpdDly, CbRange,  EdPopSrv,
            EmPopPrt, EmPopOut,  CbPopSec, EmLuaPag,  CbNewNfy, EdUsrExt, CbCaseS,
            CbBoost,  CbHnAdd,   CbRebld,  CbDolSp,   CbFltsv,  EdMacr,   EdRast};
}

void TFmSyAdd::LoadSystem(TPinFile& File) { FFields.Read(File, true); }

void TFmSyAdd::SaveSystem(TPinFile& File) { WriteAll(&File, Controls()); }

bool TFmSyAdd::IsPageChanged() {
    const std::vector<TSettingControl*> All = Controls();
    for (TSettingControl* Control : All)
        if (Control->Changed())
            return true;
    return false;
}

#include "configurator/FmSyReg.h"

#include <QComboBox>

#include "components/KvQtText.h"
#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "configurator/PageGroups_p.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"
#include "settings/TransTable.h"

namespace {

constexpr std::string_view LoginMethods = "CRAM,LOGIN,PLAIN";
constexpr const char* NoTcpPage = "N/A";

} // namespace

TFmSyReg::TFmSyReg(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmSyReg");
    EdSmtServer = New<TTextEdit>("EdSmtServer");
    CbSmtAs = New<TTextBox>("CbSmtAs");
    CbUseDm = New<TTextBox>("CbUseDm");
    EmSmtPort = New<TIntEdit>("EmSmtPort");
    EmSmtTmOt = New<TIntEdit>("EmSmtTmOt");
    EmSmtTmOt->FSetMaxLength(7);
    EmSmtMinW = New<TIntEdit>("EmSmtMinW");
    EmSmtDly = New<TIntEdit>("EmSmtDly");
    EmSmtRtr = New<TIntEdit>("EmSmtRtr");
    for (TIntEdit* Number : {EmSmtPort, EmSmtTmOt, EmSmtMinW, EmSmtDly, EmSmtRtr})
        Number->setFixedWidth(80);
    EdRtAddrS = New<TTextEdit>("EdRtAddrS");
    EdPopUsr = New<TTextEdit>("EdPopUsr");
    EdPopPwd = New<TCryptEdit>("EdPopPwd");
    CbEsType = New<TTextBox>("CbEsType");
    CbCodPag = New<QComboBox>("CbCodPag");
    CbTcpPag = New<QComboBox>("CbTcpPag");
    FFields.Bind(CbSmtAs, "AutoActive");
    FFields.Bind(EdSmtServer, "SmtpServer");
    FFields.Bind(EmSmtPort, "SmtpPort");
    FFields.Bind(CbUseDm, "UseDomainAddress");
    FFields.Bind(EmSmtTmOt, "SmtpTimeout");
    FFields.Bind(EmSmtMinW, "SmtpMinWait");
    FFields.Bind(EmSmtRtr, "SmtpRetry");
    FFields.Bind(EmSmtDly, "SmtpDelay");
    FFields.Bind(EdRtAddrS, "FromAddress");
    FFields.Bind(EdPopUsr, "Pop3User");
    FFields.Bind(EdPopPwd, "Pop3Pass");
    FFields.Bind(CbEsType, "Authenticate");

    QVBoxLayout* Page = NewPageColumn(this);
    QGridLayout* Mail = AddGroup(this, Page, "GbSmtp", 16601);
    AddWide(Mail, 0, NewLabel("LbSmtServer", 16602), EdSmtServer);
    AddCell(Mail, 1, 0, NewLabel("LbSmtAs", 16603), CbSmtAs);
    AddCell(Mail, 1, 2, NewLabel("LbUseDm", 16604), CbUseDm);
    AddCell(Mail, 2, 0, NewLabel("LbSmtPort", 16605), EmSmtPort);
    AddCell(Mail, 2, 2, NewLabel("LbSmtTmOt", 16606), EmSmtTmOt, NewLabel("LbSmtTmOtU", 16607));
    AddCell(Mail, 3, 0, NewLabel("LbSmtRtr", 16611), EmSmtRtr);
    AddCell(Mail, 3, 2, NewLabel("LbSmtMinW", 16608), EmSmtMinW, NewLabel("LbSmtMinWU", 16609));
    AddCell(Mail, 4, 2, NewLabel("LbSmtDly", 16610), EmSmtDly, NewLabel("LbSmtDlyU", 16607));
    AddWide(Mail, 5, NewLabel("LbRtAddrS", 16612), EdRtAddrS);
    AddCell(Mail, 6, 0, NewLabel("LbPopUsr", 16613), EdPopUsr);
    AddCell(Mail, 6, 2, NewLabel("LbPopPwd", 16614), EdPopPwd);
    AddCell(Mail, 7, 0, NewLabel("LbEsType", 16615), CbEsType);
    QGridLayout* Pages = AddGroup(this, Page, "GbCodPag", 16620);
    AddCell(Pages, 0, 0, NewLabel("LbCodPag", 16621), CbCodPag);
    AddCell(Pages, 0, 2, NewLabel("LbTcpPag", 16622), CbTcpPag);
    Page->addStretch(1);

    connect(CbCodPag, &QComboBox::activated, this, &TFmSyReg::CbCodPagChange);
}

void TFmSyReg::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    const std::string NoYes = Loader.GetText(TextNoYes);
    CbSmtAs->SetItemsText(NoYes);
    CbUseDm->SetItemsText(NoYes);
    CbEsType->SetItemsText(LoginMethods);
}

std::string TFmSyReg::ResFolder() const { return KvBaseFolder(FEnv.BaseFolder).Res(); }

void TFmSyReg::LoadSystem(TPinFile& File) {
    FFields.Read(File, true);

    const TTransTable Tables(ResFolder());
    const QStringList Languages = KvQt(Tables.Languages()).split(',', Qt::SkipEmptyParts);
    CbCodPag->clear();
    CbCodPag->addItems(Languages);
    ShowDefaultLanguage(Tables);
    CbTcpPag->clear();
    CbTcpPag->addItem(NoTcpPage);
    CbTcpPag->addItems(Languages);
    // The engine reads 1 as the short form of 37: the page shows what it uses.
    const int Tcp = File.ReadInteger(IniOther::Section, IniOther::TcpCodePage, 0);
    if (Tcp == 1 && CbTcpPag->findText(QString::number(TcpShortFormLanguage)) > 0)
        CbTcpPag->setCurrentIndex(CbTcpPag->findText(QString::number(TcpShortFormLanguage)));
    else
        CbTcpPag->setCurrentIndex(Tcp > 1 ? CbTcpPag->findText(QString::number(Tcp)) : Tcp);
    FTcpShown = CbTcpPag->currentText();
}

void TFmSyReg::SaveSystem(TPinFile& File) {
    WriteAll(&File, {CbSmtAs, EmSmtPort, CbUseDm, EdSmtServer, EmSmtTmOt, EmSmtMinW, EmSmtDly, EmSmtRtr,
                     EdPopUsr, EdPopPwd, CbEsType, EdRtAddrS});
    const int Index = CbTcpPag->currentIndex();
    const int Tcp = Index < 1 ? 0 : KvParseInt(KvAnsi(CbTcpPag->currentText())).value_or(0);
    File.WriteInteger(IniOther::Section, IniOther::TcpCodePage, Tcp);
    FTcpShown = CbTcpPag->currentText();
}

bool TFmSyReg::IsPageChanged() {
    return AnyChanged({CbSmtAs, EdSmtServer, EmSmtPort, CbUseDm, EmSmtTmOt, EmSmtMinW, EmSmtRtr, EmSmtDly,
                       EdPopUsr, EdPopPwd, CbEsType, EdRtAddrS}) ||
           CbTcpPag->currentText() != FTcpShown;
}

void TFmSyReg::CbCodPagChange() {
    const int Language = KvParseInt(KvAnsi(CbCodPag->currentText())).value_or(0);
    const KvResFolder Res(ResFolder());
    // Tables are delivered under their numbered name; one named otherwise
    // is taken from the file the list found it in.
    std::string Source = Res.File(TTransTable::NumberedFileName(Language));
    if (!KvFileExists(Source)) {
        const std::string Loaded = TTransTable(Res.Path()).FileOfLanguage(Language);
        if (!Loaded.empty())
            Source = Res.File(Loaded);
    }
    KvIgnoreFailure("the list shows the table that stays in force",
                    [&] { KvCopyFile(Source, Res.File(TTransTable::DefaultFileName())); });
    ShowDefaultLanguage(TTransTable(Res.Path()));
}

void TFmSyReg::ShowDefaultLanguage(const TTransTable& Tables) {
    CbCodPag->setCurrentIndex(CbCodPag->findText(QString::number(Tables.DefaultLanguage())));
}

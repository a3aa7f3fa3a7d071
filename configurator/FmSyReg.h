#pragma once
// The system page of the mail server and the code pages: how the engine
// reaches its SMTP server (server, port, time-outs, retries, sender, the
// POP3 login before sending, the login method), which host code page is
// the default translation table Res/Ebcdic.txt, and the code page of TCP
// data (OTHER TCPCODEPAGE). Korvel.ini only.
//
// Every default is the one the engine takes for a missing key, so what the
// page shows for a missing key is what the engine uses, and a value set
// back to it removes the key. Choosing a host code page takes effect at
// once, outside the save: the chosen table's file replaces Res/Ebcdic.txt
// through a copy renamed into place, so the engine never reads half a
// table, and the list then shows the table really in force. TCPCODEPAGE is
// written on every save. The POP3 password is kept scrambled. GUI thread only.

#include <string>

#include "configurator/OptionPage.h"

class QComboBox;
class TCryptEdit;
class TIntEdit;
class TTextBox;
class TTextEdit;
class TTransTable;

class TFmSyReg : public TOptionPage {
    Q_OBJECT
public:
    TFmSyReg(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    void LoadSystem(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    bool IsPageChanged() override;

    // Handlers.
    void CbCodPagChange();

private:
    std::string ResFolder() const;
    // Selects the host code page whose table Res/Ebcdic.txt holds.
    void ShowDefaultLanguage(const TTransTable& Tables);

    TTextEdit* EdSmtServer;
    TTextBox* CbSmtAs;
    TTextBox* CbUseDm;
    TIntEdit* EmSmtPort;
    TIntEdit* EmSmtTmOt;
    TIntEdit* EmSmtMinW;
    TIntEdit* EmSmtDly;
    TIntEdit* EmSmtRtr;
    TTextEdit* EdRtAddrS;
    TTextEdit* EdPopUsr;
    TCryptEdit* EdPopPwd;
    TTextBox* CbEsType;
    QComboBox* CbCodPag;
    QComboBox* CbTcpPag;
    // The TCP code page shown after the last load or save.
    QString FTcpShown;
};

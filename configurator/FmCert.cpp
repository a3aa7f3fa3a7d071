#include "configurator/FmCert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/TextGuard.h"
#include "settings/AnsiText.h"

namespace {

constexpr int ClientWidth = 496, ClientHeight = 140;
const char* const Filter = "Personal Information Exchange (*.pfx *.p12)";

template <typename T> T* Named(QWidget* Parent, const char* Name) {
    auto* Control = new T(Parent);
    Control->setObjectName(Name);
    return Control;
}

} // namespace

TFmCert::TFmCert(QWidget* Parent) : QDialog(Parent) {
    setObjectName("FmCert");
    setWindowTitle("Korvel - Import signing certificate");
    setModal(true);
    LbFile = Named<QLabel>(this, "LbFile");
    LbFile->setText("Certificate :");
    EdCert = Named<QLineEdit>(this, "EdCert");
    EdCert->setReadOnly(true);
    BnCert = Named<QPushButton>(this, "BnCert");
    BnCert->setText("Browse");
    BnCert->setAutoDefault(false);
    // A separate key file is not offered: the certificate file carries its key.
    LbPkey = Named<QLabel>(this, "LbPkey");
    LbPkey->setText("Private key :");
    EdPkey = Named<QLineEdit>(this, "EdPkey");
    BnPkey = Named<QPushButton>(this, "BnPkey");
    BnPkey->setText("Browse");
    for (QWidget* Hidden :
         {static_cast<QWidget*>(LbPkey), static_cast<QWidget*>(EdPkey), static_cast<QWidget*>(BnPkey)})
        Hidden->hide();
    LbPass = Named<QLabel>(this, "LbPass");
    LbPass->setText("Password :");
    EdPass = Named<QLineEdit>(this, "EdPass");
    EdPass->setEchoMode(QLineEdit::Password);
    // The password goes to the signing library in Windows-1252: one with a
    // character it lacks is refused as it is typed, never sent with "?".
    KvTextRules Secret;
    Secret.Where = "the certificate's import";
    Secret.Secret = true;
    Secret.MaxLength = 0;
    KvGuardText(EdPass, std::move(Secret));
    EdPass->setContextMenuPolicy(Qt::NoContextMenu);
    LbStor = Named<QLabel>(this, "LbStor");
    LbStor->setText("To storage :");
    CbStor = Named<QComboBox>(this, "CbStor");
    CkDelFil = Named<QCheckBox>(this, "CkDelFil");
    CkDelFil->setText("Delete file after import ?");
    CkDelFil->setChecked(true);
    BnImpo = Named<QPushButton>(this, "BnImpo");
    BnImpo->setText("Finish");
    BnImpo->setDefault(true);
    BnCanc = Named<QPushButton>(this, "BnCanc");
    BnCanc->setText("Cancel");

    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(10, 10, 10, 10);
    Grid->setVerticalSpacing(6);
    Grid->setColumnStretch(1, 1);
    Grid->addWidget(LbFile, 0, 0);
    Grid->addWidget(EdCert, 0, 1, 1, 2);
    Grid->addWidget(BnCert, 0, 3);
    Grid->addWidget(LbPass, 1, 0);
    Grid->addWidget(EdPass, 1, 1);
    Grid->addWidget(LbStor, 2, 0);
    auto* Store = new QHBoxLayout;
    Store->addWidget(CbStor);
    Store->addSpacing(16);
    Store->addWidget(CkDelFil);
    Store->addStretch(1);
    Grid->addLayout(Store, 2, 1, 1, 3);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(BnImpo);
    Buttons->addWidget(BnCanc);
    Grid->addLayout(Buttons, 3, 0, 1, 4);
    setFixedSize(ClientWidth, ClientHeight);

    connect(BnCert, &QPushButton::clicked, this, &TFmCert::BnCertClick);
    connect(BnImpo, &QPushButton::clicked, this, &QDialog::accept);
    connect(BnCanc, &QPushButton::clicked, this, &QDialog::reject);
}

void TFmCert::Prepare(int MaxStore) {
    EdCert->clear();
    EdPkey->clear();
    EdPass->clear();
    FillStores(MaxStore);
    BnImpo->setEnabled(false);
}

void TFmCert::FillStores(int MaxStore) {
    CbStor->clear();
    for (int Store = 1; Store <= MaxStore + 1; ++Store)
        CbStor->addItem(QString::number(Store));
    CbStor->setCurrentIndex(CbStor->count() - 1);
}

void TFmCert::BnCertClick() {
    const QString Chosen = KvUi().OpenFileName(this, windowTitle(), QString(), Filter);
    if (Chosen.isEmpty())
        return;
    EdCert->setText(Chosen);
    BnImpo->setEnabled(true);
}

std::string TFmCert::CertFile() const { return KvPathOf(EdCert->text()); }

std::string TFmCert::KeyFile() const { return KvPathOf(EdPkey->text()); }

std::string TFmCert::Store() const { return std::string(KvTrim(KvAnsi(CbStor->currentText()))); }

bool TFmCert::DeleteAfterImport() const { return CkDelFil->isChecked(); }

std::string TFmCert::TakePassword() {
    std::string Password = KvAnsi(EdPass->text());
    EdPass->clear();
    return Password;
}

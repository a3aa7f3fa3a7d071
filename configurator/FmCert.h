#pragma once
// The dialog that imports a signing certificate into a numbered store: the
// certificate file (PKCS#12, chosen with Browse), its password, the store
// to put it in and whether the file is deleted after the import.
//
// One dialog serves every import of a program run, so the delete box keeps
// its state between imports. The security page prepares it, runs it and
// reads its fields; the password never leaves the dialog but through
// TakePassword, which empties the field, so no password stays on the screen
// or in memory after an import. GUI thread only.

#include <string>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFmCert : public QDialog {
    Q_OBJECT
public:
    explicit TFmCert(QWidget* Parent = nullptr);

    // Empties the file, key and password fields, offers stores 1 to
    // MaxStore + 1 (the last selected) and disables Finish until a file is chosen.
    void Prepare(int MaxStore);
    void FillStores(int MaxStore);

    // What the import takes from the dialog.
    std::string CertFile() const;
    std::string KeyFile() const;
    std::string Store() const;
    bool DeleteAfterImport() const;
    // The password typed; the field is emptied.
    std::string TakePassword();

    // Handlers.
    void BnCertClick();

private:
    QLabel* LbFile;
    QLineEdit* EdCert;
    QPushButton* BnCert;
    QLabel* LbPkey;
    QLineEdit* EdPkey;
    QPushButton* BnPkey;
    QLabel* LbPass;
    QLineEdit* EdPass;
    QLabel* LbStor;
    QComboBox* CbStor;
    QCheckBox* CkDelFil;
    QPushButton* BnImpo;
    QPushButton* BnCanc;
};

#pragma once
// The security page: how the engine secures and signs a job's PDF
// documents. Both modes edit the two passwords (kept scrambled) and the
// four permissions of PDF encryption with the 128-bit switch. The system
// file adds whether documents are signed and the signature's reason,
// author, contact and location; a markup chooses the store whose
// certificate signs its jobs (1 to 999, "NO" leaving the system's switch)
// and places the signature: page, top and left in the page-layout unit,
// scale and the signature type.
//
// The signing controls need the signing library Res/libKorvelSign.so: the
// page loads it by its absolute path at every load and keeps it until the
// page goes; without it (or without one of its three certificate entries)
// the signing controls are hidden and the encryption controls stay. In the
// system file the page also manages the library's certificate stores: it
// lists them as "(store) name", imports a certificate file into a store
// through TFmCert, and removes a certificate whose check mark is cleared.
// The stores belong to the computer that holds the program folder: run
// from another computer the list and the import are disabled. The import
// password goes to the library and nowhere else; the dialog's field is
// emptied after every import. GUI thread only.

#include <string>

#include "configurator/OptionPage.h"
#include "platform/KvLibrary.h"
#include "settings/PinFile.h"
#include "signing/KorvelSign.h"

class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;
class TCryptEdit;
class TFloatEdit;
class TFmCert;
class TIntEdit;
class TTextBox;
class TTextEdit;
class TTextMask;

class TFmSecur : public TOptionPage {
    Q_OBJECT
public:
    TFmSecur(TOptEnv& Env, QWidget* Parent);
    ~TFmSecur() override;

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    // Loads the signing library of the base folder first.
    void LoadPage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    void UnitsChanged() override { SetUnits(FEnv.UnitName, FEnv.UnitFactor); }

    void LoadSystem(TPinFile& File) override;
    void LoadMarkup(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    void SaveMarkup(TPinFile& File) override;

    // A markup's signature position in a unit of Factor points per unit.
    void SetUnits(const std::string& UnitName, float Factor);
    // Loads the library at Path with its three certificate entries; false
    // (and no library) when it cannot be loaded or lacks one of them.
    bool LoadSignLibrary(const std::string& Path);
    // Fills the store list from the library, selecting SelectStore's entry.
    void ListCertificates(int SelectStore);
    // The library's argument vector: Vector[i] is List's line i, then null
    // up to Count. The texts stay owned by List.
    static void MakeArgVector(TStringList& List, char** Vector, int Count);

    // The signing library's path below the base folder.
    std::string SignLibraryPath() const;
    bool SignAvailable() const { return FAvailable; }
    // The import dialog, made at the first use and kept for the program run.
    TFmCert* FmCert();

    // Handlers.
    void CbSgCertClickCheck();
    void BnSgCertClick();

private:
    struct TSignResult {
        int Code;
        std::string Text;
    };
    // Calls Entry with Lines as its vector (none when null) and a buffer of Size bytes.
    static TSignResult CallSign(TSignExport Entry, TStringList* Lines, int Size);
    std::string WindowCaption() const;
    void ShowSigning(bool System);

    KvLibrary FLibrary;
    TSignExport FListCert = nullptr;
    TSignExport FImpoCert = nullptr;
    TSignExport FDeltCert = nullptr;
    bool FAvailable = false;
    TFmCert* FFmCert = nullptr;
    QGridLayout* FGrid;
    int FEndRow = 0; // the empty row below the fields

    TCryptEdit* EdEnMast;
    TCryptEdit* EdEnUser;
    TTextBox* CbEnPrnt;
    TTextBox* CbEnChng;
    TTextBox* CbEnCopy;
    TTextBox* CbEnFlds;
    TTextBox* CbEn128;
    TTextBox* CbSgSign;
    QListWidget* CbSgCert;
    QPushButton* BnSgCert;
    TTextEdit* EdSgReas;
    TTextEdit* EdSgAuth;
    TTextEdit* EdSgCont;
    TTextEdit* EdSgLocn;
    TIntEdit* EdSgPage;
    TFloatEdit* EdSgPosY;
    TFloatEdit* EdSgPosX;
    TFloatEdit* EdSgScal;
    TTextMask* EmSgType;
    QLabel* LbSgSign;
    QLabel* LbSgCert;
    QLabel* LbSgReas;
    QLabel* LbSgAuth;
    QLabel* LbSgCont;
    QLabel* LbSgLocn;
    QLabel* LbSgUoms;
};

#pragma once
// The page-layout page: the page geometry of spooled text. The unit the
// sizes are shown in, dark font, page length, width and margins, and the
// density tables (characters per line, lines and characters per inch) of
// landscape and portrait pages in the system file; in a markup one set of
// sizes in section PDF, with a free LPI or CPI value and a font-correction
// switch instead of the tables.
//
// Sizes are stored in points and shown in the chosen unit; choosing another
// unit fires OnUnitChanged, and the main window rescales this page and the
// position fields of the other pages through SetUnits. GUI thread only.

#include <string>

#include "configurator/OptionPage.h"

class QLabel;
class TFloatEdit;
class TIntEdit;
class TTextBox;

class TFmPaper : public TOptionPage {
    Q_OBJECT
public:
    TFmPaper(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    // A markup's unit of measure defaults to the system file's (TOptEnv::SystemUom).
    void LoadPage(TPinFile& File, bool IsSystem) override;
    void SavePage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    // Shows the sizes in the unit of TOptEnv.
    void UnitsChanged() override { SetUnits(FEnv.UnitName, FEnv.UnitFactor); }

    void LoadSystem(TPinFile& File);
    void LoadMarkup(TPinFile& File, int SystemUom);
    void SaveSystem(TPinFile& File);
    void SaveMarkup(TPinFile& File);

    // Shows the sizes and margins in a unit (Factor points per unit); an
    // empty Name takes the unit list's text.
    void SetUnits(const std::string& Name, float Factor);
    // The landscape page size in whole points, truncated.
    int LandscapeWidth() const;
    int LandscapeLength() const;
    // The unit chosen on the page.
    const std::string& UnitName() const { return FUnitName; }
    float UnitFactor() const { return FUnitFactor; }

    // Handlers.
    void CbPagUomChanged();
    void CbLlp1Change();
    void CbLcp1Change();
    void CbVer1Changed();

private:
    TFloatEdit* NewSize(const char* Name, std::string_view Format);

    std::string FUnitName;
    float FUnitFactor = 1.0f;

    TTextBox* CbPagUom;
    TTextBox* CbFtDk;
    TTextBox* CbVer1;
    TTextBox* CbFtCr;
    TFloatEdit* EfLPageY;
    TFloatEdit* EfLPageX;
    TFloatEdit* EfLMargT;
    TFloatEdit* EfLMargB;
    TFloatEdit* EfLMargL;
    TFloatEdit* EfLMargR;
    TFloatEdit* EfPPageY;
    TFloatEdit* EfPPageX;
    TFloatEdit* EfPMargT;
    TFloatEdit* EfPMargB;
    TFloatEdit* EfPMargL;
    TFloatEdit* EfPMargR;
    TFloatEdit* EfFlpi;
    TFloatEdit* EfFcpi;
    TIntEdit* EmLfc[3];
    TIntEdit* EmPfc[3];
    TTextBox* CbLlp[3];
    TTextBox* CbLcp[3];
    TTextBox* CbPlp[3];
    TTextBox* CbPcp[3];
    QLabel* LbPoints[4];
    QLabel* LbColL;
    QLabel* LbColP;
    QLabel* LbLand;
    QLabel* LbPort;
    QLabel* LbFcorr;
    QLabel* LbFtCr;
    QLabel* LbLlpi;
    QLabel* LbLcpi;
    QList<QWidget*> FPortrait; // the portrait sizes and margins with their labels
};

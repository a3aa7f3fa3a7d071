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
#include <vector>

#include "configurator/OptionPage.h"

class QLabel;
class TFloatEdit;
class TIntEdit;
class TSettingControl;
class TTextBox;

class TFmPaper : public TOptionPage {
    Q_OBJECT
public:
    TFmPaper(TOptEnv& Env, QWidget* Parent);

    void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) override;
    // A markup's unit of measure defaults to the system file's (TOptEnv::SystemUom).
    void LoadPage(TPinFile& File, bool IsSystem) override;
    bool IsPageChanged() override;
    // Shows the sizes in the unit of TOptEnv.
    void UnitsChanged() override { SetUnits(FEnv.UnitName, FEnv.UnitFactor); }

    void LoadSystem(TPinFile& File) override;
    void LoadMarkup(TPinFile& File) override;
    void SaveSystem(TPinFile& File) override;
    void SaveMarkup(TPinFile& File) override;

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
    // The fields of one orientation's section (LANDSCAPE, PORTRAIT): page
    // length and width, the margins top, bottom, left and right, and the
    // density tables' small, middle and large columns.
    struct TOrientation {
        TFloatEdit* PageY;
        TFloatEdit* PageX;
        TFloatEdit* Margin[4];
        TIntEdit* Width[3];
        TTextBox* Lpi[3];
        TTextBox* Cpi[3];
        // In the order they are read and written.
        std::vector<TSettingControl*> Controls() const;
    };
    TFloatEdit* NewSize(const char* Name, std::string_view Format);
    TOrientation NewOrientation(char Letter);
    // The system file's fields of one orientation, with the page's defaults.
    void ReadOrientation(TPinFile& File, const TOrientation& Fields, std::string_view Section, float Length,
                         float Width, const int (&Widths)[3]);

    std::string FUnitName;
    float FUnitFactor = 1.0f;

    TTextBox* CbPagUom;
    TTextBox* CbFtDk;
    TTextBox* CbVer1;
    TTextBox* CbFtCr;
    TOrientation FLand;
    TOrientation FPort;
    TFloatEdit* EfFlpi;
    TFloatEdit* EfFcpi;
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

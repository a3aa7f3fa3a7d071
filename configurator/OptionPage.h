#pragma once
// The option-page protocol of the configuration program.
//
// Every tab of the main window holds one page: a borderless form that edits
// a group of keys of the file being edited (Korvel.ini in system mode, one
// markup file in markup mode) through the setting controls. A control of a
// key of Korvel.ini is bound to its field (OptFields.h), which gives it
// section, key, default and limits. The main window
// creates a page once, runs its captions through the resource texts, then
// calls, in this order:
//
//   LoadCaptions(Loader, IsSystem)  once: list items and mode texts
//   LoadPage(File, IsSystem)        at start and after Open or Save As: Read
//                                   of every control, then the page's own rules
//   IsPageChanged()                 any number of times: a control reports a change
//   SavePage(File, IsSystem)        on every save: Write of every control
//
// Pages write into the file object only; the main window writes the file
// once after every page saved. What the main window hands to the pages (the
// base folder, the system values read at start, the unit of measure) is in
// TOptEnv, which it owns and keeps up to date. Adding a page is a class of
// this kind and one row in the main window's page table. GUI thread only.

#include <optional>
#include <string>

#include <QWidget>

#include "configurator/OptFields.h"

class QLabel;
class TPinFile;
class TResLoaderQt;

struct TOptEnv {
    std::string BaseFolder;     // without a trailing "/"
    std::string MarkupFolder;   // <base>/Markup
    std::string ComputerName;   // this computer
    std::string ProgramMachine; // the computer that holds the program folder
    std::string MarkupName;     // the markup being edited (markup mode)
    // The system values read at start: portrait page size in whole points,
    // the unit-of-measure index and whether address codes are case-sensitive.
    int PortraitWidth = 595;
    int PortraitLength = 841;
    int SystemUom = 0;
    bool CaseSensitive = true;
    // The unit of measure shown on the page-layout page and the page size
    // (whole points) the graphics page places images on.
    std::string UnitName;
    float UnitFactor = 1.0f;
    int PageWidth = 595;
    int PageLength = 841;
    // The address book last named on a page that names one, shown when the
    // address-book page is entered.
    std::string CarriedBook;
};

// The lists the pages fill from resource texts: No and Yes, and in a markup
// the same with "*" (index 2), which leaves the system setting in force.
inline constexpr int TextNoYes = 16030;
inline constexpr int TextNoYesUnset = 16031;
inline constexpr int NoYesUnsetIndex = 2;

class TOptionPage : public QWidget {
    Q_OBJECT
public:
    TOptionPage(TOptEnv& Env, QWidget* Parent);

    virtual void LoadCaptions(TResLoaderQt& Loader, bool IsSystem) = 0;
    // LoadSystem or LoadMarkup, then the page's own rules.
    virtual void LoadPage(TPinFile& File, bool IsSystem);
    // SaveSystem or SaveMarkup.
    virtual void SavePage(TPinFile& File, bool IsSystem);
    virtual bool IsPageChanged() = 0;
    // Every control's Read with the system defaults (or the markup
    // defaults, which leave the system value in force), and its Write.
    virtual void LoadSystem(TPinFile&) {}
    virtual void LoadMarkup(TPinFile&) {}
    virtual void SaveSystem(TPinFile&) {}
    virtual void SaveMarkup(TPinFile&) {}

    // The tab is left or entered.
    virtual void PageLeaving() {}
    virtual void PageEntered() {}
    // The address book the page names, carried to the address-book page
    // when its tab is left; nullopt for a page that names none.
    virtual std::optional<std::string> ChosenBook() const { return std::nullopt; }
    // The unit of measure or the page size in TOptEnv changed.
    virtual void UnitsChanged() {}
    // The page's controls bound to the fields of the settings description.
    const TOptFields& Fields() const { return FFields; }

signals:
    // The page changed the unit of measure (the page-layout page).
    void OnUnitChanged();

protected:
    // A caption label: its text is the resource number until the captions are loaded.
    QLabel* NewLabel(const char* Name, int Number);
    // A control of the page, named for the tests and the captions.
    template <typename T> T* New(const char* Name) {
        auto* Control = new T(this);
        Control->setObjectName(Name);
        return Control;
    }
    // Shows or hides controls together (a control and its label).
    static void ShowAll(std::initializer_list<QWidget*> Controls, bool Visible);

    TOptEnv& FEnv;
    bool FIsSystem = true;
    // Bound in the constructor; the page's Load reads them (FFields.Read).
    TOptFields FFields;
};

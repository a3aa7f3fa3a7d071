#pragma once
// The complete address-book editor that pages put on their forms: the grid
// panel with the address-book header (THedAddr) and grid (TGrdAddr).
//
// The panel loads a book from its file and lets the user move between
// books while the unsaved edits of each stay in memory (Load with
// KeepEdits); Save writes the book shown, SaveList every book kept. Books
// are written beside their file and renamed into place; a book left
// without entries is deleted. A book that could not be written stays
// changed or kept, and the caller hears of it through the result. When new
// settings make a code unfit, the panel asks the user through QuestionBox
// whether it may be corrected (CorrectPrefix, the code in double quotes,
// CorrectSuffix; only OK consents). OnChanged fires whenever the grid
// reports a change. The panel owns its grid, header and books. GUI thread
// only.

#include <string>
#include <string_view>
#include <vector>

#include <QStringList>

#include "components/PnlGrid.h"
#include "components/SettingControls.h"
#include "components/addrbook/AddrBookFiles.h"

class TAddrTexts;
class TGrdAddr;
class THedAddr;

class TPnlAddr : public TPnlGrid, public TChangeSource {
    Q_OBJECT
public:
    explicit TPnlAddr(QWidget* Parent);
    ~TPnlAddr() override;

    // Shows the book of FileName (a path; see BookFileName for names from
    // outside). KeepEdits keeps the changed book shown so far; ReadOnly
    // locks the grid; CaseSense is the case rule of a book whose file does
    // not name one.
    void Load(const std::string& FileName, bool KeepEdits, bool ReadOnly, bool CaseSense);
    // Writes the shown book; false when it could not be written. True when
    // no book was loaded.
    bool Save();
    // Writes every kept book; false when one could not be written: it stays
    // kept and its file name is added to Unwritten.
    bool SaveList(std::vector<std::string>* Unwritten = nullptr);
    // By code, or by address in a book without codes.
    void Sort();
    // Scrolls to the first row of Code; nothing for an empty code.
    void Position(std::string_view Code);
    // Every address of the shown book, or those of one code, as of the last
    // load, save, sort or change of settings.
    void GetAddressList(TAddrTexts& List) const;
    void GetAddressList(TAddrTexts& List, std::string_view Code) const;
    // The column titles: code and address.
    void SetHeaders(const QStringList& Titles);
    void SortByColumn(int Col) override;

    int CodeWidth() const;
    void FSetCodeWidth(int Value);
    bool IsNumeric() const;
    void FSetIsNumeric(bool Value);
    bool CaseSense() const;
    void FSetCaseSense(bool Value);
    // The shown book was changed or a book is kept.
    bool FGetChanged() const;
    bool Changed() override { return FGetChanged(); }

    void SaveToList(const std::string& FileName) { FBooks.SaveToList(FileName); }
    void DropListEntry(const std::string& FileName) { FBooks.DropListEntry(FileName); }
    const std::string& FileName() const { return FBooks.FileName(); }

    TGrdAddr* AddrGrid() const { return FAddrGrid; }
    THedAddr* AddrHeader() const { return FAddrHeader; }

    // The correction question: CorrectPrefix "code" CorrectSuffix.
    std::string CorrectPrefix;
    std::string CorrectSuffix;
    // The question's text for Code.
    std::string CorrectQuestion(std::string_view Code) const;

signals:
    void OnChanged();

private:
    void HndCorrect(const std::string& Code, bool& Correct);
    void SizeCodeColumn();

    TGrdAddr* FAddrGrid;
    THedAddr* FAddrHeader;
    TAddrBookFiles FBooks;
};

// The file of the book BookName in Folder (see AddrBookPath): empty when
// BookName is no bare name.
std::string BookFileName(std::string_view Folder, std::string_view BookName);

#include "components/PnlAddr.h"

#include "components/GrdAddr.h"
#include "components/HedGrid.h"
#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/LstAddr.h"

namespace {
// The grid's line width: part of every column's width.
constexpr int GridLineWidth = 1;
} // namespace

std::string BookFileName(std::string_view Folder, std::string_view BookName) {
    return AddrBookPath(Folder, BookName);
}

TPnlAddr::TPnlAddr(QWidget* Parent)
    : TPnlGrid(Parent), FAddrGrid(new TGrdAddr(this)), FAddrHeader(new THedAddr(this, GridLineWidth)),
      FBooks(FAddrGrid->Model()) {
    setObjectName("PnlAddr");
    FAddrHeader->setObjectName("AddrHeader");
    TAddrBookModel& Book = FAddrGrid->Model();
    Book.OnCorrect = [this](const std::string& Code, bool& Correct) { HndCorrect(Code, Correct); };
    connect(FAddrGrid, &TGrdAddr::OnRowEvent, this, [this] { AdjustScrollBar(); });
    connect(FAddrGrid, &TGrdAddr::OnLoaded, this, [this] { SizeCodeColumn(); });
    connect(FAddrGrid, &TGrdAddr::OnChanged, this, &TPnlAddr::OnChanged);
    AfterConstruction(FAddrGrid, FAddrHeader);
}

TPnlAddr::~TPnlAddr() { FAddrGrid->Model().OnCorrect = nullptr; }

void TPnlAddr::Load(const std::string& FileName, bool KeepEdits, bool ReadOnly, bool CaseSense) {
    if (KeepEdits)
        FBooks.KeepShown();
    FAddrGrid->FSetReadOnly(ReadOnly);
    FAddrGrid->FSetCaseSense(CaseSense);
    FBooks.Load(FileName, false);
    // A book saved in UTF-8 with a character Windows-1252 lacks is shown
    // read-only, and why.
    if (const std::string& Fault = FAddrGrid->Model().List().TextFault(); !Fault.empty()) {
        FAddrGrid->FSetReadOnly(true);
        WarningBoxQt("The address book " + KvQtPath(KvFileNameOf(FileName)) + " cannot be read: " +
                         KvQtHostText(Fault) + ".\r\nIt is shown read-only and is not changed.",
                     {});
    }
    SizeCodeColumn();
}

bool TPnlAddr::Save() { return FBooks.Save(); }

bool TPnlAddr::SaveList(std::vector<std::string>* Unwritten) { return FBooks.SaveList(Unwritten); }

void TPnlAddr::Sort() { SortByColumn(CodeWidth() > 0 ? AddrColCode : AddrColAddress); }

void TPnlAddr::SortByColumn(int Col) {
    setEnabled(false);
    FAddrGrid->Model().SortGridColumn(Col);
    setEnabled(true);
}

void TPnlAddr::Position(std::string_view Code) {
    if (!Code.empty())
        FAddrGrid->Model().Position(Code);
}

void TPnlAddr::GetAddressList(TAddrTexts& List) const { FAddrGrid->Model().GetAddressList(List); }

void TPnlAddr::GetAddressList(TAddrTexts& List, std::string_view Code) const {
    FAddrGrid->Model().GetAddress(Code, List);
}

void TPnlAddr::SetHeaders(const QStringList& Titles) {
    FAddrHeader->SetHeaders(Titles);
    SizeCodeColumn();
}

int TPnlAddr::CodeWidth() const { return FAddrGrid->CodeWidth(); }
void TPnlAddr::FSetCodeWidth(int Value) { FAddrGrid->FSetCodeWidth(Value); }
bool TPnlAddr::IsNumeric() const { return FAddrGrid->IsNumeric(); }
void TPnlAddr::FSetIsNumeric(bool Value) { FAddrGrid->FSetIsNumeric(Value); }
bool TPnlAddr::CaseSense() const { return FAddrGrid->CaseSense(); }
void TPnlAddr::FSetCaseSense(bool Value) { FAddrGrid->FSetCaseSense(Value); }

bool TPnlAddr::FGetChanged() const { return FAddrGrid->Changed() || FBooks.AnyKept(); }

std::string TPnlAddr::CorrectQuestion(std::string_view Code) const {
    return CorrectPrefix + '"' + std::string(KvTrim(Code)) + '"' + CorrectSuffix;
}

void TPnlAddr::HndCorrect(const std::string& Code, bool& Correct) {
    Correct = QuestionBox(CorrectQuestion(Code), "", false) == IDOK;
}

void TPnlAddr::SizeCodeColumn() {
    if (FAddrHeader->Titles().isEmpty())
        return;
    FAddrHeader->SetCodeWidth(FAddrGrid->CodeWidth(), FAddrGrid->IsNumeric());
}

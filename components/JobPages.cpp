// The pages that list and edit: files, message and mail list.
#include "components/JobPages.h"

#include <algorithm>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "components/KvQtText.h"
#include "components/PnlAddr.h"
#include "components/ResLoaderQt.h"
#include "components/TextGuard.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/LstAddr.h"
#include "settings/TextLines.h"

namespace {

// Captions: numbers of resource texts.
constexpr int CaptionCreated = 15201, CaptionSaved = 15202, CaptionWork = 15203;
// These are the message-page and mail-list captions. Caption shows the number itself as a label's
// text, and the constructors call the loader's form pass only after every caption exists.
constexpr int CaptionAddr = 15301, CaptionSubj = 15302, CaptionBody = 15303, CaptionRadd = 15304,
              CaptionAtt = 15305;
constexpr int CaptionCodeTitle = 15701, CaptionAddressTitle = 15702, CaptionSort = 15703, CaptionSave = 15704;

// Files-page layout: label tops, and the room a list keeps to its neighbours.
constexpr int CreatedTop = 1, SavedTop = 100, WorkTop = 168;
// A list's left edge is LabelLeft + LabelWidth + ListGap = 72 px. The spacings are the gaps left
// above the next label.
constexpr int LabelLeft = 2, LabelWidth = 66, ListGap = 4, ListSpacing = 10, CreatedSpacing = 12;

QLabel* Caption(QWidget* Parent, const char* Name, int Number) {
    auto* L = new QLabel(QString::number(Number), Parent);
    L->setObjectName(Name);
    return L;
}

// Where the message's texts are kept, as a refusal of what they cannot keep
// names it.
constexpr const char* MessageWhere = "the job's control file";

// Turning off wrapping keeps each stored line on one screen line. The vertical bar is always on;
// BothBars sets the horizontal bar always on or always off.
TGuardedMemo* Memo(QWidget* Parent, const char* Name, bool BothBars) {
    auto* M = new TGuardedMemo(Parent, MessageWhere);
    M->setObjectName(Name);
    M->setLineWrapMode(QPlainTextEdit::NoWrap);
    M->setHorizontalScrollBarPolicy(BothBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    M->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return M;
}

// The guard's rules name the control file, so a text the field refuses is reported against it.
QLineEdit* Edit(QWidget* Parent, const char* Name) {
    auto* E = new QLineEdit(Parent);
    E->setObjectName(Name);
    KvTextRules Rules;
    Rules.Where = MessageWhere;
    KvGuardText(E, std::move(Rules));
    return E;
}

TListFiles* FileList(QWidget* Parent, const char* Name) {
    auto* L = new TListFiles(Parent);
    L->setObjectName(Name);
    return L;
}

// The memo's lines as the job keeps them: its text as a whole goes back by
// the rule of host texts, so that a body a sender's name in UTF-8 went into
// stays UTF-8 in every line.
TStringList MemoLines(const QPlainTextEdit* Memo) {
    // The text is converted as a whole, then cut at each LF. Empty text gives no lines, and a
    // trailing LF gives a last empty line: "a\nb\n" yields "a", "b" and "".
    TStringList Lines;
    const std::string Text = KvHostTextOf(Memo->toPlainText());
    if (Text.empty())
        return Lines;
    for (size_t From = 0;;) {
        const size_t End = Text.find('\n', From);
        Lines.push_back(Text.substr(From, End == std::string::npos ? std::string::npos : End - From));
        if (End == std::string::npos)
            return Lines;
        From = End + 1;
    }
}

// Shows a stored text as the lists show names: by the rule of host texts.
void SetMemoLines(TGuardedMemo* Memo, std::string_view Text) {
    // Splitting and joining first evens out the stored line ends. The CR LF pairs of the joined
    // text then become LF for the editor.
    Memo->ShowText(KvQtHostText(KvJoinLines(KvSplitLines(Text))).replace("\r\n", "\n"));
}

// Places a list from its label's top, beside it, to Bottom.
void PlaceList(QWidget* Page, QLabel* Label, QWidget* List, int Bottom) {
    // The list's left edge is ListGap to the right of the label, and its right edge is ListGap
    // from the page's edge. A Bottom above the label's top gives height 0. With a page 400 px
    // wide, Left = 2 + 66 + 4 = 72 and the width is 324.
    const int Left = Label->x() + Label->width() + ListGap;
    List->setGeometry(Left, Label->y(), Page->width() - ListGap - Left, std::max(0, Bottom - Label->y()));
}

} // namespace

// For example, "a@x; b@y ;c@z" becomes "c@z" in place, and "a@x" and "b@y" are appended after
// every original line. A line "x;" becomes empty and is removed at the end.
TStringList NormaliseAddressLines(const TStringList& Lines) {
    TStringList Out = Lines;
    // Only the original lines are split; the appended parts hold no semicolon anyway.
    const size_t Count = Out.size();
    for (size_t I = 0; I < Count; ++I) {
        std::string& Line = Out[I];
        const size_t Last = Line.rfind(';');
        if (Last == std::string::npos)
            continue;
        const std::string Before = Line.substr(0, Last);
        Line = std::string(KvTrim(std::string_view(Line).substr(Last + 1)));
        size_t From = 0;
        // Using <= lets the last part of Before be taken too. Empty parts, such as one from an
        // empty Before, are dropped.
        while (From <= Before.size()) {
            const size_t End = std::min(Before.find(';', From), Before.size());
            const std::string_view Part = KvTrim(std::string_view(Before).substr(From, End - From));
            if (!Part.empty())
                Out.emplace_back(Part);
            From = End + 1;
        }
    }
    std::erase_if(Out, [](const std::string& L) { return KvTrim(L).empty(); });
    return Out;
}

bool IsHostStreamType(std::string_view StreamType) {
    // This is an exact, case-sensitive match on two names.
    return StreamType == "EBC400" || StreamType == "PCL400";
}

// ---- Files page.

TFmPfiles::TFmPfiles(QWidget* Parent, TResLoaderQt* Loader) : QWidget(Parent) {
    // The labels get fixed places here; the lists are sized from the labels on every resize.
    setObjectName("FmPfiles");
    FLbCreated = Caption(this, "LbCreated", CaptionCreated);
    FLbSaved = Caption(this, "LbSaved", CaptionSaved);
    FLbWork = Caption(this, "LbWork", CaptionWork);
    FLbCreated->setGeometry(LabelLeft, CreatedTop, LabelWidth, 16);
    FLbSaved->setGeometry(LabelLeft, SavedTop, LabelWidth, 16);
    FLbWork->setGeometry(LabelLeft, WorkTop, LabelWidth, 16);
    FCreated = FileList(this, "LvCreated");
    FSaved = FileList(this, "LvSaved");
    FWork = FileList(this, "LvWork");
    if (Loader)
        Loader->LoadFormTexts(this);
}

void TFmPfiles::SetImages(const QList<QIcon>* Icons) {
    for (TListFiles* L : {FCreated, FSaved, FWork})
        L->FSetImages(Icons);
}

void TFmPfiles::SetObjectProperties(const TListFiles::TShowProperties& Show) {
    for (TListFiles* L : {FCreated, FSaved, FWork})
        L->ShowProperties = Show;
}

void TFmPfiles::Fill(const TJdescProp& Prop, const std::string& DateFormat) {
    // Whether files can be opened in all three lists depends on the job's status allowing the
    // files command.
    const bool Open = IsJobActionAllowed(Prop.StatCode, JobCmdFiles);
    for (TListFiles* L : {FCreated, FSaved, FWork}) {
        L->DateFormat = DateFormat;
        L->AllowOpen = Open;
    }
    TStringList Files;
    // The created and work lists take names listed from the control path. The saved list takes the
    // stored names, with the main store and the store date.
    Prop.ListOutputFiles(Files, Prop.ConPath);
    FCreated->AddFiles(Files, "");
    FSaved->AddFiles(Prop.SavedFiles, Prop.StoreMain, Prop.StoreDate);
    // Files is reused for the work files, so it is cleared first; otherwise output names would
    // reach FWork if the listing appends.
    Files.clear();
    Prop.ListWorkFiles(Files, Prop.ConPath);
    FWork->AddFiles(Files, "");
}

void TFmPfiles::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Each list runs from its label's top to just above the next label; the last runs to the page
    // bottom. For example, the created list runs from top 1 to 100 - 12, a height of 87.
    PlaceList(this, FLbCreated, FCreated, FLbSaved->y() - CreatedSpacing);
    PlaceList(this, FLbSaved, FSaved, FLbWork->y() - ListSpacing);
    PlaceList(this, FLbWork, FWork, height() - ListSpacing);
}

// ---- Message page.

TFmPmess::TFmPmess(QWidget* Parent, TResLoaderQt* Loader) : QWidget(Parent) {
    setObjectName("FmPmess");
    FLbAddr = Caption(this, "LbAddr", CaptionAddr);
    FLbSubj = Caption(this, "LblSubj", CaptionSubj);
    FLbBody = Caption(this, "LbBody", CaptionBody);
    FLbRadd = Caption(this, "LbRadd", CaptionRadd);
    FLbAtt = Caption(this, "LbAtt", CaptionAtt);
    FMoAddr = Memo(this, "MoAddr", true);
    FEdSubj = Edit(this, "EdSubj");
    FMoBody = Memo(this, "MoBody", true);
    FEdRadd = Edit(this, "EdRadd");
    FAttach = FileList(this, "LvAttach");
    if (Loader)
        Loader->LoadFormTexts(this);
}

void TFmPmess::SetImages(const QList<QIcon>* Icons) { FAttach->FSetImages(Icons); }

// Attachments come from the first source that applies. First come the files the mail step
// attached, then the set files of a set or merge destination, then the job's attachment listing
// for mail destinations or AlsoAttach. With none of these, the list is reset.
void TFmPmess::Fill(const TJdescProp& Prop, const std::string& DateFormat, bool Editable) {
    SetMemoLines(FMoAddr, Prop.ToAddr);
    KvShowGuardedText(FEdSubj, KvQtHostText(Prop.Mail.Subject));
    SetMemoLines(FMoBody, Prop.Mail.Body);
    KvShowGuardedText(FEdRadd, KvQtHostText(Prop.Mail.From));
    FAttach->DateFormat = DateFormat;
    FAttach->AllowOpen = Editable;

    const std::string Folder = KvFolderOf(Prop.ConPath) + "/";
    const TStringList Attached = KvSplitLines(Prop.AttachedFiles);
    bool Filled = false;
    if (!Attached.empty()) {
        // The mail step attached the job's own files, named after the job.
        TStringList Files;
        // Only each line's extension is used, appended to the job name. The result must pass
        // KvIsBareName before it is joined to the job folder.
        for (const std::string& Line : Attached) {
            const std::string Name = Prop.JobName + KvExtensionOf(Line, KvAnySeparator);
            if (KvIsBareName(Name))
                Files.push_back(Folder + Name);
        }
        FAttach->AddFiles(Files, Prop.DocName);
        Filled = true;
    }
    if ((Prop.AddressType == DEST_SET || Prop.AddressType == DEST_MERGE) && !Prop.SetFiles.empty()) {
        // Set files are looked for under the main store first. The job folder is tried only when
        // the list is still empty, which cannot happen after attached files were added.
        FAttach->AddFiles(Prop.SetFiles, KvWithoutFinalSeparator(Prop.StoreMain) + "/", true);
        if (FAttach->count() == 0)
            FAttach->AddFiles(Prop.SetFiles, Folder, false);
        Filled = true;
    }
    if (!Filled) {
        TStringList Files;
        if ((Prop.AddressType == DEST_MAIL || Prop.Mail.AlsoAttach) &&
            Prop.ListAttachments(Files, Prop.ConPath))
            FAttach->AddFiles(Files, Prop.DocName);
        else
            FAttach->ResetItems();
    }
    // Kept so that AddAddresses can append it after addresses taken from the mail list.
    ExtraAddress = Prop.ExtraAddress;
    // When the page is not editable, the four texts become read-only; the attachment list is
    // governed by AllowOpen alone.
    FMoAddr->setReadOnly(!Editable);
    FEdSubj->setReadOnly(!Editable);
    FMoBody->setReadOnly(!Editable);
    FEdRadd->setReadOnly(!Editable);
}

// An empty list leaves the memo as it is. Otherwise the memo's whole content is replaced, with
// ExtraAddress as the last line when it is set.
void TFmPmess::AddAddresses(const TStringList& Addresses) {
    if (Addresses.empty())
        return;
    TStringList Lines = Addresses;
    if (!ExtraAddress.empty())
        Lines.push_back(ExtraAddress);
    SetMemoLines(FMoAddr, KvJoinLines(Lines));
}

// The normalised text is written back, so the memo shows exactly what the caller gets; this is why
// the method is not const.
std::string TFmPmess::GetAddresses() {
    const TStringList Lines = NormaliseAddressLines(MemoLines(FMoAddr));
    const std::string Text = KvJoinLines(Lines);
    SetMemoLines(FMoAddr, Text);
    return Text;
}

std::string TFmPmess::GetSubject() const { return KvHostTextOf(FEdSubj->text()); }

std::string TFmPmess::GetBody() const { return KvJoinLines(MemoLines(FMoBody)); }

std::string TFmPmess::GetReplyAddress() const { return KvHostTextOf(FEdRadd->text()); }

// Rows are fixed from the top and from the bottom, and the body takes the rest, never less than 20
// px. With height 300: AttTop = 246, RaddTop = 220, SubjTop = 58, BodyTop = 84, and the body
// height is 132.
void TFmPmess::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Labels on the left; the memos take what the rows leave.
    const int Left = LabelLeft + LabelWidth + ListGap;
    const int Width = width() - ListGap - Left;
    const int Row = 22;
    const int AttHeight = 44;
    const int AttTop = height() - ListSpacing - AttHeight;
    const int RaddTop = AttTop - Row - 4;
    const int AddrHeight = 52;
    const int SubjTop = 2 + AddrHeight + 4;
    const int BodyTop = SubjTop + Row + 4;
    FLbAddr->setGeometry(LabelLeft, 4, LabelWidth, 16);
    FMoAddr->setGeometry(Left, 2, Width, AddrHeight);
    // Labels sit a few pixels below their field's top so their text lines up with it.
    FLbSubj->setGeometry(LabelLeft, SubjTop + 3, LabelWidth, 16);
    FEdSubj->setGeometry(Left, SubjTop, Width, Row);
    FLbBody->setGeometry(LabelLeft, BodyTop + 2, LabelWidth, 16);
    FMoBody->setGeometry(Left, BodyTop, Width, std::max(20, RaddTop - 4 - BodyTop));
    FLbRadd->setGeometry(LabelLeft, RaddTop + 3, LabelWidth, 16);
    FEdRadd->setGeometry(Left, RaddTop, Width, Row);
    FLbAtt->setGeometry(LabelLeft, AttTop, LabelWidth, 16);
    PlaceList(this, FLbAtt, FAttach, height() - ListSpacing);
}

// ---- Mail-list page.

TFmPlist::TFmPlist(QWidget* Parent, TResLoaderQt* Loader) : QWidget(Parent) {
    setObjectName("FmPlist");
    // Save starts disabled and follows the panel's Changed flag on each OnChanged. Column titles
    // come from the loader, or show their numbers when there is no loader.
    FBnSort = new QPushButton(QString::number(CaptionSort), this);
    FBnSort->setObjectName("BnSort");
    FBnSave = new QPushButton(QString::number(CaptionSave), this);
    FBnSave->setObjectName("BnSave");
    FBnSave->setEnabled(false);
    FStBook = new QLabel(this);
    FStBook->setObjectName("StBook");
    FBook = new TPnlAddr(this);
    const auto Title = [Loader](int Number) {
        return Loader ? Loader->Text(Number) : QString::number(Number);
    };
    FBook->SetHeaders({Title(CaptionCodeTitle), Title(CaptionAddressTitle)});
    FBook->show();
    connect(FBook, &TPnlAddr::OnChanged, this, [this] { FBnSave->setEnabled(FBook->Changed()); });
    connect(FBnSort, &QPushButton::clicked, this, &TFmPlist::BnSortClick);
    connect(FBnSave, &QPushButton::clicked, this, &TFmPlist::BnSaveClick);
    if (Loader)
        Loader->LoadFormTexts(this);
    FBnSort->setFocus();
}

void TFmPlist::Fill(const TJdescProp& Prop, const std::string& Name, bool Editable) {
    // Code and BookName are kept for Sort and Save. The panel is loaded read-only when the page is
    // not editable or no book file name resulted, and Save is disabled again after loading.
    Code = Prop.Code;
    BookName = Name;
    // A book name from the control file becomes a file name only as a bare name.
    BookPath = BookFileName(Prop.Context().Base().Markup(), BookName);
    // Codes of a job's book are compared without regard to case.
    FBook->Load(BookPath, false, !Editable || BookPath.empty(), false);
    FBook->Position(KvTrim(Code));
    FStBook->setText(KvQt("( " + BookName + " )"));
    FBnSort->setEnabled(Editable);
    FBnSave->setEnabled(false);
}

void TFmPlist::BnSortClick() {
    // Sorting moves rows, so the panel is positioned on the job's code again.
    FBook->Sort();
    FBook->Position(KvTrim(Code));
}

void TFmPlist::BnSaveClick() {
    // After saving, Save stays enabled only if the panel still reports changes. Only entries
    // containing '@' are handed on, and the callback runs only when at least one exists and the
    // callback is set.
    FBook->Save();
    FBnSave->setEnabled(FBook->Changed());
    // The addresses of the job's code, or of the whole book without one.
    const std::string_view JobCode = KvTrim(Code);
    TAddrTexts Found;
    if (JobCode.empty()) {
        FBook->GetAddressList(Found);
    } else {
        FBook->Position(JobCode);
        FBook->GetAddressList(Found, JobCode);
    }
    TStringList Addresses;
    for (const std::string& Address : Found.Items())
        if (Address.find('@') != std::string::npos)
            Addresses.push_back(Address);
    if (!Addresses.empty() && OnUseAddresses)
        OnUseAddresses(this, Addresses);
}

void TFmPlist::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Buttons sit 28 px above the bottom, and the book fills the space above them less 10 px. The
    // book's name follows the buttons, starting at x 176.
    const int ButtonTop = height() - 28;
    FBook->setGeometry(2, 0, width() - 4, std::max(0, ButtonTop - 10));
    FBnSort->setGeometry(2, ButtonTop, 80, 24);
    FBnSave->setGeometry(88, ButtonTop, 80, 24);
    FStBook->setGeometry(176, ButtonTop + 4, width() - 180, 16);
}

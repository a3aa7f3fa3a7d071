/*
 * Shows files as a wrapping row of small icons. Each widget row is paired with a NameStruct at the
 * same index in FItems, so every fill goes through ResetItems and NewItem to keep the two in step.
 * The three AddFiles overloads differ in where the names come from: ready paths, a line list of
 * names in a folder recorded as saved copies, or lines holding a fixed-width stored name followed
 * by the shown one. Hovering builds and caches a tip per row. The menu, double click, copy and
 * drag act only on the path UsablePath yields. ShowFileProperties opens a modeless dialog of one
 * file's facts.
 */
#include "components/ListFiles.h"

#include <cstdlib>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFileInfo>
#include <QFormLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "components/KvQtText.h"
#include "jobs/JobFiles.h"
#include "components/KvUiServices.h"
#include "jobs/JobDate.h"
#include "platform/KvClock.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

// The pointer moves this far with a button held before a drag starts.
constexpr int DragDistance = 5;
// Caps the extension shown after "Type: " at this many characters, not counting the first
// character of Ext, which is dropped.
constexpr size_t MaxTypeLength = 99;
// A tip stays twenty hint delays of half a second: long enough to read it.
constexpr int TipShowMs = 20 * 500;
// In the third AddFiles overload, a line starts with a stored name of this many characters and one
// separator character, and the shown name follows.
constexpr int NameWidth = 8;

// Size -1 with Time 0 is what FactsOf gives for a file it did not find; the AddFiles overloads
// test that pair to spot missing files.
struct TFileFacts {
    int64_t Size = -1;
    int64_t Time = 0;
};

TFileFacts FactsOf(const std::string& Path) {
    const KvFileStamp Stamp = KvFileStampOf(Path);
    if (!Stamp.Exists)
        return {};
    // Nanoseconds are cut to whole seconds, e.g. 2500000000 ns becomes 2 s; the fraction is
    // dropped.
    return {Stamp.Size, Stamp.ModifiedNs / 1000000000};
}

std::string FormatTime(const std::string& Picture, int64_t Time) {
    return FormatDateTimePicture(Picture, KvLocalTime(Time));
}

// "Type: " and the picture of each extension the list knows.
struct TFileKind {
    std::string_view Ext;
    int Image;
    const char* Type;
};
// An extension not listed gets image 0 and no type suffix. The match is an exact string
// comparison, so case counts.
constexpr TFileKind FileKinds[] = {
    {TJobFiles::ExtCon, 1, " (Korvel)"},     {TJobFiles::ExtLog, 1, " (Korvel)"},
    {TJobFiles::ExtLpr, 1, " (Korvel)"},     {TJobFiles::ExtPcl, 1, " (Macro)"},
    {TJobFiles::ExtPdf, 2, " (Acrobat)"},    {TJobFiles::ExtXls, 3, " (Excel)"},
    {TJobFiles::ExtZip, 4, " (Archive)"},    {TJobFiles::ExtAsc, 0, " (ASCII text)"},
    {TJobFiles::ExtTxt, 0, " (ASCII text)"}, {TJobFiles::ExtXlsx, 3, " (Excel)"},
};

const TFileKind* KindOf(const std::string& Ext) {
    for (const TFileKind& K : FileKinds)
        if (Ext == K.Ext)
            return &K;
    return nullptr;
}

// Nine letters in owner, group and others order; e.g. read and write for the owner and read for
// the rest gives rw-r--r--.
QString PermissionText(QFileDevice::Permissions P) {
    QString Text;
    const std::pair<QFileDevice::Permission, char> Bits[] = {
        {QFileDevice::ReadOwner, 'r'}, {QFileDevice::WriteOwner, 'w'}, {QFileDevice::ExeOwner, 'x'},
        {QFileDevice::ReadGroup, 'r'}, {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
        {QFileDevice::ReadOther, 'r'}, {QFileDevice::WriteOther, 'w'}, {QFileDevice::ExeOther, 'x'},
    };
    for (const auto& [Bit, Letter] : Bits)
        Text += P.testFlag(Bit) ? QChar(Letter) : QChar('-');
    return Text;
}

} // namespace

int ListFilesImageIndex(const std::string& Ext) {
    const TFileKind* K = KindOf(Ext);
    return K ? K->Image : 0;
}

const char* ListFilesTypeText(const std::string& Ext) {
    const TFileKind* K = KindOf(Ext);
    return K ? K->Type : "";
}

// Rounds up to whole kilobytes: 1 byte gives 1, 1024 gives 1 and 1025 gives 2. Zero, or -1 for a
// missing file, gives -1, which leaves the size line out of the tip.
int ListFilesSizeKb(int64_t Size) {
    if (Size <= 0)
        return -1;
    return static_cast<int>((Size + 1023) / 1024);
}

TListFiles::TListFiles(QWidget* Parent) : QListWidget(Parent) {
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setFrameShape(QFrame::StyledPanel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(false);
    setStyleSheet("QListWidget { background: white; }");

    FPopup = new QMenu(this);
    FPopup->setObjectName("ListFilesPopup");
    FOpen = FPopup->addAction("Open");
    FCopy = FPopup->addAction("Copy");
    FProp = FPopup->addAction("Properties");
    connect(FOpen, &QAction::triggered, this, &TListFiles::HandleOpenClick);
    connect(FCopy, &QAction::triggered, this, &TListFiles::HandleCopyClick);
    connect(FProp, &QAction::triggered, this, &TListFiles::HandlePropClick);
    // HandlePopup runs before each showing, so the actions follow whatever row is current at that
    // moment.
    connect(FPopup, &QMenu::aboutToShow, this, &TListFiles::HandlePopup);
}

TListFiles::~TListFiles() = default;

// Null goes back to the list's own FOwnImages. A list given here is not owned and must stay valid
// while rows are added.
void TListFiles::FSetImages(const QList<QIcon>* Images) { FImages = Images ? Images : &FOwnImages; }

// Clears widget rows and FItems together, because Data(Row) relies on both sharing indices.
void TListFiles::ResetItems() {
    clear();
    FItems.clear();
}

void TListFiles::AddFiles(const TStringList& Files, const std::string& Label) {
    ResetItems();
    for (const std::string& Path : Files) {
        const TFileFacts F = FactsOf(Path);
        // Files FactsOf did not find are left out of this list entirely.
        if (F.Time == 0 && F.Size < 0)
            continue;
        NewItem(Path, Label, "", F.Size, F.Time, false);
    }
}

void TListFiles::AddFiles(const std::string& Names, const std::string& Folder, const std::string& SavedOn) {
    ResetItems();
    for (const std::string& Name : KvSplitLines(Names)) {
        // A name from the control file: only a bare name is looked for in
        // Folder, under the name the file system gives it.
        const bool Bare = KvIsBareName(Name);
        // Any name that is not bare is joined to Folder as it stands, gets no facts and is marked
        // Refused, so UsablePath never offers it.
        const std::string Path =
            KvWithoutFinalSeparator(Folder) + "/" + (Bare ? KvFsNameIn(Folder, Name) : Name);
        const TFileFacts F = Bare ? FactsOf(Path) : TFileFacts{};
        // These entries are always saved copies, so the tip shows where and when they were saved,
        // and a missing file stays in the list and reads as deleted.
        NewItem(Path, "", SavedOn, F.Size, F.Time, true, !Bare);
    }
}

void TListFiles::AddFiles(const std::string& Names, const std::string& Folder, bool OwnNames) {
    ResetItems();
    for (const std::string& Line : KvSplitLines(Names)) {
        // Lines no longer than NameWidth carry no shown name and are skipped.
        if (Line.size() <= NameWidth)
            continue;
        const std::string Shown = Line.substr(NameWidth + 1);
        std::string Stored, Label;
        if (OwnNames) {
            Stored = Shown;
        } else {
            // E.g. "ABCDEFGH REPORT.PDF" stores ABCDEFGH with the line's extension and labels the
            // row REPORT; NewItem then adds the extension of the path found on disk.
            Stored = Line.substr(0, NameWidth) + KvExtensionOf(Line, KvAnySeparator);
            Label = KvChangeExtension(KvFileNameOf(Shown, KvAnySeparator), "", KvAnySeparator);
        }
        const bool Bare = KvIsBareName(Stored);
        // Unlike the overload above, no separator is added, so Folder must already end in one.
        const std::string Path = Folder + (Bare ? KvFsNameIn(Folder, Stored) : Stored);
        const TFileFacts F = Bare ? FactsOf(Path) : TFileFacts{};
        const bool Missing = F.Time == 0 && F.Size < 0;
        // Missing files are dropped only for own names; otherwise they stay and show neither date
        // nor size.
        if (OwnNames && Missing)
            continue;
        NewItem(Path, Label, "", F.Size, F.Time, false, !Bare);
    }
}

void TListFiles::NewItem(const std::string& Name, const std::string& Label, const std::string& SavedOn,
                         int64_t Size, int64_t Time, bool IsSavedCopy, bool Refused) {
    // With a label, the caption is the label plus the extension of the real name, so the shown
    // extension follows the file on disk.
    const std::string Caption = Label.empty() ? KvFileNameOf(Name) : Label + KvExtensionOf(Name);
    NameStruct Data;
    Data.FullPath = Name;
    // Ext is taken from the caption, not the path; it picks the icon and the tip's type line.
    Data.Ext = KvExtensionOf(Caption);
    Data.SavedOn = SavedOn;
    Data.SizeKb = ListFilesSizeKb(Size);
    Data.Time = Time;
    Data.IsSavedCopy = IsSavedCopy;
    Data.Refused = Refused;
    // A document is named after its spooled file, as the host wrote it.
    auto* Item = new QListWidgetItem(KvQtHostText(Caption));
    const int Image = ListFilesImageIndex(Data.Ext);
    // An image index beyond the list leaves the row without an icon.
    if (Image < FImages->size())
        Item->setIcon(FImages->at(Image));
    addItem(Item);
    // Pushed after addItem, so widget row N and FItems[N] stay paired.
    FItems.push_back(std::move(Data));
}

// Null for any row outside FItems, including -1 when no row is current.
const TListFiles::NameStruct* TListFiles::Data(int Row) const {
    return Row >= 0 && static_cast<size_t>(Row) < FItems.size() ? &FItems[static_cast<size_t>(Row)] : nullptr;
}

// Lines are joined with CR LF; viewportEvent turns them into newlines before showing.
std::string TListFiles::BuildTip(const NameStruct& Data, const std::string& Caption) const {
    std::vector<std::string> Lines;
    const std::string Type = Data.Ext.empty() ? std::string() : Data.Ext.substr(1, MaxTypeLength);
    Lines.push_back("Type: " + Type + ListFilesTypeText(Data.Ext));
    const std::string FileName = KvFileNameOf(Data.FullPath);
    // The real file name is added only when it differs from the caption, as when a label is shown
    // instead; saved copies never show it.
    if (!Data.IsSavedCopy && FileName != KvTrim(Caption))
        Lines.push_back("Actual-file: " + FileName);
    if (Data.IsSavedCopy) {
        Lines.push_back("Saved-to: " + KvFolderOf(Data.FullPath));
        if (!Data.SavedOn.empty())
            Lines.push_back("Saved-on: " + Data.SavedOn);
    }
    // Time 0 means no file was found, and the date is then left empty.
    const std::string Date = Data.Time != 0 ? FormatTime(DateFormat, Data.Time) : std::string();
    if (Data.IsSavedCopy) {
        // A saved copy whose file is gone reads as deleted, and one whose date differs from
        // SavedOn reads as changed. The two are compared as formatted text, so SavedOn must be
        // written with the same DateFormat.
        if (Date.empty())
            Lines.push_back("Deleted:  ?");
        else if (Date != Data.SavedOn)
            Lines.push_back("Changed:  " + Date);
    } else if (!Date.empty()) {
        Lines.push_back("Date: " + Date);
    }
    if (Data.SizeKb >= 0)
        Lines.push_back("Size: " + std::to_string(Data.SizeKb) + " Kb");
    std::string Tip;
    for (const std::string& L : Lines)
        Tip += (Tip.empty() ? "" : "\r\n") + L;
    return Tip;
}

// The tip is built on the first hover and kept in the row's NameStruct until the list is refilled.
// The caption is read back from the item through KvAnsi.
std::string TListFiles::TipOf(int Row) {
    if (!Data(Row))
        return {};
    NameStruct& D = FItems[static_cast<size_t>(Row)];
    if (D.Tip.empty())
        D.Tip = BuildTip(D, KvAnsi(item(Row)->text()));
    return D.Tip;
}

// Tooltip events are taken over so that each row shows its own tip; every other event goes to
// QListWidget.
bool TListFiles::viewportEvent(QEvent* Event) {
    if (Event->type() != QEvent::ToolTip)
        return QListWidget::viewportEvent(Event);
    const auto* Help = static_cast<QHelpEvent*>(Event);
    const QModelIndex Index = indexAt(Help->pos());
    if (!Index.isValid()) {
        QToolTip::hideText();
        // Returning true marks the event handled, so Qt shows no tip of its own over empty space.
        return true;
    }
    const std::string Tip = TipOf(Index.row());
    // visualRect(Index) hides the tip once the pointer leaves that row; TipShowMs keeps it up for
    // ten seconds at most.
    QToolTip::showText(Help->globalPos(), KvQt(Tip).replace("\r\n", "\n"), viewport(), visualRect(Index),
                       TipShowMs);
    return true;
}

// Empty unless opening is allowed and the current row is selected, not Refused and its file exists
// now. Every action and drag goes through here, so each one checks the disk again.
std::string TListFiles::UsablePath() const {
    const NameStruct* D = Data(currentRow());
    if (!AllowOpen || !D || D->Refused || !currentItem() || !currentItem()->isSelected())
        return {};
    return KvFileExists(D->FullPath) ? D->FullPath : std::string();
}

void TListFiles::HandlePopup() {
    const bool Selected = currentItem() && currentItem()->isSelected();
    const bool Usable = !UsablePath().empty();
    // The actions hide when nothing is selected, and grey out when the selected file cannot be
    // used.
    for (QAction* A : {FOpen, FCopy, FProp}) {
        A->setVisible(Selected);
        A->setEnabled(Selected && Usable);
    }
}

void TListFiles::HandleOpenClick() {
    const std::string Path = UsablePath();
    if (!Path.empty())
        KvUi().OpenDocument(KvQtPath(Path));
}

// The caller owns the result; handed to the clipboard or a QDrag, it passes to them.
QMimeData* TListFiles::FileMimeData(const std::string& Path) const {
    auto* Mime = new QMimeData;
    const QUrl Url = QUrl::fromLocalFile(KvQtPath(Path));
    Mime->setUrls({Url});
    // File managers of the desktop paste a copied file from this form.
    Mime->setData("x-special/gnome-copied-files", "copy\n" + Url.toEncoded());
    return Mime;
}

void TListFiles::HandleCopyClick() {
    const std::string Path = UsablePath();
    if (!Path.empty())
        QGuiApplication::clipboard()->setMimeData(FileMimeData(Path));
}

void TListFiles::HandlePropClick() {
    const std::string Path = UsablePath();
    if (Path.empty())
        return;
    // An unset hook falls back to ShowFileProperties and keeps that from then on.
    if (!ShowProperties)
        ShowProperties = ShowFileProperties;
    ShowProperties(this, Path, DateFormat);
}

// The press point is the origin that HandleMouseMove measures from.
void TListFiles::HandleMouseDown(const QPoint& Pos) { FDragStart = Pos; }

void TListFiles::HandleMouseMove(Qt::MouseButtons Buttons, const QPoint& Pos) {
    const bool Held = Buttons & (Qt::LeftButton | Qt::RightButton);
    const QPoint Moved = Pos - FDragStart;
    // A drag starts once either axis has moved DragDistance or more with a button held: a move of
    // (3, 6) starts one, a move of (4, 4) does not.
    if (!Held || !AllowOpen || !currentItem() ||
        (std::abs(Moved.x()) < DragDistance && std::abs(Moved.y()) < DragDistance))
        return;
    const std::string Path = UsablePath();
    // FDragging keeps a second drag from starting while one is still under way, since mouse moves
    // can arrive during it.
    if (FDragging || Path.empty())
        return;
    FDragging = true;
    QMimeData* Mime = FileMimeData(Path);
    // With OnDrag set, the hook sees the data and it is deleted right after, so the hook must not
    // keep it.
    if (OnDrag) {
        OnDrag(Mime);
        delete Mime;
    } else {
        auto* Drag = new QDrag(this);
        Drag->setMimeData(Mime);
        // Blocks until the drop ends; only a copy is offered, so the target may not move the file.
        Drag->exec(Qt::CopyAction);
    }
    FDragging = false;
}

void TListFiles::mousePressEvent(QMouseEvent* Event) {
    QListWidget::mousePressEvent(Event);
    HandleMouseDown(Event->position().toPoint());
}

void TListFiles::mouseMoveEvent(QMouseEvent* Event) {
    HandleMouseMove(Event->buttons(), Event->position().toPoint());
}

void TListFiles::mouseDoubleClickEvent(QMouseEvent* Event) {
    QListWidget::mouseDoubleClickEvent(Event);
    HandleOpenClick();
}

void TListFiles::contextMenuEvent(QContextMenuEvent* Event) {
    const QModelIndex Index = indexAt(Event->pos());
    // A right click on a row makes it current before the menu shows, so HandlePopup judges that
    // row; a click on empty space keeps the earlier row.
    if (Index.isValid())
        setCurrentRow(Index.row());
    FPopup->popup(Event->globalPos());
}

// Modeless: show() returns at once, and WA_DeleteOnClose frees the dialog when it closes, so no
// caller keeps a pointer. Its parent is Owner's top-level window.
void ShowFileProperties(QWidget* Owner, const std::string& Path, const std::string& DateFormat) {
    const QFileInfo Info(KvQtPath(Path));
    auto* Box = new QDialog(Owner ? Owner->window() : nullptr);
    Box->setObjectName("FileProperties");
    Box->setAttribute(Qt::WA_DeleteOnClose);
    Box->setWindowTitle(Info.fileName());
    auto* Form = new QFormLayout;
    const auto Row = [Form](const char* Name, const QString& Label, const QString& Value) {
        auto* Text = new QLabel(Value);
        Text->setObjectName(Name);
        Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Form->addRow(Label, Text);
    };
    const auto Date = [&DateFormat](const QDateTime& Time) {
        // An invalid time, as when the file system keeps none, shows as a dash.
        return Time.isValid() ? KvQt(FormatTime(DateFormat, Time.toSecsSinceEpoch())) : QString("-");
    };
    Row("Name", "Name:", Info.fileName());
    Row("Folder", "Folder:", Info.absolutePath());
    Row("Size", "Size:", QString("%1 bytes").arg(Info.size()));
    Row("Modified", "Modified:", Date(Info.lastModified()));
    Row("Accessed", "Accessed:", Date(Info.lastRead()));
    Row("Changed", "Status changed:", Date(Info.metadataChangeTime()));
    Row("Owner", "Owner:", Info.owner() + ":" + Info.group());
    const auto Mode = static_cast<uint>(Info.permissions().toInt());
    // Qt keeps the owner's bits at 0x7000, the group's at 0x70 and the others' at 0x7.
    const uint Octal = ((Mode >> 12) & 7) << 6 | ((Mode >> 4) & 7) << 3 | (Mode & 7);
    // Width 3, base 8 and '0' fill pad the number, e.g. 7 shows as 007.
    Row("Mode", "Mode:", PermissionText(Info.permissions()) + QString(" (%1)").arg(Octal, 3, 8, QChar('0')));
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button's rejected signal closes the dialog, and WA_DeleteOnClose then deletes it.
    QObject::connect(Buttons, &QDialogButtonBox::rejected, Box, &QDialog::close);
    auto* Layout = new QVBoxLayout(Box);
    Layout->addLayout(Form);
    Layout->addWidget(Buttons);
    Box->show();
}

#include "components/GrdAddr.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "components/KvQtText.h"
#include "components/TextGuard.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"

namespace {

constexpr int GridRowHeight = 18;
constexpr const char* GridFontFamily = "Courier New";
constexpr int GridFontPoints = 8;

struct TPopupItem {
    int Tag;
    const char* Caption;
    const char* Name;
};
constexpr TPopupItem PopupItems[] = {
    {AddrItemAdd, "Add Row", "Add"},
    {AddrItemCopy, "Copy Row", "Copy"},
    {AddrItemDelete, "Delete Row", "Delete"},
};

// Why Text cannot be kept in the book as the text of column Col (UTF-8),
// naming its characters; empty when it can. A book keeps Windows-1252
// bytes, as every file of the system, and an e-mail address in ASCII alone,
// as a mail server takes it: never "?", which would make the code another
// customer's, nor an address no mail can go to.
std::string Unkept(const QString& Text, int Col) {
    std::string Why =
        KvAnsiRefusal({reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<size_t>(Text.size())},
                      "an address book");
    if (Why.empty() && Col == AddrColAddress)
        Why = DestMailRefusal(KvAnsi(Text));
    return Why;
}

class TAddrCellDelegate : public QStyledItemDelegate {
public:
    TAddrCellDelegate(TGrdAddr* Grid) : QStyledItemDelegate(Grid), FGrid(Grid) {}

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&,
                          const QModelIndex& Index) const override {
        TAddrBookModel& Book = FGrid->Model();
        const int Col = Index.column();
        const QPersistentModelIndex Cell(Index);
        auto* Editor = new QLineEdit(Parent);
        Editor->setObjectName(Col == AddrColCode ? "CodeEditor" : "AddressEditor");
        Editor->setFrame(false);
        Editor->setFont(FGrid->font());
        const std::string Mask = Book.HandGetEditMask(Col, Index.row());
        if (!Mask.empty())
            Editor->setInputMask(AddrQtInputMask(Mask));
        // What is refused as it is typed, pasted or composed says why in a
        // tip, as a box would close the editor; an address loses what
        // separates or marks destinations, typed or pasted.
        KvTextRules Rules;
        Rules.Where = "an address book";
        Rules.MaxLength = 0;
        Rules.Tip = true;
        if (Col == AddrColAddress) {
            Rules.Refuse = [](const QString& Text) { return DestMailRefusal(KvAnsi(Text)); };
            Rules.Drops = [](QChar C) {
                return C.unicode() < 0x80 && !TAddrBookModel::IsAddressChar(static_cast<char>(C.unicode()));
            };
        }
        KvGuardText(Editor, std::move(Rules));
        Editor->installEventFilter(FGrid);
        QObject::connect(Editor, &QLineEdit::textEdited, Editor, [&Book, Cell, Col](const QString& Text) {
            if (Cell.isValid())
                Book.HandSetEditText(Col, Cell.row(), KvAnsi(Text));
        });
        return Editor;
    }

    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        auto* Line = static_cast<QLineEdit*>(Editor);
        if (Line->isModified())
            return;
        Line->setText(KvQt(FGrid->Model().HandGetEditText(Index.column(), Index.row())));
        Line->setCursorPosition(Line->text().size());
    }

    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        FGrid->Model().HandSetEditText(Index.column(), Index.row(),
                                       KvAnsi(static_cast<QLineEdit*>(Editor)->text()));
    }

private:
    TGrdAddr* FGrid;
};

} // namespace

QString AddrQtInputMask(std::string_view Mask) {
    // Optional digits and optional characters; literals are not kept and a
    // blank stands for a free place.
    QString Out;
    for (const char C : Mask.substr(0, Mask.find(';')))
        Out += C == '9' ? QChar('0') : C == 'c' ? QChar('x') : QChar(C);
    return Out + "; ";
}

// ---------------------------------------------------------------- TAddrBookItems

TAddrBookItems::TAddrBookItems(TAddrBookModel& Book, QObject* Parent)
    : QAbstractTableModel(Parent), FBook(Book) {
    FBook.FSetView(this);
}

int TAddrBookItems::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FBook.RowCount();
}

int TAddrBookItems::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 2; }

QVariant TAddrBookItems::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole))
        return {};
    const std::string Text = FBook.Cell(Index.column(), Index.row());
    // Codes are held blank-padded; a numeric code keeps its leading blanks,
    // which align it on the right.
    return KvQt(Role == Qt::DisplayRole ? KvTrimRight(Text) : std::string_view(Text));
}

bool TAddrBookItems::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || Role != Qt::EditRole || FBook.ReadOnly() ||
        !Unkept(Value.toString(), Index.column()).empty())
        return false;
    FBook.HandSetEditText(Index.column(), Index.row(), KvAnsi(Value.toString()));
    return true;
}

Qt::ItemFlags TAddrBookItems::flags(const QModelIndex& Index) const {
    if (!Index.isValid())
        return Qt::NoItemFlags;
    if (FBook.ReadOnly())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void TAddrBookItems::CellChanged(int Col, int Row) {
    const QModelIndex Cell = index(Row, Col);
    emit dataChanged(Cell, Cell);
}

void TAddrBookItems::AllCellsChanged() {
    // Flags follow the read-only mode.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TAddrBookItems::TopRowChanged(int Row) { emit TopRowMoved(Row); }

// ---------------------------------------------------------------- TGrdAddr

TGrdAddr::TGrdAddr(QWidget* Parent)
    : QTableView(Parent), FItems(new TAddrBookItems(FBook, this)), FPopup(new QMenu(this)) {
    setObjectName("AddrGrid");
    setModel(FItems);
    setItemDelegate(new TAddrCellDelegate(this));
    QFont Font(GridFontFamily, GridFontPoints);
    Font.setStyleHint(QFont::TypeWriter);
    Font.setFixedPitch(true);
    setFont(Font);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(GridRowHeight);

    for (const TPopupItem& Item : PopupItems) {
        QAction* Action = FPopup->addAction(Item.Caption);
        Action->setObjectName(Item.Name);
        Action->setData(Item.Tag);
        connect(Action, &QAction::triggered, this, [this, Tag = Item.Tag] { HandPopupItem(Tag); });
    }

    FBook.OnRowEvent = [this] { emit OnRowEvent(); };
    FBook.OnLoaded = [this] { emit OnLoaded(); };
    FBook.OnChanged = [this] { emit OnChanged(); };
    connect(FItems, &TAddrBookItems::TopRowMoved, this,
            [this](int Row) { verticalScrollBar()->setValue(Row); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Row) { FBook.FSetTopRow(Row); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { FBook.FSetCurrent(Current.column(), Current.row()); });
    FSetReadOnly(false);
}

TGrdAddr::~TGrdAddr() {
    // The item model reads the book, which goes before the view's children.
    FBook.FSetView(nullptr);
    setModel(nullptr);
    delete FItems;
}

void TGrdAddr::FSetReadOnly(bool Value) {
    FBook.FSetReadOnly(Value);
    setEditTriggers(Value ? QAbstractItemView::NoEditTriggers
                          : QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setSelectionMode(Value ? QAbstractItemView::NoSelection : QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    if (Value)
        CloseEditor();
    FItems->AllCellsChanged();
}

void TGrdAddr::MoveToCurrent(bool Edit) {
    const QModelIndex Cell = FItems->index(FBook.CurRow(), FBook.CurCol());
    if (!Cell.isValid())
        return;
    selectionModel()->setCurrentIndex(Cell, QItemSelectionModel::ClearAndSelect);
    if (Edit && state() != QAbstractItemView::EditingState)
        edit(Cell);
}

void TGrdAddr::CloseEditor() {
    // The cell keeps what was typed.
    if (state() != QAbstractItemView::EditingState)
        return;
    // Editors closed before are hidden until they are deleted.
    for (QLineEdit* Editor : viewport()->findChildren<QLineEdit*>()) {
        if (!Editor->isVisible())
            continue;
        commitData(Editor);
        closeEditor(Editor, QAbstractItemDelegate::NoHint);
    }
}

void TGrdAddr::EditCurrent() { MoveToCurrent(true); }

void TGrdAddr::HandDblClick() {
    if (FBook.ReadOnly())
        return;
    CloseEditor();
    FBook.HandDblClick();
    MoveToCurrent(true);
}

void TGrdAddr::HandPopupItem(int Tag) {
    if (FBook.ReadOnly())
        return;
    CloseEditor();
    FBook.HandPopupItem(Tag);
    MoveToCurrent(Tag != AddrItemDelete);
}

bool TGrdAddr::PreparePopup(const QPoint& Pos) {
    if (FBook.ReadOnly())
        return false;
    FBook.HandPopup(rowAt(Pos.y()));
    return true;
}

void TGrdAddr::mouseDoubleClickEvent(QMouseEvent*) { HandDblClick(); }

void TGrdAddr::contextMenuEvent(QContextMenuEvent* Event) {
    if (PreparePopup(viewport()->mapFromGlobal(Event->globalPos())))
        FPopup->exec(Event->globalPos());
}

void TGrdAddr::resizeEvent(QResizeEvent* Event) {
    QTableView::resizeEvent(Event);
    FBook.FSetVisibleRows(std::max(viewport()->height() / GridRowHeight, 1));
}

bool TGrdAddr::eventFilter(QObject* Watched, QEvent* Event) {
    // A double click in a cell's editor is one on the grid.
    if (Event->type() == QEvent::MouseButtonDblClick && qobject_cast<QLineEdit*>(Watched)) {
        HandDblClick();
        return true;
    }
    return QTableView::eventFilter(Watched, Event);
}

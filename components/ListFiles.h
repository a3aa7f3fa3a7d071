#pragma once
// The list of a job's files on the pages of the job properties dialog: the
// documents a job produced, the copies the keep step saved, the work files
// and the mail attachments.
//
// Each entry shows a file's name with a picture by its extension; its tip
// tells the type, the real file name, where and when a copy was saved,
// whether it changed or vanished since, its date and its size. From the
// popup a file is opened with the user's program for it (KvUi), copied to
// the clipboard as a file, or shown in a small properties window of ours
// (name, folder, size, dates, owner, mode); a file is dragged out onto any
// drop target that takes files once the pointer moved 5 pixels with a
// button held.
//
// The owning page fills the list through one of the three AddFiles forms
// and says whether the job's files may be opened at all (AllowOpen). Names
// read from a control file are joined to their folders only when they are
// bare names: any other entry shows as a missing file and is never opened,
// copied, shown or dragged. The pictures come from an icon list the owner
// keeps (not owned; the list starts with an empty one). GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QPoint>

#include "settings/PinFile.h"

class QAction;
class QMenu;
class QMimeData;

// The picture index and the type text of a caption's extension (compared
// with exact case).
int ListFilesImageIndex(const std::string& Ext);
const char* ListFilesTypeText(const std::string& Ext);
// A file's size as the tips show it: KB rounded up, -1 for a missing or empty file.
int ListFilesSizeKb(int64_t Size);

// The default date picture of the tips.
inline constexpr const char* ListFilesDateFormat = "dd/mmm/yyyy hh:nn:ss";

class TListFiles : public QListWidget {
    Q_OBJECT
public:
    // What the list keeps of one entry.
    struct NameStruct {
        std::string FullPath;
        std::string Ext;
        std::string Tip;
        std::string SavedOn;
        int SizeKb = -1;
        int64_t Time = 0; // last change, POSIX seconds; 0: missing
        bool IsSavedCopy = false;
        bool Refused = false; // a name that is no bare name: never touched
    };
    using TShowProperties =
        std::function<void(QWidget* Owner, const std::string& Path, const std::string& DateFormat)>;

    explicit TListFiles(QWidget* Parent = nullptr);
    ~TListFiles() override;

    // One entry per existing file of a list of full paths; Label (when not
    // empty) is shown with each file's extension.
    void AddFiles(const TStringList& Files, const std::string& Label);
    // Saved copies: one entry per name of a CR LF list, found in Folder;
    // missing files are listed too.
    void AddFiles(const std::string& Names, const std::string& Folder, const std::string& SavedOn);
    // Lines pairing a stored file (its base name in the first 8 characters)
    // with its shown name after one separator. OwnNames: the shown name is
    // the file in Folder (missing ones left out); else the stored file with
    // the line's extension, labelled with the shown name (missing ones listed).
    void AddFiles(const std::string& Names, const std::string& Folder, bool OwnNames);
    void AddFiles(const std::string&, const std::string&, const char*) = delete;

    void NewItem(const std::string& Name, const std::string& Label, const std::string& SavedOn, int64_t Size,
                 int64_t Time, bool IsSavedCopy, bool Refused = false);
    std::string BuildTip(const NameStruct& Data, const std::string& Caption) const;
    void ResetItems();

    // The entry behind row Row (null outside the list).
    const NameStruct* Data(int Row) const;
    // The kept tip of row Row, built on first request.
    std::string TipOf(int Row);

    bool AllowOpen = false;
    std::string DateFormat = ListFilesDateFormat;
    TShowProperties ShowProperties;
    // Where the drag data goes instead of a real drag (tests).
    std::function<void(QMimeData* Data)> OnDrag;

    void FSetImages(const QList<QIcon>* Images);
    bool Dragging() const { return FDragging; }
    QMenu* Popup() const { return FPopup; }
    QAction* OpenItem() const { return FOpen; }
    QAction* CopyItem() const { return FCopy; }
    QAction* PropertiesItem() const { return FProp; }

    void HandleOpenClick();
    void HandleCopyClick();
    void HandlePropClick();
    void HandlePopup();
    void HandleMouseDown(const QPoint& Pos);
    void HandleMouseMove(Qt::MouseButtons Buttons, const QPoint& Pos);

protected:
    bool viewportEvent(QEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    // The selected entry's path when it may be acted on: AllowOpen, a bare
    // name, the file present. Empty otherwise.
    std::string UsablePath() const;
    QMimeData* FileMimeData(const std::string& Path) const;

    std::vector<NameStruct> FItems;
    QList<QIcon> FOwnImages;
    const QList<QIcon>* FImages = &FOwnImages;
    QPoint FDragStart;
    bool FDragging = false;
    QMenu* FPopup;
    QAction* FOpen;
    QAction* FCopy;
    QAction* FProp;
};

// Our window of a file's properties: name, folder, size, dates, owner and
// mode; shown without blocking, freed when closed.
void ShowFileProperties(QWidget* Owner, const std::string& Path, const std::string& DateFormat);

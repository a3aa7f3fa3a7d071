#pragma once
// The program's icon in the desktop's notification area: one of a list of
// icons, a hint, a balloon message, a popup menu on the right button and an
// event on activation.
//
// The icon is registered with the desktop while Active; writing Active,
// StaticIndex or StaticHint with a new value registers it anew, the same
// value does nothing. Activating without icons, or with an index outside
// the list, throws KvError ("TSimpleTrayIcon : ImageList not assigned.",
// "TSimpleTrayIcon : Index range error.") and leaves Active false. Hints are
// cut to 127 characters, balloon texts to 255 and their captions to 63. On
// a desktop without a notification area (offscreen, some desktops) the
// state is kept and nothing shows; CanBalloon is false there.
//
// Texts are CP1252. The icon list and the menu belong to the caller. GUI
// thread only.

#include <string>
#include <string_view>

#include <QIcon>
#include <QList>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

class TSimpleTrayIcon : public QObject {
    Q_OBJECT
public:
    // What a registration asked of the desktop.
    enum TShellCall { ShellAdd, ShellModify, ShellDelete };
    Q_ENUM(TShellCall)

    explicit TSimpleTrayIcon(QObject* Parent = nullptr);
    ~TSimpleTrayIcon() override;

    bool Active() const { return FActive; }
    void FSetActive(bool Value);
    int StaticIndex() const { return FStaticIndex; }
    void FSetStaticIndex(int Value);
    const std::string& StaticHint() const { return FStaticHint; }
    void FSetStaticHint(std::string_view Value);
    const QList<QIcon>* ImageList() const { return FImageList; }
    void FSetImageList(const QList<QIcon>* Value);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void FSetPopupMenu(QMenu* Value);
    std::string BalloonCaption;
    std::string BalloonText;
    bool CanBalloon() const;

    void ShowBalloon();

signals:
    // The user activated the icon (double click, or the desktop's single click).
    void DblClicked();
    void ShellCalled(TSimpleTrayIcon::TShellCall Call, const QString& Hint);
    void BalloonShown(const QString& Caption, const QString& Text);

protected:
    // Whether the desktop has a notification area (tests override it).
    virtual bool TrayAvailable() const;

private:
    void UpdateIcon();

    QSystemTrayIcon* FIcon;
    const QList<QIcon>* FImageList = nullptr;
    QMenu* FPopupMenu = nullptr;
    std::string FStaticHint;
    int FStaticIndex = -1;
    bool FActive = false;
    bool FAdded = false;
};

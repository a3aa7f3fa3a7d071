#include "components/SimpleTrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "components/KvQtText.h"
#include "platform/KvError.h"

namespace {
constexpr size_t HintMax = 127;
constexpr size_t BalloonTextMax = 255;
constexpr size_t BalloonCaptionMax = 63;

QString Cut(const std::string& Text, size_t Max) {
    return KvQt(std::string_view(Text).substr(0, Max)).replace("\r\n", "\n");
}
} // namespace

TSimpleTrayIcon::TSimpleTrayIcon(QObject* Parent) : QObject(Parent), FIcon(new QSystemTrayIcon(this)) {
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::DoubleClick || Reason == QSystemTrayIcon::Trigger)
            emit DblClicked();
    });
}

TSimpleTrayIcon::~TSimpleTrayIcon() {
    if (FAdded)
        FIcon->hide();
}

bool TSimpleTrayIcon::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TSimpleTrayIcon::CanBalloon() const { return TrayAvailable() && QSystemTrayIcon::supportsMessages(); }

void TSimpleTrayIcon::FSetActive(bool Value) {
    if (Value == FActive)
        return;
    FActive = Value;
    UpdateIcon();
}

void TSimpleTrayIcon::FSetStaticIndex(int Value) {
    if (Value == FStaticIndex)
        return;
    FStaticIndex = Value;
    UpdateIcon();
}

void TSimpleTrayIcon::FSetStaticHint(std::string_view Value) {
    if (Value == FStaticHint)
        return;
    FStaticHint = Value;
    UpdateIcon();
}

void TSimpleTrayIcon::FSetImageList(const QList<QIcon>* Value) {
    if (Value == FImageList)
        return;
    const bool WasActive = FActive;
    FImageList = Value;
    if (FAdded)
        FSetActive(false);
    if (!FImageList)
        return;
    if (FImageList->isEmpty()) {
        FStaticIndex = -1;
        return;
    }
    FStaticIndex = 0;
    if (WasActive)
        FSetActive(true);
}

void TSimpleTrayIcon::FSetPopupMenu(QMenu* Value) {
    FPopupMenu = Value;
    FIcon->setContextMenu(Value);
}

void TSimpleTrayIcon::UpdateIcon() {
    if (!FActive) {
        if (FAdded) {
            FIcon->hide();
            FAdded = false;
            emit ShellCalled(ShellDelete, {});
        }
        return;
    }
    if (!FImageList) {
        FActive = false;
        throw KvError(ErrGeneral, "TSimpleTrayIcon : ImageList not assigned.");
    }
    if (FStaticIndex < 0 || FStaticIndex >= FImageList->size()) {
        FActive = false;
        throw KvError(ErrGeneral, "TSimpleTrayIcon : Index range error.");
    }
    const QString Hint = Cut(FStaticHint, HintMax);
    FIcon->setIcon(FImageList->at(FStaticIndex));
    FIcon->setToolTip(Hint);
    const TShellCall Call = FAdded ? ShellModify : ShellAdd;
    if (!FAdded)
        FIcon->show();
    FAdded = true;
    emit ShellCalled(Call, Hint);
}

void TSimpleTrayIcon::ShowBalloon() {
    if (!CanBalloon() || !FActive)
        return;
    const QString Caption = Cut(BalloonCaption, BalloonCaptionMax);
    const QString Text = Cut(BalloonText, BalloonTextMax);
    FIcon->showMessage(Caption, Text, QSystemTrayIcon::NoIcon);
    emit BalloonShown(Caption, Text);
}

#include "components/Screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

bool KvSaveScreenshot(QWidget* Widget, const QString& Name, const QString& DefaultFolder) {
    const QString Folder = qEnvironmentVariable("KORVEL_SCREENSHOTS", DefaultFolder);
    if (Folder.isEmpty() || !Widget)
        return false;
    QDir().mkpath(Folder);
    return Widget->grab().save(Folder + "/" + Name, "PNG");
}

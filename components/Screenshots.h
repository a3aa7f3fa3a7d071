#pragma once
// Pictures of the windows as users see them, for the documentation and the
// tests: a widget saved as <folder>/<Name> (PNG), its client area only.
//
// The folder is $KORVEL_SCREENSHOTS, else DefaultFolder; with neither,
// nothing is saved. The programs save each view when it is first shown
// when the variable is set; the tests give the build's screenshots folder
// as default. GUI thread only.

#include <QString>

class QWidget;

// True when the picture was written.
bool KvSaveScreenshot(QWidget* Widget, const QString& Name, const QString& DefaultFolder = {});

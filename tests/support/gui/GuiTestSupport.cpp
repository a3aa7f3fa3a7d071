#include "tests/support/gui/GuiTestSupport.h"

#include <QDir>

#include "components/Screenshots.h"

TUiDouble::TUiDouble() { KvSetUi(this); }

TUiDouble::~TUiDouble() { KvSetUi(nullptr); }

std::vector<QString> TUiDouble::Boxes() const {
    std::vector<QString> Out;
    for (const TCall& C : Calls)
        if (C.Kind == "box")
            Out.push_back(C.Text);
    return Out;
}

int TUiDouble::MessageBox(QWidget*, const QString& Text, const QString& Caption, int Flags) {
    Calls.push_back({"box", Text, Caption, Flags});
    if (!Answers.empty()) {
        const int Answer = Answers.front();
        Answers.pop_front();
        return Answer;
    }
    const int Buttons = Flags & MbButtonMask;
    return Buttons == MB_YESNO || Buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

QString TUiDouble::OpenFileName(QWidget*, const QString& Caption, const QString& Folder, const QString&) {
    Calls.push_back({"open", Folder, Caption});
    return FileAnswer;
}

QString TUiDouble::SaveFileName(QWidget*, const QString& Caption, const QString& Path, const QString&) {
    Calls.push_back({"save", Path, Caption});
    return FileAnswer;
}

QString TUiDouble::FolderName(QWidget*, const QString& Caption, const QString& Folder) {
    Calls.push_back({"folder", Folder, Caption});
    return FileAnswer;
}

bool TUiDouble::OpenDocument(const QString& PathOrAddress) {
    Calls.push_back({"document", PathOrAddress, {}});
    return true;
}

bool TUiDouble::StartProgram(const QString& Program, const QStringList& Arguments, std::function<void()> Finished) {
    Calls.push_back({"program", Program, Arguments.join(' ')});
    if (ProgramStarts)
        Running.push_back(std::move(Finished));
    return ProgramStarts;
}

QString KvTestScreenshotFolder() {
    const QString Own = qEnvironmentVariable("KORVEL_SCREENSHOTS");
    return Own.isEmpty() ? qEnvironmentVariable("KORVEL_BUILD", QDir::currentPath()) + "/screenshots" : Own;
}

bool KvTestScreenshot(QWidget* Widget, const QString& Name) {
    return KvSaveScreenshot(Widget, Name, KvTestScreenshotFolder());
}

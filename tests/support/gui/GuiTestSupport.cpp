#include "tests/support/gui/GuiTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include "components/Screenshots.h"

TUiDouble::TUiDouble() { KvSetUi(this); }

TUiDouble::~TUiDouble() { KvSetUi(nullptr); }

QStringList TUiDouble::PrinterNames() {
    if (!AskCups)
        return Printers;
    QStringList Names;
    for (const std::string& Name : ::PrinterNames())
        Names << QString::fromStdString(Name);
    return Names;
}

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

bool TUiDouble::StartProgram(const QString& Program, const QStringList& Arguments,
                             std::function<void()> Finished) {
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

QStringList KvCutTexts(const QWidget* Window, const QStringList& Scrolled) {
    QStringList Cut;
    const QRect Inside = Window->rect().adjusted(1, 1, -1, -1);
    for (const QWidget* W : Window->findChildren<QWidget*>()) {
        if (!W->isVisibleTo(Window) || Scrolled.contains(W->objectName()))
            continue;
        int Need = 0, Room = 0;
        if (const auto* Label = qobject_cast<const QLabel*>(W)) {
            if (Label->text().isEmpty() || Label->wordWrap())
                continue;
            Need = Label->sizeHint().width();
            Room = Label->width();
        } else if (const auto* Edit = qobject_cast<const QLineEdit*>(W)) {
            if (Edit->text().isEmpty())
                continue;
            // A line edit keeps two pixels each side of its text.
            Need = Edit->fontMetrics().horizontalAdvance(Edit->text()) + 4;
            Room = Edit->contentsRect().width() - Edit->textMargins().left() - Edit->textMargins().right();
        } else {
            continue;
        }
        const QRect Shown(W->mapTo(Window, QPoint(0, 0)), W->size());
        // What lies wholly outside the window is a part the window does not show now.
        if (!Shown.intersects(Window->rect()))
            continue;
        if (Need > Room || !Inside.contains(Shown))
            Cut << W->objectName();
    }
    return Cut;
}

/*
 * Supplies the real desktop services behind KvUi, and the switch to a double. TDesktopUi turns
 * MB_* flags into a QMessageBox and the clicked button back into an ID* number, and wraps Qt's
 * file dialogs, QDesktopServices and QProcess. ListPrinters asks the printer questions on Qt's
 * global thread pool and posts the answer to the application object's thread. The fallback owner
 * for boxes is kept in a guarded pointer.
 */
#include "components/KvUiServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <vector>

#include "print/PrinterNames.h"

namespace {

// A QPointer, so a destroyed main window reads as null, and a box without Owner then opens with no
// parent.
QPointer<QWidget> AppWindow;
// A program that has not started within this time counts as not started.
constexpr int StartWaitMs = 5000;

// The icon and buttons the flags ask for, and the result of each button.
QMessageBox::Icon IconOf(int Flags) {
    // Only the icon bits count: 0x10034 (MB_SETFOREGROUND, MB_ICONEXCLAMATION and MB_YESNO) masked
    // with 0xF0 gives 0x30, a Warning. Any other value shows no icon.
    switch (Flags & MbIconMask) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct TBoxButton {
    QMessageBox::StandardButton Button;
    int Result;
};

// Listed in display order, and the first entry becomes the default button. A button value not
// listed here, MB_OK among them, gives OK alone.
std::vector<TBoxButton> ButtonsOf(int Flags) {
    switch (Flags & MbButtonMask) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

class TDesktopUi final : public KvUiServices {
public:
    int MessageBox(QWidget* Owner, const QString& Text, const QString& Caption, int Flags) override {
        QMessageBox Box(IconOf(Flags), Caption, Text, QMessageBox::NoButton, Owner ? Owner : KvAppWindow());
        const auto Buttons = ButtonsOf(Flags);
        for (const TBoxButton& B : Buttons)
            Box.addButton(B.Button);
        Box.setDefaultButton(Buttons.front().Button);
        // Esc answers Cancel where there is one; a box with OK alone closes with OK.
        Box.setEscapeButton(Buttons.size() == 1 ? Buttons.front().Button : Buttons.back().Button);
        if (Flags & MB_SETFOREGROUND) {
            // Runs once exec has shown the box. Box is the timer's context, so the call is dropped
            // if Box is gone first.
            QTimer::singleShot(0, &Box, [&Box] {
                Box.raise();
                Box.activateWindow();
            });
        }
        Box.exec();
        const auto Clicked = Box.standardButton(Box.clickedButton());
        for (const TBoxButton& B : Buttons)
            if (B.Button == Clicked)
                return B.Result;
        // No listed button matched: a one-button box answers IDOK and any other IDCANCEL, a Yes/No
        // box included.
        return Buttons.size() == 1 ? IDOK : IDCANCEL;
    }

    QString OpenFileName(QWidget* Owner, const QString& Caption, const QString& Folder,
                         const QString& Filter) override {
        return QFileDialog::getOpenFileName(Owner, Caption, Folder, Filter);
    }

    QString OpenOrNewFileName(QWidget* Owner, const QString& Caption, const QString& Path,
                              const QString& Filter) override {
        // AnyFile accepts a name that does not exist yet, which getOpenFileName would refuse;
        // AcceptOpen keeps it an open dialog, with no overwrite question.
        QFileDialog Dialog(Owner, Caption, Path, Filter);
        Dialog.setFileMode(QFileDialog::AnyFile);
        Dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
            return {};
        return Dialog.selectedFiles().front();
    }

    QString SaveFileName(QWidget* Owner, const QString& Caption, const QString& Path,
                         const QString& Filter) override {
        return QFileDialog::getSaveFileName(Owner, Caption, Path, Filter);
    }

    QString FolderName(QWidget* Owner, const QString& Caption, const QString& Folder) override {
        return QFileDialog::getExistingDirectory(Owner, Caption, Folder);
    }

    QStringList PrinterNames() override {
        QStringList Names;
        for (const std::string& Name : ::PrinterNames())
            Names << QString::fromUtf8(Name.c_str()); // CUPS names are UTF-8
        return Names;
    }

    bool PrintSchedulerAnswers() override { return ::PrintSchedulerAnswers(); }

    bool OpenDocument(const QString& PathOrAddress) override {
        // A leading slash or an existing relative path counts as a local file; fromLocalFile keeps
        // characters such as # in the name from being read as URL syntax.
        if (PathOrAddress.startsWith('/') || QFileInfo::exists(PathOrAddress))
            return QDesktopServices::openUrl(QUrl::fromLocalFile(PathOrAddress));
        // A bare mail address opens the mail program.
        if (PathOrAddress.contains('@') && !PathOrAddress.contains(':'))
            return QDesktopServices::openUrl(QUrl("mailto:" + PathOrAddress));
        return QDesktopServices::openUrl(QUrl::fromUserInput(PathOrAddress));
    }

    bool StartProgram(const QString& Program, const QStringList& Arguments,
                      std::function<void()> Finished) override {
        // It has no parent: the finished handler frees it with deleteLater, or it is deleted below
        // when it does not start.
        auto* Process = new QProcess;
        Process->setProgram(Program);
        Process->setArguments(Arguments);
        Process->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(Process, &QProcess::finished, Process, [Process, Finished = std::move(Finished)] {
            if (Finished)
                Finished();
            Process->deleteLater();
        });
        Process->start();
        if (Process->waitForStarted(StartWaitMs))
            return true;
        // It never started, so finished is not emitted and Finished is never called.
        delete Process;
        return false;
    }
};

// Built on first use, so a program that sets a double before any call never constructs the real
// services.
TDesktopUi& DesktopUi() {
    static TDesktopUi Ui;
    return Ui;
}

KvUiServices* Current = nullptr;

} // namespace

// The task calls this object's own PrinterNames and PrintSchedulerAnswers, so a double's answers
// come back too. The task holds a raw this, so the services object must outlive it.
void KvUiServices::ListPrinters(QObject* Context,
                                std::function<void(const QStringList& Names, bool Answers)> Done) {
    // The answer comes back through the application's own object, which
    // outlives every window; the window may have gone by then. The pool
    // waits for a question under way when the program ends (the server's
    // bound at most).
    QPointer<QObject> Asker(Context);
    QThreadPool::globalInstance()->start([this, Asker, Done = std::move(Done)] {
        const QStringList Names = PrinterNames();
        const bool Answers = PrintSchedulerAnswers();
        // A program that is ending takes no answer.
        if (QCoreApplication* App = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                App,
                [Asker, Done, Names, Answers] {
                    // Tested on the GUI thread when the queued call runs, so a Context destroyed
                    // in the meantime turns the answer into nothing.
                    if (Asker)
                        Done(Names, Answers);
                },
                Qt::QueuedConnection);
    });
}

// Read on each call, so KvSetUi takes effect at once, but a reference taken earlier stays on the
// old object.
KvUiServices& KvUi() { return Current ? *Current : DesktopUi(); }

void KvSetUi(KvUiServices* Services) { Current = Services; }

void KvSetAppWindow(QWidget* Window) { AppWindow = Window; }

QWidget* KvAppWindow() { return AppWindow.data(); }

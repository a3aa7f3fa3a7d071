#pragma once
// Helpers for the tests of the desktop programs: a double of the desktop
// services that records what was asked and answers from presets, and the
// one way a test saves a screenshot.

#include <deque>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "components/KvUiServices.h"
#include "print/PrinterNames.h"
#include "tests/support/TestSupport.h"

class QWidget;

// GoogleTest shows QStrings as text.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

// Records every request; message boxes answer from Answers (front first),
// then with the first button of their kind (OK or Yes). Put in force for
// the object's life.
class TUiDouble final : public KvUiServices {
public:
    struct TCall {
        std::string Kind; // "box", "open", "save", "folder", "document", "program"
        QString Text;     // box text, path or program
        QString Caption;  // box caption; the arguments of a program, blank-separated
        int Flags = 0;
    };

    TUiDouble();
    ~TUiDouble() override;

    std::vector<TCall> Calls;
    std::deque<int> Answers;
    QString FileAnswer;
    QStringList Printers;
    bool Scheduler = true;
    // The printers and the scheduler are asked of the CUPS server the
    // process is set up for, off the GUI thread, as the real services do.
    bool AskCups = false;
    bool ProgramStarts = true;
    // The Finished events of started programs, for the test to run.
    std::vector<std::function<void()>> Running;

    // The texts of the message boxes shown so far.
    std::vector<QString> Boxes() const;

    int MessageBox(QWidget* Owner, const QString& Text, const QString& Caption, int Flags) override;
    QString OpenFileName(QWidget*, const QString& Caption, const QString& Folder, const QString&) override;
    QString SaveFileName(QWidget*, const QString& Caption, const QString& Path, const QString&) override;
    QString FolderName(QWidget*, const QString& Caption, const QString& Folder) override;
    QStringList PrinterNames() override;
    bool PrintSchedulerAnswers() override { return AskCups ? ::PrintSchedulerAnswers() : Scheduler; }
    // Answers at once from the presets; with AskCups, asks CUPS as the
    // real services do.
    void ListPrinters(QObject* Context, std::function<void(const QStringList&, bool)> Done) override {
        if (AskCups)
            return KvUiServices::ListPrinters(Context, std::move(Done));
        Done(Printers, Scheduler);
    }
    bool OpenDocument(const QString& PathOrAddress) override;
    bool StartProgram(const QString& Program, const QStringList& Arguments,
                      std::function<void()> Finished) override;
};

// Saves Widget as Name in $KORVEL_SCREENSHOTS, else <build>/screenshots.
bool KvTestScreenshot(QWidget* Widget, const QString& Name);
// The folder KvTestScreenshot writes to.
QString KvTestScreenshotFolder();

// The object names of the labels and text fields shown in Window whose text
// does not fit them, or that reach the window's edge or beyond where the
// window shows them. Fields named in Scrolled (lists that scroll by
// design) are left out.
QStringList KvCutTexts(const QWidget* Window, const QStringList& Scrolled = {});

// A user of the test's own: a desktop program's locks, local sockets and per-user files
// live in Dir/config for the object's life.
class TTestUser {
public:
    explicit TTestUser(const KvTempDir& Dir) : FOld(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir.Path("config")));
    }
    ~TTestUser() { qputenv("XDG_CONFIG_HOME", FOld); }

private:
    QByteArray FOld;
};

#pragma once
// What the desktop programs ask of the desktop: modal message boxes, file
// and folder dialogs, the printers CUPS offers, opening a file or address
// with the user's program for it, and starting one of our programs.
//
// Every widget goes through KvUi(), never to the desktop directly, so tests
// put a double in its place (KvSetUi) that records what was asked and
// answers from a preset list; no test waits on a real modal window. The real
// services run on the GUI thread only (PrinterNames and
// PrintSchedulerAnswers on any). Message boxes keep the flags and
// results of the system the programs were first written for (MB_*, ID*),
// because callers compare results with those numbers.

#include <functional>

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Message-box flags: buttons, icon, behaviour.
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_YESNOCANCEL = 0x3;
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_ICONHAND = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MB_ICONASTERISK = 0x40;
inline constexpr int MB_SETFOREGROUND = 0x10000;
inline constexpr int MbButtonMask = 0xF;
inline constexpr int MbIconMask = 0xF0;
// Message-box results: the button pressed.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class KvUiServices {
public:
    virtual ~KvUiServices() = default;

    // A modal box over Owner (none: the application's main window); the button pressed.
    virtual int MessageBox(QWidget* Owner, const QString& Text, const QString& Caption, int Flags) = 0;
    // The chosen path, empty when cancelled. Filter in Qt's form ("Markups (*.mku)").
    virtual QString OpenFileName(QWidget* Owner, const QString& Caption, const QString& Folder,
                                 const QString& Filter) = 0;
    // The chosen path of an existing file or of a new name typed in; empty
    // when cancelled. Path: the folder and the file name offered.
    virtual QString OpenOrNewFileName(QWidget* Owner, const QString& Caption, const QString& Path,
                                      const QString& Filter) {
        return OpenFileName(Owner, Caption, Path, Filter);
    }
    virtual QString SaveFileName(QWidget* Owner, const QString& Caption, const QString& Path,
                                 const QString& Filter) = 0;
    virtual QString FolderName(QWidget* Owner, const QString& Caption, const QString& Folder) = 0;
    // The print queues of the CUPS server the process is set up for. It
    // waits for the server (a few seconds at most): a window asks through
    // ListPrinters.
    virtual QStringList PrinterNames() = 0;
    // A CUPS scheduler answers there, so documents can be printed. It waits
    // as PrinterNames does.
    virtual bool PrintSchedulerAnswers() = 0;
    // Asks PrinterNames and PrintSchedulerAnswers off the GUI thread, so a
    // print server that does not answer holds no window, and calls Done
    // with them on the GUI thread, unless Context has gone by then.
    virtual void ListPrinters(QObject* Context,
                              std::function<void(const QStringList& Names, bool Answers)> Done);
    // Opens a file, a folder or an address (http:, mailto:, a bare mail
    // address) with the user's program for it.
    virtual bool OpenDocument(const QString& PathOrAddress) = 0;
    // Starts Program with Arguments (no shell); false when it could not be
    // started. Finished runs on the GUI thread once the program has ended.
    virtual bool StartProgram(const QString& Program, const QStringList& Arguments,
                              std::function<void()> Finished) = 0;
};

// The services in force: the real ones unless a double was set.
KvUiServices& KvUi();
// Puts Services in force (nullptr: the real ones again); the caller keeps ownership.
void KvSetUi(KvUiServices* Services);

// The window that owns boxes without another owner (the main window).
void KvSetAppWindow(QWidget* Window);
QWidget* KvAppWindow();

#include "components/ViewGeometry.h"

#include <filesystem>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include "components/PnlSpoo.h"
#include "components/StatusForm.h"
#include "platform/KvIgnore.h"

namespace fs = std::filesystem;

namespace {
// The job list's first width shows every column but the destination in
// full (THedSpoo), with room for the destination.
constexpr int DefaultLogWidth = 1000;
constexpr int DefaultLogHeight = 400;
// Room a window keeps inside the work area.
constexpr int WorkAreaMargin = 30;

QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
} // namespace

int PositionInWorkArea(int Value, int Extent) {
    return Value >= 0 && Value <= Extent - WorkAreaMargin ? Value : 0;
}

void FitViewToWindow(QMainWindow& Window, QWidget& Client, QWidget* StatusView, QWidget* LogView) {
    if (LogView) {
        LogView->setGeometry(Client.rect());
        return;
    }
    if (!StatusView)
        return;
    Client.setFixedSize(StatusClientWidth, StatusClientHeight);
    StatusView->resize(StatusClientWidth, StatusClientHeight);
    Window.adjustSize();
    Window.setFixedSize(Window.sizeHint());
}

void FreeWindowSize(QMainWindow& Window, QWidget& Client) {
    Window.setMinimumSize(0, 0);
    Window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Client.setMinimumSize(StatusClientWidth, StatusClientHeight);
    Client.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

TViewGeometry::TViewGeometry() {
    ColWidths.fill(-1);
    ExpWidths.fill(0);
}

void TViewGeometry::Read(const std::string& File) {
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    StatusLeft = (Screen.width() - StatusClientWidth) / 2;
    StatusTop = (Screen.height() - StatusClientHeight) / 2;
    LogWidth = DefaultLogWidth;
    LogHeight = DefaultLogHeight;
    LogLeft = (Screen.width() - DefaultLogWidth) / 2;
    LogTop = (Screen.height() - DefaultLogHeight) / 2;
    KvIgnoreAnyFailure("a file that cannot be read leaves every default", [&] {
        TPinFileForm Form(File);
        int Width = 0, Height = 0;
        bool Max = false;
        Form.ReadFormPos(SecStatusForm, StatusTop, StatusLeft, Width, Height, Max);
        Form.ReadFormPos(SecLoggerForm, LogTop, LogLeft, LogWidth, LogHeight, LogMaximized);
        Form.ReadLogSettings(ColWidths.data(), LogColumnCount, Boxes.data(), LogBoxCount, Sort, FilterState);
    });
}

void TViewGeometry::Write(const std::string& File) const {
    // A file that cannot be written keeps its old state, silently; one the
    // user made read-only is not replaced either.
    std::error_code Ec;
    const auto Status = fs::status(File, Ec);
    if (!Ec && fs::exists(Status) && (Status.permissions() & fs::perms::owner_write) == fs::perms::none)
        return;
    KvIgnoreAnyFailure("the places of the windows are a convenience for the next run", [&] {
        TPinFileForm Form(File);
        Form.WriteFormPos(SecStatusForm, StatusTop, StatusLeft, 0, 0, false);
        Form.WriteFormPos(SecLoggerForm, LogTop, LogLeft, LogWidth, LogHeight, LogMaximized);
        Form.WriteLogSettings(ColWidths.data(), LogColumnCount, Boxes.data(), LogBoxCount, Sort, FilterState);
        Form.UpdateFile();
    });
}

void TViewGeometry::KeepLogView(const QWidget& Window, const TLogForm& View) {
    if (!Window.isMaximized()) {
        LogTop = Window.y();
        LogLeft = Window.x();
        LogHeight = Window.height();
        LogWidth = Window.width();
    }
    LogMaximized = Window.isMaximized();
    Boxes = View.ListChecks;
    for (int I = 0; I < LogColumnCount; ++I) {
        ColWidths[static_cast<size_t>(I)] = View.SgHed()->ColWidths(I);
        ExpWidths[static_cast<size_t>(I)] = View.SgHed()->ExpWidths(I);
    }
    Sort = View.LastSort();
}

void TViewGeometry::KeepStatusView(const QWidget& Window) {
    StatusTop = Window.y();
    StatusLeft = Window.x();
}

void TViewGeometry::PlaceLogView(QWidget& Window, TLogForm& View) {
    View.ListChecks = Boxes;
    THedSpoo* Header = View.SgHed();
    if (ColWidths[0] > 0)
        for (int I = 0; I < LogColumnCount; ++I)
            Header->FSetColWidths(I, ColWidths[static_cast<size_t>(I)]);
    if (ExpWidths[0] > 0)
        for (int I = 0; I < LogColumnCount; ++I)
            Header->FSetExpWidths(I, ExpWidths[static_cast<size_t>(I)]);

    const QRect Work = WorkArea();
    Window.resize(LogWidth, LogHeight);
    if (LogMaximized) {
        LogTop = 0;
        LogLeft = 0;
    }
    Window.move(PositionInWorkArea(LogLeft, Work.width()), PositionInWorkArea(LogTop, Work.height()));
    if (LogMaximized)
        Window.showMaximized();
    Header->AdjustSections();
}

void TViewGeometry::PlaceStatusView(QWidget& Window) const {
    const QRect Work = WorkArea();
    Window.move(PositionInWorkArea(StatusLeft, Work.width()), PositionInWorkArea(StatusTop, Work.height()));
}

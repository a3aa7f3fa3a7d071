// Pictures of the job list's parts as operators see them: the job grid with
// long destinations and failed jobs, and the filter editor.
#include <gtest/gtest.h>

#include <deque>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include "components/FmFilter.h"
#include "components/LogForm.h"
#include "components/PnlSpoo.h"
#include "components/ResLoaderQt.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "components/ViewGeometry.h"
#include "engine/SrvMsg.h"
#include "service/PipeProtocol.h"
#include "tests/components/JobRecords.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

TResLoaderQt& StagedLoader() {
    static TResLoaderQt Loader(KvStagedBase().Resources().TextsFile());
    return Loader;
}

QStringList ColumnTitles() {
    QStringList Titles;
    for (int Id = 14100; Id <= 14109; ++Id)
        Titles << StagedLoader().Text(Id);
    return Titles;
}

// A morning's jobs of an IBM i shop.
std::deque<std::string> Morning() {
    struct TRow {
        const char* Key;
        const char* File;
        const char* Time;
        const char* Pages;
        const char* User;
        const char* Data;
        const char* Stat;
        const char* Text;
        const char* Dest;
    };
    const TRow Rows[] = {
        {"LP000101", "QSYSPRT", "20240315071203", "2", "OPERATOR", "DAYEND", "3C", "Converted", " "},
        {"LP000102", "INVOICE", "20240315072510", "14", "BILLING", "INV0315", "3M", "Mailed",
         "accounts@northwind.example;purchasing@northwind.example;j.smith@northwind.example"},
        {"LP000103", "STATEMENT", "20240315073044", "3", "BILLING", "STM0315", "3M", "Mailed",
         "finance@contoso.example"},
        {"LP000104", "PICKLIST", "20240315074122", "27", "WAREHOUSE", "WAVE12", "0C", "Conversion failed",
         " "},
        {"LP000105", "QPJOBLOG", "20240315080001", "1", "QSECOFR", "", "3K", "Kept", "*PRINT*"},
        {"LP000106", "REMIT", "20240315081517", "6", "AP", "CHK4471", "2M", "Mail held",
         "remittance@fabrikam.example;ap-archive@fabrikam.example"},
        {"LP000107", "INVOICE", "20240315082940", "9", "BILLING", "INV0316", "1M", "Waiting for mail",
         "orders@adventure-works.example"},
        {"LP000108", "LABELS", "20240315083311", "120", "WAREHOUSE", "SHIP", "3C", "Converted", " "},
        {"LP000109", "PAYSLIP", "20240315090205", "48", "PAYROLL", "MAR24", "0M", "Mail failed",
         "payroll@tailspin.example;hr@tailspin.example;controller@tailspin.example;audit@tailspin.example"},
        {"LP000110", "QSYSPRT", "20240315091845", "1", "OPERATOR", "", "1C", "Waiting for conversion", " "},
    };
    std::deque<std::string> List;
    for (const TRow& R : Rows) {
        TJobFixture J;
        J.Key = R.Key;
        J.File = R.File;
        J.DateN = R.Time;
        J.Pages = R.Pages;
        J.User = R.User;
        J.UserData = R.Data;
        J.Stat = R.Stat;
        J.StatusText = R.Text;
        J.Dest = R.Dest;
        J.JobName = "QPRTJOB";
        J.FormType = "*STD";
        List.push_back(JobRecord(J));
    }
    return List;
}

} // namespace

TEST(JobListScreenshot, JobGridWithLongDestinations) {
    TSpoolGrid* Grid = new TSpoolGrid(nullptr, "/base", true);
    TPnlSpoo Panel(nullptr, Grid);
    Panel.resize(900, 300);
    Panel.SgHed()->FSetStatusSamples({"Conversion failed", "Waiting for conversion"});
    Panel.SetHeaders(ColumnTitles());
    TRecordListPipe Pipe(Morning());
    Grid->OnGetPipe = [&Pipe](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
    Grid->FillGrid("/Queue/Final\r\n/Queue/Hold\r\n/Queue/Mail\r\n/Queue/Lpd", false, JOBREC_DATEN);
    Panel.show();
    Panel.SgHed()->AdjustSections();
    Panel.AdjustGrid();
    Grid->selectRow(2);
    ASSERT_TRUE(KvTestScreenshot(&Panel, "jobgrid.png"));
    EXPECT_EQ(QImage(KvTestScreenshotFolder() + "/jobgrid.png").size(), QSize(900, 300));
}

TEST(JobListScreenshot, FilterEditorOnAPage) {
    TFmFilter Form;
    Form.setWindowTitle(" Filter options for Korvel");
    Form.AddField("age", FilterTypeAge, "age of job in days");
    Form.AddField("pages", FilterTypeNumber, "number of pages");
    Form.AddField("queue", FilterTypeText, "remote print-queue name");
    Form.AddField("user", FilterTypeText, "spooled-file user");
    Form.LoadFilter({"[FORM]",
                     "TOP=10",
                     "LEFT=10",
                     "WIDTH=600",
                     "HEIGHT=420",
                     "SQL=1",
                     "[99_USER]",
                     "ACT=1",
                     "[99_USER*0]",
                     "O=1",
                     "A=BILLING",
                     "[99_USER*1]",
                     "O=3",
                     "L=WARE%,%HOUSE",
                     "[99_USER*2]",
                     "N=1",
                     "O=2",
                     "A=A",
                     "B=AP",
                     "[99_PAGES]",
                     "ACT=1",
                     "TYP=2",
                     "[99_PAGES*0]",
                     "O=6",
                     "A=10",
                     "[01_USER]",
                     "SPARES=BILLING,WAREHOUSE,PAYROLL"});
    Form.show();
    Form.Tabs()->setCurrentIndex(2);
    Form.BnSqlAllClick();
    ASSERT_TRUE(KvTestScreenshot(&Form, "filter-editor.png"));
    Form.Tabs()->setCurrentIndex(0);
    ASSERT_TRUE(KvTestScreenshot(&Form, "filter-editor-help.png"));
}

TEST(JobListScreenshot, JobListViewOfARunningService) {
    TStatusHelpClient Status(true);
    Status.FSetEngineReady(true);
    for (const int Category : {ecLpd, ecConversion, ecKeep, ecMail})
        Status.Update(0, NOTIFY_STATE, Category, StageStarted);
    TLogForm Form(nullptr, &Status, &StagedLoader(), "/base");
    TRecordListPipe Pipe(Morning());
    Form.Grid()->OnGetPipe = [&Pipe](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
    Form.resize(900, 360);
    Form.show();
    Form.SetListOptions(true, true, true, false, 0);
    ASSERT_TRUE(KvTestScreenshot(&Form, "joblist.png"));
    EXPECT_EQ(Form.StatusTexts()[0], "Service is started");
}

// The job list at the size a new user first gets and at a 1,280-pixel
// window: every column but the destination shows its title and every
// cell's text in full, and the width beyond that goes to the destination.
TEST(JobListScreenshot, ColumnsShowTheirTextsInFullAtTheDefaultSizeAndWider) {
    TStatusHelpClient Status(true);
    Status.FSetEngineReady(true);
    for (const int Category : {ecLpd, ecConversion, ecKeep, ecMail})
        Status.Update(0, NOTIFY_STATE, Category, StageStarted);
    TViewGeometry Defaults;
    Defaults.Read("/nonexistent/FormSet.ini");
    TLogForm Form(nullptr, &Status, &StagedLoader(), "/base");
    TRecordListPipe Pipe(Morning());
    Form.Grid()->OnGetPipe = [&Pipe](TSpoolGrid*, TJobRecordPipe*& Source) { Source = &Pipe; };
    // The window's menu bar takes a row of the default height.
    Form.resize(Defaults.LogWidth, Defaults.LogHeight - 24);
    Form.show();
    Form.SetListOptions(true, true, true, false, 0);
    TSpoolGrid* Grid = Form.Grid();
    THedSpoo* Header = Form.SgHed();
    const QStringList Titles = ColumnTitles();
    const int TitleMargin = 2 * Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
    const auto ExpectAllFit = [&] {
        for (int Col = 0; Col < ColDest; ++Col) {
            SCOPED_TRACE(Titles[Col].toStdString());
            EXPECT_LE(Header->TextWidth(Titles[Col]) + TitleMargin, Header->sectionSize(Col));
            // The widest cell's text with the style's margins, as the grid draws it.
            EXPECT_LE(static_cast<QAbstractItemView*>(Grid)->sizeHintForColumn(Col), Grid->columnWidth(Col));
        }
        EXPECT_GE(Grid->columnWidth(ColDest), 60) << "the destination keeps room";
    };
    {
        SCOPED_TRACE("default size");
        ExpectAllFit();
    }
    ASSERT_TRUE(KvTestScreenshot(&Form, "joblist-default.png"));
    const int DestBefore = Grid->columnWidth(ColDest);
    std::array<int, ColDest> Before{};
    for (int Col = 0; Col < ColDest; ++Col)
        Before[static_cast<size_t>(Col)] = Grid->columnWidth(Col);
    Form.resize(1280, Defaults.LogHeight - 24);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Grid->columnWidth(ColDest) == DestBefore + 1280 - Defaults.LogWidth;
    })) << Grid->columnWidth(ColDest)
        << " from " << DestBefore;
    {
        SCOPED_TRACE("1,280 pixels");
        ExpectAllFit();
        for (int Col = 0; Col < ColDest; ++Col)
            EXPECT_EQ(Grid->columnWidth(Col), Before[static_cast<size_t>(Col)]) << Col;
    }
    ASSERT_TRUE(KvTestScreenshot(&Form, "joblist-1280.png"));
}

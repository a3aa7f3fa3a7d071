// Every tab of the configuration program in both modes, as administrators
// see them: korvel-opt-system-<Tab>.png and korvel-opt-markup-<Tab>.png,
// the client area of 582 x 454; and the boxes it shows for a settings file
// it cannot read, for a text too long to store and for a character a markup
// cannot keep.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "components/SettingControls.h"
#include "configurator/FmMain.h"
#include "tests/configurator/OptTestBase.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

void ShootEveryTab(TFmMain& Form, const QString& Mode) {
    QTabWidget* Tabs = Form.OptPages();
    QWidget* Client = Form.findChild<QWidget*>("Client");
    ASSERT_NE(Client, nullptr);
    Form.show();
    for (int I = 0; I < Tabs->count(); ++I) {
        Tabs->setCurrentIndex(I);
        const QString Name = "korvel-opt-" + Mode + "-" + Tabs->widget(I)->objectName().mid(2) + ".png";
        ASSERT_TRUE(KvTestScreenshot(Client, Name));
        EXPECT_EQ(QImage(KvTestScreenshotFolder() + "/" + Name).size(), QSize(582, 454))
            << Name.toStdString();
    }
}

// The next message box, saved as Name once it shows and then answered
// with Answer; Shot is set once it was saved.
void ShootNextBox(const QString& Name, QMessageBox::StandardButton Answer, bool& Shot) {
    auto* Poll = new QTimer;
    Poll->setInterval(10);
    QObject::connect(Poll, &QTimer::timeout, [Poll, Name, Answer, &Shot] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box || !Box->isVisible())
            return;
        Poll->stop();
        Poll->deleteLater();
        Shot = KvTestScreenshot(Box, Name);
        Box->button(Answer)->click();
    });
    Poll->start();
}

} // namespace

TEST(OptScreenshot, BoxesForAFileItCannotReadAndATextTooLong) {
    TOptBase Base("");
    Base.Write("Korvel.ini", std::string("\xFF\xFE[\0S\0M\0T\0P\0]\0\r\0\n\0", 18));
    bool Shot = false;
    ShootNextBox("korvel-opt-unreadable.png", QMessageBox::Ok, Shot);
    {
        TFmMain Form(Base.Base(), {"0"});
        ASSERT_TRUE(Form.Start());
        EXPECT_TRUE(Shot);
        EXPECT_TRUE(Form.ReadOnly());
    }
    Base.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n");
    TFmMain Form(Base.Base(), {"0"});
    ASSERT_TRUE(Form.Start());
    Form.show();
    auto* Title = Form.findChild<TTextEdit*>("EdTitle");
    ASSERT_NE(Title, nullptr);
    Title->setFocus();
    QApplication::clipboard()->setText(QString(SettingTextMaxLength + 1, 'x'));
    Shot = false;
    ShootNextBox("korvel-opt-too-long.png", QMessageBox::Ok, Shot);
    QTest::keyClick(Title, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shot; }));
    EXPECT_TRUE(Title->text().isEmpty());
}

TEST(OptScreenshot, SystemTabs) {
    TOptBase Base("");
    std::filesystem::copy_file(KvStagedBase().DeliveredSettingsFile(), Base.Path("Korvel.inx"));
    TUiDouble Ui;
    Ui.Printers = {"PRT01", "Finance_Laser"};
    TFmMain Form(Base.Base(), {"0"});
    ASSERT_TRUE(Form.Start());
    ShootEveryTab(Form, "system");
}

TEST(OptScreenshot, MarkupTabs) {
    TOptBase Base;
    Base.Write("Markup/INVOICE.mku",
               "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Invoices\r\nFROMADDRESS=billing@example.com\r\n"
               "[PDF]\r\nTITLE=Invoice &F\r\nLPI=8\r\nLPIFREE=5.5\r\n[PRINT]\r\nADDRBOOK=INVOICE\r\n"
               "[IMAGE]\r\nFILE=logo.jpg\r\nTOP=36\r\nLEFT=400\r\n[EXTRACT1]\r\nPAGE=1\r\nROW=3\r\n"
               "COL=60\r\nLEN=8\r\n[FILTER]\r\nADDRPATTERN=CUSTOMER\r\nADDRRELCOL=10\r\n"
               "ADDRCODELEN=6\r\nADDRBOOK=INVOICE\r\nBOOKFROMROW=3\r\nBOOKFROMCOL=60\r\n"
               "BOOKCODELEN=8\r\nADVBOOK=0\r\n");
    // Codes padded to 25 columns, the book's settings last.
    const auto Line = [](const std::string& Code, const std::string& Address) {
        return Code + std::string(25 - Code.size(), ' ') + Address + "\r\n";
    };
    Base.Write("Markup/INVOICE.mka", Line("CONTOSO", "finance@contoso.example") +
                                         Line("FABRIKAM", "remittance@fabrikam.example") +
                                         Line("NORTHWND", "accounts@northwind.example") + "// 0 8 I\r\n");
    Base.Write("Markup/STATEMNT.mka", "");
    QImage Logo(300, 120, QImage::Format_RGB32);
    Logo.fill(QColor(30, 80, 160));
    Logo.setDotsPerMeterX(5906); // 150 dpi
    Logo.setDotsPerMeterY(5906);
    ASSERT_TRUE(Logo.save(QString::fromStdString(Base.Path("Markup/logo.jpg")), "JPG"));
    TUiDouble Ui;
    Ui.Printers = {"PRT01", "Finance_Laser"};
    TFmMain Form(Base.Base(), {"1", "INVOICE"});
    ASSERT_TRUE(Form.Start());
    ShootEveryTab(Form, "markup");
}

// The box for a character the markup cannot keep: "Д" typed at the end of
// the subject of a markup; and the window behind it, the subject as it was.
TEST(OptScreenshot, BoxForACharacterTheMarkupCannotKeep) {
    TOptBase Base;
    Base.Write("Markup/INVOICE.mku", "[PDF]\r\nSUBJECT=Invoice &J\r\n");
    TFmMain Form(Base.Base(), {"1", "INVOICE"});
    ASSERT_TRUE(Form.Start());
    Form.show();
    Form.OptPages()->setCurrentWidget(Form.findChild<QWidget*>("PgConvt"));
    auto* Subject = Form.findChild<TTextEdit*>("EdSubjectD");
    ASSERT_NE(Subject, nullptr);
    Subject->setFocus();
    QTest::keyClick(Subject, Qt::Key_End);
    bool Shot = false;
    ShootNextBox("korvel-opt-unkept.png", QMessageBox::Ok, Shot);
    QTest::sendKeyEvent(QTest::Click, Subject, Qt::Key_unknown, QString::fromUtf8("\u0414"), Qt::NoModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shot; }));
    EXPECT_EQ(Subject->text(), "Invoice &J");
    EXPECT_TRUE(KvTestScreenshot(Form.findChild<QWidget*>("Client"), "korvel-opt-unkept-window.png"));
}

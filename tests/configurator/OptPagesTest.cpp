// The option pages inside the main window, on settings and markup files as
// administrators have them: what each page shows, what a save writes, and
// what it must leave alone.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "components/NumberControls.h"
#include "components/SettingControls.h"
#include "configurator/FmMain.h"
#include "settings/CryptBase.h"
#include "settings/PinFile.h"
#include "tests/configurator/OptWindow.h"
#include "tests/support/SilentPeer.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

std::string SystemWith(const std::string& Extra) { return "[SMTP]\r\nSERVER=mail.example.com\r\n" + Extra; }

} // namespace

TEST(OptPages, MarkupCopiesAndGenerations) {
    TOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[KEEP]\r\nGENERATIONS=5\r\n");
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    // The markup's copies list leads with "*": "2" is its fourth item, stored as 3.
    Opt.Choose("CbCopies", 3);
    Opt.Type("EmFilGen", "-1");
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Markup/INV.mku"));
    EXPECT_EQ(Saved.ReadString("PRINT", "COPIES", ""), "3");
    EXPECT_EQ(Saved.ReadString("KEEP", "GENERATIONS", ""), "-1");

    Opt.Choose("CbCopies", 0);
    Opt.Type("EmFilGen", "0");
    Opt.Save();
    TPinFile Again(Opt.Base.Path("Markup/INV.mku"));
    EXPECT_FALSE(Again.ValueExists("PRINT", "COPIES")) << "\"*\" leaves the system's copies";
    EXPECT_FALSE(Again.ValueExists("KEEP", "GENERATIONS"));
}

TEST(OptPages, CopiesNeedAPrintScheduler) {
    TOpt Opt;
    Opt.Ui.Scheduler = false;
    ASSERT_TRUE(Opt.Start({"0"}));
    Opt.Choose("CbCopies", 2);
    EXPECT_EQ(Opt.Find<QComboBox>("CbCopies")->currentIndex(), 0) << "nothing could print them";
    Opt.Ui.Scheduler = true;
    Opt.Choose("CbCopies", 2);
    EXPECT_EQ(Opt.Find<QComboBox>("CbCopies")->currentIndex(), 2) << "a scheduler answers now";
}

// A print server that takes the connection and never answers holds no
// window: korvel-opt shows its pages at once and answers the user while the
// printer list is still being asked for (the server's connection open),
// the stored printer shown meanwhile; its list opens too. Once the question
// is given up, the stored printer stays: a server that does not answer
// tells nothing of which printers there are, and a save keeps it.
TEST(OptPages, APrintServerThatNeverAnswersHoldsNoWindow) {
    KvSilentPeer Cups;
    const QByteArray Was = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QByteArray::fromStdString(Cups.Address()));
    TOpt Opt(SystemWith("[PRINT]\r\nNAME=Finance_Laser\r\n"));
    Opt.Ui.AskCups = true;
    ASSERT_TRUE(Opt.Start({"0"}));
    ASSERT_TRUE(Cups.WaitForConnections(1));
    EXPECT_GE(Cups.Open(), 1) << "the window shows while the printers are asked for";
    auto* Box = Opt.Find<TPrintBox>("CbPrint");
    EXPECT_EQ(Box->currentText(), "Finance_Laser");
    Opt.Type("EmFilGen", "7");
    EXPECT_EQ(Opt.Find<QLineEdit>("EmFilGen")->text(), "7");
    QComboBox* List = Box;
    List->showPopup();
    EXPECT_TRUE(List->view()->isVisible());
    List->hidePopup();
    EXPECT_TRUE(Box->Listing()) << "the window answered while the printers were asked for";

    QSignalSpy Listed(Box, &TPrintBox::Listed);
    ASSERT_TRUE(Listed.wait(KvWaitLimitMs));
    EXPECT_FALSE(Listed.front().front().toBool());
    EXPECT_EQ(Box->currentText(), "Finance_Laser");
    EXPECT_FALSE(Box->Changed());
    Opt.Save();
    EXPECT_EQ(TPinFile(Opt.Base.Path("Korvel.ini")).ReadString("PRINT", "NAME", ""), "Finance_Laser");
    if (Was.isNull())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", Was);
}

TEST(OptPages, SystemDefaultsDeleteTheirKeys) {
    TOpt Opt(SystemWith("QUOTETYPE=3\r\n[KEEP]\r\nGENERATIONS=12\r\n[PDF]\r\nRASTERUPPER=30\r\n"));
    ASSERT_TRUE(Opt.Start({"0"}));
    Opt.Type("EmFilGen", "999");
    Opt.Type("EmRasHigh", "25");
    Opt.Choose("CbEncode", 0);
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_FALSE(Saved.ValueExists("KEEP", "GENERATIONS"));
    EXPECT_FALSE(Saved.ValueExists("PDF", "RASTERUPPER"));
    EXPECT_EQ(Saved.ReadString("SMTP", "QUOTETYPE", ""), "0") << "index 0 is a real value";
    Opt.Choose("CbEncode", 1);
    Opt.Save();
    EXPECT_FALSE(TPinFile(Opt.Base.Path("Korvel.ini")).ValueExists("SMTP", "QUOTETYPE"));
}

TEST(OptPages, UnchangedSaveWritesNothing) {
    // Comments, LF line ends and blanks around "=": a rewrite would show.
    // TCPCODEPAGE is written on every save and a report body on the first.
    const std::string Settings =
        "; site settings\n[SMTP]\nSERVER = mail.example.com\n[PORTRAIT]\nPAGEWIDTH=595.44\n"
        "[OTHER]\nTCPCODEPAGE=0\n[ONERROR]\nBODY01=Job+&J+-+reported+error:\nBODY02=&E\n";
    TOpt Opt(Settings);
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_FALSE(Opt.Form->AnyPageChanged());
    Opt.Save();
    EXPECT_EQ(Opt.Base.Read("Korvel.ini"), Settings);
}

// A markup keeps Windows-1252: "Д" typed at the end of its subject and
// "Счёт" pasted into its title are refused where they are typed, each named
// in a box (by number too: the Cyrillic С looks like a Latin C), and the
// save keeps the subject and the title as they were, never with a "?".
TEST(OptPages, ACharacterTheMarkupCannotKeepIsRefusedAndNamed) {
    TOpt Opt;
    Opt.Base.Write("Markup/INVOICE.mku", "[PDF]\r\nSUBJECT=Rechnung\r\n");
    ASSERT_TRUE(Opt.Start({"1", "INVOICE"}));
    Opt.Form->OptPages()->setCurrentWidget(Opt.Find<QWidget>("PgConvt"));
    auto* Subject = Opt.Find<QLineEdit>("EdSubjectD");
    Subject->setFocus();
    QTest::keyClick(Subject, Qt::Key_End);
    QTest::sendKeyEvent(QTest::Click, Subject, Qt::Key_unknown, QString::fromUtf8("\u0414"), Qt::NoModifier);
    auto* Title = Opt.Find<QLineEdit>("EdTitle");
    Title->setFocus();
    QApplication::clipboard()->setText(QString::fromUtf8("\u0421\u0447\u0451\u0442"));
    QTest::keyClick(Title, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opt.Ui.Boxes().size() == 2; }));
    EXPECT_EQ(Opt.Ui.Boxes()[0], QString::fromUtf8("\"\u0414\" (U+0414) cannot be kept in a settings file: "
                                                   "Windows-1252 lacks it. The text was not taken."));
    EXPECT_EQ(
        Opt.Ui.Boxes()[1],
        QString::fromUtf8("\"\u0421\" (U+0421), \"\u0447\" (U+0447), \"\u0451\" (U+0451) and \"\u0442\" "
                          "(U+0442) cannot be kept in a settings file: Windows-1252 lacks them. The text was "
                          "not taken."));
    EXPECT_EQ(Subject->text(), "Rechnung");
    EXPECT_EQ(Title->text(), "");
    Opt.Save();
    // A save of a markup writes its mode keys; the two texts stay as they were.
    const TPinFile Saved(Opt.Base.Path("Markup/INVOICE.mku"));
    EXPECT_EQ(Saved.ReadString("PDF", "SUBJECT", ""), "Rechnung");
    EXPECT_FALSE(Saved.ValueExists("PDF", "TITLE"));
    EXPECT_EQ(Opt.Base.Read("Markup/INVOICE.mku").find('?'), std::string::npos);
}

TEST(OptPages, CentimetresShowPointsDivided) {
    TOpt Opt(SystemWith("[PORTRAIT]\r\nPAGEWIDTH=595.44\r\n"));
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<QLineEdit>("EfPPageX")->text(), "595.44");
    Opt.Choose("CbPagUom", 1);
    EXPECT_EQ(Opt.Find<QLineEdit>("EfPPageX")->text(), "21.0061");
    EXPECT_EQ(Opt.Find<QLabel>("LbPoints1")->text(), "(Centimetres)");
    EXPECT_EQ(Opt.Form->Env().UnitFactor, 28.346f);
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_EQ(Saved.ReadString("PDF", "UOM", ""), "1");
    EXPECT_EQ(Saved.ReadString("PORTRAIT", "PAGEWIDTH", ""), "595.44") << "stored in points, unchanged";
}

TEST(OptPages, LayoutDefaultsAndLimits) {
    TOpt Opt;
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<QLineEdit>("EmLfc1")->text(), "96") << "the page's default, not the reader's 80";
    Opt.Type("EmLfc1", "96");
    Opt.Type("EfLMargT", "-10");
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_FALSE(Saved.ValueExists("LANDSCAPE", "MINWIDTH"));
    EXPECT_EQ(Saved.ReadString("LANDSCAPE", "MARGINLENGTH", ""), "10.00") << "no minus below a limit of 0";
}

TEST(OptPages, MarkupLayoutTables) {
    TOpt Opt;
    Opt.Base.Write("Markup/LPI.mku", "[PDF]\r\nLPI=8\r\n");
    ASSERT_TRUE(Opt.Start({"1", "LPI"}));
    EXPECT_EQ(Opt.Find<QComboBox>("CbVer1")->currentIndex(), 1);
    EXPECT_EQ(Opt.Find<QComboBox>("CbLlp1")->currentText(), "-----");
    EXPECT_FALSE(Opt.Find<QWidget>("EfFlpi")->isHidden());
    EXPECT_EQ(Opt.Find<QLineEdit>("EfFlpi")->text(), "6.00");
    EXPECT_TRUE(Opt.Find<QWidget>("EfPPageX")->isHidden()) << "markups have no portrait sizes";
    EXPECT_EQ(Opt.Find<QLabel>("LbLPageY")->text(), "Page length:");
    EXPECT_FALSE(Opt.Form->AnyPageChanged()) << "the tables' switch shown is no change";
    Opt.Type("EfLMargT", "-10");
    Opt.Save();
    EXPECT_EQ(TPinFile(Opt.Base.Path("Markup/LPI.mku")).ReadString("PDF", "MARGINLENGTH", ""), "-10.00");

    TOpt Plain;
    Plain.Base.Write("Markup/PLAIN.mku", "[PDF]\r\nTITLE=x\r\n");
    ASSERT_TRUE(Plain.Start({"1", "PLAIN"}));
    EXPECT_EQ(Plain.Find<QComboBox>("CbVer1")->currentIndex(), 0);
    EXPECT_TRUE(Plain.Find<QWidget>("CbLlp1")->isHidden());
    Plain.Choose("CbVer1", 1);
    EXPECT_FALSE(Plain.Find<QWidget>("CbLlp1")->isHidden());
    EXPECT_FALSE(Plain.Find<QWidget>("CbFtCr")->isHidden());
    EXPECT_TRUE(Plain.Form->AnyPageChanged());
    Plain.Save();
    EXPECT_EQ(TPinFile(Plain.Base.Path("Markup/PLAIN.mku")).ReadString("PDF", "V1COMPAT", ""), "1");
}

TEST(OptPages, MessageBodyIsStoredEscaped) {
    TOpt Opt;
    ASSERT_TRUE(Opt.Start({"0"}));
    auto* Body = Opt.Find<TTextMemo>("MmBody");
    Body->setPlainText("Total: 100% + tax\nThanks\n\n");
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_EQ(Saved.ReadString("MAIL", "BODY01", ""), "Total:+100%25+%2B+tax");
    EXPECT_EQ(Saved.ReadString("MAIL", "URLBODY", ""), "1");
    EXPECT_FALSE(Saved.ValueExists("MAIL", "BODY03"));
    EXPECT_EQ(Saved.ReadText("MAIL", "BODY", true), "Total: 100% + tax\r\nThanks\r\n");
}

TEST(OptPages, UnescapedBodyKeepsItsMeaning) {
    // Lines an older version stored as they stand: setting URLBODY must not
    // turn "+" into a blank or drop "%2".
    TOpt Opt(SystemWith("[MAIL]\r\nBODY01=50%+ off\r\nBODY02=a+b\r\n"));
    ASSERT_TRUE(Opt.Start({"0"}));
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_EQ(Saved.ReadString("MAIL", "URLBODY", ""), "1");
    EXPECT_EQ(Saved.ReadText("MAIL", "BODY", true), "50%+ off\r\na+b\r\n");
}

TEST(OptPages, LegacyZipPasswordIsScrambled) {
    TOpt Opt(SystemWith("[ZIP]\r\nPASSWORD=legacy pw\r\n"));
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<TCryptEdit>("EdZpfPass")->Value(), "legacy pw");
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_NE(Saved.ReadString("ZIP", "PASSWORD", ""), "legacy pw");
    EXPECT_EQ(Saved.ReadCrypt("ZIP", "PASSWORD", ""), "legacy pw");
}

TEST(OptPages, DestinationKindAndBooks) {
    TOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[PRINT]\r\nADDRBOOK=../etc/passwd\r\n");
    Opt.Base.Write("Markup/Other.mka", "");
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    EXPECT_EQ(Opt.Find<QLabel>("LsToType")->text(), "Kind: no output");
    Opt.Type("EdToAddr", "*keep*Invoices");
    EXPECT_EQ(Opt.Find<QLabel>("LsToType")->text(), "Kind: keep folder");

    // A book name that is no bare file name shows as none.
    auto* Books = Opt.Find<TImageBox>("CbLstPrn");
    EXPECT_EQ(Books->currentIndex(), 0);
    EXPECT_EQ(Books->count(), 3) << "empty, Other, and the markup's own INV";
    Opt.Choose("CbLstPrn", 0);
    EXPECT_EQ(Books->Text(), "INV") << "the empty item stands for the markup's own book";
    EXPECT_EQ(Opt.Form->Env().CarriedBook, "");
    Opt.Form->OptPages()->setCurrentIndex(1);
    EXPECT_EQ(Opt.Form->Env().CarriedBook, "INV") << "carried when the tab is left";
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Markup/INV.mku"));
    EXPECT_EQ(Saved.ReadString("PRINT", "ADDRBOOK", ""), "INV");
    EXPECT_EQ(Saved.ReadString("SMTP", "DEFAULTADDRESS", ""), "*keep*Invoices");
}

TEST(OptPages, ConversionTemplates) {
    TOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[PDF]\r\nEXLTEMPLATE=gone.xls\r\n[OTHER]\r\nALTASCIIEXT=1\r\n");
    Opt.Base.Write("Markup/Sales.xls", "x");
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    EXPECT_EQ(Opt.Find<TImageBox>("CbExlFl")->currentIndex(), -1) << "a template that is not there";
    EXPECT_TRUE(Opt.Find<QWidget>("EdExlFl")->isHidden());
    Opt.Choose("CbAltAsc", 2);
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Markup/INV.mku"));
    EXPECT_EQ(Saved.ReadString("PDF", "EXLTEMPLATE", "?"), "");
    EXPECT_FALSE(Saved.ValueExists("OTHER", "ALTASCIIEXT")) << "\"*\" leaves the system's choice";
}

// Numbers stored as the service takes them are shown whole and left alone:
// a port of five digits, and limits the pages share with the service.
TEST(OptPages, StoredPortsSurviveASaveOfAnotherChange) {
    const std::string Ports = "[LPD]\r\nPORT=10515\r\n[POP3]\r\nPORT=10995\r\n";
    // The keys a first save writes anyway are there (see UnchangedSaveWritesNothing).
    TOpt Opt(SystemWith("PORT=10025\r\n" + Ports +
                        "[PORTRAIT]\r\nPAGEWIDTH=595.44\r\n[OTHER]\r\nTCPCODEPAGE=0\r\n"
                        "[ONERROR]\r\nBODY01=Job+&J+-+reported+error:\r\nBODY02=&E\r\n"));
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<TIntEdit>("EmLpdPort")->text(), "10515");
    EXPECT_EQ(Opt.Find<TIntEdit>("EmSmtPort")->text(), "10025");
    EXPECT_FALSE(Opt.Form->AnyPageChanged());
    for (const char* Port : {"EmLpdPort", "EmSmtPort", "EmPopPrt"}) {
        EXPECT_EQ(Opt.Find<TIntEdit>(Port)->Min(), 1) << Port;
        EXPECT_EQ(Opt.Find<TIntEdit>(Port)->Max(), 65535) << Port;
    }
    Opt.Find<TTextEdit>("EdSmtServer")->setText("smtp.example.com");
    EXPECT_TRUE(Opt.Form->AnyPageChanged());
    Opt.Save();
    const TPinFile Saved(Opt.Base.Path("Korvel.ini"));
    EXPECT_EQ(Saved.ReadString("SMTP", "SERVER", ""), "smtp.example.com");
    EXPECT_EQ(Saved.ReadString("SMTP", "PORT", ""), "10025");
    EXPECT_EQ(Saved.ReadString("LPD", "PORT", ""), "10515");
    EXPECT_EQ(Saved.ReadString("POP3", "PORT", ""), "10995");
}

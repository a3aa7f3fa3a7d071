// One setting control of each kind on a form, showing what a settings file
// holds: controls.png.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>

#include "components/NumberControls.h"
#include "components/SettingControls.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

TEST(ControlsScreenshot, OneOfEachKind) {
    KvTempDir Dir;
    Dir.Write("Markup/INVOICE.mka", "");
    Dir.Write("Markup/Customers.mka", "");
    TUiDouble Ui;
    Ui.Printers = {"PRT01", "Finance_Laser"};
    TPinFile File =
        TPinFile::FromText("[SMTP]\r\nDEFAULTADDRESS=*KEEP*Invoices\r\nQUOTETYPE=2\r\n"
                           "[LPD]\r\nPORT=515\r\n[PRINT]\r\nNAME=Finance_Laser\r\nLOOKUP=&F\r\n"
                           "[KEEP]\r\nGENERATIONS=12\r\n[PORTRAIT]\r\nPAGEWIDTH=595.44\r\n"
                           "[MAIL]\r\nBODY01=Dear customer,\r\nBODY02=your invoice is attached.\r\n");
    File.WriteCrypt("POP3", "PASS", "secret");

    QWidget Form;
    auto* Layout = new QFormLayout(&Form);
    auto* Text = new TTextEdit;
    Text->Read(&File, "SMTP", "DEFAULTADDRESS", "");
    auto* Mask = new TTextMask;
    Mask->setInputMask("99999; ");
    Mask->Read(&File, "LPD", "PORT", "515");
    auto* Crypt = new TCryptEdit;
    Crypt->Read(&File, "POP3", "PASS", "");
    auto* Combo = new TTextCombo;
    Combo->Initialise(true);
    Combo->Read(&File, "PRINT", "LOOKUP", "");
    auto* Box = new TTextBox;
    Box->SetItemsText("\"Plain text (8 bit)\",\"Quoted-printable text\",\"Quoted-printable HTML\"");
    Box->Read(&File, "SMTP", "QUOTETYPE", 1);
    auto* Printers = new TPrintBox;
    Printers->Read(&File, "PRINT", "NAME");
    auto* Int = new TIntEdit;
    Int->SetLimits(0, 9999);
    Int->Read(&File, "KEEP", "GENERATIONS", 999);
    auto* Float = new TFloatEdit;
    Float->FSetFormat("####0.00##");
    Float->SetLimits(28.346f, 144, 3240);
    Float->Read(&File, "PORTRAIT", "PAGEWIDTH", 595.44f);
    auto* Images = new TImageBox;
    Images->Filter = ".MKA";
    Images->ShowExt = false;
    Images->BookEntry = "INVOICE";
    Images->FSetDir(Dir.Path("Markup"));
    Images->SelectText("INVOICE");
    auto* Memo = new TTextMemo;
    Memo->Read(&File, "MAIL", "BODY");
    Memo->setFixedHeight(70);

    Layout->addRow("TTextEdit (destination):", Text);
    Layout->addRow("TTextMask (port):", Mask);
    Layout->addRow("TCryptEdit (password):", Crypt);
    Layout->addRow("TTextCombo (printer lookup):", Combo);
    Layout->addRow("TTextBox (encoding):", Box);
    Layout->addRow("TPrintBox (printer):", Printers);
    Layout->addRow("TIntEdit (generations):", Int);
    Layout->addRow("TFloatEdit (width, cm):", Float);
    Layout->addRow("TImageBox (address book):", Images);
    Layout->addRow("TTextMemo (mail body):", Memo);
    Form.resize(480, Form.sizeHint().height());
    Form.show();
    ASSERT_TRUE(KvTestScreenshot(&Form, "controls.png"));

    // Each control shows what the file holds, in the form its kind shows it,
    // and every caption and value fits its control.
    EXPECT_EQ(Text->text(), "*KEEP*Invoices");
    EXPECT_EQ(Mask->text(), "515");
    EXPECT_EQ(Crypt->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Crypt->text(), "secret");
    EXPECT_EQ(Combo->currentText(), "*FILENAME");
    EXPECT_EQ(Box->currentText(), "Quoted-printable HTML");
    EXPECT_EQ(Printers->currentText(), "Finance_Laser");
    EXPECT_EQ(Int->text(), "12");
    EXPECT_EQ(Float->text(), "21.0061");
    EXPECT_EQ(Images->currentText(), "INVOICE");
    EXPECT_EQ(Memo->toPlainText(), "Dear customer,\nyour invoice is attached.");
    EXPECT_EQ(KvCutTexts(&Form), QStringList());
}

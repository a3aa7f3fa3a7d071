// The address-book page of korvel-opt: which book it shows when its tab is
// entered, the rules of the code settings, and the bytes it writes beside
// korvel-tool's.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>

#include "components/NumberControls.h"
#include "components/GrdAddr.h"
#include "components/PnlAddr.h"
#include "platform/KvFile.h"
#include "configurator/FmAddrs.h"
#include "tests/configurator/OptWindow.h"
#include "tests/support/TestSupport.h"

TEST(OptAddrs, TheBookShownOnEntering) {
    TOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[SMTP]\r\nDEFAULTADDRESS=x@example.com\r\n");
    Opt.Base.Write("Markup/Other.mka", "");
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    auto* Page = static_cast<TFmAddrs*>(Opt.Form->Page("PgAddrs"));
    ASSERT_NE(Page, nullptr);
    EXPECT_EQ(Page->LoadedPath(), "") << "nothing is loaded before the tab is entered";
    Opt.Form->OptPages()->setCurrentWidget(Opt.Find<QWidget>("PgAddrs"));
    EXPECT_EQ(Page->LoadedPath(), Opt.Base.Path("Markup/INV.mka"));
    Opt.Scope = Page;
    auto* Books = Opt.Find<TImageBox>("CbAdBk");
    EXPECT_EQ(Books->ItemText(Books->count() - 1), "INV") << "the markup's own book, though it has no file";
    EXPECT_EQ(Books->Text(), "INV");

    // A book chosen on the destination page is shown next.
    Opt.Form->OptPages()->setCurrentIndex(0);
    Opt.Scope = Opt.Form->Page("PgDestn");
    Opt.Choose("CbLstPrn", Opt.Find<TImageBox>("CbLstPrn")->findText("Other"));
    Opt.Scope = nullptr;
    Opt.Form->OptPages()->setCurrentWidget(Opt.Find<QWidget>("PgAddrs"));
    EXPECT_EQ(Page->BookName(), "Other");
    Opt.Form->OptPages()->setCurrentIndex(0);
    EXPECT_EQ(Opt.Form->Env().CarriedBook, "Other");
}

TEST(OptAddrs, CodeSettings) {
    TOpt Opt;
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    Opt.Form->OptPages()->setCurrentWidget(Opt.Find<QWidget>("PgAddrs"));
    Opt.Scope = Opt.Form->Page("PgAddrs");
    auto* Type = Opt.Find<QCheckBox>("CbMlType");
    auto* Case = Opt.Find<QCheckBox>("CbMlCase");
    Opt.Type("EmMlWide", "0");
    Opt.Find<TIntEdit>("EmMlWide")->ExitHandler();
    EXPECT_FALSE(Type->isEnabled());
    EXPECT_FALSE(Case->isEnabled());
    Opt.Type("EmMlWide", "30");
    Opt.Find<TIntEdit>("EmMlWide")->ExitHandler();
    EXPECT_EQ(Opt.Find<QLineEdit>("EmMlWide")->text(), "25");
    EXPECT_TRUE(Type->isEnabled());
    EXPECT_TRUE(Case->isEnabled());
    Type->click();
    EXPECT_FALSE(Case->isEnabled()) << "numeric codes have no case";
    EXPECT_TRUE(Opt.Find<TPnlAddr>("PnlAddr")->IsNumeric());
}

TEST(OptAddrs, EditedBooksAreWrittenTogetherOnSave) {
    TOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[SMTP]\r\nDEFAULTADDRESS=x@example.com\r\n");
    Opt.Base.Write("Markup/Other.mka", "");
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    Opt.Form->OptPages()->setCurrentWidget(Opt.Find<QWidget>("PgAddrs"));
    Opt.Scope = Opt.Form->Page("PgAddrs");
    auto* Page = static_cast<TFmAddrs*>(Opt.Scope);
    const auto AddAddress = [&](const QString& Address) {
        QAbstractItemModel* Book = Page->Panel()->AddrGrid()->model();
        ASSERT_TRUE(Book->setData(Book->index(0, 1), Address, Qt::EditRole));
    };
    // The markup's own book, then Other, each given an address.
    AddAddress("inv@example.com");
    auto* Books = Opt.Find<TImageBox>("CbAdBk");
    Opt.Choose("CbAdBk", Books->findText("Other"));
    EXPECT_EQ(Page->BookName(), "Other");
    AddAddress("other@example.com");
    EXPECT_TRUE(Page->IsPageChanged());
    // The empty first item shows the markup's own book again, its edit kept.
    Opt.Choose("CbAdBk", 0);
    EXPECT_EQ(Page->BookName(), "INV");

    Opt.Form->findChild<QAction*>("MiSave")->trigger();
    const auto Inv = KvReadFile(Opt.Base.Path("Markup/INV.mka"));
    const auto Other = KvReadFile(Opt.Base.Path("Markup/Other.mka"));
    ASSERT_TRUE(Inv && Other);
    EXPECT_NE(Inv->find("inv@example.com"), std::string::npos) << *Inv;
    EXPECT_NE(Other->find("other@example.com"), std::string::npos) << *Other;
    EXPECT_FALSE(Page->IsPageChanged());
}

// A book keeps Windows-1252 bytes, whether korvel-tool wrote it from the
// terminal's UTF-8 or the page from what was typed: the code Ä10003 is six
// bytes, Ä one of them (C4), and each reads what the other wrote. (Both
// compare codes with regard to case: the page takes that for a new book from
// [OTHER] CASESENSITIVE, the tool from --case.)
TEST(OptAddrs, ACodeWithAnUmlautIsTheSameBytesFromTheToolAndThePage) {
    const std::string Book = "\xC4"
                             "10003" +
                             std::string(19, ' ') + "kunde@example.com\r\n// 0 6 S\r\n";
    TOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[FILTER]\r\nADDRBOOK=INV\r\nADDRCODELEN=6\r\n");
    const std::string ToolBook = Opt.Base.Path("Markup/Tool.mka");
    const KvRunResult Tool = KvRunTool({"addrbook", ToolBook, "--width", "6", "--case", "S", "--add",
                                        "\xC3\x84"
                                        "10003",
                                        "kunde@example.com"});
    ASSERT_EQ(Tool.Status, 0) << Tool.Err;
    EXPECT_EQ(KvReadAll(ToolBook), Book);

    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    Opt.Form->OptPages()->setCurrentWidget(Opt.Find<QWidget>("PgAddrs"));
    Opt.Scope = Opt.Form->Page("PgAddrs");
    auto* Page = static_cast<TFmAddrs*>(Opt.Scope);
    TGrdAddr* Grid = Page->Panel()->AddrGrid();
    // The tool's book shows the code as it was typed.
    Opt.Choose("CbAdBk", Opt.Find<TImageBox>("CbAdBk")->findText("Tool"));
    ASSERT_EQ(Page->BookName(), "Tool");
    EXPECT_EQ(Grid->model()->index(0, AddrColCode).data().toString(), QString::fromUtf8("\u00C4"
                                                                                        "10003"));

    // The markup's own book, typed on the page.
    Opt.Choose("CbAdBk", 0);
    ASSERT_EQ(Page->BookName(), "INV");
    Opt.Type("EmMlWide", "6");
    Opt.Find<TIntEdit>("EmMlWide")->ExitHandler();
    Grid->setCurrentIndex(Grid->model()->index(0, AddrColCode));
    auto* CodeEditor = Grid->viewport()->findChild<QLineEdit*>("CodeEditor");
    ASSERT_NE(CodeEditor, nullptr);
    QTest::keyClicks(CodeEditor, QString::fromUtf8("\u00C4"
                                                   "10003"));
    Grid->setCurrentIndex(Grid->model()->index(0, AddrColAddress));
    auto* AddressEditor = Grid->viewport()->findChild<QLineEdit*>("AddressEditor");
    ASSERT_NE(AddressEditor, nullptr);
    QTest::keyClicks(AddressEditor, "kunde@example.com");
    Opt.Save();
    EXPECT_EQ(KvReadAll(Opt.Base.Path("Markup/INV.mka")), Book);
    EXPECT_EQ(KvReadAll(ToolBook), Book);
}

// The security page of the configuration program with the signing library
// of its base folder: certificates made by openssl imported into numbered
// stores, listed, replaced and removed through the page as an
// administrator does it, the dialog's answers preset; the page without the
// library; the markup's signing store and signature position.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "components/KvQtText.h"
#include "components/ResLoaderQt.h"
#include "configurator/FmCert.h"
#include "configurator/FmSecur.h"
#include "settings/PinFile.h"
#include "tests/configurator/OptOwnRes.h"
#include "tests/configurator/OptWindow.h"
#include "tests/signing/SignTestSupport.h"

namespace {

const std::string Server = "[SMTP]\r\nSERVER=mail.example.com\r\n";
const char* const SignLibrary = "libKorvelSign.so";

// The main window on a base whose Res/ holds the signing library.
struct TSecurOpt : TOpt {
    TSecurOpt() : TOpt(Server) { MakeOwnRes(Base, {SignLibrary}); }
    TFmSecur* Page() const { return qobject_cast<TFmSecur*>(Form->Page("PgSecur")); }
    QListWidget* Stores() const { return Find<QListWidget>("CbSgCert"); }
    QStringList Items() const {
        QStringList Out;
        for (int I = 0; I < Stores()->count(); ++I)
            Out << Stores()->item(I)->text();
        return Out;
    }
    std::string StoreFile(int Store) const {
        return Base.Path("Admin/Certificates/Store0" + std::to_string(Store) + ".p12");
    }
    // Import as a user does it: the page's button, then in the dialog Browse
    // (answered with File), the password, the store and Finish.
    void Import(const std::string& File, const QString& Password, const QString& Store) {
        Ui.FileAnswer = KvQtPath(File);
        QTimer::singleShot(0, Page(), [this, Password, Store] {
            TFmCert* Dialog = Page()->FmCert();
            auto* Finish = Dialog->findChild<QPushButton*>("BnImpo");
            EXPECT_FALSE(Finish->isEnabled()) << "no file chosen yet";
            Dialog->findChild<QPushButton*>("BnCert")->click();
            QTest::keyClicks(Dialog->findChild<QLineEdit*>("EdPass"), Password);
            auto* Stores = Dialog->findChild<QComboBox*>("CbStor");
            Stores->setCurrentIndex(Stores->findText(Store));
            Finish->click();
        });
        Find<QPushButton>("BnSgCert")->click();
        EXPECT_TRUE(Page()->FmCert()->findChild<QLineEdit*>("EdPass")->text().isEmpty())
            << "the password is not kept";
    }
};

} // namespace

TEST(OptSecur, ImportReplaceAndRemoveCertificates) {
    TSecurOpt Opt;
    const TTestCertificate Alpha = MakeCertificate(Opt.Base.Dir, "alpha", "Alpha Signer");
    const TTestCertificate Beta = MakeCertificate(Opt.Base.Dir, "beta", "Beta Signer");
    const std::string AlphaFile = MakePkcs12(Opt.Base.Dir, Alpha, "alpha.p12", "Alpha-Secret-1");
    const std::string BetaFile = MakePkcs12(Opt.Base.Dir, Beta, "beta.p12", "Beta-Secret-2");
    ASSERT_TRUE(Opt.Start({"0"}));
    ASSERT_TRUE(Opt.Page()->SignAvailable());
    EXPECT_TRUE(Opt.Stores()->isEnabled()) << "the program folder lies on this computer";
    EXPECT_EQ(Opt.Stores()->count(), 0);

    // Into store 1, the one offered; the file is deleted on Yes.
    Opt.Import(AlphaFile, "Alpha-Secret-1", "1");
    EXPECT_EQ(Opt.Items(), QStringList{"(1) Alpha Signer"});
    EXPECT_EQ(Opt.Stores()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(Opt.Stores()->currentRow(), 0) << "the imported store is selected";
    ASSERT_EQ(Opt.Ui.Boxes().size(), 1u);
    EXPECT_EQ(Opt.Ui.Boxes().back(),
              "Certificate file: " + KvQtPath(AlphaFile) + " imported O.K.\n\nDelete certificate file ?");
    EXPECT_FALSE(std::filesystem::exists(AlphaFile));

    // The dialog offers one store more than the last in use.
    auto* Offered = Opt.Page()->FmCert()->findChild<QComboBox*>("CbStor");
    Opt.Ui.Answers = {IDYES, IDNO};
    Opt.Import(BetaFile, "Beta-Secret-2", "1");
    EXPECT_EQ(Offered->count(), 2);
    ASSERT_EQ(Opt.Ui.Boxes().size(), 3u);
    EXPECT_EQ(Opt.Ui.Boxes()[1], "Certificate already exists in store: 1\n\nReplace certificate ?");
    EXPECT_EQ(Opt.Items(), QStringList{"(1) Beta Signer"});
    EXPECT_TRUE(std::filesystem::exists(BetaFile)) << "kept on No";

    // A wrong password: the library's error, nothing stored.
    Opt.Import(BetaFile, "Bad-Guess-3", "2");
    ASSERT_EQ(Opt.Ui.Boxes().size(), 4u);
    EXPECT_TRUE(Opt.Ui.Boxes().back().startsWith("Error: 4 ")) << Opt.Ui.Boxes().back().toStdString();
    EXPECT_GT(Opt.Ui.Boxes().back().size(), 9);
    EXPECT_FALSE(std::filesystem::exists(Opt.StoreFile(2)));
    EXPECT_EQ(Opt.Items(), QStringList{"(1) Beta Signer"});
    for (const QString& Box : Opt.Ui.Boxes())
        EXPECT_FALSE(Box.contains("Secret") || Box.contains("Guess"))
            << "no password is shown: " << Box.toStdString();

    // A cleared mark asks; No sets it again, Yes removes the certificate.
    Opt.Ui.Answers = {IDNO};
    Opt.Stores()->item(0)->setCheckState(Qt::Unchecked);
    QTRY_COMPARE(Opt.Ui.Boxes().size(), size_t(5));
    EXPECT_EQ(Opt.Ui.Boxes().back(), "Remove certificate from Korvel Store ?");
    QTRY_COMPARE(Opt.Stores()->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(std::filesystem::exists(Opt.StoreFile(1)));
    Opt.Stores()->item(0)->setCheckState(Qt::Unchecked);
    QTRY_COMPARE(Opt.Stores()->count(), 0);
    EXPECT_FALSE(std::filesystem::exists(Opt.StoreFile(1)));
    EXPECT_FALSE(Opt.Page()->IsPageChanged()) << "the stores are no settings";
}

// The password goes to the signing library in Windows-1252: a character
// it lacks is refused as it is typed, and said so without naming it; "ä",
// typed on its own before, stays.
TEST(OptSecur, APasswordCharacterWindows1252LacksIsRefusedAsTyped) {
    TSecurOpt Opt;
    ASSERT_TRUE(Opt.Start({"0"}));
    auto* Password = Opt.Page()->FmCert()->findChild<QLineEdit*>("EdPass");
    ASSERT_NE(Password, nullptr);
    QTest::keyClicks(Password, "Pss");
    Password->setCursorPosition(1);
    QTest::sendKeyEvent(QTest::Click, Password, Qt::Key_unknown, QString::fromUtf8("\u00E4"), Qt::NoModifier);
    QTest::keyClick(Password, Qt::Key_Left);
    QTest::sendKeyEvent(QTest::Click, Password, Qt::Key_unknown, QString::fromUtf8("\u0416"), Qt::NoModifier);
    EXPECT_EQ(Password->text(), QString::fromUtf8("P\u00E4ss"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Opt.Ui.Boxes().empty(); }));
    EXPECT_EQ(Opt.Ui.Boxes().back(),
              "The password holds a character that cannot be kept in the certificate's "
              "import: Windows-1252 lacks it. The password was not taken.");
    Password->clear();
}

TEST(OptSecur, WithoutTheLibraryNoSigningControls) {
    struct Case {
        const char* Name;
        const char* Library; // copied as the signing library; none when null
        const char* Mode;
    };
    const Case Cases[] = {
        {"no library, system", nullptr, "0"},
        {"no library, markup", nullptr, "1"},
        {"a library without the entries", "libKorvelProps.so", "0"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOpt Opt(Server);
        MakeOwnRes(Opt.Base);
        if (C.Library)
            KvCopyFile(KvStagedBase().Resources().File(C.Library),
                       KvBaseFolder(Opt.Base.Base()).Resources().File(SignLibrary));
        ASSERT_TRUE(Opt.Start({C.Mode, "INV"}));
        for (const char* Hidden : {"CbSgSign", "LbSgSign", "CbSgCert", "BnSgCert", "EdSgReas", "EdSgLocn",
                                   "EdSgPage", "EdSgPosY", "EmSgType", "LbSgUoms"})
            EXPECT_TRUE(Opt.Find<QWidget>(Hidden)->isHidden()) << Hidden;
        for (const char* Shown : {"EdEnMast", "CbEnPrnt", "CbEn128"})
            EXPECT_FALSE(Opt.Find<QWidget>(Shown)->isHidden()) << Shown;
    }
}

TEST(OptSecur, StoresOfAnotherComputerAreDisabled) {
    TOptBase Base(Server);
    MakeOwnRes(Base, {SignLibrary});
    // The program folder's machine differs from this computer in letter case only.
    TOptEnv Env;
    Env.BaseFolder = Base.Base();
    Env.ComputerName = "printhost";
    Env.ProgramMachine = "PRINTHOST";
    TUiDouble Ui;
    TResLoaderQt Loader(Base.Path("Res/Gui.txt"));
    TPinFile File(Base.Path("Korvel.ini"));
    TFmSecur Page(Env, nullptr);
    Page.LoadCaptions(Loader, true);
    Page.LoadPage(File, true);
    auto* Stores = Page.findChild<QListWidget*>("CbSgCert");
    EXPECT_FALSE(Stores->isHidden());
    EXPECT_FALSE(Stores->isEnabled());
    EXPECT_FALSE(Page.findChild<QPushButton*>("BnSgCert")->isEnabled());
    EXPECT_TRUE(Ui.Calls.empty());
}

TEST(OptSecur, MarkupSigningStoreAndPosition) {
    TSecurOpt Opt;
    Opt.Base.Write("Markup/INV.mku", "[SIGN]\r\nTOP=72\r\n");
    ASSERT_TRUE(Opt.Start({"1", "INV"}));
    EXPECT_TRUE(Opt.Find<QWidget>("CbSgCert")->isHidden());
    EXPECT_FALSE(Opt.Find<QWidget>("EdSgPage")->isHidden());
    EXPECT_EQ(Opt.Find<QLabel>("LbSgCert")->text(), "Signature page:") << "the markup's caption";
    EXPECT_EQ(Opt.Find<QComboBox>("CbSgSign")->count(), 1000);
    EXPECT_EQ(Opt.Find<QLineEdit>("EmSgType")->displayText(), "00000");
    Opt.Choose("CbPagUom", 2);
    EXPECT_EQ(Opt.Find<QLineEdit>("EdSgPosY")->text(), "1.00");
    EXPECT_EQ(Opt.Find<QLabel>("LbSgUoms")->text(), "(Inches)");

    Opt.Choose("CbSgSign", 5);
    Opt.Save();
    TPinFile Saved(Opt.Base.Path("Markup/INV.mku"));
    EXPECT_EQ(Saved.ReadString("SIGN", "SIGNING", ""), "5");
    EXPECT_EQ(Saved.ReadString("SIGN", "TOP", ""), "72");
    EXPECT_FALSE(Saved.ValueExists("SIGN", "TYPE"));
    Opt.Choose("CbSgSign", 0);
    Opt.Save();
    EXPECT_FALSE(TPinFile(Opt.Base.Path("Markup/INV.mku")).ValueExists("SIGN", "SIGNING"))
        << "\"NO\" leaves the system's";
}

// The system pages of the configuration program (listener and processing,
// mail server and code pages, logging) on settings files as administrators
// have them: what each shows for a missing key, which keys a save writes
// or removes, and the host code page that takes effect at once.
#include <set>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "components/SettingControls.h"
#include "settings/PinFile.h"
#include "tests/configurator/OptOwnRes.h"
#include "tests/configurator/OptWindow.h"

namespace {

const std::string Server = "[SMTP]\r\nSERVER=mail.example.com\r\n";

// Korvel.ini as saved.
TPinFile Saved(const TOpt& Opt) { return TPinFile(Opt.Base.Path("Korvel.ini")); }

} // namespace

TEST(OptSystemPages, ListenerAndProcessingKeys) {
    TOpt Opt(Server + "[LPD]\r\nPORT=9100\r\n");
    ASSERT_TRUE(Opt.Start({"0"}));
    Opt.Type("EmLpdPort", "515");
    Opt.Choose("CbCaseS", 0);
    Opt.Type("EdMacr", "FORM1,FORM2");
    Opt.Save();
    EXPECT_FALSE(Saved(Opt).ValueExists("LPD", "PORT")) << "515 is the listener's default";
    EXPECT_EQ(Saved(Opt).ReadString("OTHER", "CASESENSITIVE", ""), "0");
    EXPECT_EQ(Saved(Opt).ReadString("OTHER", "MACROS", ""), "FORM1,FORM2");

    Opt.Type("EmLpdPort", "9100");
    Opt.Choose("CbCaseS", 1);
    Opt.Type("EdMacr", "");
    Opt.Save();
    EXPECT_EQ(Saved(Opt).ReadString("LPD", "PORT", ""), "9100");
    EXPECT_FALSE(Saved(Opt).ValueExists("OTHER", "CASESENSITIVE")) << "Yes is the default";
    EXPECT_FALSE(Saved(Opt).ValueExists("OTHER", "MACROS"));
}

TEST(OptSystemPages, MissingKeysShowTheEnginesDefaults) {
    TOpt Opt(Server);
    ASSERT_TRUE(Opt.Start({"0"}));
    struct Shown {
        const char* Field;
        const char* Text;
    };
    // clang-format off
    const Shown Cases[] = {
        {"EmLpdPort", "515"}, {"EmLpdTmOt", "10"},  {"EmLpdDly", "0"},  {"EmLuaPag", "1"},
        {"EmSmtTmOt", "20"},  {"EmSmtMinW", "0"},   {"EmSmtPort", "25"}, {"EmKepDays", "999"},
        {"EdRtAddrS", "korvel@mail.example.com"}, {"EdErrSub", "Korvel Error report for job: &J"},
    };
    // clang-format on
    for (const auto& C : Cases)
        EXPECT_EQ(Opt.Find<QLineEdit>(C.Field)->text(), C.Text) << C.Field;
    EXPECT_EQ(Opt.Find<QComboBox>("CbCaseS")->currentText(), "Yes");
    EXPECT_EQ(Opt.Find<QComboBox>("CbTcpPag")->currentText(), "N/A");
    EXPECT_TRUE(Opt.Find<QWidget>("EmPopPrt")->isHidden()) << "the POP3 keys are not shown";
}

TEST(OptSystemPages, MailServerKeys) {
    TOpt Opt("[SMTP]\r\nSERVER=smtp.example.org\r\nTIMEOUT=45\r\nMINWAIT=30\r\n[OTHER]\r\nTCPCODEPAGE=1\r\n");
    MakeOwnRes(Opt.Base, {"Ebcdic037.txt", "Ebcdic01141.txt"});
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<QComboBox>("CbTcpPag")->currentText(), "37") << "1 stands for 37 in the engine";
    EXPECT_FALSE(Opt.Form->Page("PgSyReg")->IsPageChanged());
    // What the engine takes for a missing key is the default: 10 is a value.
    Opt.Type("EmSmtTmOt", "10");
    Opt.Type("EmSmtMinW", "0");
    Opt.Type("EdSmtServer", "");
    Opt.Save();
    EXPECT_EQ(Saved(Opt).ReadString("SMTP", "TIMEOUT", ""), "10");
    EXPECT_FALSE(Saved(Opt).ValueExists("SMTP", "MINWAIT"));
    EXPECT_FALSE(Saved(Opt).ValueExists("SMTP", "SERVER"));
    EXPECT_EQ(Opt.Find<QLineEdit>("EdSmtServer")->text(), "mail.example.com") << "the example is shown again";
    EXPECT_EQ(Saved(Opt).ReadString("OTHER", "TCPCODEPAGE", ""), "37");

    Opt.Type("EmSmtTmOt", "20");
    Opt.Choose("CbTcpPag", 0);
    EXPECT_TRUE(Opt.Form->Page("PgSyReg")->IsPageChanged());
    Opt.Save();
    EXPECT_FALSE(Saved(Opt).ValueExists("SMTP", "TIMEOUT"));
    EXPECT_EQ(Saved(Opt).ReadString("OTHER", "TCPCODEPAGE", ""), "0") << "written on every save";
}

TEST(OptSystemPages, HostCodePageIsCopiedAtOnce) {
    TOpt Opt(Server);
    MakeOwnRes(Opt.Base);
    const std::string Us = KvReadAll(KvStagedBase().Resources().File("Ebcdic037.txt"));
    const std::string German = KvReadAll(KvStagedBase().Resources().File("Ebcdic01141.txt"));
    ASSERT_NE(Us, German);
    // Two tables under the delivered five digits, one under three.
    Opt.Base.Write("Res/Ebcdic00037.txt", Us);
    Opt.Base.Write("Res/Ebcdic00273.txt", German);
    Opt.Base.Write("Res/Ebcdic0870.txt", KvReadAll(KvStagedBase().Resources().File("Ebcdic0870.txt")));
    Opt.Base.Write("Res/Ebcdic.txt", German);
    ASSERT_TRUE(Opt.Start({"0"}));
    auto* Host = Opt.Find<QComboBox>("CbCodPag");
    ASSERT_EQ(Host->count(), 3);
    EXPECT_EQ(Host->currentText(), "273");

    Opt.Choose("CbCodPag", Host->findText("37"));
    EXPECT_EQ(Opt.Base.Read("Res/Ebcdic.txt"), Us);
    EXPECT_EQ(Host->currentText(), "37");
    EXPECT_FALSE(Opt.Form->Page("PgSyReg")->IsPageChanged()) << "the choice is carried out, not saved";

    // A table of another number of digits is taken from the file it was found in.
    Opt.Choose("CbCodPag", Host->findText("870"));
    EXPECT_EQ(Opt.Base.Read("Res/Ebcdic.txt"), Opt.Base.Read("Res/Ebcdic0870.txt"));
    EXPECT_EQ(Host->currentText(), "870");

    // A table gone since the list was filled: the list returns to the one in force.
    std::filesystem::remove(Opt.Base.Path("Res/Ebcdic00273.txt"));
    Opt.Choose("CbCodPag", Host->findText("273"));
    EXPECT_EQ(Opt.Base.Read("Res/Ebcdic.txt"), Opt.Base.Read("Res/Ebcdic0870.txt"));
    EXPECT_EQ(Host->currentText(), "870");
    std::set<std::string> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Opt.Base.Path("Res")))
        Files.insert(Entry.path().filename().string());
    EXPECT_EQ(Files, (std::set<std::string>{"Ebcdic.txt", "Ebcdic00037.txt", "Ebcdic0870.txt", "Gui.txt"}))
        << "no temporary file is left";
}

TEST(OptSystemPages, LoggingKeys) {
    TOpt Opt(Server + "[NTEVENT]\r\nCVTLOG=0\r\n");
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<TTextMemo>("MmErrMsg")->toPlainText(), "Job &J - reported error:\n&E");
    EXPECT_FALSE(Opt.Form->AnyPageChanged()) << "the body shown is no change the user made";
    Opt.Type("EmKepDays", "30");
    Opt.Choose("CbEvCvt", 1);
    Opt.Choose("CbEvMail", 0);
    Opt.Save();
    EXPECT_EQ(Saved(Opt).ReadString("ONERROR", "BODY01", ""), "Job+&J+-+reported+error:");
    EXPECT_EQ(Saved(Opt).ReadString("ONERROR", "BODY02", ""), "&E");
    EXPECT_FALSE(Saved(Opt).ValueExists("ONERROR", "BODY03"));
    EXPECT_EQ(Saved(Opt).ReadString("GENERAL", "KEEPDAYS", ""), "30");
    EXPECT_FALSE(Saved(Opt).ValueExists("NTEVENT", "CVTLOG")) << "Yes is the default";
    EXPECT_EQ(Saved(Opt).ReadString("NTEVENT", "MAILLOG", ""), "0");
    EXPECT_FALSE(Opt.Form->AnyPageChanged());

    Opt.Type("EmKepDays", "999");
    Opt.Type("EdErrSub", "");
    Opt.Save();
    EXPECT_FALSE(Saved(Opt).ValueExists("GENERAL", "KEEPDAYS"));
    EXPECT_FALSE(Saved(Opt).ValueExists("ONERROR", "SUBJECT"));
    EXPECT_EQ(Opt.Find<QLineEdit>("EdErrSub")->text(), "Korvel Error report for job: &J");
}

TEST(OptSystemPages, StoredReportBodyIsNoChange) {
    TOpt Opt(Server + "[ONERROR]\r\nBODY01=Failed:+&E\r\n");
    ASSERT_TRUE(Opt.Start({"0"}));
    EXPECT_EQ(Opt.Find<TTextMemo>("MmErrMsg")->toPlainText(), "Failed: &E");
    EXPECT_FALSE(Opt.Form->Page("PgSyLog")->IsPageChanged());
}

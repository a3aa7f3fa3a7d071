// A markup made on the pages of korvel-opt is used by the engine: a job
// sent by rlpr to the queue "NEWMK:PRT01" is converted with the document
// title and kept where the destination page said.
#include <gtest/gtest.h>

#include <regex>

#include <QApplication>
#include <QTest>

#include "components/SettingControls.h"
#include "configurator/FmMain.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/configurator/OptTestBase.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

// "Hello, Korvel", new line, form feed in SCS, led by the NUL a host sends first.
const std::string HelloScs("\x00\xC8\x85\x93\x93\x96\x6B\x40\xD2\x96\x99\xA5\x85\x93\x15\x0C", 16);

// The first capture of Pattern in Text, empty when there is none.
std::string Capture(const std::string& Text, const std::string& Pattern) {
    std::smatch M;
    const std::regex Re(Pattern, std::regex::multiline);
    return std::regex_search(Text, M, Re) ? M[1].str() : std::string();
}

} // namespace

TEST(OptEngine, TitleSetOnThePageReachesTheDocument) {
    const int Port = KvFreePort(2000, 8999);
    TOptBase Base("[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT=" + std::to_string(Port) + "\r\n");
    {
        TUiDouble Ui;
        TFmMain Form(Base.Base(), {"1", "NEWMK"});
        ASSERT_TRUE(Form.Start());
        Form.findChild<TTextEdit*>("EdToAddr")->setText("*KEEP*Reports");
        Form.findChild<TTextEdit*>("EdTitle")->setText("Monthly report");
        Form.MiSaveClick();
    }

    KvChildProcess Host(KvStageProgram("korvel-enginehost"), {"--base", Base.Base(), "--service"},
                        Base.Dir.Path("host.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Host.Output().find("ready\n") != std::string::npos; }, 60000))
        << Host.Output();
    const std::string Spool = Base.Dir.Write("hello.spl", HelloScs);
    const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                            "NEWMK:PRT01", "-N", Spool});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    std::string Job;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Job = Capture(Host.Output(), "^120 0 (LP[0-9]{6})$");
            return !Job.empty();
        },
        60000))
        << Host.Output();
    const std::string Pdf = Base.Path("Keep/Reports/" + Job + ".pdf");
    const KvRunResult Info = KvRun("pdfinfo", {Pdf});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(Capture(Info.Out, "^Title:\\s+(.*)$"), "Monthly report") << Info.Out;
    Host.Finish(SIGTERM);
}

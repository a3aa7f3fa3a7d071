// The installation as an administrator makes it: cmake --install into a
// prefix, the modes of the files it wrote, and the service started from it
// the way its systemd unit starts it: as an account that is not root, with
// the one capability to bind the LPD port, on a base folder of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/KvAccounts.h"
#include "platform/KvBaseFolder.h"
#include "settings/IniDesc.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// One installation for the tests of this program.
class Install : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new KvTempDir;
        // Other accounts reach the prefix through the test's folder.
        ::chmod(Dir->Root().c_str(), 0755);
        const std::string Build = fs::path(KvStageFolder()).parent_path().string();
        Installed = new KvRunResult(KvRun("cmake", {"--install", Build, "--prefix", Prefix()}));
    }
    static void TearDownTestSuite() {
        delete Installed;
        delete Dir;
    }
    void SetUp() override { ASSERT_EQ(Installed->Status, 0) << Installed->Out << Installed->Err; }

    static std::string Prefix() { return Dir->Path("opt/korvel"); }
    static unsigned Mode(const std::string& Path) {
        struct stat St {};
        return ::lstat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
    }

    static KvTempDir* Dir;
    static KvRunResult* Installed;
};

KvTempDir* Install::Dir = nullptr;
KvRunResult* Install::Installed = nullptr;

} // namespace

TEST_F(Install, EveryFileCarriesTheModeItsReadersNeed) {
    const KvBaseFolder Installation(Prefix());
    struct Case {
        std::string Path;
        unsigned Mode;
    };
    const Case Cases[] = {
        {Installation.Programs().Program("korvel-mailer"), 0755},
        {Installation.Programs().Program("korvel-tool"), 0755},
        {Installation.EngineLibrary(), 0755},
        {Installation.Res() + "/libTabrix.so", 0755},
        {Installation.DeliveredSettingsFile(), 0644},
        {Installation.Res() + "/Ebcdic.txt", 0644},
        {Installation.Res() + "/Ebcdic037.txt", 0644},
        {Installation.Res() + "/Ebcdic01141.txt", 0644},
        {Installation.Resources().TextsFile(), 0644},
        {Installation.Help() + "/settings.html", 0644},
        {Installation.Help() + "/guide.md", 0644},
        {Prefix() + "/man/man8/korvel-mailer.8", 0644},
        {Prefix() + "/man/man5/korvel.ini.5", 0644},
        {Prefix() + "/Res", 0755},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Mode(C.Path), C.Mode) << C.Path;
    // And the rest alike: folders, programs and libraries 0755, the others 0644.
    for (const auto& Entry : fs::recursive_directory_iterator(Prefix())) {
        const std::string Path = Entry.path().string();
        const bool Executable = Entry.is_directory() || Entry.path().parent_path().filename() == "bin" ||
                                Entry.path().extension() == ".so";
        EXPECT_EQ(Mode(Path), Executable ? 0755u : 0644u) << Path;
    }
}

TEST_F(Install, ServiceStartsFromItAsTheServiceAccount) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    TTestAccount Account("kvsvc" + Suffix, "");
    if (!Account.Made())
        GTEST_SKIP() << "no test account can be created here (the test needs root)";
    const KvBaseFolder Installation(Prefix());
    // The base folder belongs to the account, as korvel-mailer --install leaves it.
    const std::string Base = Dir->Path("srv" + Suffix);
    fs::create_directories(Base);
    KvChangeOwner(Base, Account.Name(), Account.Name());

    // The delivered settings listen on the LPD port, as the unit does with
    // its capability.
    KvHoldPort(TIniDesc(Installation.DeliveredSettingsFile()).LpdPort);
    std::vector<std::string> Args = Account.AsAccount();
    Args.insert(Args.end(),
                {"--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service",
                 Installation.Programs().Program("korvel-mailer"), "--foreground", "--base", Base});
    KvChildProcess Mailer("/usr/bin/setpriv", Args, Dir->Path("err" + Suffix), 2);
    ASSERT_TRUE(Mailer.WaitForOutput("103 General:")) << Mailer.Output();
    ASSERT_TRUE(Mailer.WaitForOutput("LPD listener: port 515 serves the LPD protocol")) << Mailer.Output();
    EXPECT_NE(Mailer.Output().find("Host languages loaded from " + Base + "/Res: "), std::string::npos)
        << Mailer.Output();

    // A job is received and converted with the installation's tables and fonts.
    KvTempDir In;
    const std::string File = In.Write("hello.scs", KvUnhex("00 C885939396 6B40 D29699A58593 15 0C"));
    const KvRunResult Sent = KvSendWithRlpr(515, "PRT01", File, {"-U", "alice"});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    ASSERT_TRUE(Mailer.WaitForOutput("117 Conversion: 0 |  | LP")) << Mailer.Output();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Output();

    // What the service wrote into its base folder is its group's, not everyone's.
    const KvBaseFolder Served(Base);
    EXPECT_EQ(Mode(Served.SettingsFile()), 0660u);
    EXPECT_FALSE(fs::exists(Served.DeliveredSettingsFile())) << "moved into place";
    EXPECT_EQ(Mode(Served.QueueFinal()) & 0777, 0770u);
}

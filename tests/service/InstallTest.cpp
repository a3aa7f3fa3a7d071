// The installation as an administrator makes it: cmake --install into a
// prefix, the modes of the files it wrote, and the service started from it
// the way its systemd unit starts it: as an account that is not root, with
// the one capability to bind the LPD port, on a base folder of its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KvAccounts.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFolder.h"
#include "settings/IniDesc.h"
#include "settings/TransTable.h"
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

// The shell block of the administrator's guide that holds Needle, with the
// guide's installation /opt/korvel replaced by Prefix.
std::string GuideBlock(std::string_view Needle, const std::string& Prefix) {
    const std::string Guide = KvReadAll(KvSourceFolder() + "/doc/guide.md");
    const size_t At = Guide.find(Needle);
    EXPECT_NE(At, std::string::npos) << Needle << " is not in doc/guide.md";
    const size_t Open = Guide.rfind("```sh\n", At);
    const size_t Close = Guide.find("```", At);
    if (At == std::string::npos || Open == std::string::npos || Close == std::string::npos)
        return {};
    std::string Block = Guide.substr(Open + 6, Close - Open - 6);
    const std::string_view Guides = "/opt/korvel";
    for (size_t P = 0; (P = Block.find(Guides, P)) != std::string::npos; P += Prefix.size())
        Block.replace(P, Guides.size(), Prefix);
    return Block;
}

// Folder as a base folder of Account's own: the delivered settings of
// Installation with the LPD listener on Port.
void MakeServiceBase(const TTestAccount& Account, const KvBaseFolder& Installation, const std::string& Folder,
                     int Port) {
    fs::create_directories(Folder);
    const KvBaseFolder Base(Folder);
    KvWriteFile(Base.SettingsFile(), KvReadAll(Installation.DeliveredSettingsFile()));
    TPinFile Settings(Base.SettingsFile());
    Settings.WriteInteger("LPD", "PORT", Port);
    Settings.UpdateFile();
    KvRun("chown", {"-R", Account.Name() + ":" + Account.Name(), Folder});
}

// korvel-mailer as the service's account on a base folder of its own below
// the installation Prefix, its LPD listener on a free port.
class TServiceRun {
public:
    TServiceRun(const TTestAccount& Account, const KvTempDir& Dir, const std::string& Prefix,
                const std::string& Name)
        : FBase(Dir.Path(Name)), FPort(FreeLpdPort()) {
        const KvBaseFolder Installation(Prefix);
        MakeServiceBase(Account, Installation, FBase, FPort);
        std::vector<std::string> Args = Account.AsAccount();
        Args.insert(Args.end(),
                    {Installation.Programs().Program("korvel-mailer"), "--foreground", "--base", FBase});
        FMailer = std::make_unique<KvChildProcess>("/usr/bin/setpriv", Args, Dir.Path(Name + ".err"), 2);
    }
    const std::string& Base() const { return FBase; }
    int Port() const { return FPort; }
    KvChildProcess& Mailer() { return *FMailer; }

private:
    std::string FBase;
    int FPort;
    std::unique_ptr<KvChildProcess> FMailer;
};

// The guide's base folder for a service of its own account: the delivered
// settings with a free LPD port, the folder the account's and 2770, as
// korvel-mailer --install leaves /srv/korvel.
// The accounts of a test on the guide's layout, named after this run, so
// that another run of the tests beside it makes its own: the service's, and
// those the test asks for beside it.
struct TGuideAccounts {
    enum TWho { Admin = 1, Outsider = 2 };
    explicit TGuideAccounts(int Who) {
        if (!FService.Made())
            return;
        // An administrator is in the service's group; an outsider is not.
        if (Who & Admin)
            FAdmin.emplace("kvadm" + FSuffix, FService.Name());
        if (Who & Outsider)
            FOutsider.emplace("kvout" + FSuffix, "");
    }
    // Accounts can be made here (the tests that need them need root).
    bool Possible() const { return FService.Made(); }
    // Each account the test asked for was made.
    bool Made() const {
        return Possible() && (!FAdmin || FAdmin->Made()) && (!FOutsider || FOutsider->Made());
    }

    const std::string FSuffix = std::to_string(::getpid() % 100000);
    const TTestAccount FService{"kvsvc" + FSuffix, ""};
    std::optional<TTestAccount> FAdmin, FOutsider;
};
constexpr const char* NoAccountsHere = "no test account can be created here (the test needs root)";

struct TGuideLayout {
    TGuideLayout(const TTestAccount& Service, const std::string& Prefix, const std::string& Folder)
        : FService(Service), FInstallation(Prefix), FBase(Folder), FPort(FreeLpdPort()) {
        MakeServiceBase(Service, FInstallation, Folder, FPort);
        ::chmod(Folder.c_str(), 02770);
    }
    // korvel-mailer as the service's account, its standard error in Err.
    std::unique_ptr<KvChildProcess> Run(const std::string& Err) const {
        std::vector<std::string> Args = FService.AsAccount();
        Args.insert(Args.end(), {FInstallation.Programs().Program("korvel-mailer"), "--foreground", "--base",
                                 FBase.Root()});
        return std::make_unique<KvChildProcess>("/usr/bin/setpriv", Args, Err, 2);
    }
    // A shell's commands as Account (root where none is given).
    static KvRunResult Shell(const TTestAccount* Account, const std::string& Commands) {
        if (!Account)
            return KvRun("sh", {"-ec", Commands});
        std::vector<std::string> Args = Account->AsAccount();
        Args.insert(Args.end(), {"sh", "-ec", Commands});
        return KvRun("setpriv", Args);
    }
    std::string Tool() const { return FInstallation.Programs().Program("korvel-tool"); }
    std::string Example(const std::string& Name) const { return FInstallation.Help() + "/examples/" + Name; }
    // The guide's statements.txt as the host sends it: SCS in EBCDIC 037,
    // each line ended by NL.
    std::string StatementsScs() const {
        const std::string Scs =
            KvRun("iconv", {"-f", "UTF-8", "-t", "IBM037", Example("statements.txt")}).Out;
        std::string Statements(1, '\0');
        for (const char C : Scs)
            Statements += C == '\x25' ? '\x15' : C;
        return Statements;
    }

    const TTestAccount& FService;
    const KvBaseFolder FInstallation;
    const KvBaseFolder FBase;
    const int FPort;
};

// The control files of Folder, by name.
std::vector<std::string> ControlFilesIn(const std::string& Folder) {
    std::vector<std::string> Out;
    for (const std::string& Name : KvListFolderFiles(Folder))
        if (Name.ends_with(".Con"))
            Out.push_back(Folder + "/" + Name);
    std::sort(Out.begin(), Out.end());
    return Out;
}

// The service's log once its one job has ended: converted or failed.
bool JobEnded(const std::string& Log) {
    return Log.find("117 Conversion: ") != std::string::npos ||
           Log.find("Missing Translation table for Language: ") != std::string::npos;
}

// The service's log once its start line has ended.
bool StartLineWritten(const std::string& Log) {
    const size_t At = Log.find("; default language ");
    return At != std::string::npos && Log.find('\n', At) != std::string::npos;
}

// Two pages of SCS in the host language EML: INVOICE, NL, FF.
std::string InvoiceScs(const KvTempDir& Dir) {
    return Dir.Write("invoice.scs", KvUnhex("00 C9D5E5D6C9C3C5 15 0C C9D5E5D6C9C3C5 15 0C"));
}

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
        GTEST_SKIP() << NoAccountsHere;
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

// The guide's way of working, by an administrator in the service's group:
// the example markup copied in, its address book written and a value of
// Korvel.ini set, each a file of the administrator's own. The service, run
// as its own account, takes the settings at once, starts again on them and
// converts a job of that markup, looking its parts' codes up in that book.
// A markup of an account outside the group still fails its job, naming it.
TEST_F(Install, AnAdministratorInTheServicesGroupWorksAsTheGuideSays) {
    const TGuideAccounts Accounts(TGuideAccounts::Admin | TGuideAccounts::Outsider);
    if (!Accounts.Possible())
        GTEST_SKIP() << NoAccountsHere;
    ASSERT_TRUE(Accounts.Made());
    const TTestAccount &Service = Accounts.FService, &Admin = *Accounts.FAdmin,
                       &Outsider = *Accounts.FOutsider;
    // The base folder as korvel-mailer --install leaves it: the service's,
    // shared with its group.
    const TGuideLayout Layout(Service, Prefix(), Dir->Path("admin" + Accounts.FSuffix));
    const KvBaseFolder& Served = Layout.FBase;
    const int Port = Layout.FPort;
    auto Mailer = Layout.Run(Dir->Path("admin-first" + Accounts.FSuffix));
    ASSERT_TRUE(KvWaitForListener(Port, Mailer.get())) << Mailer->Output();

    // The administrator's commands, in a shell of the administrator's own.
    const std::string Tool = Layout.Tool();
    const KvRunResult Worked = TGuideLayout::Shell(
        &Admin, "cp " + Layout.Example("CUSTOMERS.mku") + " " + Served.Markup() + "/\n" + Tool +
                    " addrbook " + Served.InMarkup("customers.mka") +
                    " --add C10001 hansen@example.com --add C10002 gruber@example.com\n" + Tool +
                    " ini set " + Served.SettingsFile() + " PDF AUTHOR Accounts\n" +
                    // and saved again by an editor that writes a new file
                    "cp " + Served.SettingsFile() + " " + Served.SettingsFile() + ".new\nmv " +
                    Served.SettingsFile() + ".new " + Served.SettingsFile() + "\n");
    ASSERT_EQ(Worked.Status, 0) << Worked.Out << Worked.Err;
    for (const std::string& File :
         {Served.InMarkup("CUSTOMERS.mku"), Served.InMarkup("customers.mka"), Served.SettingsFile()}) {
        struct stat St {};
        ASSERT_EQ(::stat(File.c_str(), &St), 0) << File;
        EXPECT_EQ(St.st_uid, Admin.Uid()) << File << " is not the administrator's own";
    }
    // The running service read the administrator's settings at ini set.
    EXPECT_EQ(Mailer->Output().find("could not put the settings"), std::string::npos) << Mailer->Output();
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0) << Mailer->Output();

    // A markup of an account outside the group, in the folder all the same.
    KvCopyFile(Layout.Example("BURST.mku"), Served.InMarkup("OUTSIDE.mku"));
    ::chown(Served.InMarkup("OUTSIDE.mku").c_str(), Outsider.Uid(), Outsider.Gid());

    Mailer = Layout.Run(Dir->Path("admin-again" + Accounts.FSuffix));
    ASSERT_TRUE(KvWaitForListener(Port, Mailer.get())) << Mailer->Output();
    KvTempDir In;
    ASSERT_EQ(KvSendWithRlpr(Port, "CUSTOMERS:x", In.Write("statements.scs", Layout.StatementsScs()),
                             {"-U", "alice"})
                  .Status,
              0);
    ASSERT_TRUE(Mailer->WaitForOutput([](const std::string& Log) {
        return KvCountOf(Log, "120 Keep: 0 |") == 2 || Log.find(" Conversion: 9") != std::string::npos;
    })) << Mailer->Output();
    EXPECT_TRUE(fs::exists(Served.Keep() + "/Customers/C10001.pdf")) << Mailer->Output();
    EXPECT_TRUE(fs::exists(Served.Keep() + "/Customers/C10002.pdf")) << Mailer->Output();
    // Each part carries its customer's address from the book, and the
    // administrator's author from the settings.
    std::string Controls;
    for (const auto& Entry : fs::recursive_directory_iterator(Served.Root() + "/Queue"))
        if (Entry.path().extension() == ".Con")
            Controls += KvReadAll(Entry.path().string());
    for (const char* Expected : {"hansen@example.com", "gruber@example.com", "AUTHOR=Accounts"})
        EXPECT_NE(Controls.find(Expected), std::string::npos) << Expected << "\n" << Controls;

    ASSERT_EQ(KvSendWithRlpr(Port, "OUTSIDE:x", In.Write("hello.scs", KvUnhex("00 C885939396 15 0C")),
                             {"-U", "alice"})
                  .Status,
              0);
    ASSERT_TRUE(Mailer->WaitForOutput(" Conversion: 9999 |")) << Mailer->Output();
    EXPECT_NE(Mailer->Output().find("The markup OUTSIDE (" + Served.InMarkup("OUTSIDE.mku") +
                                    ") is not loaded: it belongs to the account " + Outsider.Name() +
                                    ", which is neither root, nor the account the service runs as (" +
                                    Service.Name() + "), nor a member of its group (" + Service.Name() + ")"),
              std::string::npos)
        << Mailer->Output();
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0) << Mailer->Output();
}

// The guide's "add a language" step, run as root into the installation's
// Res/, makes a table the service's own account reads: a job in that
// language, which failed with the guide's command in its hint, converts.
TEST_F(Install, TheGuidesNewLanguageServesTheServiceAccount) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    TTestAccount Account("kvlng" + Suffix, "");
    if (!Account.Made())
        GTEST_SKIP() << NoAccountsHere;
    const KvBaseFolder Installation(Prefix());
    const std::string Table = Installation.Res() + "/" + TTransTable::NumberedFileName(273);
    const std::string File = InvoiceScs(*Dir);

    // Before: the job fails, and its hint names the file the guide makes.
    {
        TServiceRun Run(Account, *Dir, Prefix(), "before" + Suffix);
        ASSERT_TRUE(KvWaitForListener(Run.Port(), &Run.Mailer())) << Run.Mailer().Output();
        ASSERT_EQ(KvSendWithRlpr(Run.Port(), "PRT01 EML=273", File, {"-U", "alice"}).Status, 0);
        ASSERT_TRUE(Run.Mailer().WaitForOutput(JobEnded)) << Run.Mailer().Output();
        EXPECT_NE(Run.Mailer().Output().find("999 | Missing Translation table for Language: 273"),
                  std::string::npos)
            << Run.Mailer().Output();
        // (the base folder's Res is a link to the installation's)
        EXPECT_NE(Run.Mailer().Output().find("korvel-codepage-gen 273 " + Run.Base() + "/Res/" +
                                             TTransTable::NumberedFileName(273) + " adds it"),
                  std::string::npos)
            << Run.Mailer().Output();
        EXPECT_EQ(Run.Mailer().Finish(SIGTERM), 0) << Run.Mailer().Output();
    }

    // The guide's commands, as root under the usual umask.
    const std::string Block = GuideBlock("korvel-codepage-gen 273", Prefix());
    ASSERT_NE(Block.find(Table), std::string::npos) << Block;
    const KvRunResult Made = KvRun("sh", {"-ec", "umask 022\n" + Block});
    ASSERT_EQ(Made.Status, 0) << Made.Out << Made.Err;
    EXPECT_EQ(Mode(Table), 0644u);

    // After: the service's account loads it, skips no table, converts the job.
    TServiceRun Run(Account, *Dir, Prefix(), "after" + Suffix);
    ASSERT_TRUE(KvWaitForListener(Run.Port(), &Run.Mailer())) << Run.Mailer().Output();
    EXPECT_NE(Run.Mailer().Output().find("Host languages loaded from " + Run.Base() + "/Res: "),
              std::string::npos);
    EXPECT_EQ(Run.Mailer().Output().find("Code pages:"), std::string::npos) << Run.Mailer().Output();
    ASSERT_EQ(KvSendWithRlpr(Run.Port(), "PRT01 EML=273", File, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Run.Mailer().WaitForOutput(JobEnded)) << Run.Mailer().Output();
    EXPECT_NE(Run.Mailer().Output().find("117 Conversion: 0 |  | LP"), std::string::npos)
        << Run.Mailer().Output();
    EXPECT_EQ(Run.Mailer().Finish(SIGTERM), 0) << Run.Mailer().Output();
}

// A site's default language, set as the guide sets it on a server without
// a desktop, is kept by an upgrade's install and named by the service's
// start line; the delivered default is replaced as before.
TEST_F(Install, AnUpgradeKeepsTheSitesDefaultLanguage) {
    const KvBaseFolder Installation(Prefix());
    const std::string Default = Installation.Res() + "/" + TTransTable::DefaultFileName();
    const std::string Build = fs::path(KvStageFolder()).parent_path().string();
    // The delivered default: page 37, replaced by an upgrade.
    EXPECT_EQ(TTransTable(Installation.Res()).DefaultLanguage(), 37);
    KvWriteFile(Default, KvReadAll(Installation.Res() + "/" + TTransTable::NumberedFileName(37)) + "# old\n");
    ::chmod(Default.c_str(), 0644);
    // (an earlier delivery's page-37 table is the delivered default too)
    KvWriteFile(Installation.Res() + "/" + TTransTable::NumberedFileName(37), KvReadAll(Default));
    ::chmod((Installation.Res() + "/" + TTransTable::NumberedFileName(37)).c_str(), 0644);
    ASSERT_EQ(KvRun("cmake", {"--install", Build, "--prefix", Prefix()}).Status, 0);
    EXPECT_EQ(KvReadAll(Default), KvReadAll(KvStagedBase().Res() + "/" + TTransTable::DefaultFileName()));

    // The guide's step, without the service's restart.
    std::string Block = GuideBlock("/Res/Ebcdic.txt\n", Prefix());
    Block = Block.substr(0, Block.find("systemctl"));
    ASSERT_EQ(KvRun("sh", {"-ec", "umask 022\n" + Block}).Status, 0) << Block;
    EXPECT_EQ(TTransTable(Installation.Res()).DefaultLanguage(), 1141);

    const KvRunResult Upgrade = KvRun("cmake", {"--install", Build, "--prefix", Prefix()});
    ASSERT_EQ(Upgrade.Status, 0) << Upgrade.Out << Upgrade.Err;
    EXPECT_EQ(KvReadAll(Default), KvReadAll(Installation.Res() + "/" + TTransTable::NumberedFileName(1141)));
    EXPECT_EQ(Mode(Default), 0644u);

    // The start line names it.
    KvTempDir Own;
    WriteSettings(Own, FreeLpdPort());
    const std::string Base = Own.Path("base");
    KvChildProcess Mailer(Installation.Programs().Program("korvel-mailer"), {"--foreground", "--base", Base},
                          Own.Path("err"), 2);
    ASSERT_TRUE(Mailer.WaitForOutput(StartLineWritten)) << Mailer.Output();
    EXPECT_NE(Mailer.Output().find("; default language 1141"), std::string::npos) << Mailer.Output();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Output();
}

// The guide has a site remove a delivered table to make room for the
// language of its own hosts. An upgrade's install keeps that table out and
// says so, also on an installation made before installs kept note of the
// tables they deliver, so the site's language (here 905, whose table sorts
// after every delivered one) keeps its slot. A sixteenth table copied in by
// hand, past korvel-codepage-gen's refusal, is named by the install as the
// one that does not load.
TEST_F(Install, AnUpgradeKeepsOutATableTheSiteRemoved) {
    struct TCase {
        const char* Name;
        bool RemovesGreek;    // the guide's step: rm Ebcdic0875.txt first
        bool OlderInstall;    // made before installs noted their tables
        const char* Expected; // in the upgrade's output
    };
    const TCase Cases[] = {
        {"the guide's steps", true, false, "Ebcdic0875.txt, a delivered table the site removed"},
        {"the guide's steps on an older installation", true, true,
         "Ebcdic0875.txt, a delivered table the site removed"},
        {"a sixteenth table copied by hand", false, false, "Ebcdic0905.txt: no slot"},
    };
    const std::string Build = fs::path(KvStageFolder()).parent_path().string();
    // The site's own table, made by the installation's program.
    KvTempDir Made;
    const std::string Site = Made.Path(TTransTable::NumberedFileName(905));
    const KvRunResult Generated =
        KvRun(KvBaseFolder(Prefix()).Programs().Program("korvel-codepage-gen"), {"905", Site});
    ASSERT_EQ(Generated.Status, 0) << Generated.Err;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Own;
        const std::string Installation = Own.Path("korvel");
        ASSERT_EQ(KvRun("cmake", {"--install", Build, "--prefix", Installation}).Status, 0);
        const std::string Res = KvBaseFolder(Installation).Res();
        const std::string Greek = Res + "/" + TTransTable::NumberedFileName(875);
        if (C.OlderInstall)
            fs::remove(Res + "/CodePages.delivered");
        if (C.RemovesGreek)
            fs::remove(Greek);
        fs::copy_file(Site, Res + "/" + TTransTable::NumberedFileName(905));

        const KvRunResult Upgrade = KvRun("cmake", {"--install", Build, "--prefix", Installation});
        ASSERT_EQ(Upgrade.Status, 0) << Upgrade.Out << Upgrade.Err;
        const std::string Said = Upgrade.Out + Upgrade.Err;
        EXPECT_NE(Said.find(C.Expected), std::string::npos) << Said;
        const std::string Languages = "," + TTransTable(Res).Languages() + ",";
        if (C.RemovesGreek) {
            EXPECT_FALSE(fs::exists(Greek));
            EXPECT_NE(Languages.find(",905,"), std::string::npos) << Languages;
        } else {
            EXPECT_EQ(Languages.find(",905,"), std::string::npos) << Languages;
        }
        // A later upgrade keeps it out as well.
        const KvRunResult Again = KvRun("cmake", {"--install", Build, "--prefix", Installation});
        ASSERT_EQ(Again.Status, 0) << Again.Out << Again.Err;
        EXPECT_EQ(fs::exists(Greek), !C.RemovesGreek);
    }
}

// On the guide's layout (the base folder the service's account's, 2770),
// root and an administrator in the service's group each run the commands
// the guide gives them, and each does its work: a certificate imported and
// listed, a PDF signed with it, a part held for its address code resumed to
// the address the book holds for it now, and a job that has ended kept
// again into the folder its markup names.
TEST_F(Install, RootAndAGroupAdministratorRunTheGuidesCommandsOnTheServicesBase) {
    const TGuideAccounts Accounts(TGuideAccounts::Admin);
    if (!Accounts.Possible())
        GTEST_SKIP() << NoAccountsHere;
    ASSERT_TRUE(Accounts.Made());
    const TTestAccount &Service = Accounts.FService, &Admin = *Accounts.FAdmin;
    const TGuideLayout Layout(Service, Prefix(), Dir->Path("tools" + Accounts.FSuffix));
    const KvBaseFolder& Served = Layout.FBase;
    auto Mailer = Layout.Run(Dir->Path("tools-mailer" + Accounts.FSuffix));
    ASSERT_TRUE(KvWaitForListener(Layout.FPort, Mailer.get())) << Mailer->Output();

    // The administrator's markups: the guide's archive, and its customer
    // statements looked up in a book that lacks both customers, with no
    // destination of their own, so both parts are held for their codes.
    KvTempDir In;
    ::chmod(In.Root().c_str(), 0755);
    std::string Held = KvReadAll(Layout.Example("CUSTOMERS.mku"));
    Held.replace(Held.find("DEFAULTADDRESS="),
                 Held.find("\n", Held.find("DEFAULTADDRESS=")) - Held.find("DEFAULTADDRESS=") + 1, "");
    Held.replace(Held.find("ADDRBOOK=customers"), 18, "ADDRBOOK=held");
    const std::string HeldFile = In.Write("HELD.mku", Held);
    const KvRunResult Made = TGuideLayout::Shell(
        &Admin, "cp " + Layout.Example("ARCHIVE.mku") + " " + HeldFile + " " + Served.Markup() + "/\n" +
                    Layout.Tool() + " addrbook " + Served.InMarkup("held.mka") +
                    " --width 6 --add C99999 nobody@example.com\n");
    ASSERT_EQ(Made.Status, 0) << Made.Out << Made.Err;
    const std::string Statements = Layout.StatementsScs();
    const std::string Hello = In.Write("hello.scs", KvUnhex("00 C885939396 15 0C"));
    for (int I = 0; I < 2; ++I)
        ASSERT_EQ(KvSendWithRlpr(Layout.FPort, "ARCHIVE:x", Hello, {"-U", "alice"}).Status, 0);
    ASSERT_EQ(KvSendWithRlpr(Layout.FPort, "HELD:x", In.Write("statements.scs", Statements), {"-U", "alice"})
                  .Status,
              0);
    ASSERT_TRUE(Mailer->WaitForOutput([](const std::string& Log) {
        return KvCountOf(Log, "120 Keep: 0 |") == 2 && KvCountOf(Log, ": the job is held. |") == 2;
    })) << Mailer->Output();
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0) << Mailer->Output();
    const std::vector<std::string> HeldParts = ControlFilesIn(Served.QueueHold());
    std::vector<std::string> Ended;
    for (const std::string& Con : ControlFilesIn(Served.QueueFinal()))
        if (KvReadAll(Con).find("MARKUP=ARCHIVE") != std::string::npos)
            Ended.push_back(Con);
    ASSERT_EQ(HeldParts.size(), 2u);
    ASSERT_EQ(Ended.size(), 2u);
    // The customers are in the book now.
    ASSERT_EQ(
        TGuideLayout::Shell(&Admin, Layout.Tool() + " addrbook " + Served.InMarkup("held.mka") +
                                        " --add C10001 hansen@example.com --add C10002 gruber@example.com")
            .Status,
        0);

    // A certificate of each, and a kept PDF to sign in a folder of each.
    const std::string Kept =
        Served.Keep() + "/Archive/" + KvListFolderFiles(Served.Keep() + "/Archive").at(0);
    KvTempDir Own;
    ::chmod(Own.Root().c_str(), 0755);
    struct TWho {
        const char* Name;
        const TTestAccount* Account; // none: root
        std::string Store;
        std::string Signer;
    };
    const TWho Everyone[] = {{"the administrator", &Admin, "1", "Admin Signer"},
                             {"root", nullptr, "2", "Root Signer"}};
    for (size_t I = 0; I < std::size(Everyone); ++I) {
        const TWho& Who = Everyone[I];
        SCOPED_TRACE(Who.Name);
        const std::string Mine = Own.Path(std::string("mine") + Who.Store);
        fs::create_directories(Mine);
        if (Who.Account)
            ::chown(Mine.c_str(), Who.Account->Uid(), Who.Account->Gid());
        const std::string P12 = Mine + "/signer.p12";
        const KvRunResult Certificate = TGuideLayout::Shell(
            Who.Account, "cd " + Mine +
                             "\nopenssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=" + Who.Signer +
                             "' -keyout key.pem -out cert.pem 2>/dev/null\n"
                             "openssl pkcs12 -export -in cert.pem -inkey key.pem -passout pass:pw -out " +
                             P12 + "\necho pw > pw.txt\ncp " + Kept + " signed.pdf\n");
        ASSERT_EQ(Certificate.Status, 0) << Certificate.Err;

        const KvRunResult Imported = TGuideLayout::Shell(
            Who.Account, Layout.Tool() + " cert " + Served.Root() + " import " + Who.Store + " " + P12 +
                             " --password-file " + Mine + "/pw.txt");
        EXPECT_EQ(Imported.Status, 0) << Imported.Err;
        const KvRunResult Listed =
            TGuideLayout::Shell(Who.Account, Layout.Tool() + " cert " + Served.Root() + " list");
        EXPECT_EQ(Listed.Status, 0) << Listed.Err;
        EXPECT_NE(Listed.Out.find(Who.Store + " " + Who.Signer + "\n"), std::string::npos) << Listed.Out;
        const KvRunResult Signed =
            TGuideLayout::Shell(Who.Account, Layout.Tool() + " sign " + Served.Root() + " " + Mine +
                                                 "/signed.pdf STORENUM=" + Who.Store + " REASON=Approved");
        EXPECT_EQ(Signed.Status, 0) << Signed.Err;
        const KvRunResult Checked = KvRun("pdfsig", {Mine + "/signed.pdf"});
        EXPECT_NE(Checked.Out.find("Signer Certificate Common Name: " + Who.Signer), std::string::npos)
            << Checked.Out << Checked.Err;

        const KvRunResult Resumed =
            TGuideLayout::Shell(Who.Account, Layout.Tool() + " job action --base " + Served.Root() + " " +
                                                 HeldParts[I] + " resume");
        EXPECT_EQ(Resumed.Status, 0) << Resumed.Err;
        EXPECT_NE(Resumed.Out.find(I == 0 ? "To: hansen@example.com." : "To: gruber@example.com."),
                  std::string::npos)
            << Resumed.Out;
        EXPECT_TRUE(fs::exists(Served.QueueMail() + "/" + fs::path(HeldParts[I]).filename().string()));

        const KvRunResult Finished =
            TGuideLayout::Shell(Who.Account, Layout.Tool() + " finish " + Ended[I] + " --rerun");
        EXPECT_EQ(Finished.Status, 0) << Finished.Err;
        EXPECT_EQ(KvOutputField(Finished.Out, "Folder"), Served.QueueWork()) << Finished.Out;
        EXPECT_EQ(KvOutputField(Finished.Out, "DefaultAddress"), "*KEEP*Archive") << Finished.Out;
    }
    // The stores are the group's to read: the service signs with them.
    for (const auto& Entry : fs::directory_iterator(Served.Certificates())) {
        struct stat St {};
        ASSERT_EQ(::stat(Entry.path().c_str(), &St), 0);
        EXPECT_EQ(St.st_gid, Service.Gid()) << Entry.path();
        EXPECT_NE(St.st_mode & S_IRGRP, 0u) << Entry.path();
    }
}

// A markup and an address book an administrator copied in under umask 077
// (0600, in the service's group) are there but closed to the service's
// account: each job that needs one fails at once, naming the file and the
// command that opens it, never waiting in Queue/Lpd for the markup, nor
// taking the book for one that lacks the job's code (warning 1102). Once
// each command is run, the jobs are kept.
TEST_F(Install, AFileTheServiceCannotReadFailsItsJobAtOnceWithTheMend) {
    const TGuideAccounts Accounts(TGuideAccounts::Admin);
    if (!Accounts.Possible())
        GTEST_SKIP() << NoAccountsHere;
    ASSERT_TRUE(Accounts.Made());
    const TTestAccount &Service = Accounts.FService, &Admin = *Accounts.FAdmin;
    const TGuideLayout Layout(Service, Prefix(), Dir->Path("closed" + Accounts.FSuffix));
    const KvBaseFolder& Served = Layout.FBase;
    auto Mailer = Layout.Run(Dir->Path("closed-mailer" + Accounts.FSuffix));
    ASSERT_TRUE(KvWaitForListener(Layout.FPort, Mailer.get())) << Mailer->Output();

    KvTempDir In;
    ::chmod(In.Root().c_str(), 0755);
    const std::string Markup = Served.InMarkup("CUSTOMERS.mku");
    const std::string Book = Served.InMarkup("customers.mka");
    const KvRunResult Copied =
        TGuideLayout::Shell(&Admin, "umask 077\ncp " + Layout.Example("CUSTOMERS.mku") + " " + Markup + "\n" +
                                        Layout.Tool() + " addrbook " + Book +
                                        " --width 6 --add C10001 hansen@example.com --add C10002 "
                                        "gruber@example.com\nchmod 0600 " +
                                        Book + "\n");
    ASSERT_EQ(Copied.Status, 0) << Copied.Out << Copied.Err;
    const std::string Statements = Layout.StatementsScs();
    const std::string File = In.Write("statements.scs", Statements);
    const auto Closed = [&](const std::string& What, const std::string& Path) {
        return What + " (" + Path + ") cannot be read by the service (the account " + Service.Name() +
               "): it may not be read by its group " + Service.Name() +
               " (mode 0600). It is read once that is mended: chmod g+r " + Path;
    };

    ASSERT_EQ(KvSendWithRlpr(Layout.FPort, "CUSTOMERS:x", File, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Mailer->WaitForOutput(" Conversion: 9999 |")) << Mailer->Output();
    EXPECT_NE(Mailer->Output().find(Closed("The markup CUSTOMERS", Markup)), std::string::npos)
        << Mailer->Output();
    ASSERT_TRUE(KvWaitUntil([&] { return ControlFilesIn(Served.QueueLpd()).empty(); }));
    const std::vector<std::string> Failed = ControlFilesIn(Served.QueueFinal());
    ASSERT_EQ(Failed.size(), 1u);
    const TPinFile Control(Failed[0]);
    EXPECT_EQ(Control.ReadInteger("ERROR", "CODE", 0), 9999);
    EXPECT_EQ(Control.ReadString("ERROR", "TXT01", ""), Closed("The markup CUSTOMERS", Markup));

    // The markup opened as the text says: now each part fails for the book.
    ASSERT_EQ(TGuideLayout::Shell(&Admin, "chmod g+r " + Markup).Status, 0);
    ASSERT_EQ(KvSendWithRlpr(Layout.FPort, "CUSTOMERS:x", File, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Mailer->WaitForOutput([&](const std::string& Log) {
        return KvCountOf(Log, Closed("The address book customers", Book)) == 2;
    })) << Mailer->Output();
    EXPECT_EQ(Mailer->Output().find(" Conversion: 1102 |"), std::string::npos) << Mailer->Output();

    // And the book opened: both parts are kept.
    ASSERT_EQ(TGuideLayout::Shell(&Admin, "chmod g+r " + Book).Status, 0);
    ASSERT_EQ(KvSendWithRlpr(Layout.FPort, "CUSTOMERS:x", File, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Mailer->WaitForOutput([](const std::string& Log) {
        return KvCountOf(Log, "120 Keep: 0 |") == 2;
    })) << Mailer->Output();
    EXPECT_TRUE(fs::exists(Served.Keep() + "/Customers/C10001.pdf"));
    EXPECT_TRUE(fs::exists(Served.Keep() + "/Customers/C10002.pdf"));
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0) << Mailer->Output();
}

// A desk user not yet in the service's group starts the monitor, the
// configuration program or korvel on the guide's base folder: each says
// which folder is closed to the account and what opens it, on standard
// error (and in a box, which a stop signal closes), and ends with status
// 77, never with an error it does not catch.
TEST_F(Install, DesktopProgramsTellAnAccountOutsideTheGroupWhyTheyDoNotStart) {
    const TGuideAccounts Accounts(TGuideAccounts::Outsider);
    if (!Accounts.Possible())
        GTEST_SKIP() << NoAccountsHere;
    ASSERT_TRUE(Accounts.Made());
    const TTestAccount &Service = Accounts.FService, &Outsider = *Accounts.FOutsider;
    const TGuideLayout Layout(Service, Prefix(), Dir->Path("desk" + Accounts.FSuffix));
    const std::string Config = Dir->Path("desk-config" + Accounts.FSuffix);
    fs::create_directories(Config);
    ::chown(Config.c_str(), Outsider.Uid(), Outsider.Gid());
    for (const char* Program : {"korvel-cntrl", "korvel-opt", "korvel"}) {
        SCOPED_TRACE(Program);
        std::vector<std::string> Args = Outsider.AsAccount();
        Args.insert(Args.end(),
                    {"env", "XDG_CONFIG_HOME=" + Config, "QT_QPA_PLATFORM=offscreen",
                     Layout.FInstallation.Programs().Program(Program), "--base", Layout.FBase.Root()});
        KvChildProcess Desk("/usr/bin/setpriv", Args,
                            Dir->Path(std::string(Program) + "-err" + Accounts.FSuffix), 2);
        const std::string Said = fmt::format(
            "{0}: The account {1} may not use the base folder {2}: {2} may be searched and read by "
            "its owner and the group {3} alone (mode 2770), and the account {1} is not in that "
            "group. {0} starts once that is mended: usermod -aG {3} {1} (in force at the "
            "account's next login)\n",
            Program, Outsider.Name(), Layout.FBase.Root(), Service.Name());
        EXPECT_TRUE(Desk.WaitForOutput(Said)) << Desk.Output();
        EXPECT_EQ(Desk.Finish(SIGTERM), 77) << Desk.Output(); // EX_NOPERM
    }
}

// The guide's by-hand base folder, made by the account the service runs as,
// serves an administrator in that account's group as the guide says: her
// value of Korvel.ini is set, the service starts on it and takes her markup
// and book, and the monitor answers her.
TEST_F(Install, TheGuidesBaseMadeByHandServesAnAdministratorInTheGroup) {
    const TGuideAccounts Accounts(TGuideAccounts::Admin);
    if (!Accounts.Possible())
        GTEST_SKIP() << NoAccountsHere;
    ASSERT_TRUE(Accounts.Made());
    const TTestAccount &Service = Accounts.FService, &Admin = *Accounts.FAdmin;
    // The service's account makes the base folder in a folder of its own.
    const std::string Home = Dir->Path("hand" + Accounts.FSuffix);
    fs::create_directories(Home);
    ::chown(Home.c_str(), Service.Uid(), Service.Gid());
    const KvBaseFolder Served(Home + "/base");
    const int Port = FreeLpdPort();
    std::string Block = GuideBlock("$K/korvel-mailer --foreground --base $B", Prefix());
    for (size_t At = 0; (At = Block.find("build/stage", At)) != std::string::npos;)
        Block.replace(At, 11, Prefix());
    const std::string Vars =
        "umask 022\nB=" + Served.Root() + "\nK=" + Prefix() + "/bin\nP=" + std::to_string(Port) + "\n";
    std::vector<std::string> Lines;
    for (size_t From = 0, End; (End = Block.find('\n', From)) != std::string::npos; From = End + 1)
        Lines.push_back(Block.substr(From, End - From));
    ASSERT_EQ(Lines.size(), 3u) << Block;

    const KvRunResult Made = TGuideLayout::Shell(&Service, Vars + Lines[0]);
    ASSERT_EQ(Made.Status, 0) << Made.Err;
    // The value the guide sets next, set by the administrator.
    const KvRunResult Set = TGuideLayout::Shell(&Admin, Vars + Lines[1]);
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    EXPECT_EQ(TIniDesc(Served.SettingsFile()).LpdPort, Port);

    std::vector<std::string> Args = Service.AsAccount();
    Args.insert(Args.end(), {"sh", "-ec", Vars + "exec " + Lines[2]});
    KvChildProcess Mailer("/usr/bin/setpriv", Args, Dir->Path("hand-mailer" + Accounts.FSuffix), 2);
    ASSERT_TRUE(KvWaitForListener(Port, &Mailer)) << Mailer.Output();
    const std::string Tool = KvBaseFolder(Prefix()).Programs().Program("korvel-tool");
    const KvRunResult Worked = TGuideLayout::Shell(
        &Admin, "umask 022\ncp " + KvBaseFolder(Prefix()).Help() + "/examples/CUSTOMERS.mku " +
                    Served.Markup() + "/\n" + Tool + " addrbook " + Served.InMarkup("customers.mka") +
                    " --width 6 --add C10001 hansen@example.com --add C10002 gruber@example.com\n" + Tool +
                    " ini set " + Served.SettingsFile() + " PDF AUTHOR Accounts\n" + Tool + " monitor " +
                    Served.Root() + " A\n");
    EXPECT_EQ(Worked.Status, 0) << Worked.Out << Worked.Err;
    EXPECT_EQ(Mailer.Output().find("could not put the settings"), std::string::npos) << Mailer.Output();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Output();
}

// An administrator taken out of the group leaves files the service refuses:
// the next start stops at her Korvel.ini (status 2). The guide's command,
// run as it says, hands them to the service's account, and the service
// starts and converts a job of her markup.
TEST_F(Install, TheGuidesHandBackOfALeavingAdministratorsFilesLetsTheServiceStart) {
    const TGuideAccounts Accounts(TGuideAccounts::Admin);
    if (!Accounts.Possible())
        GTEST_SKIP() << NoAccountsHere;
    ASSERT_TRUE(Accounts.Made());
    const TTestAccount &Service = Accounts.FService, &Admin = *Accounts.FAdmin;
    const TGuideLayout Layout(Service, Prefix(), Dir->Path("leave" + Accounts.FSuffix));
    const KvBaseFolder& Served = Layout.FBase;
    // Its first start makes the base folder's folders.
    auto First = Layout.Run(Dir->Path("leave-first" + Accounts.FSuffix));
    ASSERT_TRUE(KvWaitForListener(Layout.FPort, First.get())) << First->Output();
    EXPECT_EQ(First->Finish(SIGTERM), 0) << First->Output();
    const KvRunResult Worked = TGuideLayout::Shell(
        &Admin, "umask 022\ncp " + Layout.Example("ARCHIVE.mku") + " " + Served.Markup() + "/\n" +
                    Layout.Tool() + " ini set " + Served.SettingsFile() + " PDF AUTHOR Accounts\n");
    ASSERT_EQ(Worked.Status, 0) << Worked.Out << Worked.Err;
    ASSERT_EQ(KvRun("gpasswd", {"--delete", Admin.Name(), Service.Name()}).Status, 0);

    auto Refused = Layout.Run(Dir->Path("leave-refused" + Accounts.FSuffix));
    EXPECT_EQ(Refused->Finish(0), 2) << Refused->Output();
    EXPECT_NE(Refused->Output().find("belongs to the account " + Admin.Name()), std::string::npos)
        << Refused->Output();

    // The guide's command, for this base folder and these accounts.
    std::string Block = GuideBlock("-exec chown -h korvel", Prefix());
    const auto Replace = [&Block](std::string_view From, const std::string& To) {
        for (size_t At = 0; (At = Block.find(From, At)) != std::string::npos; At += To.size())
            Block.replace(At, From.size(), To);
    };
    Replace("sudo ", "");
    Replace("/srv/korvel", Served.Root());
    Replace(" alice ", " " + Admin.Name() + " ");
    Replace(" korvel ", " " + Service.Name() + " ");
    const KvRunResult HandedBack = KvRun("sh", {"-ec", Block});
    ASSERT_EQ(HandedBack.Status, 0) << Block << HandedBack.Err;
    for (const std::string& File : {Served.SettingsFile(), Served.InMarkup("ARCHIVE.mku")}) {
        struct stat St {};
        ASSERT_EQ(::stat(File.c_str(), &St), 0) << File;
        EXPECT_EQ(St.st_uid, Service.Uid()) << File;
        EXPECT_EQ(St.st_gid, Service.Gid()) << File;
    }

    auto Mailer = Layout.Run(Dir->Path("leave-mailer" + Accounts.FSuffix));
    ASSERT_TRUE(KvWaitForListener(Layout.FPort, Mailer.get())) << Mailer->Output();
    KvTempDir In;
    ::chmod(In.Root().c_str(), 0755);
    ASSERT_EQ(KvSendWithRlpr(Layout.FPort, "ARCHIVE:x", In.Write("hello.scs", KvUnhex("00 C885939396 15 0C")),
                             {"-U", "alice"})
                  .Status,
              0);
    ASSERT_TRUE(Mailer->WaitForOutput("120 Keep: 0 |")) << Mailer->Output();
    EXPECT_EQ(Mailer->Finish(SIGTERM), 0) << Mailer->Output();
}

// The installation's key as the service's install gives it: made once with
// a fresh random key that only its owner and the service's group read, kept
// on every later install, and not made for a base folder whose settings may
// hold passwords scrambled without a key.
#include "service/ServiceSetup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "settings/CryptBase.h"
#include "settings/Installation.h"
#include "tests/support/TestSupport.h"

namespace {

// The installation at Dir/opt with its Res/, and the group of this account
// as the service's group.
struct TKeySetup {
    KvTempDir Dir;
    KvBaseFolder Installed{Dir.Path("opt")};
    std::string Group = std::string(KvTrim(KvRun("id", {"-gn"}).Out));
    std::vector<std::string> Said;

    TKeySetup() { Dir.Write("opt/Res/Gui.txt", ""); }
    std::string Key() const { return Installed.Resources().CryptKeyFile(); }
    void Give(const std::string& Base) {
        TServiceSetup Setup{Installed.Programs().Program("korvel-mailer"), Base, Group, Dir.Path("units")};
        GiveInstallationKey(Installed, Setup, [this](const std::string& Done) { Said.push_back(Done); });
    }
    gid_t KeyGroup() const {
        struct stat St {};
        return ::stat(Key().c_str(), &St) == 0 ? St.st_gid : gid_t(-1);
    }
    unsigned KeyMode() const {
        struct stat St {};
        return ::stat(Key().c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
    }
};

} // namespace

TEST(InstallationKey, MadeOnceForANewBaseFolderAndKeptAfterwards) {
    TKeySetup S;
    ASSERT_FALSE(S.Group.empty());
    S.Give(S.Dir.Path("srv"));
    ASSERT_EQ(S.Said.size(), 1u);
    EXPECT_EQ(S.Said[0], "made the installation key " + S.Key() + " (mode 0640, group " + S.Group + ")");
    EXPECT_EQ(S.KeyMode(), 0640u);
    EXPECT_EQ(S.KeyGroup(), ::getgid());
    const std::string Made = KvReadAll(S.Key());
    EXPECT_TRUE(std::regex_match(Made, std::regex("[A-Za-z0-9+/]{76}\n"))) << Made;

    // A second install keeps it, whatever the base folder holds by then.
    S.Dir.Write("srv/Korvel.ini", "[POP3]\r\n");
    S.Give(S.Dir.Path("srv"));
    ASSERT_EQ(S.Said.size(), 2u);
    EXPECT_EQ(S.Said[1], "kept the installation key " + S.Key());
    EXPECT_EQ(KvReadAll(S.Key()), Made);
    EXPECT_EQ(S.KeyMode(), 0640u);

    // Another installation gets a key of its own.
    TKeySetup Other;
    Other.Give(Other.Dir.Path("srv"));
    EXPECT_NE(KvReadAll(Other.Key()), Made);
}

TEST(InstallationKey, NotMadeWhereTheBaseFolderHasSettingsAlready) {
    TKeySetup S;
    S.Dir.Write("srv/Korvel.ini", "[POP3]\r\n");
    S.Give(S.Dir.Path("srv"));
    EXPECT_FALSE(KvFileExists(S.Key()));
    ASSERT_EQ(S.Said.size(), 1u);
    EXPECT_EQ(S.Said[0], "made no installation key: " + S.Dir.Path("srv/Korvel.ini") +
                             " may hold passwords scrambled without one; make " + S.Key() +
                             " as the guide says and enter them again");
}

// What the key changes: a password scrambled with it reads back with it
// alone, and not with the built-in key every installation without one has.
TEST(InstallationKey, ValuesScrambledWithTheKeyAreTheInstallationsOwn) {
    TKeySetup S;
    ASSERT_TRUE(MakeInstallationKey(S.Installed.Resources(), S.Group));
    EXPECT_FALSE(MakeInstallationKey(S.Installed.Resources(), S.Group)) << "a key there is kept";
    UseInstallationKey(S.Installed);
    TCryptBase Scrambler;
    Scrambler.FSetPlain("pop secret");
    const std::string Scrambled = Scrambler.Crypt();
    EXPECT_EQ(TCryptBase::Unscramble(Scrambled, "the test value"), "pop secret");
    const KvBaseFolder Plain(S.Dir.Path("plain"));
    UseInstallationKey(Plain);
    EXPECT_THROW(TCryptBase::Unscramble(Scrambled, "the test value"), KvError);
}

#include "settings/CryptBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/KvError.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Unscramble(std::string_view Crypt) {
    TCryptBase C;
    C.FSetCrypt(Crypt);
    return C.Plain();
}

std::string Scramble(std::string_view Plain) {
    TCryptBase C;
    C.FSetPlain(Plain);
    return C.Crypt();
}

} // namespace

TEST(CryptBase, EmptyStandsForEmpty) {
    EXPECT_EQ(Scramble(""), "");
    EXPECT_EQ(Unscramble(""), "");
}

TEST(CryptBase, FormAndRoundTrip) {
    const std::string One = Scramble("x");
    EXPECT_EQ(One.size(), 12u);
    EXPECT_EQ(One.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string Every;
    for (int C = 1; C < 256; ++C)
        Every += static_cast<char>(C);
    const std::string Crypt = Scramble(Every);
    EXPECT_EQ(Crypt.size(), 2 * Every.size() + 10);
    EXPECT_EQ(Unscramble(Crypt), Every);
}

TEST(CryptBase, DamageReadsAsEmpty) {
    const std::string Good = Scramble("password");
    ASSERT_EQ(Unscramble(Good), "password");
    for (size_t Pos : {size_t(4), Good.size() - 3}) {
        std::string Bad = Good;
        Bad[Pos] = Bad[Pos] == '0' ? '1' : '0';
        EXPECT_EQ(Unscramble(Bad), "") << Pos;
    }
    std::string Lower = Good;
    for (size_t I = Lower.size() - 8; I < Lower.size(); ++I)
        Lower[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(Lower[I])));
    if (Lower != Good) {
        EXPECT_EQ(Unscramble(Lower), "");
    }
    std::string LowerBody = Good;
    for (size_t I = 0; I < LowerBody.size() - 8; ++I)
        LowerBody[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(LowerBody[I])));
    EXPECT_EQ(Unscramble(LowerBody), "password");
    EXPECT_EQ(Unscramble("0123456789"), "");
    // Not hex: a failed check, not an exception.
    EXPECT_EQ(Unscramble("ZZ" + Good.substr(2)), "");
    EXPECT_EQ(Unscramble(Good.substr(0, 4) + "QQ" + Good.substr(6)), "");
}

TEST(CryptBase, InstallationKeyIsLoadedFromTheResourcesFolder) {
    KvTempDir Res;
    const std::string BuiltIn = TCryptBase().Key();
    const std::string Other = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvutsrqponmlkjihgfedcba";
    const std::string WithBuiltIn = Scramble("secret");

    Res.Write("Crypt.key", Other + "\r\n");
    TCryptBase::LoadInstallationKey(Res.Root());
    EXPECT_EQ(TCryptBase().Key(), Other);
    EXPECT_EQ(TCryptBase::Unscramble(Scramble("secret"), "test"), "secret");
    // A value scrambled with another key is an error, never an empty password.
    try {
        TCryptBase::Unscramble(WithBuiltIn, "[POP3] PASS");
        ADD_FAILURE() << "no error";
    } catch (const KvError& E) {
        EXPECT_NE(E.Text().find("[POP3] PASS"), std::string::npos) << E.Text();
    }
    EXPECT_EQ(TCryptBase::Unscramble("", "test"), "");

    // Without the file the built-in alphabet is in force again.
    std::filesystem::remove(Res.Path("Crypt.key"));
    TCryptBase::LoadInstallationKey(Res.Root());
    EXPECT_EQ(TCryptBase().Key(), BuiltIn);
    EXPECT_EQ(TCryptBase::Unscramble(WithBuiltIn, "test"), "secret");
}

// A key that is there but cannot be read (here a folder in its place, which
// no account can read as a file) scrambles nothing with the built-in
// alphabet: what needs the key says why, what does not goes on.
TEST(CryptBase, AKeyThatCannotBeReadScramblesNothing) {
    KvTempDir Res;
    const std::string WithBuiltIn = Scramble("secret");
    std::filesystem::create_directories(Res.Path("Crypt.key"));
    TCryptBase::LoadInstallationKey(Res.Root());

    const auto ExpectRefused = [&](const std::function<void()>& Use) {
        try {
            Use();
            ADD_FAILURE() << "the built-in alphabet stood in for the installation's key";
        } catch (const KvError& E) {
            EXPECT_NE(E.Text().find("The installation key cannot be read"), std::string::npos) << E.Text();
            EXPECT_NE(E.Text().find(Res.Path("Crypt.key")), std::string::npos) << E.Text();
        }
    };
    ExpectRefused([] { Scramble("secret"); });
    ExpectRefused([&] { TCryptBase::Unscramble(WithBuiltIn, "[SMTP] PASS"); });
    // Empty values and texts that are no scrambled value need no key.
    EXPECT_EQ(Scramble(""), "");
    EXPECT_EQ(Unscramble(""), "");
    EXPECT_EQ(Unscramble("ZZ" + WithBuiltIn.substr(2)), "");

    // Once the key reads, scrambling goes on with it.
    std::filesystem::remove(Res.Path("Crypt.key"));
    const std::string Other = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvutsrqponmlkjihgfedcba";
    Res.Write("Crypt.key", Other);
    TCryptBase::LoadInstallationKey(Res.Root());
    EXPECT_EQ(TCryptBase().Key(), Other);
    EXPECT_EQ(Unscramble(Scramble("secret")), "secret");
    std::filesystem::remove(Res.Path("Crypt.key"));
    TCryptBase::LoadInstallationKey(Res.Root());
}

/*
 * Every reader of an installation's settings goes through these functions. The base folder's key
 * is loaded into the scrambler first, and only then is the settings file read into a shared,
 * read-only TIniDesc. The served variant also hands the description the service accounts of the
 * base root. MakeInstallationKey writes a new random key file only when none exists, then narrows
 * its mode and owner.
 */
#include "settings/Installation.h"

#include <filesystem>
#include <random>

#include "platform/KvAccounts.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvTrustedFiles.h"
#include "settings/CryptBase.h"
#include "settings/IniDesc.h"

void UseInstallationKey(const KvBaseFolder& Base) { TCryptBase::LoadInstallationKey(Base.Res()); }

std::shared_ptr<const TIniDesc> ReadInstalledSettings(const KvBaseFolder& Base) {
    return ReadInstalledSettings(Base, Base.SettingsFile());
}

std::shared_ptr<const TIniDesc> ReadInstalledSettings(const KvBaseFolder& Base, std::string_view IniPath) {
    UseInstallationKey(Base);
    return std::make_shared<const TIniDesc>(std::string(IniPath));
}

std::shared_ptr<const TIniDesc> ReadServedSettings(const KvBaseFolder& Base, std::string_view IniPath) {
    UseInstallationKey(Base);
    // This differs from ReadInstalledSettings only in the accounts of Base.Root() given to the
    // description, which the trust rule uses.
    return std::make_shared<const TIniDesc>(std::string(IniPath), KvTrustedAccounts::OfService(Base.Root()));
}

namespace {

// 57 random bytes as 76 characters of base64: the length of the built-in
// alphabet, of characters that no line end or blank trims away.
std::string NewKeyText() {
    constexpr std::string_view Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr int Bytes = 57;
    std::random_device Random("/dev/urandom");
    std::uniform_int_distribution<int> Byte(0, 255);
    std::string Text;
    // Each pass turns 3 random bytes into 4 characters: 57 bytes give 19 groups and 76 characters.
    // No padding is needed, since 57 is a multiple of 3.
    for (int I = 0; I < Bytes; I += 3) {
        const unsigned Group =
            unsigned(Byte(Random)) << 16 | unsigned(Byte(Random)) << 8 | unsigned(Byte(Random));
        // The shifts 18, 12, 6 and 0 take the four 6-bit indexes of the 24-bit group, most
        // significant first.
        for (int Shift = 18; Shift >= 0; Shift -= 6)
            Text += Digits[(Group >> Shift) & 63];
    }
    return Text + "\n";
}

} // namespace

bool MakeInstallationKey(const KvResFolder& Res, const std::string& Group) {
    const std::string Path = Res.CryptKeyFile();
    if (KvFileExists(Path) || !KvCreateFileOnce(Path, NewKeyText()))
        return false;
    namespace fs = std::filesystem;
    std::error_code Failed;
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, Failed);
    if (Failed)
        throw KvError::FromErrno("Cannot change the mode of", Path, Failed.value());
    // The owner becomes the current user and Group, so the group_read bit set above lets members
    // of Group read the key.
    KvChangeOwner(Path, KvCurrentUserName(), Group);
    return true;
}

#include "signing/CertStore.h"

#include <cerrno>

#include <fmt/format.h>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "signing/KorvelSign.h"
#include "signing/Signing_p.h"

namespace {

constexpr const char* StoreKeyName = "/Store.key";
constexpr size_t StoreKeyBytes = 32;

bool IsStoreKey(std::string_view Text) {
    return Text.size() == 2 * StoreKeyBytes &&
           Text.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

}  // namespace

TCertStore::TCertStore(std::string BaseFolder) : FFolder(KvBaseFolder(BaseFolder).Certificates()) {}

std::string TCertStore::StorePath(int Store) const {
    return fmt::format("{}/Store{:02}.p12", FFolder, Store);
}

std::string TCertStore::KeyPath() const { return FFolder + StoreKeyName; }

std::string TCertStore::StoreKey(bool Create) const {
    const std::optional<std::string> Key = AsSignFileError([&] {
        std::optional<std::string> Read = KvReadFile(KeyPath());
        if (!Read && Create) {
            KvCreateFolders(FFolder);
            // Of two first imports at once, one key wins and both use it.
            KvCreateFileOnce(KeyPath(), SignRandomHex(StoreKeyBytes) + "\n");
            Read = KvReadFile(KeyPath());
        }
        return Read;
    });
    // Stores exist only once the key does: without it they cannot be opened.
    if (!Key)
        throw KvError(SignErrFile, "The store key is missing", KeyPath());
    const std::string_view Text = KvTrim(*Key);
    if (!IsStoreKey(Text))
        throw KvError(SignErrFile, "The store key is damaged", KeyPath());
    return std::string(Text);
}

std::string TCertStore::ReadInput(const std::string& Path, std::string_view What) {
    if (Path.empty())
        throw KvError(SignErrParams, fmt::format("No {} file given", What));
    std::optional<std::string> Bytes = AsSignFileError([&] { return KvReadFile(Path); });
    if (!Bytes)
        throw KvError(SignErrFile, fmt::format("The {} file does not exist", What), Path);
    return std::move(*Bytes);
}

std::vector<TCertStore::TEntry> TCertStore::List() const {
    std::vector<TEntry> Out;
    for (int Store = FirstStore; Store <= LastStore; ++Store) {
        if (!KvFileExists(StorePath(Store)))
            continue;
        Out.push_back({Store, NameOf(Store)});
    }
    return Out;
}

void TCertStore::Import(int Store, const std::string& CertFile, const std::string& KeyFile,
                        std::string_view Password) const {
    const std::string Certificate = ReadInput(CertFile, "certificate");
    const TSignIdentity Identity =
        KeyFile.empty() ? TSignIdentity::FromPkcs12(Certificate, Password)
                        : TSignIdentity::FromPem(Certificate, ReadInput(KeyFile, "private key"), Password);
    const std::string Stored = Identity.ToPkcs12(StoreKey(true));
    AsSignFileError([&] { KvWriteFileDurably(StorePath(Store), Stored); });
}

void TCertStore::Delete(int Store, std::string_view Name) const {
    const std::string Path = StorePath(Store);
    if (!KvFileExists(Path) || KvTrim(NameOf(Store)) != KvTrim(Name))
        throw KvError(SignErrStoreEmpty, fmt::format("Store {} holds no certificate '{}'", Store, Name));
    try {
        KvDeleteFile(Path);
    } catch (const KvError& Error) {
        throw KvError(SignErrFile, "Cannot delete the certificate: " + KvErrnoText(Error.Errno()), Path);
    }
}

std::string TCertStore::NameOf(int Store) const { return KvUtf8ToAnsi(Load(Store).CommonName()); }

TSignIdentity TCertStore::Load(int Store) const {
    const std::string Path = StorePath(Store);
    const std::optional<std::string> Bytes = AsSignFileError([&] { return KvReadFile(Path); });
    if (!Bytes)
        throw KvError(SignErrStoreEmpty, fmt::format("Certificate store {} is empty", Store));
    try {
        return TSignIdentity::FromPkcs12(*Bytes, StoreKey(false));
    } catch (const KvError& Error) {
        // The store key opens every store it made: a store it cannot open
        // was damaged or made under another key.
        if (Error.Code() == SignErrCertificate)
            throw KvError(SignErrFile, fmt::format("Certificate store {} cannot be opened", Store), Path);
        throw;
    }
}

#include "signing/CertStore.h"

#include <ctime>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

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

// The identities opened last, one a store file, for the signatures after
// the first in this process: opening a store derives keys from the store key
// twice (its MAC and its key's encryption), which costs more than signing a
// small document. An entry serves only the same bytes of the same file
// opened with the same store key; what it keeps of the key is a salted
// digest. Store files are small, so they are read and compared whole each
// time: a store replaced or rewritten in place by another program is seen
// whatever its size, inode and time stamp. Failures are never kept, so a
// wrong key is checked again every time.
class TOpenedStores {
public:
    std::optional<TSignIdentity> Find(const std::string& Path, std::string_view Bytes,
                                      std::string_view KeyDigest) {
        std::lock_guard Hold(FLock);
        const auto It = FEntries.find(Path);
        if (It == FEntries.end() || It->second.Bytes != Bytes || It->second.KeyDigest != KeyDigest)
            return std::nullopt;
        return It->second.Identity;
    }
    void Keep(const std::string& Path, std::string Bytes, std::string KeyDigest,
              const TSignIdentity& Identity) {
        std::lock_guard Hold(FLock);
        FEntries.insert_or_assign(Path, TEntry{std::move(Bytes), std::move(KeyDigest), Identity});
    }
    // A store imported, removed, found empty or not opened: its key is not
    // kept in memory any longer.
    void Forget(const std::string& Path) {
        std::lock_guard Hold(FLock);
        FEntries.erase(Path);
    }

private:
    struct TEntry {
        std::string Bytes;
        std::string KeyDigest;
        TSignIdentity Identity;
    };
    std::mutex FLock;
    std::map<std::string, TEntry> FEntries; // by store file
};

TOpenedStores& OpenedStores() {
    static TOpenedStores Stores = [] {
        // The keys it holds are freed before the cryptography goes.
        SignCryptoStart();
        return TOpenedStores();
    }();
    return Stores;
}

} // namespace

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

namespace {

std::string UtcText(int64_t Seconds) {
    const std::time_t Time = static_cast<std::time_t>(Seconds);
    std::tm Parts{};
    if (!::gmtime_r(&Time, &Parts))
        return std::to_string(Seconds);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", Parts.tm_year + 1900, Parts.tm_mon + 1,
                       Parts.tm_mday, Parts.tm_hour, Parts.tm_min, Parts.tm_sec);
}

} // namespace

std::string TCertStore::ValidityFault(const TSignIdentity& Identity, int64_t Now) {
    const std::string Name = KvUtf8ToAnsi(Identity.CommonName());
    if (const int64_t Until = Identity.ValidUntil(); Now > Until)
        return fmt::format("the certificate '{}' expired on {}", Name, UtcText(Until));
    if (const int64_t From = Identity.ValidFrom(); Now < From)
        return fmt::format("the certificate '{}' is valid only from {}", Name, UtcText(From));
    return {};
}

void TCertStore::Import(int Store, const std::string& CertFile, const std::string& KeyFile,
                        std::string_view Password, bool Force) const {
    const std::string Certificate = ReadInput(CertFile, "certificate");
    const TSignIdentity Identity =
        KeyFile.empty() ? TSignIdentity::FromPkcs12(Certificate, Password)
                        : TSignIdentity::FromPem(Certificate, ReadInput(KeyFile, "private key"), Password);
    if (const std::string Fault = ValidityFault(Identity, std::time(nullptr)); !Fault.empty() && !Force)
        throw KvError(SignErrCertificate,
                      fmt::format("Not imported: {}; an import can be forced (FORCE=1)", Fault), CertFile);
    const std::string Stored = Identity.ToPkcs12(StoreKey(true));
    AsSignFileError([&] { KvWriteFileDurably(StorePath(Store), Stored); });
    OpenedStores().Forget(StorePath(Store));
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
    OpenedStores().Forget(Path);
}

std::string TCertStore::NameOf(int Store) const { return KvUtf8ToAnsi(Load(Store).CommonName()); }

TSignIdentity TCertStore::Load(int Store) const {
    const std::string Path = StorePath(Store);
    std::optional<std::string> Bytes = AsSignFileError([&] { return KvReadFile(Path); });
    if (!Bytes) {
        OpenedStores().Forget(Path);
        throw KvError(SignErrStoreEmpty, fmt::format("Certificate store {} is empty", Store));
    }
    const std::string Key = StoreKey(false);
    const std::string KeyDigest = SignSecretDigest(Key);
    if (std::optional<TSignIdentity> Opened = OpenedStores().Find(Path, *Bytes, KeyDigest))
        return std::move(*Opened);
    try {
        TSignIdentity Identity = TSignIdentity::FromPkcs12(*Bytes, Key);
        OpenedStores().Keep(Path, std::move(*Bytes), KeyDigest, Identity);
        return Identity;
    } catch (const KvError& Error) {
        OpenedStores().Forget(Path);
        // The store key opens every store it made: a store it cannot open
        // was damaged or made under another key.
        if (Error.Code() == SignErrCertificate)
            throw KvError(SignErrFile, fmt::format("Certificate store {} cannot be opened", Store), Path);
        throw;
    }
}

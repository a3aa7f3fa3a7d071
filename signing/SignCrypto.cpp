#include "signing/SignCrypto.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "platform/KvError.h"
#include "settings/AnsiText.h"
#include "signing/KorvelSign.h"

namespace {

template <auto Free> struct TFree {
    template <class T> void operator()(T* Object) const { Free(Object); }
};
struct TChainFree {
    void operator()(STACK_OF(X509) * Chain) const { sk_X509_pop_free(Chain, X509_free); }
};
using TKeyPtr = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY_free>>;
using TCertPtr = std::unique_ptr<X509, TFree<X509_free>>;
using TChainPtr = std::unique_ptr<STACK_OF(X509), TChainFree>;
using TBioPtr = std::unique_ptr<BIO, TFree<BIO_free_all>>;
using TP12Ptr = std::unique_ptr<PKCS12, TFree<PKCS12_free>>;
using TCmsPtr = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo_free>>;

// The reason of OpenSSL's most recent failure on this thread; the thread's
// error queue is emptied.
std::string OpenSslReason() {
    unsigned long Last = 0;
    while (const unsigned long E = ERR_get_error())
        Last = E;
    if (Last == 0)
        return {};
    const char* Reason = ERR_reason_error_string(Last);
    return Reason ? Reason : fmt::format("OpenSSL error {:x}", Last);
}

[[noreturn]] void Fail(int Code, std::string_view Text) {
    const std::string Reason = OpenSslReason();
    throw KvError(Code, Reason.empty() ? std::string(Text) : fmt::format("{} ({})", Text, Reason));
}

TBioPtr MemoryOf(std::string_view Bytes) {
    TBioPtr Bio(BIO_new_mem_buf(Bytes.data(), static_cast<int>(Bytes.size())));
    if (!Bio)
        Fail(SignErrCrypto, "Out of memory");
    return Bio;
}

std::string BytesOf(BIO* Bio) {
    char* Data = nullptr;
    const long Size = BIO_get_mem_data(Bio, &Data);
    return Size > 0 ? std::string(Data, static_cast<size_t>(Size)) : std::string();
}

// Older PKCS#12 files (RC2 and 40-bit ciphers) need OpenSSL's legacy
// provider, loaded beside the default one the first time such a file comes.
// The provider is unloaded again when the library goes (before OpenSSL's
// own clean-up, which was set up earlier).
struct TLegacyProvider {
    OSSL_PROVIDER* Provider = nullptr;
    ~TLegacyProvider() {
        if (Provider)
            OSSL_PROVIDER_unload(Provider);
    }
};

bool LoadLegacyCiphers() {
    static TLegacyProvider Legacy;
    static std::once_flag Once;
    std::call_once(Once, [] { Legacy.Provider = OSSL_PROVIDER_try_load(nullptr, "legacy", 1); });
    return Legacy.Provider != nullptr;
}

int PasswordCallback(char* Buffer, int Size, int, void* User) {
    const auto* Password = static_cast<const std::string*>(User);
    const int Length = static_cast<int>(std::min<size_t>(Password->size(), static_cast<size_t>(Size)));
    std::copy_n(Password->data(), Length, Buffer);
    return Length;
}

// Count bytes of the generator for secrets.
std::string RandomBytes(size_t Count) {
    std::string Bytes(Count, '\0');
    if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(Bytes.data()), static_cast<int>(Count)) != 1)
        Fail(SignErrCrypto, "No random numbers");
    return Bytes;
}

} // namespace

struct TSignIdentity::TImpl {
    TKeyPtr Key;
    TCertPtr Certificate;
    TChainPtr Chain;
};

TSignIdentity::TSignIdentity(std::unique_ptr<TImpl> Impl) {
    if (X509_check_private_key(Impl->Certificate.get(), Impl->Key.get()) != 1) {
        ERR_clear_error();
        throw KvError(SignErrCertificate, "The private key does not belong to the certificate");
    }
    if (!Impl->Chain)
        Impl->Chain.reset(sk_X509_new_null());
    FImpl = std::move(Impl);
}

TSignIdentity::TSignIdentity(const TSignIdentity&) = default;
TSignIdentity& TSignIdentity::operator=(const TSignIdentity&) = default;
TSignIdentity::TSignIdentity(TSignIdentity&&) noexcept = default;
TSignIdentity& TSignIdentity::operator=(TSignIdentity&&) noexcept = default;
TSignIdentity::~TSignIdentity() = default;

TSignIdentity TSignIdentity::FromPkcs12(std::string_view Bytes, std::string_view Password) {
    ERR_clear_error();
    TBioPtr In = MemoryOf(Bytes);
    TP12Ptr P12(d2i_PKCS12_bio(In.get(), nullptr));
    if (!P12)
        Fail(SignErrCertificate, "The file is no PKCS#12 certificate file");
    const std::string Pass(Password);
    // The MAC tells a wrong password from a file that cannot be read.
    if (PKCS12_mac_present(P12.get()) &&
        !PKCS12_verify_mac(P12.get(), Pass.c_str(), static_cast<int>(Pass.size())) &&
        !(Pass.empty() && PKCS12_verify_mac(P12.get(), nullptr, 0))) {
        ERR_clear_error();
        throw KvError(SignErrCertificate, "The password of the certificate file is wrong");
    }
    auto Impl = std::make_unique<TImpl>();
    for (int Try = 0; Try < 2; ++Try) {
        EVP_PKEY* Key = nullptr;
        X509* Cert = nullptr;
        STACK_OF(X509)* Chain = nullptr;
        if (PKCS12_parse(P12.get(), Pass.c_str(), &Key, &Cert, &Chain) == 1) {
            Impl->Key.reset(Key);
            Impl->Certificate.reset(Cert);
            Impl->Chain.reset(Chain);
            break;
        }
        if (Try > 0 || !LoadLegacyCiphers())
            Fail(SignErrCertificate, "The certificate file cannot be opened");
        ERR_clear_error();
    }
    if (!Impl->Key || !Impl->Certificate)
        throw KvError(SignErrCertificate, "The file holds no certificate with its private key");
    return TSignIdentity(std::move(Impl));
}

TSignIdentity TSignIdentity::FromPem(std::string_view Certificates, std::string_view Key,
                                     std::string_view Password) {
    ERR_clear_error();
    auto Impl = std::make_unique<TImpl>();
    Impl->Chain.reset(sk_X509_new_null());
    TBioPtr CertIn = MemoryOf(Certificates);
    while (X509* Cert = PEM_read_bio_X509(CertIn.get(), nullptr, nullptr, nullptr)) {
        if (!Impl->Certificate)
            Impl->Certificate.reset(Cert);
        else if (!sk_X509_push(Impl->Chain.get(), Cert))
            X509_free(Cert);
    }
    if (!Impl->Certificate) {
        const auto* Der = reinterpret_cast<const unsigned char*>(Certificates.data());
        Impl->Certificate.reset(d2i_X509(nullptr, &Der, static_cast<long>(Certificates.size())));
    }
    if (!Impl->Certificate)
        Fail(SignErrCertificate, "The certificate file holds no certificate");
    ERR_clear_error();
    TBioPtr KeyIn = MemoryOf(Key);
    const std::string Pass(Password);
    Impl->Key.reset(
        PEM_read_bio_PrivateKey(KeyIn.get(), nullptr, PasswordCallback, const_cast<std::string*>(&Pass)));
    if (!Impl->Key)
        Fail(SignErrCertificate, "The private key cannot be read (wrong password?)");
    return TSignIdentity(std::move(Impl));
}

std::string TSignIdentity::ToPkcs12(std::string_view Password) const {
    ERR_clear_error();
    const std::string Pass(Password);
    // Certificates are public and stay unencrypted; the key is shrouded.
    TP12Ptr P12(PKCS12_create(Pass.c_str(), nullptr, FImpl->Key.get(), FImpl->Certificate.get(),
                              FImpl->Chain.get(), NID_aes_256_cbc, -1, PKCS12_DEFAULT_ITER, -1, 0));
    if (!P12 || PKCS12_set_mac(P12.get(), Pass.c_str(), static_cast<int>(Pass.size()), nullptr, 0,
                               PKCS12_DEFAULT_ITER, EVP_sha256()) != 1)
        Fail(SignErrCrypto, "The certificate cannot be stored");
    TBioPtr Out(BIO_new(BIO_s_mem()));
    if (!Out || i2d_PKCS12_bio(Out.get(), P12.get()) != 1)
        Fail(SignErrCrypto, "The certificate cannot be stored");
    return BytesOf(Out.get());
}

std::string TSignIdentity::CommonName() const {
    X509_NAME* Subject = X509_get_subject_name(FImpl->Certificate.get());
    const int Index = X509_NAME_get_index_by_NID(Subject, NID_commonName, -1);
    if (Index >= 0) {
        unsigned char* Utf8 = nullptr;
        const int Length =
            ASN1_STRING_to_UTF8(&Utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Subject, Index)));
        if (Length >= 0) {
            std::string Name(reinterpret_cast<char*>(Utf8), static_cast<size_t>(Length));
            OPENSSL_free(Utf8);
            if (!Name.empty())
                return Name;
        }
    }
    TBioPtr Out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(Out.get(), Subject, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    ERR_clear_error();
    return BytesOf(Out.get());
}

namespace {

int64_t SecondsOf(const ASN1_TIME* Time) {
    std::tm Parts{};
    if (!Time || ASN1_TIME_to_tm(Time, &Parts) != 1) {
        ERR_clear_error();
        throw KvError(SignErrCertificate, "The certificate's validity cannot be read");
    }
    return static_cast<int64_t>(::timegm(&Parts));
}

} // namespace

int64_t TSignIdentity::ValidFrom() const { return SecondsOf(X509_get0_notBefore(FImpl->Certificate.get())); }

int64_t TSignIdentity::ValidUntil() const { return SecondsOf(X509_get0_notAfter(FImpl->Certificate.get())); }

size_t TSignIdentity::SignatureReserve() const {
    size_t Certificates = static_cast<size_t>(std::max(0, i2d_X509(FImpl->Certificate.get(), nullptr)));
    for (int I = 0; I < sk_X509_num(FImpl->Chain.get()); ++I)
        Certificates +=
            static_cast<size_t>(std::max(0, i2d_X509(sk_X509_value(FImpl->Chain.get(), I), nullptr)));
    // The signature value, the signed attributes and the structure around them.
    return Certificates + static_cast<size_t>(std::max(0, EVP_PKEY_get_size(FImpl->Key.get()))) + 2048;
}

struct TSignStream::TImpl {
    TCmsPtr Cms;
    TBioPtr Data;
};

TSignStream::TSignStream(const TSignIdentity& Identity) : FImpl(std::make_unique<TImpl>()) {
    ERR_clear_error();
    const TSignIdentity::TImpl& Signer = *Identity.FImpl;
    constexpr unsigned Flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    FImpl->Cms.reset(CMS_sign(nullptr, nullptr, Signer.Chain.get(), nullptr, Flags));
    if (!FImpl->Cms ||
        !CMS_add1_signer(FImpl->Cms.get(), Signer.Certificate.get(), Signer.Key.get(), EVP_sha256(), Flags))
        Fail(SignErrCrypto, "The signature cannot be prepared");
    // The content is streamed through the digest, never held whole.
    FImpl->Data.reset(CMS_dataInit(FImpl->Cms.get(), nullptr));
    if (!FImpl->Data)
        Fail(SignErrCrypto, "The signature cannot be prepared");
}

TSignStream::~TSignStream() = default;

void TSignStream::Add(std::string_view Bytes) {
    if (!FImpl->Data)
        throw KvError(SignErrCrypto, "The signature is already made");
    while (!Bytes.empty()) {
        const int Piece = static_cast<int>(std::min<size_t>(Bytes.size(), 1 << 30));
        if (BIO_write(FImpl->Data.get(), Bytes.data(), Piece) != Piece)
            Fail(SignErrCrypto, "The document cannot be digested");
        Bytes.remove_prefix(static_cast<size_t>(Piece));
    }
}

std::string TSignStream::Finish() {
    if (!FImpl->Data)
        throw KvError(SignErrCrypto, "The signature is already made");
    ERR_clear_error();
    (void)BIO_flush(FImpl->Data.get());
    const int Final = CMS_dataFinal(FImpl->Cms.get(), FImpl->Data.get());
    FImpl->Data.reset();
    if (Final != 1)
        Fail(SignErrCrypto, "The signature cannot be made");
    TBioPtr Out(BIO_new(BIO_s_mem()));
    if (!Out || i2d_CMS_bio(Out.get(), FImpl->Cms.get()) != 1)
        Fail(SignErrCrypto, "The signature cannot be written");
    return BytesOf(Out.get());
}

void SignCryptoStart() {
    if (OPENSSL_init_crypto(0, nullptr) != 1)
        Fail(SignErrCrypto, "The cryptography cannot be set up");
}

std::string SignSecretDigest(std::string_view Secret) {
    static const std::string Salt = RandomBytes(32);
    std::unique_ptr<EVP_MD_CTX, TFree<EVP_MD_CTX_free>> Context(EVP_MD_CTX_new());
    std::string Digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int Length = 0;
    if (!Context || EVP_DigestInit_ex(Context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(Context.get(), Salt.data(), Salt.size()) != 1 ||
        EVP_DigestUpdate(Context.get(), Secret.data(), Secret.size()) != 1 ||
        EVP_DigestFinal_ex(Context.get(), reinterpret_cast<unsigned char*>(Digest.data()), &Length) != 1)
        Fail(SignErrCrypto, "No digest");
    Digest.resize(Length);
    return Digest;
}

std::string SignRandomHex(size_t Count) { return KvHexText(RandomBytes(Count)); }

#pragma once
// The cryptography of the signing library, on OpenSSL 3: signing identities
// (a private key with its certificate and chain), their PKCS#12 form, and
// detached CMS signatures. The only module of the library that includes
// OpenSSL.
//
// Failures are KvError with the library's result codes: SignErrCertificate
// for certificate files, passwords and keys that cannot be used,
// SignErrCrypto for a signature that cannot be made. The texts carry
// OpenSSL's reason; no password or key material ever appears in them.
// Identities are immutable once made and may be used from several threads;
// a copy shares the one it was made from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TSignIdentity {
public:
    TSignIdentity(const TSignIdentity&);
    TSignIdentity& operator=(const TSignIdentity&);
    TSignIdentity(TSignIdentity&&) noexcept;
    TSignIdentity& operator=(TSignIdentity&&) noexcept;
    ~TSignIdentity();

    // Opens a PKCS#12 file (its bytes) with Password. Files made with older
    // ciphers (RC2, as Windows exports them) are read too.
    static TSignIdentity FromPkcs12(std::string_view Bytes, std::string_view Password);
    // Certificates (PEM, or one DER certificate), the signer's first, and
    // its private key (PEM, encrypted with Password or plain).
    static TSignIdentity FromPem(std::string_view Certificates, std::string_view Key,
                                 std::string_view Password);

    // The identity as PKCS#12: the key encrypted with AES-256 under
    // Password (PBKDF2), the whole file under a SHA-256 MAC.
    std::string ToPkcs12(std::string_view Password) const;

    // The common name of the certificate's subject (UTF-8); the whole
    // subject when it has none.
    std::string CommonName() const;
    // When the certificate may be used, in seconds since 1970 (UTC): the
    // first and the last moment of its validity.
    int64_t ValidFrom() const;
    int64_t ValidUntil() const;
    // Bytes a detached signature of this identity takes at most.
    size_t SignatureReserve() const;

private:
    friend class TSignStream;
    struct TImpl;
    explicit TSignIdentity(std::unique_ptr<TImpl> Impl);
    std::shared_ptr<const TImpl> FImpl;
};

// A detached CMS signature of an identity (SHA-256 digest, signing time,
// the certificate and its chain) over content handed over piece by piece, as
// it comes: the pieces go through the digest at once and are not kept. One
// object per signature and thread.
class TSignStream {
public:
    explicit TSignStream(const TSignIdentity& Identity);
    TSignStream(const TSignStream&) = delete;
    TSignStream& operator=(const TSignStream&) = delete;
    ~TSignStream();

    // The next bytes of the content.
    void Add(std::string_view Bytes);
    // The signature (DER) over everything added; once.
    std::string Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Count random bytes from the system's secure source, as hexadecimal text.
std::string SignRandomHex(size_t Count);

// Sets the cryptography up now, where it is otherwise set up at its first
// use. An object that keeps identities beyond one call is made after this,
// so at the end of the program it goes before the cryptography's own
// clean-up does.
void SignCryptoStart();

// A digest that tells whether two secrets are the same without keeping
// either: SHA-256 over a random salt of this process and Secret (32 bytes).
std::string SignSecretDigest(std::string_view Secret);

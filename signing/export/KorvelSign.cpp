// The C exports of Res/libKorvelSign.so (the interface is in signing/KorvelSign.h).
//
// Each export runs its body through one trap: the body returns its success
// text, a KvError becomes its code (SignErrUnknown for codes that are not
// the library's) with its text, anything else SignErrUnknown. No exception
// reaches the caller. The certificate stores are those of the base folder
// above the Res/ folder the library was loaded from.

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvProcess.h"
#include "signing/CertStore.h"
#include "signing/KorvelSign.h"
#include "signing/PdfSigner.h"
#include "signing/SignDescription.h"
#include "signing/SignParams.h"
#include "signing/Signing_p.h"
#include "platform/KvVersion.h"
#include "settings/TextLines.h"

KV_VERSION_MARKER("KorvelSign");

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The description _LoadCert read last, used by every signature after it.
std::mutex DescriptionLock;
TSignDescription Description;

// Copies Text into the caller's buffer, cut to fit with its NUL.
void Put(char* Buffer, int32_t Size, std::string_view Text) {
    if (!Buffer || Size <= 0)
        return;
    const size_t Count = std::min(Text.size(), static_cast<size_t>(Size) - 1);
    std::memcpy(Buffer, Text.data(), Count);
    Buffer[Count] = '\0';
}

template <class F> int32_t SignTrap(char* Buffer, int32_t Size, F&& Body) noexcept {
    try {
        const std::string Text = Body();
        Put(Buffer, Size, Text);
        return SignOk;
    } catch (const KvError& Error) {
        Put(Buffer, Size, Error.what());
        return IsSignFailure(Error.Code()) ? Error.Code() : SignErrUnknown;
    } catch (const std::exception& Error) {
        Put(Buffer, Size, Error.what());
    } catch (...) {
        Put(Buffer, Size, "Unknown error");
    }
    return SignErrUnknown;
}

// The base folder: the folder above the one this library was loaded from.
std::string BaseFolder() {
    static const int Anchor = 0;
    const std::filesystem::path Library = KvModulePathOf(&Anchor, false);
    return Library.lexically_normal().parent_path().parent_path().string();
}

TCertStore Store() { return TCertStore(BaseFolder()); }

} // namespace

KV_EXPORT int32_t SignLoadCert(char** Params, char* Buffer, int32_t Size) __asm__("_LoadCert");
KV_EXPORT int32_t SignSignFile(char** Params, char* Buffer, int32_t Size) __asm__("_SignFile");
KV_EXPORT int32_t SignListCert(char** Params, char* Buffer, int32_t Size) __asm__("_ListCert");
KV_EXPORT int32_t SignImpoCert(char** Params, char* Buffer, int32_t Size) __asm__("_ImpoCert");
KV_EXPORT int32_t SignDeltCert(char** Params, char* Buffer, int32_t Size) __asm__("_DeltCert");

int32_t SignLoadCert(char** Params, char* Buffer, int32_t Size) {
    return SignTrap(Buffer, Size, [&] {
        const std::string Path = TSignParams::FromVector(Params).Text(SignKeyCustomSignature);
        TSignDescription Read;
        std::optional<std::string> Text;
        try {
            if (!Path.empty())
                Text = KvReadFile(Path);
        } catch (const KvError& Error) {
            throw KvError(SignErrDescription, Error.Text(), Error.Where());
        }
        if (Text)
            Read = TSignDescription::FromText(*Text, Path);
        std::lock_guard Hold(DescriptionLock);
        Description = std::move(Read);
        return std::string();
    });
}

int32_t SignSignFile(char** Params, char* Buffer, int32_t Size) {
    return SignTrap(Buffer, Size, [&] {
        TSignDescription Current;
        {
            std::lock_guard Hold(DescriptionLock);
            Current = Description;
        }
        const TCertStore Stores = Store();
        TPdfSigner(Stores, std::move(Current)).Sign(TSignParams::FromVector(Params));
        return std::string();
    });
}

int32_t SignListCert(char**, char* Buffer, int32_t Size) {
    return SignTrap(Buffer, Size, [&] {
        // Two lines a certificate: its store, its name.
        std::vector<std::string> Lines;
        for (const auto& Entry : Store().List()) {
            Lines.push_back(fmt::format("{}", Entry.Store));
            Lines.push_back(Entry.Name);
        }
        const std::string Listing = KvJoinLines(Lines);
        if (Size <= 0 || Listing.size() >= static_cast<size_t>(Size))
            throw KvError(SignErrBuffer,
                          fmt::format("The certificate list needs {} bytes", Listing.size() + 1));
        return Listing;
    });
}

int32_t SignImpoCert(char** Params, char* Buffer, int32_t Size) {
    return SignTrap(Buffer, Size, [&] {
        const TSignParams P = TSignParams::FromVector(Params);
        Store().Import(P.StoreNumber(), P.Required(SignKeyCertFile), P.Text(SignKeyKeyFile),
                       P.Text(SignKeyPassword), P.Int(SignKeyForce, 0) == 1);
        return std::string();
    });
}

int32_t SignDeltCert(char** Params, char* Buffer, int32_t Size) {
    return SignTrap(Buffer, Size, [&] {
        const TSignParams P = TSignParams::FromVector(Params);
        Store().Delete(P.StoreNumber(), P.Required(SignKeyCommon));
        return std::string();
    });
}

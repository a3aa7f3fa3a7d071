// The engine's signing: TPdfSigning over the signing library
// Res/libKorvelSign.so of the base folder, registered for every host.
//
// The library is loaded when a step loads its signing (TStepBase::
// LoadSigning) and looked up by its two entries; a library that is missing
// or lacks either entry is freed again and signing is not available. Each
// call passes the parameters as the library's vector of 32 text slots and
// a 512-byte result buffer.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/security/PdfSecurity.h"
#include "platform/KvLibrary.h"
#include "signing/KorvelSign.h"

namespace {

constexpr int32_t ResultBufferSize = 512;

class TLibrarySigning : public TPdfSigning {
public:
    TLibrarySigning(KvLibrary Library, TSignExport LoadCert, TSignExport SignFile)
        : FLibrary(std::move(Library)), FLoadCert(LoadCert), FSignFile(SignFile) {}

    TSignResult LoadCert(const std::vector<std::string>& Params) override { return Call(FLoadCert, Params); }
    TSignResult SignFile(const std::vector<std::string>& Params) override { return Call(FSignFile, Params); }

private:
    static TSignResult Call(TSignExport Entry, const std::vector<std::string>& Params) {
        // The texts stay owned by Params for the call; slots past them are null.
        std::vector<std::string> Texts(Params.begin(),
                                       Params.begin() + std::min<size_t>(Params.size(), SignParamSlots));
        std::array<char*, SignParamSlots + 1> Vector{};
        for (size_t I = 0; I < Texts.size(); ++I)
            Vector[I] = Texts[I].data();
        std::array<char, ResultBufferSize> Buffer{};
        const int Result = Entry(Vector.data(), Buffer.data(), ResultBufferSize);
        Buffer.back() = '\0';
        if (Result == 0)
            return {};
        return {Result, std::string(Buffer.data())};
    }

    KvLibrary FLibrary;
    TSignExport FLoadCert;
    TSignExport FSignFile;
};

std::unique_ptr<TPdfSigning> LoadSigningLibrary(const std::string& BaseDir) {
    KvLibrary Library = KvOpenLibrary(BaseDir, KorvelSignLibraryName);
    const auto LoadCert = Library.Entry<TSignExport>(SignLoadCertName);
    const auto SignFile = Library.Entry<TSignExport>(SignSignFileName);
    if (!LoadCert || !SignFile)
        return nullptr;
    return std::make_unique<TLibrarySigning>(std::move(Library), LoadCert, SignFile);
}

const bool Registered = (KvRegisterPdfSigning(LoadSigningLibrary), true);

} // namespace

// Securing of finished PDF files on libqpdf. The only engine module that
// includes qpdf.
#include "engine/security/PdfSecurity.h"

#include <cstdio>
#include <filesystem>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/EngineTypes.h"
#include "platform/KvError.h"

namespace {

// The permission word speaks the PDF permission bits (print 4, change 8,
// copy 16, notes and fields 32, fill forms 256, accessibility 512, assemble
// 1024, high-quality print 2048); the two lowest bits carry no permission.
struct TPermissions {
    bool Accessibility, Extract, Assemble, AnnotateAndForm, FormFilling, ModifyOther;
    qpdf_r3_print_e Print;
};

TPermissions PermissionsOf(unsigned Word) {
    TPermissions P{};
    P.Accessibility = Word & 0x200;
    P.Extract = Word & PdfPermCopy;
    P.Assemble = Word & PdfPermAssemble;
    P.AnnotateAndForm = Word & PdfPermFields;
    P.FormFilling = Word & 0x100;
    P.ModifyOther = Word & PdfPermChange;
    if (!(Word & PdfPermPrint))
        P.Print = qpdf_r3p_none;
    else
        P.Print = (Word & 0x800) ? qpdf_r3p_full : qpdf_r3p_low;
    return P;
}

class TQpdfSecurity : public TPdfSecurity {
public:
    void Apply(const std::string& Path, int Level, unsigned Permissions, const std::string& UserPassword,
               const std::string& OwnerPassword) override {
        const std::string Temp = Path + ".~sec";
        try {
            QPDF Pdf;
            // The engine has no console: problems come back as the result.
            Pdf.setSuppressWarnings(true);
            Pdf.processFile(Path.c_str());
            QPDFWriter Writer(Pdf, Temp.c_str());
            const TPermissions P = PermissionsOf(Permissions);
            // 40-bit RC4 protects nothing today: the standard level is
            // AES-128 and the 128-bit switch asks for the strongest, AES-256.
            if (Level >= PdfLevelStrong) {
                Writer.setR6EncryptionParameters(UserPassword.c_str(), OwnerPassword.c_str(), P.Accessibility,
                                                 P.Extract, P.Assemble, P.AnnotateAndForm, P.FormFilling,
                                                 P.ModifyOther, P.Print, true);
            } else {
                Writer.setR4EncryptionParametersInsecure(
                    UserPassword.c_str(), OwnerPassword.c_str(), P.Accessibility, P.Extract, P.Assemble,
                    P.AnnotateAndForm, P.FormFilling, P.ModifyOther, P.Print, true, true);
            }
            Writer.write();
        } catch (const std::exception& Ex) {
            std::remove(Temp.c_str());
            throw KvError(ErrSecureFailed, TextCannotSecure, Path + ": " + Ex.what());
        }
        std::error_code Ec;
        std::filesystem::rename(Temp, Path, Ec);
        if (Ec) {
            std::remove(Temp.c_str());
            throw KvError(ErrSecureFailed, TextCannotSecure, Path + ": " + Ec.message(), Ec.value());
        }
    }
};

} // namespace

std::unique_ptr<TPdfSecurity> KvCreatePdfSecurity() { return std::make_unique<TQpdfSecurity>(); }

#pragma once
// The outside services of the processing steps for finished PDF files:
// securing (encryption with permissions), signing and document summaries.
//
// Each sits behind a small interface so that the step frame only passes the
// values it computes and reads the result. Securing is built in (on libqpdf,
// PdfSecure.cpp); signing and summaries are attached by the modules that
// provide them through the Register functions, before the steps start. An
// interface that is not attached is a feature not available, which the
// steps skip. Implementations are used by one worker at a time (the step's).

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Permission bits of the permission word the steps compute.
inline constexpr unsigned PdfPermBase = 0xB00; // fill forms, accessibility, high-quality print
inline constexpr unsigned PdfPermPrint = 4;
inline constexpr unsigned PdfPermChange = 8;
inline constexpr unsigned PdfPermAssemble = 0x400;
inline constexpr unsigned PdfPermCopy = 0x10;
inline constexpr unsigned PdfPermFields = 0x20;
inline constexpr unsigned PdfPermAlways = 2;
inline constexpr unsigned PdfPermUserPassword = 1;
inline constexpr int PdfLevelStandard = 2; // without the 128-bit switch
inline constexpr int PdfLevelStrong = 3;   // with the 128-bit switch

class TPdfSecurity {
public:
    virtual ~TPdfSecurity() = default;
    // Secures the PDF at Path in place. A PDF that cannot be secured stays
    // as it was, and the call throws KvError ErrSecureFailed with
    // TextCannotSecure (engine/EngineTypes.h) and the reason in Where.
    virtual void Apply(const std::string& Path, int Level, unsigned Permissions,
                       const std::string& UserPassword, const std::string& OwnerPassword) = 0;
};

// The built-in securing on libqpdf.
std::unique_ptr<TPdfSecurity> KvCreatePdfSecurity();

// What the signing answered: done, or its failure number with the reason
// it gave. The step makes the job's error of them (ErrSignBase + Code).
struct [[nodiscard]] TSignResult {
    int Code = 0; // 0 when done
    std::string Reason;
    bool Ok() const { return Code == 0; }
};

class TPdfSigning {
public:
    virtual ~TPdfSigning() = default;
    // Loads the signature description.
    virtual TSignResult LoadCert(const std::vector<std::string>& Params) = 0;
    // Signs the PDF named in Params ("PDFFILE=...") in place.
    virtual TSignResult SignFile(const std::vector<std::string>& Params) = 0;
};

class TDocSummary {
public:
    virtual ~TDocSummary() = default;
    virtual void WriteSummary(const std::string& File, const std::string& Title, const std::string& Subject,
                              const std::string& Author, const std::string& Keywords,
                              const std::string& Comments) = 0;
};

using TPdfSigningFactory = std::function<std::unique_ptr<TPdfSigning>(const std::string& BaseDir)>;
using TDocSummaryFactory = std::function<std::unique_ptr<TDocSummary>(const std::string& BaseDir)>;

// Attaches a provider; the steps create their instance at Start.
void KvRegisterPdfSigning(TPdfSigningFactory Factory);
void KvRegisterDocSummary(TDocSummaryFactory Factory);
std::unique_ptr<TPdfSigning> KvCreatePdfSigning(const std::string& BaseDir);
std::unique_ptr<TDocSummary> KvCreateDocSummary(const std::string& BaseDir);

#pragma once
// Signs a PDF file in place with the certificate of one store: the work of
// the library's _SignFile.
//
// The signature is an incremental update (PdfSignUpdate.h) made in a copy
// of the file beside it; the copy replaces the file only once the signature
// is in it, so a failure at any point leaves the document as it was.
// Failures are KvError with the library's result codes.

#include "signing/CertStore.h"
#include "signing/SignDescription.h"
#include "signing/SignParams.h"

class TPdfSigner {
public:
    TPdfSigner(const TCertStore& Store, TSignDescription Description)
        : FStore(Store), FDescription(std::move(Description)) {}

    // Signs the file PDFFILE of Params with STORENUM's certificate, as the
    // other entries ask (KorvelSign.h).
    void Sign(const TSignParams& Params) const;

private:
    const TCertStore& FStore;
    TSignDescription FDescription;
};

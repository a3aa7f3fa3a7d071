#include "signing/PdfSigner.h"

#include <ctime>

#include <cstdlib>

#include <fmt/format.h>

#include "formatting/PdfLexical.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvFileDraft.h"
#include "settings/AnsiUnicode.h"
#include "signing/KorvelSign.h"
#include "signing/PdfSignUpdate.h"
#include "signing/Signing_p.h"

namespace {

struct TSignTime {
    std::string Pdf;     // D:YYYYMMDDHHmmSS+HH'mm'
    std::string Display; // YYYY.MM.DD HH:mm:ss +HH:mm
};

TSignTime SignTimeNow() {
    const int64_t Now = KvUnixNow();
    const KvDateTime T = KvLocalTime(Now);
    const int Offset = KvUtcOffsetMinutes(Now);
    const char Sign = Offset < 0 ? '-' : '+';
    const int Hours = std::abs(Offset) / 60, Minutes = std::abs(Offset) % 60;
    return {fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}{}{:02}'{:02}'", T.Year, T.Month, T.Day, T.Hour,
                        T.Minute, T.Second, Sign, Hours, Minutes),
            fmt::format("{:04}.{:02}.{:02} {:02}:{:02}:{:02} {}{:02}:{:02}", T.Year, T.Month, T.Day, T.Hour,
                        T.Minute, T.Second, Sign, Hours, Minutes)};
}

} // namespace

void TPdfSigner::Sign(const TSignParams& Params) const {
    const std::string Path = Params.Required(SignKeyPdfFile);
    const int Store = Params.StoreNumber();
    const int Page = Params.Int(SignKeyPage, 0);
    const double Left = Params.Number(SignKeyLeft, 0);
    const double Top = Params.Number(SignKeyTop, 0);
    const double Scale = Params.Number(SignKeyScale, 1);

    const TSignIdentity Identity = FStore.Load(Store);
    // A certificate outside its validity makes a signature no reader trusts:
    // the document stays unsigned and the job is told why.
    if (const std::string Fault = TCertStore::ValidityFault(Identity, std::time(nullptr)); !Fault.empty())
        throw KvError(SignErrCertificate,
                      fmt::format("Certificate store {}: {}; the document was not signed", Store, Fault));
    const TSignTarget Target = ReadSignTarget(Path, Page);
    const TSignTime Time = SignTimeNow();

    TSignValue Value;
    Value.Name = Params.Text(SignKeyAuthor);
    if (Value.Name.empty())
        Value.Name = KvUtf8ToAnsi(Identity.CommonName());
    Value.Reason = Params.Text(SignKeyReason);
    Value.Contact = Params.Text(SignKeyContact);
    Value.Location = Params.Text(SignKeyLocate);
    Value.Time = Time.Pdf;
    Value.Reserve = Identity.SignatureReserve();

    TSignWidget Widget;
    Widget.Visible = Page > 0;
    Widget.Left = Left;
    Widget.Top = Top;
    if (Widget.Visible)
        Widget.Appearance = SignAppearanceOf(FDescription, Params.Text(SignKeyType), Scale,
                                             {Value.Name, Time.Display, Value.Reason, Value.Location});

    TSignUpdate Update = BuildSignUpdate(Target, Value, Widget, "<" + SignRandomHex(16) + ">");
    Update.Bytes.replace(Update.ByteRangeAt, Update.ByteRangeLength, SignByteRangeText(Target, Update));
    AsSignFileError([&] {
        // Everything but the signature's own room is signed: the document's
        // bytes go through the digest as they are copied into the draft, the
        // update's around its /Contents string after them.
        TSignStream Signature(Identity);
        KvFileDraft Draft(Path, [&Signature](std::string_view Bytes) { Signature.Add(Bytes); });
        if (Draft.Size() != Target.FileSize)
            throw KvError(SignErrFile, "The PDF changed while it was being signed", Path);
        Draft.Append(Update.Bytes);
        const std::string_view Added = Update.Bytes;
        Signature.Add(Added.substr(0, Update.ContentsAt));
        Signature.Add(Added.substr(Update.ContentsAt + Update.ContentsLength));
        const std::string Hex = PdfHexString(Signature.Finish());
        if (Hex.size() > Update.ContentsLength)
            throw KvError(SignErrCrypto, "The signature is larger than the room kept for it");
        Draft.WriteAt(Target.FileSize + Update.ContentsAt + 1,
                      std::string_view(Hex).substr(1, Hex.size() - 2));
        Draft.Commit();
    });
}
